#!/usr/bin/env bash
# Runs the layer check on copies in a temporary folder outside any git
# checkout: a planted upward include, a folder without a layer, an include
# without its folder, a widget header in a core layer and a tree without
# sources must fail it; the same small trees without the planted faults, and a
# copy of the real tree, must pass.
#   check-layers-test.sh <source root>
set -uo pipefail
root=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if git -C "$work" rev-parse --git-dir >/dev/null 2>&1; then
  echo "the temporary folder $work lies inside a git checkout"
  exit 1
fi

failed=0
# expect pass|fail <tree> [text the output must hold]
expect() {
  local want=$1 tree=$2 text=${3:-} out status
  out=$(cd "$work/$tree" && ./scripts/check-layers.sh 2>&1)
  status=$?
  if { [ "$want" = pass ] && [ "$status" -ne 0 ]; } || { [ "$want" = fail ] && [ "$status" -eq 0 ]; } ||
     { [ -n "$text" ] && [[ "$out" != *"$text"* ]]; }; then
    echo "FAIL: $tree: expected to $want${text:+ saying \"$text\"}, exit status $status:"
    echo "$out"
    failed=1
  else
    echo "ok: $tree ($want)"
  fi
}
tree() {
  mkdir -p "$work/$1/scripts"
  cp "$root/scripts/check-layers.sh" "$work/$1/scripts/"
}
put() { mkdir -p "$(dirname "$work/$1")" && printf '%b' "$2" > "$work/$1"; }

tree planted
put planted/app/MainWindow.h '#pragma once\n#include "crypto/rc4.h"\n'
put planted/crypto/rc4.h '#pragma once\n'
put planted/crypto/rc4.cpp '#include "crypto/rc4.h"\n#include "app/MainWindow.h"\n'
expect fail planted 'upward or sideways include: crypto/rc4.cpp: "app/MainWindow.h"'

tree clean
put clean/app/MainWindow.h '#pragma once\n#include "crypto/rc4.h"\n'
put clean/crypto/rc4.h '#pragma once\n'
put clean/crypto/rc4.cpp '#include "crypto/rc4.h"\n'
expect pass clean 'app -> crypto'

# The engine's halves stand side by side: neither may include the other; a
# subfolder is no part of its parent's layer until the table names it; an
# include names its folder.
tree halves
put halves/engine/EngineError.h '#pragma once\n'
put halves/engine/generation/WordList.h '#pragma once\n#include "engine/EngineError.h"\n'
put halves/engine/storage/ListFile.cpp '#include "engine/generation/WordList.h"\n'
put halves/engine/extra/Thing.cpp '#include "engine/EngineError.h"\n'
put halves/engine/Loose.cpp '#include "EngineError.h"\n'
expect fail halves 'upward or sideways include: engine/storage/ListFile.cpp: "engine/generation/WordList.h"'
expect fail halves 'folder without a layer: engine/extra/Thing.cpp'
expect fail halves 'include without its folder: engine/Loose.cpp: "EngineError.h"'

# The core layers stay free of widgets.
tree qt
put qt/engine/Widgety.h '#pragma once\n#include <QString>\n#include <QWidget>\n'
put qt/cli/commandline/Main.cpp '#include <QCoreApplication>\n#include <QApplication>\n'
expect fail qt 'engine may not use <QWidget>: engine/Widgety.h'
expect fail qt 'cli/commandline may not use <QApplication>: cli/commandline/Main.cpp'

tree qtclean
put qtclean/engine/Strings.h '#pragma once\n#include <QString>\n#include <vector>\n'
put qtclean/cli/commandline/Main.cpp '#include <QCoreApplication>\n#include <QString>\n#include "engine/Strings.h"\n'
expect pass qtclean 'cli/commandline -> engine'

tree empty
expect fail empty 'no sources found'

tree real
for folder in crypto age engine widgets dialogs app cli tools; do
  cp -r "$root/$folder" "$work/real/"
done
expect pass real 'engine/storage -> engine'

exit "$failed"
