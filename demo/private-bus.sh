#!/usr/bin/env bash
# Starts and stops a private system bus with the service manager stand-in, so
# that the watchdog finds its database service without a real systemd.
#
#   private-bus.sh start DIR [--standin PATH] [--unit NAME.service=STATE]...
#       Starts dbus-daemon and the stand-in (wardenix-svcmgr-standin, from
#       PATH unless given) with the units given, by default
#       FirebirdServerDefaultInstance.service=active; waits until both answer
#       and prints the line
#         export DBUS_SYSTEM_BUS_ADDRESS=unix:path=SOCKET
#       to evaluate in a shell at hand (scripts source the functions
#       instead, below). SOCKET is in a
#       private directory of its own under /tmp, named in DIR/socket-dir: a
#       Unix socket's path may not be longer than about 100 bytes, which a
#       DIR deep in a clone can pass. Process ids are kept in
#       DIR/dbus-daemon.pid and DIR/standin.pid, output in DIR/*.log. When
#       either does not come up, one line on standard error says which, why
#       and where its log is, and the exit status is 1.
#   private-bus.sh stop DIR
#       Ends the processes of those pid files, both at once, and removes the
#       socket's directory.
#   . private-bus.sh functions
#       Sourced so, it defines the functions start and stop (start sets
#       $address instead of printing the line to evaluate). This is how the
#       project's scripts start the bus: when it does not come up, start
#       ends the sourcing script with the one line and exit status 1, where
#       an eval of the start command's output would run on without a bus.
#       A shell that starts the bus so is the parent of its processes and
#       reaps them as they end; started by a script of their own, they are
#       left to the system's init, which may take seconds to reap them. The
#       lines begin with $bus_me when it is set, else the sourcing script's
#       name. The script's other names begin with bus_ and its functions'
#       variables are local, so that it changes no name of the sourcing
#       script's but start, stop and address.
set -eu

# Sourced, $0 is the sourcing script.
bus_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bus_manager=org.freedesktop.systemd1
bus_me=${bus_me:-$0}

bus_usage() {
  echo "usage: $bus_me start DIR [--standin PATH] [--unit NAME.service=STATE]... | stop DIR" >&2
  exit 2
}

# bus_has_owner ADDRESS NAME: true when NAME is owned on the bus at ADDRESS.
bus_has_owner() {
  case $(dbus-send --bus="$1" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$2" 2>/dev/null || true) in
    *"boolean true"*) return 0 ;;
    *) return 1 ;;
  esac
}

# bus_wait_for ADDRESS NAME PID: polls for at most 10 s; fails early if PID ended.
bus_wait_for() {
  local tries=0
  while ! bus_has_owner "$1" "$2"; do
    bus_runs "$3" || return 1
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || return 1
    sleep 0.1
  done
}

# bus_runs PID: true while the process exists and has not ended (an ended
# one may stay a zombie until whoever adopted it reaps it). Without a program
# of its own, so that waits for an end can look often.
bus_runs() {
  local stat=
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || true
  stat=${stat##*) }
  [ -n "$stat" ] && [ "${stat%% *}" != Z ]
}

# bus_ours FILE WHAT TEXT: the pid in FILE when its process runs and its
# /proc/PID/WHAT (cmdline or environ) still holds TEXT, so that a process id
# recycled since is left alone; else nothing.
bus_ours() {
  local pid=
  [ ! -f "$1" ] || read -r pid <"$1" || true
  if [ -n "$pid" ] && bus_runs "$pid" && grep -qF -e "$3" "/proc/$pid/$2" 2>/dev/null; then
    echo "$pid"
  fi
}

# bus_fail WHAT LOG DIR: the one line that says which part did not come up,
# the last line of its log as the reason, and where the log is; then stops
# the rest.
bus_fail() {
  local why
  why=$(grep -v '^[[:space:]]*$' "$2" 2>/dev/null | tail -n 1 || true)
  echo "$bus_me: $1 did not come up${why:+: $why} (log: $2)" >&2
  stop "$3"
  exit 1
}

stop() {
  [ -d "$1" ] || return 0
  local old_sockets='' socket standin_pid daemon_pid pid tries
  [ ! -f "$1/socket-dir" ] || read -r old_sockets <"$1/socket-dir" || true
  socket="$old_sockets/system_bus_socket"
  standin_pid=$(bus_ours "$1/standin.pid" environ "DBUS_SYSTEM_BUS_ADDRESS=unix:path=$socket")
  daemon_pid=$(bus_ours "$1/dbus-daemon.pid" cmdline "--address=unix:path=$socket")
  # Both at once: the stand-in ends on its signal or with its bus, whichever
  # comes first. Each has 5 s before it is killed.
  # shellcheck disable=SC2086
  [ -z "$standin_pid$daemon_pid" ] || kill -TERM $standin_pid $daemon_pid 2>/dev/null || true
  for pid in $standin_pid $daemon_pid; do
    tries=0
    while bus_runs "$pid" && [ "$tries" -lt 500 ]; do
      tries=$((tries + 1))
      sleep 0.01
    done
    ! bus_runs "$pid" || kill -KILL "$pid" 2>/dev/null || true
  done
  # Reaped here when this shell started them (sourced); else not its own.
  # shellcheck disable=SC2086
  [ -z "$standin_pid$daemon_pid" ] || wait $standin_pid $daemon_pid 2>/dev/null || true
  # The socket's directory only where it is one of those this script makes.
  case $old_sockets in
    /tmp/wardenix-bus.*) ;;
    *) old_sockets='' ;;
  esac
  if [ -n "$old_sockets" ]; then
    rm -f "$1/standin.pid" "$1/dbus-daemon.pid" "$1/socket-dir" "$socket"
    rmdir "$old_sockets" 2>/dev/null || true
  else
    rm -f "$1/standin.pid" "$1/dbus-daemon.pid" "$1/socket-dir"
  fi
}

