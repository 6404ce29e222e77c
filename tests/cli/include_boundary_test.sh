#!/usr/bin/env bash
# include_boundary_test.sh SOURCE_DIR: no file of the command (cli/) includes a header of the
# library's internals. The command reaches the library only through its C interface,
# include/quarn/quarn.h; a header of any other folder of the tree (tracer/, platform/, ...)
# would tie it to symbols the shared library does not export.
set -euo pipefail
cd "$1"
folders=$(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name cli ! -name include ! -name build -printf '%f\n' | sort)
[[ -n "$folders" ]] || { echo "include_boundary_test: no folders beside cli/ in $1" >&2; exit 1; }
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($(paste -sd'|' <<<"$folders"))/"
includes=$(grep -rEc '^[[:space:]]*#[[:space:]]*include' cli | awk -F: '{n += $2} END {print n}')
[[ "$includes" -gt 0 ]] || { echo "include_boundary_test: read no #include in cli/" >&2; exit 1; }
if offending=$(grep -rnE "$pattern" cli); then
  echo "include_boundary_test: the command includes headers of the library's internals:" >&2
  echo "$offending" >&2
  echo "use only <quarn/quarn.h>, and add what the command needs to the C interface" >&2
  exit 1
fi
echo "include_boundary_test: $includes includes in cli/, none beyond include/ and cli/"
