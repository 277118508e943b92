#!/usr/bin/env bash
# The command line built with no widget library runs a job: previews it, copies it, and
# records it in a journal.
set -euo pipefail
program="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src/sub" "$tmp/dst" "$tmp/state"
printf 'alpha' > "$tmp/src/sub/a.txt"
printf 'beta' > "$tmp/src/b.txt"
cat > "$tmp/week.qbjob" <<JSON
{
  "version": 2,
  "entries": [{"folder": "$tmp/src/sub", "name": "a.txt"}, {"folder": "$tmp/src", "name": "b.txt"}],
  "backupExtension": {"on": false, "text": ""},
  "overwrite": false, "deleteSource": false, "verify": true,
  "rename": {"on": false,
             "serialize": {"on": false, "format": "number", "case": "small", "place": "front", "startNumber": 1, "startString": "a"},
             "addString": {"on": false, "place": "back", "text": "g"},
             "changeExtension": {"on": false, "extension": "txt"},
             "remove": {"on": false, "from": "end", "count": 0},
             "letters": "unchanged"},
  "pivot": {"on": true, "source": "$tmp/src", "destination": "$tmp/dst"}
}
JSON
export XDG_STATE_HOME="$tmp/state" XDG_DATA_HOME="$tmp/data"
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY
preview="$("$program" --job "$tmp/week.qbjob" --preview)"
grep -q '^a.txt,--->,a.txt,$' <<<"$preview" || { echo "preview: $preview"; exit 1; }
[ ! -e "$tmp/dst/sub/a.txt" ] || { echo "the preview copied"; exit 1; }
"$program" --job "$tmp/week.qbjob" --run > "$tmp/log"
[ "$(cat "$tmp/dst/sub/a.txt")" = alpha ] && [ "$(cat "$tmp/dst/b.txt")" = beta ] || { echo "copies wrong"; cat "$tmp/log"; exit 1; }
journal="$(ls "$tmp/state/quillbarrow/runs/"*.jsonl 2>/dev/null | head -1)"
[ -n "$journal" ] || { echo "no journal"; ls -R "$tmp/state"; exit 1; }
[ "$(grep -c '"xxh128"' "$journal")" -eq 2 ] || { echo "verified outcomes missing"; cat "$journal"; exit 1; }
echo "headless run: ok"
