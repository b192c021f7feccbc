#!/usr/bin/env bash
# tools/slurm/picture_array.sh run as Slurm runs it, through the array
# variables, without a Slurm: the tasks of a 0-based array, given
# `--colormap gray --size 64` after the README's arguments, picture together
# what one local batch with those options does, byte for byte (grey PNG
# files); a node without sonoslice on its PATH runs the one SONOSLICE names.
# A 1-based array, a stepped one, no array, a --shard of the user's and no
# sonoslice at all are refused in every task, with the fix, before anything
# is pictured.
#
#   slurm_array_script.sh DIRECTORY_OF_SONOSLICE
set -uo pipefail
export LC_ALL=C
bin=$(cd "$1" && pwd)
script=$(cd "$(dirname "$0")/.." && pwd)/tools/slurm/picture_array.sh
fail() { echo "slurm_array_script: FAILED: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || fail "no work directory"

mkdir recordings
for n in 0 1 2 3 4 5 6; do
    "$bin/make_example_recording" "recordings/r$n.wav" $((4 + n)) || fail "cannot make a recording"
done
ls recordings/*.wav >recordings.list
"$bin/sonoslice" --batch --colormap gray --size 64 recordings.list 2 local >/dev/null ||
    fail "the local batch failed"

# Three tasks, as Slurm starts them: the array's variables and the script's
# arguments; the middle one on a node whose PATH lacks sonoslice.
for task in 0 1 2; do
    path=$bin:$PATH
    named=
    if [ "$task" -eq 1 ]; then path=/usr/bin:/bin; named=$bin/sonoslice; fi
    env PATH="$path" ${named:+SONOSLICE="$named"} SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=3 \
        SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=2 SLURM_CPUS_PER_TASK=2 \
        bash "$script" recordings.list 2 pictures --colormap gray --size 64 \
        >"task$task.out" 2>"task$task.err" || fail "task $task: $(cat "task$task.err")"
done
diff -r local pictures >/dev/null || fail "the tasks' pictures differ from the local batch's"
while IFS= read -r png; do
    read -r width colour_type < <(od -An -tu1 -j16 -N10 "$png" | awk '{print $4, $10}')
    [ "$width" = 64 ] && [ "$colour_type" = 0 ] || fail "$png is not a 64-pixel grey picture"
done < <(find pictures -name '*.png')
[ "$(cat task*.out | wc -l)" -eq "$(find pictures -name '*.png' | wc -l)" ] ||
    fail "the tasks did not list each picture once"

# Refused: ID COUNT MIN MAX, status, what the message must say, arguments.
while IFS='|' read -r id count first last status message arguments; do
    rm -rf pictures
    env PATH="$bin:$PATH" ${id:+SLURM_ARRAY_TASK_ID=$id} ${count:+SLURM_ARRAY_TASK_COUNT=$count} \
        ${first:+SLURM_ARRAY_TASK_MIN=$first} ${last:+SLURM_ARRAY_TASK_MAX=$last} \
        bash "$script" recordings.list 2 pictures $arguments >out.txt 2>err.txt
    got=$?
    case_name="task $id of $count ($first-$last) $arguments"
    [ "$got" -eq "$status" ] || fail "$case_name: status $got, not $status: $(cat err.txt)"
    grep -qF -- "$message" err.txt || fail "$case_name: '$(cat err.txt)' lacks '$message'"
    [ ! -e pictures ] || fail "$case_name: pictured although refused"
done <<'CASES'
16|16|1|16|2|indices start at 0: this array of 16 tasks reaches index 16, so some entries|
1|16|1|16|2|submit it with --array=0-15|
16|16|||2|submit it with --array=0-15|
0|8|0|14|2|reaches index 14|
||||2|not a task of a job array|
0|2|0|1|2|--shard: the array gives each task its --shard itself|--colormap gray --shard 1/2
CASES
SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_COUNT=1 bash "$script" >/dev/null 2>err.txt
[ $? -eq 2 ] && grep -qF 'LIST STEP PICTURES [OPTIONS...]' err.txt || fail "no arguments: $(cat err.txt)"
env PATH=/usr/bin:/bin SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_COUNT=1 \
    bash "$script" recordings.list 2 pictures >/dev/null 2>err.txt
[ $? -eq 127 ] && grep -qF "give its path in SONOSLICE" err.txt || fail "no sonoslice: $(cat err.txt)"
echo "slurm_array_script: passed"
