#!/usr/bin/env bash
# Live sound stage: `soundfile play` through a real sound server. Starts a
# private PulseAudio server (its own runtime folder, a null sink "out" at
# 48 kHz), runs tests/live's program, which records the sink's monitor and
# sets each play beside a render of the same options, and stops the server
# by its pid at the end. A server that cannot start fails the stage; it is
# never skipped.
#
#   SOUNDFILE_LIVE_BUILD   build folder with the tests (default: build-release;
#                          build-live of its own when that has none)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
jobs=${SOUNDFILE_JOBS:-${JOBS:-6}}
cd "$root" || exit 1

# pulseaudio and pulseaudio-utils come from Debian, as the test lists say.
if ! command -v pulseaudio >/dev/null || ! command -v parec >/dev/null; then
    scripts/setup live-sound || { echo "live sound: cannot install the sound server" >&2; exit 1; }
fi

build=${SOUNDFILE_LIVE_BUILD:-$root/build-release}
# A build without the tests (the demo's) or none yet is not used: one of our own is.
if [[ ! -f $build/CMakeCache.txt ]] || grep -q '^SOUNDFILE_TESTS:BOOL=OFF' "$build/CMakeCache.txt"; then
    build=$root/build-live
    mkdir -p "$build"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSOUNDFILE_TESTS=ON \
        >"$build/live-configure.log" 2>&1 ||
        { tail -n 40 "$build/live-configure.log" >&2; exit 1; }
fi
if ! cmake --build "$build" --target live_sound_tests soundfile -j"$jobs" >"$build/live-sound-build.log" 2>&1; then
    tail -n 60 "$build/live-sound-build.log" >&2
    exit 1
fi

XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
export PULSE_CLIENTCONFIG=$XDG_RUNTIME_DIR/pulse/client.conf
server=tests/live/sound_server.sh
cleanup() {
    "$server" stop
    rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT
if ! "$server" start; then
    echo "live sound: FAILED: the private PulseAudio server did not start" >&2
    exit 1
fi
echo "live sound: PulseAudio $("$server" pid) in $XDG_RUNTIME_DIR"
# parec's own complaints when the tests stop the server are left out.
"$build/tests/live/live_sound_tests" 2>&1 | grep -v -e '^Connection failure: ' -e '^Stream error: '
