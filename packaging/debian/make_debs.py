#!/usr/bin/env python3
"""Makes the Debian packages of z32misc, one per install component, with Debian 12's tools.

The sources are configured once more with the prefix /usr and the multiarch library folder,
as a Debian build would, and built; each component listed in control.in is installed into a
folder of its own and made into a package the way the debhelper steps would: binaries stripped,
modes set, manual pages compressed, copyright and changelogs in /usr/share/doc/PACKAGE, shlibs
and the ldconfig trigger for libraries, byte-compilation scripts for the Python module,
dependencies from dpkg-shlibdeps, Installed-Size counted as dpkg-gencontrol counts it, and no
file newer than the date of the sources, so that the same sources give the same packages.

  make_debs.py --manifest BUILD/package/deb.json --out DIR
"""
import argparse
import email.utils
import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ELF_MAGIC = b"\x7fELF"


class Failure(Exception):
    pass


def run(cmd, env=None, cwd=None):
    merged = dict(os.environ)
    merged.update(env or {})
    proc = subprocess.run(cmd, env=merged, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        raise Failure(f"{' '.join(map(str, cmd))} exited {proc.returncode}\n"
                      f"{proc.stdout}\n{proc.stderr}")
    return proc.stdout


def read_stanzas(path):
    """The stanzas of a deb822 file as lists of (field, value) in order; # lines are comments."""
    stanzas, current, field = [], [], None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#"):
                continue
            if not line.strip():
                if current:
                    stanzas.append(current)
                current, field = [], None
            elif line[0] in " \t":
                if field is None:
                    raise Failure(f"{path}: continuation line without a field: {line!r}")
                current[-1] = (field, current[-1][1] + "\n" + line)
            else:
                field, _, value = line.partition(":")
                current.append((field.strip(), value.strip()))
    if current:
        stanzas.append(current)
    return [dict(s) for s in stanzas]


def walk(top):
    """Every path below top (directories first), relative to it."""
    for d, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(dirs) + sorted(files):
            yield os.path.relpath(os.path.join(d, name), top)


def is_elf(path):
    if os.path.islink(path) or not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        return f.read(4) == ELF_MAGIC


def elf_soname(path):
    found = re.search(r"\(SONAME\)\s+Library soname: \[(.*)\]", run(["readelf", "-d", path]))
    return found.group(1) if found else None


def package_name_of_soname(soname):
    """libfoo.so.3 gives libfoo3, libfoo2.so.3 libfoo2-3 (Debian's library package names)."""
    found = re.fullmatch(r"(.+)\.so\.(.+)", soname)
    if not found:
        raise Failure(f"SONAME {soname} has no version")
    name, version = found.groups()
    sep = "-" if name[-1].isdigit() else ""
    return (name + sep + version).lower().replace("_", "-")


def normalize(root):
    """Modes as dh_fixperms leaves them and binaries stripped as dh_strip does: debugging
    symbols, comments and notes gone, shared libraries keeping only their dynamic symbols."""
    for rel in walk(root):
        path = os.path.join(root, rel)
        if os.path.islink(path):
            continue
        if os.path.isdir(path):
            os.chmod(path, 0o755)
            continue
        executable = False
        if is_elf(path):
            shared = elf_soname(path) is not None
            strip = ["strip", "--remove-section=.comment", "--remove-section=.note"]
            if shared:
                strip.append("--strip-unneeded")
            run(strip + [path])
            executable = not shared
        executable = executable or rel.startswith(("usr/bin/", "usr/sbin/"))
        os.chmod(path, 0o755 if executable else 0o644)


def gzip_file(path):
    run(["gzip", "-9nf", path])
    return path + ".gz"


def compress_manuals(root):
    mandir = os.path.join(root, "usr", "share", "man")
    if not os.path.isdir(mandir):
        return
    for rel in list(walk(mandir)):
        path = os.path.join(mandir, rel)
        if os.path.isfile(path) and not os.path.islink(path) and not path.endswith(".gz"):
            gzip_file(path)


def installed_size(root):
    """Kibibytes as dpkg-gencontrol counts them, the control files left out: each file and
    link rounded up, each other object one."""
    total, seen = 1, set()  # the top folder
    for rel in walk(root):
        if rel == "DEBIAN" or rel.startswith("DEBIAN/"):
            continue
        info = os.lstat(os.path.join(root, rel))
        if stat.S_ISREG(info.st_mode) or stat.S_ISLNK(info.st_mode):
            key = (info.st_dev, info.st_ino)
            if key not in seen:
                total += -(-info.st_size // 1024)
            if info.st_nlink > 1:
                seen.add(key)
        else:
            total += 1
    return total


def copyright_text(license_path, name):
    """A machine-readable copyright file from the project's MIT licence."""
    with open(license_path, encoding="utf-8") as f:
        lines = f.read().strip().splitlines()
    holders = [m.group(1) for m in (re.match(r"Copyright \(c\) (.+)", line) for line in lines)
               if m]
    if not holders or not lines[0].startswith("MIT License"):
        raise Failure(f"{license_path} is not the MIT licence with a copyright line")
    start = max(i for i, line in enumerate(lines) if line.startswith("Copyright (c)")) + 1
    text = "\n".join(lines[start:]).strip().splitlines()
    body = "\n".join(" " + line if line.strip() else " ." for line in text)
    return ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            f"Upstream-Name: {name}\n\n"
            "Files: *\n"
            "Copyright: " + "\n ".join(holders) + "\n"
            "License: Expat\n"
            f"{body}\n")


def source_date(source):
    """The packages' date, in seconds since 1970: SOURCE_DATE_EPOCH, else the last commit,
    else the changelog's modification time, so that the same sources give the same files."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        proc = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        epoch = proc.stdout.strip() if proc.returncode == 0 else ""
    if not epoch:
        epoch = str(int(os.stat(os.path.join(source, "CHANGELOG.md")).st_mtime))
    return int(epoch)


def debian_changelog(manifest, version, epoch):
    return (f"{manifest['name']} ({version}) unstable; urgency=medium\n\n"
            f"  * Packaging of release {manifest['version']}; changelog.gz holds the\n"
            f"    changes of the release.\n\n"
            f" -- {manifest['maintainer']}  {email.utils.formatdate(epoch)}\n")


def clamp_times(root, epoch):
    """No file newer than the packages' date, as reproducible Debian builds leave them."""
    for rel in walk(root):
        path = os.path.join(root, rel)
        if os.lstat(path).st_mtime > epoch:
            os.utime(path, (epoch, epoch), follow_symlinks=False)
    os.utime(root, (epoch, epoch))


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def configure_and_build(manifest, build):
    multiarch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).strip()
    run(["cmake", "-S", manifest["source_dir"], "-B", build, "-G", manifest["generator"],
         f"-DCMAKE_BUILD_TYPE={manifest['build_type']}",
         f"-DCMAKE_C_COMPILER={manifest['c_compiler']}",
         f"-DCMAKE_CXX_COMPILER={manifest['cxx_compiler']}",
         "-DCMAKE_INSTALL_PREFIX=/usr", f"-DCMAKE_INSTALL_LIBDIR=lib/{multiarch}",
         "-DBUILD_TESTING=OFF"])
    run(["cmake", "--build", build, "--parallel", str(manifest["jobs"])])


