#!/usr/bin/env bash
# Installs what is missing, builds kalvo and runs the example program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
cd "$root/build"
./klvdemo demo.prm "$root/examples/models/afiro.mps"
