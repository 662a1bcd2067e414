#!/usr/bin/env bash
# The README's pictures: examples/demo.py in a real xterm on a private Xvfb
# display, typed into by xdotool, captured by ImageMagick's `import` into
# docs/*.png. Window size, font, colours and the typed keys are fixed, and
# each capture waits until the window has stopped changing. A picture is
# written only when it differs from the one in docs/ in what a person sees
# (a size, or pixels whose colour moved by more than a tenth): a re-run
# leaves the files as they are unless the screen itself changed.
#
# The windows are 84 columns wide, so the key help's longest line (82) fits.
#
#   docs/editor.png  a multi-line message with a collapsed paste, colour prompt
#   docs/narrow.png  the same message wrapped at 36 columns, CJK included
#   docs/help.png    the key help of the three editor modes, in a short session
#   docs/stream.png  examples/stream.py: an answer streamed in above the next message
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh demo xvfb xauth xclip xterm xdotool imagemagick fonts-dejavu-core fonts-droid-fallback
scripts/build.sh --module-only
root=$PWD
python="$root/.venv/bin/python"
for tool in Xvfb xterm xdotool import xclip; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kova-shots.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own; Xvfb writes its number once it takes connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 300); do
  grep -q . "$work/display" 2>/dev/null && break
  sleep 0.1
done
number=$(head -n 1 "$work/display")
[ -n "$number" ] || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"

# xclip alone on the demo's PATH, so Ctrl+V reads this display's clipboard.
mkdir "$work/bin"
ln -s "$(command -v xclip)" "$work/bin/xclip"

# The paste: a build log, long enough to collapse into a label.
{
  echo "FAILED tests/test_sync.py::test_resume_after_disconnect - TimeoutError"
  for i in $(seq 1 40); do printf 'step %02d: fetched 128 records, 0 errors\n' "$i"; done
  echo "== 1 failed, 211 passed in 48.2s =="
} | xclip -selection clipboard -i >/dev/null 2>&1
# (xclip stays to serve the selection, and ends with the display)

# Waits until three captures of the window, a second apart, are equal: on a
# busy machine a frame may take a while to reach the screen.
capture() {
  local window=$1 out=$2 previous="" current i same=0
  sleep 1
  for i in $(seq 1 60); do
    import -window "$window" -strip -define png:exclude-chunk=date,time "$work/shot.png"
    current=$(sha256sum <"$work/shot.png")
    if [ "$current" = "$previous" ]; then
      same=$((same + 1))
      [ $same -lt 2 ] || { cp "$work/shot.png" "$out"; return 0; }
    else
      same=0
    fi
    previous=$current
    sleep 1
  done
  echo "screenshots: the window never settled for $out" >&2
  exit 1
}

# Starts a program (the demo unless named) in an xterm of the given size;
# sets $window to its id.
start_xterm() {
  local name=$1 geometry=$2
  shift 2
  [ $# -gt 0 ] || set -- "$root/examples/demo.py"
  xterm -name "$name" -title "$name" -geometry "$geometry" -fa "DejaVu Sans Mono" -fs 11 \
    -bg "#1d1f21" -fg "#d8d8d8" -bc -xrm "XTerm*cursorBlink: false" -xrm "XTerm*allowTitleOps: false" \
    -xrm "XTerm*scrollBar: false" -xrm "XTerm*utf8: 1" \
    -e env -i PATH="$work/bin" DISPLAY="$DISPLAY" HOME="$work" LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color \
    "$python" "$@" </dev/null >/dev/null 2>&1 &
  pids+=($!)
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$name\$" | head -n 1)
  [ -n "$window" ] || { echo "screenshots: no xterm window $name" >&2; exit 1; }
}

keys() { xdotool key --window "$1" --delay 40 "${@:2}"; }
# xdotool types ASCII reliably; other characters arrive as xterm's own paste
# of the primary selection (Shift+Insert), as a user's paste would.
type_text() { xdotool type --window "$1" --delay 30 "$2"; sleep 0.3; }
paste_text() {
  printf '%s' "$2" | xclip -selection primary -i >/dev/null 2>&1
  keys "$1" shift+Insert
  sleep 0.5
}

# The message: a line, the pasted log (collapsed), a question in two scripts.
write_message() {
  local window=$1
  xdotool windowfocus --sync "$window"
  sleep 1
  type_text "$window" "Here is last night's log "
  paste_text "$window" "(昨夜のログ):"
  keys "$window" ctrl+n ctrl+v
  sleep 1
  keys "$window" ctrl+n
  type_text "$window" "Why did the sync test time out? "
  paste_text "$window" "なぜ?"
}

# Side by side, never overlapping: a capture takes what the screen shows.
start_xterm kova-wide 84x10+0+0
write_message "$window"
capture "$window" "$work/editor.png"

start_xterm kova-narrow 36x15+0+300
write_message "$window"
capture "$window" "$work/narrow.png"

# A short message sent, y to edit it: the help of each mode on the way.
start_xterm kova-help 84x14+400+300
xdotool windowfocus --sync "$window"
sleep 1
type_text "$window" "Deploy the fix tonight?"
keys "$window" Return
sleep 1
keys "$window" y
capture "$window" "$work/help.png"

# A message sent; the next one typed while the answer streams in above it.
# The capture waits for the window to settle: the answer's end.
start_xterm kova-stream 84x12+0+600 "$root/examples/stream.py"
xdotool windowfocus --sync "$window"
sleep 1
type_text "$window" "What does streaming look like?"
keys "$window" Return
sleep 1.5
type_text "$window" "Thanks! Can it show code too?"
capture "$window" "$work/stream.png"

# A font's anti-aliasing may land a little differently from run to run.
mkdir -p docs
for name in editor narrow help stream; do
  new="$work/$name.png" old="docs/$name.png"
  if [ -f "$old" ] && [ "$(identify -format '%wx%h' "$old")" = "$(identify -format '%wx%h' "$new")" ] &&
     [ "$(compare -metric AE -fuzz 10% "$old" "$new" null: 2>&1)" = 0 ]; then
    echo "screenshots: $old unchanged to the eye, kept"
  else
    cp "$new" "$old"
    echo "screenshots: $old written"
  fi
done
