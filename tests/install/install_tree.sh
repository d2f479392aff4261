# An install into a fresh prefix holds everything a desktop needs, and the
# validators of the freedesktop and AppStream specifications accept it.
# Usage: bash install_tree.sh BUILD_DIR VERSION
set -euo pipefail

build=$1
version=$2
source_dir=$(dirname "$0")/../..
icon_sizes=$(cat "$source_dir/resources/icons/sizes")  # pixels, one a line
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

share=$prefix/share
desktop=$share/applications/vantro.desktop
metainfo=$(ls "$share"/metainfo/*.metainfo.xml)
man=$share/man/man1/vantro.1.gz

[ -x "$prefix/bin/vantro" ] || fail "no executable bin/vantro"
[ -f "$desktop" ] || fail "no $desktop"
[ -f "$man" ] || fail "no man page"
[ -f "$share/doc/vantro/copyright" ] || fail "no licence"
[ -f "$share/doc/vantro/changelog.Debian.gz" ] || fail "no changelog"
left=$(grep -o '@[A-Za-z_]*@' "$metainfo"; zcat "$man" | grep -o '@[A-Za-z_]*@') || true
[ -z "$left" ] || fail "placeholders left unfilled: $left"

for size in $icon_sizes; do
    png=$share/icons/hicolor/${size}x${size}/apps/vantro.png
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done
file -b "$share/icons/hicolor/scalable/apps/vantro.svg" | grep -q "SVG" || fail "no scalable icon"

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the launcher"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejects the metainfo"
# The tree as a whole: metainfo file named after its id, launchable desktop id present.
appstreamcli validate-tree --no-net --pedantic "$prefix" || fail "appstreamcli rejects the installed tree"

# The launcher starts what was installed and shows the icon that was installed.
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ -x "$prefix/bin/$(entry Exec)" ] || fail "Exec=$(entry Exec) is not the installed binary"
[ -f "$share/icons/hicolor/48x48/apps/$(entry Icon).png" ] || fail "Icon=$(entry Icon) is not installed"
grep -q "<launchable type=\"desktop-id\">vantro.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch vantro.desktop"

# What a software centre shows beside the launcher: homepage, developer, this release,
# and a screenshot it can fill its space with (16:9, 620 pixels wide or more), which
# is the one in docs/ that the distributor publishes under the URL named.
mapfile -t meta < <(python3 - "$metainfo" <<'EOF'
import sys, xml.etree.ElementTree as ET
c = ET.parse(sys.argv[1]).getroot()
print((c.findtext("url[@type='homepage']") or "").strip())
print((c.findtext("developer_name") or "").strip())
print(c.find("releases/release").get("version"))
print((c.findtext("screenshots/screenshot/image") or "").strip())
EOF
)
[[ "${meta[0]}" == https://* ]] || fail "no homepage: '${meta[0]}'"
[ -n "${meta[1]}" ] || fail "no developer"
[ "${meta[2]}" = "$version" ] || fail "the newest release is '${meta[2]}', the project's $version"
shot=$source_dir/docs/$(basename "${meta[3]}")
[ -f "$shot" ] || fail "the screenshot ${meta[3]} is not docs/$(basename "${meta[3]}")"
read -r w h < <(identify -format '%w %h\n' "$shot")
ratio=$((w * 9 * 100 / (h * 16)))  # percent of 16:9
[ "$w" -ge 620 ] && [ "$ratio" -ge 98 ] && [ "$ratio" -le 102 ] ||
    fail "the screenshot is ${w}x$h, not 16:9 and 620 wide or more"

# The man page renders without a complaint from groff.
warnings=$(MANWIDTH=80 man --warnings -l "$man" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page: $warnings"
MANWIDTH=80 man -l "$man" 2>/dev/null | grep -q "profile.ini" || fail "man page does not render"
footer=$(MANWIDTH=80 man -l "$man" 2>/dev/null | tail -n 1)
grep -q "^vantro $version " <<<"$footer" || fail "the man page's footer names no version $version: $footer"
# mandb's whatis entry, which man -k and apropos search.
lexgrog "$man" | grep -q ': "vantro - CPU usage graph"$' || fail "man page: no whatis entry: $(lexgrog "$man")"
echo "install tree complete"
