#!/usr/bin/env bash
# ThreadSanitizer stage: builds the suite with ThreadSanitizer
# (SOUNDFILE_TSAN) and runs it, replays the call fuzzer's seeds on the silent
# real-time device (its tests and these drive the feeder thread beside the
# caller), then plays a few sounds
# with the program on OpenAL Soft's null backend (ALSOFT_DRIVERS=null), the
# mix streamed to an output in real time. Any report fails the stage;
# scripts/tsan/suppressions.txt holds the few that are not in our code, each
# with its reason.
#
#   SOUNDFILE_TSAN_BUILD   build folder (default build-tsan)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${SOUNDFILE_TSAN_BUILD:-$root/build-tsan}
jobs=${SOUNDFILE_JOBS:-${JOBS:-6}}
started=$(date +%s)

mkdir -p "$build"
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSOUNDFILE_TSAN=ON -DSOUNDFILE_TESTS=ON -DSOUNDFILE_BENCHMARKS=OFF \
    >"$build/tsan-configure.log" 2>&1; then
    tail -n 60 "$build/tsan-configure.log" >&2
    exit 1
fi
if ! cmake --build "$build" -j"$jobs" >"$build/tsan-build.log" 2>&1; then
    tail -n 60 "$build/tsan-build.log" >&2
    exit 1
fi

# Every process writes its reports into a file of its own here, so that a
# report in a program a test starts counts as much as one in the test.
logs=$build/tsan-logs
rm -rf "$logs"
mkdir -p "$logs"
# allocator_may_return_null: tests ask for impossible sizes and expect a
# refusal, which ThreadSanitizer's allocator otherwise turns into an abort.
export TSAN_OPTIONS="log_path=$logs/tsan second_deadlock_stack=1 allocator_may_return_null=1 suppressions=$root/scripts/tsan/suppressions.txt"
failed=0

echo "tsan: running the suite"
ctest --test-dir "$build" --output-on-failure -j "$jobs" || failed=1

echo "tsan: the call fuzzer's seeds on the silent device"
if ! SOUNDFILE_FUZZ_DEVICE=silent "$build/tests/hardening/replay_dsound_calls" "$build/tests/hardening/seeds/dsound_calls" \
    "$root/tests/hardening/regressions/dsound_calls"; then
    echo "tsan FAILED: the call fuzzer's seeds on the silent device" >&2
    failed=1
fi

echo "tsan: playing on the null backend"
work=$(mktemp -d "$build/tsan-play-XXXXXX")
trap 'rm -rf "$work"' EXIT
program=$build/app/soundfile
play() {
    if ! (cd "$work" && ALSOFT_DRIVERS=null "$program" play -q "$@"); then
        echo "tsan FAILED: soundfile play $*" >&2
        failed=1
    fi
}
# The demo's stereo sound, and a mono copy for 3D (sox: scripts/packages.d/app.txt).
if (cd "$work" && "$program" demo -q -o demo.wav && sox demo.wav -c 1 mono.wav); then
    play demo.wav --seconds 1
    play demo.wav --loop --pan 30 --volume-curve 0:100,0.5:10,1:90 --speed-curve 0:100,1:150 --seconds 1.5
    play demo.wav mono.wav --pause-at 0.3 --resume-at 0.6 --seconds 1
    play mono.wav --mode3d 1 --orbit 2:1 --seconds 1
else
    echo "tsan FAILED: no sounds to play (soundfile demo, sox)" >&2
    failed=1
fi

shopt -s nullglob
reports=("$logs"/tsan.*)
if ((${#reports[@]} > 0)); then
    echo "tsan FAILED: ${#reports[@]} process(es) reported:" >&2
    for report in "${reports[@]}"; do
        grep -E '^(WARNING|SUMMARY): ThreadSanitizer' "$report" >&2
    done
    head -n 80 "${reports[0]}" >&2
    failed=1
fi
echo "tsan: $(($(date +%s) - started)) s"
exit $failed
