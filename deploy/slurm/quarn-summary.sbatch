#!/bin/bash
# The fleet's summary once every node's task has ended (deploy/slurm/submit submits it with
# --dependency=afterany on the array): quarn summarize on the results folder, its text in
# the job's log and its chart beside the documents. The job's exit status is summarize's:
# 0 no node flagged, 3 a node computed wrongly, 5 a node flagged otherwise, 2 a document
# that cannot be read.
#
# Settings: QUARN (the command), QUARN_RESULTS (the folder, required), QUARN_SUMMARY_ARGS
# (more options, e.g. "--outlier-k 5").
#SBATCH --job-name=quarn-summary
#SBATCH --ntasks=1
#SBATCH --output=quarn-summary-%j.log
set -uo pipefail
results=${QUARN_RESULTS:?quarn-summary: QUARN_RESULTS names no results folder}
# shellcheck disable=SC2086 # QUARN_SUMMARY_ARGS is a list of options
"${QUARN:-quarn}" summarize "$results" --chart "$results/summary.svg" ${QUARN_SUMMARY_ARGS:-}
