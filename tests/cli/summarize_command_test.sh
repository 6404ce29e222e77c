#!/usr/bin/env bash
# summarize_command_test.sh QUARN: `quarn summarize` on folders of stability test documents
# (both schema versions): a sound fleet passes, a slow node and a node with a wrong row are
# named with the status that says which, the chart renders with the flagged nodes circled,
# and bad input is refused naming the file and the field, with nothing summarised.
set -euo pipefail
quarn=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "summarize_command_test: $*" >&2; exit 1; }
for tool in rsvg-convert identify; do
  command -v "$tool" >/dev/null || fail "$tool is missing (librsvg2-bin, imagemagick)"
done

# doc NAME SCORE [WRONG_PROCESSOR]: a stability test of schema version 2 on processors 2 and 3.
doc() {
  local wrong=${3:-} rows='[]' count=0 verdict=stable status=0
  if [[ -n "$wrong" ]]; then
    rows="[{\"row\": 11, \"thread\": 1, \"processor\": $wrong}]" count=1 verdict=unstable status=3
  fi
  cat <<DOC
{"schemaVersion": 2, "mode": "stress",
 "library": {"version": "0.2.0", "instructionSet": "avx2"}, "machine": {"processor": "Test CPU"},
 "identity": {"hostName": "host-$1", "machineId": null,
              "jobEngine": {"kind": "slurm", "nodeName": "$1", "jobId": "9", "arrayJobId": "8", "arrayTaskId": "1"}},
 "settings": {"processors": [2, 3]},
 "warnings": [{"code": "low-load", "text": "far below full load"}],
 "runs": [{"run": 1, "score": $2, "wrongRowCount": $count, "wrongRows": $rows}],
 "summary": [{"phase": "stress", "workers": 2, "runs": 1, "score": {"median": $2}}],
 "wrongRowCount": $count, "notTested": [], "verdict": "$verdict", "error": null, "exitStatus": $status}
DOC
}

summarize() {  # summarize EXPECTED_STATUS ARGS...: runs it, keeps stdout and stderr
  local expected=$1 status=0
  shift
  "$quarn" summarize "$@" >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq $expected ]] || fail "summarize $* exited $status, not $expected: $(cat "$work/err")"
}

mkdir "$work/fleet"
for n in 1 2 3 4 5; do doc "n$n" $((40000 + n * 150)) >"$work/fleet/n$n.json"; done
# A node of schema version 1: its warning a text, its name the host name.
cat >"$work/fleet/old.json" <<'DOC'
{"schemaVersion": 1, "mode": "stress", "library": {"instructionSet": "avx2"},
 "machine": {"processor": "Test CPU"}, "conditions": {"hostName": "n6"},
 "warnings": ["the machine is busy"], "runs": [{"run": 1, "score": 40400, "wrongRowCount": 0, "wrongRows": []}],
 "summary": [{"phase": "stress", "workers": 2, "score": {"median": 40400}}],
 "wrongRowCount": 0, "notTested": [], "verdict": "stable", "exitStatus": 0}
DOC
echo "not a document" >"$work/fleet/notes.txt"

summarize 0 "$work/fleet"
grep -q "6 documents, 1 group: no node flagged" "$work/out" || fail "sound fleet: $(cat "$work/out")"
grep -qE '^ +n6 +stress +stable +40400 .*warnings: 1 without a code' "$work/out" ||
  fail "the schema 1 node: $(cat "$work/out")"

doc n7 13500 >"$work/fleet/n7.json"
summarize 5 "$work/fleet"
grep -q "n7: score 13500 is an outlier" "$work/out" || fail "slow node: $(cat "$work/out")"

doc n8 40500 3 >"$work/fleet/n8.json"
summarize 3 "$work/fleet" --chart "$work/fleet.svg"
grep -q "n8: computed wrongly: 1 wrong row on processor 3 \[$work/fleet/n8.json\]" "$work/out" ||
  fail "wrong row: $(cat "$work/out")"
grep -q "1 node computed wrongly (quarantine it), 1 node flagged otherwise" "$work/out" ||
  fail "closing line: $(cat "$work/out")"
# The same as a document, for scripts.
summarize 3 --json "$work/fleet" "$work/fleet/n1.json"
grep -q '"computedWrongly": \[$' "$work/out" && grep -q '"exitStatus": 3' "$work/out" &&
  grep -q '"documents": 9' "$work/out" || fail "the document: $(cat "$work/out")"
# The fleet's metrics: every node's series in one file the collector reads, n8's wrong row on
# its processor.
summarize 3 "$work/fleet" --metrics "$work/fleet.prom"
grep -q '^quarn_stability_rows_wrong_total{node="n8",processor="3"} 1$' "$work/fleet.prom" &&
  grep -q '^quarn_stability_verdict{node="n1",verdict="stable"} 1$' "$work/fleet.prom" ||
  fail "the fleet's metrics: $(cat "$work/fleet.prom")"
if command -v promtool >/dev/null; then
  promtool check metrics <"$work/fleet.prom" || fail "promtool refuses the fleet's metrics"
fi
# A rule loose enough keeps the slow node; the wrong row stays.
summarize 3 "$work/fleet" --outlier-min-percent 70
grep -q "n8: computed wrongly" "$work/out" && ! grep -q "n7: score" "$work/out" || fail "--outlier-min-percent: $(cat "$work/out")"

