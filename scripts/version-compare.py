#!/usr/bin/env python3
"""Compares the simulated machine's version reader with the real system's
(Wine's GetFileVersionInfoA/VerQueryValueA) on real files.

Every PE file of a host folder (default: the system32 folder of a fresh Wine
prefix) is copied onto both machines and its version read there, whole and
cut short at a few lengths; the differential tester prints each file whose
answers differ.

    scripts/version-compare.py [FOLDER] [--cuts N] [--limit N]

--cuts N cuts each file at N lengths (default 3: a third, two thirds and one
byte short); --limit N takes the first N files only. Needs both builds of
the differential driver (build/native, build/windows). Exit code 0 when
every file reads alike.
"""

import argparse
import os
import shutil
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def pe_files(folder):
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                if f.read(2) == b"MZ":
                    yield path


def sequences_for(files, cuts):
    """One sequence a file: the file whole, then cut at so many lengths."""
    out = {}
    for i, path in enumerate(files):
        size = os.path.getsize(path)
        name = "$\\f.dll"
        lines = ["hostfile|%s|%s" % (path, name), "version|%s" % name]
        lengths = [size * k // cuts for k in range(1, cuts)] + [size - 1] if cuts else []
        for n in lengths:
            lines += ["hostfile|%s|%s" % (path, name), "cut|%s|%d" % (name, n),
                      "version|%s" % name]
        out["f%d" % i] = lines
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder", nargs="?")
    ap.add_argument("--cuts", type=int, default=3)
    ap.add_argument("--limit", type=int, default=0)
    args = ap.parse_args()
    sys.path.insert(0, os.path.join(ROOT, "scripts"))
    import difftest  # noqa: E402
    work = tempfile.mkdtemp(prefix="zt-versions-")
    wine = difftest.Wine(os.path.join(work, "prefix"))
    try:
        folder = args.folder or os.path.join(wine.prefix, "drive_c", "windows", "system32")
        folder = os.path.abspath(folder)
        files = list(pe_files(folder))
        if args.limit:
            files = files[:args.limit]
        sequences = sequences_for(files, args.cuts)
        native, windows = difftest.Runner(wine, work).both(sequences)
        differing = [n for n in sequences if native.get(n) != windows.get(n)]
        for n in differing:
            print("--- %s" % files[int(n[1:])])
            difftest.show_difference(n, sequences[n], native, windows)
        print("version-compare: %d files of %s, %d cuts each: %s" % (
            len(files), folder, args.cuts,
            "%d differ" % len(differing) if differing else "no difference"))
        return 1 if differing else 0
    finally:
        wine.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
