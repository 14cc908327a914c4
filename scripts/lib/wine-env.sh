# Sourced by the scripts that run Windows programs under Wine.

# A Linux path as Windows programs under Wine see it (drive Z:).
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

# The folders of the MinGW-w64 runtime DLLs (libstdc++, winpthread) as a
# WINEPATH value, for Wine to find them by.
mingw_runtime_winepath() {
  local folders=() dll
  for dll in libstdc++-6.dll libwinpthread-1.dll; do
    folders+=("$(windows_path "$(dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)")")")")
  done
  (IFS=';'; echo "${folders[*]}")
}

# Runs Windows programs in the 64-bit Wine prefix PREFIX (made when missing),
# with no debug chatter and no offer to install Mono or Gecko.
use_wine_prefix() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset WINEPATH
  mkdir -p "$WINEPREFIX"
}

# One Wine server for every program of the prefix instead of one each (a
# server left over from an interrupted run goes first), and the prefix set
# up on first use. stop_wine_server ends it, which also writes the prefix's
# registry out.
start_wine_server() {
  stop_wine_server
  wineserver --persistent
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Preparing the Wine prefix $WINEPREFIX"
    wineboot --init >/dev/null 2>&1
  fi
}
stop_wine_server() { wineserver --kill 2>/dev/null || true; }