start() {
  local dir="$1" standin units="" sockets
  shift
  standin=$(command -v wardenix-svcmgr-standin || true)
  while [ $# -gt 0 ]; do
    case $1 in
      --standin) [ $# -ge 2 ] || bus_usage; standin=$2; shift 2 ;;
      --unit) [ $# -ge 2 ] || bus_usage; units="$units --unit $2"; shift 2 ;;
      *) bus_usage ;;
    esac
  done
  [ -n "$units" ] || units="--unit FirebirdServerDefaultInstance.service=active"
  if [ -z "$standin" ] || [ ! -x "$standin" ]; then
    echo "$bus_me: the service-manager stand-in did not come up: wardenix-svcmgr-standin${standin:+ ($standin)} not found" >&2
    exit 1
  fi

  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [ -f "$dir/dbus-daemon.pid" ] && bus_runs "$(cat "$dir/dbus-daemon.pid")"; then
    echo "$bus_me: $dir is in use; stop it first" >&2
    exit 1
  fi
  stop "$dir"  # clears what a run that was not stopped left behind
  command -v dbus-daemon >/dev/null 2>&1 || {
    echo "$bus_me: the private bus (dbus-daemon) did not come up: no dbus-daemon (package dbus-daemon)" >&2
    exit 1
  }
  command -v dbus-send >/dev/null 2>&1 || {
    echo "$bus_me: the private bus (dbus-daemon) did not come up: no dbus-send (package dbus-bin) to ask it" >&2
    exit 1
  }
  sockets=$(mktemp -d /tmp/wardenix-bus.XXXXXX) || {
    echo "$bus_me: the private bus (dbus-daemon) did not come up: no private directory for its socket under /tmp" >&2
    exit 1
  }
  # Open to every user, as a system bus's directory is: a watchdog under
  # test may run as a user of its own (scripts/check-packages.sh).
  chmod 755 "$sockets"
  echo "$sockets" >"$dir/socket-dir"
  address="unix:path=$sockets/system_bus_socket"

  dbus-daemon --config-file="$bus_here/private-bus.conf" --address="$address" --nofork --nopidfile \
    </dev/null >"$dir/dbus-daemon.log" 2>&1 &
  echo $! >"$dir/dbus-daemon.pid"
  bus_wait_for "$address" org.freedesktop.DBus "$(cat "$dir/dbus-daemon.pid")" ||
    bus_fail "the private bus (dbus-daemon)" "$dir/dbus-daemon.log" "$dir"

  # The unit specifications are single words, so splitting them is intended.
  # shellcheck disable=SC2086
  DBUS_SYSTEM_BUS_ADDRESS=$address "$standin" $units </dev/null >"$dir/standin.log" 2>&1 &
  echo $! >"$dir/standin.pid"
  bus_wait_for "$address" "$bus_manager" "$(cat "$dir/standin.pid")" ||
    bus_fail "the service-manager stand-in (wardenix-svcmgr-standin)" "$dir/standin.log" "$dir"
}

case ${1:-} in
  start) shift; [ $# -ge 1 ] || bus_usage; start "$@"; echo "export DBUS_SYSTEM_BUS_ADDRESS=$address" ;;
  stop) [ $# -ge 2 ] || bus_usage; stop "$2" ;;
  functions) ;;
  *) bus_usage ;;
esac
