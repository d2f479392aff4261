# What a screen reader hears of the per-processor view, over AT-SPI on a private
# session bus, with a stand-in counting process of 15 processors, 13 of them offline:
# the window activated again, the focus lands on the focused cell (the chart of the
# total, which holds the cells' group, is not focused after it); the group has no
# value; Enter and Escape tell the focus again, and Alt+P back to the total tells the
# chart; the offline processor's cell offers no value at all (not 0) and says "not
# counted", and once it comes online it has a value again; at a 5 ms interval the
# focused cell's value changes are told at most four times a second.
# Skipped (status 77) when the accessibility bus cannot start.
source "$(dirname "$0")/assistive.sh" "$@"

FAKE=$(dirname "$VANTRO")/tests/fake_counting
"$FAKE" 15 120 quiet &
FAKE_PID=$!
trap 'kill "$FAKE_PID" 2>/dev/null || true; e2e_cleanup' EXIT
for _ in $(seq 100); do ls "$XDG_RUNTIME_DIR"/vantro/counters-* >/dev/null 2>&1 && break; sleep 0.05; done
"$PROFILE_SET" interval=300 view=1 || fail "cannot store the settings"

"$READ" focus-events 100 >"$E2E_TMP/focus" &
FOCUS=$!
for _ in $(seq 100); do grep -q ready "$E2E_TMP/focus" && break; sleep 0.1; done
grep -q ready "$E2E_TMP/focus" || fail "the focus listener did not start"
vantro_start
# The last focus gained in vantro ("ROLE<tab>NAME"), and how many times it was told.
last_focus() { awk -F'\t' -v p="$VANTRO_PID" '$1 == p {v = $2 "\t" $3} END {print v}' "$E2E_TMP/focus"; }
told() { awk -F'\t' -v p="$VANTRO_PID" -v n="$1" '$1 == p && $3 == n {k++} END {print k + 0}' "$E2E_TMP/focus"; }
wait_told() {  # NAME COUNT: until NAME was told focused COUNT times and is the last
    for _ in $(seq 50); do
        [ "$(told "$1")" -ge "$2" ] && [ "$(last_focus | cut -f2)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
press_told() {  # KEY NAME: after KEY, NAME was told focused once more, and last
    local before
    before=$(told "$2")
    xdotool key "$1"
    wait_told "$2" $((before + 1))
}
sleep 3.5  # the first sample: the cells are there

STEP="activated"
xmessage -name other "another window" &
OTHER=$!
trap 'kill "$FAKE_PID" "$OTHER" 2>/dev/null || true; e2e_cleanup' EXIT
other=$(timeout 10 xdotool search --sync --onlyvisible --classname '^other$') || fail "no other window"
other=${other%%$'\n'*}
xdotool windowactivate --sync "$other"
sleep 0.5  # vantro deactivated
told_before=$(told "Processor 0")
xdotool windowactivate --sync "$WID"
wait_told "Processor 0" $((told_before + 1)) || fail "the focused cell was not told focused: $(grep "^$VANTRO_PID" "$E2E_TMP/focus")"
[ "$(last_focus)" = "$(printf 'chart\tProcessor 0')" ] || fail "the last focus: $(last_focus)"
focus=$("$READ" focus "$VANTRO_PID" 5) || fail "nothing focused"
[ "$(sed -n '2p' <<<"$focus")" = "Processor 0" ] || fail "the focused object is not the cell: $focus"

STEP="the tree"
# The chart of the total holds the group, which has no value (not 0), holding the cells.
tree=$("$READ" tree "$VANTRO_PID")
grep -Eq "^ *chart 'CPU usage' = [0-9]+$" <<<"$tree" || fail "no chart of the total with its value: $tree"
grep -Eq "^ *panel 'Processors'$" <<<"$tree" || fail "the group has a value, or is no group: $(grep Processors <<<"$tree")"
[ "$(grep -c "chart 'Processor " <<<"$tree")" = 15 ] || fail "not 15 cells: $tree"

STEP="Enter and Escape"
press_told Right "Processor 1" || fail "Right: $(last_focus)"
press_told Home "Processor 0" || fail "Home: $(last_focus)"
# The focus stays on processor 0, alone and then among the others again: told each time.
press_told Return "Processor 0" || fail "Enter told no focus: $(grep "^$VANTRO_PID" "$E2E_TMP/focus")"
press_told Escape "Processor 0" || fail "Escape told no focus: $(grep "^$VANTRO_PID" "$E2E_TMP/focus")"

STEP="not counted"
cell() { "$READ" cells "$VANTRO_PID" 5 | awk -F'\t' -v n="Processor $1" '$1 == n {print $2 "\t" $3}'; }
[ "$(cell 13)" = "$(printf '\tnot counted')" ] || fail "the offline processor's value and text: '$(cell 13)'"
[[ "$(cell 3 | cut -f1)" =~ ^[0-9]+$ ]] || fail "a counted processor's value: '$(cell 3)'"
kill -USR1 "$FAKE_PID"
for _ in $(seq 50); do [[ "$(cell 13)" =~ ^[0-9]+$'\t'[0-9]+\ %$ ]] && break; sleep 0.1; done
[[ "$(cell 13)" =~ ^[0-9]+$'\t'[0-9]+\ %$ ]] || fail "online again, no value: '$(cell 13)'"

STEP="the total again"
press_told alt+p "CPU usage" || fail "the chart was not told focused: $(last_focus)"

kill "$FOCUS" 2>/dev/null || true
xdotool key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"

STEP="changes told at short intervals"
# A sample every 5 ms, every processor's value changing at most of them: a reader is
# told at most four of the focused cell's changes a second, as of the total's.
kill "$FAKE_PID" 2>/dev/null || true
wait "$FAKE_PID" 2>/dev/null || true
"$FAKE" 15 60 noisy &
FAKE_PID=$!
sleep 0.5
"$PROFILE_SET" interval=5 view=1 || fail "cannot store the settings"
vantro_start
xdotool windowactivate --sync "$WID"
"$READ" cells "$VANTRO_PID" 20 >/dev/null || fail "no processors' group"
changes=$(changes_at_pace)
echo "window_processors_assistive: $changes changes of the focused cell told in 4 s at a 5 ms interval"
xdotool key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
echo "window_processors_assistive: ok"
