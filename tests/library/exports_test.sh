#!/usr/bin/env bash
# The shared library exports exactly the functions its public headers
# declare: every ZOK_API declaration of include/zok/*.h is a defined dynamic
# symbol, and no dynamic symbol is defined that no header declares.
#   exports_test.sh SHARED_LIBRARY INCLUDE_DIR
set -euo pipefail
library=$1 include=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zokexp.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The headers without comments and preprocessor lines, one statement a
# line (a declaration may span lines).
statements() { perl -0777 -pe 's{/\*.*?\*/}{}gs; s{//[^\n]*}{}g; s{^[ \t]*#[^\n]*}{}gm; s{\s+}{ }g; s{;}{;\n}g' "$@"; }

# The name before the parameter list of each ZOK_API declaration.
for header in "$include"/zok/*.h; do
    statements "$header" |
        sed -n 's/.*\bZOK_API\b[^(]*\b\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*(.*/\1/p'
done | sort -u >"$work/declared"
# Every statement that says ZOK_API must have given a name, or the reading above missed a declaration.
uses=$(statements "$include"/zok/*.h | grep -c '\bZOK_API\b' || true)
named=$(wc -l <"$work/declared")

nm -D --defined-only "$library" | awk '$2 ~ /^[TtWwDdBbRrVv]$/ {print $3}' | sed 's/@.*//' | sort -u >"$work/exported"

failures=0
if [ "$named" -eq 0 ] || [ "$named" -ne "$uses" ]; then
    echo "FAILED: $uses ZOK_API declarations in the headers, $named names read from them" >&2
    failures=$((failures + 1))
fi
missing=$(comm -23 "$work/declared" "$work/exported")
extra=$(comm -13 "$work/declared" "$work/exported")
if [ -n "$missing" ]; then
    echo "FAILED: declared ZOK_API but not exported:" $missing >&2
    failures=$((failures + 1))
fi
if [ -n "$extra" ]; then
    echo "FAILED: exported but declared in no public header:" $extra >&2
    failures=$((failures + 1))
fi
# A public function without ZOK_API is not exported, so a program calling it
# does not link: every function prototype of the headers carries the macro.
unmarked=$(for header in "$include"/zok/*.h; do
    statements "$header" | grep -v '\bZOK_API\b' | grep -v typedef |
        grep -oE '\bzok_[A-Za-z0-9_]+[[:space:]]*\(' | sed 's/[[:space:](]//g' || true
done | sort -u || true)
if [ -n "$unmarked" ]; then
    echo "FAILED: declared without ZOK_API:" $unmarked >&2
    failures=$((failures + 1))
fi
echo "$named functions declared, $(wc -l <"$work/exported") exported"
[ "$failures" -eq 0 ]
