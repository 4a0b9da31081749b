#!/usr/bin/env bash
# Runs the README's quick start and its examples for mail, the pager and curl
# as a user would, and checks that the manual page shows the examples' lines.
#
#   examples_test.sh PROGRAM SOURCE MANUAL
#
# Each example is the indented block after "<!-- example: NAME -->" in
# SOURCE/README.md, so the text and the test cannot drift apart. A part whose
# tool is missing (run-mailcap, less, curl, python3) is skipped; with every
# part skipped the test exits 77.
set -euo pipefail

if [ "$#" -ne 3 ]; then
    echo "usage: $0 PROGRAM SOURCE MANUAL" >&2
    exit 2
fi
program=$1 source=$2 manual=$3
readme=$source/README.md

fail() {
    echo "examples_test: $*" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/pagetxt-examples.XXXXXX")
server_pid=
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=readme_block.sh
. "$(dirname "$0")/readme_block.sh"

# The manual page's example blocks as they read, one line each.
sed -n '/^\.EX$/,/^\.EE$/p' "$manual" | grep -v -e '^\.EX$' -e '^\.EE$' |
    sed -e 's/\\(aq/'"'"'/g' -e 's/\\-/-/g' -e 's/\\e/\\/g' >"$work/manual.txt"

ran=0
skip() {
    echo "examples_test: skipped $1: $2"
}

# The program as the examples name it, found on PATH.
mkdir "$work/bin"
ln -s "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")" "$work/bin/pagetxt"
export PATH=$work/bin:$PATH
unset LESS LESSOPEN LESSCLOSE MAILCAPS

readme_block "$readme" "<!-- example: quick-start -->" >"$work/quick-start.example" ||
    fail "README.md: no single marker for the quick start"
# A command a line, without its comment.
sed -E 's/ +# .*$//' "$work/quick-start.example" >"$work/quick-start.lines"
[ "$(wc -l <"$work/quick-start.lines")" -ge 5 ] || fail "README.md: the quick start has too few commands"

names=(mailcap-file mailcap-stdin lessopen curl)
for name in "${names[@]}"; do
    readme_block "$readme" "<!-- example: $name -->" >"$work/$name.example" ||
        fail "README.md: no single marker for the example '$name'"
    [ -s "$work/$name.example" ] || fail "README.md has no example '$name'"
    # Its lines must stand together in one of the manual's blocks.
    python3 - "$work/$name.example" "$work/manual.txt" <<'EOF' || fail "the manual page does not show the example '$name'"
import sys
want = open(sys.argv[1]).read()
sys.exit(0 if want in open(sys.argv[2]).read() else 1)
EOF
done

cd "$work"
# Each page says its own name, so that a recipe that opens the wrong file
# (a name split at its space, say) cannot pass.
for page in "a page.html" "it's.html" -dash.htm page.html; do
    { printf '<h1>%s</h1>\n' "$page"; cat "$source/examples/sample.html"; } >"$page"
done
printf 'plain text, left as it is\n' >notes.txt

# Mail: the entry is the only one run-mailcap reads, and the part's file name
# has a space, as attachments do.
if command -v run-mailcap >/dev/null; then
    pagetxt -I "a page.html" >expected.txt
    for name in mailcap-file mailcap-stdin; do
        cp "$name.example" mailcap
        MAILCAPS=$work/mailcap run-mailcap --action=cat "text/html:$work/a page.html" \
            >"$name.out" 2>"$name.err" || { cat "$name.err" >&2; fail "$name: run-mailcap failed"; }
        cmp -s expected.txt "$name.out" || { diff expected.txt "$name.out" | head >&2; fail "$name: output differs from pagetxt -I"; }
    done
    ran=$((ran + 1))
else
    skip mailcap "no run-mailcap"
fi

