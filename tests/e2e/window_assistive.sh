# What a screen reader finds, read over AT-SPI on a private session bus: before the
# first sample the chart tells no reading; once the window is activated the focused
# object is the chart, named, with a value of 0-100; no menu item's name carries the
# padding or the key hint; the check marks show the stored toggles and follow Alt+S;
# the chart tells its value in words too; a refused interval is the entry field's
# description and is heard as an alert; the application is described by its summary,
# not its path; at a 5 ms interval the value's changes are told at most four times a
# second.
# Skipped (status 77) when the accessibility bus cannot start.
source "$(dirname "$0")/assistive.sh" "$@"

"$PROFILE_SET" slide=1 smoothed=0 || fail "cannot store the toggles"
started=$(date +%s%N)
vantro_start
STEP="before the first sample"
# Qt registers a moment after the window maps; the first sample comes 3 s after start.
chart=$("$READ" chart "$VANTRO_PID" 20) || fail "the chart never appeared"
if [ $(( ($(date +%s%N) - started) / 1000000 )) -lt 2500 ]; then
    [ "$(sed -n '2p' <<<"$chart")" = "CPU usage" ] || fail "the chart's name: $chart"
    case $(sed -n '4p' <<<"$chart") in
    "CPU: first sample"*) ;;
    *) fail "a reading before the first sample: $chart" ;;
    esac
else
    echo "window_assistive: the chart was read after 2.5 s, too late to see it before the first sample"
fi

STEP="activated"
xdotool windowactivate --sync "$WID"
for _ in $(seq 100); do  # until the first sample
    focus=$("$READ" focus "$VANTRO_PID" 5) || fail "nothing focused after the activation"
    case $(sed -n '4p' <<<"$focus") in "CPU "[0-9]*) break ;; esac
    sleep 0.1
done
[ "$(sed -n '1p' <<<"$focus")" = chart ] || fail "the focused object is not the chart: $focus"
[ "$(sed -n '2p' <<<"$focus")" = "CPU usage" ] || fail "the focused chart's name: $focus"
value=$(sed -n '3p' <<<"$focus")
[[ "$value" =~ ^[0-9]+$ ]] && [ "$value" -le 100 ] || fail "the focused chart's value: '$value'"
case $(sed -n '4p' <<<"$focus") in "CPU $value %"*) ;; *) fail "the value is not the tip's reading: $focus" ;; esac

STEP="value in words"
words=$("$READ" words "$VANTRO_PID") || fail "the chart's text cannot be read"
[[ "$words" =~ ^[0-9]+\ %$ ]] || fail "the chart's value in words: '$words'"
# The toolkit's bridge lists Increase and Decrease for every object with a value; on
# the chart they change nothing (it is read-only).
echo "window_assistive: the chart's actions: $("$READ" actions "$VANTRO_PID" | paste -sd, -)"

STEP="menus"
tree=$("$READ" tree "$VANTRO_PID")
[ "$(grep -c "menu item '" <<<"$tree")" -eq 10 ] || fail "not ten menu items: $tree"
! grep -E "menu item '.*(\\\\t|  )" <<<"$tree" || fail "a menu item's name carries the tab or padding"
marks() { "$READ" tree "$VANTRO_PID" | sed -n "s/^ *menu item '\([^']*\)' checked\$/\1/p" | paste -sd, -; }
[ "$(marks)" = "Sliding vs. Jump" ] || fail "the stored toggles' marks: '$(marks)'"
xdotool key alt+s
for _ in $(seq 50); do [ "$(marks)" = "Smoothed,Sliding vs. Jump" ] && break; sleep 0.1; done
[ "$(marks)" = "Smoothed,Sliding vs. Jump" ] || fail "the marks after Alt+S: '$(marks)'"
xdotool key alt+l alt+s
for _ in $(seq 50); do [ -z "$(marks)" ] && break; sleep 0.1; done
[ -z "$(marks)" ] || fail "the marks after Alt+L and Alt+S: '$(marks)'"

STEP="application"
app=$("$READ" app "$VANTRO_PID") || fail "no application"
[ "$(sed -n '1p' <<<"$app")" = vantro ] || fail "the application's name: $app"
summary=$(sed -n '2p' <<<"$app")
[ -n "$summary" ] && [[ "$summary" != /* ]] || fail "the application's description: '$summary'"

STEP="a refusal"
# The reason under the field is its description, and it is heard as an alert.
"$READ" alerts "$VANTRO_PID" 15 >"$E2E_TMP/alerts" &
ALERTS=$!
for _ in $(seq 100); do grep -q ready "$E2E_TMP/alerts" && break; sleep 0.1; done
xdotool windowactivate --sync "$WID" key alt+i
DLG=$(timeout 10 xdotool search --sync --onlyvisible --name '^VANTRO Configuration$' | head -n 1) || fail "no dialog"
sleep 0.3
grep -q "^alert" "$E2E_TMP/alerts" && fail "an alert before any refusal: $(cat "$E2E_TMP/alerts")"
xdotool key ctrl+a
xdotool type "2 h"
xdotool key Return
reason="Unknown unit: use ms, s or min"
for _ in $(seq 50); do grep -q "^alert $reason\$" "$E2E_TMP/alerts" && break; sleep 0.1; done
grep -q "^alert $reason\$" "$E2E_TMP/alerts" || fail "no alert with the reason: $(cat "$E2E_TMP/alerts")"
entry=$("$READ" entry "$VANTRO_PID") || fail "no entry field"
[ "$(sed -n '2p' <<<"$entry")" = "$reason" ] || fail "the field's description: $entry"
kill "$ALERTS" 2>/dev/null || true
xdotool key Escape
for _ in $(seq 100); do xdotool search --onlyvisible --name '^VANTRO Configuration$' >/dev/null 2>&1 || break; sleep 0.05; done

STEP="end"
xdotool windowactivate --sync "$WID" key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
STEP="changes told at short intervals"
# A sample every 5 ms, the value changing at most of them: a reader is told at most
# four changes a second (a 250 ms pace), and the last value it is told is the value.
"$PROFILE_SET" interval=5 || fail "cannot store the interval"
vantro_start
"$READ" chart "$VANTRO_PID" 20 >/dev/null || fail "the chart never appeared"
sleep 3.5  # past the first sample
told=$(changes_at_pace)
echo "window_assistive: $told value changes told in 4 s at a 5 ms interval"
xdotool windowactivate --sync "$WID" key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
echo "window_assistive: ok"
