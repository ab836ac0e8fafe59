# Sourced by run.sh and test.sh: installs the Debian packages a step needs.
# As root it runs apt-get; otherwise it prints the one command to run and fails.

QV_BUILD_PACKAGES="build-essential cmake ninja-build pkg-config qt6-base-dev qt6-svg-dev libqt6svg6 libgl-dev fonts-dejavu-core libssl-dev libzxcvbn-dev"
QV_TEST_PACKAGES="clang-format qt6-base-private-dev libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xdotool xclip xauth age gdb pwgen weston qt6-wayland bash-completion zsh fish diceware xkcdpass keepassxc wl-clipboard"
# Building and checking the Debian package (scripts/check-package.sh).
QV_PACKAGE_PACKAGES="dpkg-dev file lintian man-db desktop-file-utils appstream"

qv_missing_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[*]:-}"
}

qv_ensure_packages() {
  local missing
  missing=$(qv_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
  else
    echo "Missing Debian packages. Run:" >&2
    echo "  sudo apt-get install -y $missing" >&2
    return 1
  fi
}
