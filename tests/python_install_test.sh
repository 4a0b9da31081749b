#!/usr/bin/env bash
# Installs the Python module as a user of pip does, offline: a wheel built
# from a copy of the source with `pip wheel --no-build-isolation ./python`,
# installed with pip into a folder and into a virtual environment, then
# imported from there and held to the program on the sample page. Exits 77
# (skipped) without pip or setuptools for PYTHON.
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
{ "$python" -c 'import pip' && "$python" -c 'import setuptools'; } 2>/dev/null ||
    { echo "python_install_test: skipped: no pip or setuptools for $python"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pagetxt-python-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
# What the build reads, and nothing of a build tree: pip builds in place.
mkdir "$work/project"
cp -R "$source"/{CMakeLists.txt,LICENSE,cmake,doc,include,src,python} "$work/project/"
rm -rf "$work/project/python/build" "$work/project/python/"*.egg-info
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 PIP_ROOT_USER_ACTION=ignore
export PYTHONDONTWRITEBYTECODE=1
"$python" -m pip wheel --quiet --no-build-isolation --no-deps -w "$work/wheels" "$work/project/python" \
    >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "pip wheel failed"; }
wheel=$(find "$work/wheels" -name "pagetxt-$version-*.whl")
[ -n "$wheel" ] || fail "no wheel pagetxt-$version-*.whl: $(ls "$work/wheels")"
"$python" - "$wheel" <<'PY' || fail "the wheel's files differ"
import sys, sysconfig, zipfile
names = {n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.split("/")[0].endswith(".dist-info")}
want = {"pagetxt/__init__.py", "pagetxt/__init__.pyi", "pagetxt/py.typed",
        "pagetxt/_pagetxt" + sysconfig.get_config_var("EXT_SUFFIX")}
sys.exit(0 if names == want else "wheel holds %s" % sorted(names))
PY

# The module as installed renders the sample page as the program does.
check() {
    local label=$1
    shift
    "$@" - "$source/examples/sample.html" >"$work/module.out" <<'PY' || fail "$label: the module failed"
import sys
import pagetxt
assert "/pagetxt-python-install." in pagetxt.__file__, pagetxt.__file__
text = pagetxt.render_file(sys.argv[1], wrap=True, width=60, link_numbers=True, listing=True)
sys.stdout.buffer.write(text.encode("utf-8", "surrogateescape"))
PY
    "$program" -r -w 60 -i -l "$source/examples/sample.html" | cmp - "$work/module.out" >&2 ||
        fail "$label: the installed module's text differs from the program's"
}
"$python" -m pip install --quiet --no-deps --target "$work/site" "$wheel" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "pip install --target failed"; }
check "pip install --target" env PYTHONPATH="$work/site" "$python"
if "$python" -m venv --without-pip "$work/probe" 2>/dev/null && "$python" -m venv "$work/venv" 2>/dev/null; then
    "$work/venv/bin/pip" install --quiet --no-deps "$wheel" >"$work/venv.log" 2>&1 ||
        { cat "$work/venv.log" >&2; fail "pip install in a virtual environment failed"; }
    check "virtual environment" "$work/venv/bin/python"
else
    echo "python_install_test: no venv for $python (Debian: python3-venv): installed with --target only"
fi
echo "python_install_test: ok ($(basename "$wheel"))"
