#!/usr/bin/env bash
# Validates the desktop entry and metainfo, installs into a temporary prefix, builds the .deb
# and unpacks it: the binary, the desktop entry, the icons and the manual page must be there.
set -euo pipefail
src="$1"; build="$2"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
id=org.quillbarrow.Quillbarrow

desktop-file-validate "$src/packaging/$id.desktop"
appstreamcli validate --no-net "$src/packaging/$id.metainfo.xml"
grep -qx 'MimeType=application/x-quillbarrow-job;' "$src/packaging/$id.desktop" || { echo "the desktop entry declares no job type"; exit 1; }
grep -q '^Exec=quillbarrow %f$' "$src/packaging/$id.desktop" || { echo "the desktop entry takes no file"; exit 1; }
# The manual page formats without a warning and covers the options, statuses and files.
warnings="$(groff -man -Tutf8 -ww -z "$src/packaging/quillbarrow.1" 2>&1)"
[ -z "$warnings" ] || { echo "the manual page: $warnings"; exit 1; }
page="$(groff -man -Tutf8 -P -cbou "$src/packaging/quillbarrow.1" 2>/dev/null)"
for w in --job --preview --run --json --undo --resume "EXIT STATUS" "run-*.jsonl" Trash OnCalendar; do
  grep -qF -- "$w" <<<"$page" || { echo "the manual page does not mention $w"; exit 1; }
done

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
for f in bin/quillbarrow share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/48x48/apps/$id.png \
         share/icons/hicolor/256x256/apps/$id.png share/man/man1/quillbarrow.1.gz; do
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
for d in libqt6widgets6 libqt6core6 qt6-qpa-plugins libavformat; do
  grep -q "$d" <<<"$deps" || { echo "missing dependency: $d"; exit 1; }
done
dpkg -x "$deb" "$tmp/root"
for f in usr/bin/quillbarrow usr/share/applications/$id.desktop usr/share/icons/hicolor/256x256/apps/$id.png \
         usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/mime/packages/$id.xml \
         usr/share/man/man1/quillbarrow.1.gz; do
  [ -s "$tmp/root/$f" ] || { echo "not in the package: $f"; exit 1; }
done
file "$tmp/root/usr/bin/quillbarrow" | grep -q ELF
# libavformat is opened when a video's date is wanted, not loaded at every start.
if readelf -d "$tmp/root/usr/bin/quillbarrow" | grep NEEDED | grep -q libavformat; then
  echo "the program loads libavformat at start"; exit 1
fi
# As man reads it from the package.
man -l "$tmp/root/usr/share/man/man1/quillbarrow.1.gz" 2>/dev/null | grep -q -- '--resume' || { echo "man cannot read the packaged page"; exit 1; }
echo "packaging checks passed"
