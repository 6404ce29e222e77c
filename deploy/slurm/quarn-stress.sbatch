#!/bin/bash
# One node's stability test, as one task of an array job (deploy/slurm/submit makes one task
# per node): one worker pinned on each processor the job may use (its whole node: the job is
# exclusive), every row checked, the result document written to the results folder as
# NODE-TASK.json. The job's exit status is quarn's: 3 when the node computed wrongly. The
# Epilog (quarn-epilog) judges the node by the document and drains it, naming the processors.
#
# Settings, from the environment of sbatch, else /etc/default/quarn-screen: QUARN (the
# command, default quarn), QUARN_DURATION (default 10m), QUARN_ARGS (more options),
# QUARN_RESULTS (the folder, default quarn-results-ARRAYJOBID in the folder sbatch ran in;
# its path must have no blanks).
#SBATCH --job-name=quarn-stress
#SBATCH --nodes=1
#SBATCH --exclusive
#SBATCH --no-requeue
#SBATCH --output=quarn-stress-%A_%a.log
set -uo pipefail
job_name='quarn-stress'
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
quarn=${QUARN:-quarn}
node=${SLURMD_NODENAME:-$(hostname -s)}
results=${QUARN_RESULTS:-${SLURM_SUBMIT_DIR:-$PWD}/quarn-results-${SLURM_ARRAY_JOB_ID:-$SLURM_JOB_ID}}
mkdir -p "$results" || exit 1
# The task as squeue shows it (812_4): an update by the last task's own id, the array's,
# would reach every task.
task=${SLURM_ARRAY_JOB_ID:+${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}}
task=${task:-$SLURM_JOB_ID}
# A name of this task's own, created here and now: two tasks on one node never share one.
document=$results/$node-$task.json
if ! (set -o noclobber && : >"$document") 2>/dev/null; then
  echo "$job_name: cannot create $document (there already, or the folder is not writable)" >&2
  exit 1
fi
# Where the Epilog finds the document: in the job's record, which it can read.
scontrol update JobId="$task" Comment="quarn-document=$document" ||
  echo "$job_name: the Epilog will not find the document (scontrol update failed)" >&2
# quarn runs in the background so that this shell can pass on the signal that submit's
# --signal sends it alone (USR1, ahead of the time limit) as the request to stop (TERM); a
# signal Slurm sends the whole job reaches quarn itself, and this shell only waits. Either
# way quarn writes its document, and its exit status is the job's.
forwarded=false
# shellcheck disable=SC2317 # called by the trap
forward() {
  trapped=true
  $forwarded || kill -TERM "$quarn_pid" 2>/dev/null
  forwarded=true
}
trap forward USR1
trap 'trapped=true' TERM INT HUP
# shellcheck disable=SC2086 # QUARN_ARGS is a list of options
"$quarn" --stress "${QUARN_DURATION:-10m}" --output "$document" ${QUARN_ARGS:-} &
quarn_pid=$!
# wait returns early for a trapped signal; then it is waited for again. 127: no such child
# any more, its status already taken (or quarn not found).
status=127
while :; do
  trapped=false
  wait "$quarn_pid"
  got=$?
  ((got == 127)) && break
  status=$got
  $trapped || break
done
# A claim that quarn never filled (it could not start) is no document.
[[ -s $document ]] || rm -f "$document"
echo "$job_name: node $node, exit status $status, document $document"
exit "$status"
