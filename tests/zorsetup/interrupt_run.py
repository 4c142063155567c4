#!/usr/bin/env python3
"""Runs a program with its output in a small pipe, so that it runs only a
little ahead of the reader, and sends it SIGINT once a line starting with
MARK was read: Ctrl-C in the middle of a run. Prints what the program wrote
(standard output, then standard error) and exits with its exit code.

usage: interrupt_run.py MARK PROGRAM [ARGUMENT...]"""
import fcntl
import os
import signal
import subprocess
import sys

F_SETPIPE_SZ = 1031


def main():
    mark, command = sys.argv[1], sys.argv[2:]
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
    child = subprocess.Popen(command, stdout=write_end, stderr=subprocess.PIPE)
    os.close(write_end)
    sent = False
    with os.fdopen(read_end, errors="replace") as out:
        for line in out:
            sys.stdout.write(line)
            if not sent and line.startswith(mark):
                child.send_signal(signal.SIGINT)
                sent = True
    sys.stdout.write(child.stderr.read().decode(errors="replace"))
    code = child.wait()
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
