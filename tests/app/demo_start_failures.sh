#!/usr/bin/env bash
# The demo as ./run starts it (demo/demo.sh) stops at once, with exit status
# 1 and one line saying which part and why and where its log is, when the
# private bus, the service-manager stand-in or the watchdog cannot start;
# and it comes up from a directory whose path alone is longer than a Unix
# socket's path may be.
#   demo_start_failures.sh SVCMGR_STANDIN SOURCE_DIR
set -euo pipefail
standin=$(realpath "$1") source_dir=$(realpath "$2")

# In a PID namespace of its own (demo/private-pids.sh), where every process
# it sees is one it started; skipped where the system refuses one (exit 77).
if [[ "${WARDENIX_PRIVATE_PIDS:-}" != 1 || $$ != 1 ]]; then
  exec "$source_dir/demo/private-pids.sh" --or-exit 77 bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/fake"

# program FILE TEXT: a shell program at FILE.
program() {
  printf '#!/bin/sh\n%s\n' "$2" >"$1"
  chmod +x "$1"
}
# A dbus-daemon that fails as the real one does on too long a socket path.
program "$work/fake/dbus-daemon" 'echo "Failed to bind socket: Socket name too long" >&2; exit 1'
program "$work/broken-standin" 'echo "cannot serve the bus: as this test wants" >&2; exit 1'
# Watchdogs: one that cannot start, one that asks the stand-in through the
# bus it was given and keeps the bus's address.
program "$work/failing-console" 'echo "cannot start: as this test wants" >&2; exit 3'
program "$work/asking-console" 'echo "$DBUS_SYSTEM_BUS_ADDRESS" >../address
exec dbus-send --system --print-reply --dest=org.freedesktop.systemd1 /org/freedesktop/systemd1 \
  org.freedesktop.systemd1.Manager.GetUnit string:FirebirdServerDefaultInstance.service'

failed=0
# demo NAME DIR STANDIN CONSOLE EXPECTED_STATUS EXPECTED_LINE [PATH_FIRST]:
# runs demo.sh in DIR with CONSOLE as its watchdog; its exit status, and its
# standard error's last line (without the line, none expected).
demo() {
  local name=$1 dir=$2 standin=$3 console=$4 expected=$5 line=$6 path=${7:-} status=0
  mkdir -p "$dir/bin"
  cp "$console" "$dir/bin/wardenix-console"
  PATH=${path:+$path:}$PATH "$source_dir/demo/demo.sh" "$dir" "$standin" \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
  local last
  last=$(tail -n 1 "$work/err")
  if [[ $status != "$expected" || ( -n "$line" && "$last" != "$line" ) || ( -z "$line" && -s "$work/err" ) ]]; then
    echo "$name: exit status $status (expected $expected); standard error:"
    cat "$work/err"
    [[ -z "$line" ]] || echo "expected its last line: $line"
    failed=1
  fi
  # Whatever came up has ended, and the socket's directory is gone.
  if pgrep -x dbus-daemon >/dev/null || pgrep -f "^$standin" >/dev/null; then
    echo "$name: left running:"; pgrep -a -f "dbus-daemon|standin"
    failed=1
  fi
  local address
  if [[ -f "$dir/address" ]]; then
    address=$(cut -d= -f2- "$dir/address")
    if [[ -n "$address" && -e "$(dirname "$address")" ]]; then
      echo "$name: the socket's directory $(dirname "$address") is left"
      failed=1
    fi
  fi
}

demo "no bus" "$work/no-bus" "$standin" "$work/asking-console" 1 \
  "./run: the private bus (dbus-daemon) did not come up: Failed to bind socket: Socket name too long (log: $work/no-bus/bus/dbus-daemon.log)" \
  "$work/fake"
demo "stand-in fails" "$work/broken" "$work/broken-standin" "$work/asking-console" 1 \
  "./run: the service-manager stand-in (wardenix-svcmgr-standin) did not come up: cannot serve the bus: as this test wants (log: $work/broken/bus/standin.log)"
demo "no stand-in" "$work/missing" "$work/missing-standin" "$work/asking-console" 1 \
  "./run: the service-manager stand-in did not come up: wardenix-svcmgr-standin ($work/missing-standin) not found"
demo "watchdog fails" "$work/no-watchdog" "$standin" "$work/failing-console" 1 \
  "./run: the watchdog (wardenix-console) cannot start: it ended with exit status 3 (log: its output above)"
# A directory 200 bytes deep: the watchdog reaches the stand-in, and ends
# with status 0.
deep="$work/$(printf 'd%.0s' {1..200})"
demo "deep directory" "$deep" "$standin" "$work/asking-console" 0 ""
[[ -f "$deep/address" ]] || { echo "deep directory: the watchdog did not run"; failed=1; }
exit "$failed"
