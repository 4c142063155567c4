#!/usr/bin/env python3
"""Generates sequences of seam operations for the differential tester.

A sequence is random but well typed, drawn from a small universe of paths,
registry keys, value names, profile sections and files, so that operations
collide: the same file is copied, held, deleted and made again; the same key
is created, filled, enumerated and deleted. The universe holds the awkward
inputs on purpose: trailing dots and blanks, mixed case, relative and bare
names, over-long paths, empty names, buffers too small by one.

    generate.py SEED [COUNT]   prints COUNT operations (default 40) made
                               from SEED
"""

import random
import sys

# Folder names that bring a folder's path near its 248 characters and a
# file's below it near the 260 characters of MAX_PATH.
LONG = ["a" * n for n in (226, 230, 233, 234, 236, 239, 240, 241, 242, 244, 250)]

# Names outside ASCII, in Windows-1252 (as the machine's ANSI code page has
# them): letters with their other case (\xDC and \xFC), the bytes 0x80-0x9F
# that stand for other characters, and one of the five that stand for none.
ANSI_DIR = "D\xe9j\xe0"
ANSI_NAMES = ["\xdcbersicht.txt", "\xfcBERSICHT.TXT", "\x80 \x8a\x9c.txt", "\x81x.txt", "\xe9"]
DIRS = ["$", "$\\d", "$\\D", "$\\d\\sub", "$\\Long Dir", "$\\d.", "$\\d ",
        "$\\" + ANSI_DIR] + ["$\\" + l for l in LONG]
NAMES = ["f.txt", "F.TXT", "g.txt", "Long File Name.txt", "f.txt.", "f.txt ", "p.ini",
         "v.dll", "x.inf", "", "ab", "abcdefghi.jklm", "n" * 256] + ANSI_NAMES
# Paths as the operations name them: mostly below the sequence's base folder,
# some relative to it (the current directory) or folded with "." and "..".
RELATIVE = ["f.txt", "d\\f.txt", ".\\g.txt", "d\\..\\f.txt", "D\\F.txt", "sub", "$\\d\\\\f.txt",
            "$/d/f.txt", "$\\d\\f.txt\\", "$\\nodir\\f.txt"]
# A module that a sequence loads (the test module: a name no Wine built-in
# has), so that the file operations meet a running program's file.
MODULE = "$\\zorcim_m.dll"
# The ones most operations pick, so that they meet.
CORE = [MODULE, "$\\d\\f.txt", "$\\d\\g.txt", "$\\d", "$\\f.txt", "$\\d\\sub", "$\\D\\F.TXT",
        "$\\d\\Long File Name.txt", "$\\d\\\xdcbersicht.txt", "$\\D\\\xfcbersicht.TXT",
        "$\\" + ANSI_DIR]

SUBKEYS = ["$", "$\\a", "$\\A", "$\\a\\b", "$\\a\\", "$\\\\a", "$\\c", "$\\" + "k" * 256,
           "$\\a\\b\\c", "$\\a.", "$\\ a"]
# Below an open key: relative names, the key itself ("") among them.
RELATIVE_KEYS = ["", "a", "A\\b", "\\a", "b\\", "k" * 256, "c"]
CORE_KEYS = ["$", "$\\a", "$\\a\\b"]
HANDLES = ["k1", "k2", "k3"]
VALUE_NAMES = ["v", "V", "w", "", "<null>", "a b", "m" * 300, "v."]
TYPES = [0, 1, 2, 3, 4, 5, 7, 11, 1, 1, 3, 4, 7]
DATA = ["s:abc", "n:abc", "s:", "n:", "m:a;b", "m:", "d:7", "x:0102", "e:", "x:01", "s:" + "z" * 40,
        "n:x\\0y", "x:0102030405060708"]
SIZES = ["null", "need", "need-1", "need+1", "0", "1", "4", "100"]

