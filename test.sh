#!/usr/bin/env bash
# Builds xlrender and runs every test. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")"
XL_SETUP_REFERENCE=1 ./tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j"$(nproc)")
