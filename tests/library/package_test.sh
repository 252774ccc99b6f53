#!/usr/bin/env bash
# The Debian package: what it holds and declares, and the library in it as
# unpacked: the README's example builds against the unpacked tree, finds the
# packaged driver directory and writes a job that Ghostscript prints.
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zokdeb.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0 passed=0
check() {
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    exit 1
fi
deb=$(find "$work/out" -maxdepth 1 -name '*.deb' | head -1)
check "cpack made a .deb" test -n "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
check "the package is zokps $version (got $(field Package) $(field Version))" \
    test "$(field Package) $(field Version)" = "zokps $version"
check "it depends on the C++ runtime (Depends: $(field Depends))" grep -q 'libstdc++6' <<<"$(field Depends)"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/zokps /usr/lib/libzokdriver.so.1 /usr/lib/libzokdriver.so.$version /usr/lib/libzokdriver.so \
            /usr/lib/libzokdriver.a /usr/include/zok/zok_driver.h /usr/lib/pkgconfig/zokdriver.pc \
            /usr/lib/cmake/ZokDriver/ZokDriverConfig.cmake /usr/lib/cmake/ZokDriver/ZokDriverConfigVersion.cmake \
            /usr/share/zokps/bundle/ZOKDRV/PSTZOK.PRE /usr/share/zokps/bundle/ZOKDRV/PSTZOK.CNF \
            /usr/share/doc/zokps/LICENSE /usr/share/doc/zokps/README.md /usr/share/doc/zokps/behaviour.md; do
    check "the package holds $path" grep -qx "$path" "$work/contents"
done
control_file() { dpkg-deb --ctrl-tarfile "$deb" | tar -xO "./$1"; }
check "installing runs ldconfig for the library" grep -q ldconfig <<<"$(control_file postinst)"
check "the package declares the library's shlibs (${version%%.*})" \
    grep -qx "libzokdriver ${version%%.*} zokps.*" <<<"$(control_file shlibs)"

dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
awk '/<!-- embedding example -->/{f=1;next} f&&/^```c/{p=1;next} p&&/^```/{exit} p' \
    "$source/README.md" >"$work/example.c"
unpacked_prints() {
    # shellcheck disable=SC2046
    cc -std=c99 "$work/example.c" $(PKG_CONFIG_PATH=$usr/lib/pkgconfig pkg-config --cflags --libs zokdriver) \
        -o "$work/example" || return 1
    mkdir -p "$work/run"
    (cd "$work/run" && LD_LIBRARY_PATH=$usr/lib "$work/example" >/dev/null) || return 1
    grep -qF "$(head -1 "$source/prologue/PSTZOK.PRE")" "$work/run/job.ps" || { echo "no prologue in the job" >&2; return 1; }
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage "$work/run/job.ps" >"$work/gs.log" 2>&1 &&
        ! grep -q Error "$work/gs.log" || { cat "$work/gs.log" >&2; return 1; }
}
check "the unpacked library builds the README's example, which prints with the packaged prologue" unpacked_prints

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
