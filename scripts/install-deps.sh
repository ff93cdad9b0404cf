#!/usr/bin/env bash
# Installs the Debian packages that building and testing kalvo needs, when missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build python3 zlib1g-dev libbz2-dev libexpat1-dev
      libsqlite3-dev libicu-dev libopenblas-dev python3-dev python3-pytest googletest
      libgtest-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
