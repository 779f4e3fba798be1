#!/usr/bin/env bash
# Fuzz stage: builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, makes their seed corpora and runs every target
# for a bounded time, all at once. Any crash, leak or broken invariant fails
# the stage; its input is kept under the build folder's fuzz-artifacts/.
#
#   SOUNDFILE_FUZZ_SECONDS   run time of each target (default 60)
#   SOUNDFILE_FUZZ_BUILD     build folder (default build-fuzz in the repository)
#   SOUNDFILE_FUZZ_TARGETS   targets to run (default: all six, and dsound_calls
#                            a second time as dsound_calls:silent)
#
# dsound_calls:silent runs the dsound_calls target on the layer's silent
# real-time device (OpenAL's null backend), so that the feeder thread streams
# the buffers while the calls go on; it runs beside the others, so the stage
# takes no longer.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${SOUNDFILE_FUZZ_BUILD:-$root/build-fuzz}
seconds=${SOUNDFILE_FUZZ_SECONDS:-60}
read -r -a targets <<<"${SOUNDFILE_FUZZ_TARGETS:-wave_reader sound_play project_load file_name wave_inspection dsound_calls dsound_calls:silent}"

for tool in clang-14 clang++-14; do
    if ! command -v "$tool" >/dev/null; then
        echo "fuzz: $tool is missing (scripts/packages.d/hardening.txt installs it)" >&2
        exit 1
    fi
done

echo "fuzz: building the targets in $build"
mkdir -p "$build"
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DSOUNDFILE_FUZZ=ON -DSOUNDFILE_SANITIZE=ON -DSOUNDFILE_BENCHMARKS=OFF \
    >"$build/fuzz-configure.log" 2>&1; then
    cat "$build/fuzz-configure.log" >&2
    exit 1
fi
if ! cmake --build "$build" --target fuzz_all -j"${SOUNDFILE_JOBS:-6}" >"$build/fuzz-build.log" 2>&1; then
    tail -n 60 "$build/fuzz-build.log" >&2
    exit 1
fi

seeds=$build/fuzz-seeds
artifacts=$build/fuzz-artifacts
logs=$build/fuzz-logs
rm -rf "$seeds" "$logs"
mkdir -p "$seeds" "$artifacts" "$logs"
"$build/fuzz/seeds/fuzz_make_seeds" "$seeds" || exit 1

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

started=()
for entry in "${targets[@]}"; do
    # TARGET or TARGET:silent; the run is named TARGET or TARGET-silent.
    target=${entry%%:*}
    mode=
    [[ $entry == *:* ]] && mode=${entry#*:}
    device=()
    case $mode in
    "") ;;
    silent) device=(SOUNDFILE_FUZZ_DEVICE=silent ALSOFT_DRIVERS=null) ;;
    *)
        echo "fuzz $entry: FAILED, no mode '$mode'" >&2
        exit 1
        ;;
    esac
    run=$target${mode:+-$mode}
    binary=$build/fuzz/$target/fuzz_$target
    if [[ ! -x $binary ]]; then
        echo "fuzz $target: FAILED, not built" >&2
        exit 1
    fi
    corpus=$build/fuzz-corpus/$run
    mkdir -p "$corpus" "$seeds/$target"
    inputs=("$corpus" "$seeds/$target")
    regressions=$root/tests/hardening/regressions/$target
    [[ -d $regressions ]] && inputs+=("$regressions")
    dictionary=()
    [[ -f $root/fuzz/$target/$target.dict ]] && dictionary=(-dict="$root/fuzz/$target/$target.dict")
    (
        cd "$logs" &&
            env "${device[@]}" "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
                -print_final_stats=1 "${dictionary[@]}" -artifact_prefix="$artifacts/$run-" "${inputs[@]}" \
                >"$logs/$run.log" 2>&1
        echo $? >"$logs/$run.rc"
    ) &
    started+=("$run")
done
wait

failed=0
for target in "${started[@]}"; do
    rc=$(cat "$logs/$target.rc")
    log=$logs/$target.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    if [[ $rc != 0 ]]; then
        echo "fuzz $target: FAILED (exit $rc) after ${runs:-?} executions; inputs in $artifacts" >&2
        tail -n 60 "$log" >&2
        failed=1
        continue
    fi
    echo "fuzz $target: passed, ${runs:-?} executions in ${seconds} s (${speed:-?}/s)"
done
exit $failed
