#!/usr/bin/env python3
"""Installs the built tree, or unpacks its package, into a temporary folder and uses it there as
a consumer would: the file layout, the libraries' names and run paths, the examples built
through the CMake package and through pkg-config, and the Python module.

  install_test.py --build DIR --source DIR tree     cmake --install, then check and consume
  install_test.py --build DIR --source DIR --debs DIR --deb-manifest FILE deb
                                                    the Debian packages: their fields and
                                                    files, then unpacked together and consumed

The Windows build's .zip has zip_test.py, which takes its helpers from here.
"""
import argparse
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

VERSION = None  # set from --version
EXPECTED_ROWS = [
    "row 0:   0  50 100 100",
    "row 1: 100  87  75  75",
    "row 2: 200 125  50  50",
    "row 3: 200 125  50  50",
]
# What the installed stand-in common library offers: the four functions, no test controls.
COMMON_EXPORTS = {"c32SetDLLErrInfoExtA", "c32SetDLLErrInfo", "c32GetDLLErrExtA", "c32GetString"}
EXPECTED_REFUSAL = "refused: group 106, function 1, step 15, reason 3200"


class Failure(Exception):
    pass


def run(cmd, env=None, cwd=None):
    """Runs a command and answers its standard output; a failure names the command."""
    merged = dict(os.environ)
    for key, value in (env or {}).items():
        if value is None:
            merged.pop(key, None)  # None removes a variable
        else:
            merged[key] = value
    proc = subprocess.run(cmd, env=merged, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        raise Failure(f"{' '.join(map(str, cmd))} exited {proc.returncode}\n"
                      f"{proc.stdout}\n{proc.stderr}")
    return proc.stdout


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_example_output(text, what):
    lines = text.strip().splitlines()
    check(lines == EXPECTED_ROWS + [EXPECTED_REFUSAL],
          f"{what} printed:\n{text}\nexpected:\n" + "\n".join(EXPECTED_ROWS + [EXPECTED_REFUSAL]))


def elf_dynamic(path):
    """SONAME, RUNPATH and needed libraries of an ELF file, from readelf."""
    out = run(["readelf", "-d", path])
    soname = re.findall(r"\(SONAME\)\s+Library soname: \[(.*)\]", out)
    runpath = re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]", out)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", out)
    return (soname[0] if soname else None, runpath[0] if runpath else None, needed)


def check_linux_tree(prefix, libdir, args):
    """The installed files of a Linux tree below prefix."""
    major = VERSION.split(".")[0]
    inc = os.path.join(prefix, "include")
    for header in ("z32misc.h", "z32win.h"):
        check(os.path.isfile(os.path.join(inc, header)), f"{header} not installed in {inc}")
    for name in ("z32misc", "z32win", "z32comm"):
        real = os.path.join(libdir, f"lib{name}.so.{VERSION}")
        check(os.path.isfile(real), f"{real} not installed")
        for link, target in ((f"lib{name}.so.{major}", f"lib{name}.so.{VERSION}"),
                             (f"lib{name}.so", f"lib{name}.so.{major}")):
            path = os.path.join(libdir, link)
            check(os.path.islink(path) and os.readlink(path) == target,
                  f"{path} is not a link to {target}")
        soname, runpath, needed = elf_dynamic(real)
        check(soname == f"lib{name}.so.{major}", f"{real}: SONAME {soname}")
        if name != "z32win":
            check(runpath is not None and "$ORIGIN" in runpath.split(":")
                  and all(p.startswith("$ORIGIN") for p in runpath.split(":")),
                  f"{real}: run path {runpath!r} is not relative to the library")
        if name == "z32misc":
            for dep in ("z32win", "z32comm"):
                check(f"lib{dep}.so.{major}" in needed, f"{real} does not need lib{dep}: {needed}")

    # The installed platform layer carries no test controls; only the module registration,
    # which the libraries call at load, is beyond the Win32 names.
    symbols = run(["nm", "-D", "--defined-only", os.path.join(libdir, f"libz32win.so.{VERSION}")])
    extra = sorted(set(re.findall(r"\bZ32Win\w+", symbols)) - {"Z32WinRegisterModule"})
    check(not extra, f"the installed platform layer exports test controls: {extra}")
    symbols = run(["nm", "-D", "--defined-only", os.path.join(libdir, f"libz32comm.so.{VERSION}")])
    common = set(re.findall(r"\b(?:c32|Z32Comm)\w+", symbols))
    check(common == COMMON_EXPORTS, f"the installed common library exports {sorted(common)}")

    for rel in ("cmake/z32misc/z32miscConfig.cmake", "cmake/z32misc/z32miscConfigVersion.cmake",
                "pkgconfig/z32misc.pc"):
        check(os.path.isfile(os.path.join(libdir, rel)), f"{rel} not installed in {libdir}")

    tool = os.path.join(prefix, "bin", "z32resize")
    if os.path.isfile(tool):
        _, runpath, _ = elf_dynamic(tool)
        check(runpath is not None and all(p.startswith("$ORIGIN") for p in runpath.split(":")),
              f"{tool}: run path {runpath!r} is not relative to the tool")