SECTIONS = ["Sec", "SEC", " Sec ", "", "Other", "sec2", "Strings"]
PROFILE_FILES = ["$\\p.ini", "$\\P.INI", "zdtbare.ini", "ZDTbare.INI", "%windir%\\zdtbare.ini",
                 ".\\zdtbare.ini", "$\\nodir\\p.ini", "$\\d\\p.ini", "$\\d", "$\\p.ini."]
PROFILE_LINES = ["a=1\\0b=2", "a=1", " k = v ", "noequals\\0c=3", "", "=x", "a=1\\0a=2",
                 "long=" + "q" * 300, "x=\\t1"]
PROFILE_TEXTS = ["[Sec]\\r\\na=1\\r\\n[sec]\\r\\nb=2\\r\\n", ";c\\r\\n[ Sec ]\\r\\n  x = y  \\r\\n",
                 "top=1\\n[Sec]\\nq\\n; note\\n#h\\n", "\\xEF\\xBB\\xBF[Sec]\\r\\nu=8\\r\\n",
                 "[Unclosed\\r\\n[Other] junk\\r\\nk=v\\r\\n", "[Sec]\\r\\n\\r\\n  \\r\\nz=\\r\\n",
                 # UTF-8 with its mark and letters beyond ASCII (in the code
                 # page, beyond it, a broken sequence), a last line of ^Z,
                 # white space controls around names and values, a no-break
                 # space, a CR alone.
                 "\\xEF\\xBB\\xBF[Sec]\\r\\nu=\\xC3\\xA9t\\xC3\\xA9\\r\\n\\xE2\\x82\\xAC=\\xE4\\xB8\\xAD\\xC3\\r\\n",
                 "[Sec]\\r\\na=1\\r\\n\\x1A", "[Sec]\\r\\na=1\\r\\n\\x1A\\r\\n[Other]\\r\\nb=2\\r\\n",
                 "[Sec]\\r\\nff=v\\x0C\\r\\n\\x0Bvt = w\\x0B\\r\\n", "[Sec\\x0C]\\r\\nk=v\\r\\n",
                 "[Sec]\\r\\nnb=v\\xA0\\r\\n\\xA0lead=1\\r\\n", "[Sec]\\r\\na=1\\rb=2\\r\\n"]
INF_TEXTS = [
    "[Version]\\r\\nSignature=\"$Windows NT$\"\\r\\n[S]\\r\\nk=%a%,2\\r\\nj = \"q z\" , 3\\r\\n"
    "[Strings]\\r\\na=\"hi\"\\r\\n",
    "[Version]\\r\\nSignature=\"$Chicago$\"\\r\\n[S]\\r\\nk=1\\r\\n[S]\\r\\nk=2\\r\\n",
    "no header\\r\\n",
    "[Version]\\r\\nSignature=\"$Windows NT$\"\\r\\n[S]\\r\\n;only a comment\\r\\n",
]
INF_SECTIONS = ["S", "s", "Version", "Missing", "Strings"]
INF_KEYS = ["k", "K", "j", "<null>", "nokey", "Signature"]


def path(r):
    x = r.random()
    if x < 0.55:
        return r.choice(CORE)
    if x < 0.75:
        return r.choice(RELATIVE)
    return r.choice(DIRS) + "\\" + r.choice(NAMES)


def subkey(r):
    return r.choice(CORE_KEYS) if r.random() < 0.6 else r.choice(SUBKEYS)


def key_or_root(r):
    # Only keys of the sequence: the roots hold the whole machine's keys.
    return r.choice(HANDLES)


