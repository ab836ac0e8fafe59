#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it with the
# project's .clang-format, naming each such file.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format check failed: clang-format is not installed"; exit 1; }
[ -f .clang-format ] || { echo "format check failed: no .clang-format in $(pwd)"; exit 1; }
mapfile -t files < <(find age app bench cli crypto dialogs engine fuzz tests tools widgets \
  -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
if [ "${#files[@]}" -eq 0 ]; then
  echo "format check failed: no sources found under $(pwd)"
  exit 1
fi
# One clang-format for every file: one per file took minutes. It goes on past
# a file that differs and marks each difference "FILE:LINE:COL: error: ...".
status=0
report=$(clang-format --style=file --dry-run --Werror --ferror-limit=1 "${files[@]}" 2>&1 >/dev/null) || status=$?
mapfile -t bad < <(printf '%s\n' "$report" |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ "${#bad[@]}" -ne 0 ]; then
  echo "not formatted (run clang-format -i on them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
# A failure that names no file (a broken .clang-format, an unreadable file) is
# shown as clang-format told it, never taken for a pass.
if [ "$status" -ne 0 ]; then
  echo "format check failed: clang-format exited with status $status:"
  printf '%s\n' "$report"
  exit 1
fi
echo "format check: ${#files[@]} files formatted"
