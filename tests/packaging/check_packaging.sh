#!/usr/bin/env bash
# Validates the desktop entry and metainfo, installs into a temporary prefix, builds the .deb
# and unpacks it: the binary, the desktop entry and the icons must be there.
set -euo pipefail
src="$1"; build="$2"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
id=org.quillbarrow.Quillbarrow

desktop-file-validate "$src/packaging/$id.desktop"
appstreamcli validate --no-net "$src/packaging/$id.metainfo.xml"

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
for f in bin/quillbarrow share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/48x48/apps/$id.png \
         share/icons/hicolor/256x256/apps/$id.png; do
  [ -s "$tmp/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >/dev/null)
deb="$(ls "$tmp"/pkg/*.deb)"
deps="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $deps"
for d in libqt6widgets6 libqt6core6 qt6-qpa-plugins; do
  grep -q "$d" <<<"$deps" || { echo "missing dependency: $d"; exit 1; }
done
dpkg -x "$deb" "$tmp/root"
for f in usr/bin/quillbarrow usr/share/applications/$id.desktop usr/share/icons/hicolor/256x256/apps/$id.png \
         usr/share/icons/hicolor/scalable/apps/$id.svg; do
  [ -s "$tmp/root/$f" ] || { echo "not in the package: $f"; exit 1; }
done
file "$tmp/root/usr/bin/quillbarrow" | grep -q ELF
echo "packaging checks passed"
