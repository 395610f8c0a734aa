"""scripts/demo as the operator runs it, with the set-up step and the program replaced
by stand-ins: options the simulator answers without starting never start the program,
and the banner names the axes the simulator actually serves."""
import os
import shutil
import subprocess
import sys
import tempfile

DEMO, SIM = sys.argv[1], sys.argv[2]

PROGRAM = """#!/usr/bin/env bash
# Stands in for the program: notes the port it was given and whether it exists.
{ echo "$VELTRA_COM1"; [ -e "$VELTRA_COM1" ] && echo exists; } > "$(dirname "$0")/ran"
"""


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def tree(tmp):
    top = os.path.join(tmp, "top")
    os.makedirs(os.path.join(top, "scripts"))
    os.makedirs(os.path.join(top, "build", "bin"))
    shutil.copy(DEMO, os.path.join(top, "scripts", "demo"))
    with open(os.path.join(top, "scripts", "setup"), "w") as f:
        f.write("#!/bin/sh\n")
    os.symlink(os.path.abspath(SIM), os.path.join(top, "build", "bin", "veltra-sim"))
    with open(os.path.join(top, "build", "bin", "veltra"), "w") as f:
        f.write(PROGRAM)
    for p in ("scripts/setup", "scripts/demo", "build/bin/veltra"):
        os.chmod(os.path.join(top, p), 0o755)
    return top


def run(top, args):
    ran = os.path.join(top, "build", "bin", "ran")
    if os.path.exists(ran):
        os.remove(ran)
    r = subprocess.run([os.path.join(top, "scripts", "demo")] + args, capture_output=True, text=True, timeout=30)
    program = open(ran).read().split("\n") if os.path.exists(ran) else None
    return r, program


def main():
    with tempfile.TemporaryDirectory() as tmp:
        top = tree(tmp)
        link = os.path.join(tmp, "COM1")

        # Answered without starting: the simulator's own answer and exit code, no program.
        for args, code, where, text in [
            (["--help"], 0, "stdout", "--axes"),
            (["--link", link, "--help"], 0, "stdout", "--fault"),
            (["--version"], 0, "stdout", "veltra-sim"),
            (["--bogus"], 2, "stderr", "unknown option '--bogus'"),
            (["--axes", "17"], 2, "stderr", "veltra-sim:"),
        ]:
            r, program = run(top, args)
            said = r.stdout if where == "stdout" else r.stderr
            if r.returncode != code or text not in said:
                fail("%s: exit %d, stdout %r, stderr %r" % (args, r.returncode, r.stdout, r.stderr))
            if program is not None:
                fail("%s started the program" % args)
            if "Simulated" in r.stdout:
                fail("%s printed a banner: %r" % (args, r.stdout))

        # Started: the banner names the simulated axes, the program gets the live link,
        # and the simulator is gone (with its link) once the program has ended.
        for args, banner in [
            ([], "Simulated controllers 1, 2 and 3 on %s (COM1)" % link),
            (["--axes", "5"], "Simulated controller 5 on %s (COM1)" % link),
            (["--axes", "1-4,9", "--no-pacing"], "Simulated controllers 1, 2, 3, 4 and 9 on %s (COM1)" % link),
        ]:
            r, program = run(top, ["--link", link] + args)
            if r.returncode != 0 or r.stdout.strip() != banner:
                fail("%s: exit %d, stdout %r, stderr %r" % (args, r.returncode, r.stdout, r.stderr))
            if program is None or program[0] != link or program[1] != "exists":
                fail("%s: the program got %r" % (args, program))
            if os.path.lexists(link):
                fail("%s: the simulator's link outlived the demo" % args)
    print("demo script: ok")


if __name__ == "__main__":
    main()
