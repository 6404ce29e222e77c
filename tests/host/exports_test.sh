#!/usr/bin/env bash
# exports_test.sh LIBRARY SONAME: the shared library exports the C interface and nothing else,
# and carries the given SONAME.
set -euo pipefail
library=$1
expected_soname=$2
symbols=$(nm -D --defined-only "$library" | awk '{print $3}')
others=$(grep -v '^quarn_' <<<"$symbols" || true)
if [[ -n "$others" ]]; then
  echo "exports_test: $library exports more than the C interface:" >&2
  echo "$others" >&2
  exit 1
fi
for name in quarn_get_version quarn_create quarn_destroy quarn_launch quarn_stop quarn_get_last_error_message; do
  grep -qx "$name" <<<"$symbols" || { echo "exports_test: $name is not exported" >&2; exit 1; }
done
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ "$soname" == "$expected_soname" ]] || { echo "exports_test: SONAME is '$soname', not '$expected_soname'" >&2; exit 1; }
echo "exports_test: $(wc -l <<<"$symbols") quarn_ functions, SONAME $soname"
