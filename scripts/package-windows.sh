#!/usr/bin/env bash
# Packs the Windows build into dist/velmora-<version>-windows-x64.zip: the
# program, the Qt DLLs and plug-ins it loads, the compiler's runtime DLLs, the
# README and the licences. Unpacked anywhere, it runs on Windows 10/11 as it
# is. Fails when velmora.exe lacks its resources, or when a DLL that the
# package's files import is neither in the package nor part of Windows.
#   bash scripts/package-windows.sh build-folder qt-prefix
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
qt=$2
triplet=x86_64-w64-mingw32

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=velmora-$version-windows-x64
staging=$build/package/$name
rm -rf "$build/package"
mkdir -p "$staging/platforms" "$staging/styles" "$staging/licenses" dist

runtime_dll() { realpath "$($triplet-g++-posix -print-file-name="$1")"; }

cp "$build/velmora.exe" "$staging/"
cp "$qt"/bin/Qt6{Core,Gui,Widgets}.dll "$staging/"
# Qt finds its plug-ins in these folders beside the program.
cp "$qt/plugins/platforms/qwindows.dll" "$staging/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$staging/styles/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  cp "$(runtime_dll "$dll")" "$staging/"
done
find "$staging" -name '*.exe' -o -name '*.dll' | xargs $triplet-strip --strip-unneeded

# Licences: Qt under the LGPL 3 (which builds on the GPL 3), and the
# copyright files of the Debian packages the rest comes from.
cp /usr/share/common-licenses/LGPL-3 "$staging/licenses/LGPL-3.txt"
cp /usr/share/common-licenses/GPL-3 "$staging/licenses/GPL-3.txt"
# (libqt6core6 carries the copyright file of Debian's source package qt6-base.)
cp /usr/share/doc/libqt6core6/copyright "$staging/licenses/qt6-base.copyright.txt"
for package in gcc-mingw-w64-x86-64-posix-runtime mingw-w64-x86-64-dev; do
  cp "/usr/share/doc/$package/copyright" "$staging/licenses/$package.copyright.txt"
done
# The README (Japanese, then English) and Velmora's own licence, with
# Windows' line ends.
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
sed -e "s/@QT_VERSION@/$qt_version/" -e 's/$/\r/' packaging/windows/README.txt >"$staging/README.txt"
sed -e 's/$/\r/' LICENSE >"$staging/LICENSE.txt"

# velmora.exe carries its icon group, version and manifest (resource types
# 14, 16 and 24; packaging/windows/velmora.rc.in).
resources=$(wrestool --list "$staging/velmora.exe")
for type in 14 16 24; do
  if ! grep -q -- "--type=$type " <<<"$resources"; then
    echo "package-windows: velmora.exe lacks resources of type $type" >&2
    exit 1
  fi
done

# Every imported DLL is in the package or one of Windows' own.
windows_dlls='^((kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|uxtheme|dwmapi|imm32|winmm|ws2_32|version|netapi32|userenv|mpr|setupapi|shlwapi|wtsapi32|d3d11|d3d9|d2d1|dwrite|dxgi|dxguid|msvcrt|ntdll|uuid|authz|rpcrt4|shcore|bcrypt|crypt32|secur32|cfgmgr32|api-ms-win-[a-z0-9-]+)\.dll|winspool\.drv)$'
missing=0
while IFS= read -r file; do
  for dll in $($triplet-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    lower=${dll,,}
    if [[ ! $lower =~ $windows_dlls ]] && [ ! -f "$staging/$dll" ]; then
      echo "package-windows: $file imports $dll, which the package lacks" >&2
      missing=1
    fi
  done
done < <(find "$staging" -name '*.exe' -o -name '*.dll')
[ "$missing" -eq 0 ] || exit 1

zip_file=$PWD/dist/$name.zip
rm -f "$zip_file"
(cd "$build/package" && zip -q -r -X "$zip_file" "$name")
echo "package-windows: $zip_file ($(du -h "$zip_file" | cut -f1); unpacked $(du -sh "$staging" | cut -f1))"
