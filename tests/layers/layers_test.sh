#!/usr/bin/env bash
# An include that crosses the layers does not build: each case compiles one
# include line against a layer's view of the tree (the folders it may use)
# and expects it to build or not. The cases that must build show that a
# failure is the layering and not a broken command.
#
#   layers_test.sh CXX VIEWS_DIR
set -euo pipefail
cxx="$1" views="$2"
failed=0
# From an empty directory: a quoted include looks in the current one first.
cd "$(mktemp -d)"
trap 'rmdir "$PWD"' EXIT

try() {   # try LAYER HEADER build|fail
  local layer="$1" header="$2" want="$3" got
  if echo "#include \"$header\"" | "$cxx" -std=c++20 -fsyntax-only -I "$views/$layer" -x c++ - 2>/dev/null; then got=build; else got=fail; fi
  if [ "$got" = "$want" ]; then echo "ok: $layer includes $header: $got"
  else echo "FAILED: $layer includes $header: expected $want, got $got"; failed=1; fi
}

# The Linux side and the POSIX toolkit are for the entry and the host only.
try core dos_linux/host_ports.h fail
try core posix/io.h fail
try graphics dos_linux/host_platform.h fail
try job dos_linux/dos_paths.h fail
try job posix/temporary.h fail
# A layer sees only the layers below it.
try core job/pages.h fail
try graphics fonts/font_table.h fail
try image graphics/attributes.h fail
try job driver/operations.h fail
try driver host/play/player.h fail
# What a layer may use builds.
try core platform/platform.h build
try job fonts/font_table.h build
try driver dos_linux/host_ports.h build
try host posix/io.h build
exit $failed
