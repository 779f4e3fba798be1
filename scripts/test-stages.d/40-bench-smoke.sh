#!/usr/bin/env bash
# Benchmark smoke stage: builds every figure's program and runs each once with
# tiny sizes (--smoke), so the benchmarks keep building and working. It
# measures nothing; scripts/run-benchmarks does that.
#
#   SOUNDFILE_BENCH_BUILD   build folder (default: build, the normal test build;
#                           build-bench-smoke when that has none or no benchmarks)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${SOUNDFILE_BENCH_BUILD:-$root/build}
jobs=${SOUNDFILE_JOBS:-${JOBS:-6}}

# A build without the benchmarks (or none yet) is not used: one of our own is.
if [[ ! -f $build/CMakeCache.txt ]] || grep -q '^SOUNDFILE_BENCHMARKS:BOOL=OFF' "$build/CMakeCache.txt"; then
    build=$root/build-bench-smoke
    mkdir -p "$build"
    if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSOUNDFILE_BENCHMARKS=ON -DSOUNDFILE_WERROR=ON \
        >"$build/bench-configure.log" 2>&1; then
        tail -n 60 "$build/bench-configure.log" >&2
        exit 1
    fi
fi
if ! cmake --build "$build" --target benchmarks -j"$jobs" >"$build/bench-smoke-build.log" 2>&1; then
    tail -n 60 "$build/bench-smoke-build.log" >&2
    exit 1
fi
list=$build/bench/programs.txt
if [[ ! -s $list ]]; then
    echo "bench smoke: no benchmark programs were built (is libbenchmark-dev installed?)" >&2
    exit 1
fi

# The programs write their scratch files into the current folder.
work=$(mktemp -d "$build/bench-smoke-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
while read -r program; do
    [[ -n $program ]] || continue
    name=$(basename "$program")
    log=$work/$name.log
    started=$(date +%s%N)
    if (cd "$work" && timeout 120 "$program" --smoke >"$log" 2>&1); then
        echo "bench smoke $name: passed in $((($(date +%s%N) - started) / 1000000)) ms"
    else
        echo "bench smoke $name: FAILED" >&2
        tail -n 40 "$log" >&2
        failed=1
    fi
done <"$list"
exit $failed
