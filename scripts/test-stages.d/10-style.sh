#!/usr/bin/env bash
# Style stage: the house rules, checked over the whole tree.
#   1. Every source (scripts/style/sources, the Windows ones and C files
#      included) is as clang-format-14 formats it (.clang-format);
#      scripts/format formats them in place.
#   2. The includes keep the layers apart: module/, channel/ and playback/
#      never include platform/openal, AL/ or app/; platform/host never includes
#      platform/openal; platform/openal/core/ includes only core/ and
#      platform/system (no DirectSound, no interface file), as its build
#      already holds it; the rooms of app/ include only the rooms below them.
#   3. clang-tidy-14 finds nothing (.clang-tidy) in any translation unit of a
#      build, or in the project's headers they include; the Windows sources
#      through the compile databases of a MinGW-w64 and a Windows C++ ABI
#      cross build, configured here.
# A file listed in scripts/style/pending.txt as "format PATH" or "tidy PATH"
# is not yet held to that rule; every other file is, new ones included.
# With --write-pending the stage writes that list anew from what it finds
# (to take stock after a merge) and fails only on the layering.
#
#   SOUNDFILE_STYLE_BUILD   build folder whose compile_commands.json is used
#                           (default: build, configured here when it has none)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root" || exit 1
build=${SOUNDFILE_STYLE_BUILD:-$root/build}
jobs=${SOUNDFILE_JOBS:-${JOBS:-6}}
pending=scripts/style/pending.txt
write_pending=false
[[ ${1:-} == --write-pending ]] && write_pending=true
failed=0

for tool in clang-format-14 clang-tidy-14; do
    if ! command -v "$tool" >/dev/null; then
        echo "style: $tool is missing (scripts/packages.d/style.txt installs it)" >&2
        exit 1
    fi
done

# The paths pending.txt lists for a rule.
pending_for() {
    [[ -f $pending ]] || return 0
    sed 's/#.*//' "$pending" | awk -v rule="$1" '$1 == rule && NF == 2 { print $2 }'
}
# Leaves out of stdin's "path:..." lines the paths pending for a rule.
without_pending() {
    local rule=$1
    awk -F: -v list="$(pending_for "$rule")" 'BEGIN { n = split(list, paths, "\n"); for (i = 1; i <= n; i++) skip[paths[i]] = 1 }
        !($1 in skip)'
}

mapfile -t sources < <(scripts/style/sources)

# ---- 1. Formatting ----
all_unformatted=$(for file in "${sources[@]}"; do
    clang-format-14 --dry-run -Werror "$file" >/dev/null 2>&1 || echo "$file:"
done)
unformatted=$(echo "$all_unformatted" | sed '/^$/d' | without_pending format)
if [[ -n $unformatted ]]; then
    echo "style: not as clang-format-14 formats them (scripts/format fixes them):" >&2
    echo "$unformatted" | sed 's/:$//; s/^/  /' >&2
    failed=1
else
    echo "style: formatting: every source passes ($(pending_for format | wc -l) pending)"
fi

# ---- 2. Layering ----
# The program's rooms, top down: a room includes only the rooms below it
# (app/main.cpp sits above them all).
app_rooms=(commands info run scene output devices cli display wave)
app_rooms_upward() {
    local -A rank
    local i line file from to
    for i in "${!app_rooms[@]}"; do rank[${app_rooms[$i]}]=$i; done
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"app/[a-z_]+/' app --include='*.cpp' --include='*.h' |
        while IFS= read -r line; do
            file=${line%%:*}
            from=${file#app/} && from=${from%%/*}
            to=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"app\/([a-z_]+)\/.*/\1/' <<<"$line")
            [[ -n ${rank[$from]:-} && -n ${rank[$to]:-} && $from != "$to" ]] || continue
            # The one way up: the command line asks whether a resampler exists.
            [[ $file == app/cli/command_line.cpp && $to == devices ]] && continue
            ((rank[$to] > rank[$from])) || echo "$line (room $from includes $to, which is above it)"
        done
}
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]'
layering=$(
    grep -rnE "$include(platform/openal/|AL/|app/)" module channel playback
    grep -rnE "${include}platform/openal/" platform/host
    # The core's own include root (platform/openal/CMakeLists.txt) holds only
    # itself and platform/system; a relative path would step out of it.
    if [[ -d platform/openal/core ]]; then
        grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' platform/openal/core |
            grep -vE ':[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"platform/(openal/core|system)/[A-Za-z0-9_]+\.h"'
    fi
    app_rooms_upward
)
if [[ -n $layering ]]; then
    echo "style: includes across the layers:" >&2
    echo "$layering" | sed 's/^/  /' >&2
    failed=1
else
    echo "style: layering: no include crosses the layers"
fi

# ---- 3. clang-tidy ----
if [[ ! -f $build/compile_commands.json ]]; then
    build=$root/build-style
    mkdir -p "$build"
    if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSOUNDFILE_WERROR=ON >"$build/style-configure.log" 2>&1; then
        tail -n 60 "$build/style-configure.log" >&2
        exit 1
    fi
