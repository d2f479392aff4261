# What a screen reader finds, read over AT-SPI on a private session bus: before the
# first sample the chart tells no reading; once the window is activated the focused
# object is the chart, named, with a value of 0-100; no menu item's name carries the
# padding or the key hint; the check marks show the stored toggles and follow Alt+S;
# the application is described by its summary, not its path.
# Skipped (status 77) when the accessibility bus cannot start.
if [ -z "${VANTRO_E2E_SESSION_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "SKIP: no dbus-run-session"; exit 77; }
    # A runtime folder of its own for the session's buses: the accessibility bus's
    # socket would otherwise lie in ~/.cache/at-spi, shared with every other session
    # of the user, whose end removes it.
    bus_runtime=$(mktemp -d)
    status=0
    XDG_RUNTIME_DIR=$bus_runtime VANTRO_E2E_SESSION_BUS=1 dbus-run-session -- bash "$0" "$@" || status=$?
    rm -rf "$bus_runtime"
    exit "$status"
fi
source "$(dirname "$0")/lib.sh" "$1"
READ=$(dirname "$0")/../../tools/atspi-read
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: no pyatspi for /usr/bin/python3"; exit 77; }
e2e_setup

# The first client starts the accessibility bus; where it cannot start, this fails.
if ! probe=$(timeout 30 /usr/bin/python3 -c 'import pyatspi; pyatspi.Registry.getDesktop(0).childCount' 2>&1); then
    echo "SKIP: the accessibility bus did not start: $probe"
    exit 77
fi

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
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

xdotool key F3
vantro_wait_exit
[ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
echo "window_assistive: ok"
