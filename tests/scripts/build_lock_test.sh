#!/usr/bin/env bash
# Two scripts/build started together on one folder (scripts/run beside scripts/test) take
# turns: two CMake runs writing one cache at once left it broken ("Could NOT find GTest").
# Runs the build script against a stand-in cmake on PATH that notes when each run starts and
# ends, and which descriptors it was given. The stand-in holds its run until the test lets it
# go, so the second build meets the lock however slowly either one starts.
set -euo pipefail
build=$1
work=$(mktemp -d)
cleanup() {
  touch "$work/go"  # lets a stand-in still held finish
  wait
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/bin"
cat >"$work/bin/cmake" <<TOOL
#!/usr/bin/env bash
echo "start \$\$" >>"$work/runs"
ls -l /proc/\$\$/fd >>"$work/fds"
while [ ! -e "$work/go" ]; do sleep 0.05; done
echo "end \$\$" >>"$work/runs"
TOOL
chmod +x "$work/bin/cmake"

fail() { echo "FAIL: $*" >&2; exit 1; }
# Polls until the command succeeds; a minute without is a failure, never a pass.
await() {
  local what=$1 deadline=$((SECONDS + 60))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || fail "no sign of $what within a minute"
    sleep 0.05
  done
}
starts() {
  local n
  n=$(grep -cs '^start' "$work/runs" || true)
  echo "${n:-0}"
}
first_holds_lock() { [ "$(starts)" -ge 1 ]; }
# Waiting says so (in one of the files given); with no lock, cmake would start beside the
# first one's.
said_or_ran() { grep -qs "waiting for it" "$@" || [ "$(starts)" -ge 2 ]; }
builds() { BUILD_DIR="$work/build" PATH="$work/bin:$PATH" "$@"; }

builds bash "$build" >"$work/out1" 2>"$work/err1" &
first=$!
await "the first build's cmake" first_holds_lock
builds bash "$build" >"$work/out2" 2>"$work/err2" &
second=$!
await "the second build waiting" said_or_ran "$work/err2" "$work/out2"
touch "$work/go"
wait "$first" || fail "the first build failed: $(cat "$work/err1")"
wait "$second" || fail "the second build failed: $(cat "$work/err2")"

# Each build runs cmake twice (configure, build); runs never overlap: every start is
# followed by its own end.
[ "$(wc -l <"$work/runs")" -eq 8 ] || fail "expected 4 cmake runs: $(cat "$work/runs")"
paste -d' ' - - <"$work/runs" | while read -r s a e b; do
  [ "$s" = start ] && [ "$e" = end ] && [ "$a" = "$b" ] || fail "cmake runs overlapped: $(cat "$work/runs")"
done
grep -q "waiting for it" "$work/out2" "$work/err2" || fail "the second build did not say it waits"
if grep -q -- "-> $work/build/.build.lock\$" "$work/fds"; then
  fail "cmake inherited the lock's descriptor"
fi
# A folder configured already is not configured again by a build given no options (a build
# beside a running ctest rewrote the test lists it read: "Maximum recursion depth exceeded"),
# and is by one given options.
touch "$work/build/build.ninja"
: >"$work/runs"
builds bash "$build" >/dev/null 2>&1
[ "$(wc -l <"$work/runs")" -eq 2 ] || fail "a configured folder was configured again: $(cat "$work/runs")"
: >"$work/runs"
builds bash "$build" -DSOME_OPTION=ON >/dev/null 2>&1
[ "$(wc -l <"$work/runs")" -eq 4 ] || fail "options given were not configured: $(cat "$work/runs")"

echo "PASS: builds on one folder took turns, cmake held no lock, and a configured folder was left as it was"
