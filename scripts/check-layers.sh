#!/usr/bin/env bash
# Prints who includes whom, per folder, and fails on an arrow that runs upward
# or across: each product folder may include only the folders below it.
#   crypto <- age <- engine <- widgets <- dialogs <- app <- tools
#   engine <- cli
# Tests, benchmarks and fuzz targets stand above everything.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [crypto]="crypto"
  [age]="age crypto"
  [engine]="engine age crypto"
  [widgets]="widgets engine age crypto"
  [dialogs]="dialogs widgets engine age crypto"
  [app]="app dialogs widgets engine age crypto"
  [cli]="cli engine age crypto"
  [tools]="tools app dialogs widgets engine age crypto"
)
# Qt modules a folder may use: the core layers stay free of widgets.
declare -A qt_forbidden=(
  [crypto]="^Q"
  [age]="^Q"
  [engine]="^Q(Widget|Application|Dialog|Painter|Label|Line|Push|Abstract|Style|Icon|Pixmap|Font|Palette|Gui)"
  [cli]="^Q(Widget|Application\b|Dialog|Painter)"
)

# The sources are found by walking the folders, not by asking git, so a copy
# outside a git checkout is checked as well; none found is a failure, never a
# vacuous pass.
mapfile -t files < <(find "${!allowed[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
if [ "${#files[@]}" -eq 0 ]; then
  echo "layer check failed: no sources found under $(pwd)"
  exit 1
fi

declare -A edges=()
bad=0
for file in "${files[@]}"; do
  from=${file%%/*}
  [ -n "${allowed[$from]+x}" ] || continue
  while IFS= read -r target; do
    to=${target%%/*}
    [ "$to" = "$target" ] && { echo "include without its folder: $file: \"$target\""; bad=1; continue; }
    edges["$from -> $to"]=1
    case " ${allowed[$from]} " in
      *" $to "*) ;;
      *) echo "upward or sideways include: $file: \"$target\""; bad=1 ;;
    esac
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  if [ -n "${qt_forbidden[$from]+x}" ]; then
    while IFS= read -r header; do
      if echo "$header" | grep -Eq "${qt_forbidden[$from]}"; then
        echo "$from may not use <$header>: $file"; bad=1
      fi
    done < <(sed -n 's/^#include <\([^>]*\)>.*/\1/p' "$file")
  fi
done

echo "include arrows between folders:"
for edge in "${!edges[@]}"; do
  [ "${edge%% *}" = "${edge##* }" ] || echo "  $edge"
done | sort
if [ "$bad" -ne 0 ]; then
  echo "layer check failed"
  exit 1
fi
echo "layer check: no upward arrow, no folder cycle"
