#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package build-package/lfgen_<version>_<arch>.deb: a Release
# build of its own, without the tests and benchmarks, then `cpack -G DEB`.
# Prints the package's path as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# Debian's hardening flags, every one of them (bind-now too).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DLFGEN_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-package -j"$(nproc)"
rm -f build-package/lfgen_*.deb
(cd build-package && cpack -G DEB)
ls "$PWD"/build-package/lfgen_*.deb
