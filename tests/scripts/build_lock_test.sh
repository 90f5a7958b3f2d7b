#!/usr/bin/env bash
# Two scripts/build started together on one folder (scripts/run beside scripts/test) take
# turns: two CMake runs writing one cache at once left it broken ("Could NOT find GTest").
# Runs the build script against a stand-in cmake on PATH that notes when each run starts and
# ends, and which descriptors it was given. The stand-in holds its run until the test lets it
# go, so the second build meets the lock however slowly either one starts.
# Arguments: scripts/build and scripts/run.
set -euo pipefail
build=$1
run=$2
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
# On standard error, which scripts/run leaves on the terminal.
if ! grep -q "waiting for it" "$work/err2"; then
  grep -q "waiting for it" "$work/out2" && fail "the second build said it waits on standard output only"
  fail "the second build did not say it waits"
fi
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

# scripts/run started while a build holds the folder says on the terminal that it waits,
# though it sends the build's output away, and then starts the application. It runs in a
# tree of its own with a stand-in set-up and application.
tree="$work/tree"
mkdir -p "$tree/scripts" "$work/build/tools/app-launcher"
cp "$build" "$run" "$(dirname "$run")/progress" "$tree/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$tree/scripts/setup"
printf '#!/usr/bin/env bash\necho "the application started"\n' >"$work/build/tools/app-launcher/tvbox-app"
chmod +x "$tree/scripts/"* "$work/build/tools/app-launcher/tvbox-app"
rm -f "$work/go"
: >"$work/runs"
builds bash "$build" >/dev/null 2>&1 &
holder=$!
await "the holding build's cmake" first_holds_lock
# Both of its streams, as a terminal shows them.
builds bash "$tree/scripts/$(basename "$run")" >"$work/terminal" 2>&1 &
runner=$!
await "scripts/run waiting" said_or_ran "$work/terminal"
touch "$work/go"
wait "$holder" || fail "the holding build failed"
wait "$runner" || fail "scripts/run failed: $(cat "$work/terminal")"
grep -q "waiting for it" "$work/terminal" || fail "scripts/run did not say on the terminal that it waits: $(cat "$work/terminal")"
grep -q "the application started" "$work/terminal" || fail "scripts/run did not start the application"
echo "PASS: builds on one folder took turns and the one waiting said so on the terminal, also under scripts/run; cmake held no lock, and a configured folder was left as it was"
