#!/bin/bash
# One task of a Slurm job array over a list of recordings: task I of N
# pictures the list's entries at positions I, I+N, I+2N, ... Submit it as
#   sbatch --array=0-(N-1) tools/slurm/picture_array.sh LIST STEP PICTURES [OPTIONS...]
# from a directory every node sees (the list's relative paths, LIST and
# PICTURES are read from there). OPTIONS go to sonoslice as they are
# (--colormap gray, --format npy, --index, ...; a --jobs of yours replaces
# the task's CPU count). sonoslice is the one on the node's PATH, or the one
# SONOSLICE names (sbatch passes on the submitting shell's environment).
# Submitting it again after failures or preemption finishes the work: -k
# lists a finished picture without making it again. The task's status is
# sonoslice's: 0 when every entry of its share was pictured, 1 when one could
# not be (its output file says which), 2 for a command line sonoslice
# refused; this script refuses with 2 an array whose indices are not 0 to
# N-1, and with 127 a node without sonoslice.
#SBATCH --job-name=sonoslice
#SBATCH --cpus-per-task=1
#SBATCH --output=sonoslice-%A_%a.out
set -euo pipefail
usage="usage: sbatch --array=0-(N-1) picture_array.sh LIST STEP PICTURES [OPTIONS...]"
refuse() { # status, message
    echo "picture_array.sh: error: $2" >&2
    exit "$1"
}
[ $# -ge 1 ] || refuse 2 "$usage"
list=$1
step=${2:-3}
pictures=${3:-pictures}
shift $(($# < 3 ? $# : 3))

id=${SLURM_ARRAY_TASK_ID:-}
count=${SLURM_ARRAY_TASK_COUNT:-}
[ -n "$id" ] && [ -n "$count" ] ||
    refuse 2 "not a task of a job array (no SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT): $usage"
# The shares are the indices 0 to N-1: an array reaching beyond N-1 leaves
# some shares to no task, so every one of its tasks refuses, not only those
# out of range.
last=${SLURM_ARRAY_TASK_MAX:-$id}
last=$((last > id ? last : id))
if [ "$last" -ge "$count" ]; then
    refuse 2 "array indices start at 0: this array of $count tasks reaches index $last, so some \
entries of the list would be pictured by no task; submit it with --array=0-$((count - 1))"
fi
for option in "$@"; do
    case $option in
    --sh*) refuse 2 "$option: the array gives each task its --shard itself" ;;
    esac
done

sonoslice=${SONOSLICE:-sonoslice}
command -v "$sonoslice" >/dev/null ||
    refuse 127 "no $sonoslice on node $(hostname): put sonoslice on every node's PATH (its package, \
or cmake --install), or give its path in SONOSLICE"
exec "$sonoslice" --batch --shard "$id/$count" -k --jobs "${SLURM_CPUS_PER_TASK:-1}" "$@" \
    -- "$list" "$step" "$pictures"
