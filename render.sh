#!/usr/bin/env bash
# Renders a PCL XL job into page images: ./render.sh JOB [-o DIR] [xlrender options]
# Builds xlrender first when needed (installing what is missing).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ ! -x "$here/build/bin/xlrender" ]; then
  "$here/tools/setup.sh"
  cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$here/build" -j"$(nproc)" --target xlrender >/dev/null
fi
exec "$here/build/bin/xlrender" "$@"
