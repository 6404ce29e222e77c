#!/usr/bin/env bash
# bench/detection on the test variant of the command, one fault a k on the last two
# processors: a multiply fault of no bits (every multiply) is detected and fired, one of 64
# bits fires nowhere in the picture and is missed; the table says so, and a bad option is
# refused with status 2.
#   detection_test.sh BENCH COMMAND
set -euo pipefail
bench=$1
command=$2
last=$(($(nproc) - 1))
set=$last
((last > 0)) && set=$((last - 1))-$last

fail() { echo "detection_test: $*" >&2; exit 1; }

out=$("$bench" --command "$command" --k 0,64 --faults 1 --seconds 1 --sets "$set" \
  --modes pinned 2>&1) || fail "the bench failed: $out"
# k, mode, faults, fired, detected, median, errors.
grep -Eq '^ +0  pinned +1 +1 +100% +[0-9.]+ +0$' <<<"$out" || fail "k 0 was not detected: $out"
grep -Eq '^ +64  pinned +1 +0 +0% +- +0$' <<<"$out" || fail "k 64 was not missed: $out"

for bad in "--k 65" "--op div" "--faults 0" "--modes both" "--sets x"; do
  status=0
  # shellcheck disable=SC2086  # the option and its value are two words
  message=$("$bench" --command "$command" $bad 2>&1) || status=$?
  ((status == 2)) || fail "$bad: exit status $status, not 2: $message"
  [[ $message == detection:* ]] || fail "$bad: no message of the bench: $message"
done
echo "detection_test: passed"
