#!/usr/bin/env bash
# special_output_test.sh QUARN: --output naming a device, a pipe or a link to one is written
# through and stays what it was; a disk is refused (status 2) untouched; a folder on a
# read-only mount is found before the work starts. As root, in a mount namespace of its own
# with a file system of its own, so that the machine's /dev is never at stake: inside, /dev
# itself is a fresh tmpfs holding only the few device files made here. Status 77 (skipped,
# saying why) where such a namespace cannot be made.
set -euo pipefail
quarn=$1
skip() { echo "special_output_test: skipped: $*"; exit 77; }
fail() { echo "special_output_test: $*" >&2; exit 1; }

if [[ ${QUARN_SPECIAL_OUTPUT_INSIDE:-} != 1 ]]; then
  [[ $(id -u) == 0 ]] || skip "needs root, to make device files in a mount namespace of its own"
  command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
  unshare --mount --propagation private true 2>/dev/null ||
    skip "the system will not make a mount namespace here (a container without CAP_SYS_ADMIN?)"
  QUARN_SPECIAL_OUTPUT_INSIDE=1 exec unshare --mount --propagation private bash "$0" "$quarn"
fi

# Inside the namespace from here on: nothing mounted here is seen outside it.
work=$(mktemp -d)
mount -t tmpfs -o mode=0755 quarn-special "$work" || skip "cannot mount a tmpfs"
mknod "$work/null" c 1 3 && mknod "$work/full" c 1 7 ||
  skip "cannot make device files on a tmpfs here"
mknod "$work/disk" b 240 0  # a block device number that no driver owns
mkfifo "$work/fifo"
ln -s null "$work/link-to-null"

# kind PATH: what stands there, as stat names it, with its device numbers.
kind() { stat -c '%F %t,%T' "$1"; }

# A device, a link to one, and the machine's own names for them (/dev over a fresh tmpfs).
for target in "$work/null" "$work/link-to-null"; do
  before=$(kind "$work/null")
  "$quarn" --list-cpus --output "$target" >/dev/null || fail "--output $target: status $?"
  [[ $(kind "$work/null") == "$before" ]] || fail "$work/null became $(kind "$work/null")"
done
[[ -L "$work/link-to-null" ]] || fail "the link to the device was replaced"

mount -t tmpfs -o mode=0755 quarn-dev /dev
mknod /dev/null c 1 3 && mknod /dev/full c 1 7 && mknod /dev/urandom c 1 9
ln -s /proc/self/fd /dev/fd && ln -s /proc/self/fd/1 /dev/stdout
"$quarn" --list-cpus --output /dev/null >/dev/null || fail "--output /dev/null: status $?"
[[ $(kind /dev/null) == "character special file 1,3" ]] || fail "/dev/null became $(kind /dev/null)"
# /dev/stdout is a link to this process's standard output, here a pipe: the document comes
# through it.
got=$("$quarn" --list-cpus --output /dev/stdout)
[[ $got == *'"processors"'* ]] || fail "--output /dev/stdout: the document did not come through"
[[ -L /dev/stdout ]] || fail "/dev/stdout was replaced"

# A FIFO: the reader gets the document, and the FIFO stays a FIFO.
cat "$work/fifo" >"$work/read" &
reader=$!
"$quarn" --list-cpus --output "$work/fifo" >/dev/null || fail "--output FIFO: status $?"
wait "$reader"
[[ -p "$work/fifo" ]] || fail "the FIFO became $(kind "$work/fifo")"
grep -q '"processors"' "$work/read" || fail "the FIFO's reader did not get the document"

# A device that takes no bytes: a failure, said, and the device stays.
set +e
err=$("$quarn" --list-cpus --output "$work/full" 2>&1 >/dev/null)
status=$?
set -e
[[ $status == 1 && $err == *"No space left on device"* ]] ||
  fail "--output to a full device: status $status, $err"
[[ $(kind "$work/full") == "character special file 1,7" ]] || fail "the full device was replaced"

# A disk is neither replaced nor written: refused before anything runs.
set +e
err=$("$quarn" --stress 1h --output "$work/disk" 2>&1 >/dev/null)
status=$?
set -e
[[ $status == 2 && $err == *"is a block device"* ]] || fail "--output to a disk: status $status, $err"
[[ $(kind "$work/disk") == "block special file f0,0" ]] || fail "the disk became $(kind "$work/disk")"

# A folder on a read-only mount takes no new file, which even root cannot change: a test of an
# hour is refused at once, for the document and for the picture.
mkdir "$work/ro"
mount -t tmpfs -o ro quarn-ro "$work/ro"
for option in --output:r.json --image:x.png; do
  set +e
  err=$(timeout 60 "$quarn" --stress 1h "${option%%:*}" "$work/ro/${option#*:}" 2>&1 >/dev/null)
  status=$?
  set -e
  [[ $status == 2 && $err == *"takes no new file (Read-only file system)"* ]] ||
    fail "${option%%:*} in a read-only folder: status $status, $err"
done
echo "special_output_test: devices, links to them and pipes written through; a disk and a read-only folder refused"
