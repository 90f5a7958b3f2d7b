#!/usr/bin/env bash
# Every command file of the launcher's walks is named in docs/flows.md, so the page that says
# what each walk does cannot leave one out. Argument: the top of the checkout.
set -euo pipefail
top=$1
missing=()
for f in "$top"/tools/app-launcher/flows/*.txt "$top"/tools/app-launcher/*.txt; do
  name=$(basename "$f")
  [ "$name" = CMakeLists.txt ] && continue
  grep -qF -e "\`$name\`" -e "/$name\`" "$top/docs/flows.md" || missing+=("$name")
done
if ((${#missing[@]})); then
  echo "FAIL: docs/flows.md names no walk for: ${missing[*]}" >&2
  exit 1
fi
echo "PASS: docs/flows.md names every command file"