# The quick start on a file: each command succeeds quietly and shows
# something (a selector that matches nothing shows nothing); into a pipe
# less passes its input through, styles and all, so the pager's line gives
# what its first command gives. The curl line comes below.
quick_ran=0
while IFS= read -r line; do
    case $line in
    curl\ *) continue ;;
    *"| less"*) command -v less >/dev/null || { skip "quick start: $line" "no less"; continue; } ;;
    esac
    sh -c "$line" >quick.out 2>quick.err </dev/null || fail "quick start: '$line' failed"
    [ ! -s quick.err ] || { cat quick.err >&2; fail "quick start: '$line' wrote to standard error"; }
    [ -s quick.out ] || fail "quick start: '$line' showed nothing"
    case $line in
    *"| less"*)
        sh -c "${line%%|*}" >expected.txt </dev/null || fail "quick start: '${line%%|*}' failed"
        cmp -s expected.txt quick.out || fail "quick start: '$line' differs from its first command"
        # In a terminal: styles that less -R passes on, in lines that fit.
        case $line in *"| less -R"*) ;; *) fail "quick start: '$line' does not pass styles on" ;; esac
        grep -q "$(printf '\033')\\[" quick.out || fail "quick start: '$line' shows no styles"
        python3 -c '
import re, sys
text = re.sub(r"\x1b\[[0-9;]*m", "", open(sys.argv[1], encoding="utf-8").read())
sys.exit(max(len(line) for line in text.split("\n")) > 77)
' quick.out || fail "quick start: '$line' has lines wider than the screen"
        ;;
    esac
    quick_ran=$((quick_ran + 1))
done <quick-start.lines
[ "$quick_ran" -gt 0 ] && ran=$((ran + 1))

if command -v less >/dev/null; then

    # less runs its input filter into a pipe too: HTML becomes text whatever
    # the name, other files stay as they are.
    (
        eval "$(cat lessopen.example)"
        for page in "a page.html" "it's.html" -dash.htm; do
            pagetxt -a -r -- "$page" >expected.txt
            less -R -- "$page" >lessopen.out </dev/null
            cmp -s expected.txt lessopen.out || fail "lessopen: $page differs from pagetxt -a -r"
        done
        less -R notes.txt >lessopen.out </dev/null
        cmp -s notes.txt lessopen.out || fail "lessopen: notes.txt was not shown as it is"
    )
    ran=$((ran + 1))
else
    skip lessopen "no less"
fi

# curl from a web server of our own on a free port of the loopback.
if command -v curl >/dev/null && command -v python3 >/dev/null; then
    mkdir -p site/docs
    cp page.html site/docs/index.html
    python3 -c '
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
open(sys.argv[2], "w").write(str(server.server_address[1]))
server.serve_forever()
' "$work/site" "$work/port.tmp" &
    server_pid=$!
    for _ in $(seq 100); do
        [ -s port.tmp ] && break
        sleep 0.05
    done
    [ -s port.tmp ] || fail "the web server did not start"
    url=http://127.0.0.1:$(cat port.tmp)/docs/
    sed "s|https://example.org/docs/|$url|g" curl.example >curl.sh
    grep -q "$url" curl.sh || fail "the curl example names no address to replace"
    pagetxt -r -b "$url" <page.html >expected.txt
    sh curl.sh >curl.out || fail "curl example failed"
    cmp -s expected.txt curl.out || fail "curl example: output differs from a run on the file"
    # The same with the links shown: they are made absolute against the page.
    sed 's/ -r / -r -I /' curl.sh >curl-links.sh
    sh curl-links.sh >curl-links.out
    grep -qF "[${url}docs/links.html]" curl-links.out || fail "curl example: links are not absolute"
    # The quick start's: the page at the server's root, as pagetxt with the
    # same options shows the file.
    grep '^curl ' quick-start.lines >quick-curl.sh || fail "the quick start has no curl line"
    grep -q 'https://example.org/ ' quick-curl.sh || fail "the quick start's curl line names no address to replace"
    cp page.html site/index.html
    sed -i "s|https://example.org/ |${url%docs/} |" quick-curl.sh
    sh -c "$(sed 's/.*| *//' quick-curl.sh)" <page.html >expected.txt ||
        fail "quick start: the curl line's pagetxt fails on the file"
    sh quick-curl.sh >quick-curl.out 2>quick-curl.err || fail "quick start: the curl line failed"
    [ ! -s quick-curl.err ] || fail "quick start: the curl line wrote to standard error"
    cmp -s expected.txt quick-curl.out || fail "quick start: the curl line differs from a run on the file"
    ran=$((ran + 1))
else
    skip curl "no curl or python3"
fi

[ "$ran" -gt 0 ] || exit 77
echo "examples_test: ok ($ran parts)"
