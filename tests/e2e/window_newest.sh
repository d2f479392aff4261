# The graph ends at the value it reports: right after a sample, the figure's last
# vertex lies at the height of the value the chart tells (over AT-SPI, as the tip's
# first line tells it), in its column. In jump mode the first sample lands on vertex
# 67, in sliding mode every sample on vertex 99; before the change the figure stopped
# one vertex short, so that column held no line at all.
# Skipped (status 77) when the accessibility bus cannot start.
source "$(dirname "$0")/assistive.sh" "$@"

# Some load, so that the reading stands off the bottom row: 3 spinners for the run.
SPINNERS=()
stop_spinners() { [ ${#SPINNERS[@]} -eq 0 ] || kill "${SPINNERS[@]}" 2>/dev/null || true; SPINNERS=(); }
trap 'stop_spinners; e2e_cleanup' EXIT
for _ in 1 2 3; do (while :; do :; done) & SPINNERS+=($!); done

# Rows (from the top of the capture) where column $2 of image $1 is blue, one a line.
blue_rows() { convert "$1" -crop "1x+$2+0" -depth 8 txt:- | awk -F'[,:]' '/#0000FF/ {print $2}'; }

# check MODE VERTEX: waits for the first sample, captures, and checks the column.
check() {
    local mode=$1 vertex=$2 chart value tip shot w h client x y row
    STEP="$mode"
    vantro_start -geometry 600x300+40+40
    value=
    for _ in $(seq 200); do  # the first sample comes 3 s after the start
        chart=$("$READ" chart "$VANTRO_PID" 10) || fail "no chart"
        case $(sed -n '4p' <<<"$chart") in "CPU "[0-9]*) value=$(sed -n '3p' <<<"$chart"); break ;; esac
        sleep 0.02
    done
    [ -n "$value" ] || fail "no reading"
    shot=$E2E_TMP/$mode.png
    import -window "$WID" "$shot"
    # The capture belongs to that reading only while no second sample came (5 s later).
    chart=$("$READ" chart "$VANTRO_PID" 10) || fail "no chart"
    [ "$(sed -n '3p' <<<"$chart")" = "$value" ] || { echo "a second sample meanwhile: again"; return 1; }
    tip=$(sed -n '4p' <<<"$chart")
    [ "$tip" = "CPU $value %" ] || fail "the chart's value $value is not the tip's reading '$tip'"
    read -r w h <<<"$(identify -format '%w %h' "$shot")"
    # The client is the white area at the bottom of the window, below the menu bar.
    client=$(convert "$shot" -crop "1x+$((w - 1))+0" -depth 8 txt:- | awk -F'[,:]' '!/#FFFFFF/ {top = $2} END {print top}')
    client=$((h - 1 - client))
    x=$((vertex * (w + 1) / 100))
    y=$((value * client * 10 / 1001))
    row=$((h - 1 - y))
    rows=$(blue_rows "$shot" "$x" | paste -sd' ')
    [ -n "$rows" ] || fail "no line in column $x (vertex $vertex) of a ${w}x$client client; reading $value %"
    grep -qx -e "$row" -e "$((row - 1))" -e "$((row + 1))" <<<"$(tr ' ' '\n' <<<"$rows")" ||
        fail "column $x holds the line at rows $rows, not at row $row for $value % in a ${w}x$client client"
    echo "$mode: vertex $vertex at $value % (row $row of the capture): ok"
    # Nothing of the figure right of the newest vertex.
    if [ "$vertex" -lt 99 ]; then
        [ -z "$(blue_rows "$shot" "$(((vertex + 1) * (w + 1) / 100))")" ] || fail "the figure goes on right of vertex $vertex"
    fi
    xdotool windowactivate --sync "$WID" key F3
    vantro_wait_exit
    [ "$STATUS" = 0 ] || fail "F3 ended with status $STATUS"
    return 0
}

"$PROFILE_SET" interval=5000 slide=0 || fail "cannot store the settings"
check jump 67 || check jump 67 || fail "jump: no quiet moment after a sample"
"$PROFILE_SET" interval=5000 slide=1 || fail "cannot store the settings"
check sliding 99 || check sliding 99 || fail "sliding: no quiet moment after a sample"
echo "window_newest: ok"
