# The command lines answered without a window: each prints on the stream it should,
# ends at once with its status, and starts nothing: no counting process, no profile
# (the settings are read and their defaults stored before the window is made).
source "$(dirname "$0")/lib.sh" "$1"
e2e_setup

VERSION=$(sed -n 's/^project(vantro VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ -n "$VERSION" ] || fail "no project version found"

# Each row: what | arguments | "display" or "none" | stream | status | the stream's text (grep -E, whole)
rows=(
    "--help|--help|display|stdout|0|Usage: vantro \[OPTION\]\.\.\..*man vantro"
    "-h|-h|display|stdout|0|Usage: vantro \[OPTION\]\.\.\..*man vantro"
    "--version|--version|display|stdout|0|vantro $VERSION"
    "an unknown option|--interval 5|display|stderr|2|vantro: unknown option '--interval'\. Try 'vantro --help'\."
    "an argument|foo|display|stderr|2|vantro: unexpected argument 'foo'\. Try 'vantro --help'\."
    "a toolkit option without its value|-display|display|stderr|2|vantro: option '-display' needs a value\. Try 'vantro --help'\."
    "a geometry that is none|-geometry 300|display|stderr|2|vantro: invalid geometry '300'.*Try 'vantro --help'\."
    "--help with no display at all|--help|none|stdout|0|Usage: vantro \[OPTION\]\.\.\..*man vantro"
    "--help after a toolkit option|-style Fusion --help|none|stdout|0|Usage: vantro \[OPTION\]\.\.\..*"
)
for row in "${rows[@]}"; do
    IFS='|' read -r what args display stream status text <<<"$row"
    STEP=$what
    rm -rf "$XDG_CONFIG_HOME/vantro" "$XDG_RUNTIME_DIR/vantro"
    rc=0
    if [ "$display" = none ]; then
        env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$VANTRO" $args >"$E2E_TMP/out" 2>"$E2E_TMP/err" || rc=$?
    else
        timeout 10 "$VANTRO" $args >"$E2E_TMP/out" 2>"$E2E_TMP/err" || rc=$?
    fi
    [ "$rc" = "$status" ] || fail "status $rc, not $status; stderr: $(cat "$E2E_TMP/err")"
    file=$E2E_TMP/out other=err
    [ "$stream" = stderr ] && file=$E2E_TMP/err other=out
    [ "$stream" = stdout ] || [ "$(wc -l <"$file")" = 1 ] || fail "not one line on $stream: $(cat "$file")"
    tr '\n' ' ' <"$file" | grep -Eq "^$text" || fail "$stream: $(cat "$file")"
    [ ! -s "$E2E_TMP/$other" ] || fail "something on the other stream: $(cat "$E2E_TMP/$other")"
    [ ! -e "$XDG_RUNTIME_DIR/vantro" ] || fail "it went for the counting process: $(ls "$XDG_RUNTIME_DIR/vantro")"
    [ ! -e "$PROFILE" ] || fail "it read the settings, as for a window"
done
STEP=
[ -z "$(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*')" ] || fail "a window was managed"
echo "command_line: ok"
