#!/usr/bin/env bash
# The project inside another CMake project (add_subdirectory): none of its
# tests is built or registered, warnings are no errors, and the
# ZokDriver::zokdriver target links a C program.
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
CMAKE

configures() { cmake -S "$work" -B "$work/build" -G Ninja >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; return 1; }; }
check "a project with add_subdirectory configures" configures
test_targets=$(cmake --build "$work/build" --target help 2>/dev/null | grep -E '_test\b|gtest' || true)
check "no test target is defined (found: $test_targets)" test -z "$test_targets"
registered=$(cd "$work/build" && ctest -N | sed -n 's/^Total Tests: //p')
check "no test is registered (found $registered)" test "$registered" = 0
werror=$(grep -c -- '-Werror' "$work/build/build.ninja" || true)
check "warnings are no errors in a user's build ($werror uses of -Werror)" test "$werror" = 0
builds() { cmake --build "$work/build" --target example -j 4 >"$work/build.log" 2>&1 || { tail -30 "$work/build.log" >&2; return 1; }; }
check "the example links with ZokDriver::zokdriver" builds
runs() {
    local out
    out=$("$work/build/example" 2>&1 || true)
    # Nothing is installed here, so the driver directory is missing: the
    # program is linked and runs, and says so through zok_last_error.
    grep -q "^zokdriver \|^no driver: no home directory given" <<<"$out" || { echo "$out" >&2; return 1; }
}
check "the linked example runs" runs

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
