#!/usr/bin/env bash
# The demo proper, as ./run starts it (in a PID namespace of its own where
# the system allows one: demo/private-pids.sh): starts the private bus with
# the service-manager stand-in, runs the watchdog in DIR/bin until it quits
# (Ctrl+C, or SIGTERM or SIGHUP to this script), then stops the bus and
# whatever the demo started. When the bus, the stand-in or the watchdog
# cannot start, one line says which, why and where its log is, and the exit
# status is 1.
#   demo.sh DIR STANDIN [WATCHDOG ARGUMENTS]...
set -euo pipefail
demo=$1 standin=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

# The bus's start and stop run in this shell, so that its processes are this
# shell's children and are reaped the moment they end. Its lines speak for
# ./run, which starts this script.
bus_me=./run
# shellcheck source=demo/private-bus.sh
. "$here/private-bus.sh" functions

watchdog=
stop_demo() {
  # A watchdog that did not quit in time ends with the demo.
  [[ -z "$watchdog" ]] || kill -KILL "$watchdog" 2>/dev/null || true
  stop "$demo/bus" || true
  # In the demo's own PID namespace, the kernel ends the rest with it;
  # outside, the servers started from the demo's own copy are ended.
  [[ "${WARDENIX_PRIVATE_PIDS:-}" == 1 && $$ == 1 ]] || pkill -KILL -f "^$demo/bin/DAZEVAVIZ.EXE" 2>/dev/null || true
}
trap stop_demo EXIT

# alive PID: the process exists and has not ended (an ended one stays a
# zombie until it is waited for). Without a program of its own, so that a
# wait for an end can look often.
alive() {
  local stat=
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || true
  stat=${stat##*) }
  [[ -n "$stat" && "${stat%% *}" != Z ]]
}

# SIGINT (Ctrl+C reaches the watchdog itself as well), SIGTERM and SIGHUP
# quit the watchdog; once it has ended, or 5 s later, this script cleans up.
quitting=
quit_demo() {
  [[ -n "$watchdog" ]] || exit $((128 + $2))
  quitting=1
  kill -s "$1" "$watchdog" 2>/dev/null || true
  local tries=0
  while alive "$watchdog" && ((tries++ < 500)); do sleep 0.01; done
  ! alive "$watchdog" || kill -KILL "$watchdog" 2>/dev/null || true
}
trap 'quit_demo INT 2' INT
trap 'quit_demo TERM 15' TERM
trap 'quit_demo HUP 1' HUP

# Says itself which part did not come up, and why, and exits.
start "$demo/bus" --standin "$standin" --unit FirebirdServerDefaultInstance.service=active
export DBUS_SYSTEM_BUS_ADDRESS=$address

echo "Demo environment in $demo; Ctrl+C quits."
cd "$demo/bin"
# In the background, so that the signals reach this script while it waits.
./wardenix-console "$@" &
watchdog=$!
while :; do
  status=0
  wait "$watchdog" || status=$?
  alive "$watchdog" || break
done
# A wait that a trap cut short says 128 + the signal's number; a second wait
# gives the watchdog's own exit status.
if ((status > 128)); then
  status=0
  wait "$watchdog" || status=$?
fi
watchdog=
# A watchdog that ends of itself, other than by a quit it was asked for or
# by a signal from outside, could not start or run: its log is its own
# output, above.
if [[ -z "$quitting" ]] && ((status != 0 && status < 128)); then
  echo "./run: the watchdog (wardenix-console) cannot start: it ended with exit status $status (log: its output above)" >&2
  exit 1
fi
exit "$status"
