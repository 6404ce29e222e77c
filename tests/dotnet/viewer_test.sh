#!/usr/bin/env bash
# viewer_test.sh DIR SHA256: the desktop viewer DIR/QuarnViewer.exe under a virtual display.
# - Its command line: --help, and bad processor lists refused with a clear message.
# - A run on processors 0 and 1 with screenshots while it goes: one of them must show part of
#   the picture area already rendered (rows identical to the final picture) and part still
#   empty. At the end the window's picture area must equal, pixel for pixel, the picture the
#   library rendered, whose SHA-256 must be SHA256.
# - --auto alone closes the window when the run ends and exits with status 0; with a picture
#   file it cannot write it says so and exits with 1.
# - Closing the window during a run stops it, and the exit status is 1.
# With QUARN_VIEWER_SHOTS=DIR the chosen mid-run and final screenshots are kept there as
# viewer-mid.png and viewer-final.png.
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
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
viewer=(mono "$dir/QuarnViewer.exe")

# The command line: arguments, the exit status wanted, and a text the output must hold.
while IFS='|' read -r args want text; do
  status=0
  # shellcheck disable=SC2086 # the arguments are split on purpose
  "${viewer[@]}" $args >"$work/out" 2>&1 || status=$?
  (( status == want )) || fail "'$args' exited with $status, not $want: $(cat "$work/out")"
  grep -qF -- "$text" "$work/out" || fail "'$args' did not say \"$text\": $(cat "$work/out")"
done <<'CASES'
--help|0|--cpus LIST
--cpus 3-1|2|--cpus: the range "3-1" runs backwards
--cpus 0,,1|2|has an empty item
--cpus 0-x|2|"0-x" is not a processor number or a range such as 0-3
--cpus 70000|2|is too large
--cpus|2|--cpus needs a value
--fast|2|unknown argument "--fast"
--auto --cpus 65535|2|there is no processor 65535
--auto --cpus 0-4096|2|has more than 4096 entries
--auto --cpus 0 --picture-out /|2|--picture-out: "/" is a folder
--layout-file /no/such/folder/layout|2|the folder of "/no/such/folder/layout" does not exist
CASES

# Which rows of an image of the picture area's size have a pixel that is not black: one line
# per row, 1 or 0.
# A window asked to be small (300 x 200) keeps every control inside it, and the status line has
# room for its longest message.
"${viewer[@]}" --window-size 300x200 --layout-file "$work/small" --quit-file "$work/small-quit" \
  >"$work/small.log" 2>&1 &
viewer_pid=$!
for _ in $(seq 600); do [[ -e "$work/small" ]] && break; sleep 0.1; done
[[ -e "$work/small" ]] || fail "the small window did not appear within a minute: $(cat "$work/small.log")"
touch "$work/small-quit"
# Closed before any run: it exits with the status of a run that did not happen (1).
wait "$viewer_pid" || true
viewer_pid=
read -r inner_width inner_height hidden fits < <(sed -n 2p "$work/small")
(( hidden == 0 )) || fail "a ${inner_width}x${inner_height} window hides $hidden controls"
(( fits == 1 )) || fail "the status line cuts its longest message off"

rows_lit() {
  convert "$@" -threshold 0 -scale '1x480!' -depth 16 txt:- |
    awk -F'[(),]+' 'NR > 1 { print ($3 + $4 + $5 > 0) ? 1 : 0 }'
}

"${viewer[@]}" --auto --cpus 0-1 --layout-file "$work/layout" --picture-out "$work/picture.bgr" \
  --ready-file "$work/ready" --quit-file "$work/quit" >"$work/viewer.log" 2>&1 &
