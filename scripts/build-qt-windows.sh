#!/usr/bin/env bash
# Builds Qt (qtbase) for 64-bit Windows with MinGW-w64, once, from Debian's
# source package of the same version as the installed host tools
# (qt6-base-dev-tools), and prints the install prefix on standard output.
#
# The build is kept outside the work tree, in
#   ${XDG_CACHE_HOME:-~/.cache}/velmora/qt-windows/<version>-<key>/
# where <key> covers what shapes the built Qt: the Qt version, the compiler's
# version, the configure options, the changes to the source and the toolchain
# file (its lines that are not comments). A later run (or another clone) with
# the same reuses it; a change to any of them builds anew. Everything else
# goes to standard error. Needs neither root nor sudo: the source comes
# through an apt configuration of its own in the cache folder, and the
# system's apt state stays as it is.
#   bash scripts/build-qt-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh

toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
cxx=x86_64-w64-mingw32-g++-posix
host_tools=qt6-base-dev-tools

# Host tools (moc, rcc, uic, ...) from the installed qt6-base-dev-tools; the
# compilers, target system and search paths from the toolchain file.
# Switched off: what Velmora does not use and what the dfsg tarball lacks
# (wintab, for tablet events). The third-party libraries are the bundled
# ones: there are none for the target. freetype serves the fontengine=freetype
# option Velmora uses under Wine. Headers, like libraries, come from the
# MinGW tree only.
configure_options=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_pkg_config=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF
  -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_testlib=ON
  -DFEATURE_freetype=ON
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
)
# Debian's patches fit its Linux build. Of its security fixes, the others
# are in modules switched off here (network, sql).
patches=(cve-2023-32763.diff)
# The Direct2D platform plug-in, an alternative to the windows one that
# Velmora never loads, stays out of the build (some 60 files). The direct2d
# feature itself stays on: the windows plug-in needs it to link.
source_edit=(sed -i '/add_subdirectory(direct2d)/d' src/plugins/platforms/CMakeLists.txt)

log() { echo "build-qt-windows: $*" >&2; }

qt_version=$(dpkg-query -W -f='${Version}' "$host_tools")
compiler_version=$("$cxx" --version | head -n 1)
key=$({
  printf '%s\n' "$qt_version" "$compiler_version" "${configure_options[@]}" "${patches[@]}" "${source_edit[@]}"
  grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$toolchain"
} | sha256sum | cut -c1-12)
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
log "building Qt $qt_version for Windows ($compiler_version) into $prefix"
rm -rf "$prefix" "$work"
mkdir -p "$work"

# The source package through apt's own configuration in the cache folder:
# deb-src twins of the system's Debian sources, and lists, caches and lock of
# its own. The system's apt.conf.d still applies (proxies, checks), without
# its hooks after an update, which refresh the system's own caches.
apt_dir=$cache/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: >"$apt_dir/sources.list"
: >"$apt_dir/sources.list.d/debian-src.sources"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  case $f in
    # deb822: each stanza of type deb, as deb-src.
    *.sources) awk -v RS= -v ORS='\n\n' '/(^|\n)URIs:[^\n]*debian/ && /(^|\n)Types:[^\n]*[[:space:]]deb([[:space:]]|\n|$)/ {
                 sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" \
                 >>"$apt_dir/sources.list.d/debian-src.sources" ;;
    # One line each: each deb line, as deb-src.
    *) sed -n 's/^deb[[:space:]]\(.*debian.*\)/deb-src \1/p' "$f" >>"$apt_dir/sources.list" ;;
  esac
done
cat >"$apt_dir/apt.conf" <<CONF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
CONF
private_apt=(-c "$apt_dir/apt.conf")
log "updating the source index in $apt_dir"
apt-get "${private_apt[@]}" update -qq >&2
if ! apt-cache "${private_apt[@]}" showsrc qt6-base 2>/dev/null | grep -qx "Version: $qt_version"; then
  log "no source package qt6-base $qt_version in Debian's archive"
  exit 1
fi

cd "$work"
apt-get "${private_apt[@]}" source --download-only -qq "qt6-base=$qt_version" >&2
dpkg-source --skip-patches -x qt6-base_*.dsc src >&2
for p in "${patches[@]}"; do
  log "applying debian/patches/$p"
  patch -d src -p1 --forward --quiet < "src/debian/patches/$p" >&2
done
(cd src && "${source_edit[@]}")

start=$(date +%s)
cmake -S src -B build "${configure_options[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
  >build-configure.log 2>&1 || { tail -n 60 build-configure.log >&2; exit 1; }
configured=$(date +%s)
log "configured in $((configured - start)) s"

cmake --build build -j "$(cpu_count)" >build.log 2>&1 || { tail -n 60 build.log >&2; exit 1; }
built=$(date +%s)
log "built in $((built - configured)) s"
cmake --install build >install.log 2>&1 || { tail -n 30 install.log >&2; exit 1; }

printf 'qt6-base %s\n%s\nconfigure %s s, build %s s\n' "$qt_version" "$compiler_version" \
  "$((configured - start))" "$((built - configured))" >"$prefix/.complete"
cd "$cache"
rm -rf "$work"
log "installed $(du -sh "$prefix" | cut -f1) into $prefix"
echo "$prefix"
