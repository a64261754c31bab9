#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The scripts' package installs wait while another program holds the package manager's
# lock, and give up with apt's own message when it is held too long or apt fails for
# another reason. apt-get is a stand-in here, first in PATH, that fails with apt's lock
# message a given number of times.
#
#   apt_lock_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: apt_lock_test.sh SOURCE_DIR}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvanu-apt-lock.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
tries=$(cat "$STANDIN_DIR/tries" 2>/dev/null || echo 0)
echo $((tries + 1)) >"$STANDIN_DIR/tries"
echo "$*" >>"$STANDIN_DIR/calls"
if [ "$tries" -lt "$STANDIN_LOCKED_TRIES" ]; then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
[ "${STANDIN_OTHER_FAULT:-}" = "" ] || { echo "E: Unable to locate package nosuchthing" >&2; exit 100; }
exit 0
STANDIN
chmod +x "$work/bin/apt-get"
# sudo is never needed here: the stand-in runs as whoever runs the test.
cat >"$work/bin/sudo" <<'STANDIN'
#!/usr/bin/env bash
exec "$@"
STANDIN
chmod +x "$work/bin/sudo"

run() {
  rm -f "$work/tries" "$work/calls"
  env PATH="$work/bin:$PATH" STANDIN_DIR="$work" KELVANU_APT_LOCK_POLL=0.1 "$@" \
    bash -c 'source "$0/scripts/common.sh"; kelvanu_apt_get install -y nothing' "$source_dir" \
    2>"$work/err"
}

# Held for three tries, then free: one line saying it waits, and success.
run STANDIN_LOCKED_TRIES=3 KELVANU_APT_LOCK_WAIT=60 || fail "a lock let go of did not end in success"
[ "$(cat "$work/tries")" -eq 4 ] || fail "apt-get ran $(cat "$work/tries") times, not 4"
[ "$(grep -c 'Waiting for another package install' "$work/err")" -eq 1 ] \
  || fail "the wait was said $(grep -c Waiting "$work/err") times: $(cat "$work/err")"
grep -q -- '-o DPkg::Lock::Timeout=60 install -y nothing' "$work/calls" \
  || fail "apt-get was not asked to wait for dpkg's lock: $(cat "$work/calls")"

# Held longer than the wait: apt's message, and its status.
status=0
run STANDIN_LOCKED_TRIES=1000 KELVANU_APT_LOCK_WAIT=1 || status=$?
[ "$status" -eq 100 ] || fail "a lock held too long gave status $status, not apt's 100"
grep -q 'Could not get lock' "$work/err" || fail "apt's message was not shown: $(cat "$work/err")"

# Another failure is not waited on.
status=0
run STANDIN_LOCKED_TRIES=0 STANDIN_OTHER_FAULT=1 KELVANU_APT_LOCK_WAIT=60 || status=$?
[ "$status" -eq 100 ] || fail "a failed install gave status $status"
[ "$(cat "$work/tries")" -eq 1 ] || fail "a failure that is not the lock was tried again"
grep -q 'Unable to locate package' "$work/err" || fail "apt's message was not shown"
echo "the scripts wait for the package manager's lock"
