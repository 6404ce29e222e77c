#!/usr/bin/env bash
# tracer_objects_test.sh OBJDUMP FAMILY WINDOWS OBJECT...: the object code of the tracer
# holds no fused multiply-add (it would change the picture's bits), and in a Windows build no
# aligned 32- or 64-byte move to a stack slot (Windows keeps the stack 16-byte aligned only, so
# such a move can fault). FAMILY (x86_64 or aarch64) names the instruction set to look for.
set -euo pipefail
objdump=$1
family=$2
windows=$3
shift 3
case "$family" in
  x86_64) fused_pattern='\svf(n)?m(add|sub)[0-9a-z]*\s' ;;
  # Scalar fmadd, fmsub, fnmadd, fnmsub and the vector fmla, fmls (by element too).
  aarch64) fused_pattern='\s(fn?madd|fn?msub|fml[as])(\.[0-9a-z]+)?\s' ;;
  *) echo "tracer_objects_test: no fused instructions known for '$family'" >&2; exit 2 ;;
esac
[[ $# -gt 0 ]] || { echo "tracer_objects_test: no objects given" >&2; exit 2; }
status=0
for object in "$@"; do
  code=$("$objdump" -d "$object")
  fused=$(grep -E "$fused_pattern" <<<"$code" || true)
  if [[ -n "$fused" ]]; then
    echo "tracer_objects_test: $object has fused multiply-adds:" >&2
    head -n 5 <<<"$fused" >&2
    status=1
  fi
  if [[ "$windows" == 1 ]]; then
    aligned=$(grep -E 'vmova(ps|pd)|vmovdqa(32|64)?' <<<"$code" | grep -E '\((%rsp|%rbp)' || true)
    if [[ -n "$aligned" ]]; then
      echo "tracer_objects_test: $object moves wide registers to aligned stack slots:" >&2
      head -n 5 <<<"$aligned" >&2
      status=1
    fi
  fi
  echo "tracer_objects_test: $(basename "$object"): $(wc -l <<<"$code") lines of code checked"
done
exit "$status"
