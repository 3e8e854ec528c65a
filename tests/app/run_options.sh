#!/usr/bin/env bash
# ./run answers --help and its option mistakes before it installs or builds
# anything: here it is a copy alone in an empty directory, whose only
# scripts/install-deps.sh (its first step after the checks) says it was
# reached and stops.
#   run_options.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir/run" "$work/run"
mkdir "$work/scripts"
printf '#!/bin/sh\necho "reached the install step"\nexit 42\n' >"$work/scripts/install-deps.sh"
chmod +x "$work/scripts/install-deps.sh"

failed=0
# check EXPECTED_STATUS EXPECTED_TEXT ARGS...: the exit status, and the text
# that the first line of the output holds.
check() {
  local expected=$1 text=$2 status=0 output
  shift 2
  output=$("$work/run" "$@" 2>&1) || status=$?
  if [[ $status != "$expected" || "$(head -n 1 <<<"$output")" != *"$text"* ]]; then
    echo "./run $*: exit status $status (expected $expected), output:"
    echo "$output"
    failed=1
  fi
}

# Mistakes: exit status 2, one line naming the mistake, nothing installed or built.
check 2 "unknown option '--bogus'" --bogus
check 2 "unknown option 'extra'" --quiet extra
check 2 "--time-scale needs a value" --time-scale
check 2 "--time-scale needs a number from 1 to 1000, not '0'" --time-scale 0
check 2 "not '1000.5'" --time-scale 1000.5
check 2 "not 'fast'" --time-scale=fast
check 2 "not '-5'" --time-scale -5
check 2 "--server-mode needs a value" --server-mode
check 2 "--server-mode needs accept, refuse, hang" --server-mode sleepy
check 2 "not 'child'" --server-mode child
check 2 "--listen needs an IPv4 address" --listen localhost
check 2 "not '256.1.1.1'" --listen 256.1.1.1
check 2 "not '01.2.3.4'" --listen=01.2.3.4
check 2 "not '::1'" --listen ::1
check 2 "--listen needs a value" --time-scale 20 --listen

# What it takes goes on to the install step.
check 42 "reached the install step"
check 42 "reached the install step" --time-scale 20 --quiet
check 42 "reached the install step" --time-scale=1 --server-mode hang-call --listen 0.0.0.0
check 42 "reached the install step" --time-scale 2.5 --server-mode=cut-reply --listen=192.168.10.7
check 42 "reached the install step" --time-scale 1000 --server-mode null-result --listen 127.0.0.1
check 42 "reached the install step" --server-mode http

# --help: every option and every fault mode, before the install step.
check 0 "Usage: ./run" --help
help=$("$work/run" --help)
for word in --time-scale --server-mode --listen --quiet --help 127.0.0.1 0.0.0.0 \
  accept refuse hang hang-call error-call null-result cut-reply http; do
  grep -q -e "$word" <<<"$help" || { echo "./run --help does not mention $word"; failed=1; }
done
exit "$failed"
