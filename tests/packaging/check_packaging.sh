#!/usr/bin/env bash
# Validates the desktop entry and metainfo, installs into a temporary prefix, builds the .deb
# and unpacks it: the binary, the desktop entry and the icons must be there.
set -euo pipefail
src="$1"; build="$2"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
id=org.quillbarrow.Quillbarrow

desktop-file-validate "$src/packaging/$id.desktop"
appstreamcli validate --no-net "$src/packaging/$id.metainfo.xml"
grep -qx 'MimeType=application/x-quillbarrow-job;' "$src/packaging/$id.desktop" || { echo "the desktop entry declares no job type"; exit 1; }
grep -q '^Exec=quillbarrow %f$' "$src/packaging/$id.desktop" || { echo "the desktop entry takes no file"; exit 1; }

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
for f in bin/quillbarrow share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/48x48/apps/$id.png \
         share/icons/hicolor/256x256/apps/$id.png; do
  [ -s "$tmp/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
# The job type as the desktop's MIME database reads it: *.qbjob files are jobs.
update-mime-database "$tmp/prefix/share/mime"
[ -s "$tmp/prefix/share/mime/application/x-quillbarrow-job.xml" ] || { echo "the job type is not in the MIME database"; exit 1; }
grep -q ':application/x-quillbarrow-job:\*\.qbjob' "$tmp/prefix/share/mime/globs2" || { echo "*.qbjob is not a job"; exit 1; }

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >/dev/null)
deb="$(ls "$tmp"/pkg/*.deb)"
deps="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $deps"
for d in libqt6widgets6 libqt6core6 qt6-qpa-plugins; do
  grep -q "$d" <<<"$deps" || { echo "missing dependency: $d"; exit 1; }
done
dpkg -x "$deb" "$tmp/root"
for f in usr/bin/quillbarrow usr/share/applications/$id.desktop usr/share/icons/hicolor/256x256/apps/$id.png \
         usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/mime/packages/$id.xml; do
  [ -s "$tmp/root/$f" ] || { echo "not in the package: $f"; exit 1; }
done
file "$tmp/root/usr/bin/quillbarrow" | grep -q ELF
echo "packaging checks passed"
