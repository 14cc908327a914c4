# Sourced by the scripts: what several of them share.

# How many jobs to build and test with: the number of processors, or 2 where
# nproc is missing.
cpu_count() { nproc 2>/dev/null || echo 2; }

# Runs a command as root: directly when root already, else through sudo.
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Configures a preset of CMakePresets.json into its folder, or into FOLDER.
# A folder configured with another generator than the preset's (Ninja) is
# configured anew: CMake refuses to switch generators in place.
#   configure_preset PRESET [FOLDER] [cmake options...]
configure_preset() {
  local preset=$1 folder=${2:-}
  shift $(($# < 2 ? $# : 2))
  local cache=${folder:-$(preset_folder "$preset")}/CMakeCache.txt
  if [ -f "$cache" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache"; then
    rm -rf "$(dirname "$cache")"
  fi
  cmake --preset "$preset" ${folder:+-B "$folder"} "$@"
}

# The folder a configure preset builds in (its binaryDir).
preset_folder() {
  case $1 in
    default) echo build ;;
    *) echo "build-$1" ;;
  esac
}
