#!/usr/bin/env bash
# The Debian packages as scripts/package makes them: the four packages and
# what each holds and declares, /usr paths only, stripped binaries, lintian
# without errors or warnings; then all four unpacked (dpkg-deb -x, never
# installed) into a temporary root where the README's example builds against
# them (pkg-config and find_package, shared and static), finds the packaged
# driver directory and writes a job that Ghostscript prints, and the
# packaged zokps plays a call script.
#   package_test.sh SOURCE_DIR VERSION PACKAGE_BUILD_DIR
set -euo pipefail
source=$1 version=$2 package_build=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zokdeb.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0 passed=0
check() {
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

if ! ZOK_PACKAGE_BUILD=$package_build "$source/scripts/package" "$work/out" >"$work/package.log" 2>&1; then
    cat "$work/package.log" >&2
    exit 1
fi
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=/usr/lib/$multiarch
major=${version%%.*}
deb() { echo "$work/out/$1_${version}_$2.deb"; }
declare -A debs=([libzokdriver1]=$(deb libzokdriver1 "$arch") [zokdriver-data]=$(deb zokdriver-data all)
                 [libzokdriver-dev]=$(deb libzokdriver-dev "$arch") [zokps]=$(deb zokps "$arch"))
for package in "${!debs[@]}"; do
    [ -f "${debs[$package]}" ] || { echo "FAILED: no package ${debs[$package]}" >&2; ls "$work/out" >&2; exit 1; }
done
field() { dpkg-deb -f "${debs[$1]}" "$2"; }
control_file() { dpkg-deb --ctrl-tarfile "${debs[$1]}" | tar -xO "./$2" 2>/dev/null; }
contents() { dpkg-deb -c "${debs[$1]}" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^$'; }

# ---- what each package holds and declares --------------------------------
for package in "${!debs[@]}"; do
    check "$package is $package $version (got $(field "$package" Package) $(field "$package" Version))" \
        test "$(field "$package" Package) $(field "$package" Version)" = "$package $version"
    check "$package's maintainer is the project" \
        test "$(field "$package" Maintainer)" = "ZOK driver developers <zokps@example.org>"
    outside=$(contents "$package" | grep -v '^/usr\(/\|$\)' || true)
    check "$package holds /usr paths only (also: $outside)" test -z "$outside"
done
holds() {   # holds PACKAGE PATH...
    local package=$1 path
    shift
    for path in "$@"; do contents "$package" | grep -qx "$path" || { echo "$package lacks $path" >&2; return 1; }; done
}
for package in "${!debs[@]}"; do
    check "$package has its copyright file and changelog" \
        holds "$package" "/usr/share/doc/$package/copyright" "/usr/share/doc/$package/changelog.gz"
done
check "zokdriver-data is architecture all" test "$(field zokdriver-data Architecture)" = all

check "libzokdriver1 holds the shared library in the multiarch directory" \
    holds libzokdriver1 "$lib/libzokdriver.so.$major" "$lib/libzokdriver.so.$version"
check "zokdriver-data holds the driver directory" \
    holds zokdriver-data /usr/share/zokps/bundle/ZOKDRV/PSTZOK.PRE /usr/share/zokps/bundle/ZOKDRV/PSTZOK.CNF
check "libzokdriver-dev holds the header, the static library, pkg-config and CMake files" \
    holds libzokdriver-dev /usr/include/zok/zok_driver.h "$lib/libzokdriver.a" "$lib/libzokdriver.so" \
        "$lib/pkgconfig/zokdriver.pc" "$lib/pkgconfig/zokdriver-static.pc" \
        "$lib/cmake/ZokDriver/ZokDriverConfig.cmake" "$lib/cmake/ZokDriver/ZokDriverConfigVersion.cmake"
check "zokps holds the program, its compressed manual page, the CUPS filter and MIME files, the examples" \
    holds zokps /usr/bin/zokps /usr/share/man/man1/zokps.1.gz /usr/lib/cups/filter/zokps \
        /usr/share/cups/mime/zokps.types /usr/share/cups/mime/zokps.convs \
        /usr/share/doc/zokps/examples/demo.zcs /usr/share/doc/zokps/examples/PICTURE.EPS
only_the_library_package() {
    local package
    for package in zokps libzokdriver-dev zokdriver-data; do
        if contents "$package" | grep -q "libzokdriver\.so\.$major"; then echo "$package holds it" >&2; return 1; fi
    done
}
check "no other package holds the shared library" only_the_library_package
check "the library depends on the driver directory's package (Depends: $(field libzokdriver1 Depends))" \
    grep -q "zokdriver-data (= $version)" <<<"$(field libzokdriver1 Depends)"
check "the library depends on the C++ runtime" grep -q 'libstdc++6' <<<"$(field libzokdriver1 Depends)"
check "the development package depends on the library of its version" \
    grep -q "libzokdriver1 (= $version)" <<<"$(field libzokdriver-dev Depends)"
check "zokps depends on libcups and the driver directory, and recommends Ghostscript, which it runs" \
    bash -c "grep -q libcups2 <<<'$(field zokps Depends)' && grep -q 'zokdriver-data (= $version)' <<<'$(field zokps Depends)' &&
             grep -q ghostscript <<<'$(field zokps Recommends)'"
check "the library declares its shlibs" \
    grep -qx "libzokdriver $major libzokdriver1 (>= $version)" <<<"$(control_file libzokdriver1 shlibs)"
check "installing the library triggers ldconfig" \
    grep -qx "activate-noawait ldconfig" <<<"$(control_file libzokdriver1 triggers)"

dpkg-deb -x "${debs[libzokdriver1]}" "$work/root"
for package in zokdriver-data libzokdriver-dev zokps; do dpkg-deb -x "${debs[$package]}" "$work/root"; done
usr=$work/root/usr
unstripped() {
    local file found=
    for file in "$usr/bin/zokps" "$usr/lib/$multiarch/libzokdriver.so.$version"; do
        readelf -S "$file" | grep -qE '\.debug_|\.symtab' && found+=" $file"
    done
    ar x --output="$work/members" "$usr/lib/$multiarch/libzokdriver.a" 2>/dev/null ||
        (mkdir -p "$work/members" && cd "$work/members" && ar x "$usr/lib/$multiarch/libzokdriver.a")
    for file in "$work/members"/*.o; do readelf -S "$file" | grep -q '\.debug_' && found+=" $(basename "$file")"; done
    [ -z "$found" ] || { echo "debug symbols in:$found" >&2; return 1; }
}
check "the program and the libraries are stripped of debug symbols" unstripped
check "the packaged static library knows the packaged driver directory" \
    grep -qF /usr/share/zokps/bundle/ZOKDRV <(strings "$usr/lib/$multiarch/libzokdriver.a")

lintian_clean() {
    lintian --no-cfg --allow-root "${debs[@]}" >"$work/lintian.log" 2>&1 || true
    if grep -E '^[EW]: ' "$work/lintian.log"; then return 1; fi
    # lintian that did not run at all says so without a tag
    ! grep -qiE 'not found|cannot|usage:' "$work/lintian.log" || { cat "$work/lintian.log" >&2; return 1; }
}
check "lintian reports no error and no warning" lintian_clean

# ---- the print server is told of the filter -------------------------------
# The maintainer scripts run with stand-ins for pidof and invoke-rc.d that
# say whether a cupsd runs and write down what they were asked.
maintainer_script_reloads() {   # maintainer_script_reloads SCRIPT ARGUMENT CUPSD_RUNS EXPECTED
    local script=$1 argument=$2 running=$3 expected=$4 stand_ins=$work/stand-ins
    rm -rf "$stand_ins" && mkdir -p "$stand_ins"
    control_file zokps "$script" >"$stand_ins/$script"
    printf '#!/bin/sh\n[ "$1" = cupsd ] && exit %s\nexit 1\n' "$([ "$running" = yes ] && echo 0 || echo 1)" \
        >"$stand_ins/pidof"
    printf '#!/bin/sh\necho "$@" >>"%s/asked"\n' "$stand_ins" >"$stand_ins/invoke-rc.d"
    chmod +x "$stand_ins"/*
    PATH=$stand_ins:/usr/bin:/bin sh "$stand_ins/$script" "$argument" || return 1
    [ "$(cat "$stand_ins/asked" 2>/dev/null)" = "$expected" ] ||
        { echo "$script $argument: asked '$(cat "$stand_ins/asked" 2>/dev/null)'" >&2; return 1; }
}
check "installing reloads a running CUPS" maintainer_script_reloads postinst configure yes "cups force-reload"
check "installing leaves a CUPS that is not running alone" maintainer_script_reloads postinst configure no ""
check "removing reloads a running CUPS" maintainer_script_reloads postrm remove yes "cups force-reload"
check "upgrading away does not reload" maintainer_script_reloads postrm upgrade yes ""

# ---- the unpacked root at work -------------------------------------------
awk '/<!-- embedding example -->/{f=1;next} f&&/^```c/{p=1;next} p&&/^```/{exit} p' \
    "$source/README.md" >"$work/example.c"
runs_and_prints() {   # runs_and_prints NAME PROGRAM [ENV...]
    local name=$1 program=$2 dir=$work/run-$1
    shift 2
    mkdir -p "$dir"
    (cd "$dir" && env "$@" "$program" >stdout 2>stderr) || { echo "$name: $(cat "$dir/stderr")" >&2; return 1; }
    cmp -s <(head -c 200 "$usr/share/zokps/bundle/ZOKDRV/PSTZOK.PRE") \
        <(grep -A1000 -F "$(head -1 "$usr/share/zokps/bundle/ZOKDRV/PSTZOK.PRE")" "$dir/job.ps" | head -c 200) ||
        { echo "$name: the job lacks the packaged prologue" >&2; return 1; }
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage "$dir/job.ps" >"$dir/gs.log" 2>&1 && ! grep -q Error "$dir/gs.log" ||
        { echo "$name: $(cat "$dir/gs.log")" >&2; return 1; }
}
pc() { PKG_CONFIG_PATH=$usr/lib/$multiarch/pkgconfig pkg-config "$@"; }
check "pkg-config of the unpacked root points into it" \
    test "$(realpath "$(pc --variable=includedir zokdriver)")" = "$(realpath "$usr/include")"
# shellcheck disable=SC2046
check "the example builds with the unpacked pkg-config module" \
    cc -std=c99 "$work/example.c" $(pc --cflags --libs zokdriver) -o "$work/example-shared"
check "the unpacked shared library finds the unpacked driver directory and its job prints" \
    runs_and_prints shared "$work/example-shared" LD_LIBRARY_PATH="$usr/lib/$multiarch"
# shellcheck disable=SC2046
check "the example builds with the unpacked static module" \
    cc -std=c99 "$work/example.c" $(pc --cflags --libs zokdriver-static) -o "$work/example-static"
# The static library names /usr/share/zokps/bundle/ZOKDRV, where the
# package is installed; unpacked elsewhere, ZOK_DRIVER_DIR names it.
check "the unpacked static library with ZOK_DRIVER_DIR prints" \
    runs_and_prints static "$work/example-static" ZOK_DRIVER_DIR="$usr/share/zokps/bundle/ZOKDRV"

mkdir -p "$work/consumer"
cp "$work/example.c" "$work/consumer/"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(embedding C)
find_package(ZokDriver 1 REQUIRED)
add_executable(example-shared example.c)
target_link_libraries(example-shared PRIVATE ZokDriver::zokdriver)
CMAKE
consumer_builds() {
    cmake -S "$work/consumer" -B "$work/consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$usr" >"$work/consumer.log" 2>&1 &&
        cmake --build "$work/consumer/build" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log" >&2; return 1; }
}
check "the example builds with find_package against the unpacked root" consumer_builds
check "that build finds the unpacked driver directory and its job prints" \
    runs_and_prints find-package "$work/consumer/build/example-shared" LD_LIBRARY_PATH="$usr/lib/$multiarch"

plays_demo() {
    mkdir -p "$work/demo"
    (cd "$work/demo" && "$usr/bin/zokps" -o demo.ps "$usr/share/doc/zokps/examples/demo.zcs" >log 2>&1) ||
        { cat "$work/demo/log" >&2; return 1; }
    grep -qF "$(head -1 "$usr/share/zokps/bundle/ZOKDRV/PSTZOK.PRE")" "$work/demo/demo.ps" &&
        gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage "$work/demo/demo.ps" >"$work/demo/gs.log" 2>&1 &&
        ! grep -q Error "$work/demo/gs.log" || { echo "demo: $(cat "$work/demo/gs.log" "$work/demo/log")" >&2; return 1; }
}
check "the unpacked zokps plays the demo with the unpacked driver directory" plays_demo

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
