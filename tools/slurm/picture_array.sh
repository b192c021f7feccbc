#!/bin/bash
# One task of a Slurm job array over a list of recordings: task I of N
# pictures the list's entries at positions I, I+N, I+2N, ... Submit it as
#   sbatch --array=0-(N-1) tools/slurm/picture_array.sh LIST STEP PICTURES
# from a directory every node sees (the list's relative paths, LIST and
# PICTURES are read from there). Submitting it again after failures or
# preemption finishes the work: -k lists a finished picture without making
# it again. The task's status is sonoslice's: 0 when every entry of its share
# was pictured, 1 when one could not be (its output file says which), 2 for
# a command line sonoslice refused.
#SBATCH --job-name=sonoslice
#SBATCH --cpus-per-task=1
#SBATCH --output=sonoslice-%A_%a.out
set -euo pipefail
list=${1:?usage: sbatch --array=0-(N-1) picture_array.sh LIST [STEP [PICTURES]]}
step=${2:-3}
pictures=${3:-pictures}
exec sonoslice --batch --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" -k \
    --jobs "${SLURM_CPUS_PER_TASK:-1}" "$list" "$step" "$pictures"
