#!/usr/bin/env bash
# Draws Velmora's icon from its SVG at each size: velmora-<size>.png for the
# window and the desktop's icon theme, and velmora.ico, which holds every
# size, for the Windows program (256 px as PNG, the smaller sizes as
# bitmaps, as Windows expects them).
#   bash packaging/icons/make-icons.sh <svg> <output-folder> <size>...
set -euo pipefail
svg=$1
out=$2
shift 2
mkdir -p "$out"
entries=()
for size in "$@"; do
  png=$out/velmora-$size.png
  rsvg-convert --width="$size" --height="$size" --output="$png" "$svg"
  if [ "$size" -ge 256 ]; then entries+=("--raw=$png"); else entries+=("$png"); fi
done
icotool --create --output="$out/velmora.ico" "${entries[@]}"
