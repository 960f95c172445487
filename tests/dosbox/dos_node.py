#!/usr/bin/env python3
"""Real DOS nodes under DOSBox next to the program.

Builds the DOS programs beside this file with nasm and runs each in a
headless DOSBox on a copy of the sample BBS (mounted as C:, the programs
and their marker files on D:), while the program runs on the same tree
again and again (/NEW, one new download line before each run, so that
every run rewrites the listing):

  append  opens, seeks to the end, writes one entry and closes, in a loop;
  holdw   holds the listing open for reading and writing and writes to it
          (once more with the program run as a user of the test's own that
          owns the board, DOSBox as root: the program cannot see it in /proc);
  holdr   holds the listing open read-only.

Afterwards every entry a DOS program wrote is in the listing exactly once,
and DOS `type` reads the rewritten listing back byte for byte.

    dos_node.py MERIX_BINARY SOURCE_DIR
Exit 77 (skipped) when dosbox or nasm is missing or DOSBox cannot run here.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

CONFIG = "C:\\PCB\\MERIX.CFG"
LISTING = "PCB/DIR/DIR1"
DOWNLOAD = "(D),JOHN SMITH,05-17-1993,10:00,PKZ204G.EXE,Z,0,2400\r\n"
DOSBOX_CONF = """[sdl]
output=surface
[mixer]
nosound=true
[speaker]
pcspeaker=false
[cpu]
cycles=max
"""
DEADLINE = 120  # seconds any one DOSBox session may take

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


class Tree:
    """A copy of the sample BBS (C:) and a drive for the DOS programs (D:)."""

    def __init__(self, tmp, source):
        os.makedirs(tmp)
        self.bbs = os.path.join(tmp, "bbs")
        self.dos = os.path.join(tmp, "dos")
        shutil.copytree(os.path.join(source, "sample", "bbs"), self.bbs)
        os.mkdir(self.dos)
        self.conf = os.path.join(tmp, "dosbox.conf")
        with open(self.conf, "w") as f:
            f.write(DOSBOX_CONF)
        # The runs' lock, in a directory of the test's own that the board's
        # user can make its own directory in (as in /run/lock).
        locks = os.path.join(tmp, "locks")
        os.mkdir(locks)
        os.chmod(locks, 0o1777)
        self.env = dict(os.environ, MERIX_DRIVE_C=self.bbs, RETRY_COUNT="1",
                        SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=tmp,
                        MERIX_LOCK_DIR=locks)
        self.runs = []  # exit codes of the program's runs
        self.as_user = []  # the command that runs the program as another user
        # The runs' download lines go before the log's end-of-file mark.
        log = self.host("PCB/MAIN/DOWNLOAD.TXT")
        text = open(log, "rb").read()
        with open(log, "wb") as f:
            f.write(text.rstrip(b"\x1a"))

    def host(self, relative):
        return os.path.join(self.bbs, relative)

    def marker(self, name):
        return os.path.join(self.dos, name)

    def dosbox(self, *commands):
        """Starts DOSBox running the DOS commands, then exiting."""
        args = ["dosbox", "-conf", self.conf, "-c", "mount c " + self.bbs,
                "-c", "mount d " + self.dos, "-c", "c:"]
        for command in commands + ("exit",):
            args += ["-c", command]
        return subprocess.Popen(args, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def build(self, program, source, **defines):
        args = ["nasm", "-f", "bin", "-I", os.path.dirname(source) + "/",
                "-DLISTING='C:\\" + LISTING.replace("/", "\\") + "'"]
        args += ["-D%s=%s" % item for item in defines.items()]
        subprocess.run(args + ["-o", self.marker(program + ".COM"), source], check=True)

    def run_merix(self):
        with open(self.host("PCB/MAIN/DOWNLOAD.TXT"), "ab") as log:
            log.write(DOWNLOAD.encode())
        result = subprocess.run(self.as_user + [sys.argv[1], CONFIG, "/NEW"], env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=120)
        self.runs.append(result.returncode)
        return result

    def wait_for(self, name, node):
        """Waits until the DOS program made marker `name` (or ended)."""
        deadline = time.monotonic() + DEADLINE
        while not os.path.exists(self.marker(name)):
            if node.poll() is not None or time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True

    def finish(self, node):
        try:
            node.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            node.kill()
            node.wait()
            check(False, "DOSBox did not end")

    def entries(self, tag):
        """The numbers of the DOS program's entries in the listing, in order."""
        text = open(self.host(LISTING), "rb").read().decode("cp437")
        return [int(n) for n in re.findall(r"^%s(\d{5})\.ZIP " % tag, text, re.M)]

    def written(self):
        """How many entries the DOS program says it wrote."""
        if os.path.exists(self.marker("FAILED")):
            return None
        try:
            return int(open(self.marker("DONE")).read())
        except (OSError, ValueError):
            return None


