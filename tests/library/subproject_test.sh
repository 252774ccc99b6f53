#!/usr/bin/env bash
# The project inside another CMake project (add_subdirectory): none of its
# tests is built or registered, warnings are no errors, and the
# ZokDriver::zokdriver and ZokDriver::zokdriver_static targets link a C
# program that finds the subproject's own driver directory by itself.
#   subproject_test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zoksub.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0 passed=0
check() {
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

awk '/<!-- embedding example -->/{f=1;next} f&&/^```c/{p=1;next} p&&/^```/{exit} p' \
    "$source/README.md" >"$work/example.c"
cat >"$work/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(embedding C)
enable_testing()
add_subdirectory("$source" zok)
add_executable(example example.c)
target_link_libraries(example PRIVATE ZokDriver::zokdriver)
add_executable(example-static example.c)
target_link_libraries(example-static PRIVATE ZokDriver::zokdriver_static)
CMAKE

configures() { cmake -S "$work" -B "$work/build" -G Ninja >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; return 1; }; }
check "a project with add_subdirectory configures" configures
test_targets=$(cmake --build "$work/build" --target help 2>/dev/null | grep -E '_test\b|gtest' || true)
check "no test target is defined (found: $test_targets)" test -z "$test_targets"
registered=$(cd "$work/build" && ctest -N | sed -n 's/^Total Tests: //p')
check "no test is registered (found $registered)" test "$registered" = 0
werror=$(grep -c -- '-Werror' "$work/build/build.ninja" || true)
check "warnings are no errors in a user's build ($werror uses of -Werror)" test "$werror" = 0
builds() {
    cmake --build "$work/build" --target example example-static -j 4 >"$work/build.log" 2>&1 ||
        { tail -30 "$work/build.log" >&2; return 1; }
}
check "the examples link with ZokDriver::zokdriver and ZokDriver::zokdriver_static" builds
# Nothing is installed: the driver directory is the one the subproject's
# build laid down beside its library, with the source tree's prologue.
runs_and_prints() {   # runs_and_prints NAME PROGRAM
    local dir=$work/run-$1
    mkdir -p "$dir"
    (cd "$dir" && "$2" >stdout 2>stderr) || { echo "$1: $(cat "$dir/stderr")" >&2; return 1; }
    grep -qF "$(head -1 "$source/prologue/PSTZOK.PRE")" "$dir/job.ps" || { echo "$1: no prologue in the job" >&2; return 1; }
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage "$dir/job.ps" >"$dir/gs.log" 2>&1 && ! grep -q Error "$dir/gs.log" ||
        { echo "$1: $(cat "$dir/gs.log")" >&2; return 1; }
}
check "the shared example finds the subproject's driver directory and its job prints" \
    runs_and_prints shared "$work/build/example"
check "the static example finds the subproject's driver directory and its job prints" \
    runs_and_prints static "$work/build/example-static"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
