#!/usr/bin/env bash
# Installs the Debian packages Velmora needs to build, run and test.
# Idempotent: asks apt only for packages that are not installed yet.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

packages=(
  # build (Ninja for every preset: it holds the whole build as one graph)
  g++ cmake ninja-build make pkg-config
  # GUI toolkit
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # libraries used by the engine and the tests
  libgtest-dev googletest libutfcpp-dev
  # header-only JSON reader for the window-position file (also for the
  # Windows cross-build, which reaches its headers alone)
  nlohmann-json3-dev
  # GUI tests and screenshots under a virtual display
  xvfb xauth
  # fonts so every text of the window renders (Japanese, pictographs)
  fonts-noto-cjk fonts-noto-color-emoji
  # desktop opener for the run log on Linux
  xdg-utils
  # drives the real window in the end-to-end test
  xdotool
  # the mirror is checked against rsync in the tests
  rsync
  # the icon, drawn from its SVG at build time (PNG files, the Windows .ico)
  librsvg2-bin icoutils
  # the installed desktop entry and icon theme are checked in the tests
  desktop-file-utils hicolor-icon-theme
  # a private bus for the test of the logind sleep inhibitor
  dbus-daemon
  # the volumes users back up to, mounted from small images through FUSE in
  # the tests: exFAT, FAT32 and NTFS
  exfatprogs exfat-fuse dosfstools fusefat ntfs-3g
)
# Extra groups, asked for by the targets that need them.
for group in "$@"; do
  case "$group" in
    bench) packages+=(strace time) ;;
    # Qt built for Windows from Debian's source (dpkg-dev for apt-get
    # source), the package, and the packaged program's test under Wine
    # (locales: the Japanese locale that the Wine suites and the smoke test
    # also run under)
    windows) packages+=(mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev
                        zip unzip imagemagick locales) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    # make chaos: its adversary in Python, unshare for the namespaces its
    # mounts live in, and the views of a tree an adversary can show through
    # FUSE (bindfs) or from a disk image (dosfstools, losetup)
    chaos) packages+=(python3 util-linux bindfs fuse3 dosfstools) ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Wine takes a Unix locale only where the system has it.
make_japanese_locale() {
  case " $* " in *" windows "*) ;; *) return 0 ;; esac
  locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8' && return 0
  echo "Making the locale ja_JP.UTF-8"
  as_root localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
}

if [ ${#missing[@]} -eq 0 ]; then
  make_japanese_locale "$@"
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another install (a second build on the same machine) may hold apt's lock:
# wait for it instead of failing.
wait_lock=(-o DPkg::Lock::Timeout=900)
as_root apt-get "${wait_lock[@]}" update -qq
as_root apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" </dev/null
make_japanese_locale "$@"
