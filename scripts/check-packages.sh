#!/usr/bin/env bash
# Builds the Debian packages of Wardenix and checks them as an administrator
# would meet them:
#   1. builds the programs (Release, scripts/release-build.sh, reusing CI's
#      build there) and the packages wardenix (no display) and
#      wardenix-desktop with CPack in build/package;
#   2. the headless package depends on no Qt or X library, and neither
#      package lists /opt or /etc/opt (dpkg would remove them); lintian,
#      failing on errors and warnings;
#   3. installs both with apt-get install, and checks the installed unit
#      with systemd-analyze verify and systemd-analyze security (exposure at
#      most 4.0), the manual pages, the autostart entry (valid, and off),
#      --version, and that the programs read the installed rez.ini through
#      their links;
#   4. runs the installed wardenix-console as its unit runs it (its user, its
#      folder, its command) against the trial server DAZEVAVIZ.EXE of this
#      tree, put for the while into /opt/wardenix, in private PID, mount and
#      network namespaces with a private system bus (demo/private-pids.sh,
#      demo/private-bus.sh): it must start the server and keep it through
#      three checks, and quit at once on SIGTERM; on a notify socket of the
#      script's own it must say READY, ping, and give each check's outcome
#      as STATUS;
#   5. removes the packages (apt-get remove) and purges them, with the trial
#      server, and the system user the package made when it was not there
#      before; /opt and /etc/opt stay where they were before.
# It changes nothing else on the machine, and refuses to start where a
# package wardenix or wardenix-desktop is installed or /opt/wardenix or
# /etc/opt/wardenix exists. Needs root for the install (else sudo).
#   scripts/check-packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD

if [[ "${1:-}" == --run-installed ]]; then
  # Step 4, inside the namespaces: --run-installed WORK TRIAL_SERVER STANDIN
  work=$2 server=$3 standin=$4
  unit=/lib/systemd/system/wardenix-console.service
  setting() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }
  user=$(setting User) folder=$(setting WorkingDirectory) command=$(setting ExecStart)
  [[ -n "$user" && -n "$folder" && -n "$command" ]] || { echo "the unit lacks User, WorkingDirectory or ExecStart"; exit 1; }

  console_pid= listener_pid=
  finish() {
    [[ -z "$console_pid" ]] || kill -KILL "$console_pid" 2>/dev/null || true
    [[ -z "$listener_pid" ]] || { kill -KILL "$listener_pid"; wait "$listener_pid"; } 2>/dev/null || true
    stop "$work/bus" >/dev/null 2>&1 || true
  }
  # The bus's start and stop, run in this shell (demo/private-bus.sh).
  # shellcheck source=demo/private-bus.sh
  . "$source/demo/private-bus.sh" functions
  trap finish EXIT
  mkdir -p "$work/bus"
  chmod 755 "$(dirname "$work")" "$work" "$work/bus"  # the service's user reaches the bus
  # Says itself which part did not come up, and why, and ends the check.
  start "$work/bus" --standin "$standin" --unit FirebirdServerDefaultInstance.service=active
  export DBUS_SYSTEM_BUS_ADDRESS=$address

  source "$source/tests/app/wait_until.sh"
  server_pid() { pgrep -x DAZEVAVIZ.EXE | head -n 1 || true; }
  server_runs() { [[ -n "$(server_pid)" ]]; }
  checks() { grep -c ': Verificando Conexão$' "$work/log" || true; }
  fail() { echo "FAILED: $1"; cat "$work/log"; exit 1; }

  # systemd's notify socket, played by a listener that writes down each
  # notice. Pings every 0.5 s (WATCHDOG_USEC 1 s) rather than the unit's
  # interval, so that some come within the run.
  [[ "$(setting Type)" == notify ]] || { echo "the unit is not Type=notify"; exit 1; }
  python3 -c '
import os, socket, sys
listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
listener.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o666)
with open(sys.argv[2], "a", encoding="utf-8") as notices:
    while True:
        notices.write(listener.recv(4096).decode("utf-8", "replace") + "\n")
        notices.flush()