# The chart: a real renderer draws it, with the two flagged nodes circled and named.
rsvg-convert -o "$work/fleet.png" "$work/fleet.svg"
size=$(identify -format '%w %h' "$work/fleet.png")
[[ "$size" == "800 500" ]] || fail "the chart is $size, not 800 500"
[[ $(grep -c 'stroke="#d62728" stroke-width="3"/>' "$work/fleet.svg") -eq 3 ]] ||
  fail "the chart does not circle the two flagged nodes (and the legend's mark)"
grep -q '>n7</text>' "$work/fleet.svg" && grep -q '>n8</text>' "$work/fleet.svg" || fail "the chart does not name them"

# Bad documents: each is an entry of its own, flagged with the file and the field, and the
# rest is summarised; the wrong row of n8 still decides the status.
cp -r "$work/fleet" "$work/bad"
sed 's/"workers": 2/"workers": "two"/' "$work/fleet/n2.json" >"$work/bad/n2.json"
head -c 50 "$work/fleet/n3.json" >"$work/bad/n3.json"
echo '{}' >"$work/bad/n4.json"
: >"$work/bad/n5.json"
summarize 3 "$work/bad" --chart "$work/bad.svg"
grep -q "n2: cannot be read: summary\[0\].workers: expected a whole number.* \[$work/bad/n2.json\]" "$work/out" ||
  fail "a wrong type: $(cat "$work/out")"
grep -q "^  n3: cannot be read: not JSON" "$work/out" || fail "a cut file: $(cat "$work/out")"
grep -q "n4: cannot be read: schemaVersion: missing" "$work/out" || fail "{}: $(cat "$work/out")"
grep -q "n5: cannot be read: not JSON" "$work/out" || fail "an empty file: $(cat "$work/out")"
grep -q "n8: computed wrongly: 1 wrong row on processor 3" "$work/out" || fail "the wrong row is hidden: $(cat "$work/out")"
[[ -s "$work/bad.svg" ]] || fail "no chart"
rm "$work/bad/n8.json"
summarize 5 "$work/bad"
# Nothing readable: nothing summarised.
mkdir "$work/unreadable"
cp "$work/bad/n3.json" "$work/bad/n4.json" "$work/unreadable/"
summarize 2 "$work/unreadable"
grep -q "none of the 2 documents could be read; nothing was summarised" "$work/err" || fail "$(cat "$work/err")"
[[ ! -s "$work/out" ]] || fail "nothing readable, yet summarised"

# The expected nodes: from --expect, else from a folder's expected-nodes; each without a
# document is flagged. Without a list, the first line says a missing node cannot be told.
mkdir "$work/some"
cp "$work/fleet/n1.json" "$work/fleet/n2.json" "$work/fleet/n3.json" "$work/some/"
summarize 0 "$work/some"
head -n 1 "$work/out" | grep -q "^expected nodes not known" || fail "no word of the missing list: $(cat "$work/out")"
printf 'n1\nn2\n\n# spare\n  n3  \nn4\n' >"$work/some/expected-nodes"
summarize 5 "$work/some"
grep -q "^  n4: no document \[expected\]" "$work/out" || fail "the silent node: $(cat "$work/out")"
grep -q "3 documents of 4 nodes (4 expected)" "$work/out" || fail "$(cat "$work/out")"
printf 'n1\nn2\nn3\n' >"$work/three"
summarize 0 "$work/some" --expect "$work/three"
summarize 5 "$work/some" --expect <(printf 'n1\nn2\nn3\nn5\n')
grep -q "^  n5: no document" "$work/out" || fail "a list through a pipe: $(cat "$work/out")"
summarize 2 "$work/some" --expect "$work"
# A document cut short stands under its node, as the sbatch scripts name it.
head -c 30 "$work/fleet/n3.json" >"$work/some/n3-17_2.json"
rm "$work/some/n3.json"
summarize 5 "$work/some" --expect "$work/three"
grep -q "^  n3: cannot be read: not JSON .*\[$work/some/n3-17_2.json\]" "$work/out" && ! grep -q "n3: no document" "$work/out" ||
  fail "the cut document of n3: $(cat "$work/out")"
cp "$work/fleet/n3.json" "$work/some/n3.json"
rm "$work/some/n3-17_2.json"
summarize 2 "$work/some" --expect "$work/nothing-here"
grep -q "nothing-here: cannot read the list of expected nodes: No such file" "$work/err" || fail "$(cat "$work/err")"
# A stability test of part of the machine: flagged, unless allowed.
sed 's/"machine": {"processor": "Test CPU"}/"machine": {"processor": "Test CPU", "logicalProcessors": 4}/' \
  "$work/fleet/n1.json" >"$work/some/n1.json"
summarize 0 "$work/some" --expect "$work/three" --allow-partial
summarize 5 "$work/some" --expect "$work/three"
grep -q "^  n1: partial: 2 of 4 processors" "$work/out" || fail "the partial node: $(cat "$work/out")"
mkdir "$work/empty"
summarize 2 "$work/empty"
grep -q "the folder holds no \*.json document" "$work/err" || fail "empty folder: $(cat "$work/err")"
summarize 2 "$work/fleet" --chart "$work/fleet.png"
grep -q "must end in .svg" "$work/err" || fail "chart name: $(cat "$work/err")"
summarize 2 "$work/fleet" --outlier-k 0
summarize 2
echo "summarize_command_test: passed"
