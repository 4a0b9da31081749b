#!/usr/bin/env bash
# The fuzz target's line coverage of src/, per file: the target built by clang
# with coverage mapping, run once over the seeds, or with a number of seconds
# fuzzed that long from them first (seed 1, one process: the figure then
# varies a little with the machine's speed), and reported by llvm-cov.
#
#   fuzz/coverage.sh [SECONDS [BUILD_DIR [REVISION]]]
#
# With a revision, the fuzz target as it was there is measured against the
# program as committed now (HEAD), over the same seeds: a before and after.
#
# Needs clang++-14, llvm-profdata-14, llvm-cov-14 and libFuzzer
# (libclang-rt-14-dev). Not part of CI: it only measures.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-0}
build=${2:-build-coverage}
revision=${3:-}
llvm=${PAGETXT_LLVM_VERSION:-14}
corpus=$(realpath -m "${PAGETXT_CORPUS:-../shared/corpus}")

source_dir=$PWD
if [ -n "$revision" ]; then
    source_dir="$PWD/$build/source"
    rm -rf "$source_dir"
    mkdir -p "$source_dir"
    git archive HEAD | tar -x -C "$source_dir"
    git show "$revision:fuzz/fuzz_target.cpp" >"$source_dir/fuzz/fuzz_target.cpp"
fi

flags="-fprofile-instr-generate -fcoverage-mapping"
CXX=clang++-$llvm cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DPAGETXT_FUZZ=ON \
    -DPAGETXT_CORPUS="$corpus" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "${PAGETXT_JOBS:-$(nproc)}" --target pagetxt_fuzz >/dev/null

# The seeds are this tree's, whichever target is measured.
seeds=(fuzz/regressions)
[ -d "$corpus/html5lib" ] && seeds+=("$corpus/html5lib")
out="$build/coverage"
rm -rf "$out"
mkdir -p "$out/corpus"
# One profile per process: libFuzzer runs the inputs in this one.
export LLVM_PROFILE_FILE="$out/run-%p.profraw"
status=0
if [ "$seconds" -gt 0 ]; then
    "$build/pagetxt_fuzz" -seed=1 -max_total_time="$seconds" -max_len=65536 -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$out/" "$out/corpus" "${seeds[@]}" 2>"$out/fuzz.log" ||
        status=$?
else
    "$build/pagetxt_fuzz" -runs=0 "${seeds[@]}" 2>"$out/fuzz.log" || status=$?
fi
# A crash or a timeout is a finding, and its process leaves no profile.
if [ "$status" -ne 0 ]; then
    echo "coverage.sh: the fuzzer stopped with status $status; see $out/fuzz.log" >&2
    compgen -G "$out/run-*.profraw" >/dev/null || exit "$status"
fi
"llvm-profdata-$llvm" merge -sparse -o "$out/merged.profdata" "$out"/run-*.profraw
"llvm-cov-$llvm" report "$build/pagetxt_fuzz" -instr-profile="$out/merged.profdata" \
    -ignore-filename-regex='_test\.cpp$' "$source_dir/src"
