#!/usr/bin/env bash
# Builds pagetxt as it stood at a revision, for the recorded-output test to
# diff today's output against, and prints the program's path.
#
#   bash tests/digest_baseline.sh [REVISION]
#
# REVISION defaults to the commit that last wrote tests/data/recorded_digests.tsv,
# which recorded what its own program printed. The build stays under
# ${TMPDIR:-/tmp}/pagetxt-baseline-<commit> and is reused; progress goes to
# standard error, so the script can stand in $(...).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
digests=tests/data/recorded_digests.tsv

if [ $# -gt 0 ]; then
    revision=$1
else
    revision=$(git -C "$source_dir" log -1 --format=%H -- "$digests")
    [ -n "$revision" ] || { echo "no commit has written $digests" >&2; exit 1; }
    if ! git -C "$source_dir" diff --quiet HEAD -- "$digests"; then
        echo "note: $digests has changes not committed; building $revision, which wrote it last" >&2
    fi
fi
commit=$(git -C "$source_dir" rev-parse --verify "$revision^{commit}")
place=${TMPDIR:-/tmp}/pagetxt-baseline-$commit
program=$place/build/pagetxt

if [ ! -x "$program" ]; then
    echo "building $(git -C "$source_dir" log -1 --format='%h %s' "$commit") in $place" >&2
    rm -rf "$place"
    mkdir -p "$place/source"
    git -C "$source_dir" archive "$commit" | tar -x -C "$place/source"
    cmake -S "$place/source" -B "$place/build" >&2
    cmake --build "$place/build" -j "${PAGETXT_BUILD_JOBS:-8}" --target pagetxt >&2
fi
echo "$program"
