#!/usr/bin/env bash
# Two scripts/build started together on one folder (scripts/run beside scripts/test) take
# turns: two CMake runs writing one cache at once left it broken ("Could NOT find GTest").
# Runs the build script against a stand-in cmake on PATH that notes when each run starts and
# ends, and which descriptors it was given.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/cmake" <<TOOL
#!/usr/bin/env bash
echo "start \$\$" >>"$work/runs"
ls -l /proc/\$\$/fd >>"$work/fds"
sleep 0.5
echo "end \$\$" >>"$work/runs"
TOOL
chmod +x "$work/bin/cmake"

fail() { echo "FAIL: $*" >&2; exit 1; }

for i in 1 2; do
  BUILD_DIR="$work/build" PATH="$work/bin:$PATH" bash "$build" >"$work/out$i" 2>&1 &
done
wait

# Each build runs cmake twice (configure, build); runs never overlap: every start is
# followed by its own end.
[ "$(wc -l <"$work/runs")" -eq 8 ] || fail "expected 4 cmake runs: $(cat "$work/runs")"
paste -d' ' - - <"$work/runs" | while read -r s a e b; do
  [ "$s" = start ] && [ "$e" = end ] && [ "$a" = "$b" ] || fail "cmake runs overlapped: $(cat "$work/runs")"
done
grep -q "waiting for it" "$work/out1" "$work/out2" || fail "the second build did not say it waits"
if grep -q -- "-> $work/build/.build.lock\$" "$work/fds"; then
  fail "cmake inherited the lock's descriptor"
fi
# A folder configured already is not configured again by a build given no options (a build
# beside a running ctest rewrote the test lists it read: "Maximum recursion depth exceeded"),
# and is by one given options.
touch "$work/build/build.ninja"
: >"$work/runs"
BUILD_DIR="$work/build" PATH="$work/bin:$PATH" bash "$build" >/dev/null 2>&1
[ "$(wc -l <"$work/runs")" -eq 2 ] || fail "a configured folder was configured again: $(cat "$work/runs")"
: >"$work/runs"
BUILD_DIR="$work/build" PATH="$work/bin:$PATH" bash "$build" -DSOME_OPTION=ON >/dev/null 2>&1
[ "$(wc -l <"$work/runs")" -eq 4 ] || fail "options given were not configured: $(cat "$work/runs")"
echo "PASS: builds on one folder took turns, cmake held no lock, and a configured folder was left as it was"
