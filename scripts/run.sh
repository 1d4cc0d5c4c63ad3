#!/usr/bin/env bash
# Installs what is missing, builds Velvik in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELVIK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target velvik
exec build/release/src/app/velvik "$@"
