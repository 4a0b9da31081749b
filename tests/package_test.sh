#!/usr/bin/env bash
# Builds the Debian packages of a build tree with cpack (pagetxt, libpagetxt0,
# libpagetxt-dev and, where the tree builds the Python module,
# python3-pagetxt), unpacks the program's into a fresh temporary root and
# checks the packages' files, their control fields, the program's
# dependencies, that the unpacked program renders as the build tree's does
# (and the unpacked Python module as the program does),
# that the unpacked manual page renders, that a tree configured for the
# prefix / packages the same files, and lintian's verdict where lintian is
# installed. Exits 77 (skipped) without cpack, dpkg-deb or the tools
# that cpack needs to build the package (file, readelf, dpkg-shlibdeps).
#
#   package_test.sh CMAKE CPACK BUILD SOURCE VERSION PROGRAM [PYTHON]
#
# PYTHON: the interpreter the tree's Python module is built for; none, when
# the tree does not build it. PAGETXT_PYTHON_ENV: NAME=VALUE words the
# interpreter runs with (a sanitizer's runtime).
set -euo pipefail

if [ "$#" -ne 6 ] && [ "$#" -ne 7 ]; then
    echo "usage: $0 CMAKE CPACK BUILD SOURCE VERSION PROGRAM [PYTHON]" >&2
    exit 2
fi
cmake=$1 cpack=$2 build=$3 source=$4 version=$5 program=$6 python=${7:-}

skip() {
    echo "package_test: skipped: $*"
    exit 77
}
fail() {
    echo "package_test: $*" >&2
    exit 1
}

[ -x "$cpack" ] || skip "no cpack at $cpack"
for tool in dpkg-deb dpkg dpkg-query dpkg-shlibdeps file readelf flock; do
    command -v "$tool" >/dev/null || skip "no $tool"
done

