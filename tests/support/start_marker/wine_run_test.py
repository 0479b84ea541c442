#!/usr/bin/env python3
"""Checks the Wine runner's decisions on a program's ending: which runs it runs once more, which
statuses it passes on and which it turns into a failure.

The runner is configured from its template as the build does, with a stand-in loader and server
of this test's own: the loader runs the "program", a shell script that ends the way a case asks,
so every ending (Wine's own two among them) can be made on demand, without Wine.

usage: wine_run_test.py TEMPLATE    (cmake/wine-run.sh.in)
"""
import os
import signal
import subprocess
import sys
import tempfile

# The stand-in program. It carries the marker's name, as a test program linked with the start
# marker does, and counts its runs in a file, so that a case can end its first run one way and
# its second another.
PROGRAM = r"""#!/bin/sh
# Z32_START_MARKER
n=$(($(cat "$COUNT" 2>/dev/null || echo 0) + 1))
echo $n >"$COUNT"
marker="$(printf '%s' "$Z32_START_MARKER" | sed 's/^Z://' | tr '\\' /)"
if [ "$n" -eq 1 ]; then how="$FIRST"; else how="$THEN"; fi
case "$how" in
  silent) exit 1 ;;
  pass) : >"$marker"; echo "ran $n"; echo ended >>"$marker"; exit 0 ;;
  crash-after-end) : >"$marker"; echo "ran $n"; echo ended >>"$marker"; kill -SEGV $$ ;;
  crash-before-end) : >"$marker"; echo "ran $n"; kill -SEGV $$ ;;
  pass-no-marker) echo "ran $n"; exit 0 ;;
  fail-3) : >"$marker"; echo "ran $n"; echo ended >>"$marker"; exit 3 ;;
  fail-1-said) echo "could not load" >&2; exit 1 ;;
  fail-1-started) : >"$marker"; exit 1 ;;
  echo-input) : >"$marker"; cat; echo ended >>"$marker"; exit 0 ;;
esac
exit 99
"""

RETRIED = "retried once"

# name, first run, later runs, carries the marker, expected status (negative: ended by that
# signal), runs, retried, expected stdout, text the runner's stderr must hold
CASES = [
    ("passes", "pass", "pass", True, 0, 1, False, "ran 1\n", None),
    ("Wine ended it before it started", "silent", "pass", True, 0, 2, True, "ran 2\n", RETRIED),
    ("ended before start twice fails", "silent", "silent", True, 1, 2, True, "",
     "once more; it fails"),
    ("Wine crashed it after it ended", "crash-after-end", "pass", True, 0, 2, True,
     "ran 1\nran 2\n", RETRIED),
    ("crash after end twice fails", "crash-after-end", "crash-after-end", True,
     -signal.SIGSEGV, 2, True, "ran 1\nran 2\n", "once more; it fails"),
    ("a crash in its own code is its own", "crash-before-end", "pass", True,
     -signal.SIGSEGV, 1, False, "ran 1\n", None),
    ("status 0 without the marker fails", "pass-no-marker", "pass", True, 1, 1, False,
     "ran 1\n", "its code never started"),
    ("a failing status is passed on", "fail-3", "pass", True, 3, 1, False, "ran 1\n", None),
    ("status 1 with output is the program's", "fail-1-said", "pass", True, 1, 1, False, "",
     "could not load"),
    ("status 1 after starting is the program's", "fail-1-started", "pass", True, 1, 1, False,
     "", None),
    ("a program without the marker is not run again", "silent", "pass", False, 1, 1, False,
     "", None),
    ("standard input reaches the program", "echo-input", "pass", True, 0, 1, False,
     "line one\nline two\n", None),
]


def configure(template, build):
    tools = os.path.join(build, "wine-bin")
    os.makedirs(tools)
    # The loader runs the program's file as a shell script; the server has nothing to do.
    for name, body in (("wine", 'exec /bin/sh "$@"\n'), ("wineserver", "exit 0\n")):
        path = os.path.join(tools, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
    with open(template) as f:
        text = f.read()
    for key, value in (("CMAKE_BINARY_DIR", build), ("Z32_WINEARCH", "win32"),
                       ("Z32_WINE_LOADER", os.path.join(tools, "wine"))):
        text = text.replace("@%s@" % key, value)
    runner = os.path.join(build, "wine-run.sh")
    with open(runner, "w") as f:
        f.write(text)
    os.chmod(runner, 0o755)
    # A prefix already made and never to be updated, so the runner starts no wineboot.
    prefix = os.path.join(build, "wineprefix")
    os.makedirs(os.path.join(prefix, "dosdevices"))
    open(os.path.join(prefix, "system.reg"), "w").close()
    with open(os.path.join(prefix, ".update-timestamp"), "w") as f:
        f.write("disable\n")
    return runner


def run_case(runner, build, case):
    name, first, then, marked, status, runs, retried, stdout, stderr_holds = case
    work = tempfile.mkdtemp(dir=build)
    program = os.path.join(work, "program.exe")
    with open(program, "w") as f:
        f.write(PROGRAM if marked else PROGRAM.replace("Z32_START_MARKER", "UNMARKED"))
    count = os.path.join(work, "count")
    env = dict(os.environ, COUNT=count, FIRST=first, THEN=then, DISPLAY=":z32-test")
    env.pop("WINEDEBUG", None)
    env.pop("Z32_WINE_TRACE", None)
    log = os.path.join(build, "wine-session", "retried.log")
    logged_before = open(log).read().count("\n") if os.path.exists(log) else 0
    proc = subprocess.run([runner, program], input=b"line one\nline two\n", env=env,
                          capture_output=True, timeout=60)
    out, err = proc.stdout.decode(), proc.stderr.decode()
    ran = int(open(count).read()) if os.path.exists(count) else 0
    logged = (open(log).read().count("\n") if os.path.exists(log) else 0) - logged_before
    faults = []
    if proc.returncode != status:
        faults.append("status %d, expected %d" % (proc.returncode, status))
    if ran != runs:
        faults.append("ran %d times, expected %d" % (ran, runs))
    if (RETRIED in err) != retried or logged != (1 if retried else 0):
        faults.append("retry noted %s on stderr and %d times in retried.log, expected %s" %
                      (RETRIED in err, logged, retried))
    if out != stdout:
        faults.append("stdout %r, expected %r" % (out, stdout))
    if stderr_holds is not None and stderr_holds not in err:
        faults.append("stderr lacks %r" % stderr_holds)
    runs_dir = os.path.join(build, "wine-session", "runs")
    left = [f for f in os.listdir(runs_dir)] if os.path.isdir(runs_dir) else []
    if left:
        faults.append("run files left behind: %s" % left)
    return name, faults, err


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    failed = 0
    with tempfile.TemporaryDirectory(prefix="z32-wine-run-") as build:
        runner = configure(os.path.abspath(sys.argv[1]), build)
        for case in CASES:
            name, faults, err = run_case(runner, build, case)
            if faults:
                failed += 1
                print("FAIL %s: %s\n  runner's stderr: %r" % (name, "; ".join(faults), err))
            else:
                print("ok   %s" % name)
        early = os.path.join(build, "wine-session", "early-exits")
        kept = len(os.listdir(early)) if os.path.isdir(early) else 0
        expected = sum(case[5] - 1 for case in CASES if case[6])
        if kept != expected:
            failed += 1
            print("FAIL early-exits holds %d records, expected %d" % (kept, expected))
    print("%d of %d checks failed" % (failed, len(CASES) + 1))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
