#!/usr/bin/env bash
# Valgrind stage: runs every test program of the ordinary (unsanitized) build
# once under valgrind's memcheck; an invalid access, a use of an uninitialised
# value or a definite leak fails the stage; scripts/valgrind/suppressions.supp
# lists what is not ours, with reasons. Operators new that a test program
# defines itself (allocation-failure hooks) stay in place over valgrind's.
#
#   SOUNDFILE_BUILD_DIR          ordinary build to use (default: the "build"
#                                folder scripts/run-tests makes, else a
#                                build-valgrind folder configured here)
#   SOUNDFILE_VALGRIND_EXCLUDE   extended regex of test program names to leave out
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${SOUNDFILE_BUILD_DIR:-$root/build}
jobs=${SOUNDFILE_JOBS:-6}

if ! command -v valgrind >/dev/null; then
    echo "valgrind: valgrind is missing (scripts/packages.d/hardening.txt installs it)" >&2
    exit 1
fi

if [[ ! -f $build/CMakeCache.txt ]]; then
    build=$root/build-valgrind
    mkdir -p "$build"
    if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSOUNDFILE_BENCHMARKS=OFF -DSOUNDFILE_WERROR=ON \
        >"$build/valgrind-configure.log" 2>&1; then
        tail -n 60 "$build/valgrind-configure.log" >&2
        exit 1
    fi
fi
if grep -q '^SOUNDFILE_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "valgrind: $build is a sanitizer build; valgrind needs an ordinary one" >&2
    exit 1
fi
if ! cmake --build "$build" -j"$jobs" >"$build/valgrind-build.log" 2>&1; then
    tail -n 60 "$build/valgrind-build.log" >&2
    exit 1
fi

# The commands CTest would run, one line each: "suite" for a GoogleTest
# program (listed once per test case, run once whole) or "plain", the working
# folder, then the command and its arguments, separated by tabs.
list_commands() {
    local json=$1 script=$build/valgrind-list.cmake
    cat >"$script" <<'CMAKE'
file(READ "${JSON}" json)
string(JSON count LENGTH "${json}" tests)
math(EXPR last "${count} - 1")
set(seen "")
foreach(i RANGE ${last})
  string(JSON argc ERROR_VARIABLE missing LENGTH "${json}" tests ${i} command)
  if(missing)
    continue()
  endif()
  set(folder ".")
  string(JSON props ERROR_VARIABLE noprops LENGTH "${json}" tests ${i} properties)
  if(NOT noprops AND props GREATER 0)
    math(EXPR plast "${props} - 1")
    foreach(p RANGE ${plast})
      string(JSON pname GET "${json}" tests ${i} properties ${p} name)
      if(pname STREQUAL "WORKING_DIRECTORY")
        string(JSON folder GET "${json}" tests ${i} properties ${p} value)
      endif()
    endforeach()
  endif()
  math(EXPR alast "${argc} - 1")
  set(line "${folder}")
  set(gtest OFF)
  foreach(a RANGE ${alast})
    string(JSON arg GET "${json}" tests ${i} command ${a})
    if(arg MATCHES "^--gtest_filter=")
      set(gtest ON)
      continue()
    endif()
    string(APPEND line "\t${arg}")
  endforeach()
  if(gtest)
    list(FIND seen "${line}" found)
    if(NOT found EQUAL -1)
      continue()
    endif()
    list(APPEND seen "${line}")
    message("suite\t${line}")
  else()
    message("plain\t${line}")
  endif()
endforeach()
CMAKE
    cmake -DJSON="$json" -P "$script" 2>&1
}

ctest --test-dir "$build" --show-only=json-v1 >"$build/valgrind-tests.json" 2>/dev/null
mapfile -t commands < <(list_commands "$build/valgrind-tests.json")
if [[ -n ${SOUNDFILE_VALGRIND_EXCLUDE:-} ]]; then
    mapfile -t commands < <(printf '%s\n' "${commands[@]}" | grep -Ev "$SOUNDFILE_VALGRIND_EXCLUDE")
fi
if [[ ${#commands[@]} == 0 ]]; then
    echo "valgrind: no tests found in $build" >&2
    exit 1
fi

logs=$build/valgrind-logs
rm -rf "$logs"
mkdir -p "$logs"
# run_one INDEX LINE: runs one command line under memcheck.
run_one() {
    local index=$1 line=$2 logs=$VALGRIND_LOGS folder
    IFS=$'\t' read -r -a parts <<<"$line"
    folder=${parts[1]}
    # Scripts run under CTest in the ordinary suite; memcheck checks our programs, not the shell's.
    if [[ $(cd "$folder" && head -c 4 "$(command -v "${parts[2]}" || echo "${parts[2]}")" 2>/dev/null | od -An -c | tr -d ' ') != '177ELF' ]]; then
        echo skipped >"$logs/$index.rc"
        return
    fi
    (cd "$folder" &&
        valgrind --error-exitcode=1 --suppressions="$VALGRIND_SUPPRESSIONS" --soname-synonyms=somalloc=nouserintercepts --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite \
            --num-callers=30 --log-file="$logs/$index.valgrind" "${parts[@]:2}" >"$logs/$index.out" 2>&1)
    echo $? >"$logs/$index.rc"
}
export -f run_one
export VALGRIND_LOGS=$logs
# What glibc's loader keeps for a library the layer opens for good (reasons in the file).
export VALGRIND_SUPPRESSIONS=$root/scripts/valgrind/suppressions.supp
# Plain commands run first and in order (one makes the inputs of others), the
# GoogleTest programs after them, several at a time.
plain=()
suites=()
for index in "${!commands[@]}"; do
    if [[ ${commands[$index]} == suite$'\t'* ]]; then
        suites+=("$index")
    else
        plain+=("$index")
    fi
done
for index in "${plain[@]}"; do
    run_one "$index" "${commands[$index]}"
done
for index in "${suites[@]}"; do
    printf '%s\0%s\0' "$index" "${commands[$index]}"
done | xargs -0 -n 2 -P "$jobs" bash -c 'run_one "$1" "$2"' _

failed=0
for index in "${!commands[@]}"; do
    name=$(cut -f3- <<<"${commands[$index]}" | tr '\t' ' ')
    rc=$(cat "$logs/$index.rc" 2>/dev/null || echo missing)
    if [[ $rc == 0 ]]; then
        echo "valgrind clean: $name"
        continue
    fi
    if [[ $rc == skipped ]]; then
        echo "valgrind: not a program, left to CTest: $name"
        continue
    fi
    echo "valgrind FAILED (exit $rc): $name" >&2
    tail -n 40 "$logs/$index.out" >&2
    grep -v '^==[0-9]*== *$' "$logs/$index.valgrind" | head -n 80 >&2
    failed=1
done
exit $failed
