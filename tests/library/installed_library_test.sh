#!/usr/bin/env bash
# The library as a user gets it: installed into a prefix of its own, the
# README's embedding example (which gives zok_driver_create_host NULL) built
# against it with pkg-config and with find_package, shared and static, run,
# and its job rendered by Ghostscript; then the prefix moved elsewhere, and
# ZOK_DRIVER_DIR naming another driver directory.
#   installed_library_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zoklib.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0 passed=0

check() {   # check WHAT COMMAND...
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
libdir=$(dirname "$(find "$prefix" -name 'libzokdriver.so.*.*.*' | head -1)")
# The installed prologue carries a mark of its own, so a job shows that it
# came from this prefix's driver directory and not from the build tree's.
echo '%% installed in the test prefix' >>"$prefix/share/zokps/bundle/ZOKDRV/PSTZOK.PRE"
major=${version%%.*}

# ---- the shared library: its name and what it exports --------------------
soname() { readelf -d "$libdir/libzokdriver.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p'; }
check "the shared library's SONAME is libzokdriver.so.$major (got $(soname))" test "$(soname)" = "libzokdriver.so.$major"
foreign=$(nm -D --defined-only "$libdir/libzokdriver.so" | awk '{print $3}' | grep -v '^zok_' || true)
check "the shared library exports only the C API (also: $foreign)" test -z "$foreign"
check "the header is installed" test -f "$prefix/include/zok/zok_driver.h"

# ---- the README's example, as it stands ---------------------------------
awk '/<!-- embedding example -->/{f=1;next} f&&/^```c/{p=1;next} p&&/^```/{exit} p' \
    "$source/README.md" >"$work/example.c"
check "the README has the embedding example" grep -q zok_driver_create_host "$work/example.c"

# Runs a built example in a fresh directory; its job must be a whole job
# that carries the installed prologue and that Ghostscript prints.
runs_and_prints() {   # runs_and_prints NAME PROGRAM [ENV...]
    local name=$1 program=$2
    shift 2
    local dir=$work/run-$name
    mkdir -p "$dir"
    if ! (cd "$dir" && env "$@" "$program" >"$dir/stdout" 2>"$dir/stderr"); then
        echo "$name: the example failed: $(cat "$dir/stderr")" >&2
        return 1
    fi
    grep -qx "zokdriver $version" "$dir/stdout" || { echo "$name: version: $(head -1 "$dir/stdout")" >&2; return 1; }
    head -c 14 "$dir/job.ps" | grep -q '^%!PS-Adobe-1.0' || { echo "$name: no job" >&2; return 1; }
    grep -q '^%%EOF' "$dir/job.ps" || { echo "$name: the job has no end" >&2; return 1; }
    grep -qF "$(head -1 "$source/prologue/PSTZOK.PRE")" "$dir/job.ps" ||
        { echo "$name: the job lacks the installed prologue" >&2; return 1; }
    grep -q '^%% installed in the test prefix' "$dir/job.ps" ||
        { echo "$name: the job's prologue is not the test prefix's" >&2; return 1; }
    if ! gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$dir/job.ps" >"$dir/gs.log" 2>&1; then
        echo "$name: Ghostscript failed: $(cat "$dir/gs.log")" >&2
        return 1
    fi
    if grep -q 'Error' "$dir/gs.log"; then echo "$name: $(cat "$dir/gs.log")" >&2; return 1; fi
    # Ink across the page's top: the polyline from x 300 to 2100 dots and
    # the caption below it.
    read -r _ x0 y0 x1 y1 < <(grep '^%%BoundingBox:' "$dir/gs.log")
    if [ $((x1 - x0)) -lt 400 ] || [ $((y1 - y0)) -lt 60 ]; then
        echo "$name: too little ink: $x0 $y0 $x1 $y1" >&2
        return 1
    fi
}

export PKG_CONFIG_PATH=$libdir/pkgconfig
check "pkg-config knows version $version" test "$(pkg-config --modversion zokdriver)" = "$version"
# shellcheck disable=SC2046
check "the example builds with pkg-config" \
    cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$work/example.c" $(pkg-config --cflags --libs zokdriver) \
       -o "$work/example-pkg-config"
check "the pkg-config build runs and its job prints" \
    runs_and_prints pkg-config "$work/example-pkg-config" LD_LIBRARY_PATH="$libdir"
# shellcheck disable=SC2046
check "the example builds with pkg-config's static module" \
    cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$work/example.c" $(pkg-config --cflags --libs zokdriver-static) \
       -o "$work/example-pkg-config-static"
check "the pkg-config static build holds the library" \
    bash -c "! ldd '$work/example-pkg-config-static' | grep -q libzokdriver"
check "the pkg-config static build, outside the prefix, finds the prefix's driver directory and prints" \
    runs_and_prints pkg-config-static "$work/example-pkg-config-static"

# A failed open workstation tells the host's reason through zok_last_error.
mkdir -p "$work/run-failed-open/job.ps"
check "a failed open says which file and why" bash -c \
    "cd '$work/run-failed-open' && ! LD_LIBRARY_PATH='$libdir' '$work/example-pkg-config' 2>stderr >/dev/null &&
     grep -q '^open workstation failed: cannot create job.ps: Is a directory' stderr"

mkdir -p "$work/consumer"
cp "$work/example.c" "$work/consumer/example.c"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(embedding C)
find_package(ZokDriver 1 REQUIRED)
add_executable(example-shared example.c)
target_link_libraries(example-shared PRIVATE ZokDriver::zokdriver)
add_executable(example-static example.c)
target_link_libraries(example-static PRIVATE ZokDriver::zokdriver_static)
install(TARGETS example-static)
CMAKE
consumer_builds() {
    cmake -S "$work/consumer" -B "$work/consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/consumer.log" 2>&1 &&
        cmake --build "$work/consumer/build" >>"$work/consumer.log" 2>&1 &&
        cmake --install "$work/consumer/build" >>"$work/consumer.log" 2>&1 ||
        { cat "$work/consumer.log" >&2; return 1; }
}
check "the example builds with find_package(ZokDriver)" consumer_builds
check "the find_package build runs and its job prints" \
    runs_and_prints find-package "$work/consumer/build/example-shared" LD_LIBRARY_PATH="$libdir"
static_is_static() { ! ldd "$prefix/bin/example-static" | grep -q libzokdriver; }
check "the static build holds the library" static_is_static
check "the static build, installed beside the library, finds the driver directory and prints" \
    runs_and_prints static "$prefix/bin/example-static"
check "the static build in its own build tree finds the prefix's driver directory and prints" \
    runs_and_prints static-outside "$work/consumer/build/example-static"

# ---- ZOK_DRIVER_DIR overrides the search ---------------------------------
mkdir -p "$work/other"
cp -r "$prefix/share/zokps/bundle/ZOKDRV" "$work/other/ZOKDRV"
echo '%% the prologue of ZOK_DRIVER_DIR' >>"$work/other/ZOKDRV/PSTZOK.PRE"
overridden() {   # overridden NAME PROGRAM [ENV...]
    local name=$1
    runs_and_prints "$@" ZOK_DRIVER_DIR="$work/other/ZOKDRV" &&
        grep -q '^%% the prologue of ZOK_DRIVER_DIR' "$work/run-$name/job.ps" ||
        { echo "$name: the job does not carry the prologue of ZOK_DRIVER_DIR" >&2; return 1; }
}
check "ZOK_DRIVER_DIR overrides the shared library's own driver directory" \
    overridden env-shared "$work/example-pkg-config" LD_LIBRARY_PATH="$libdir"
check "ZOK_DRIVER_DIR overrides the static library's own driver directory" \
    overridden env-static "$prefix/bin/example-static"
says_no_directory() {
    local out
    out=$(cd "$work" && ZOK_DRIVER_DIR=$work/absent "$prefix/bin/example-static" 2>&1 || true)
    grep -qF "ZOK_DRIVER_DIR names no directory: $work/absent" <<<"$out" || { echo "$out" >&2; return 1; }
}
check "a ZOK_DRIVER_DIR that is no directory is the only place named" says_no_directory

# ---- the prefix moved as a whole -----------------------------------------
moved=$work/moved
mv "$prefix" "$moved"
moved_libdir=${libdir/#$prefix/$moved}
# shellcheck disable=SC2046
check "the example builds against the moved prefix with pkg-config" \
    cc -std=c99 "$work/example.c" $(PKG_CONFIG_PATH=$moved_libdir/pkgconfig pkg-config --cflags --libs zokdriver) \
       -o "$work/example-moved"
check "the shared library of the moved prefix finds the moved driver directory and prints" \
    runs_and_prints moved-shared "$work/example-moved" LD_LIBRARY_PATH="$moved_libdir"
check "a static program moved with its prefix finds the driver directory beside itself and prints" \
    runs_and_prints moved-static-beside "$moved/bin/example-static"
# A static program left outside no longer has the driver directory it was
# built with: the search fails and names each place it looked at once.
names_each_place_once() {
    local out places
    out=$(cd "$work" && "$work/consumer/build/example-static" 2>&1 || true)
    grep -qF "$prefix/share/zokps/bundle/ZOKDRV" <<<"$out" || { echo "not the installed prefix: $out" >&2; return 1; }
    places=$(sed -n 's/.*no driver directory at \(.*\) (ZOK_DRIVER_DIR names one).*/\1/p' <<<"$out" | tr ',' '\n' |
        sed 's/^ *//')
    [ -n "$places" ] || { echo "no places named: $out" >&2; return 1; }
    [ -z "$(sort <<<"$places" | uniq -d)" ] || { echo "a place named twice: $out" >&2; return 1; }
}
check "a static program outside the moved prefix names each place it looked at once" names_each_place_once
check "with ZOK_DRIVER_DIR it finds the moved driver directory and prints" \
    runs_and_prints moved-static-env "$work/consumer/build/example-static" ZOK_DRIVER_DIR="$moved/share/zokps/bundle/ZOKDRV"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
