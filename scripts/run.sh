#!/usr/bin/env bash
# Installs what is missing, builds Velvik in Release and starts it. The Release tree is the
# one the test command uses too, so only the program is built here.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target velvik
exec build/release/src/app/velvik "$@"
