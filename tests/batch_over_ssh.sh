#!/usr/bin/env bash
# The README's batch commands for real: the multi-machine form against a
# second host on this machine (an OpenSSH server of its own on 127.0.0.1, for
# an account of its own) plus the local one, and the resumable form killed
# midway and run again. Skips, saying why on one line, where an account
# cannot be added or sshd cannot start.
#
#   batch_over_ssh.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
say() { echo "batch_over_ssh: $*"; }
skip() { say "skipped: $*"; exit 0; }
fail() { say "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "adding an account and starting sshd need root"
[ -x /usr/sbin/sshd ] || skip "no /usr/sbin/sshd (openssh-server)"
command -v rsync >/dev/null || skip "no rsync, which parallel needs to move files"

work=$(mktemp -d)
chmod 755 "$work" # the account's home lies below it
account="sonoslice-batch-$$"
home="$work/home"
sshd_pid=""
account_added=""
finish() {
    [ -z "$sshd_pid" ] || kill "$sshd_pid" 2>/dev/null || true
    [ -z "$account_added" ] || userdel "$account" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

# --- the second host -------------------------------------------------------
useradd --home-dir "$home" --create-home --shell /bin/bash --user-group "$account" \
    2>"$work/useradd.log" || skip "cannot add an account: $(head -n 1 "$work/useradd.log")"
account_added=yes
usermod -p '*' "$account" # no password, but not locked: keys only

mkdir -p "$work/sshd" /run/sshd
ssh-keygen -q -t ed25519 -N "" -f "$work/sshd/host_key"
ssh-keygen -q -t ed25519 -N "" -f "$work/client_key"
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/sshd/config" <<EOF
ListenAddress 127.0.0.1:$port
HostKey $work/sshd/host_key
PidFile $work/sshd/sshd.pid
AllowUsers $account
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
UsePAM no
StrictModes yes
PermitUserEnvironment PATH
EOF
/usr/sbin/sshd -D -e -f "$work/sshd/config" 2>"$work/sshd/log" &
sshd_pid=$!

install -d -m 700 -o "$account" -g "$account" "$home/.ssh"
install -m 600 -o "$account" -g "$account" "$work/client_key.pub" "$home/.ssh/authorized_keys"
# As the README tells a user: cmake --install to a prefix on the account's PATH.
cmake --install "$build" --prefix "$home/.local" >/dev/null
chown -R "$account:$account" "$home/.local"
echo "PATH=$home/.local/bin:/usr/local/bin:/usr/bin:/bin" >"$home/.ssh/environment"
chown "$account:$account" "$home/.ssh/environment"

cat >"$work/ssh_config" <<EOF
Host remote this-machine
    HostName 127.0.0.1
    Port $port
    IdentityFile $work/client_key
    IdentitiesOnly yes
    BatchMode yes
    HostKeyAlias sonoslice-test-host
    StrictHostKeyChecking yes
    UserKnownHostsFile $work/known_hosts
EOF
echo "sonoslice-test-host $(cat "$work/sshd/host_key.pub")" >"$work/known_hosts"
export PARALLEL_SSH="ssh -F $work/ssh_config"
export PARALLEL="--will-cite"
export PATH="$build:$PATH" # the local host runs the build itself

for _ in $(seq 100); do
    $PARALLEL_SSH "$account@remote" true 2>/dev/null && break
    kill -0 "$sshd_pid" 2>/dev/null || skip "sshd cannot start: $(tail -n 1 "$work/sshd/log")"
    sleep 0.1
done
remote_sonoslice=$($PARALLEL_SSH "$account@remote" 'command -v sonoslice') ||
    fail "sonoslice is not on the remote account's PATH"
[ "$remote_sonoslice" = "$home/.local/bin/sonoslice" ] || fail "remote runs $remote_sonoslice"
say "second host: $account@127.0.0.1:$port"

# --- a dozen recordings, one broken, one with a space in its name ----------
cd "$work"
mkdir recordings
for i in $(seq 1 10); do
    "$build/make_example_recording" "recordings/rec$i.wav" $((3 + i)) 8000 >/dev/null
done
"$build/make_example_recording" "recordings/with space.wav" 7 8000 >/dev/null
echo "not a recording" >recordings/broken.wav
chmod -R a+rX recordings

mkdir expected
for recording in recordings/*.wav; do
    name=$(basename "$recording" .wav)
    "$build/sonoslice" --jobs 1 --size 64 "$recording" 3 "expected/$name" >/dev/null 2>&1 || true
done

# --- the README's multi-machine command, as written, with these hosts -------
# (this machine reached over ssh as a second name: GNU parallel runs the jobs
# of ":" in --workdir's empty directory too)
status=0
find recordings -name '*.wav' -print0 |
    RSYNC_OLD_ARGS=1 parallel -0 --sshlogin "2/$account@remote,2/$account@this-machine" \
        --workdir ... --transferfile {} --return pictures/{/.} --cleanup --joblog runs.log \
        sonoslice --jobs 1 --size 64 {} 3 pictures/{/.} >listed.txt 2>errors.txt || status=$?

[ "$status" -eq 1 ] || fail "parallel should count one failed run, got $status: $(cat errors.txt)"
grep -q "^sonoslice: error: .*broken.wav" errors.txt || fail "no diagnostic for broken.wav"
[ "$(grep -c . runs.log)" -eq 13 ] || fail "runs.log does not record the 12 runs: $(cat runs.log)"
grep -q "@remote" runs.log && grep -q "@this-machine" runs.log ||
    fail "the runs did not go to both hosts: $(cat runs.log)"
[ "$(awk -F'\t' 'NR > 1 && $7 != 0' runs.log | wc -l)" -eq 1 ] || fail "not exactly one failed run"
diff -r expected pictures >/dev/null || fail "pictures differ from a local run: $(diff -rq expected pictures | head -n 3)"
[ "$(find pictures -name '*.png' | wc -l)" -eq "$(find expected -name '*.png' | wc -l)" ] ||
    fail "pictures missing"
left=$(find "$home" -mindepth 1 -type f \( -path "$home/.local/*" -o -path "$home/.ssh/*" \
    -o -path "$home/.bash*" -o -path "$home/.profile" \) -prune -o -type f -print)
[ -z "$left" ] || fail "--cleanup left files on the second host: $left"
say "multi-machine batch: 12 runs over 2 hosts, pictures identical to a local run, nothing left behind"

# --- resume: kill a batch midway, run it again ------------------------------
mkdir long
for i in $(seq 1 12); do
    "$build/make_example_recording" "long/take$i.wav" 40 44100 >/dev/null
done
resume_batch() {
    find long -name '*.wav' -print0 | sort -z |
        parallel -0 --jobs 2 --joblog resume.log "$@" \
            sonoslice --jobs 1 --size 300 {} 2 resumed/{/.} >/dev/null 2>&1
}
resume_batch &
batch=$!
parallel_pid=""
for _ in $(seq 600); do
    parallel_pid=$(pgrep -P "$batch" -x parallel || pgrep -f -n "parallel -0 --jobs 2 --joblog resume.log" || true)
    [ -f resume.log ] && [ "$(grep -c . resume.log)" -ge 4 ] && break
    sleep 0.05
done
[ -n "$parallel_pid" ] || fail "parallel did not start"
kill -INT "$parallel_pid"
wait "$batch" || true
finished=$(awk -F'\t' 'NR > 1 && $7 == 0 && $8 == 0 {print $9}' resume.log | sed 's/.*long\/\(take[0-9]*\)\.wav.*/\1/' | sort)
finished_num=$(echo "$finished" | grep -c . || true)
[ "$finished_num" -ge 1 ] && [ "$finished_num" -lt 12 ] ||
    fail "the batch was not interrupted midway ($finished_num of 12 finished)"
for name in $finished; do
    stat -c '%n %Y.%y' resumed/"$name"/*.png
done | sort >before.txt

resume_batch --resume-failed || fail "the resumed batch failed"
for name in $finished; do
    stat -c '%n %Y.%y' resumed/"$name"/*.png
done | sort >after.txt
cmp -s before.txt after.txt || fail "finished recordings were pictured again"
[ "$(awk -F'\t' 'NR > 1 && $7 == 0' resume.log | wc -l)" -eq 12 ] ||
    fail "the joblog does not record 12 finished runs"
for i in $(seq 1 12); do
    [ "$(find "resumed/take$i" -name 'from_*.png' | wc -l)" -eq 20 ] ||
        fail "resumed/take$i does not hold its 20 pictures"
done
[ -z "$(find resumed -name '.*.tmp')" ] || fail "temporary files left behind"
pngcheck -q resumed/*/*.png >&2 || fail "a picture is not whole"
say "resume: interrupted after $finished_num of 12, the rest pictured, none again"
say "ok"
