#!/usr/bin/env bash
# wide_kernel_objects_test.sh OBJDUMP WINDOWS OBJECT...: the object code of the wide-vector
# kernels holds no fused multiply-add (it would change the picture's bits), and in a Windows
# build no aligned 32- or 64-byte move to a stack slot (Windows keeps the stack 16-byte
# aligned only, so such a move can fault).
set -euo pipefail
objdump=$1
windows=$2
shift 2
status=0
for object in "$@"; do
  code=$("$objdump" -d "$object")
  fused=$(grep -E '\svf(n)?m(add|sub)[0-9a-z]*\s' <<<"$code" || true)
  if [[ -n "$fused" ]]; then
    echo "wide_kernel_objects_test: $object has fused multiply-adds:" >&2
    head -n 5 <<<"$fused" >&2
    status=1
  fi
  if [[ "$windows" == 1 ]]; then
    aligned=$(grep -E 'vmova(ps|pd)|vmovdqa(32|64)?' <<<"$code" | grep -E '\((%rsp|%rbp)' || true)
    if [[ -n "$aligned" ]]; then
      echo "wide_kernel_objects_test: $object moves wide registers to aligned stack slots:" >&2
      head -n 5 <<<"$aligned" >&2
      status=1
    fi
  fi
  echo "wide_kernel_objects_test: $(basename "$object"): $(wc -l <<<"$code") lines of code checked"
done
exit "$status"
