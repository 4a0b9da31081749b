"""Runs the module's tests with pytest; exits 77 (skipped) without pytest."""

import os
import sys

try:
    import pytest
except ImportError:
    print("python tests: skipped: no pytest for %s (Debian: python3-pytest)" % sys.executable)
    sys.exit(77)

# No cache or byte code is left in the source tree.
sys.dont_write_bytecode = True
arguments = ["-q", "-p", "no:cacheprovider", os.path.dirname(os.path.abspath(__file__))]
# A sanitizer's report goes to descriptor 2 as the process ends: not into
# a capture that ends with it.
if os.environ.get("PAGETXT_TEST_SANITIZED") == "1":
    arguments.append("--capture=sys")
sys.exit(pytest.main([*arguments, *sys.argv[1:]]))
