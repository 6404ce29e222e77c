#!/usr/bin/env bash
# viewer_test.sh DIR SHA256: runs DIR/QuarnViewer.exe on processors 0 and 1 to the end of a
# run under a virtual display, takes a screenshot once the picture is shown, and compares the
# window's picture area pixel for pixel with the picture the library rendered, whose SHA-256
# must be SHA256.
set -euo pipefail
dir=$(cd "$1" && pwd)
reference=$2
work=$(mktemp -d)
xvfb_pid=
viewer_pid=
cleanup() {
  [[ -n "$viewer_pid" ]] && kill "$viewer_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "viewer_test: $*" >&2; exit 1; }

# Xvfb chooses a free display itself and writes its number, so parallel runs cannot collide.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"

mono "$dir/QuarnViewer.exe" --auto --cpus 0,1 --picture-out "$work/picture.bgr" \
  --ready-file "$work/ready" --quit-file "$work/quit" >"$work/viewer.log" 2>&1 &
viewer_pid=$!
# A whole run on two processors; the limit only guards against a hang.
for _ in $(seq 9000); do
  [[ -e "$work/ready" ]] && break
  kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended before showing a picture: $(cat "$work/viewer.log")"
  sleep 0.1
done
[[ -e "$work/ready" ]] || fail "no picture after 15 minutes"

read -r x y width height <"$work/ready"
[[ "$width" == 640 && "$height" == 480 ]] || fail "the picture area is ${width}x${height}, not 640x480"
rendered=$(sha256sum "$work/picture.bgr" | cut -d' ' -f1)
[[ "$rendered" == "$reference" ]] || fail "the viewer's picture is not the reference picture (SHA-256 $rendered)"
convert -size 640x480 -depth 8 "bgr:$work/picture.bgr" "$work/rendered.png"

# The viewer has painted when it writes the ready file, but the display server may still be
# working through its requests: look again a few times before calling it a failure.
for attempt in 1 2 3 4 5; do
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${width}x${height}+${x}+${y}" +repage "$work/shown.png"
  differing=$(compare -metric AE "$work/shown.png" "$work/rendered.png" null: 2>&1 || true)
  [[ "$differing" == 0 ]] && break
  sleep 1
done
[[ "$differing" == 0 ]] || fail "$differing pixels of the window differ from the rendered picture (window at $x,$y)"

touch "$work/quit"
status=0
wait "$viewer_pid" || status=$?
viewer_pid=
(( status == 0 )) || fail "the viewer exited with $status: $(cat "$work/viewer.log")"
echo "viewer_test: the window at $x,$y shows the reference picture"
