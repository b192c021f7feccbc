#!/bin/bash
# The README's Slurm recipe as written, on a single-node Slurm started here:
# munged, slurmctld and slurmd with their configuration and state under a
# temporary directory. 40 recordings, one broken, in an array of 4 tasks
# given the README's options: the pictures equal one local --batch run with
# them byte for byte, the broken recording's task failed with its diagnostic
# in its output file, the others completed. Then a second submission is
# cancelled midway and submitted again, and gives what an uninterrupted run
# gives, with no temporary file left.
# Needs root (munged runs as the munge user, slurmd starts jobs as any user).
set -uo pipefail
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
skip() { echo "batch_on_slurm: skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root"
for tool in munged slurmctld slurmd sbatch squeue scancel scontrol sinfo; do
    command -v "$tool" >/dev/null || skip "no $tool (tools/setup.sh test installs the Slurm packages)"
done
id munge >/dev/null 2>&1 || skip "no munge user"

tmp=$(mktemp -d /tmp/batch_on_slurm.XXXXXX)
chmod 755 "$tmp"
pids=()
cleanup() {
    for pid in "${pids[@]}" $(cat "$tmp"/munge/munged.pid 2>/dev/null); do
        kill "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "batch_on_slurm: FAILED: $*"
    for log in "$tmp"/log/*; do echo "--- $log"; tail -n 20 "$log"; done
    exit 1
}
# Polls `condition` every half second for at most `seconds`.
wait_for() {
    local seconds=$1; shift
    for _ in $(seq $((seconds * 2))); do "$@" && return 0; sleep 0.5; done
    return 1
}

mkdir -p "$tmp"/munge "$tmp"/log "$tmp"/state "$tmp"/spool "$tmp"/work
dd if=/dev/urandom of="$tmp"/munge/munge.key bs=1024 count=1 status=none
chown -R munge: "$tmp"/munge
chmod 700 "$tmp"/munge
chmod 400 "$tmp"/munge/munge.key
socket=$tmp/munge/munge.socket
runuser -u munge -- munged --force --key-file="$tmp"/munge/munge.key --socket="$socket" \
    --pid-file="$tmp"/munge/munged.pid --log-file="$tmp"/munge/munged.log \
    --seed-file="$tmp"/munge/munged.seed || fail "munged did not start"
wait_for 10 test -S "$socket" || fail "munged made no socket"

node=$(hostname -s)
conf=$tmp/slurm.conf
cat >"$conf" <<CONF
ClusterName=sonoslice
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=16817
SlurmdPort=16818
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=all Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$conf
slurmctld -D -i -f "$conf" >"$tmp"/log/slurmctld.out 2>&1 &
pids+=($!)
slurmd -D -f "$conf" >"$tmp"/log/slurmd.out 2>&1 &
pids+=($!)
node_idle() { [ "$(sinfo -h -n "$node" -o %t 2>/dev/null)" = idle ]; }
wait_for 60 node_idle || fail "the node did not become idle: $(sinfo 2>&1)"

# 40 recordings of 20 s, each its own tone, and one that is no recording.
cd "$tmp"/work || fail "no work directory"
mkdir recordings
/usr/bin/python3 - <<'PY' || fail "cannot make the recordings"
import math, struct, wave
for n in range(40):
    with wave.open(f"recordings/r{n:02d}.wav", "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * (200 + 37 * n) * i / 8000)))
                               for i in range(20 * 8000)))
PY
printf 'RIFF and then nothing of a recording' >recordings/r13.wav # position 13: task 1
ls recordings/*.wav | sort >recordings.list
export PATH=$build_dir:$PATH
script=$source_dir/tools/slurm/picture_array.sh

sonoslice --batch --full-scale --levels -120:0 recordings.list 2 local >/dev/null 2>"$tmp"/log/local.err
[ $? -eq 1 ] || fail "the local batch did not fail on the broken recording"

submit() { # the README's command, with the array's output files here
    sbatch --parsable "$@" --array=0-3 --output="$tmp/work/sonoslice-%A_%a.out" \
        "$script" recordings.list 2 pictures --full-scale --levels -120:0
}
job=$(timeout 300 bash -c "$(declare -f submit); script=$script tmp=$tmp submit --wait")
status=$?
[ -n "$job" ] || fail "sbatch gave no job id"
[ "$status" -ne 0 ] || fail "the array reported success although a recording is broken"
for task in 0 1 2 3; do
    state=$(scontrol show job "${job}_$task" | grep -o 'JobState=[A-Z]*' | head -1)
    expected=JobState=COMPLETED
    [ "$task" -eq 1 ] && expected=JobState=FAILED
    [ "$state" = "$expected" ] || fail "task $task: $state, not $expected"
done
grep -q "sonoslice: error: cannot read recording 'recordings/r13.wav'" \
    "sonoslice-${job}_1.out" || fail "task 1's output lacks the diagnostic: $(cat "sonoslice-${job}_1.out")"
diff -r local pictures >/dev/null || fail "the array's pictures differ from the local run's"

# Cancelled midway, then submitted again.
rm -rf pictures
job=$(submit) || fail "second sbatch failed"
some_pictures() { [ "$(find pictures -name '*.png' 2>/dev/null | wc -l)" -ge 20 ]; }
wait_for 120 some_pictures || fail "the second array made no pictures"
scancel "$job"
gone() { [ -z "$(squeue -h -j "$job" 2>/dev/null)" ]; }
wait_for 60 gone || fail "the cancelled array did not end"
made=$(find pictures -name '*.png' | wc -l)
total=$(find local -name '*.png' | wc -l)
[ "$made" -lt "$total" ] || fail "the array ended before it was cancelled ($made pictures)"
find pictures -name '*.png' -printf '%i %p\n' | sort >"$tmp"/made_before
job=$(timeout 300 bash -c "$(declare -f submit); script=$script tmp=$tmp submit --wait")
diff -r local pictures >/dev/null || fail "the resubmitted array's pictures differ from the local run's"
# -k: a picture finished before the cancel is the same file, not made again.
find pictures -name '*.png' -printf '%i %p\n' | sort >"$tmp"/made_after
[ -z "$(comm -23 "$tmp"/made_before "$tmp"/made_after)" ] ||
    fail "the resubmitted array made again pictures that were finished"
leftovers=$(find pictures -name '.*' | wc -l)
[ "$leftovers" -eq 0 ] || fail "$leftovers temporary files left"
echo "batch_on_slurm: passed ($made of $total pictures made before the cancel)"
