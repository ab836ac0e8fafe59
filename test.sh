#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the Release build, a sanitizer build of the core and its tests, and the
# fuzz targets replaying their seed corpora, and the Debian package checked.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
# shellcheck disable=SC2086
qv_ensure_packages $QV_BUILD_PACKAGES $QV_TEST_PACKAGES $QV_PACKAGE_PACKAGES

jobs=$(nproc)
status=0
passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Runs ctest in a build folder and adds its counts to the totals.
run_ctest() {
  ctest --test-dir "$1" --output-on-failure -j "$jobs" 2>&1 | tee "$log" || status=1
  local line total bad
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    echo "ctest in $1 printed no summary" >&2
    status=1
    return
  fi
  bad=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

echo "== Release build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON -DQV_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
run_ctest build

echo "== Sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer): the core and the window's widget tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_TESTS=ON -DQV_WERROR=ON \
  -DQV_BUILD_GUI=ON -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
run_ctest build-asan

echo "== Fuzz targets (seed corpus replay)"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_FUZZ=ON -DQV_WERROR=ON \
  -DQV_BUILD_GUI=OFF -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"
run_ctest build-fuzz

echo "== Debian package (build, unpack, check)"
if scripts/check-package.sh build; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi

echo
echo "$passed passed, $failed failed"
exit $status