def check_header_alone(prefix, libdir, work, cc, cxx):
    """The installed headers are enough: a C file including z32misc.h compiles with -I alone,
    warning-free, and links with the three libraries."""
    main_c = os.path.join(work, "main.c")
    with open(main_c, "w") as f:
        f.write('#include "z32misc.h"\n#include <stdio.h>\n'
                'int main(void) {\n  unsigned char b[2] = {0, 255}, o[4];\n'
                '  printf("%d %s\\n", Resample(Z32_DEPTH_GRAY, b, 2, 1, o, 4, 1, '
                'Z32_METHOD_BILINEAR), Z32MISC_VERSION);\n  return o[1] == 127 ? 0 : 1;\n}\n')
    exe = os.path.join(work, "main")
    run([cc, "-std=c11", "-Wall", "-Wextra", "-Werror", "-I", os.path.join(prefix, "include"),
         main_c, "-o", exe, "-L", libdir, "-lz32misc", "-lz32win", "-lz32comm",
         "-Wl,-rpath," + libdir])
    out = run([exe])
    check(out.strip() == f"1 {VERSION}", f"header-only consumer printed {out!r}")
    # The same file as C++, where the header's declarations must keep C linkage.
    main_cc = os.path.join(work, "main.cc")
    shutil.copy(main_c, main_cc)
    run([cxx, "-std=c++11", "-Wall", "-Wextra", "-Werror", "-I",
         os.path.join(prefix, "include"), main_cc, "-o", exe + "-cxx", "-L", libdir, "-lz32misc",
         "-lz32win", "-lz32comm", "-Wl,-rpath," + libdir])
    out = run([exe + "-cxx"])
    check(out.strip() == f"1 {VERSION}", f"C++ consumer printed {out!r}")


