#!/usr/bin/env bash
# Explains the recorded digests that changed when pagetxt got decoders of its
# own, read undeclared non-UTF-8 bytes as windows-1252 and stopped writing
# the C1 controls: each changed document, rewritten as the new input reads
# it (decoded to UTF-8 by the program's own decoders, tools/decode_input.cpp),
# and given to the program the digests were recorded from as UTF-8 with
# "-c utf-8", renders exactly as the original does today, standard output
# and descriptor 3, under every option set of tests/recorded_output_test.cpp.
# So the changes are the input's new reading, and nothing else.
#
#   tools/explain_decoder_digests.sh [BUILD_DIR [DOCUMENT...]]
#
# BUILD_DIR (default build) holds today's pagetxt; DOCUMENTs default to the
# corpus documents whose digests changed. The old program is built by
# tests/digest_baseline.sh from the last commit that recorded digests before
# the decoders, 0366d4a (give a built one as PAGETXT_BASELINE to skip that).
# Exits 1 on any difference.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ $# -gt 0 ] && shift
new=$build/pagetxt
corpus=$root/../shared/corpus/html5lib
if [ $# -eq 0 ]; then
    set -- "$corpus/encoding/chardet-test_big5.txt.html" \
        "$corpus"/tokenizer/unicodeCharsProblematic.test-00{1,2,3,4}.html
fi
old=${PAGETXT_BASELINE:-$(bash "$root/tests/digest_baseline.sh" 0366d4ac3dd0e75f79f5321bb628d116c74fe030)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -I "$root/src" -o "$work/decode_input" "$root/tools/decode_input.cpp" \
    "$root"/src/tokenizer/{decoder,encoding,encoding_indexes,encoding_labels}.cpp

# tests/recorded_output_test.cpp's option sets 0 to 4.
option_sets=(
    ""
    "-a -r -w 20"
    "-8 -i -I -l -d -x"
    "-s|div p, li@0, pre|-u|.ad, img|-b|https://example.org/a/b"
    "-r -w 1 -a -i"
)
differ=0
for document in "$@"; do
    "$work/decode_input" <"$document" >"$work/rewritten"
    for set in 0 1 2 3 4; do
        if [ "$set" = 3 ]; then
            IFS='|' read -r -a options <<<"${option_sets[$set]}"
        else
            read -r -a options <<<"${option_sets[$set]}"
        fi
        "$new" "${options[@]}" <"$document" >"$work/new.out" 3>"$work/new.fd3" 2>/dev/null || true
        "$old" -c utf-8 "${options[@]}" <"$work/rewritten" >"$work/old.out" 3>"$work/old.fd3" \
            2>/dev/null || true
        if cmp -s "$work/new.out" "$work/old.out" && cmp -s "$work/new.fd3" "$work/old.fd3"; then
            echo "same  set $set  ${document#"$root/../shared/corpus/"}"
        else
            echo "DIFF  set $set  ${document#"$root/../shared/corpus/"}"
            differ=1
        fi
    done
done
exit "$differ"
