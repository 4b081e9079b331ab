#!/usr/bin/env python3
"""Checks that scripts/packages.txt names every Debian package the build,
the tests and the scripts use (run as `scripts/deps --check BUILD_DIR`).

What is used:
  - every file the configured build found: the FILEPATH entries of
    BUILD_DIR/CMakeCache.txt (compilers, tools, libraries); a library that
    was found but that no command of the build names (Qt's configuration
    looks for EGL and GLU and links neither) does not count;
  - every program the tests and scripts call: the words of the shell
    scripts, the programs the Python scripts and C++ tests start by name,
    the COMMAND words of the CMake files and the presets' compilers, each that
    names a program in the system's folders of programs or in a folder the
    file names (as tests/pg/pg_server names PostgreSQL's bin folder).

Each file goes to its package with dpkg -S (following links, and across
the merged /usr). A package is allowed when it is listed, is pulled in by a
listed one as scripts/deps installs them (apt-cache depends --recurse,
without recommends or suggests), or is of Debian's required base (Priority
required, or Essential). Everything is read from the local package lists
and dpkg's database: no network. Exit 0 when every package is allowed; 1,
naming each package that is not with what needs it, otherwise.
"""

import argparse
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Where a fresh Debian machine finds programs by name (not /usr/local, nor a
# user's own folders: what they hold comes from no package).
SYSTEM_PATH = ["/usr/sbin", "/usr/bin", "/sbin", "/bin"]

# Words of a script that are the shell's own, never a program to look up.
SHELL_WORDS = {
    "if", "then", "else", "elif", "fi", "case", "esac", "for", "while", "until", "do",
    "done", "in", "function", "select", "time", "coproc", "return", "exit", "local",
    "export", "readonly", "declare", "set", "unset", "shift", "trap", "exec", "eval",
    "source", "read", "printf", "echo", "cd", "pwd", "test", "true", "false", "wait",
    "kill", "command", "type", "hash", "ulimit", "umask", "let", "break", "continue",
    "getopts", "mapfile", "builtin", "alias", "jobs", "disown", "shopt", "caller",
}


def listed_packages(path):
    with open(path) as f:
        return [w for line in f for w in [line.split("#", 1)[0].strip()] if w]


def run(args):
    return subprocess.run(args, capture_output=True, text=True, check=False).stdout


def build_files(build_dir):
    """The absolute paths the configured build found: every program, and each
    other file (a library) that the build's commands name."""
    ninja = os.path.join(build_dir, "build.ninja")
    commands = open(ninja, errors="replace").read() if os.path.exists(ninja) else None
    found = {}
    with open(os.path.join(build_dir, "CMakeCache.txt"), errors="replace") as f:
        for line in f:
            m = re.match(r"^([A-Za-z0-9_.+-]+):FILEPATH=(/.*)$", line.rstrip("\n"))
            if not m or not os.path.isfile(m.group(2)):
                continue
            path = m.group(2)
            if os.access(path, os.X_OK) or commands is None or path in commands:
                found.setdefault(path, "CMake cache " + m.group(1))
    return found


def tree_files():
    out = run(["git", "-C", ROOT, "ls-files"]).split("\n")
    if out == [""]:  # not a checkout: every file below the root
        out = [os.path.relpath(os.path.join(d, n), ROOT)
               for d, _, names in os.walk(ROOT) if "/build" not in d and "/.git" not in d
               for n in names]
    # Not this file: it asks git for the file list only where there is one.
    return [p for p in out if p and not p.startswith(("build/", "docs/"))
            and p != "scripts/deps_check.py"]


def script_kind(rel):
    if rel.endswith(".sh"):
        return "sh"
    if rel.endswith(".py"):
        return "py"
    try:
        with open(os.path.join(ROOT, rel), "rb") as f:
            first = f.readline(200)
    except OSError:
        return None
    if first.startswith(b"#!"):
        return "py" if b"python" in first else "sh"
    return None


def strip_comments(text, kind):
    lines = []
    for line in text.split("\n"):
        if kind == "sh":
            line = re.sub(r"(^|\s)#.*$", "", line)
        elif kind == "py":
            line = re.sub(r"^\s*#.*$", "", line)
        lines.append(line)
    text = "\n".join(lines)
    if kind == "py":  # docstrings are prose
        text = re.sub(r'"""[\s\S]*?"""', "", text)
    return text


def candidate_words(text, kind):
    """The words of a script, a test or a build file that may name programs."""
    if kind == "py":
        # A program a Python script starts: the first word of a command list,
        # or the literal handed to a call that starts or finds programs.
        words = set(re.findall(r"""(?:\[|\b(?:run|call|check_call|check_output|Popen|which|"""
                               r"""execvp|execlp)\()\s*["']([A-Za-z0-9_.+/-]+)["']""", text))
    elif kind == "presets":
        words = set(re.findall(r'"CMAKE_[A-Z_]*COMPILER[A-Z_]*"\s*:\s*"([^"]+)"', text))
    elif kind == "cpp":
        # The program a C++ test starts: the literal it hands to a call that
        # starts programs.
        words = set(re.findall(r'\b(?:run_program|execl|execlp|execvp|posix_spawnp|popen|system)'
                               r'\(\s*"([^" ;]+)', text))
    elif kind == "cmake":
        words = {w for line in re.findall(r"\bCOMMAND\s+([^)\n]*)", text)
                 for w in re.findall(r"[A-Za-z0-9_.+/-]+", line)}
    else:
        # Every word of a shell script: a program is also named as an
        # argument (require_tools xvfb-run Xvfb ...), and an English word
        # that happens to be a program's name costs nothing when its package
        # is allowed.
        words = set(re.findall(r"(?<![\w$.-])([A-Za-z][A-Za-z0-9_.+-]*)", text))
    # Programs named by their absolute path.
    words |= set(re.findall(r"(?<![\w.-])(/usr/[A-Za-z0-9_.+/-]+|/bin/[A-Za-z0-9_.+-]+)", text))
    return words


def program_path(word, folders):
    if "$" in word or "{" in word or word in SHELL_WORDS:
        return None
    if word.startswith("/"):
        return word if os.path.isfile(word) and os.access(word, os.X_OK) else None
    if "/" in word:
        return None
    for folder in folders + SYSTEM_PATH:
        path = os.path.join(folder, word)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None


def called_programs():
    """The programs the tree's scripts and tests call, by absolute path."""
    found = {}
    for rel in tree_files():
        kind = script_kind(rel)
        if kind is None and rel.endswith(".cpp") and "tests/" in rel:
            kind = "cpp"
        elif kind is None and (rel.endswith("CMakeLists.txt") or rel.endswith(".cmake")):
            kind = "cmake"
        elif rel == "CMakePresets.json":  # the compilers of other presets
            kind = "presets"
        if kind is None:
            continue
        try:
            with open(os.path.join(ROOT, rel), errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        folders = [d for d in re.findall(r"(/usr/[A-Za-z0-9_.+/-]*?/s?bin)\b", text)
                   if os.path.isdir(d)]
        body = strip_comments(text, kind) if kind in ("sh", "py") else text
        for word in candidate_words(body, kind):
            path = program_path(word, folders)
            if path and not path.startswith(ROOT):
                found.setdefault(path, rel)
    return found


def owners(paths):
    """The package of each path, by dpkg -S; links followed, merged /usr both ways."""
    def variants(p):
        seen = []
        for q in (p, os.path.realpath(p)):
            for r in (q, re.sub(r"^/usr/", "/", q) if q.startswith(("/usr/lib", "/usr/bin", "/usr/sbin")) else q,
                      "/usr" + q if q.startswith(("/lib", "/bin", "/sbin")) else q):
                if r not in seen:
                    seen.append(r)
        return seen
    tried = {p: variants(p) for p in paths}
    every = sorted({v for vs in tried.values() for v in vs})
    by_path = {}
    if every:
        for line in run(["dpkg", "-S", *every]).split("\n"):
            m = re.match(r"^(.+?): (/.*)$", line)
            if not m or "diversion" in line:
                continue
            pkgs = [p.strip().split(":")[0] for p in m.group(1).split(",")]
            by_path[m.group(2)] = pkgs
    result = {}
    for p, vs in tried.items():
        for v in vs:
            if v in by_path:
                result[p] = by_path[v]
                break
    return result


def closure(listed):
    out = run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
               "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances", *listed])
    names = set(listed)
    for line in out.split("\n"):
        line = line.strip()
        m = re.match(r"^\|?(?:Pre)?Depends: <?([^>\s]+)>?$", line) or re.match(r"^<?([^\s:<>]+)", line)
        if m:
            names.add(m.group(1).split(":")[0])
    return names


