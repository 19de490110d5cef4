#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
set -euo pipefail
packages=(g++ clang libclang-rt-14-dev cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libjpeg-dev libpng-dev libtiff-dev libexif-dev nlohmann-json3-dev libcli11-dev
          libpappl-dev libcups2-dev cups-ipp-utils cups cups-client cups-daemon cups-filters
          ghostscript
          libpam0g-dev libpam-modules libcrypt-dev openssl libavahi-client-dev util-linux curl
          liblcms2-dev icc-profiles-free libgs-common
          libcpp-httplib-dev libsystemd-dev dbus chromium chromium-driver python3-selenium
          python3-dbus python3-dbusmock fonts-urw-base35 fonts-ipafont-gothic
          libfreetype-dev libfontconfig-dev
          python3 time clang-format universal-ctags libjpeg-turbo-progs)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y --no-install-recommends "${missing[@]}" || {
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
}
