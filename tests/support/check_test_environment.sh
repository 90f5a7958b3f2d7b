#!/usr/bin/env bash
# check_test_environment.sh <build folder> <NAME=VALUE>
# Every test ctest has registered in the build folder (its test files and the GoogleTest
# cases discovered into it) must carry the environment entry; prints those that do not.
set -euo pipefail
build=${1:?build folder}
entry=${2:?NAME=VALUE}

mapfile -t files < <(find "$build" -type f \( -name CTestTestfile.cmake -o -name '*_tests.cmake' \) | sort)
if ((${#files[@]} == 0)); then
  echo "no test files under $build" >&2
  exit 1
fi

# Test names as ctest's files write them: add_test([=[name]=] ...) at the start of a line.
names() { sed -n "s/^$1(\[=\[\([^]]*\)\]=\].*/\1/p" | sort -u; }
registered=$(cat "${files[@]}" | names add_test)
carrying=$(grep -h -F -e "$entry" "${files[@]}" | names set_tests_properties || true)
missing=$(comm -23 <(printf '%s\n' "$registered") <(printf '%s\n' "$carrying"))

count=$(printf '%s\n' "$registered" | grep -c . || true)
if ((count == 0)); then
  echo "no tests registered under $build" >&2
  exit 1
fi
if [[ -n "$missing" ]]; then
  echo "tests run without $entry:" >&2
  sed 's/^/  /' <<<"$missing" >&2
  exit 1
fi
echo "$count tests, each with $entry"
