#!/usr/bin/env bash
# Installs a build into a fresh temporary prefix and uses the library as a
# program outside the tree would: the shared library exports only pagetxt_
# names under its SONAME; tests/api_c_test.c, compiled as C, is built
# against the installed header with pkg-config and with find_package(pagetxt)
# (shared and static) and run; the README's example is compiled and renders
# as the installed program does. Exits 77 (skipped) without a C compiler or
# pkg-config.
#
#   library_test.sh CMAKE BUILD SOURCE [FLAGS]
#
# FLAGS: what the programs are compiled and linked with besides, as the
# library was (a sanitizer's runtime must come first).
set -euo pipefail

if [ "$#" -lt 3 ] || [ "$#" -gt 4 ]; then
    echo "usage: $0 CMAKE BUILD SOURCE [FLAGS]" >&2
    exit 2
fi
cmake=$1 build=$2 source=$3
read -r -a extra <<<"${4:-}"

fail() {
    echo "library_test: $*" >&2
    exit 1
}
cc=${CC:-cc}
command -v "$cc" >/dev/null || { echo "library_test: skipped: no $cc"; exit 77; }
command -v pkg-config >/dev/null || { echo "library_test: skipped: no pkg-config"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pagetxt-library.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
"$cmake" --install "$build" --prefix "$root" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }
pc=$(find "$root" -name pagetxt.pc)
[ -n "$pc" ] || fail "no pagetxt.pc installed"
libdir=$(dirname "$(dirname "$pc")")
shared=$libdir/libpagetxt.so.0

# Read whole before matching: grep -q stopping early would fail the pipe.
[[ $(readelf -d "$shared") == *'Library soname: [libpagetxt.so.0]'* ]] || fail "$shared: SONAME is not libpagetxt.so.0"
nm -D --defined-only "$shared" | awk '{ print $NF }' >"$work/exported"
[ -s "$work/exported" ] || fail "$shared exports nothing"
if grep -v '^pagetxt_' "$work/exported" >&2; then
    fail "$shared exports names other than pagetxt_ ones"
fi
grep -qx pagetxt_render_read "$work/exported" || fail "pagetxt_render_read is not exported"

export PKG_CONFIG_PATH=$libdir/pkgconfig
export LD_LIBRARY_PATH=$libdir
[ "$(pkg-config --modversion pagetxt)" = "$("$root/bin/pagetxt" --version | cut -d' ' -f2)" ] ||
    fail "pkg-config's version differs from the program's"
cflags=(-std=c99 -Wall -Wextra -Wpedantic -Werror "${extra[@]}")
# shellcheck disable=SC2046
"$cc" "${cflags[@]}" -x c "$source/tests/api_c_test.c" $(pkg-config --cflags --libs pagetxt) \
    -o "$work/c_pkgconfig" || fail "api_c_test.c does not build with pkg-config"
[[ $(ldd "$work/c_pkgconfig") == *"=> $shared "* ]] || fail "the pkg-config build is not linked to $shared"
"$work/c_pkgconfig" || fail "api_c_test (pkg-config, shared) failed"

# A project of its own that finds the installed package.
mkdir "$work/consumer"
cp "$source/tests/api_c_test.c" "$work/consumer/"
cat >"$work/consumer/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(consumer C CXX)
find_package(pagetxt 0 REQUIRED CONFIG)
add_executable(c_shared api_c_test.c)
target_link_libraries(c_shared PRIVATE pagetxt::pagetxt)
add_executable(c_static api_c_test.c)
target_link_libraries(c_static PRIVATE pagetxt::pagetxt_static)
set_target_properties(c_shared c_static PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
EOF
"$cmake" -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$root" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Wpedantic -Werror ${extra[*]}" \
    -DCMAKE_EXE_LINKER_FLAGS="${extra[*]}" >"$work/consumer.log" 2>&1 &&
    "$cmake" --build "$work/consumer/build" >>"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log" >&2; fail "the find_package(pagetxt) project does not build"; }
env -u LD_LIBRARY_PATH "$work/consumer/build/c_shared" || fail "api_c_test (find_package, shared) failed"
if [[ $(ldd "$work/consumer/build/c_static") == *libpagetxt* ]]; then
    fail "the static build is linked to the shared library"
fi
"$work/consumer/build/c_static" || fail "api_c_test (find_package, static) failed"

# The README's example, as written: the indented lines after its marker,
# blank ones among them included, up to the first text.
marker='<!-- example: library -->'
[ "$(grep -cxF -- "$marker" "$source/README.md")" -eq 1 ] || fail "README.md needs exactly one '$marker'"
awk -v marker="$marker" '
    $0 == marker { found = 1; next }
    !found { next }
    /^    / { print substr($0, 5); next }
    /^$/ { print; next }
    { exit }' "$source/README.md" >"$work/example.c"
# shellcheck disable=SC2046
"$cc" -Wall -Wextra -Werror "${extra[@]}" "$work/example.c" $(pkg-config --cflags --libs pagetxt) -o "$work/example" ||
    fail "the README's example does not build"
sample=$source/examples/sample.html
"$work/example" <"$sample" >"$work/example.out" || fail "the README's example failed"
"$root/bin/pagetxt" -r -w 72 -l <"$sample" >"$work/program.out"
cmp "$work/program.out" "$work/example.out" >&2 || fail "the README's example renders otherwise than pagetxt -r -w 72 -l"

echo "library_test: ok"
