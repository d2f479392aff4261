# The running window belongs to the launcher: its WM_CLASS is the desktop file's
# StartupWMClass, and it carries the icon at every size it was rendered at.
# Usage: bash window_class.sh path/to/vantro path/to/vantro.desktop
set -euo pipefail
desktop=$(readlink -f "$2")
icon_sizes=$(cat "$(dirname "$0")/../../resources/icons/sizes")  # pixels, one a line
source "$(dirname "$0")/../e2e/lib.sh" "$1"

e2e_setup
vantro_start

wm_class=$(xprop -id "$WID" WM_CLASS)
startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
# WM_CLASS(STRING) = "instance", "class": a launcher matches StartupWMClass to the class.
[ "$wm_class" = "WM_CLASS(STRING) = \"vantro\", \"$startup_class\"" ] ||
    fail "window has $wm_class, the launcher expects StartupWMClass=$startup_class"

# -len: the whole property; xprop shows only its first part by default
icons=$(xprop -len 100000000 -id "$WID" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u)
for size in $icon_sizes; do
    grep -qx "Icon ($size x $size)" <<<"$icons" || fail "no ${size}x${size} window icon; has: $icons"
done

echo "window class $startup_class, icons at every size"
