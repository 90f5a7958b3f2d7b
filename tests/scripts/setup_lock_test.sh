#!/usr/bin/env bash
# scripts/setup holds its lock while it installs, and nothing it starts keeps the lock: a
# program an install script leaves running must not make every later set-up wait.
# Runs the set-up against stand-in package tools on PATH and its own lock file.
set -euo pipefail
setup=$1
work=$(mktemp -d)
leftover=
cleanup() {
  [ -z "$leftover" ] || kill "$leftover" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/bin"
lock="$work/setup.lock"

# Nothing is installed until the stand-in apt-get "installs" it.
cat >"$work/bin/dpkg-query" <<TOOL
#!/usr/bin/env bash
[ -e "$work/installed" ] && echo -n "install ok installed"
TOOL
cat >"$work/bin/apt-get" <<TOOL
#!/usr/bin/env bash
[ "\$1" = install ] || exit 0
ls -l /proc/\$\$/fd >"$work/apt-fds"
if flock -n "$lock" true; then echo free; else echo held; fi >"$work/lock-during-install"
# A service an install script starts and leaves running, with what it inherited.
sleep 300 </dev/null >/dev/null 2>&1 &
echo \$! >"$work/leftover"
touch "$work/installed"
TOOL
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

fail() { echo "FAIL: $*" >&2; exit 1; }

SETUP_LOCK_FILE=$lock PATH="$work/bin:$PATH" bash "$setup" >"$work/out" 2>&1 ||
  fail "the set-up failed: $(cat "$work/out")"
leftover=$(cat "$work/leftover")
kill -0 "$leftover" || fail "the left-over program is not running"

[ "$(cat "$work/lock-during-install")" = held ] || fail "the lock was not held while installing"
if grep -q -- "-> $lock\$" "$work/apt-fds"; then
  fail "the package tool inherited the lock's descriptor: $(grep -- "$lock" "$work/apt-fds")"
fi
leftover_fds=$(ls -l "/proc/$leftover/fd")
if grep -q -- "-> $lock\$" <<<"$leftover_fds"; then
  fail "the left-over program holds the lock's descriptor"
fi
flock -n "$lock" true || fail "the lock is still held after the set-up ended"
echo "PASS: the lock was held while installing and left with the set-up"
