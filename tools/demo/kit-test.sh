#!/usr/bin/env bash
# Tests of scripts/demo-kit.sh's watch over an installed updater, with stand-ins that hand over
# from process to process the way a self-update does: copies of bash installed as
# HOME/veskupdater and HOME/veskupdater.new.exe, each starting the next and ending at once.
set -euo pipefail
trap 'echo "kit-test.sh:$LINENO: $BASH_COMMAND failed" >&2' ERR
cd "$(dirname "$0")/../.."
source scripts/demo-kit.sh

work=$(mktemp -d)
home=$work/home
mkdir -p "$home"
cp /bin/bash "$home/veskupdater"
cp /bin/bash "$home/veskupdater.new.exe"
# Stand-ins that are to wait read from this pipe, which nobody writes to, in bash itself.
mkfifo "$work/never"
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
finish() {
  kit_kill_updaters "$home" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap finish EXIT

# The old program starts the new copy and ends; the copy starts the replaced program and ends;
# that one writes its process id and runs until it is killed. Each notes its process id.
cat >"$work/old.sh" <<SH
echo \$\$ >>"$work/chain.log"
sleep 0.3
"$home/veskupdater.new.exe" "$work/copy.sh" &
exit 0
SH
cat >"$work/copy.sh" <<SH
echo \$\$ >>"$work/chain.log"
"$home/veskupdater" "$work/replaced.sh" &
exit 0
SH
cat >"$work/replaced.sh" <<SH
echo \$\$ >>"$work/chain.log"
echo \$\$ >"$work/replaced.pid"
read -r -u 3 3<>"$work/never"
SH
# How long a look at /proc takes here, to give the wait below time for a few.
start=$(date +%s%N)
kit_updater_pids "$home" >/dev/null
look=$((($(date +%s%N) - start) / 1000000))
settle=$((300 + 3 * look))
settle=$(printf '%d.%03d' $((settle / 1000)) $((settle % 1000)))

echo "== the wait lasts through a self-update's two hand-overs (a look takes $look ms)"
for trial in $(seq 1 "${KIT_TEST_TRIALS:-5}"); do
  rm -f "$work/replaced.pid"
  "$home/veskupdater" "$work/old.sh" &
  kit_wait_exec $! "$home/veskupdater" || fail "trial $trial: the shell's child never became the updater"
  kit_wait_updaters "$home" 60 &
  waiter=$!
  for _ in $(seq 1 200); do
    [ -s "$work/replaced.pid" ] && break
    sleep 0.05
  done
  replaced=$(cat "$work/replaced.pid" 2>/dev/null || true)
  [ -n "$replaced" ] || fail "trial $trial: the replaced program never started"
  sleep "$settle"
  kill -0 $waiter 2>/dev/null || fail "trial $trial: the wait ended while the updater ran"
  [ -z "$replaced" ] || kill "$replaced"
  if ! wait $waiter; then
    fail "trial $trial: the wait did not end with the updater"
  fi
  [ $failed -eq 0 ] || break
done

echo "== a look finds the updater, its deleted program and the new copy, and no other"
"$home/veskupdater" -c 'read -r -u 3' 3<>"$work/never" &
a=$!
"$home/veskupdater.new.exe" -c 'read -r -u 3' 3<>"$work/never" &
b=$!
cp /bin/bash "$work/other"
"$work/other" -c 'read -r -u 3' 3<>"$work/never" &
c=$!
kit_wait_exec $a "$home/veskupdater"
kit_wait_exec $b "$home/veskupdater.new.exe"
kit_wait_exec $c "$work/other"
# Replaced as a self-update does it, by a rename over it, and deleted.
cp /bin/bash "$work/fresh"
mv "$work/fresh" "$home/veskupdater"
rm "$home/veskupdater.new.exe"
seen=$(kit_updater_pids "$home" | sort -n | tr '\n' ' ')
expected=$(printf '%s\n' $a $b | sort -n | tr '\n' ' ')
[ "$seen" = "$expected" ] || fail "the look found '$seen', not '$expected'"
kill $a $b $c
wait $a $b $c 2>/dev/null || true
cp /bin/bash "$home/veskupdater.new.exe"
kit_updaters_gone "$home" || fail "ended updaters are still found: $(kit_updater_pids "$home")"

echo "== killing in the middle of a self-update leaves none of its processes"
for delay in 0.1 0.25 0.28 0.3 0.32 0.35 0.5; do
  rm -f "$work/chain.log"
  "$home/veskupdater" "$work/old.sh" &
  kit_wait_exec $! "$home/veskupdater"
  disown $! # killed on purpose: no word of it from the shell
  sleep $delay
  kit_kill_updaters "$home"
  sleep 0.5 # a process started just before the kill has noted itself by now
  while read -r pid; do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" != "$home/veskupdater" ] &&
      [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" != "$home/veskupdater.new.exe" ] ||
      fail "killed after $delay s: process $pid runs on"
  done <"$work/chain.log"
  kill $(cat "$work/replaced.pid" 2>/dev/null) 2>/dev/null || true
  rm -f "$work/replaced.pid"
done

[ $failed -eq 0 ] && echo "all passed"
exit $failed
