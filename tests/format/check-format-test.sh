#!/usr/bin/env bash
# Runs the format check on small trees in a temporary folder: files that
# differ from the style, in more than one folder, must fail it and be named
# (and no file that does not differ); a tree without sources and a broken
# .clang-format must fail it too; the same tree formatted must pass.
#   check-format-test.sh <source root>
set -uo pipefail
root=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
# expect pass|fail <tree> [text the output must hold | !text it must not]...
expect() {
  local want=$1 tree=$2 out status text wrong=0
  shift 2
  out=$(cd "$work/$tree" && ./scripts/check-format.sh 2>&1)
  status=$?
  { [ "$want" = pass ] && [ "$status" -ne 0 ]; } || { [ "$want" = fail ] && [ "$status" -eq 0 ]; } && wrong=1
  for text in "$@"; do
    if [[ "$text" == '!'* ]]; then
      [[ "$out" != *"${text#!}"* ]] || wrong=1
    else
      [[ "$out" == *"$text"* ]] || wrong=1
    fi
  done
  if [ "$wrong" -ne 0 ]; then
    echo "FAIL: $tree: expected to $want, holding: $*; exit status $status:"
    echo "$out"
    failed=1
  else
    echo "ok: $tree ($want)"
  fi
}
tree() {
  mkdir -p "$work/$1/scripts"
  cp "$root/scripts/check-format.sh" "$work/$1/scripts/"
  cp "$root/.clang-format" "$work/$1/"
}
put() { mkdir -p "$(dirname "$work/$1")" && printf '%b' "$2" > "$work/$1"; }

formatted='int main() { return 0; }\n'
tree planted
put planted/cli/Main.cpp "$formatted"
put planted/engine/Sum.h '#pragma once\nint  sum( int a,int b );\n'
put planted/tests/SumTest.cpp 'int main( ){return 0;}\n'
expect fail planted '  engine/Sum.h' '  tests/SumTest.cpp' '!cli/Main.cpp'

tree clean
put clean/cli/Main.cpp "$formatted"
put clean/engine/Sum.h '#pragma once\nint sum(int a, int b);\n'
expect pass clean 'format check: 2 files formatted'

tree broken
put broken/cli/Main.cpp "$formatted"
put broken/.clang-format 'BasedOnStyle: Nope\n'
expect fail broken 'Unknown value for BasedOnStyle'

tree empty
expect fail empty 'no sources found'

exit "$failed"
