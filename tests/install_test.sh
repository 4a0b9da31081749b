#!/usr/bin/env bash
# Installs a build into a fresh temporary root and checks that exactly the
# program, its manual page, the copyright file, the changelog and the
# library's files land there, and that the program runs.
#
#   install_test.sh prefix|destdir CMAKE BUILD SOURCE PREFIX BINDIR MANDIR DOCDIR MANUAL CHANGELOG LIBDIR INCLUDEDIR VERSION
#
# prefix:  cmake --install BUILD --prefix TMP, files expected under TMP.
# destdir: DESTDIR=TMP cmake --install BUILD, files expected under TMP/PREFIX.
# BINDIR, MANDIR, DOCDIR, LIBDIR and INCLUDEDIR are the install layout
# relative to the prefix; MANUAL and CHANGELOG the build's files to install
# (compressed or not); VERSION the library's.
set -euo pipefail

if [ "$#" -ne 13 ]; then
    echo "usage: $0 prefix|destdir CMAKE BUILD SOURCE PREFIX BINDIR MANDIR DOCDIR MANUAL CHANGELOG LIBDIR INCLUDEDIR VERSION" >&2
    exit 2
fi
mode=$1 cmake=$2 build=$3 source=$4 prefix=$5 bindir=$6 mandir=$7 docdir=$8
built_manual=$9 built_changelog=${10} libdir=${11} includedir=${12} version=${13}

fail() {
    echo "install_test: $*" >&2
    exit 1
}

# ctest may run both modes at once: each gets its own root.
work=$(mktemp -d "${TMPDIR:-/tmp}/pagetxt-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root

case $mode in
prefix)
    "$cmake" --install "$build" --prefix "$root" >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; fail "cmake --install --prefix failed"; }
    base=$root
    ;;
destdir)
    DESTDIR=$root "$cmake" --install "$build" >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; fail "DESTDIR install failed"; }
    # For the prefix /, the layout's folders begin with usr/ themselves.
    base=$root${prefix%/}
    ;;
*)
    fail "unknown mode: $mode"
    ;;
esac

program=$base/$bindir/pagetxt
manual=$base/$mandir/man1/$(basename "$built_manual")
copyright=$base/$docdir/copyright
changelog=$base/$docdir/$(basename "$built_changelog")

lib=$base/$libdir
# Exactly these files, and no other entries besides the folders.
printf '%s\n' "$program" "$manual" "$copyright" "$changelog" "$base/$includedir/pagetxt.h" \
    "$lib/libpagetxt.so.$version" "$lib/libpagetxt.so.0" "$lib/libpagetxt.so" "$lib/libpagetxt.a" \
    "$lib/pkgconfig/pagetxt.pc" "$lib/cmake/pagetxt/pagetxtConfig.cmake" \
    "$lib/cmake/pagetxt/pagetxtConfigVersion.cmake" "$lib/cmake/pagetxt/pagetxtTargets.cmake" \
    "$(echo "$lib"/cmake/pagetxt/pagetxtTargets-*.cmake)" | sort >"$work/expected.list"
find "$root" ! -type d | sort >"$work/installed.list"
diff -u "$work/expected.list" "$work/installed.list" >&2 ||
    fail "installed files differ from the program, its manual page, copyright, changelog and the library's"
[ "$(readlink "$lib/libpagetxt.so.0")" = "libpagetxt.so.$version" ] || fail "libpagetxt.so.0 does not name libpagetxt.so.$version"
[ "$(readlink "$lib/libpagetxt.so")" = libpagetxt.so.0 ] || fail "libpagetxt.so does not name libpagetxt.so.0"
cmp "$base/$includedir/pagetxt.h" "$source/include/pagetxt.h" >&2 || fail "the installed header differs"

[ -x "$program" ] || fail "$program is not executable"
for pair in "$manual=$built_manual" "$copyright=$build/copyright" "$changelog=$built_changelog"; do
    cmp "${pair%%=*}" "${pair#*=}" >&2 || fail "${pair%%=*} differs from ${pair#*=}"
done

# A resolved, numbered link, an image numbered as it ends, a list and a
# reference: enough to show the installed binary is the whole program.
printf '%s' '<h1>Installed</h1><p>A <a href="doc.html">link</a> &amp; <img src="p.png" alt="a picture">.</p><ul><li>one<li>two</ul>' \
    >"$work/page.html"
printf '%s\n' \
    '' \
    'Installed' \
    '' \
    '  A link[1] & a picture[2].' \
    '' \
    '    * one' \
    '    * two' \
    '' \
    '' \
    'References' \
    '' \
    ' 1. https://example.org/d/doc.html (link)' \
    ' 2. https://example.org/d/p.png (img)' \
    >"$work/expected.txt"
status=0
"$program" -il -b https://example.org/d/ <"$work/page.html" >"$work/output.txt" || status=$?
[ "$status" -eq 0 ] || fail "installed pagetxt exited with status $status"
diff -u "$work/expected.txt" "$work/output.txt" >&2 || fail "installed pagetxt rendered differently"

echo "install_test: $mode: ok"
