#!/usr/bin/env python3
"""Checks the Debian packages of a build as Debian would: lintian, and dpkg installing them into
a scratch root and purging them again.

  deb_test.py --debs DIR lintian   no lintian error or warning, overrides all used; and a
                                   package with known faults is caught
  deb_test.py --debs DIR dpkg      install into a scratch root, use, remove, purge: nothing
                                   left, byte-compiled files of the Python module included
  deb_test.py --debs DIR --maker make_debs.py --manifest FILE reproducible
                                   made once more, the packages are the same bytes
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from install_test import Failure, check, run_check  # noqa: E402

# Tags about the overrides themselves: an override that no longer matches anything hides
# nothing and must go.
OVERRIDE_TAGS = ("unused-override", "mismatched-override")


def run(cmd, env=None, check_rc=True):
    merged = dict(os.environ)
    for key, value in (env or {}).items():
        if value is None:
            merged.pop(key, None)
        else:
            merged[key] = value
    proc = subprocess.run(cmd, env=merged, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    if check_rc and proc.returncode != 0:
        raise Failure(f"{' '.join(cmd)} exited {proc.returncode}\n{proc.stdout}")
    return proc.returncode, proc.stdout


def debs_in(folder):
    debs = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".deb"))
    check(debs, f"no .deb in {folder}")
    return debs


def field(deb, name):
    return run(["dpkg-deb", "--field", deb, name])[1].strip()


def lintian_tags(debs):
    """lintian's exit status and its tags, as (level, package, tag, rest), informational ones
    included."""
    rc, out = run(["lintian", "--fail-on", "error,warning", "--info"] + debs,
                  check_rc=False)
    tags = re.findall(r"^([EWIPXO]): ([^:\s]+)(?: [^:\s]+)?: (\S+)(.*)$", out, re.M)
    return rc, out, tags


def test_lintian(args, work):
    debs = debs_in(args.debs)
    rc, out, tags = lintian_tags(debs)
    bad = [t for t in tags if t[0] in "EW" or t[2] in OVERRIDE_TAGS]
    check(rc == 0 and not bad, f"lintian exited {rc}:\n{out}")

    # The same run over a library package with two known faults must fail, naming both: the
    # check above would pass just as well if lintian looked at nothing.
    library = next((d for d in debs if field(d, "Section") == "libs"), None)
    check(library, "no library package to break")
    broken = os.path.join(work, "broken")
    run(["dpkg-deb", "-R", library, broken])
    os.remove(os.path.join(broken, "DEBIAN", "triggers"))
    control = os.path.join(broken, "DEBIAN", "control")
    with open(control) as f:
        text = re.sub(r"^Maintainer: .*$", "Maintainer: z32misc <z32misc@localhost>", f.read(),
                      flags=re.M)
    with open(control, "w") as f:
        f.write(text)
    broken_deb = os.path.join(work, "broken.deb")
    run(["dpkg-deb", "--root-owner-group", "--build", broken, broken_deb])
    rc, out, tags = lintian_tags([broken_deb])
    found = {t[2] for t in tags if t[0] == "E"}
    check(rc != 0 and {"bogus-mail-host", "lacks-ldconfig-trigger"} <= found,
          f"lintian missed the faults of a broken package (exit {rc}):\n{out}")


def host_stanza(name, arch):
    """The status stanza of an installed host package, of the host's architecture if several
    are installed."""
    for query in (f"{name}:{arch}", name):
        rc, out = run(["dpkg-query", "--status", query], check_rc=False)
        if rc == 0:
            return out.strip() + "\n"
    raise Failure(f"{name}, which the packages depend on, is not installed")


def scratch_admin(admin, debs, arch):
    """An admin folder knowing the host packages ours depend on (with no files), so that dpkg
    checks the dependencies against what is installed."""
    ours = {field(d, "Package") for d in debs}
    needed = set()
    for deb in debs:
        for dep in field(deb, "Depends").split(","):
            name = re.match(r"\s*([^\s(:|]+)", dep)
            if name and name.group(1) not in ours:
                needed.add(name.group(1))
    os.makedirs(os.path.join(admin, "info"))
    os.makedirs(os.path.join(admin, "updates"))
    stanzas = []
    for name in sorted(needed):
        stanza = host_stanza(name, arch)
        stanzas.append(stanza)
        same = re.search(r"^Multi-Arch: same$", stanza, re.M)
        with open(os.path.join(admin, "info", f"{name}:{arch}.list" if same else f"{name}.list"),
                  "w"):
            pass
    with open(os.path.join(admin, "status"), "w") as f:
        f.write("\n".join(stanzas))


def everything_below(top):
    return sorted(os.path.relpath(os.path.join(d, n), top)
                  for d, dirs, files in os.walk(top) for n in dirs + files)


def test_dpkg(args, work):
    debs = debs_in(args.debs)
    arch = run(["dpkg", "--print-architecture"])[1].strip()
    multiarch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"])[1].strip()
    root, admin = os.path.join(work, "root"), os.path.join(work, "admin")
    os.makedirs(root)
    scratch_admin(admin, debs, arch)
    # Maintainer scripts run outside a chroot with DPKG_ROOT naming the scratch root; a user
    # other than root may run dpkg on a root of its own.
    dpkg = ["dpkg", f"--instdir={root}", f"--admindir={admin}", "--force-script-chrootless"]
    if os.geteuid() != 0:
        dpkg.append("--force-not-root")
    names = [field(d, "Package") for d in debs]

    run(dpkg + ["--install"] + debs)
    _, status = run(["dpkg-query", f"--admindir={admin}", "--show",
                     "--showformat=${Package} ${db:Status-Abbrev}\n"] + names)
    check(all(line.split()[1] == "ii" for line in status.strip().splitlines()),
          f"not every package is installed:\n{status}")
    for deb in debs:
        for line in run(["dpkg-deb", "--contents", deb])[1].splitlines():
            path = line.split(None, 5)[5].split(" -> ")[0]
            check(os.path.lexists(os.path.join(root, path)), f"{path} of {deb} not installed")

    # The installation works from its place: the tool finds the libraries, the module too.
    tool = os.path.join(root, "usr", "bin", "z32resize")
    _, out = run([tool, "--version"], env={"LD_LIBRARY_PATH": None})
    check(args.version in out, f"the installed tool says {out!r}")
    pydir = os.path.join(root, "usr", "lib", "python3", "dist-packages")
    cache = os.path.join(pydir, "z32misc", "__pycache__")
    check(os.path.isdir(cache) and os.listdir(cache),
          "the Python module was not byte-compiled at installation")
    # Import it as a user would, with and without optimization, so that the interpreter itself
    # writes byte-compiled files beside those of the installation.
    code = ("import z32misc, sys\n"
            "print(z32misc.library_path())\n")
    seen = set(os.listdir(cache))
    for flags in ([], ["-O"], ["-OO"]):
        _, where = run([args.python] + flags + ["-c", code],
                       env={"PYTHONPATH": pydir, "PYTHONDONTWRITEBYTECODE": None,
                            "Z32MISC_LIBRARY": None, "LD_LIBRARY_PATH": None})
        check(os.path.realpath(where.strip()) == os.path.realpath(
            os.path.join(root, "usr", "lib", multiarch, f"libz32misc.so.{args.version.split('.')[0]}")),
            f"the module loaded {where.strip()}")
    added = set(os.listdir(cache)) - seen
    check(any(".opt-" in f for f in added), f"importing wrote no byte-compiled files: {added}")

    run(dpkg + ["--remove"] + names)
    left = everything_below(root)
    check(not left, f"removal left {left}")
    run(dpkg + ["--purge"] + names)
    check(not everything_below(root), "purging left files")
    _, status = run(["dpkg-query", f"--admindir={admin}", "--show",
                     "--showformat=${Package} ${db:Status-Abbrev}\n"])
    kept = [line for line in status.splitlines()
            if line.split()[0] in names and line.split()[1][1] != "n"]
    check(not kept, f"packages still known after purging: {kept}")
    shutil.rmtree(root)


def test_reproducible(args, work):
    check(args.maker and args.manifest, "reproducible needs --maker and --manifest")
    again = os.path.join(work, "again")
    run([args.python, args.maker, "--manifest", args.manifest, "--out", again])
    first = {os.path.basename(d) for d in debs_in(args.debs)}
    second = {os.path.basename(d) for d in debs_in(again)}
    check(first == second, f"made {sorted(first)}, then {sorted(second)}")
    for name in sorted(first):
        with open(os.path.join(args.debs, name), "rb") as a, \
             open(os.path.join(again, name), "rb") as b:
            check(a.read() == b.read(), f"{name} differs when made again")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--debs", required=True, help="the folder of the packages")
    parser.add_argument("--scratch", required=True, help="where temporary folders go")
    parser.add_argument("--version", required=True)
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--maker", help="make_debs.py (reproducible)")
    parser.add_argument("--manifest", help="package/deb.json of the build (reproducible)")
    parser.add_argument("what", choices=["lintian", "dpkg", "reproducible"])
    args = parser.parse_args()
    tests = {"lintian": test_lintian, "dpkg": test_dpkg, "reproducible": test_reproducible}
    return run_check(args.what, tests[args.what], args, args.scratch)


if __name__ == "__main__":
    sys.exit(main())
