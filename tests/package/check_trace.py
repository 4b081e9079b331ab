#!/usr/bin/env python3
"""Checks the file operations of traced programs (strace -ff -y -s 4096
-e status=successful -e trace=%file): none may change a file outside the
--allow folders, and none may reach a --forbid folder at all.

    check_trace.py --allow DIR [--allow DIR] --forbid DIR [--forbid DIR] TRACE...

Each TRACE is one process's trace; its relative paths are taken from the
folder it started in (the first --allow folder) and follow its chdir calls.
Exit 1, with one line per offending call, when a rule is broken.
"""

import argparse
import os
import re
import sys

CALL = re.compile(r"^(\w+)\((.*)\)\s+=\s+(.*)$")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')
DIRFD = re.compile(r"^(?:AT_FDCWD|\d+<(.*)>)$")
RESULT_PATH = re.compile(r"^\d+<(.*)>")

OPENS = {"open", "openat", "openat2", "creat"}
WRITES_WITH_PATHS = {
    "mkdir", "mkdirat", "rmdir", "unlink", "unlinkat", "rename", "renameat", "renameat2",
    "link", "linkat", "symlink", "symlinkat", "truncate", "chmod", "fchmodat", "chown",
    "lchown", "fchownat", "mknod", "mknodat", "utime", "utimes", "utimensat", "futimesat",
    "setxattr", "lsetxattr", "removexattr", "lremovexattr",
}
# Writing these is the process's own business, not a file of anybody's.
HARMLESS = ("/dev/null", "/dev/tty", "/dev/pts/", "/proc/")


def unescape(text):
    return bytes(text, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8", "replace")


def split_args(args):
    """Top-level comma-separated arguments (strings and braces kept whole)."""
    out, depth, quoted, current, i = [], 0, False, "", 0
    while i < len(args):
        c = args[i]
        if quoted:
            current += c
            if c == "\\":
                current += args[i + 1]
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            current += c
        elif c in "[{(":
            depth += 1
            current += c
        elif c in "]})":
            depth -= 1
            current += c
        elif c == "," and depth == 0:
            out.append(current.strip())
            current = ""
        else:
            current += c
        i += 1
    if current.strip():
        out.append(current.strip())
    return out


def under(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def check(trace, allow, forbid):
    problems = []
    cwd = allow[0]
    with open(trace, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = CALL.match(line.strip())
            if not m:
                continue
            name, args, result = m.groups()
            parts = split_args(args)
            # (path, is a change) for each path the call names.
            touched = []
            base = cwd
            strings = []
            for k, a in enumerate(parts):
                d = DIRFD.match(a)
                if d and k + 1 < len(parts) and parts[k + 1].startswith('"'):
                    base = d.group(1) or cwd
                s = STRING.fullmatch(a)
                if s:
                    strings.append((k, os.path.normpath(os.path.join(base, unescape(s.group(1))))))
            if name in OPENS:
                at = 1 if name == "open" else 2  # open(path, flags), openat(dir, path, flags)
                flags = parts[at] if name != "creat" and len(parts) > at else ""
                changes = name == "creat" or any(
                    f in flags for f in ("O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"))
                r = RESULT_PATH.match(result)
                path = r.group(1) if r else (strings[0][1] if strings else None)
                if path:
                    touched.append((path, changes))
            else:
                changes = name in WRITES_WITH_PATHS
                for k, path in strings:
                    # A symbolic link's first argument is its text, not a path.
                    if name in ("symlink", "symlinkat") and k == 0:
                        continue
                    touched.append((path, changes))
            if name == "chdir" and strings:
                cwd = strings[0][1]
            for path, changes in touched:
                if any(under(path, f) for f in forbid):
                    problems.append(f"{trace}: reached {path}: {line.strip()}")
                elif changes and not any(under(path, a) for a in allow) \
                        and not path.startswith(HARMLESS):
                    problems.append(f"{trace}: changed {path}: {line.strip()}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--allow", action="append", required=True)
    parser.add_argument("--forbid", action="append", default=[])
    parser.add_argument("traces", nargs="+")
    a = parser.parse_args()
    allow = [os.path.realpath(p) for p in a.allow]
    forbid = [os.path.realpath(p) for p in a.forbid]
    problems = []
    for t in a.traces:
        problems += check(t, allow, forbid)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
