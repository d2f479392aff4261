# Start-up failures, each made real: one line on standard error that says what failed
# and why, status 1, and the stored settings as they were. Rows the test cannot make
# (no root: no mounts, no other owner, no process limit that binds) are skipped, with
# the reason. Then the save at exit on a full configuration folder: the line, status
# 1, the stored file intact.
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

ROOT=false
[ "$(id -u)" = 0 ] && ROOT=true
NOBODY=65534
MOUNTS=()
cleanup_mounts() { local m; for m in "${MOUNTS[@]}"; do umount "$m" 2>/dev/null || true; done; e2e_cleanup; }
trap cleanup_mounts EXIT
small_fs() {  # a tmpfs of $2 at $1, of mode 0700
    mkdir -p "$1"
    mount -t tmpfs -o "size=$2,mode=700" tmpfs "$1" || fail "cannot mount a tmpfs at $1"
    MOUNTS+=("$1")
}

# A profile of this user's own, stored before each row, whose bytes must stay.
"$PROFILE_SET" background=5 x=100 y=100 cx=220 cy=400
chmod -R a+rwX "$E2E_TMP"  # rows run as nobody read it too
PROFILE_SUM=$(sha256sum <"$PROFILE")

RT=$E2E_TMP/rt  # the runtime folder of each row
FOLDER=$RT/vantro
CPUS=$(nproc)

# Each row: what | set-up (a function below) | who runs it: "me" or "nobody[:NPROC]" | the line (grep -E)
rows=(
    "the counting folder a symbolic link|make_symlink|me|vantro: $FOLDER is a symbolic link, not a folder: remove it, or set XDG_RUNTIME_DIR to a folder of your own"
    "the counting folder of mode 0755|make_0755|me|vantro: $FOLDER is open to other users \(mode 0755, not 0700\): remove it, or set XDG_RUNTIME_DIR to a folder of your own"
    "a file in its place|make_file|me|vantro: $FOLDER is not a folder: remove it, or set XDG_RUNTIME_DIR to a folder of your own"
    "a FIFO in its place|make_fifo|me|vantro: $FOLDER is not a folder: remove it, or set XDG_RUNTIME_DIR .*"
    "another user's folder|make_other_owner|me|vantro: $FOLDER belongs to user $NOBODY, not to you: remove it, or set XDG_RUNTIME_DIR .*"
    "no runtime folder|make_missing_parent|me|vantro: cannot open the runtime folder $RT: No such file or directory: set XDG_RUNTIME_DIR to a folder of your own, or unset it"
    "another user's runtime folder|make_other_runtime|me|vantro: the runtime folder $RT belongs to user $NOBODY, not to you: set XDG_RUNTIME_DIR to a folder of your own, or unset it"
    "a runtime folder others may write|make_runtime_1777|me|vantro: the runtime folder $RT may be written by other users \(mode 1777\): set XDG_RUNTIME_DIR .*"
    "the runtime folder a symbolic link|make_runtime_symlink|me|vantro: the runtime folder $RT is a symbolic link, not a folder: set XDG_RUNTIME_DIR .*"
    "a full runtime file system|make_full|me|vantro: cannot reserve [0-9]+ bytes for $FOLDER/counters-[0-9]+: No space left on device"
    "a read-only runtime file system|make_read_only|me|vantro: cannot create the folder $FOLDER: Read-only file system"
    "no second process allowed|make_nobody_folder|nobody:1|vantro: cannot start the counting process: fork: Resource temporarily unavailable"
    "no thread for the counting|make_nobody_folder|nobody:2|vantro: the counting process cannot create a counting thread: Resource temporarily unavailable"
    "no thread for the toolkit|make_nobody_folder|nobody:$((CPUS + 3))|vantro: the toolkit cannot start a thread: Resource temporarily unavailable"
)
make_symlink() { mkdir -m 700 "$RT" "$E2E_TMP/elsewhere"; ln -s "$E2E_TMP/elsewhere" "$FOLDER"; }
make_0755() { mkdir -m 700 "$RT"; mkdir -m 755 "$FOLDER"; }
make_file() { mkdir -m 700 "$RT"; touch "$FOLDER"; }
make_fifo() { mkdir -m 700 "$RT"; mkfifo "$FOLDER"; }
make_other_owner() {
    $ROOT || { SKIP="cannot give a folder to another user without root"; return; }
    mkdir -m 700 "$RT" "$FOLDER"; chown "$NOBODY" "$FOLDER"
}
make_missing_parent() { RT=$E2E_TMP/no/such; }
make_other_runtime() {
    $ROOT || { SKIP="cannot give a folder to another user without root"; return; }
    mkdir -m 700 "$RT"; chown "$NOBODY" "$RT"
}
make_runtime_1777() { mkdir -m 1777 "$RT"; }
make_runtime_symlink() { mkdir -m 700 "$E2E_TMP/elsewhere"; ln -s "$E2E_TMP/elsewhere" "$RT"; }
make_full() {
    $ROOT || { SKIP="cannot mount a small file system without root"; return; }
    small_fs "$RT" 16k
}
make_read_only() {
    $ROOT || { SKIP="cannot mount a file system without root"; return; }
    small_fs "$RT" 16k; mount -o remount,ro "$RT"
}
make_nobody_folder() {
    $ROOT || { SKIP="a process limit binds no user but root's, and only root can become another"; return; }
    mkdir -m 700 "$RT"; chown "$NOBODY" "$RT"
}

