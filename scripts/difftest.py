#!/usr/bin/env python3
"""Differential test of the simulated machine against the real system (Wine).

For each seed, one generated sequence of seam operations runs on both builds
of the driver: natively over the simulated machine (a fresh machine folder
per sequence) and cross-built over the real system under Wine (a fresh
prefix per run of this script, a fresh folder and registry key per
sequence). The answers are compared; the first differing sequence is shrunk
to the shortest one that still differs and printed with both answers.

    scripts/difftest.py [--seeds N] [--first S] [--length L] [--all]
                        [--case FILE] [--keep-prefix] [--native-build DIR]

--case runs one sequence file on both (a shrunk case, or one written by
hand) and prints both answers. Exit code 0 when every sequence agrees.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "difftest"))
import generate  # noqa: E402

WINDOWS = os.path.join(ROOT, "build", "windows", "tests", "difftest_driver.exe")


def find_wine():
    for d in ("/usr/lib/wine", "/usr/lib/x86_64-linux-gnu/wine", "/usr/bin"):
        if os.path.exists(os.path.join(d, "wine64")):
            server = os.path.join(d, "wineserver64")
            if not os.path.exists(server):
                server = os.path.join(d, "wineserver")
            return os.path.join(d, "wine64"), server
    out = subprocess.run(["dpkg", "-L", "wine64"], capture_output=True, text=True).stdout
    loader = [l for l in out.split() if l.endswith("/wine64")]
    server = [l for l in out.split() if l.endswith("/wineserver64")]
    if not loader or not server:
        sys.exit("wine64 not found")
    return loader[0], server[0]


class Wine:
    """A fresh prefix with a running server, for the run of this script."""

    def __init__(self, prefix):
        self.loader, self.server = find_wine()
        # Host file names in UTF-8 (under LANG=C Wine keeps 7 bits of each
        # byte); the ANSI code page stays 1252, which the "acp" cases check.
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
        self.prefix = prefix
        shutil.rmtree(prefix, ignore_errors=True)
        os.makedirs(prefix)
        subprocess.run([self.server, "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        subprocess.run([self.loader, "wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

    def run(self, input_path, timeout):
        """The driver's output, and whether it had to be stopped."""
        # What a sequence left that Wine cannot remove (a folder "d " made as
        # "d \") goes from the host side, so that its name can serve again.
        shutil.rmtree(os.path.join(self.prefix, "drive_c", "zdt"), ignore_errors=True)
        try:
            return subprocess.run([self.loader, WINDOWS, "Z:" + input_path.replace("/", "\\")],
                                  env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=timeout).stdout, False
        except subprocess.TimeoutExpired as e:
            return e.stdout or b"", True

    def close(self):
        subprocess.run([self.server, "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def parse(output):
    """Answers by sequence name."""
    out = {}
    name = None
    for line in output.decode("latin-1").replace("\r\n", "\n").split("\n"):
        if line.startswith("=== "):
            name = line[4:]
            out[name] = []
        elif name is not None and line:
            out[name].append(line)
    return out


class Runner:
    def __init__(self, wine, work, native):
        self.wine = wine
        self.work = work
        self.native = native
        self.count = 0

    def write(self, sequences):
        self.count += 1
        path = os.path.join(self.work, "input%d.txt" % self.count)
        with open(path, "w", newline="\r\n", encoding="latin-1") as f:
            for name, lines in sequences.items():
                f.write("=== %s\n" % name)
                for line in lines:
                    f.write(line + "\n")
        return path

    def both(self, sequences):
        """Runs {name: lines} on both builds: (native answers, Windows answers).
        A Windows run that stops answering is ended; the sequence it was in
        is answered "(hung)" and the rest run again."""
        path = self.write(sequences)
        native = parse(subprocess.run([self.native, path], capture_output=True, timeout=600).stdout)
        os.remove(path)
        windows = {}
        todo = dict(sequences)
        while todo:
            path = self.write(todo)
            out, stopped = self.wine.run(path, 20 + 2 * len(todo))
            os.remove(path)
            got = parse(out)
            if stopped:
                # The last sequence begun is the one that hung: its answers are cut.
                names = [n for n in todo if n in got]
                hung = names[-1] if names else next(iter(todo))
                got[hung] = got.get(hung, []) + ["(hung)"]
            windows.update(got)
            todo = {n: l for n, l in todo.items() if n not in windows}
            if not stopped:
                break
        return native, windows

    def differs(self, name, lines):
        n, w = self.both({name: lines})
        return n.get(name) != w.get(name)

    def shrink(self, name, lines):
        """Delta debugging over the lines: the shortest sequence found that differs."""
        chunk = max(1, len(lines) // 2)
        while chunk >= 1:
            i = 0
            changed = False
            while i < len(lines):
                candidate = lines[:i] + lines[i + chunk:]
                if candidate and self.differs(name, candidate):
                    lines = candidate
                    changed = True
                else:
                    i += chunk
            if not changed:
                chunk //= 2
        return lines


def read_case(path):
    """A case file: "=== name", the operations, then "--- expected" and the answers."""
    name, lines = "case", []
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("--- expected"):
                break
            if line.startswith("=== "):
                name = line[4:]
            elif line.strip() and not line.startswith("#"):
                lines.append(line)
    return name, lines


def write_case(path, name, lines, expected):
    """Writes a case file, keeping the comment lines at its top."""
    comments = []
    if os.path.exists(path):
        with open(path, encoding="latin-1") as f:
            for line in f:
                if not line.startswith("#"):
                    break
                comments.append(line.rstrip("\r\n"))
    if not comments:
        comments = ["# (why the two differed, and what was mended)"]
    with open(path, "w", encoding="latin-1") as f:
        for line in comments + ["=== " + name] + lines + ["--- expected"] + expected:
            f.write(line + "\n")


def show_difference(name, lines, native, windows):
    print("--- sequence %s (%d operations):" % (name, len(lines)))
    for line in lines:
        print("    " + line)
    n = native.get(name, [])
    w = windows.get(name, [])
    print("--- answers (sim | wine):")
    for i in range(max(len(n), len(w))):
        a = n[i] if i < len(n) else "(none)"
        b = w[i] if i < len(w) else "(none)"
        mark = "  " if a == b else "!!"
        print("%s sim:  %s" % (mark, a))
        if a != b:
            print("%s wine: %s" % (mark, b))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--seeds", type=int, default=100)
    ap.add_argument("--first", type=int, default=1)
    ap.add_argument("--length", type=int, default=40)
    ap.add_argument("--batch", type=int, default=200)
    ap.add_argument("--all", action="store_true", help="list every differing seed")
    ap.add_argument("--case", help="run this sequence file on both and print both answers")
    ap.add_argument("--save", help="write the shrunk sequence with Wine's answers to this file "
                    "(a case of the suite, tests/difftest/cases/)")
    ap.add_argument("--record", action="store_true",
                    help="with --case: write Wine's answers into the case file as expected")
    ap.add_argument("--keep-prefix", action="store_true")
    ap.add_argument("--native-build", default=os.path.join(ROOT, "build", "native"),
                    help="the native build whose driver runs (default build/native; the test "
                    "command uses build/native-sanitize)")
    args = ap.parse_args()

    native_driver = os.path.join(args.native_build, "tests", "difftest_driver")
    for exe in (native_driver, WINDOWS):
        if not os.path.exists(exe):
            sys.exit("missing %s: build the native and windows presets first" % exe)
    work = tempfile.mkdtemp(prefix="difftest-")
    wine = Wine(os.path.join(work, "prefix"))
    runner = Runner(wine, work, native_driver)
    try:
        if args.case:
            name, lines = read_case(args.case)
            native, windows = runner.both({name: lines})
            show_difference(name, lines, native, windows)
            if args.record:
                write_case(args.case, name, lines, windows.get(name, []))
            return 0 if native == windows else 1
        differing = []
        seeds = list(range(args.first, args.first + args.seeds))
        for start in range(0, len(seeds), args.batch):
            batch = {"s%d" % s: generate.generate(s, args.length)
                     for s in seeds[start:start + args.batch]}
            native, windows = runner.both(batch)
            for name, lines in batch.items():
                if native.get(name) != windows.get(name):
                    differing.append(name)
                    n, w = native.get(name, []), windows.get(name, [])
                    first = next((i for i in range(max(len(n), len(w)))
                                  if i >= len(n) or i >= len(w) or n[i] != w[i]), 0)
                    print("%s first differs: sim %r | wine %r" % (
                        name, n[first] if first < len(n) else None,
                        w[first] if first < len(w) else None))
            if differing and not args.all:
                break
        if not differing:
            print("difftest: %d seeds from %d, %d operations each: no difference"
                  % (args.seeds, args.first, args.length))
            return 0
        print("difftest: differing sequences: %s" % " ".join(differing[:50]))
        name = differing[0]
        lines = generate.generate(int(name[1:]), args.length)
        small = runner.shrink(name, lines)
        native, windows = runner.both({name: small})
        show_difference(name, small, native, windows)
        if args.save:
            write_case(args.save, name, small, windows.get(name, []))
            print("saved as %s" % args.save)
        return 1
    finally:
        wine.close()
        if not args.keep_prefix:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
