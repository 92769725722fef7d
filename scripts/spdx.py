#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Puts the line `SPDX-License-Identifier: GPL-3.0-or-later` at the top of every
source file of the repository that git knows (C++, CMake, Python, shell,
Makefile), as a comment of its language; after a #! line where there is one.

scripts/spdx.py          adds the line where it is missing
scripts/spdx.py --check  lists the files without it, exit code 1 if any
"""
import os
import subprocess
import sys

TAG = "SPDX-License-Identifier: GPL-3.0-or-later"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def comment(path):
    name = os.path.basename(path)
    if name.endswith((".cpp", ".h")):
        return "// "
    if name in ("CMakeLists.txt", "Makefile") or name.endswith((".cmake", ".py", ".sh")):
        return "# "
    return None


def missing():
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                           capture_output=True, check=True).stdout
    for path in files.decode().split("\0"):
        if path and comment(path) and os.path.isfile(os.path.join(ROOT, path)):
            with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                head = [f.readline().rstrip("\n") for _ in range(2)]
            if comment(path) + TAG not in head:
                yield path


def add(path):
    full = os.path.join(ROOT, path)
    with open(full, encoding="utf-8") as f:
        lines = f.readlines()
    line = comment(path) + TAG + "\n"
    at = 1 if lines and lines[0].startswith("#!") else 0
    lines.insert(at, line)
    with open(full, "w", encoding="utf-8") as f:
        f.writelines(lines)


def main():
    lacking = list(missing())
    if "--check" in sys.argv[1:]:
        for path in lacking:
            print(f"{path}: no '{TAG}' line; run scripts/spdx.py")
        return 1 if lacking else 0
    for path in lacking:
        add(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
