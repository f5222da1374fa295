#!/usr/bin/env bash
# Builds the picture loader's fuzzer (in the sanitizer build, build/asan:
# clang, libFuzzer, AddressSanitizer + UBSan) and runs it for a bounded time
# on a scratch copy of the seed corpus, so that fuzz/corpus itself is never
# changed.
#
#   bash fuzz/run.sh [SECONDS [RUNS]]   (default 60 seconds, no limit on runs)
#
# Exits non-zero if the build fails or the fuzzer finds a crash, a leak, a
# sanitizer report or a broken texture; the input that did it is kept in
# build/asan/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
runs=${2:--1}

# deps.sh installs clang and its libFuzzer runtime.
bash scripts/asanbuild.sh loader_fuzz

# Every input is written to a file and read back: on a disk file system each
# rewrite costs a flush, so the scratch files live in memory where there is
# a tmpfs for them (ten times the executions per second).
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp fuzz/corpus/* "$work/corpus/"
mkdir -p build/asan/fuzz/artifacts

# -rss_limit_mb: the largest picture accepted (2^25 pixels) peaks near 900 MB
# under AddressSanitizer, so 2.5 GB leaves room for its quarantine while still
# catching runaway allocations. -timeout: that picture takes about 6 s here.
./build/asan/fuzz/loader_fuzz \
  -max_total_time="$seconds" \
  -runs="$runs" \
  -rss_limit_mb=2560 \
  -timeout=60 \
  -artifact_prefix="$PWD/build/asan/fuzz/artifacts/" \
  -print_final_stats=1 \
  "$work/corpus"
