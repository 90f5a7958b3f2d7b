#!/usr/bin/env bash
# check_fast_paths_inlined.sh <nm> <library>...
# The byte stream's field reads and writes are written inline so that a reader of many
# fields (a datagram's) copies each in place. A library that holds an out-of-line copy of
# one calls it instead, every field a call and the position a trip through memory: its
# datagram codec runs at half speed or worse. That happens when the compiler runs out of
# inlining budget (a unity batch given less than its files would get alone did), and
# shows here rather than only as a slower benchmark. Prints each copy found.
set -euo pipefail
nm_tool=${1:?nm}
shift
pattern='duv::ByteStream::(ReadBytes|WriteBytes|ReadLength|WriteLength|ReadString|ReadField<[^>]*>|Read(U)?Int(8|16|32))\('
bad=0
for library in "$@"; do
  if [[ ! -f $library ]]; then
    echo "$library: not built" >&2
    bad=1
    continue
  fi
  symbols=$("$nm_tool" -C --defined-only "$library")
  if copies=$(grep -E "$pattern" <<<"$symbols"); then
    echo "$library holds out-of-line copies of inline fast paths:" >&2
    echo "$copies" >&2
    bad=1
  fi
done
if ((bad)); then
  exit 1
fi
echo "$# libraries hold no out-of-line copy of the byte stream's fast paths"
