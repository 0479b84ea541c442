#!/usr/bin/env python3
"""Makes the Windows build's .zip with cpack, unpacks it into a temporary folder and uses it as
its README.txt says: the exact layout and the CRLF text files, the stripped DLLs and their debug
file, the import libraries, the examples built against the package, the tool run from its
standalone folder, and a host program run from a folder that holds the host's own z32Comm.dll,
into which the host folder's contents are copied.

  zip_test.py --build DIR --source DIR --version V --cc CC --emulator WINE-RUN [...]
"""
import argparse
import os
import re
import secrets
import shutil
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from install_test import (COMMON_EXPORTS, check, check_carries_the_install,  # noqa: E402
                          check_example_output, make_package, run, run_check, tree_files)

try:
    from PIL import Image
except ImportError:  # reported by main() before anything runs
    Image = None

HOST_DIR = "bin"
STANDALONE_DIR = "standalone"
DEBUG_DIR = "debug"
# Every file of the zip below its top folder, by folder. A file added or moved changes this
# table and README.txt together.
LAYOUT = {
    "": {"README.txt", "LICENSE.txt"},
    HOST_DIR: {"Z32MISC.dll"},
    STANDALONE_DIR: {"z32resize.exe", "Z32MISC.dll", "z32Comm.dll"},
    DEBUG_DIR: {"Z32MISC.dll.debug"},
    "include": {"z32misc.h"},
    "lib": {"libZ32MISC.dll.a", "Z32MISC.lib", "Z32MISC.def", "libz32Comm.dll.a"},
    "lib/cmake/z32misc": {"z32miscConfig.cmake", "z32miscConfigVersion.cmake"},
    "lib/pkgconfig": {"z32misc.pc"},
    "share/doc/z32misc": {"LICENSE", "CHANGELOG.md"},
}
# DLLs that Windows itself provides; a program of the standalone folder may import these and the
# DLLs of its own folder, nothing else.
# The tool reads and writes PNG files through COM and the Windows Imaging Component.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll",
               "ole32.dll", "oleaut32.dll", "windowscodecs.dll"}
README_WIDTH = 78


def check_layout(top):
    names = tree_files(top)
    expected = {f"{folder}/{name}" if folder else name
                for folder, files in LAYOUT.items() for name in files}
    for folder, files in sorted(LAYOUT.items()):
        here = {n for n in names if os.path.dirname(n) == folder}
        check(here == {f"{folder}/{f}" if folder else f for f in files},
              f"folder '{folder or '.'}' holds {sorted(here)}, expected {sorted(files)}")
    check(names == expected, f"the zip adds {sorted(names - expected)}")


def read_crlf_text(path):
    """The text of a file whose every line ends in CR LF; fails on a bare LF or CR."""
    with open(path, "rb") as f:
        data = f.read()
    what = os.path.basename(path)
    check(data.endswith(b"\r\n"), f"{what} does not end with CR LF")
    crlf, lf, cr = data.count(b"\r\n"), data.count(b"\n"), data.count(b"\r")
    check(lf == crlf == cr, f"{what} mixes line ends: {crlf} CR LF, {lf} LF, {cr} CR")
    return data.decode("ascii")


def check_text_files(args, top):
    with open(os.path.join(args.source, "LICENSE"), "rb") as f:
        licence = f.read()
    read_crlf_text(os.path.join(top, "LICENSE.txt"))
    with open(os.path.join(top, "LICENSE.txt"), "rb") as f:
        check(f.read() == licence.replace(b"\n", b"\r\n"),
              "LICENSE.txt is not LICENSE with CR LF line ends")

    text = read_crlf_text(os.path.join(top, "README.txt"))
    lines = text.split("\r\n")
    check(args.version in lines[0], f"README.txt opens with {lines[0]!r}")
    long_lines = [line for line in lines if len(line) > README_WIDTH]
    check(not long_lines, f"README.txt lines wider than {README_WIDTH}: {long_lines}")
    check("@" not in text, "README.txt keeps a template name: " +
          str(re.findall(r"@\w*@?", text)))
    # It names every folder and every developer file, and both settings.
    for folder in LAYOUT:
        if folder:
            check(folder.replace("/", "\\") + "\\" in text, f"README.txt does not name {folder}\\")
    for name in LAYOUT["lib"] | {"z32misc.h", "LICENSE.txt", "Z32MISC_CPU_DISABLE",
                                 "Z32MISC_THREADS"}:
        check(name in text, f"README.txt does not name {name}")
    return text


