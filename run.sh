#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ (the window,
# quorvane-cli, the icons and the manual pages: everything that
# "cmake --install build" installs) and starts Quorvane.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
# shellcheck disable=SC2086
qv_ensure_packages $QV_BUILD_PACKAGES
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"
exec ./build/app/quorvane "$@"
