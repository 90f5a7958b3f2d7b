#!/usr/bin/env bash
# check_unity_batches.sh <build folder> <source folder>
# Every source file that shares a unity batch (the build folder's */*_unity/batch_*.cpp)
# must leave nothing behind for the files after it: no using-directive at namespace scope
# (literal suffixes aside), and no macro it defines without undefining it again. Prints
# each offending line.
set -euo pipefail
build=${1:?build folder}
source=${2:?source folder}

mapfile -t batches < <(find "$build" -path '*_unity/batch_*.cpp' -type f | sort)
if ((${#batches[@]} == 0)); then
  echo "no unity batches under $build" >&2
  exit 1
fi
mapfile -t files < <(sed -n 's/^#include "\(.*\)"$/\1/p' "${batches[@]}" | sort -u)

bad=0
for file in "${files[@]}"; do
  path=$source/$file
  # A directive at the start of a line stands at namespace scope (bodies are indented).
  if grep -nE '^using namespace [A-Za-z_:]+;' "$path" | grep -vE '_literals;' | sed "s|^|$file:|" >&2; then
    bad=1
  fi
  # Each macro defined here is undefined again further down the same file.
  while IFS= read -r entry; do
    line=${entry%%:*}
    name=$(sed -nE 's/^[[:space:]]*#[[:space:]]*define[[:space:]]+([A-Za-z_][A-Za-z_0-9]*).*/\1/p' <<<"${entry#*:}")
    if ! tail -n "+$line" "$path" | grep -qE "^[[:space:]]*#[[:space:]]*undef[[:space:]]+$name\b"; then
      echo "$file:$line: #define $name is never undefined" >&2
      bad=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*define[[:space:]]+[A-Za-z_]' "$path" || true)
done

if ((bad)); then
  echo "a file above changes the meaning of the files batched after it" >&2
  exit 1
fi
echo "${#files[@]} files in ${#batches[@]} batches leave no directive or macro behind"