' "$work/notify.socket" "$work/notices" &
  listener_pid=$!
  wait_until 5 test -S "$work/notify.socket" || { echo "FAILED: no notify socket"; exit 1; }

  # At 50 times the speed: the missing server is started after 122 s, 2.4 s.
  # ExecStart is split into words as systemd splits it (it has no quotes).
  # shellcheck disable=SC2086
  (cd "$folder" && exec env NOTIFY_SOCKET="$work/notify.socket" WATCHDOG_USEC=1000000 \
    WATCHDOG_PID="$BASHPID" setpriv --reuid="$user" --regid="$user" --init-groups \
    $command --time-scale 50) >"$work/log" 2>&1 &
  console_pid=$!
  wait_until 20 server_runs || fail "the installed watchdog did not start the server"
  first=$(server_pid)
  owner=$(ps -o user= -p "$first")
  [[ "$owner" == "$user" ]] || fail "the server runs as $owner, not as $user"
  started=$(checks)
  wait_until 20 bash -c "(( \$(grep -c ': Verificando Conexão\$' '$work/log') >= $started + 3 ))" ||
    fail "the checks stopped"
  [[ "$(server_pid)" == "$first" ]] || fail "the server that answers was replaced"
  grep -q ': Firebird Default OK$' "$work/log" || fail "the database check did not pass"
  kill -TERM "$console_pid"
  wait_until 5 bash -c "! kill -0 $console_pid 2>/dev/null" || fail "the watchdog did not quit on SIGTERM"
  status=0
  wait "$console_pid" || status=$?
  console_pid=
  [[ $status -eq 0 ]] || fail "the watchdog exited with $status"
  notices() { grep -c "^$1" "$work/notices" || true; }
  [[ "$(head -n 1 "$work/notices")" == READY=1 ]] || fail "the first notice is not READY=1: $(head -n 1 "$work/notices")"
  (( $(notices WATCHDOG=1) >= 3 )) || fail "$(notices WATCHDOG=1) pings only"
  # The status: no check yet with READY, then each check's outcome; the
  # server kept answering, and the last says so.
  [[ "$(sed -n 2p "$work/notices")" == "STATUS=no check yet"* ]] ||
    fail "READY=1 comes without the status that no check ran yet: $(sed -n 2p "$work/notices")"
  outcomes=$(grep '^STATUS=' "$work/notices" | sed 1d)
  ! grep -vqE '^STATUS=last check [0-9]{2}:[0-9]{2}:[0-9]{2}: ' <<<"$outcomes" ||
    fail "a STATUS notice is no check's outcome: $outcomes"
  [[ "$(tail -n 1 <<<"$outcomes")" =~ :\ the\ server\ answered(\ through\ the\ provider\ link)?\ \([0-9]+\ rows\)$ ]] ||
    fail "the last STATUS is not the server's answer: $(tail -n 1 <<<"$outcomes")"
  sed 's/^/  | /' "$work/log"
  echo "installed watchdog: started the server (pid $first, user $owner), kept it through $(( $(checks) - started )) checks, quit on SIGTERM"
  echo "notify socket: READY=1 first, $(notices WATCHDOG=1) pings, $(notices STATUS=) statuses (the checks' outcomes), last $(grep '^STATUS=' "$work/notices" | tail -n 1)"
  exit 0
fi

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