def readme_command(readme, marker):
    """The command line of README.txt (a line indented by four spaces) that has the word marker,
    as words."""
    found = [line.split() for line in readme.split("\r\n")
             if re.match(r"    \S", line) and marker in line.split()]
    check(len(found) == 1, f"README.txt has {len(found)} command lines with {marker}")
    return found[0]


def section_bytes(objdump, path, section):
    """The contents of one section, from objdump -s."""
    out = run([objdump, "-s", "-j", section, path])
    data = bytearray()
    for line in out.splitlines():
        m = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ?){1,4})", line)
        if m:
            data += bytes.fromhex(m.group(1).replace(" ", ""))
    return bytes(data)


def check_binaries(args, top):
    objdump = args.objdump
    dll = os.path.join(top, HOST_DIR, "Z32MISC.dll")
    debug = os.path.join(top, DEBUG_DIR, "Z32MISC.dll.debug")
    with open(dll, "rb") as a, open(os.path.join(top, STANDALONE_DIR, "Z32MISC.dll"), "rb") as b:
        check(a.read() == b.read(), "the standalone Z32MISC.dll is not the one of bin")
    for path in (dll, os.path.join(top, STANDALONE_DIR, "z32Comm.dll"),
                 os.path.join(top, STANDALONE_DIR, "z32resize.exe")):
        headers = run([objdump, "-h", path])
        check(".debug_" not in headers, f"{path} still carries debug sections")
    check(".gnu_debuglink" in run([objdump, "-h", dll]), "Z32MISC.dll has no debug link")
    check(".debug_info" in run([objdump, "-h", debug]), "Z32MISC.dll.debug holds no debug info")
    # The debug link: the file name, NUL-padded to 4 bytes, then the CRC-32 of the debug file.
    link = section_bytes(objdump, dll, ".gnu_debuglink")
    name = link[:link.index(b"\0")].decode()
    check(name == "Z32MISC.dll.debug", f"the debug link names {name!r}")
    (crc,) = struct.unpack("<I", link[(len(name) + 4) // 4 * 4:][:4])
    with open(debug, "rb") as f:
        check(zlib.crc32(f.read()) == crc, "the debug link's checksum is not the debug file's")

    exports = run([objdump, "-p", os.path.join(top, STANDALONE_DIR, "z32Comm.dll")])
    table = exports[exports.index("[Ordinal/Name Pointer] Table"):]
    named = set(re.findall(r"^\s*\[\s*\d+\]\s+(\w+)", table, re.M))
    check(named == COMMON_EXPORTS, f"the installed z32Comm.dll exports {sorted(named)}")

    # The standalone folder needs nothing from elsewhere: each of its programs imports only
    # system DLLs and the DLLs beside it.
    standalone = os.path.join(top, STANDALONE_DIR)
    present = {n.lower() for n in os.listdir(standalone)}
    for name in sorted(LAYOUT[STANDALONE_DIR]):
        imports = {d.lower() for d in re.findall(r"DLL Name: (\S+)",
                                                 run([objdump, "-p", os.path.join(standalone,
                                                                                  name)]))}
        check(imports, f"no imports read from {name}")
        foreign = imports - SYSTEM_DLLS - present
        check(not foreign, f"standalone/{name} imports {sorted(foreign)}, found nowhere there")

    # The DLL's layout and the import members' format follow the build's processor; 32-bit
    # cdecl names carry one leading underscore, x86-64 names none.
    if args.machine == "x86-64":
        pe_kind, coff_format, imp_prefix = "PE32+ ", "pe-x86-64", "__imp_"
    else:
        pe_kind, coff_format, imp_prefix = "PE32 ", "pe-i386", "__imp__"
    kind = run(["file", "-b", dll])
    check(kind.startswith(pe_kind) and "DLL" in kind, f"Z32MISC.dll is {kind}")

    # Z32MISC.lib: an archive of COFF import members naming the DLL, one __imp_ symbol per
    # export.
    lib = os.path.join(top, "lib", "Z32MISC.lib")
    check(run(["file", "-b", lib]).startswith("current ar archive"), "Z32MISC.lib is no archive")
    members = run([objdump, "-f", lib])
    check(f"file format {coff_format}" in members, f"Z32MISC.lib members:\n{members[:400]}")
    symbols = run([args.nm, lib])
    with open(os.path.join(args.source, "src", "frame", "z32misc.def")) as f:
        exports = re.findall(r"^\s+(\w+)\s+@\d+", f.read(), re.M)
    check(len(exports) == 32, f"read {len(exports)} exports from the .def")
    missing = [e for e in exports if not re.search(rf"\b{imp_prefix}{e}\b", symbols)]
    check(not missing, f"Z32MISC.lib lacks {missing}")
    check("Z32MISC.dll" in run([objdump, "-s", "-j", ".idata$7", lib]),
          "Z32MISC.lib does not name Z32MISC.dll")


def check_debugger_finds_symbols(args, top, work):
    """gdb takes the internal symbols from the debug file where README.txt puts it: beside the
    DLL or in a .debug folder there; with no debug file it knows only the exports."""
    if not args.gdb:
        print("zip: no gdb, the debug file is checked by its link's checksum alone")
        return
    internal = "z32::BuildCoordinateMap("
    for case, place, found in (("beside the DLL", ".", True), ("in .debug", ".debug", True),
                               ("absent", None, False)):
        folder = os.path.join(work, "debugger-" + case.replace(" ", "-"))
        os.makedirs(folder)
        shutil.copy(os.path.join(top, HOST_DIR, "Z32MISC.dll"), folder)
        if place:
            os.makedirs(os.path.join(folder, place), exist_ok=True)
            shutil.copy(os.path.join(top, DEBUG_DIR, "Z32MISC.dll.debug"),
                        os.path.join(folder, place))
        out = run([args.gdb, "-nx", "-batch", "-ex", "file " + os.path.join(folder, "Z32MISC.dll"),
                   "-ex", "info functions BuildCoordinateMap"])
        check((internal in out) == found,
              f"debug file {case}: gdb {'missed' if found else 'found'} {internal}\n{out}")


def consume_examples(args, work, top):
    """The example, linked through the CMake package, against Z32MISC.lib and through
    pkg-config, runs under Wine from a folder of its own that holds what README.txt says a
    program needs: Z32MISC.dll and, without the suite, the stand-in z32Comm.dll."""
    app = os.path.join(work, "app")
    os.makedirs(app)
    for name in os.listdir(os.path.join(top, HOST_DIR)):
        shutil.copy(os.path.join(top, HOST_DIR, name), app)
    shutil.copy(os.path.join(top, STANDALONE_DIR, "z32Comm.dll"), app)
    build = os.path.join(work, "example-cmake")
    run(["cmake", "-S", os.path.join(args.source, "examples", "c"), "-B", build,
         "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_TOOLCHAIN_FILE={args.toolchain}",
         f"-Dz32misc_DIR={os.path.join(top, 'lib', 'cmake', 'z32misc')}"])
    run(["cmake", "--build", build])
    shutil.copy(os.path.join(build, "scale.exe"), os.path.join(app, "scale-cmake.exe"))
    scale_c = os.path.join(args.source, "examples", "c", "scale.c")
    run([args.cc, "-std=c11", "-Wall", "-Wextra", "-Werror", "-I", os.path.join(top, "include"),
         scale_c, os.path.join(top, "lib", "Z32MISC.lib"), "-o",
         os.path.join(app, "scale-lib.exe")])
    # And through pkg-config, as a cross build would take it.
    pc_env = {"PKG_CONFIG_PATH": os.path.join(top, "lib", "pkgconfig"), "PKG_CONFIG_LIBDIR": ""}
    flags = run(["pkg-config", "--cflags", "--libs", "z32misc"], env=pc_env).split()
    run([args.cc, "-std=c11", "-Wall", "-Wextra", "-Werror", scale_c, "-o",
         os.path.join(app, "scale-pkgconfig.exe")] + flags)
    for exe in ("scale-cmake.exe", "scale-lib.exe", "scale-pkgconfig.exe"):
        out = run([args.emulator, os.path.join(app, exe)], cwd=app)
        check_example_output(out.replace("\r\n", "\n"), exe)


def check_standalone_tool(args, work, top):
    """z32resize runs from the unpacked standalone folder, started from a folder that holds no
    DLL, and scales a BMP: a 2x enlargement by nearest neighbour takes each row's first pixel
    once and its last three times, rows counted bottom up as the file stores them."""
    scratch = os.path.join(work, "tool-run")
    os.makedirs(scratch)
    colours = {(0, 0): (255, 0, 0), (1, 0): (0, 255, 0), (0, 1): (0, 0, 255),
               (1, 1): (250, 200, 10)}
    picture = Image.new("RGB", (2, 2))
    for xy, colour in colours.items():
        picture.putpixel(xy, colour)
    picture.save(os.path.join(scratch, "in.bmp"))  # bottom-up, 24-bit
    tool = os.path.join(top, STANDALONE_DIR, "z32resize.exe")
    run([args.emulator, tool, "-q", "-m", "nearest", "-S", "2", "in.bmp", "out.bmp"], cwd=scratch)
    with Image.open(os.path.join(scratch, "out.bmp")) as out:
        check(out.size == (4, 4) and out.mode == "RGB", f"the tool wrote {out.size} {out.mode}")
        # File row 0 is the picture's bottom row; it comes once, at the bottom.
        source_x = [0, 1, 1, 1]
        source_y = [0, 0, 0, 1]
        for y in range(4):
            for x in range(4):
                want = colours[(source_x[x], source_y[y])]
                got = out.getpixel((x, y))
                check(got == want, f"output pixel ({x}, {y}) is {got}, expected {want}")
    # The tool also prints its version from there.
    version = run([args.emulator, tool, "--version"], cwd=scratch)
    check(args.version in version, f"z32resize --version printed {version!r}")


def check_host_program(args, work, top, readme):
    """A host program, linked through each import library, runs from a folder that holds the
    host's own z32Comm.dll after the contents of the host folder are copied in as README.txt
    says: that DLL stays byte for byte and is the one Z32MISC.dll reports to."""
    marker = "host-common-" + secrets.token_hex(4)
    own = os.path.join(work, "host-common")
    os.makedirs(own)
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host")
    run([args.cc, "-std=c11", "-Wall", "-Wextra", "-Werror", "-shared", "-o",
         os.path.join(own, "z32Comm.dll"), f'-DHOST_MARKER="{marker}"',
         os.path.join(here, "common_marker.c"), os.path.join(here, "common_marker.def")])
    with open(os.path.join(own, "z32Comm.dll"), "rb") as f:
        own_bytes = f.read()

    # README.txt's copy step takes the whole host folder.
    copy = readme_command(readme, "copy")
    check(copy[1] == HOST_DIR + "\\*", f"README.txt copies {copy[1]}, not {HOST_DIR}\\*")

    # The MinGW command of README.txt, run in the package's folder as written, with the host
    # program for app.c; and the MSVC import library, linked by the same compiler.
    documented = readme_command(readme, "-lZ32MISC")
    check(documented[0] == os.path.basename(args.cc).replace("-posix", ""),
          f"README.txt compiles with {documented[0]}")
    host_c = os.path.join(here, "host.c")
    cases = (
        ("mingw", lambda exe: [args.cc] + [host_c if w == "app.c" else exe if w == "app.exe"
                                           else w for w in documented[1:]] +
         ["-std=c11", "-Wall", "-Wextra", "-Werror"]),
        ("msvc-lib", lambda exe: [args.cc, "-std=c11", "-Wall", "-Wextra", "-Werror", "-I",
                                  "include", host_c, os.path.join("lib", "Z32MISC.lib"), "-o",
                                  exe]),
    )
    for name, command in cases:
        folder = os.path.join(work, f"host-{name}")
        os.makedirs(folder)
        exe = os.path.join(folder, "host.exe")
        run(command(exe), cwd=top)
        shutil.copy(os.path.join(own, "z32Comm.dll"), folder)
        # The copy step: everything in the host folder, over what is there.
        for entry in os.listdir(os.path.join(top, HOST_DIR)):
            shutil.copy(os.path.join(top, HOST_DIR, entry), os.path.join(folder, entry))
        with open(os.path.join(folder, "z32Comm.dll"), "rb") as f:
            check(f.read() == own_bytes, f"{name}: the copy step replaced the host's z32Comm.dll")
        out = run([args.emulator, exe], cwd=folder).replace("\r\n", "\n")
        lines = out.strip().split("\n")
        expected = ["scaled: 0 127 255 255",
                    f'refused: group 106, function 1, step 15, reason 3200, text '
                    f'"{marker} 106/1/15/3200"']
        check(lines[:2] == expected, f"{name}: the host program printed:\n{out}\nexpected:\n" +
              "\n".join(expected))
        for dll, line in zip(("Z32MISC.dll", "z32Comm.dll"), lines[2:]):
            check(re.fullmatch(rf"{re.escape(dll)}: .*\\host-{re.escape(name)}\\{re.escape(dll)}",
                               line, re.I), f"{name}: {dll} was loaded from elsewhere: {line}")
        check(len(lines) == 4, f"{name}: the host program printed:\n{out}")


def test_zip(args, work):
    package = make_package(args, work, "ZIP")
    check(os.path.basename(package) ==
          f"z32misc-{args.version}-{'win64' if args.machine == 'x86-64' else 'win32'}.zip",
          f"cpack made {os.path.basename(package)}")
    tree = os.path.join(work, "unzipped")
    with zipfile.ZipFile(package) as z:
        z.extractall(tree)
    tops = os.listdir(tree)
    check(len(tops) == 1, f"the zip holds {tops} at its top")
    top = os.path.join(tree, tops[0])
    check_carries_the_install(args, work, top)
    check_layout(top)
    readme = check_text_files(args, top)
    check_binaries(args, top)
    check_debugger_finds_symbols(args, top, work)
    consume_examples(args, work, top)
    check_standalone_tool(args, work, top)
    check_host_program(args, work, top, readme)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cc", required=True, help="the cross C compiler")
    parser.add_argument("--toolchain", required=True)
    parser.add_argument("--emulator", required=True, help="runs the Windows programs")
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--machine", choices=["i386", "x86-64"], required=True,
                        help="the Windows build's processor")
    parser.add_argument("--gdb", help="reads the DLL with its debug file")
    args = parser.parse_args()
    if Image is None:
        print("FAILED: zip_test.py needs Pillow (python3-pil)", file=sys.stderr)
        return 1
    return run_check("zip", test_zip, args, os.path.join(args.build, "install-tests"))


if __name__ == "__main__":
    sys.exit(main())
