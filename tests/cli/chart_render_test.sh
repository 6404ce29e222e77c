#!/usr/bin/env bash
# chart_render_test.sh QUARN: `quarn chart` draws a stability test and a scaling run; a real
# SVG renderer (rsvg-convert) turns each into an 800 x 500 picture that is not blank. A name
# full of characters XML forbids still makes a document the renderer reads.
set -euo pipefail
quarn=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tool in rsvg-convert identify convert; do
  command -v "$tool" >/dev/null || { echo "chart_render_test: $tool is missing (librsvg2-bin, imagemagick)" >&2; exit 1; }
done
cat >"$work/stress.json" <<'DOC'
{"schemaVersion": 1, "mode": "stress", "machine": {"processor": "Test CPU"},
 "conditions": {"timestampUtc": "2026-12-24T15:00:00Z"},
 "runs": [{"run": 1, "score": 41000, "wallSeconds": 2.1, "wrongRowCount": 0, "wrongRows": []},
          {"run": 2, "score": 40500, "wallSeconds": 2.2, "wrongRowCount": 1, "wrongRows": [{"row": 7, "processor": 3}]},
          {"run": 3, "score": 41200, "wallSeconds": 2.0, "wrongRowCount": 0, "wrongRows": []}]}
DOC
cat >"$work/scaling.json" <<'DOC'
{"schemaVersion": 1, "mode": "benchmark", "machine": {"processor": "Test CPU"},
 "summary": [{"phase": "single", "workers": 1, "score": {"median": 15000}},
             {"phase": "multi", "workers": 8, "score": {"median": 100000}}]}
DOC
cat >"$work/names.json" <<'DOC'
{"schemaVersion": 2, "mode": "stress", "machine": {"processor": "CPU \u0000\u0001\u001f\ufffe\uffff & <b> \"q\""},
 "conditions": {"timestampUtc": "2026-12-24T15:00:00Z"},
 "runs": [{"run": 1, "score": 41000, "wallSeconds": 2.1, "wrongRowCount": 0, "wrongRows": []},
          {"run": 2, "score": 40500, "wallSeconds": 2.2, "wrongRowCount": 1, "wrongRows": [{"row": 7, "processor": 3}]}]}
DOC
for name in stress scaling names; do
  "$quarn" chart "$work/$name.json" "$work/$name.svg"
  rsvg-convert -o "$work/$name.png" "$work/$name.svg"
  size=$(identify -format '%w %h' "$work/$name.png")
  [[ "$size" == "800 500" ]] || { echo "chart_render_test: $name chart is $size, not 800 500" >&2; exit 1; }
  spread=$(convert "$work/$name.png" -colorspace gray -format '%[fx:standard_deviation]' info:)
  awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || { echo "chart_render_test: $name chart is blank ($spread)" >&2; exit 1; }
  echo "chart_render_test: $name chart rendered, $size, grey spread $spread"
done
# A bad request leaves nothing behind and says why.
if "$quarn" chart "$work/stress.json" "$work/out.png" 2>"$work/err"; then exit 1; fi
grep -q 'must end in .svg' "$work/err"
[[ ! -e "$work/out.png" ]]
