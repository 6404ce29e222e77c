#!/bin/bash
# The fleet's summary once every node's task has ended (deploy/slurm/submit submits it with
# --dependency=afterany on the array): quarn summarize on the results folder (with the nodes
# submit wrote to RESULTS/expected-nodes, so that a node without a document is flagged), its
# text in the job's log and its chart beside the documents. Every node it flags as computed
# wrongly is drained: a second path beside the Epilog, which never runs on a node whose
# slurmd died. The job's exit status is summarize's: 0 no node flagged, 3 a node computed
# wrongly, 5 a node flagged otherwise (no document, a document that cannot be read, a
# partial, failed, stopped or incomplete test, an outlier), 2 no readable document; 1 when a
# drain failed and nothing else was flagged.
#
# Settings: QUARN (the command), QUARN_RESULTS (the folder, required), QUARN_SUMMARY_ARGS
# (more options, e.g. "--outlier-k 5" or "--allow-partial"); from the environment, else from
# /etc/default/quarn-screen. Draining takes a user that may (root, or a Slurm operator).
#SBATCH --job-name=quarn-summary
#SBATCH --ntasks=1
#SBATCH --no-requeue
#SBATCH --output=quarn-summary-%j.log
set -uo pipefail
# The site's settings: /etc/default/quarn-screen, plain NAME=value lines (QUARN=/opt/quarn/
# bin/quarn, QUARN_RESULTS=/shared/quarn-results), exported for every command started here;
# the environment's own QUARN* values come first.
if [[ -e /etc/default/quarn-screen ]]; then
  names=("${!QUARN@}")
  given=$( ((${#names[@]} == 0)) || declare -p "${names[@]}")
  set -a
  # shellcheck source=/dev/null
  source /etc/default/quarn-screen || { echo "${0##*/}: cannot read /etc/default/quarn-screen" >&2; exit 1; }
  set +a
  eval "$given"
fi
results=${QUARN_RESULTS:?quarn-summary: QUARN_RESULTS names no results folder}
# shellcheck disable=SC2086 # QUARN_SUMMARY_ARGS is a list of options
summary=$("${QUARN:-quarn}" summarize "$results" --chart "$results/summary.svg" ${QUARN_SUMMARY_ARGS:-})
status=$?
printf '%s\n' "$summary"
# "  NODE: computed wrongly: 1 wrong row on processor 3 [FILE]": the first such line of each
# node.
drains=$(awk '/^  [^ ]+: computed wrongly: / { node = substr($1, 1, length($1) - 1)
    if (seen[node]++) next; line = $0; sub(/^  [^ ]+: /, "", line); sub(/ \[[^]]*\]$/, "", line)
    print node "\t" line }' <<<"$summary")
failed=false
while IFS=$'\t' read -r node what; do
  [[ -n $node ]] || continue
  reason="quarn: $what (summary job ${SLURM_JOB_ID:-})"
  # One drained already (by the Epilog) keeps its reason, which names the job.
  if scontrol show node -o "$node" 2>/dev/null | grep -qE '(^| )State=[A-Z+_]*DRAIN'; then
    echo "quarn-summary: $node is drained already"
    continue
  fi
  if scontrol update NodeName="$node" State=DRAIN Reason="${reason:0:200}"; then
    echo "quarn-summary: drained $node: $reason"
  else
    echo "quarn-summary: could not drain $node: $reason" >&2
    failed=true
  fi
done <<<"$drains"
if $failed && ((status == 0)); then status=1; fi
exit "$status"
