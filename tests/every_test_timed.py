#!/usr/bin/env python3
# Every CTest test of a build has a TIMEOUT: a test that hangs (a build waiting on a
# lock, a lost WM_QUIT, an open() that never returns) fails the run within its limit
# instead of holding it up for CTest's default of 1500 s.
# Usage: every_test_timed.py CTEST BUILD_DIR
import json
import subprocess
import sys

ctest, build = sys.argv[1], sys.argv[2]
listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], check=True,
                         capture_output=True, text=True).stdout
tests = json.loads(listing)["tests"]
names = [t["name"] for t in tests]
if "every_test_timed" not in names:
    sys.exit(f"ctest listed {len(names)} tests, this one not among them")
untimed = [t["name"] for t in tests
           if not any(p["name"] == "TIMEOUT" and p["value"] > 0 for p in t.get("properties", []))]
for name in untimed:
    print(f"no TIMEOUT: {name}")
print(f"{len(tests) - len(untimed)} of {len(tests)} tests have a TIMEOUT")
sys.exit(1 if untimed else 0)
