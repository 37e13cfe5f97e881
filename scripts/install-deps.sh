#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages Tovra builds and tests with.
# Idempotent: installs only what is missing, and does nothing when all is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache mold lld
  clang libclang-rt-dev clang-format libiberty-dev
  zlib1g-dev tcl8.6-dev libsqlite3-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev libenet-dev
  iproute2 procps telnet expect
  curl lftp python3 vsftpd nginx-light
  chromium
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