viewer_pid=$!
alive() { kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended early: $(cat "$work/viewer.log")"; }
for _ in $(seq 600); do [[ -e "$work/layout" ]] && break; alive; sleep 0.1; done
[[ -e "$work/layout" ]] || fail "the window did not appear within a minute"
read -r x y width height <"$work/layout"
[[ "$width" == 640 && "$height" == 480 ]] || fail "the picture area is ${width}x${height}, not 640x480"

# Screenshots of the picture area twice a second while the run goes; the limit only guards
# against a hang.
shots=0
for _ in $(seq 1800); do
  [[ -e "$work/ready" ]] && break
  alive
  import -window root "$work/mid-$shots.png"
  shots=$((shots + 1))
  sleep 0.5
done
[[ -e "$work/ready" ]] || fail "no picture after 15 minutes"

rendered=$(sha256sum "$work/picture.bgr" | cut -d' ' -f1)
[[ "$rendered" == "$reference" ]] || fail "the viewer's picture is not the reference picture (SHA-256 $rendered)"
convert -size 640x480 -depth 8 "bgr:$work/picture.bgr" "$work/rendered.png"

# The viewer has painted when it writes the ready file, but the display server may still be
# working through its requests: look again a few times before calling it a failure.
for _ in 1 2 3 4 5; do
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${width}x${height}+${x}+${y}" +repage "$work/shown.png"
  differing=$(compare -metric AE "$work/shown.png" "$work/rendered.png" null: 2>&1 || true)
  [[ "$differing" == 0 ]] && break
  sleep 1
done
[[ "$differing" == 0 ]] || fail "$differing pixels of the window differ from the rendered picture (window at $x,$y)"

# A mid-run screenshot must show rows identical to the final picture and rows still black, at
# least a tenth of the area each. Rows neither (being written as the viewer copied them) may
# number only a few. The screenshot nearest to half done is the one kept.
best=
best_distance=481
for ((i = 0; i < shots; ++i)); do
  convert "$work/mid-$i.png" -crop "${width}x${height}+${x}+${y}" +repage "$work/area.png"
  rows_lit "$work/area.png" >"$work/lit"
  rows_lit "$work/area.png" "$work/rendered.png" -compose difference -composite >"$work/wrong"
  read -r same empty other < <(paste "$work/lit" "$work/wrong" |
    awk '$2 == 0 { s++ } $2 == 1 && $1 == 0 { e++ } $2 == 1 && $1 == 1 { o++ }
         END { print s + 0, e + 0, o + 0 }')
  echo "viewer_test: screenshot $i: $same rows rendered, $empty empty, $other other"
  (( same >= 48 && empty >= 48 && other <= 8 )) || continue
  distance=$(( same > 240 ? same - 240 : 240 - same ))
  if (( distance < best_distance )); then best=$i; best_distance=$distance; fi
done
[[ -n "$best" ]] || fail "none of the $shots screenshots taken during the run shows a partly rendered picture"

if [[ -n "${QUARN_VIEWER_SHOTS:-}" ]]; then
  import -window root "$QUARN_VIEWER_SHOTS/viewer-final.png"
fi
touch "$work/quit"
status=0
wait "$viewer_pid" || status=$?
viewer_pid=
(( status == 0 )) || fail "the viewer exited with $status after a verified run: $(cat "$work/viewer.log")"
if [[ -n "${QUARN_VIEWER_SHOTS:-}" ]]; then cp "$work/mid-$best.png" "$QUARN_VIEWER_SHOTS/viewer-mid.png"; fi

# --auto alone: the window closes by itself when the run ends, with the run's exit status.
status=0
timeout 900 "${viewer[@]}" --auto --cpus 0-1 >"$work/auto.log" 2>&1 || status=$?
(( status == 0 )) || fail "--auto exited with $status, not 0 (124: it did not close): $(cat "$work/auto.log")"

# --auto with a picture file that cannot be written: a message, the window closes, status 1.
status=0
timeout 900 "${viewer[@]}" --auto --cpus 0-3 --picture-out /dev/full >"$work/full.log" 2>&1 || status=$?
(( status == 1 )) || fail "--picture-out /dev/full exited with $status, not 1 (124: it did not close)"
grep -qF -- "--picture-out: " "$work/full.log" || fail "--picture-out /dev/full said nothing: $(cat "$work/full.log")"

# Closing the window during a run stops the run: no score, and the exit status says so.
"${viewer[@]}" --auto --cpus 0-1 --layout-file "$work/layout-stop" --quit-file "$work/quit-stop" \
  >"$work/stop.log" 2>&1 &
viewer_pid=$!
for _ in $(seq 600); do [[ -e "$work/layout-stop" ]] && break; alive; sleep 0.1; done
sleep 2
touch "$work/quit-stop"
status=0
timeout 60 tail --pid="$viewer_pid" -f /dev/null || fail "the viewer did not close within a minute of being asked"
wait "$viewer_pid" || status=$?
viewer_pid=
(( status == 1 )) || fail "a stopped run exited with $status, not 1: $(cat "$work/stop.log")"

echo "viewer_test: the window at $x,$y showed the picture filling in and then the reference picture;" \
  "--auto closed it by itself with status 0; a stopped run exited with 1"