def count_of(tree, name):
    """The count line of a listing entry, as a number (None when absent)."""
    lines = open(tree.host(LISTING), "rb").read().decode("cp437").split("\r\n")
    for i, line in enumerate(lines):
        if line.startswith(name + " "):
            for more in lines[i + 1:]:
                m = re.match(r" {31}\| Downloaded -> (\d+) Time\(s\)$", more)
                if m:
                    return int(m.group(1))
                if not more.startswith(" " * 31):
                    return None
    return None


def downloads_in_log(tree, name):
    log = open(tree.host("PCB/MAIN/DOWNLOAD.TXT"), "rb").read().decode("cp437")
    return sum(1 for line in log.split("\r\n")
               if line.startswith("(D),") and line.split(",")[4:5] == [name])


def case_append(tmp, here):
    """Open, seek, write, close in a loop, against back-to-back runs."""
    tree = Tree(tmp, sys.argv[2])
    tree.build("APPEND", os.path.join(here, "append.asm"), TAG="'A'", COUNT=300, PAUSE=2000)
    node = tree.dosbox("D:\\APPEND.COM")
    while node.poll() is None:
        tree.run_merix()
    tree.finish(node)
    tree.run_merix()
    written = tree.written()
    numbers = tree.entries("A")
    print("append: %s entries written, %d in the listing, %d runs (codes %s)" %
          (written, len(numbers), len(tree.runs), sorted(set(tree.runs))))
    check(written == 300, "append: the DOS program wrote %s of 300 entries" % written)
    # Each entry once; one that reached the old listing after it was read
    # is carried to the end of the new one, so the order may differ.
    check(sorted(numbers) == list(range(1, 301)),
          "append: %d entries in the listing, missing %s, twice %s" %
          (len(numbers), sorted(set(range(1, 301)) - set(numbers))[:20],
           sorted({n for n in numbers if numbers.count(n) > 1})[:20]))
    check(set(tree.runs) <= {0, 75}, "append: run exit codes %s" % sorted(set(tree.runs)))
    check(tree.runs[-1] == 0, "append: the last run ended %d" % tree.runs[-1])
    return tree


