#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every test CTest knows runs through own_session.sh, in a session of its own:
a test added without it would see the caller's display, bus and sound server.
Usage (in the build folder): own_session_check.py <ctest> <path of own_session.sh>"""

import json
import os
import subprocess
import sys

ctest, wrapper = sys.argv[1], os.path.realpath(sys.argv[2])
listing = json.loads(subprocess.run([ctest, "--show-only=json-v1"], capture_output=True, text=True,
                                    check=True).stdout)
outside = [test["name"] for test in listing["tests"]
           if wrapper not in (os.path.realpath(part) for part in test.get("command", [])[:2])]
for name in outside:
    print(f"FAIL: {name} runs in the caller's session (its command does not start with {wrapper})")
if not listing["tests"]:
    print("FAIL: CTest lists no test")
sys.exit(1 if outside or not listing["tests"] else 0)