for row in "${rows[@]}"; do
    IFS='|' read -r what setup who line <<<"$row"
    STEP=$what
    SKIP=
    RT=$E2E_TMP/rt
    rm -rf "$RT" "$E2E_TMP/elsewhere"
    "$setup"
    if [ -n "$SKIP" ]; then echo "skipped: $what: $SKIP"; continue; fi
    line=${line//$E2E_TMP\/rt/$RT}
    run=()
    case $who in
    nobody:*) run=(setpriv --reuid=$NOBODY --regid=$NOBODY --clear-groups prlimit --nproc="${who#nobody:}") ;;
    esac
    rc=0
    XDG_RUNTIME_DIR=$RT timeout 30 "${run[@]}" "$VANTRO" >"$E2E_TMP/out" 2>"$E2E_TMP/err" || rc=$?
    [ "$rc" = 1 ] || fail "status $rc; stderr: $(cat "$E2E_TMP/err")"
    [ "$(wc -l <"$E2E_TMP/err")" = 1 ] || fail "not one line: $(cat "$E2E_TMP/err")"
    grep -Eqx "$line" "$E2E_TMP/err" || fail "said: $(cat "$E2E_TMP/err")"
    [ "$(sha256sum <"$PROFILE")" = "$PROFILE_SUM" ] || fail "the stored settings changed"
    for m in "${MOUNTS[@]}"; do umount "$m"; done
    MOUNTS=()
    # A counting process of the last row still ending would count against the next limit.
    for _ in $(seq 100); do pgrep -u "$NOBODY" -x vantro-counter >/dev/null || break; sleep 0.05; done
done

# A profile or a profile lock that is no regular file: refused at once, before any
# window, with the line that names it (a FIFO's open() would wait for ever).
for row in "profile.lock|a FIFO" "profile.ini|a FIFO" "profile.lock|a folder"; do
    IFS='|' read -r name kind <<<"$row"
    STEP="$name $kind"
    RT=$E2E_TMP/rt
    rm -rf "$RT"; mkdir -m 700 "$RT"
    "$PROFILE_SET" background=5 x=100 y=100 cx=220 cy=400
    odd=$XDG_CONFIG_HOME/vantro/$name
    rm -f "$odd"
    case $kind in
    "a FIFO") mkfifo "$odd" ;;
    "a folder") mkdir "$odd" ;;
    esac
    rc=0
    XDG_RUNTIME_DIR=$RT timeout 10 "$VANTRO" >"$E2E_TMP/out" 2>"$E2E_TMP/err" || rc=$?
    [ "$rc" = 1 ] || fail "status $rc; stderr: $(cat "$E2E_TMP/err")"
    [ "$(cat "$E2E_TMP/err")" = "vantro: $odd is $kind, not a regular file: remove it" ] || fail "said: $(cat "$E2E_TMP/err")"
    [ -e "$odd" ] && [ ! -f "$odd" ] || fail "the $name was replaced"
    rm -rf "$odd"
    [ "$name" = profile.ini ] || [ "$(sha256sum <"$PROFILE")" = "$PROFILE_SUM" ] || fail "the stored settings changed"
done

# The save at exit: a changed setting, then a full configuration folder.
STEP="a full configuration folder at exit"
if $ROOT; then
    RT=$E2E_TMP/rt
    rm -rf "$RT"; mkdir -m 700 "$RT"
    export XDG_CONFIG_HOME=$E2E_TMP/small-config
    small_fs "$XDG_CONFIG_HOME" 64k
    PROFILE=$XDG_CONFIG_HOME/vantro/profile.ini
    "$PROFILE_SET" background=5 x=100 y=100 cx=220 cy=400
    stored=$(sha256sum <"$PROFILE")
    XDG_RUNTIME_DIR=$RT vantro_start
    xdotool windowactivate --sync "$WID" key alt+b
    sleep 0.3
    dd if=/dev/zero of="$XDG_CONFIG_HOME/filler" bs=4k 2>/dev/null || true
    xdotool windowactivate --sync "$WID" key F3
    vantro_wait_exit
    [ "$STATUS" = 1 ] || fail "status $STATUS"
    grep -Eqx "vantro: cannot save the settings to $PROFILE: No space left on device" "$E2E_TMP/vantro.log" ||
        fail "said: $(cat "$E2E_TMP/vantro.log")"
    [ "$(sha256sum <"$PROFILE")" = "$stored" ] || fail "the stored file changed"
else
    echo "skipped: $STEP: cannot mount a small file system without root"
fi
echo "shell_failures: ok"