def op_files(r):
    kind = r.choice(["mkdir", "mkdir", "rmdir", "copy", "copy", "del", "move", "move", "attr",
                     "attrex", "samewrite", "setattr", "setattr", "open", "append", "append", "read", "put",
                     "list", "short", "short", "full", "long", "hold", "close", "pending"])
    if kind in ("mkdir", "rmdir", "del", "attr", "attrex"):
        return "%s|%s" % (kind, path(r))
    if kind == "copy":
        return "copy|%s|%s|%d" % (path(r), path(r), r.randint(0, 1))
    if kind == "move":
        flags = r.choice([0, 1, 2, 3, 4, 5, 4, 5])
        target = "<null>" if r.random() < 0.15 else path(r)
        return "move|%s|%s|%d" % (path(r), target, flags)
    if kind == "samewrite":
        return "samewrite|%s|%s" % (path(r), path(r))
    if kind == "setattr":
        return "setattr|%s|%d" % (path(r), r.choice([1, 1, 0x80, 0x21, 2, 0x10, 0]))
    if kind == "open":
        access = r.choice([0x80000000, 0x40000000, 0xC0000000])
        return "open|%s|%d|%d|%d" % (path(r), access, r.choice([0, 1, 3, 7]), r.randint(1, 4))
    if kind == "append":
        return "append|%s|%s" % (path(r), r.choice(["x\\n", "line one\\nline two\\n", "", "q"]))
    if kind == "read":
        return "read|%s|%d" % (path(r), r.choice([100, 4, 2]))
    if kind == "put":
        return "put|%s|%s" % (path(r), r.choice(["hello\\r\\n", "", "a\\nb", "\\x00\\x01"]))
    if kind == "list":
        return "list|%s" % r.choice(["$", "$\\d", "$\\D", "$\\d\\sub", "$\\" + ANSI_DIR])
    if kind in ("short", "full", "long"):
        return "%s|%s|%s" % (kind, path(r), r.choice(["need", "need-1", "need+1", "0", "1", "260"]))
    if kind == "hold":
        return "hold|%s|%s|%d" % (r.choice(["h1", "h2"]), path(r), r.choice([0, 1, 2, 3, 4, 5, 7]))
    if kind == "close":
        return "close|%s" % r.choice(["h1", "h2"])
    return "pending"


def op_registry(r):
    kind = r.choice(["regcreate", "regcreate", "regopen", "regclose", "regset", "regset",
                     "regset", "regquery", "regquery", "regquery", "regdelval", "regdelkey",
                     "reginfo", "regenum", "regenum"])
    if kind in ("regcreate", "regopen"):
        access = r.choice(["", "", "", "1", "131097", "2", "4"])
        if r.random() < 0.3:
            parent, sub = r.choice(HANDLES), r.choice(RELATIVE_KEYS)
        else:
            parent, sub = r.choice(["HKCU", "HKCU", "HKLM"]), subkey(r)
        return "%s|%s|%s|%s|%s" % (kind, r.choice(HANDLES), parent, sub, access)
    if kind == "regclose":
        return "regclose|%s" % r.choice(HANDLES)
    if kind == "regset":
        return "regset|%s|%s|%d|%s" % (key_or_root(r), r.choice(VALUE_NAMES), r.choice(TYPES),
                                       r.choice(DATA))
    if kind == "regquery":
        return "regquery|%s|%s|%s" % (key_or_root(r), r.choice(VALUE_NAMES), r.choice(SIZES))
    if kind == "regdelval":
        return "regdelval|%s|%s" % (key_or_root(r), r.choice(VALUE_NAMES))
    if kind == "regdelkey":
        k = r.choice(["HKCU", "HKLM"] + HANDLES)
        sub = subkey(r) if k.startswith("HK") else r.choice(RELATIVE_KEYS)
        return "regdelkey|%s|%s" % (k, sub)
    if kind == "reginfo":
        return "reginfo|%s" % key_or_root(r)
    return "regenum|%s|%d|%d|%s" % (r.choice(HANDLES), r.randint(0, 3),
                                    r.choice([0, 1, 2, 5, 300]),
                                    r.choice(["null", "0", "1", "4", "100"]))


