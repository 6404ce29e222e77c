#!/usr/bin/env bash
# tracer_objects_test.sh OBJDUMP FAMILY WINDOWS OBJECT...: the object code of the tracer
# holds no fused multiply-add (it would change the picture's bits), and in a Windows build no
# aligned 32- or 64-byte move to a stack slot that may be misaligned (Windows keeps the stack
# 16-byte aligned only, so such a move can fault; a frame the function realigns itself is sound). FAMILY (x86_64 or aarch64) names the instruction set to look for.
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
    # A function that realigns its frame pointer (`and $-64,%rbp`, or `and` on another
    # register whose value reaches %rbp through register moves) keeps its %rbp slots at that
    # alignment: an aligned move there is sound when its offset is a multiple of the alignment
    # and its register no wider. Every other aligned move to a stack slot counts. A register
    # other than %rbp loses its alignment when any other instruction writes it.
    aligned=$(awk '
      function hex(text,   i, value) {
        value = 0
        for (i = 3; i <= length(text); ++i) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
        return value
      }
      function align(register, bytes) {
        if (register == "rbp") { if (realigned < bytes) realigned = bytes }
        else alignment[register] = bytes
      }
      # The register an instruction writes last on its line (AT&T order), or "".
      function destination(   text) {
        if (!match($0, /,%r[a-z0-9]+$/)) return ""
        return substr($0, RSTART + 2)
      }
      /^[0-9a-f]+ <.*>:$/ { realigned = 0; delete alignment }
      /[ \t]and +\$0xffffffffffffffc0,%r[a-z0-9]+$/ { align(destination(), 64); next }
      /[ \t]and +\$0xffffffffffffffe0,%r[a-z0-9]+$/ { align(destination(), 32); next }
      /[ \t]mov +%r[a-z0-9]+,%r[a-z0-9]+$/ {
        target = destination()
        source = $0; sub(/,%r[a-z0-9]+$/, "", source); sub(/.*%/, "", source)
        if (source in alignment) align(target, alignment[source])
        else delete alignment[target]
        next
      }
      { target = destination(); if (target != "") delete alignment[target] }
      /vmova(ps|pd)|vmovdqa(32|64)?/ && /\((%rsp|%rbp)/ {
        width = /%zmm/ ? 64 : /%ymm/ ? 32 : 16
        if (realigned >= width && match($0, /(-?0x[0-9a-f]+)?\(%rbp\)/)) {
          slot = substr($0, RSTART, RLENGTH); sub(/\(%rbp\)/, "", slot)
          sub(/^-/, "", slot)
          offset = slot == "" ? 0 : hex(slot)
          if (offset % width == 0) next
        }
        print
      }' <<<"$code")
    if [[ -n "$aligned" ]]; then
      echo "tracer_objects_test: $object moves wide registers to aligned stack slots:" >&2
      head -n 5 <<<"$aligned" >&2
      status=1
    fi
  fi
  echo "tracer_objects_test: $(basename "$object"): $(wc -l <<<"$code") lines of code checked"
done
exit "$status"