def base_packages(packages):
    out = run(["dpkg-query", "-W", "-f", "${Package}\t${Priority}\t${Essential}\n", *packages])
    base = set()
    for line in out.split("\n"):
        parts = line.split("\t")
        if len(parts) == 3 and (parts[1] == "required" or parts[2] == "yes"):
            base.add(parts[0])
    return base


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir", help="a configured build folder (with CMakeCache.txt)")
    parser.add_argument("--packages", default=os.path.join(ROOT, "scripts", "packages.txt"))
    args = parser.parse_args()

    used = build_files(args.build_dir)
    for path, why in called_programs().items():
        used.setdefault(path, why)
    package_of = owners(list(used))
    listed = listed_packages(args.packages)
    allowed = closure(listed)
    needed = {}
    for path, pkgs in package_of.items():
        if not any(p in allowed for p in pkgs):
            needed.setdefault(pkgs[0], []).append(path)
    base = base_packages(sorted(needed))
    missing = {p: ps for p, ps in needed.items() if p not in base}
    strays = sorted(p for p in used if p not in package_of)

    for pkg, paths in sorted(missing.items()):
        shown = ", ".join(f"{p} ({used[p]})" for p in sorted(paths)[:3])
        more = f" and {len(paths) - 3} more" if len(paths) > 3 else ""
        print(f"FAIL: package {pkg} is used but not in {os.path.relpath(args.packages, ROOT)} "
              f"nor pulled in by a listed one: {shown}{more}")
    for path in strays:
        print(f"FAIL: {path} ({used[path]}) comes from no Debian package")
    if missing or strays:
        return 1
    print(f"every package used is listed or pulled in: {len(used)} files and programs, "
          f"{len({p for ps in package_of.values() for p in ps})} packages, "
          f"{len(listed)} listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