installed() { [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" == *installed* ]]; }
if installed wardenix || installed wardenix-desktop || [[ -e /opt/wardenix || -e /etc/opt/wardenix ]]; then
  echo "check-packages.sh: Wardenix is installed on this machine (package wardenix or wardenix-desktop, /opt/wardenix or /etc/opt/wardenix); not touching it" >&2
  exit 1
fi

scripts/install-deps.sh build desktop package
start=$(date +%s)

build=build/package
scripts/release-build.sh
rm -f "$build"/wardenix_*.deb "$build"/wardenix-desktop_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
headless=$(ls "$build"/wardenix_*.deb)
desktop=$(ls "$build"/wardenix-desktop_*.deb)
for deb in "$headless" "$desktop"; do
  echo "== $deb"
  dpkg-deb --field "$deb" Package Version Depends
done

echo "== what the packages pull and hold"
depends=$(dpkg-deb --field "$headless" Depends)
if grep -Eio '(^|[ ,])(libqt[^ ,]*|qt[0-9][^ ,]*|libx11[^ ,]*|libxcb[^ ,]*|libxkb[^ ,]*|libgl[^ ,]*|libegl[^ ,]*|libwayland[^ ,]*|libfontconfig[^ ,]*|libfreetype[^ ,]*)' <<<"$depends"; then
  echo "FAILED: the headless package depends on a Qt or X library (above)"; exit 1
fi
echo "headless package: no Qt or X library among its dependencies"
for deb in "$headless" "$desktop"; do
  if dpkg-deb --contents "$deb" | awk '{print $6}' | grep -Ex '\./(opt|etc/opt)/'; then
    echo "FAILED: $deb lists /opt or /etc/opt (above), which dpkg would remove with it"; exit 1
  fi
done
echo "neither package lists /opt or /etc/opt"

echo "== lintian"
for deb in "$headless" "$desktop"; do
  lintian --fail-on error,warning --pedantic "$deb" 2>&1 | grep -v '^running with root privileges' || true
  lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || { echo "lintian $deb: FAILED"; exit 1; }
done
echo "lintian: no errors, no warnings"

user_existed=0
getent passwd wardenix >/dev/null && user_existed=1
group_existed=0
getent group wardenix >/dev/null && group_existed=1
shared_before=()
for folder in /opt /etc/opt; do [[ -d $folder ]] && shared_before+=("$folder"); done
work=$(mktemp -d)
shared_folders_kept() {
  local folder
  for folder in "${shared_before[@]}"; do
    [[ -d $folder ]] || { echo "FAILED: $folder, there before, is gone after $1"; return 1; }
  done
}
uninstall() {
  local status=$?
  echo "== removing the packages, then purging them"
  "${as_root[@]}" rm -f /opt/wardenix/DAZEVAVIZ.EXE /opt/wardenix/varudedizerazidad.exe
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get remove -y -q wardenix-desktop wardenix >/dev/null || status=1
  shared_folders_kept "the removal" || status=1
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y -q wardenix-desktop wardenix >/dev/null || status=1
  shared_folders_kept "the purge" || status=1
  if [[ $user_existed == 0 ]] && getent passwd wardenix >/dev/null; then
    "${as_root[@]}" deluser --quiet --system wardenix 2>/dev/null || status=1
  fi
  if [[ $group_existed == 0 ]] && getent group wardenix >/dev/null; then
    "${as_root[@]}" delgroup --quiet --system wardenix || status=1
  fi
  [[ ! -e /opt/wardenix && ! -e /etc/opt/wardenix ]] || { echo "left behind: $(ls -d /opt/wardenix /etc/opt/wardenix 2>/dev/null)"; status=1; }
  # The preinst made the shared folders that were missing: gone again when empty.
  for folder in /etc/opt /opt; do
    [[ " ${shared_before[*]} " == *" $folder "* ]] || "${as_root[@]}" rmdir --ignore-fail-on-non-empty "$folder" 2>/dev/null || true
  done
  "${as_root[@]}" rm -rf "$work"
  echo "removed: packages wardenix-desktop and wardenix, their files and their user (/opt and /etc/opt checked: ${shared_before[*]:-neither there before})"
  echo "check-packages.sh took $(( $(date +%s) - start )) s"
  exit "$status"
}

echo "== installing: apt-get install ./$headless ./$desktop (removed again at the end)"
trap uninstall EXIT
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q "./$headless" "./$desktop" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; exit 1; }
grep -E '^(Setting up|Unpacking) wardenix' "$work/apt.log"

echo "== systemd-analyze verify and security"
unit=/lib/systemd/system/wardenix-console.service
man_option=()
command -v man >/dev/null || man_option=(--man=no)
systemd-analyze verify "${man_option[@]}" "$unit"
echo "systemd-analyze verify: no complaints"
goal=4.0
security=$(systemd-analyze security --offline=yes --no-pager "$unit" 2>&1) || { echo "$security"; exit 1; }
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$security")
[[ -n "$exposure" ]] || { echo "$security"; echo "FAILED: systemd-analyze security printed no exposure level"; exit 1; }
if awk -v e="$exposure" -v g="$goal" 'BEGIN { exit !(e > g) }'; then
  grep '✗' <<<"$security" || true
  echo "FAILED: systemd-analyze security --offline=yes: exposure $exposure, above $goal"; exit 1
fi
echo "systemd-analyze security --offline=yes: exposure $exposure (at most $goal)"

echo "== installed files"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for program in wardenix-console wardenix-inspect wardenix; do
  [[ "$("$program" --version)" == "$program $version" ]] || { echo "$program --version: not $version"; exit 1; }
  man -w "$program" >/dev/null || { echo "no manual page for $program"; exit 1; }
done
autostart=/etc/xdg/autostart/wardenix.desktop
desktop-file-validate "$autostart"
grep -qx 'Hidden=true' "$autostart" || { echo "FAILED: the autostart entry is on after installation"; exit 1; }
# Started through its link in /usr/bin, a program reads rez.ini in
# /opt/wardenix, and that is the configuration file in /etc/opt/wardenix.
config=$(wardenix-inspect config) || { echo "$config"; echo "wardenix-inspect config: the installed rez.ini is not usable"; exit 1; }
grep -q '/opt/wardenix/rez.ini' <<<"$config" && grep -q 'PORTADS: *"3063" (line' <<<"$config" ||
  { echo "$config"; echo "wardenix-inspect config: rez.ini not read from /opt/wardenix"; exit 1; }
echo "--version gives $version; manual pages found; autostart entry valid and off; rez.ini read through /opt/wardenix"
echo "== the installed watchdog against the trial server"
"${as_root[@]}" install -m 755 "$build/trialserver/DAZEVAVIZ.EXE" /opt/wardenix/DAZEVAVIZ.EXE
"${as_root[@]}" touch /opt/wardenix/varudedizerazidad.exe
"${as_root[@]}" demo/private-pids.sh --net --or-exit 1 "$source/scripts/check-packages.sh" \
  --run-installed "$work/run" "$source/$build/trialserver/DAZEVAVIZ.EXE" "$source/$build/demo/wardenix-svcmgr-standin"