fi
# The units of a compile database under the root, build folders left out.
units_of() {
    sed -n 's/^[[:space:]]*"file":[[:space:]]*"\(.*\)",\{0,1\}$/\1/p' "$1/compile_commands.json" |
        grep "^$root/" | grep -v "^$root/build" | sort -u
}
# Configures a build for its compile database only, unless it has one.
configure_for_tidy() {
    local dir=$1
    shift
    [[ -f $dir/compile_commands.json ]] && return 0
    mkdir -p "$dir"
    if ! cmake -S "$root" -B "$dir" "$@" >"$dir/style-configure.log" 2>&1; then
        tail -n 60 "$dir/style-configure.log" >&2
        exit 1
    fi
}
# Each run writes its own file: runs side by side on one pipe would mix their lines.
tidy_out=$(mktemp -d)
trap 'rm -rf "$tidy_out"' EXIT
# Runs clang-tidy-14 on the units on stdin with database $1; $2 names the
# runs' files; $3 holds extra arguments (paths without spaces).
run_tidy() {
    awk -v out="$tidy_out" -v tag="$2" '{ print $0 "\t" out "/" tag NR ".txt" }' |
        TIDY_EXTRA=$3 xargs -P "$jobs" -L 1 sh -c 'clang-tidy-14 -p "$0" --quiet $TIDY_EXTRA "$1" >"$2" 2>/dev/null ||
            echo "$1:1:1: error: clang-tidy-14 exited $?" >>"$2"' "$1"
}
mapfile -t units < <(units_of "$build")
printf '%s\n' "${units[@]}" | run_tidy "$build" native ""

# The Windows sources, from the cross builds' databases (configured, not
# built): the MinGW-w64 one for the *_win32.cpp files, the Windows C++ ABI one
# for windows-msvc/ and the module file's sources as that build sees them.
for tool in i686-w64-mingw32-g++-posix clang++-14; do
    if ! command -v "$tool" >/dev/null; then
        echo "style: $tool is missing (scripts/packages.d/windows.txt installs it)" >&2
        exit 1
    fi
done
mingw=$root/build-style-mingw
msvc=$root/build-style-msvc
configure_for_tidy "$mingw" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=Debug \
    -DSOUNDFILE_BENCHMARKS=OFF
configure_for_tidy "$msvc" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-windows-msvc.cmake" -DCMAKE_BUILD_TYPE=Release
# clang reads GCC's commands as MinGW-w64's GCC would run them: its target,
# its C++ headers, and without the one option clang lacks.
mkdir -p "$tidy_out/mingw"
sed 's/ -fno-keep-inline-dllexport//g' "$mingw/compile_commands.json" >"$tidy_out/mingw/compile_commands.json"
mingw_args="--extra-arg-before=--target=i686-w64-mingw32"
for dir in $(echo | i686-w64-mingw32-g++-posix -xc++ -E -v - 2>&1 | sed -n '/<\.\.\.> search starts/,/End of/{//!p}'); do
    mingw_args="$mingw_args --extra-arg=-isystem$dir"
done
mapfile -t mingw_units < <(units_of "$mingw" | grep '_win32\.cpp$')
printf '%s\n' "${mingw_units[@]}" | run_tidy "$tidy_out/mingw" mingw "$mingw_args"
mapfile -t msvc_units < <(units_of "$msvc")
printf '%s\n' "${msvc_units[@]}" | run_tidy "$msvc" msvc ""
all_findings=$(cat "$tidy_out"/*.txt 2>/dev/null | grep -E '^/[^:]+:[0-9]+:[0-9]+: (warning|error):' |
    sed "s#^$root/##" | sort -u)
findings=$(echo "$all_findings" | sed '/^$/d' | without_pending tidy)
if [[ -n $findings ]]; then
    echo "style: clang-tidy-14 findings:" >&2
    echo "$findings" | sed 's/^/  /' >&2
    failed=1
else
    echo "style: clang-tidy: ${#units[@]} translation units pass, and ${#mingw_units[@]} of the MinGW-w64 and ${#msvc_units[@]} of the Windows C++ ABI build ($(pending_for tidy | wc -l) files pending)"
fi
if $write_pending; then
    {
        sed -n '/^#/p' "$pending"
        echo "$all_unformatted" | sed '/^$/d; s/:.*//; s/^/format /'
        echo "$all_findings" | sed '/^$/d; s/:.*//; s/^/tidy /' | sort -u
    } >"$pending.new" && mv "$pending.new" "$pending"
    echo "style: $pending written: $(grep -c '^format ' "$pending") to format, $(grep -c '^tidy ' "$pending") for clang-tidy"
    # The layering has no list: it still fails the stage.
    [[ -z $layering ]]
    exit $?
fi

# Pending files that pass by now: the list can let them go.
for rule in format tidy; do
    found=$all_unformatted
    [[ $rule == tidy ]] && found=$all_findings
    for file in $(pending_for $rule); do
        if ! grep -q "^$file:" <<<"$found"; then
            echo "style: $file passes $rule now; $pending can drop it"
        fi
    done
done
exit $failed