def op_profile(r):
    kind = r.choice(["profread", "profread", "profwrite", "profwrite", "put", "proflush"])
    if kind == "profread":
        return "profread|%s|%s|%s" % (r.choice(SECTIONS),
                                      r.choice(["100", "need", "need-1", "need+1", "2", "3"]),
                                      r.choice(PROFILE_FILES))
    if kind == "profwrite":
        # Not a name with blanks around it: see normalise.h (7).
        section = r.choice([x for x in SECTIONS if x == x.strip()])
        return "profwrite|%s|%s|%s" % (section, r.choice(PROFILE_LINES),
                                       r.choice(PROFILE_FILES))
    if kind == "put":
        target = r.choice([f for f in PROFILE_FILES if f.startswith("$")])
        return "put|%s|%s" % (target, r.choice(PROFILE_TEXTS))
    return "proflush|%s" % r.choice(PROFILE_FILES)


def op_versions(r):
    kind = r.choice(["mkpe", "version", "version"])
    target = r.choice(["$\\v.dll", "$\\d\\f.txt", "$\\V.DLL", "$\\d"]) if r.random() < 0.7 \
        else path(r)
    if kind == "mkpe":
        return "mkpe|%s|%s" % (target, r.choice(["1.2.3.4", "0.0.0.0", "65535.1.0.7", "none"]))
    return "version|%s" % target


def op_inf(r):
    if r.random() < 0.4:
        return "put|%s|%s" % (r.choice(["$\\x.inf", "$\\d\\f.txt"]), r.choice(INF_TEXTS))
    target = r.choice(["$\\x.inf", "$\\x.inf", "$\\d\\f.txt", "$\\missing.inf", "$\\d"])
    return "inf|%s|%s|%s|%d" % (target, r.choice(INF_SECTIONS), r.choice(INF_KEYS),
                                r.choice([0, 1, 1, 2, 3]))


# No name over 256 characters, no automatic start, no start: see normalise.h
# (12, 13, 14).
SERVICES = ["$a", "$A", "$b", "$a ", "", "$b\\x"]
SERVICE_HANDLES = ["s1", "s2"]


def op_services(r):
    kind = r.choice(["svccreate", "svccreate", "svcopen", "svcopen", "svcquery", "svcquery",
                     "svcchange", "svcstop", "svcdelete", "svcdelete", "svcclose"])
    handle = r.choice(SERVICE_HANDLES)
    if kind == "svccreate":
        return "svccreate|%s|%s|%d|%d|%s" % (handle, r.choice(SERVICES), r.choice([0x10, 0x10, 0x20]),
                                            r.choice([3, 3, 4]),
                                            r.choice(["$\\svc.exe", "$\\no dir\\svc.exe"]))
    if kind == "svcopen":
        return "svcopen|%s|%s" % (handle, r.choice(SERVICES))
    if kind == "svcchange":
        return "svcchange|%s|%d" % (handle, r.choice([3, 4]))
    return "%s|%s" % (kind, handle)


def op_modules(r):
    kind = r.choice(["mkmod", "mkmod", "load", "load", "load", "free"])
    handle = r.choice(["m1", "m2"])
    if kind == "mkmod":
        return "mkmod|%s" % (MODULE if r.random() < 0.8 else path(r))
    if kind == "load":
        # Not the PE fixtures: a file with no code may load on Windows and is
        # no module of the simulated machine.
        return "load|%s|%s" % (handle, r.choice([MODULE, MODULE, "$\\ZORCIM_M.DLL",
                                                  "$\\d\\f.txt", "$\\missing.dll"]))
    return "free|%s" % handle


FAMILIES = [(op_files, 45), (op_registry, 30), (op_profile, 12), (op_versions, 6), (op_inf, 7),
            (op_services, 8), (op_modules, 6)]


def generate(seed, count=40):
    r = random.Random(seed)
    families = [f for f, w in FAMILIES for _ in range(w)]
    lines = []
    for _ in range(count):
        lines.append(r.choice(families)(r))
    return lines


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for line in generate(int(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else 40):
        sys.stdout.buffer.write((line + "\n").encode("latin-1"))  # names in Windows-1252
