#!/bin/bash
# One node's benchmark, as one task of an array job (deploy/slurm/submit benchmark): one
# worker pinned on each processor the job may use (its whole node), repeated until the
# median score is stable, the result document written to the results folder under the node's
# name. Exit status 3 (a wrong picture) drains the node through the Epilog as the stability
# test does, though a benchmark cannot name the processor.
#
# Settings as for quarn-stress.sbatch: QUARN, QUARN_ARGS (e.g. "--runs 5"), QUARN_RESULTS.
#SBATCH --job-name=quarn-benchmark
#SBATCH --nodes=1
#SBATCH --exclusive
#SBATCH --output=quarn-benchmark-%A_%a.log
set -uo pipefail
quarn=${QUARN:-quarn}
node=${SLURMD_NODENAME:-$(hostname -s)}
results=${QUARN_RESULTS:-${SLURM_SUBMIT_DIR:-$PWD}/quarn-results-${SLURM_ARRAY_JOB_ID:-$SLURM_JOB_ID}}
mkdir -p "$results" || exit 1
document=$results/$node.json
[[ -e $document ]] && document=$results/$node-${SLURM_ARRAY_TASK_ID:-$SLURM_JOB_ID}.json
# The task by its array name: the last task's job id is the array's, and an update by that
# id would reach every task.
task=${SLURM_ARRAY_JOB_ID:+${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}}
scontrol update JobId="${task:-$SLURM_JOB_ID}" Comment="quarn-document=$document" ||
  echo "quarn-benchmark: the Epilog will not find the document (scontrol update failed)" >&2
# shellcheck disable=SC2086 # QUARN_ARGS is a list of options
"$quarn" --output "$document" ${QUARN_ARGS:-}
status=$?
echo "quarn-benchmark: node $node, exit status $status, document $document"
exit "$status"