class BoardUser:
    """A user of the test's own that owns the board and runs the program,
    while DOSBox runs as root: the program cannot see DOSBox in /proc."""

    def __init__(self, tree):
        self.name = "merixdos%d" % os.getpid()
        subprocess.run(["useradd", "--system", "--no-create-home", "--user-group",
                        "--shell", "/usr/sbin/nologin", self.name], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        case = os.path.dirname(tree.bbs)  # the case's and the test's own temp directories
        for directory in (case, os.path.dirname(case)):
            os.chmod(directory, 0o755)
        subprocess.run(["chown", "-R", "%s:%s" % (self.name, self.name), tree.bbs], check=True)
        tree.as_user = ["setpriv", "--reuid", self.name, "--regid", self.name, "--clear-groups"]

    def remove(self):
        subprocess.run(["userdel", self.name], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def case_hold_write_as_user(tmp, here):
    """The same with the program run as the board's user and DOSBox as root."""
    if os.geteuid() != 0 or not all(shutil.which(t) for t in ("useradd", "setpriv")):
        print("holdw as the board's user: not root or no useradd/setpriv here: skipped")
        return None
    return case_hold_write(tmp, here, as_user=True)


def case_hold_write(tmp, here, as_user=False):
    """A listing held open for writing is left alone until it is let go."""
    tree = Tree(tmp, sys.argv[2])
    user = BoardUser(tree) if as_user else None
    try:
        return hold_write(tree, here, "holdw as the board's user" if as_user else "holdw")
    finally:
        if user:
            user.remove()


def hold_write(tree, here, label):
    tree.build("HOLDW", os.path.join(here, "holdw.asm"), TAG="'W'", PAUSE=20000)
    node = tree.dosbox("D:\\HOLDW.COM")
    if check(tree.wait_for("READY", node), label + ": the DOS program did not open the listing"):
        for _ in range(2):
            r = tree.run_merix()
            check(r.returncode == 75, label + ": a run while the listing was held ended %d:\n%s" %
                  (r.returncode, r.stdout.decode("cp437", "replace")[-2000:]))
    open(tree.marker("STOP"), "w").close()
    tree.finish(node)
    r = tree.run_merix()
    check(r.returncode == 0, label + ": the run after it let go ended %d" % r.returncode)
    written = tree.written()
    numbers = tree.entries("W")
    print(label + ": %s entries written, %d in the listing, runs %s" %
          (written, len(numbers), tree.runs))
    check(written is not None and numbers == list(range(1, (written or 0) + 1)),
          label + ": %s written, listing has %s" % (written, numbers))
    check(count_of(tree, "PKZ204G.EXE") == downloads_in_log(tree, "PKZ204G.EXE"),
          label + ": the listing was not annotated after the node let go")
    return tree


def case_hold_read(tmp, here):
    """A listing held open read-only is rewritten; the reader keeps reading."""
    tree = Tree(tmp, sys.argv[2])
    tree.build("HOLDR", os.path.join(here, "holdr.asm"), PAUSE=20000)
    node = tree.dosbox("D:\\HOLDR.COM")
    if check(tree.wait_for("READY", node), "holdr: the DOS program did not open the listing"):
        for _ in range(3):
            r = tree.run_merix()
            check(r.returncode == 0, "holdr: a run ended %d" % r.returncode)
    open(tree.marker("STOP"), "w").close()
    tree.finish(node)
    check(not os.path.exists(tree.marker("FAILED")), "holdr: a DOS call of the reader failed")
    check(count_of(tree, "PKZ204G.EXE") == downloads_in_log(tree, "PKZ204G.EXE"),
          "holdr: the listing does not hold the last run's count")
    print("holdr: runs %s" % tree.runs)
    return tree


def type_reads_back(tree):
    """DOS `type` of the rewritten listing gives its bytes."""
    node = tree.dosbox("type C:\\%s > D:\\TYPED.TXT" % LISTING.replace("/", "\\"))
    tree.finish(node)
    typed = open(tree.marker("TYPED.TXT"), "rb").read()
    check(typed == open(tree.host(LISTING), "rb").read(),
          "type: DOS reads %d bytes of the %d-byte listing" %
          (len(typed), os.path.getsize(tree.host(LISTING))))


def dosbox_runs(tmp):
    """True when a headless DOSBox can start a program and end."""
    tree = Tree(tmp, sys.argv[2])
    node = tree.dosbox("echo ready > D:\\READY")
    try:
        node.wait(timeout=60)
    except subprocess.TimeoutExpired:
        node.kill()
        return False
    return os.path.exists(tree.marker("READY"))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for tool in ("dosbox", "nasm"):
        if not shutil.which(tool):
            print("%s is not installed: skipped" % tool)
            return 77
    with tempfile.TemporaryDirectory() as tmp:
        if not dosbox_runs(os.path.join(tmp, "probe")):
            print("DOSBox cannot run headless here: skipped")
            return 77
        for name, case in [("append", case_append), ("holdw", case_hold_write),
                           ("holdw-as-user", case_hold_write_as_user),
                           ("holdr", case_hold_read)]:
            tree = case(os.path.join(tmp, name), here)
            if tree:
                type_reads_back(tree)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
