#!/usr/bin/env bash
# Prints who includes whom, per folder, and fails on an arrow that runs upward
# or across: each product folder may include only the folders below it.
#   crypto <- age <- engine <- engine/generation, engine/storage <- widgets
#     <- dialogs <- app <- tools
#   engine/generation, engine/storage <- cli/io <- cli/commands <- cli/commandline
#   crypto <- cli/clipowner (quorvane-clip) <- cli/commands, which starts it
# The engine's two halves stand side by side over its core and never include
# each other. A folder is a file's whole directory, so engine/storage is a
# layer of its own, apart from engine.
# Tests, benchmarks and fuzz targets stand above everything.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [crypto]="crypto"
  [age]="age crypto"
  [engine]="engine crypto"
  [engine/generation]="engine/generation engine crypto"
  [engine/storage]="engine/storage engine age crypto"
  [widgets]="widgets engine/generation engine/storage engine age crypto"
  [dialogs]="dialogs widgets engine/generation engine/storage engine age crypto"
  [app]="app dialogs widgets engine/generation engine/storage engine age crypto"
  [cli/io]="cli/io engine/storage engine age crypto"
  [cli/clipowner]="cli/clipowner crypto"
  [cli/commands]="cli/commands cli/io cli/clipowner engine/generation engine/storage engine age crypto"
  [cli/commandline]="cli/commandline cli/commands cli/io engine/generation engine/storage engine age crypto"
  [tools]="tools app dialogs widgets engine/generation engine/storage engine age crypto"
)
# Qt modules a folder may use: the core layers stay free of widgets.
declare -A qt_forbidden=(
  [crypto]="^Q"
  [age]="^Q"
  [engine]="^Q(Widget|Application|Dialog|Painter|Label|Line|Push|Abstract|Style|Icon|Pixmap|Font|Palette|Gui)"
  [engine/generation]="^Q(Widget|Application|Dialog|Painter|Label|Line|Push|Abstract|Style|Icon|Pixmap|Font|Palette|Gui)"
  [engine/storage]="^Q(Widget|Application|Dialog|Painter|Label|Line|Push|Abstract|Style|Icon|Pixmap|Font|Palette|Gui)"
  [cli/io]="^Q(Widget|Application\b|Dialog|Painter|Gui)"
  [cli/clipowner]="^Q(Widget|Application\b|Dialog|Painter)"
  [cli/commands]="^Q(Widget|Application\b|Dialog|Painter|Gui)"
  [cli/commandline]="^Q(Widget|Application\b|Dialog|Painter|Gui)"
)

# The sources are found by walking the folders, not by asking git, so a copy
# outside a git checkout is checked as well; none found is a failure, never a
# vacuous pass.
mapfile -t tops < <(printf '%s\n' "${!allowed[@]}" | cut -d/ -f1 | sort -u)
mapfile -t files < <(find "${tops[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
if [ "${#files[@]}" -eq 0 ]; then
  echo "layer check failed: no sources found under $(pwd)"
  exit 1
fi

declare -A edges=()
bad=0
for file in "${files[@]}"; do
  from=${file%/*}
  # A new folder must take its place in the table before it may hold code.
  [ -n "${allowed[$from]+x}" ] || { echo "folder without a layer: $file"; bad=1; continue; }
  while IFS= read -r target; do
    to=${target%/*}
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
