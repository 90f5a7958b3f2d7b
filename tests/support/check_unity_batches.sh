#!/usr/bin/env bash
# check_unity_batches.sh <build folder> <source folder>
# Every source file that shares a unity batch (the build folder's */*_unity/batch_*.cpp)
# must leave nothing behind for the files after it: no using-directive at namespace scope
# (literal suffixes aside), and no macro it defines without undefining it again. Prints
# each offending line.
set -euo pipefail
build=${1:?build folder}
source=${2:?source folder}

# The batches the build compiles: a folder built before files moved keeps batches of the
# old layout that nothing compiles any more, naming files that are gone.
current_batches() {
  if [[ -f "$build/build.ninja" ]]; then
    grep -o '[^ $:]*_unity/batch_[0-9]*\.cpp' "$build/build.ninja" | sort -u | while read -r f; do
      [[ "$f" = /* ]] || f="$build/$f"
      if [[ -f "$f" ]]; then echo "$f"; fi
    done
  else
    find "$build" -path '*_unity/batch_*.cpp' -type f
  fi
}
mapfile -t batches < <(current_batches | sort -u)
if ((${#batches[@]} == 0)); then
  echo "no unity batches under $build" >&2
  exit 1
fi
mapfile -t files < <(sed -n 's/^#include "\(.*\)"$/\1/p' "${batches[@]}" | sort -u)

# One pass over them all: a pipe per file and macro took minutes on a loaded machine.
bad=0
(cd "$source" && awk '
  function flush(name) {
    for (name in open) { print open[name] > "/dev/stderr"; bad = 1 }
    split("", open)
  }
  function macro(line, word) {
    sub("^[ \t]*#[ \t]*" word "[ \t]+", "", line)
    match(line, /^[A-Za-z_][A-Za-z_0-9]*/)
    return substr(line, 1, RLENGTH)
  }
  FNR == 1 { flush() }
  # A directive at the start of a line stands at namespace scope (bodies are indented).
  /^using namespace [A-Za-z_:]+;/ && !/_literals;/ { print FILENAME ":" FNR ":" $0 > "/dev/stderr"; bad = 1 }
  # Each macro defined here is undefined again further down the same file.
  /^[ \t]*#[ \t]*define[ \t]+[A-Za-z_]/ {
    name = macro($0, "define")
    open[name] = FILENAME ":" FNR ": #define " name " is never undefined"
  }
  /^[ \t]*#[ \t]*undef[ \t]+[A-Za-z_]/ { delete open[macro($0, "undef")] }
  END { flush(); exit bad }
' "${files[@]}") || bad=1

if ((bad)); then
  echo "a file above changes the meaning of the files batched after it" >&2
  exit 1
fi
echo "${#files[@]} files in ${#batches[@]} batches leave no directive or macro behind"
