# Sourced by the scripts that run Windows programs under Wine.

# A Linux path as Windows programs under Wine see it (drive Z:).
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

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
