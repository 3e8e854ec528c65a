#!/usr/bin/env bash
# Runs COMMAND as on a machine whose kernel refuses 32-bit programs: in a
# private user, mount and PID namespace whose own binfmt_misc (Linux 6.7 and
# later allow one per user namespace) hands every 32-bit x86 ELF program to
# /bin/false. The host's registrations and processes are untouched.
#   scripts/i386-vm/refuse-32bit.sh COMMAND [ARG...]
# For trying the emulated machine's path end to end where the kernel runs
# 32-bit programs, for example a whole CI run from a clean clone:
#   scripts/i386-vm/refuse-32bit.sh env CI=true bash .ci/run
# Needs root: user and group ids 0-65535 are mapped onto themselves, so files
# keep their owners and apt-get works inside.
set -euo pipefail
[[ $# -ge 1 ]] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
[[ $(id -u) == 0 ]] || { echo "refuse-32bit.sh: needs root" >&2; exit 2; }
sync_dir=$(mktemp -d)
mkfifo "$sync_dir/go"
unshare --user --mount --pid --fork --kill-child bash -c '
  set -e
  read -r _ <"$1"            # until the parent has written the id maps
  mount --make-rprivate /
  mount -t proc proc /proc
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  printf "%s" ":refuse-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/bin/false:" \
    >/proc/sys/fs/binfmt_misc/register
  shift
  exec "$@"' refuse-32bit "$sync_dir/go" "$@" &
child=$!
# timeout(1) and ^C signal this script: pass it on (unshare ignores SIGTERM;
# its child, process 1 of the namespace, takes the rest with it).
trap 'kill -KILL "$child" 2>/dev/null' TERM INT HUP
for _ in $(seq 100); do
  [[ "$(readlink /proc/$child/ns/user 2>/dev/null)" != "$(readlink /proc/self/ns/user)" ]] && break
  sleep 0.05
done
echo "0 0 65536" >/proc/$child/uid_map
echo "0 0 65536" >/proc/$child/gid_map
echo go >"$sync_dir/go"
rm -rf "$sync_dir"
status=0
wait "$child" || status=$?
while kill -0 "$child" 2>/dev/null; do wait "$child" || status=$?; done
exit "$status"
