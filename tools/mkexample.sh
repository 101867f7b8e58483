#!/usr/bin/env bash
# Writes the example job (examples/example.pxl, made by xl_mkjobs with the
# tests' job writer), renders it with xlrender and writes its picture for
# the README (examples/example.png, the page at a sixth of its size, gray
# by area: netpbm's pamscale and pnmtopng).
#   tools/mkexample.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
XL_SETUP_PREVIEW=1 "$here/tools/setup.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target xl_mkjobs xlrender >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$here/build/bin/xl_mkjobs" "$work"
cp "$work/example.pxl" "$here/examples/example.pxl"
"$here/build/bin/xlrender" "$here/examples/example.pxl" -o "$work/out" -q
pamscale -quiet -width 850 "$work/out/page-001.pbm" | pnmtopng -compression 9 >"$here/examples/example.png"
echo "wrote examples/example.pxl and examples/example.png"
