#!/usr/bin/env bash
# Configures and builds build/package, the Release build the Debian package
# is made from (scripts/check-packages.sh). Options given are added to its
# configuration and stay in its cache: the package check, run after CI's
# build with the benchmarks (scripts/bench-briefly.sh), reuses that build.
#   scripts/release-build.sh [CMAKE_OPTION ...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build desktop

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$PWD")}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DWARDENIX_TESTS=OFF -DWARDENIX_QT=ON \
  "${launcher[@]}" "$@" >/dev/null
cmake --build build/package
