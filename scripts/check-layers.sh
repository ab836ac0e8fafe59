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
  [cli/io]="^Q(Widget|Application([^[:alnum:]_]|$)|Dialog|Painter|Gui)"
  [cli/clipowner]="^Q(Widget|Application([^[:alnum:]_]|$)|Dialog|Painter)"
  [cli/commands]="^Q(Widget|Application([^[:alnum:]_]|$)|Dialog|Painter|Gui)"
  [cli/commandline]="^Q(Widget|Application([^[:alnum:]_]|$)|Dialog|Painter|Gui)"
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

# One awk reads every file: a process per include made the check take a minute.
# The tables travel as "folder<TAB>value" lines in the environment, where awk
# leaves backslashes alone.
allowed_lines=$(for key in "${!allowed[@]}"; do printf '%s\t%s\n' "$key" "${allowed[$key]}"; done)
forbidden_lines=$(for key in "${!qt_forbidden[@]}"; do printf '%s\t%s\n' "$key" "${qt_forbidden[$key]}"; done)
QV_ALLOWED=$allowed_lines QV_QT_FORBIDDEN=$forbidden_lines awk '
function load(text, into,    lines, n, k, tab) {
  n = split(text, lines, "\n")
  for (k = 1; k <= n; k++) {
    tab = index(lines[k], "\t")
    if (tab) into[substr(lines[k], 1, tab - 1)] = substr(lines[k], tab + 1)
  }
}
BEGIN {
  load(ENVIRON["QV_ALLOWED"], allowed)
  load(ENVIRON["QV_QT_FORBIDDEN"], forbidden)
  bad = 0
  for (a = 1; a < ARGC; a++) {
    file = ARGV[a]
    from = file; sub(/\/[^\/]*$/, "", from)
    # A new folder must take its place in the table before it may hold code.
    if (!(from in allowed)) { print "folder without a layer: " file; bad = 1; continue }
    qt = ""
    while ((got = (getline line < file)) > 0) {
      if (match(line, /^#include "[^"]*"/)) {
        target = substr(line, 11, RLENGTH - 11)
        to = target
        if (!sub(/\/[^\/]*$/, "", to)) { print "include without its folder: " file ": \"" target "\""; bad = 1; continue }
        edges[from " -> " to] = 1
        if (index(" " allowed[from] " ", " " to " ") == 0) { print "upward or sideways include: " file ": \"" target "\""; bad = 1 }
      } else if ((from in forbidden) && match(line, /^#include <[^>]*>/)) {
        header = substr(line, 11, RLENGTH - 11)
        # Told after the same file'"'"'s arrows.
        if (header ~ forbidden[from]) qt = qt from " may not use <" header ">: " file "\n"
      }
    }
    if (got < 0) { print "cannot read " file; bad = 1 }
    close(file)
    if (qt != "") { printf "%s", qt; bad = 1 }
  }
  # The arrows sorted by byte value (insertion sort: a few dozen of them).
  n = 0
  for (edge in edges) {
    split(edge, ends, " -> ")
    if (ends[1] == ends[2]) continue
    for (k = ++n; k > 1 && sorted[k - 1] > edge; k--) sorted[k] = sorted[k - 1]
    sorted[k] = edge
  }
  print "include arrows between folders:"
  for (k = 1; k <= n; k++) print "  " sorted[k]
  if (bad) { print "layer check failed"; exit 1 }
  print "layer check: no upward arrow, no folder cycle"
}' "${files[@]}"