def install_component(build, component, dest):
    run(["cmake", "--install", build, "--component", component], env={"DESTDIR": dest})
    return os.path.isdir(dest) and any(
        not os.path.isdir(os.path.join(dest, rel)) for rel in walk(dest))


def shlibdeps(work, package, others):
    """dpkg-shlibdeps over the package's ELF files, finding our own libraries in the folders
    of the other packages being made."""
    root = os.path.join(work, "debian", package)
    elves = [os.path.join(root, rel) for rel in walk(root) if is_elf(os.path.join(root, rel))]
    if not elves:
        return []
    cmd = ["dpkg-shlibdeps", "-O", f"-x{package}"]
    cmd += [f"-S{os.path.join(work, 'debian', other)}" for other in others]
    out = run(cmd + elves, cwd=work)
    found = re.search(r"^shlibs:Depends=(.*)$", out, re.M)
    return [d.strip() for d in found.group(1).split(",")] if found else []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--manifest", required=True, help="deb.json of a configured tree")
    parser.add_argument("--out", required=True, help="where the .deb files go")
    args = parser.parse_args()
    with open(args.manifest, encoding="utf-8") as f:
        manifest = json.load(f)
    top = manifest["work_dir"]
    build = os.path.join(top, "build")
    work = os.path.join(top, "stage")
    try:
        configure_and_build(manifest, build)
        arch = run(["dpkg-architecture", "-qDEB_HOST_ARCH"]).strip()
        version = f"{manifest['version']}-{manifest['revision']}"
        epoch = source_date(manifest["source_dir"])
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(os.path.join(work, "debian"))

        # The documents: the licence becomes each package's copyright file, the release notes
        # its changelog.gz.
        docs = os.path.join(work, "docs")
        install_component(build, manifest["doc_component"], docs)
        docdir = os.path.join(docs, "usr", "share", "doc", manifest["name"])
        copyright_file = copyright_text(os.path.join(docdir, "LICENSE"), manifest["name"])
        changelog_md = os.path.join(docdir, "CHANGELOG.md")

        packages = []
        for stanza in read_stanzas(os.path.join(HERE, "control.in")):
            component, kind = stanza.pop("Component"), stanza.pop("Kind")
            staged = os.path.join(work, "components", component)
            if not install_component(build, component, staged):
                continue
            if kind == "library":
                libs = [os.path.join(staged, rel) for rel in walk(staged)
                        if is_elf(os.path.join(staged, rel))]
                sonames = sorted({elf_soname(lib) for lib in libs} - {None})
                if len(sonames) != 1:
                    raise Failure(f"component {component} holds the libraries {sonames}")
                stanza["Package"] = package_name_of_soname(sonames[0])
                stanza["soname"] = sonames[0]
            packages.append((component, kind, stanza, staged))
        names = {component: stanza["Package"] for component, _, stanza, _ in packages}
        libraries = [stanza["Package"] for _, kind, stanza, _ in packages if kind == "library"]

        with open(os.path.join(work, "debian", "control"), "w") as f:
            f.write(f"Source: {manifest['name']}\nMaintainer: {manifest['maintainer']}\n")
            for _, _, stanza, _ in packages:
                f.write(f"\nPackage: {stanza['Package']}\nArchitecture: any\n")

        # Stage each package and write the control files that do not depend on the others.
        for component, kind, stanza, staged in packages:
            package = stanza["Package"]
            root = os.path.join(work, "debian", package)
            shutil.move(staged, root)
            compress_manuals(root)
            doc = os.path.join(root, "usr", "share", "doc", package)
            write(os.path.join(doc, "copyright"), copyright_file)
            write(os.path.join(doc, "changelog.Debian"),
                  debian_changelog(manifest, version, epoch))
            gzip_file(os.path.join(doc, "changelog.Debian"))
            shutil.copy(changelog_md, os.path.join(doc, "changelog"))
            gzip_file(os.path.join(doc, "changelog"))
            # Lintian overrides: those of every package, then those of its kind.
            overrides = ""
            for name in ("all", kind):
                path = os.path.join(HERE, "lintian-overrides", name)
                if os.path.isfile(path):
                    with open(path, encoding="utf-8") as f:
                        overrides += f.read().replace("@PACKAGE@", package)
            if overrides:
                write(os.path.join(root, "usr", "share", "lintian", "overrides", package),
                      overrides)
            normalize(root)
            control = os.path.join(root, "DEBIAN")
            os.makedirs(control)
            if kind == "library":
                name, major = re.fullmatch(r"(.+)\.so\.(.+)", stanza["soname"]).groups()
                write(os.path.join(control, "shlibs"),
                      f"{name} {major} {package} (>= {manifest['version']})\n")
                shutil.copy(os.path.join(HERE, "library.triggers"),
                            os.path.join(control, "triggers"))
            if kind == "python":
                module_dir = "/usr/" + manifest["python_dir"] + "/" + manifest["name"]
                for script in ("postinst", "prerm"):
                    with open(os.path.join(HERE, f"python.{script}")) as f:
                        text = f.read()
                    text = text.replace("@PACKAGE@", package).replace("@MODULE_DIR@", module_dir)
                    write(os.path.join(control, script), text, 0o755)

        # The folder holds the packages of this build alone.
        os.makedirs(args.out, exist_ok=True)
        for old in os.listdir(args.out):
            if old.endswith(".deb"):
                os.remove(os.path.join(args.out, old))
        made = []
        for component, kind, stanza, staged in packages:
            package = stanza["Package"]
            root = os.path.join(work, "debian", package)
            depends = shlibdeps(work, package, [p for p in libraries if p != package])
            if kind == "dev":
                depends = [f"{lib} (= {version})" for lib in libraries] + depends
            for needed in stanza.pop("Loads", "").split():
                if needed not in names:
                    raise Failure(f"{package} loads {needed}, which makes no package")
                depends.append(f"{names[needed]} (>= {manifest['version']})")
            if stanza.get("Depends"):
                depends += [d.strip() for d in stanza.pop("Depends").split(",")]
            fields = [("Package", package), ("Source", manifest["name"]), ("Version", version),
                      ("Architecture", stanza.pop("Architecture", arch)),
                      ("Maintainer", manifest["maintainer"]),
                      ("Installed-Size", str(installed_size(root)))]
            if depends:
                fields.append(("Depends", ", ".join(dict.fromkeys(depends))))
            for key in ("Recommends", "Suggests"):
                if key in stanza:
                    fields.append((key, stanza.pop(key)))
            fields += [("Section", stanza.pop("Section")), ("Priority", "optional")]
            if "Multi-Arch" in stanza:
                fields.append(("Multi-Arch", stanza.pop("Multi-Arch")))
            fields.append(("Description", stanza.pop("Description")))
            unknown = sorted(set(stanza) - {"Package", "soname"})
            if unknown:
                raise Failure(f"control.in gives {package} the unknown fields {unknown}")
            control = os.path.join(root, "DEBIAN")
            write(os.path.join(control, "control"),
                  "".join(f"{k}: {v}\n" for k, v in fields))
            sums = []
            for rel in walk(root):
                path = os.path.join(root, rel)
                if rel.startswith("DEBIAN") or os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    sums.append(f"{hashlib.md5(f.read()).hexdigest()}  {rel}\n")
            write(os.path.join(control, "md5sums"), "".join(sums))
            deb = os.path.join(args.out, f"{package}_{version}_{fields[3][1]}.deb")
            clamp_times(root, epoch)
            run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, deb],
                env={"SOURCE_DATE_EPOCH": str(epoch)})
            made.append(deb)
    except Failure as e:
        print(f"make_debs: {e}", file=sys.stderr)
        return 1
    for deb in made:
        print(deb)
    return 0


if __name__ == "__main__":
    sys.exit(main())
