#!/usr/bin/env bash
# Installs the Python module as README.md's "Python" says, offline, from a
# copy of the source: `pip install --no-build-isolation ./python` in a
# virtual environment that sees the system's packages (setuptools and wheel
# from Debian), or, without venv, into a folder with --target; then checks
# the files installed and holds the module, imported from there, to the
# program on the sample page. Exits 77 (skipped) without pip, setuptools or
# wheel for PYTHON.
#
#   python_install_test.sh PYTHON SOURCE PROGRAM VERSION
set -euo pipefail

if [ "$#" -ne 4 ]; then
    echo "usage: $0 PYTHON SOURCE PROGRAM VERSION" >&2
    exit 2
fi
python=$1 source=$2 program=$3 version=$4

fail() {
    echo "python_install_test: $*" >&2
    exit 1
}
# One import at a time: setuptools and pip each set up distutils their way.
for module in pip setuptools wheel; do
    "$python" -c "import $module" 2>/dev/null ||
        { echo "python_install_test: skipped: no $module for $python"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pagetxt-python-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
# What the build reads, and nothing of a build tree: pip builds in place.
mkdir "$work/project"
cp -R "$source"/{CMakeLists.txt,LICENSE,cmake,doc,include,src,python} "$work/project/"
rm -rf "$work/project/python/build" "$work/project/python/"*.egg-info
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 PIP_ROOT_USER_ACTION=ignore
export PYTHONDONTWRITEBYTECODE=1

if "$python" -m venv --system-site-packages "$work/env" 2>/dev/null; then
    how="a virtual environment"
    interpreter=$work/env/bin/python
    (cd "$work/project" && "$work/env/bin/pip" install --no-build-isolation ./python) \
        >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "pip install failed in $how"; }
    site=$("$interpreter" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
else
    how="a folder (no venv for $python; Debian: python3-venv)"
    interpreter=$python
    site=$work/site
    (cd "$work/project" && "$python" -m pip install --no-build-isolation --target "$site" ./python) \
        >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "pip install failed into $how"; }
fi

# The package's files, and the distribution's version.
"$interpreter" - "$site" "$version" <<'PY' || fail "the installed files differ ($how)"
import os, sys, sysconfig
site, version = sys.argv[1:]
files = sorted(set(os.listdir(os.path.join(site, "pagetxt"))) - {"__pycache__"})
want = sorted(["__init__.py", "__init__.pyi", "py.typed",
               "_pagetxt" + sysconfig.get_config_var("EXT_SUFFIX")])
info = "pagetxt-%s.dist-info" % version
sys.exit(0 if files == want and os.path.isdir(os.path.join(site, info))
         else "installed: %s; %s: %s" % (files, info, os.path.isdir(os.path.join(site, info))))
PY

# The module as installed renders the sample page as the program does.
PYTHONPATH=${site} "$interpreter" - "$source/examples/sample.html" "$work" >"$work/module.out" <<'PY' ||
import sys
import pagetxt
assert pagetxt.__file__.startswith(sys.argv[2]), pagetxt.__file__
text = pagetxt.render_file(sys.argv[1], wrap=True, width=60, link_numbers=True, listing=True)
sys.stdout.buffer.write(text.encode("utf-8", "surrogateescape"))
PY
    fail "the installed module failed ($how)"
"$program" -r -w 60 -i -l "$source/examples/sample.html" | cmp - "$work/module.out" >&2 ||
    fail "the installed module's text differs from the program's ($how)"
echo "python_install_test: ok (pip install --no-build-isolation ./python into $how)"
