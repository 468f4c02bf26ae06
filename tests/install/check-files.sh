#!/usr/bin/env bash
# The installed tree holds exactly the expected files, the programs executable and nothing else.
#   check-files.sh ROOT EXPECTED_LIST
set -euo pipefail
root=$1 expected=$(realpath "$2")
cd "$root"
status=0
if ! diff -u --label expected --label installed "$expected" <(find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); then
    echo "the installed files differ from the expected list (- expected, + installed)" >&2
    status=1
fi
while IFS= read -r file; do
    case "$file" in
    bin/*) [ -x "$file" ] || { echo "$file is not executable" >&2; status=1; } ;;
    *) [ ! -x "$file" ] || { echo "$file is executable" >&2; status=1; } ;;
    esac
done < <(find . -type f | sed 's|^\./||')
exit $status
