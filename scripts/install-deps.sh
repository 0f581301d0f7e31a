#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine; does nothing when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev nlohmann-json3-dev
  chromium ffmpeg
  assimp-testmodels admesh assimp-utils lib3mf-dev
  libsecret-1-dev libsecret-tools gnome-keyring dbus-x11 libssl-dev libargon2-dev
  libwebkit2gtk-4.1-dev libbrotli-dev xvfb xauth libgl1-mesa-dri x11-utils imagemagick xdotool
  libcurl4-openssl-dev curl
)

# `install-deps.sh bench` adds the peers only the benchmarks compare with: PrusaSlicer's command
# line (about 90 MB to download and 380 MB installed with its libraries).
if [ "${1:-}" = bench ]; then
  packages+=(prusa-slicer)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

command -v node >/dev/null || { echo "Node.js 20 and npm are needed (not found on PATH)" >&2; exit 1; }

# npm ci only when the lock file changed since the last install.
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat node_modules/.installed-lock 2>/dev/null)" != "$lock_sum" ]; then
  npm ci --no-audit --no-fund
  echo "$lock_sum" > node_modules/.installed-lock
fi
