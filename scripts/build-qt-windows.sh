#!/usr/bin/env bash
# Builds Qt (qtbase) for 64-bit Windows with MinGW-w64, once, from Debian's
# source package of the same version as the installed host tools
# (qt6-base-dev-tools), and prints the install prefix on standard output.
#
# The build is kept outside the work tree, in
#   ${XDG_CACHE_HOME:-~/.cache}/velmora/qt-windows/<version>-<key>/
# where <key> covers the Qt version, the compiler's version and this
# script's content: a later run (or another clone) with the same three reuses
# it; a change to any of them builds anew. Everything else goes to standard
# error. Needs root (or sudo) the first time, to add the deb-src entry.
#   bash scripts/build-qt-windows.sh
set -euo pipefail

triplet=x86_64-w64-mingw32
cxx=$triplet-g++-posix
host_tools=qt6-base-dev-tools

log() { echo "build-qt-windows: $*" >&2; }

qt_version=$(dpkg-query -W -f='${Version}' "$host_tools")
compiler_version=$("$cxx" --version | head -n 1)
script_hash=$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-64)
key=$(printf '%s\n%s\n%s\n' "$qt_version" "$compiler_version" "$script_hash" | sha256sum | cut -c1-12)
upstream_version=${qt_version%%+*}

cache=${XDG_CACHE_HOME:-$HOME/.cache}/velmora/qt-windows
prefix=$cache/$upstream_version-$key
work=$cache/work-$upstream_version-$key
mkdir -p "$cache"

# Two builds on one machine: the second waits for the first and reuses it.
exec 9>"$cache/.lock"
flock 9

if [ -f "$prefix/.complete" ]; then
  log "reusing $prefix"
  echo "$prefix"
  exit 0
fi
log "building Qt $qt_version for $triplet ($compiler_version) into $prefix"
rm -rf "$prefix" "$work"
mkdir -p "$work"

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
wait_lock=(-o DPkg::Lock::Timeout=900)

# Debian's source index: the deb-src twin of each configured deb822 source.
has_source() {
  apt-cache showsrc qt6-base 2>/dev/null | grep -qx "Version: $qt_version"
}
if ! has_source; then
  list=/etc/apt/sources.list.d/velmora-deb-src.sources
  log "adding $list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ "$f" = "$list" ] && continue
    grep -q '^URIs:.*debian' "$f" || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f"
    echo
  done | "${sudo[@]}" tee "$list" >/dev/null
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list |
      "${sudo[@]}" tee /etc/apt/sources.list.d/velmora-deb-src.list >/dev/null
  fi
  "${sudo[@]}" apt-get "${wait_lock[@]}" update -qq
  has_source || { log "no source package qt6-base $qt_version in Debian's archive"; exit 1; }
fi

cd "$work"
apt-get source --download-only -qq "qt6-base=$qt_version" >&2
# Debian's patches fit its Linux build. Of its security fixes, the others
# are in modules switched off here (network, sql).
dpkg-source --skip-patches -x qt6-base_*.dsc src >&2
patches=(cve-2023-32763.diff)
for p in "${patches[@]}"; do
  log "applying debian/patches/$p"
  patch -d src -p1 --forward --quiet < "src/debian/patches/$p" >&2
done
# The Direct2D platform plug-in, an alternative to the windows one that
# Velmora never loads, stays out of the build (some 60 files). The direct2d
# feature itself stays on: the windows plug-in needs it to link.
sed -i '/add_subdirectory(direct2d)/d' src/src/plugins/platforms/CMakeLists.txt

# Host tools (moc, rcc, uic, ...) from the installed qt6-base-dev-tools.
# Switched off: what Velmora does not use and what the dfsg tarball lacks
# (wintab, for tablet events). The third-party libraries are the bundled
# ones: there are none for the target. freetype serves the fontengine=freetype
# option Velmora uses under Wine.
start=$(date +%s)
cmake -S src -B build -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_SYSTEM_NAME=Windows \
  -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
  -DCMAKE_C_COMPILER=$triplet-gcc-posix \
  -DCMAKE_CXX_COMPILER=$cxx \
  -DCMAKE_RC_COMPILER=$triplet-windres \
  -DCMAKE_FIND_ROOT_PATH=/usr/$triplet \
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_pkg_config=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
  -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DFEATURE_tabletevent=OFF \
  -DFEATURE_testlib=ON \
  -DFEATURE_freetype=ON \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
  >build-configure.log 2>&1 || { tail -n 60 build-configure.log >&2; exit 1; }
configured=$(date +%s)
log "configured in $((configured - start)) s"

jobs=$(nproc 2>/dev/null || echo 2)
cmake --build build -j "$jobs" >build.log 2>&1 || { tail -n 60 build.log >&2; exit 1; }
built=$(date +%s)
log "built in $((built - configured)) s"
cmake --install build >install.log 2>&1 || { tail -n 30 install.log >&2; exit 1; }

printf 'qt6-base %s\n%s\nconfigure %s s, build %s s\n' "$qt_version" "$compiler_version" \
  "$((configured - start))" "$((built - configured))" >"$prefix/.complete"
cd "$cache"
rm -rf "$work"
log "installed $(du -sh "$prefix" | cut -f1) into $prefix"
echo "$prefix"
