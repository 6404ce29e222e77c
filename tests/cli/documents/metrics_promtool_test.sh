#!/usr/bin/env bash
# Prometheus's own check of the metrics of every kind of document: `promtool check metrics`
# (it exits 3 for a metric without HELP or a counter without _total) on each text that
# metrics_text_dump writes. Skipped (77), saying so, where promtool is not installed
# (Debian's package prometheus; scripts/packages puts it in the test group).
# Usage: metrics_promtool_test.sh METRICS_TEXT_DUMP
set -euo pipefail
dump=$1
if ! command -v promtool >/dev/null; then
  echo "SKIPPED: promtool is not installed (Debian package prometheus)"
  exit 77
fi
tmp=$(mktemp -d /tmp/quarn-metrics-promtool.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
"$dump" "$tmp"
files=("$tmp"/*.prom)
[[ ${#files[@]} -ge 10 ]] || { echo "FAILED: only ${#files[@]} metrics texts were written" >&2; exit 1; }
status=0
for file in "${files[@]}"; do
  if ! out=$(promtool check metrics <"$file" 2>&1); then
    echo "FAILED: promtool check metrics refused $(basename "$file"): $out" >&2
    status=1
  elif [[ -n $out ]]; then
    # promtool exits 0 for some lint findings and only prints them.
    echo "FAILED: promtool check metrics found in $(basename "$file"): $out" >&2
    status=1
  fi
done
[[ $status -ne 0 ]] || echo "promtool check metrics accepts all ${#files[@]} metrics texts"
exit "$status"
