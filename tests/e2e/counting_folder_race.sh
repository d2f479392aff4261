# A second local user who may write the runtime folder, or the folder above it, swaps
# folders and links under starting windows as fast as it can. No window ever uses a
# file of theirs or makes one through their link: a runtime folder of theirs is
# refused with one line, every time; a folder of our own that they swap away is either
# the one the window then uses throughout or refused as theirs.
source "$(dirname "$0")/lib.sh" "$1"
SWAP=$(dirname "$VANTRO")/tests/folder_swap
# The other user: a uid of no account that runs nothing, so that its processes count
# against no other test's process limit (those run as nobody).
OTHER=
for uid in $(seq 61000 61100); do
    getent passwd "$uid" >/dev/null || pgrep -u "$uid" >/dev/null || { OTHER=$uid; break; }
done
[ "$(id -u)" = 0 ] || { rm -rf "$E2E_TMP"; echo "SKIP: only root can act as a second user here"; exit 77; }
[ -n "$OTHER" ] || fail "no free uid for the other user"
AS_OTHER=(setpriv --reuid=$OTHER --regid=$OTHER --clear-groups)
e2e_xvfb

chmod 755 "$E2E_TMP"  # the other user reaches the folders below
ROOT_ONLY=$E2E_TMP/root-only  # where the other user's link points: nothing may appear there
mkdir -m 700 "$ROOT_ONLY"
SWAPPER=
stop_swapper() { [ -z "$SWAPPER" ] || { kill "$SWAPPER"; wait "$SWAPPER" 2>/dev/null || true; SWAPPER=; }; }
trap 'stop_swapper; e2e_cleanup' EXIT
start_swapper() {  # A B
    "${AS_OTHER[@]}" "$SWAP" "$1" "$2" &
    SWAPPER=$!
    sleep 0.2
    kill -0 "$SWAPPER" 2>/dev/null || fail "the swapping loop did not start"
}
STARTS=20
# Starts vantro with the environment given (env's form); true once its window is
# up, false once it ended without one (STATUS set then).
window_or_end() {
    env "$@" "$VANTRO" >"$E2E_TMP/out" 2>"$E2E_TMP/err" &
    VANTRO_PID=$!
    vantro_window && return 0
    vantro_wait_exit
    return 1
}
close_window() {
    kill -TERM "$VANTRO_PID"
    vantro_wait_exit
    [ "$STATUS" = 0 ] || fail "status $STATUS after it ran; stderr: $(cat "$E2E_TMP/err")"
}

STEP="a runtime folder of the other user's, vantro/ swapped for their link"
THEIRS=$E2E_TMP/theirs
mkdir -m 755 "$THEIRS"
chown $OTHER "$THEIRS"
mkdir -m 700 "$THEIRS/vantro"  # as an earlier window of ours made it
"${AS_OTHER[@]}" ln -s "$ROOT_ONLY" "$THEIRS/link"
start_swapper "$THEIRS/vantro" "$THEIRS/link"
for k in $(seq $STARTS); do
    rc=0
    XDG_RUNTIME_DIR=$THEIRS timeout 20 "$VANTRO" >"$E2E_TMP/out" 2>"$E2E_TMP/err" || rc=$?
    [ "$rc" = 1 ] || fail "start $k: status $rc; stderr: $(cat "$E2E_TMP/err")"
    [ "$(cat "$E2E_TMP/err")" = "vantro: the runtime folder $THEIRS belongs to user $OTHER, not to you: set XDG_RUNTIME_DIR to a folder of your own, or unset it" ] ||
        fail "start $k said: $(cat "$E2E_TMP/err")"
done
stop_swapper
[ -z "$(ls -A "$ROOT_ONLY")" ] || fail "files made through the other user's link: $(ls -A "$ROOT_ONLY")"
[ -z "$(find "$THEIRS" -mindepth 1 ! -name vantro ! -name link)" ] || fail "files made there: $(find "$THEIRS")"
[ -z "$(find "$THEIRS/vantro" -mindepth 1)" ] || fail "files made there: $(find "$THEIRS/vantro")"

STEP="a runtime folder of our own, swapped by the other user for theirs"
ABOVE=$E2E_TMP/above  # the other user's, holding ours
mkdir -m 755 "$ABOVE"
chown $OTHER "$ABOVE"
mkdir -m 700 "$ABOVE/rt"
"${AS_OTHER[@]}" mkdir -m 755 "$ABOVE/decoy"
"${AS_OTHER[@]}" ln -s "$ROOT_ONLY" "$ABOVE/decoy/vantro"
start_swapper "$ABOVE/rt" "$ABOVE/decoy"
ran=0 refused=0
for k in $(seq $STARTS); do
    if window_or_end XDG_RUNTIME_DIR="$ABOVE/rt"; then
        close_window
        ran=$((ran + 1))
    else
        [ "$STATUS" = 1 ] || fail "start $k: status $STATUS; stderr: $(cat "$E2E_TMP/err")"
        [ "$(cat "$E2E_TMP/err")" = "vantro: the runtime folder $ABOVE/rt belongs to user $OTHER, not to you: set XDG_RUNTIME_DIR to a folder of your own, or unset it" ] ||
            fail "start $k said: $(cat "$E2E_TMP/err")"
        refused=$((refused + 1))
    fi
done
stop_swapper
echo "of $STARTS starts $ran ran in the folder of our own and $refused refused the other user's"
[ -z "$(ls -A "$ROOT_ONLY")" ] || fail "files made through the other user's link: $(ls -A "$ROOT_ONLY")"
for d in "$ABOVE/rt" "$ABOVE/decoy"; do
    [ "$(stat -c %u "$d")" = 0 ] || continue
    [ -z "$(find "$d" -mindepth 1 ! -user 0)" ] || fail "a file of the other user's in our folder: $(find "$d" ! -user 0)"
done

# Where XDG_RUNTIME_DIR is unset, the other user takes the name the counting folder once
# had, /tmp/vantro-UID, first: vantro starts all the same, in a folder of its own
# making whose name it keeps in the configuration folder. (Where that name is this
# user's already, the start is checked alone.)
STEP="no runtime folder, /tmp/vantro-UID the other user's"
FIXED=/tmp/vantro-$(id -u)
MADE_FIXED=
# (Another test may make or remove it at the same moment: only one mkdir succeeds.)
"${AS_OTHER[@]}" mkdir -m 700 "$FIXED" 2>/dev/null && MADE_FIXED=$FIXED || true
trap 'stop_swapper; [ -z "$MADE_FIXED" ] || rm -rf "$MADE_FIXED"; e2e_cleanup' EXIT
window_or_end -u XDG_RUNTIME_DIR || fail "status $STATUS; stderr: $(cat "$E2E_TMP/err")"
counter_of "$VANTRO_PID" >/dev/null || fail "no counting process"
folder=$(cat "$XDG_CONFIG_HOME"/vantro/runtime.*)
close_window
case $folder in "$FIXED"-??????) ;; *) fail "the recorded folder: '$folder'" ;; esac
[ "$(stat -c '%u %a' "$folder")" = "$(id -u) 700" ] || fail "$folder: $(stat -c '%U %a' "$folder")"
ls "$folder" | grep -Eqx 'counters-[0-9]+' || fail "no counters in $folder: $(ls "$folder")"
rm -rf "$folder"
echo "counting_folder_race: ok"
