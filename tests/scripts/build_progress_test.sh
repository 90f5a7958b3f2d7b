#!/usr/bin/env bash
# scripts/run shows how far its build has come before the application starts: on a terminal
# one line that updates, through a pipe a line at each tenth, and a failing build's error.
# Runs scripts/run in a tree of its own against a stand-in cmake that builds in steps as
# ninja reports them, a stand-in set-up and a stand-in application.
# Arguments: scripts/build, scripts/run and scripts/progress.
set -euo pipefail
build=$1
run=$2
progress=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

tree="$work/tree"
mkdir -p "$tree/scripts" "$work/bin" "$work/build/tools/app-launcher"
cp "$build" "$run" "$progress" "$tree/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$tree/scripts/setup"
printf '#!/usr/bin/env bash\necho "the application started"\n' >"$work/build/tools/app-launcher/tvbox-app"
# The configure run makes the build file; the build run prints 20 steps, or fails at the
# second with a compiler's error when $work/broken exists.
cat >"$work/bin/cmake" <<TOOL
#!/usr/bin/env bash
if [ "\$1" != --build ]; then touch "$work/build/build.ninja"; exit 0; fi
for i in \$(seq 1 20); do
  echo "[\$i/20] Building CXX object step\$i.o"
  if [ \$i = 2 ] && [ -e "$work/broken" ]; then
    echo "step2.cpp:1:1: error: something is wrong"
    echo "ninja: build stopped: subcommand failed."
    exit 1
  fi
done
TOOL
chmod +x "$tree/scripts/"* "$work/bin/cmake" "$work/build/tools/app-launcher/tvbox-app"
runs() { BUILD_DIR="$work/build" PATH="$work/bin:$PATH" "$@"; }

# On a terminal (a pseudo-terminal from script(1)): the steps on one line that updates in
# place, ending at all of them, before the application's first words.
runs script -qec "bash $tree/scripts/run" "$work/typescript" >/dev/null
terminal=$(tr -d '\r' <"$work/typescript")
grep -q "build: configuring" <<<"$terminal" || fail "the configure step was not said: $terminal"
grep -q "build: 20 of 20 steps (100%)" <<<"$terminal" || fail "no progress on the terminal: $terminal"
grep -q "Building CXX object" <<<"$terminal" && fail "the build's own lines reached the terminal: $terminal"
[ "$(grep -o 'build: [0-9]* of 20' "$work/typescript" | wc -l)" -eq 20 ] || fail "not every step was shown"
[ "$(grep -c 'build: ' "$work/typescript")" -le 3 ] || fail "the steps took a line each on the terminal"
after=${terminal#*build: 20 of 20 steps}
grep -q "the application started" <<<"$after" || fail "the application did not start after the build: $terminal"

# Through a pipe: a line at each tenth of the steps, no line that updates.
rm "$work/build/build.ninja"
runs bash "$tree/scripts/run" >"$work/piped" 2>&1 || fail "scripts/run failed: $(cat "$work/piped")"
grep -q $'\r' "$work/piped" && fail "a line that updates went to a pipe"
[ "$(grep -c '^build: [0-9]* of 20 steps' "$work/piped")" -eq 11 ] || fail "not a line at each tenth: $(cat "$work/piped")"
grep -q "the application started" "$work/piped" || fail "the application did not start: $(cat "$work/piped")"

# A failing build says why, and the application does not start.
touch "$work/broken"
status=0
runs bash "$tree/scripts/run" >"$work/failed" 2>&1 || status=$?
((status != 0)) || fail "scripts/run went on after a failed build"
grep -q "error: something is wrong" "$work/failed" || fail "the compiler's error was not shown: $(cat "$work/failed")"
grep -q "the application started" "$work/failed" && fail "the application started after a failed build"
echo "PASS: scripts/run showed its build's progress on a terminal and through a pipe, and a failing build's error"
