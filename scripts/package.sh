#!/bin/bash
# Installs what is needed and builds the Debian package from a release build of only what it holds (no
# tests, no benchmarks) in build-pkg/, and prints the package's path as the
# last line. VQ_CMAKE_ARGS adds configure options (a compiler cache, say).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VQ_PKG_BUILD_DIR:-$root/build-pkg}
bash "$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF ${VQ_CMAKE_ARGS:-} >&2
cmake --build "$build" -j2 --target vq_package >&2
rm -f "$build"/vaquor_*.deb
(cd "$build" && cpack -G DEB) >&2
deb=$(find "$build" -maxdepth 1 -name 'vaquor_*.deb' -print -quit)
if [ -z "$deb" ]; then
    echo "package: cpack wrote no package" >&2
    exit 1
fi
echo "$deb"