def consume_linux(prefix, libdir, work, args, moved_from=None):
    """Builds and runs the C example through both routes and runs the Python example. A tree
    unpacked away from the prefix it was made for (moved_from) is named to pkg-config, whose
    file holds that prefix."""
    env = {"LD_LIBRARY_PATH": ""}
    # Route 1: the CMake package.
    build = os.path.join(work, "example-cmake")
    run(["cmake", "-S", os.path.join(args.source, "examples", "c"), "-B", build,
         "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_PREFIX_PATH={prefix}",
         f"-DCMAKE_C_COMPILER={args.cc}"], env=env)
    run(["cmake", "--build", build], env=env)
    check_example_output(run([os.path.join(build, "scale")], env=env), "the CMake-built example")

    # Route 2: pkg-config, as a user types it.
    pc_env = dict(env, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"), PKG_CONFIG_LIBDIR="")
    pkg_config = ["pkg-config"]
    if moved_from:
        given = run(pkg_config + ["--variable=prefix", "z32misc"], env=pc_env).strip()
        check(given == moved_from, f"pkg-config gives prefix {given}, the package {moved_from}")
        pkg_config.append("--define-variable=prefix=" + prefix)
    flags = run(pkg_config + ["--cflags", "--libs", "z32misc"], env=pc_env).split()
    version = run(pkg_config + ["--modversion", "z32misc"], env=pc_env).strip()
    check(version == VERSION, f"pkg-config gives version {version}")
    found_libdir = run(pkg_config + ["--variable=libdir", "z32misc"], env=pc_env).strip()
    check(os.path.realpath(found_libdir) == os.path.realpath(libdir),
          f"pkg-config gives libdir {found_libdir}, the tree has {libdir}")
    exe = os.path.join(work, "scale-pkgconfig")
    run([args.cc, "-std=c11", "-Wall", "-Wextra", "-Werror",
         os.path.join(args.source, "examples", "c", "scale.c"), "-o", exe] + flags +
        ["-Wl,-rpath," + found_libdir], env=pc_env)
    check_example_output(run([exe], env=env), "the pkg-config-built example")

    check_header_alone(prefix, libdir, work, args.cc, args.cxx)

    # The Python module finds its library from where it was installed.
    pydir = os.path.join(prefix, "lib", "python3", "dist-packages")
    if os.path.isdir(os.path.join(pydir, "z32misc")):
        py_env = dict(env, PYTHONPATH=pydir, Z32MISC_LIBRARY=None, PYTHONDONTWRITEBYTECODE="1")
        out = run([args.python, os.path.join(args.source, "examples", "python", "scale.py")],
                  env=py_env)
        check_example_output(out, "the Python example")
        where = run([args.python, "-c", "import z32misc; print(z32misc.library_path())"],
                    env=py_env).strip()
        check(os.path.realpath(where).startswith(os.path.realpath(prefix)),
              f"the module loaded {where}, not the library of {prefix}")
    elif args.expect_python:
        raise Failure(f"the Python module is not installed in {pydir}")


def check_copied_tree(prefix, libdir, work, args):
    """A copy of the tree in another place still loads: the libraries find each other beside
    themselves, the tool finds them from its own folder."""
    copy = os.path.join(work, "copied")
    shutil.copytree(prefix, copy, symlinks=True)
    shutil.rmtree(prefix)
    rel = os.path.relpath(libdir, prefix)
    lib = os.path.join(copy, rel, f"libz32misc.so.{VERSION.split('.')[0]}")
    code = ("import ctypes, sys\n"
            "lib = ctypes.CDLL(sys.argv[1])\n"
            "src = (ctypes.c_ubyte * 2)(0, 255); dst = (ctypes.c_ubyte * 4)()\n"
            "ok = lib.Resample(9, src, 2, 1, dst, 4, 1, 2)\n"
            "print(ok, list(dst))\n")
    out = run([args.python, "-c", code, lib], env={"LD_LIBRARY_PATH": ""})
    check(out.strip() == "1 [0, 127, 255, 255]", f"the copied library answered {out!r}")
    tool = os.path.join(copy, "bin", "z32resize")
    if os.path.isfile(tool):
        proc = subprocess.run([tool], env=dict(os.environ, LD_LIBRARY_PATH=""),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # Without arguments the tool answers with its usage; the loader fails with 127.
        check(proc.returncode in (0, 1, 2) and "error while loading" not in proc.stderr,
              f"the copied tool exited {proc.returncode}: {proc.stderr}")


def test_tree(args, work):
    prefix = os.path.join(work, "prefix")
    run(["cmake", "--install", args.build, "--prefix", prefix])
    libdir = os.path.join(prefix, args.libdir)
    check_linux_tree(prefix, libdir, args)
    consume_linux(prefix, libdir, work, args)
    check_copied_tree(prefix, libdir, work, args)


def tree_files(top):
    """Every file and link below top, as paths relative to it."""
    return {os.path.relpath(os.path.join(d, f), top).replace(os.sep, "/")
            for d, dirs, files in os.walk(top) for f in files + [x for x in dirs
                                                                 if os.path.islink(os.path.join(d, x))]}


def check_carries_the_install(args, work, top):
    """The package holds exactly what cmake --install puts, the tool and its manual included
    once their install rules exist."""
    ref = os.path.join(work, "reference")
    run(["cmake", "--install", args.build, "--prefix", ref])
    expected, packed = tree_files(ref), tree_files(top)
    check(expected == packed, f"the package lacks {sorted(expected - packed)} and adds "
                              f"{sorted(packed - expected)}")
    shutil.rmtree(ref)


def make_package(args, work, generator):
    out_dir = os.path.join(work, "packages")
    run(["cpack", "-G", generator, "-B", out_dir, "--config",
         os.path.join(args.build, "CPackConfig.cmake")])
    suffix = {"DEB": ".deb", "ZIP": ".zip"}[generator]
    made = [f for f in os.listdir(out_dir) if f.endswith(suffix)]
    check(len(made) == 1, f"cpack made {made} in {out_dir}")
    return os.path.join(out_dir, made[0])


def deb_packages(debs_dir):
    """The packages in a folder: name to (file, control fields)."""
    found = {}
    for name in sorted(os.listdir(debs_dir)):
        if not name.endswith(".deb"):
            continue
        deb = os.path.join(debs_dir, name)
        text = run(["dpkg-deb", "--field", deb])
        fields = dict(re.findall(r"^([\w-]+): (.*)$", text, re.M))
        check(fields.get("Package") not in found, f"two packages named {fields.get('Package')}")
        found[fields["Package"]] = (deb, fields)
    check(found, f"no .deb in {debs_dir}")
    return found


def deb_contents(deb):
    """Path (without ./) to (type letter, size, link target) of every member of a package."""
    members = {}
    for line in run(["dpkg-deb", "--contents", deb]).splitlines():
        perms, _, size, _, _, path = line.split(None, 5)
        path, _, target = path.partition(" -> ")
        path = path[2:] if path.startswith("./") else path
        if path:
            members[path.rstrip("/")] = (perms[0], int(size), target or None)
    return members


def gzip_text(path):
    """The text of a .gz file, which must carry no name and no time, as gzip -n makes it."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:2] == b"\x1f\x8b", f"{path} is not gzip data")
    check(data[3] & 0x08 == 0 and data[4:8] == b"\0\0\0\0",
          f"{path} carries a file name or time")
    return gzip.decompress(data).decode("utf-8")


def check_deb_fields(packages, major, version, args):
    """Names, versions, sections and dependencies of the packages."""
    runtime = f"libz32misc{major}"
    for name in (runtime, "libz32misc-dev", "z32resize", "python3-z32misc"):
        check(name in packages, f"no package {name} among {sorted(packages)}")
    libraries = {}
    for name, (deb, fields) in packages.items():
        check(fields.get("Version") == version, f"{name} has version {fields.get('Version')}")
        check(fields.get("Maintainer") == args.maintainer,
              f"{name} has maintainer {fields.get('Maintainer')}, configured {args.maintainer}")
        check(fields.get("Source") == "z32misc" and fields.get("Priority") == "optional",
              f"{name} fields: {fields}")
        depends = [d.strip() for d in fields.get("Depends", "").split(",") if d.strip()]
        members = deb_contents(deb)
        # A library package holds one library and is named after its SONAME.
        real = [p for p, (kind, _, _) in members.items()
                if kind == "-" and re.search(r"/lib[^/]+\.so\.[\d.]+$", p)]
        if name not in ("libz32misc-dev", "z32resize", "python3-z32misc"):
            check(len(real) == 1, f"{name} holds the libraries {real}")
            check(fields.get("Section") == "libs" and fields.get("Multi-Arch") == "same",
                  f"{name} fields: {fields}")
            libname = re.search(r"/(lib[^/]+)\.so\.", real[0]).group(1)
            check(name == libname + major, f"{name} holds {real[0]}")
            check(any(d.startswith("libc6 ") for d in depends), f"{name} depends on {depends}")
            libraries[name] = depends
        else:
            check(not real, f"{name} holds the libraries {real}")
    check(runtime in libraries, f"{runtime} is no library package")
    others = sorted(set(libraries) - {runtime})
    for other in others:
        check(any(d.startswith(other + " ") for d in libraries[runtime]),
              f"{runtime} does not depend on {other}: {libraries[runtime]}")
    dev = packages["libz32misc-dev"][1]
    check(dev.get("Section") == "libdevel", f"libz32misc-dev fields: {dev}")
    for lib in libraries:
        check(f"{lib} (= {version})" in dev.get("Depends", ""),
              f"libz32misc-dev does not depend on {lib} (= {version}): {dev.get('Depends')}")
    tool = packages["z32resize"][1]
    check(tool.get("Section") == "graphics" and re.search(rf"\b{runtime} \(>= ", tool["Depends"]),
          f"z32resize fields: {tool}")
    python = packages["python3-z32misc"][1]
    check(python.get("Section") == "python" and python.get("Architecture") == "all",
          f"python3-z32misc fields: {python}")
    for dep in ("python3:any", "python3-numpy", f"{runtime} (>= {VERSION})"):
        check(dep in [d.strip() for d in python.get("Depends", "").split(",")],
              f"python3-z32misc does not depend on {dep}: {python.get('Depends')}")
    return sorted(libraries)


def check_deb_files(packages, libraries, version, work, source):
    """What each package holds and the files Debian wants in it."""
    with open(os.path.join(source, "LICENSE")) as f:
        license_words = f.read().split()
    for name, (deb, fields) in packages.items():
        members = deb_contents(deb)
        # Installed-Size as dpkg-gencontrol counts: a file or link its KiB rounded up, any other
        # entry one, the top folder included.
        size = 1 + sum(-(-(s if kind == "-" else len(t or "")) // 1024) if kind in "-l" else 1
                       for kind, s, t in members.values())
        check(fields.get("Installed-Size") == str(size),
              f"{name}: Installed-Size {fields.get('Installed-Size')}, its files take {size}")
        doc = f"usr/share/doc/{name}"
        for required in ("copyright", "changelog.Debian.gz", "changelog.gz"):
            check(f"{doc}/{required}" in members, f"{name} has no {doc}/{required}")
        manuals = [p for p, (kind, _, _) in members.items()
                   if p.startswith("usr/share/man/") and kind == "-"]
        check(all(p.endswith(".gz") for p in manuals), f"{name}: uncompressed manuals {manuals}")
        check(not [p for p in members if "__pycache__" in p or p.endswith(".pyc")],
              f"{name} ships byte-compiled files")
        lib_members = [p for p in members if re.match(r"usr/lib/[^/]+\.so", p)]
        check(not lib_members, f"{name} has libraries outside the multiarch folder: {lib_members}")

        unpacked = os.path.join(work, "control", name)
        os.makedirs(os.path.dirname(unpacked), exist_ok=True)
        run(["dpkg-deb", "-R", deb, unpacked])
        with open(os.path.join(unpacked, doc, "copyright")) as f:
            copyright_text = f.read()
        check(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
            f"{name}: the copyright file is not machine-readable")
        check(re.search(r"^Files: \*$", copyright_text, re.M)
              and re.search(r"^License: Expat$", copyright_text, re.M),
              f"{name}: copyright file:\n{copyright_text}")
        words = [w for w in copyright_text.split("License: Expat", 1)[1].split() if w != "."]
        check(words == license_words[license_words.index("Permission"):],
              f"{name}: the copyright file does not carry the licence's text")
        changelog = gzip_text(os.path.join(unpacked, doc, "changelog.Debian.gz"))
        check(changelog.startswith(f"z32misc ({version}) unstable; urgency=medium\n"),
              f"{name}: changelog.Debian starts {changelog[:80]!r}")
        with open(os.path.join(source, "CHANGELOG.md")) as f:
            check(gzip_text(os.path.join(unpacked, doc, "changelog.gz")) == f.read(),
                  f"{name}: changelog.gz is not CHANGELOG.md")
        control = os.path.join(unpacked, "DEBIAN")
        scripts = ""
        for script in ("preinst", "postinst", "prerm", "postrm"):
            if os.path.exists(os.path.join(control, script)):
                with open(os.path.join(control, script)) as f:
                    scripts += f.read()
        check("ldconfig" not in scripts, f"{name}: a maintainer script runs ldconfig")
        triggers = os.path.join(control, "triggers")
        if name in libraries:
            with open(triggers) as f:
                check(f.read().split() == ["activate-noawait", "ldconfig"],
                      f"{name}: no ldconfig trigger")
            soname = re.search(r"/(lib[^/]+)\.so\.(\d+)\.",
                               [p for p in members if ".so." in p][0])
            with open(os.path.join(control, "shlibs")) as f:
                check(f.read() == f"{soname.group(1)} {soname.group(2)} {name} (>= {VERSION})\n",
                      f"{name}: shlibs file")
        else:
            check(not os.path.exists(triggers), f"{name} activates triggers")
        if name == "python3-z32misc":
            check("py3compile -p python3-z32misc" in scripts
                  and "py3clean -p python3-z32misc" in scripts,
                  f"{name}: no byte-compilation scripts:\n{scripts}")

    # Where the files lie: development files in -dev, libraries in their own packages.
    dev = deb_contents(packages["libz32misc-dev"][0])
    for member, (kind, _, _) in dev.items():
        if member.startswith("usr/lib/") and kind != "d":
            check(re.match(r"usr/lib/[^/]+/(lib[^/]+\.so$|cmake/z32misc/|pkgconfig/)", member),
                  f"libz32misc-dev holds {member}")
    check("usr/include/z32misc.h" in dev, "libz32misc-dev has no header")
    for lib in libraries:
        for member, (kind, _, _) in deb_contents(packages[lib][0]).items():
            check(kind == "d" or member.startswith(("usr/share/doc/", "usr/share/lintian/"))
                  or re.match(r"usr/lib/[^/]+/lib[^/]+\.so\.", member),
                  f"{lib} holds {member}")
    tool = deb_contents(packages["z32resize"][0])
    check("usr/bin/z32resize" in tool and "usr/share/man/man1/z32resize.1.gz" in tool,
          f"z32resize holds {sorted(tool)}")


def check_debs_carry_the_install(args, work, root, packages):
    """The packages together hold exactly what cmake --install of their build puts, manuals
    compressed and the documents in each package's own folder."""
    ref = os.path.join(work, "reference")
    run(["cmake", "--install", args.deb_build, "--prefix", ref])
    expected = set()
    for path in tree_files(ref):
        if path.startswith("share/doc/z32misc/"):
            continue
        if path.startswith("share/man/"):
            path += ".gz"
        expected.add("usr/" + path)
    for name in packages:
        expected |= {f"usr/share/doc/{name}/{doc}"
                     for doc in ("copyright", "changelog.Debian.gz", "changelog.gz")}
        expected.add(f"usr/share/lintian/overrides/{name}")
    packed = tree_files(root)
    check(expected == packed, f"the packages lack {sorted(expected - packed)} and add "
                              f"{sorted(packed - expected)}")
    shutil.rmtree(ref)


def test_deb(args, work):
    check(args.debs and args.deb_manifest, "deb needs --debs and --deb-manifest")
    with open(args.deb_manifest) as f:
        manifest = json.load(f)
    args.maintainer = manifest["maintainer"]
    args.deb_build = os.path.join(manifest["work_dir"], "build")
    major = VERSION.split(".")[0]
    version = f"{VERSION}-{manifest['revision']}"
    packages = deb_packages(args.debs)
    libraries = check_deb_fields(packages, major, version, args)
    check_deb_files(packages, libraries, version, work, args.source)
    root = os.path.join(work, "root")
    for deb, _ in packages.values():
        run(["dpkg-deb", "-x", deb, root])
    check_debs_carry_the_install(args, work, root, packages)
    multiarch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).strip()
    prefix = os.path.join(root, "usr")
    libdir = os.path.join(prefix, "lib", multiarch)
    check_linux_tree(prefix, libdir, args)
    consume_linux(prefix, libdir, work, args, moved_from="/usr")


def run_check(what, test, args, scratch):
    """Runs test(args, work) in a new folder below scratch, removed afterwards; prints what
    failed or that it passed, and answers the exit status."""
    os.makedirs(scratch, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix=what + "-", dir=scratch) as work:
        try:
            test(args, work)
        except Failure as e:
            print(f"FAILED: {e}", file=sys.stderr)
            return 1
    print(f"{what}: passed")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--libdir", default="lib")
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--cxx", default="c++")
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--expect-python", action="store_true")
    parser.add_argument("--debs", help="the folder of the Debian packages (deb)")
    parser.add_argument("--deb-manifest", help="package/deb.json of the build (deb)")
    parser.add_argument("what", choices=["tree", "deb"])
    args = parser.parse_args()
    global VERSION
    VERSION = args.version
    return run_check(args.what, {"tree": test_tree, "deb": test_deb}[args.what], args,
                     os.path.join(args.build, "install-tests"))


if __name__ == "__main__":
    sys.exit(main())