# The package and cpack's staging go to a root of this run's own, so reruns
# and other tests at the same time never meet them.
work=$(mktemp -d "${TMPDIR:-/tmp}/pagetxt-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
# cpack first brings the build tree up to date: two runs at once on one
# tree would build it at the same time, so each waits for the other.
exec 9<"$build"
flock 9
(cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
exec 9<&-

arch=$(dpkg --print-architecture)
deb=$work/out/pagetxt_${version}_${arch}.deb
library_deb=$work/out/libpagetxt0_${version}_${arch}.deb
dev_deb=$work/out/libpagetxt-dev_${version}_${arch}.deb
python_deb=
[ -z "$python" ] || python_deb=$work/out/python3-pagetxt_${version}_${arch}.deb
debs=$(find "$work/out" -maxdepth 1 -name '*.deb' | sort)
[ "$debs" = "$(printf '%s\n' "$deb" "$library_deb" "$dev_deb" ${python_deb:+"$python_deb"} | sort)" ] ||
    fail "expected exactly $(basename "$deb"), $(basename "$library_deb"), $(basename "$dev_deb")${python_deb:+ and $(basename "$python_deb")}, cpack made: ${debs:-nothing}"

# Every entry with its mode and owner: no stray file, no directory that a
# umask opened to the group.
contents() {
    dpkg-deb -c "$1" | awk '{ print $1, $2, $6 }'
}
contents "$deb" >"$work/contents"
cat >"$work/expected-contents" <<'EOF'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/pagetxt
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/pagetxt/
-rw-r--r-- root/root ./usr/share/doc/pagetxt/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/pagetxt/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/pagetxt.1.gz
EOF
diff -u "$work/expected-contents" "$work/contents" >&2 || fail "the package's files differ"

# The library's packages: the shared library alone, and what building
# against it needs. The library folder is the install layout's.
contents "$library_deb" >"$work/library-contents"
libdir=$(sed -n 's|^-rw-r--r-- root/root \./\(.*\)/libpagetxt\.so\.'"$version"'$|\1|p' "$work/library-contents")
[ -n "$libdir" ] || fail "libpagetxt0 holds no libpagetxt.so.$version"
folders() {
    local path=$1 at=.
    IFS=/ read -r -a parts <<<"$path"
    for part in "${parts[@]}"; do
        at=$at/$part
        echo "drwxr-xr-x root/root $at/"
    done
}
{
    folders "$libdir"
    echo "lrwxrwxrwx root/root ./$libdir/libpagetxt.so.0"
    echo "-rw-r--r-- root/root ./$libdir/libpagetxt.so.$version"
    folders usr/share/doc/libpagetxt0 | tail -n 3
    echo "-rw-r--r-- root/root ./usr/share/doc/libpagetxt0/changelog.gz"
    echo "-rw-r--r-- root/root ./usr/share/doc/libpagetxt0/copyright"
} | sort -k3 >"$work/expected-library-contents"
sort -k3 "$work/library-contents" | diff -u "$work/expected-library-contents" - >&2 ||
    fail "libpagetxt0's files differ"
contents "$dev_deb" | sort -k3 >"$work/dev-contents"
{
    folders usr/include
    echo "-rw-r--r-- root/root ./usr/include/pagetxt.h"
    folders "$libdir" | tail -n +2
    echo "-rw-r--r-- root/root ./$libdir/libpagetxt.a"
    echo "lrwxrwxrwx root/root ./$libdir/libpagetxt.so"
    echo "drwxr-xr-x root/root ./$libdir/pkgconfig/"
    echo "-rw-r--r-- root/root ./$libdir/pkgconfig/pagetxt.pc"
    echo "drwxr-xr-x root/root ./$libdir/cmake/"
    echo "drwxr-xr-x root/root ./$libdir/cmake/pagetxt/"
    for file in pagetxtConfig.cmake pagetxtConfigVersion.cmake pagetxtTargets.cmake; do
        echo "-rw-r--r-- root/root ./$libdir/cmake/pagetxt/$file"
    done
    sed -n 's|.*\(\./'"$libdir"'/cmake/pagetxt/pagetxtTargets-.*\.cmake\)$|-rw-r--r-- root/root \1|p' "$work/dev-contents"
    folders usr/share/doc/libpagetxt-dev | tail -n 3
    echo "-rw-r--r-- root/root ./usr/share/doc/libpagetxt-dev/changelog.gz"
    echo "-rw-r--r-- root/root ./usr/share/doc/libpagetxt-dev/copyright"
} | sort -u -k3 >"$work/expected-dev-contents"
diff -u "$work/expected-dev-contents" "$work/dev-contents" >&2 || fail "libpagetxt-dev's files differ"

# The Python module: the package's files in Debian's folder for modules of
# every Python 3, the extension named for the interpreter's release.
if [ -n "$python_deb" ]; then
    suffix=$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
    contents "$python_deb" | sort -k3 >"$work/python-contents"
    {
        folders usr/lib/python3/dist-packages/pagetxt
        for file in __init__.py __init__.pyi "_pagetxt$suffix" py.typed; do
            echo "-rw-r--r-- root/root ./usr/lib/python3/dist-packages/pagetxt/$file"
        done
        folders usr/share/doc/python3-pagetxt | tail -n 3
        echo "-rw-r--r-- root/root ./usr/share/doc/python3-pagetxt/changelog.gz"
        echo "-rw-r--r-- root/root ./usr/share/doc/python3-pagetxt/copyright"
    } | sort -k3 >"$work/expected-python-contents"
    diff -u "$work/expected-python-contents" "$work/python-contents" >&2 ||
        fail "python3-pagetxt's files differ"
fi

# For the prefix /, the install folders themselves begin with usr/; the
# package holds the same files all the same. A fresh tree of the same
# source, configured only, packages this build's program.
other=$work/prefix-root
"$cmake" -S "$source" -B "$other" -DCMAKE_INSTALL_PREFIX=/ -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DPAGETXT_PYTHON=OFF \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configuring for the prefix / failed"; }
cp "$program" "$other/pagetxt"
cp -P "$build"/libpagetxt.so* "$build/libpagetxt.a" "$other/"
(cd "$work" && "$cpack" -G DEB --config "$other/CPackConfig.cmake" -B "$work/out-root") \
    >"$work/cpack-root.log" 2>&1 || { cat "$work/cpack-root.log" >&2; fail "cpack failed for the prefix /"; }
contents "$work/out-root/pagetxt_${version}_${arch}.deb" >"$work/contents-root"
diff -u "$work/expected-contents" "$work/contents-root" >&2 ||
    fail "the package of a tree configured for the prefix / holds other files"
[ "$(find "$work/out-root" -maxdepth 1 -name '*.deb' | wc -l)" -eq 3 ] ||
    fail "a tree configured for the prefix / does not make the three packages"

field() {
    dpkg-deb -f "$deb" "$1"
}
for pair in "Package=pagetxt" "Version=$version" "Architecture=$arch" "Section=text" \
    "Priority=optional"; do
    name=${pair%%=*} want=${pair#*=}
    got=$(field "$name")
    [ "$got" = "$want" ] || fail "$name: '$got', expected '$want'"
done
for pair in "Package=libpagetxt0" "Section=libs" "Package=libpagetxt-dev" "Section=libdevel"; do
    name=${pair%%=*} want=${pair#*=}
    package=$library_deb
    [[ $pair == *dev* || $pair == *libdevel* ]] && package=$dev_deb
    got=$(dpkg-deb -f "$package" "$name")
    [ "$got" = "$want" ] || fail "$(basename "$package"): $name: '$got', expected '$want'"
done
[ "$(dpkg-deb -f "$dev_deb" Depends)" = "libpagetxt0 (= $version)" ] ||
    fail "libpagetxt-dev: Depends: '$(dpkg-deb -f "$dev_deb" Depends)', expected 'libpagetxt0 (= $version)'"
if [ -n "$python_deb" ]; then
    [ "$(dpkg-deb -f "$python_deb" Section)" = python ] || fail "python3-pagetxt: Section is not python"
    release=$("$python" -c 'import sys; print("%d.%d %d.%d" % (sys.version_info[:2] + (sys.version_info[0], sys.version_info[1] + 1)))')
    python_depends=$(dpkg-deb -f "$python_deb" Depends)
    [[ $python_depends == "python3 (>= ${release% *}~), python3 (<< ${release#* }), "* &&
        $python_depends == *libc6* && $python_depends == *libstdc++6* ]] ||
        fail "python3-pagetxt: Depends: '$python_depends', expected its Python release and the C and C++ libraries"
fi
library_depends=$(dpkg-deb -f "$library_deb" Depends)
[[ $library_depends == *libc6* && $library_depends == *libstdc++6* && $library_depends != *"<<"* ]] ||
    fail "libpagetxt0: Depends: '$library_depends', expected the C and C++ libraries, no release bound"
dpkg-deb --ctrl-tarfile "$library_deb" | tar -xO ./shlibs >"$work/shlibs"
[ "$(cat "$work/shlibs")" = "libpagetxt 0 libpagetxt0 (>= $version)" ] || fail "libpagetxt0: shlibs: $(cat "$work/shlibs")"
[ "$(dpkg-deb --ctrl-tarfile "$library_deb" | tar -xO ./triggers)" = "activate-noawait ldconfig" ] ||
    fail "libpagetxt0: no ldconfig trigger"
address='^[^<]+ <[^@>]+@[^>]+>$'
summaries=("render HTML documents as text for a character terminal"
    "library rendering HTML documents as text for a character terminal"
    "library rendering HTML documents as text (development files)"
    "HTML documents rendered as text, for Python")
packages=("$deb" "$library_deb" "$dev_deb" ${python_deb:+"$python_deb"})
for i in "${!packages[@]}"; do
    package=${packages[$i]}
    name=$(basename "$package")
    [[ $(dpkg-deb -f "$package" Maintainer) =~ $address ]] ||
        fail "$name: Maintainer is not 'name <address>': '$(dpkg-deb -f "$package" Maintainer)'"
    # A summary, then one paragraph in lines that fit 80 columns.
    dpkg-deb -f "$package" Description >"$work/description"
    [ "$(head -n 1 "$work/description")" = "${summaries[$i]}" ] ||
        fail "$name: Description: unexpected summary: $(head -n 1 "$work/description")"
    [ "$(sed 1d "$work/description" | grep -c -v '^ [^ .]')" -eq 0 ] ||
        fail "$name: Description: not one paragraph of indented lines"
    [ "$(sed 1d "$work/description" | wc -l)" -gt 0 ] || fail "$name: Description: no paragraph"
    [ "$(awk 'length > 80' "$work/description" | wc -l)" -eq 0 ] ||
        fail "$name: Description: a line longer than 80 columns"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
unpacked=$root/usr/bin/pagetxt

# Stripped, and linked against what Depends names: every library the
# program needs comes from a package of Depends, and Depends has nothing
# else. A static program needs nothing, whatever the installed C library.
sections=$(readelf -S --wide "$unpacked")
[[ $sections != *.symtab* ]] || fail "usr/bin/pagetxt is not stripped"
depends=$(field Depends)
IFS=',' read -r -a relations <<<"$depends"
versioned='\(([<>=]+) ([^)]+)\)$'
: >"$work/depends-names"
for relation in "${relations[@]}"; do
    relation=${relation# }
    name=${relation%% *}
    echo "$name" >>"$work/depends-names"
    # Installable here: the relation holds for the installed package.
    if [[ $relation =~ $versioned ]]; then
        installed=$(dpkg-query -W -f='${Version}' "$name:$arch" 2>/dev/null) ||
            fail "Depends: $name is not installed here"
        dpkg --compare-versions "$installed" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" ||
            fail "Depends: $relation does not hold for the installed $name $installed"
    elif [[ ! $relation =~ ^[a-z0-9][a-z0-9.+-]+$ ]]; then
        fail "Depends: cannot read '$relation'"
    fi
done
sort -u -o "$work/depends-names" "$work/depends-names"
readelf -d "$unpacked" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >"$work/needed"
static=no
if [ -s "$work/needed" ]; then
    owner() {
        # dpkg may record a library under /lib or under /usr/lib.
        local path=$1
        for candidate in "$path" "${path#/usr}" "/usr$path"; do
            dpkg-query -S "$candidate" 2>/dev/null | sed -n '1s/[:,].*//p' && return 0
        done
        return 1
    }
    : >"$work/needed-packages"
    while read -r library; do
        # "name => path (address)", or "path (address)" for the loader.
        path=$(ldd "$unpacked" | awk -v lib="$library" '
            $1 == lib && $2 == "=>" { print $3 }
            $2 ~ /^\(/ && $1 ~ ("/" lib "$") { print $1 }')
        [ -n "$path" ] || fail "ldd does not resolve $library"
        owner "$path" >>"$work/needed-packages" || fail "no package owns $path"
    done <"$work/needed"
    sort -u -o "$work/needed-packages" "$work/needed-packages"
    diff -u "$work/needed-packages" "$work/depends-names" >&2 ||
        fail "Depends ($depends) differs from the packages of the linked libraries"
else
    static=yes
    [ -z "$depends" ] || fail "Depends of a static program: '$depends', expected none"
fi

# The unpacked program renders as the build tree's does, byte for byte and
# with the same exit status, descriptor 3 included, -c among the options.
sample=$source/examples/sample.html
while IFS= read -r options; do
    for which in built unpacked; do
        binary=$program
        [ "$which" = unpacked ] && binary=$unpacked
        status=0
        # shellcheck disable=SC2086
        "$binary" $options "$sample" >"$work/$which.out" 2>"$work/$which.err" 3>"$work/$which.fd3" ||
            status=$?
        echo "$status" >"$work/$which.status"
    done
    for part in out err fd3 status; do
        cmp "$work/built.$part" "$work/unpacked.$part" >&2 ||
            fail "pagetxt $options: the unpacked program's $part differs from the build tree's"
    done
    [ -s "$work/built.out" ] || fail "pagetxt $options: no output"
done <<'EOF'

-8 -a
-r -w 40 -i -l
-I -d -b https://example.org/docs/
-x -l
-c iso-8859-2 -s p
EOF

# The unpacked module, imported from the unpacked folder by the interpreter
# it is for, renders as the program does: the text and descriptor 3.
if [ -n "$python_deb" ]; then
    dpkg-deb -x "$python_deb" "$work/python-root"
    for options in "" "-r -w 40 -i" "-x -d -u .ad"; do
        # shellcheck disable=SC2086
        "$program" $options "$sample" >"$work/program.out" 3>"$work/program.fd3"
        # shellcheck disable=SC2086
        env ${PAGETXT_PYTHON_ENV:-} PYTHONPATH=$work/python-root/usr/lib/python3/dist-packages \
            PYTHONDONTWRITEBYTECODE=1 "$python" - "$sample" "$options" "$work/python-root" >"$work/module.out" 3>"$work/module.fd3" <<'PY'
import os, sys
import pagetxt
assert pagetxt.__file__.startswith(sys.argv[3]), pagetxt.__file__
words = sys.argv[2].split()
options = {"wrap": "-r" in words, "link_numbers": "-i" in words, "dedupe": "-d" in words,
           "hide": ".ad" if "-u" in words else None, "listing": "-x" in words}
if "-w" in words:
    options["width"] = int(words[words.index("-w") + 1])
result = pagetxt.render_file_links(sys.argv[1], **options)
sys.stdout.buffer.write(result.text.encode("utf-8", "surrogateescape"))
if "-x" in words:
    with os.fdopen(3, "wb") as fd3:
        fd3.write("".join("%s\t%s\n" % link for link in result.links).encode())
PY
        cmp "$work/program.out" "$work/module.out" >&2 ||
            fail "the unpacked module's text differs from the program's (options: $options)"
        cmp "$work/program.fd3" "$work/module.fd3" >&2 ||
            fail "the unpacked module's references differ from the program's (options: $options)"
    done
fi

manual=$root/usr/share/man/man1/pagetxt.1.gz
changelog=$root/usr/share/doc/pagetxt/changelog.gz
copyright=$root/usr/share/doc/pagetxt/copyright
# Compressed without a stored name or time stamp (flags and time bytes zero).
for file in "$manual" "$changelog"; do
    [ "$(od -A n -t x1 -j 3 -N 5 "$file" | tr -d ' ')" = 0000000000 ] ||
        fail "$file: the gzip header keeps a name or a time stamp"
done
gzip -cd "$manual" | cmp - "$build/pagetxt.1" >&2 || fail "the packaged manual page differs from $build/pagetxt.1"
[ "$(gzip -cd "$changelog" | head -n 1)" = "pagetxt ($version) unstable; urgency=medium" ] ||
    fail "the changelog does not begin with an entry for $version"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright: not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "copyright: no 'License: Expat'"
# The licence text, as LICENSE has it, indented, "." for its blank lines.
sed -n '/^License: Expat$/,$p' "$copyright" | sed '1d; s/^ //; s/^\.$//' >"$work/licence"
sed -n '/^Permission/,$p' "$source/LICENSE" | cmp - "$work/licence" >&2 ||
    fail "copyright: the licence text differs from LICENSE"

if command -v man >/dev/null; then
    status=0
    LC_ALL=C MANWIDTH=80 man -l "$manual" >"$work/man.out" 2>"$work/man.err" || status=$?
    [ "$status" -eq 0 ] || fail "man -l exited with status $status"
    [ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man -l wrote to standard error"; }
    grep -qx '       pagetxt - render an HTML document as text for a character terminal' "$work/man.out" ||
        fail "man -l: no NAME line"
else
    echo "package_test: no man: the manual page is not rendered"
fi

# A static program is lintian's error by design: a distribution builds the
# package with PAGETXT_STATIC=OFF. Any other error fails.
if command -v lintian >/dev/null; then
    lintian "$deb" "$library_deb" "$dev_deb" ${python_deb:+"$python_deb"} >"$work/lintian" 2>&1 || true
    allowed='^$'
    [ "$static" = yes ] && allowed='^E: pagetxt: statically-linked-binary \[usr/bin/pagetxt\]$'
    if grep '^E: ' "$work/lintian" | grep -v -E "$allowed" >&2; then
        fail "lintian reports errors"
    fi
else
    echo "package_test: no lintian: the package is not linted"
fi

echo "package_test: ok ($(basename "$deb"), Depends: ${depends:-none}; $(basename "$library_deb"), $(basename "$dev_deb")${python_deb:+, $(basename "$python_deb")})"
