#!/bin/bash
# One node's stability test, as one task of an array job (deploy/slurm/submit makes one task
# per node): one worker pinned on each processor the job may use (its whole node: the job is
# exclusive), every row checked, the result document written to the results folder under the
# node's name. The job's exit status is quarn's: 3 when the node computed wrongly, which the
# Epilog (quarn-epilog) turns into a drained node with the processors in the reason.
#
# Settings, from the environment of sbatch: QUARN (the command, default quarn),
# QUARN_DURATION (default 10m), QUARN_ARGS (more options), QUARN_RESULTS (the folder, default
# quarn-results-ARRAYJOBID in the folder sbatch ran in; its path must have no blanks).
#SBATCH --job-name=quarn-stress
#SBATCH --nodes=1
#SBATCH --exclusive
#SBATCH --output=quarn-stress-%A_%a.log
set -uo pipefail
quarn=${QUARN:-quarn}
node=${SLURMD_NODENAME:-$(hostname -s)}
results=${QUARN_RESULTS:-${SLURM_SUBMIT_DIR:-$PWD}/quarn-results-${SLURM_ARRAY_JOB_ID:-$SLURM_JOB_ID}}
mkdir -p "$results" || exit 1
# A second task on a node already tested (when nodes were busy at the start) keeps the
# first one's document.
document=$results/$node.json
[[ -e $document ]] && document=$results/$node-${SLURM_ARRAY_TASK_ID:-$SLURM_JOB_ID}.json
# Where the Epilog finds the document: in the job's record, which it can read. The task is
# named as the array's: the last task's job id is the array's, and an update by that id
# would reach every task.
task=${SLURM_ARRAY_JOB_ID:+${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}}
scontrol update JobId="${task:-$SLURM_JOB_ID}" Comment="quarn-document=$document" ||
  echo "quarn-stress: the Epilog will not find the document (scontrol update failed)" >&2
# shellcheck disable=SC2086 # QUARN_ARGS is a list of options
"$quarn" --stress "${QUARN_DURATION:-10m}" --output "$document" ${QUARN_ARGS:-}
status=$?
echo "quarn-stress: node $node, exit status $status, document $document"
exit "$status"
