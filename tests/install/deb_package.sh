# cpack builds a Debian package whose dependencies come from the libraries the
# binary links (dpkg-shlibdeps), Debian's Qt 6 runtime packages, and Qt's display
# plugins; built with Debian's hardening flags, with a changelog, clean for lintian.
# Usage: bash deb_package.sh BUILD_DIR VERSION HARDENING(ON|OFF)
set -euo pipefail

build=$(readlink -f "$1")
version=$2
hardening=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >cpack.log 2>&1) ||
    { cat "$out/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$out"/vantro_*.deb)
[ -f "${debs[0]}" ] || fail "no vantro_*.deb in $(ls "$out")"
deb=${debs[0]}

info=$(dpkg-deb --info "$deb")
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6gui6 libqt6core6; do
    grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib"
done
for field in Maintainer Section Description Homepage; do
    grep -q "^ $field: ." <<<"$info" || fail "no $field in the control file"
done
# Qt's GUI library only recommends its display plugins; an install without
# recommendations must still open a window. Which package holds a plugin is dpkg's word.
plugin_package() { dpkg -S "*/qt6/plugins/platforms/$1" 2>/dev/null | sed -n '1s/:.*//p'; }
grep -Eq "(^|, )qt6-qpa-plugins( |,|$)" <<<"$depends" || fail "Depends lacks qt6-qpa-plugins"
xcb=$(plugin_package libqxcb.so)
[ -z "$xcb" ] || grep -Eq "(^|, )$xcb( |,|$)" <<<"$depends" || fail "Depends lacks $xcb, which holds the X11 plugin"
recommends=$(dpkg-deb --field "$deb" Recommends)
wayland=$(plugin_package libqwayland-generic.so)
[ -n "$wayland" ] || fail "no package here holds Qt's Wayland plugin"
grep -Eq "(^|, )$wayland( |,|$)" <<<"$recommends" || fail "Recommends ($recommends) lacks $wayland"
long=$(dpkg-deb --field "$deb" Description | awk 'length > 80')
[ -z "$long" ] || fail "Description lines beyond 80 columns: $long"
deb_version=$(dpkg-deb --field "$deb" Version)
[ "${deb_version%-*}" = "$version" ] || fail "package version $deb_version, project version $version"

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/vantro ./usr/share/applications/vantro.desktop ./usr/share/man/man1/vantro.1.gz \
            ./usr/share/icons/hicolor/256x256/apps/vantro.png ./usr/share/icons/hicolor/scalable/apps/vantro.svg; do
    grep -q " $path\$" <<<"$contents" || fail "the package lacks $path"
done
grep -q " ./usr/share/metainfo/.*\.metainfo\.xml\$" <<<"$contents" || fail "the package lacks the metainfo"

root=$out/root
dpkg-deb -x "$deb" "$root"
# The changelog's newest entry is this package, by its maintainer.
changelog=$root/usr/share/doc/vantro/changelog.Debian.gz
[ -f "$changelog" ] || fail "the package lacks usr/share/doc/vantro/changelog.Debian.gz"
zcat "$changelog" >"$out/changelog"
entry() { dpkg-parsechangelog -l "$out/changelog" -S "$1"; }
[ "$(entry Version)" = "$deb_version" ] || fail "changelog names $(entry Version), the package is $deb_version"
[ "$(entry Maintainer)" = "$(dpkg-deb --field "$deb" Maintainer)" ] || fail "changelog by $(entry Maintainer)"

# Hardening: position-independent, relocations read-only after immediate binding,
# stack protector, fortified calls. Sanitizer builds go without it.
if [ "$hardening" = ON ]; then
    bin=$root/usr/bin/vantro
    readelf -hW "$bin" | grep -q "Type: *DYN" || fail "not position-independent: $(readelf -hW "$bin" | grep Type)"
    readelf -lW "$bin" | grep -q "GNU_RELRO" || fail "no RELRO segment"
    readelf -dW "$bin" | grep -Eq "BIND_NOW|FLAGS.*NOW" || fail "no immediate binding: RELRO is only partial"
    symbols=$(readelf --dyn-syms -W "$bin")
    grep -q " __stack_chk_fail" <<<"$symbols" || fail "no stack protector"
    grep -Eq " __[a-z]+_chk(@| |$)" <<<"$symbols" || fail "no fortified calls"
else
    echo "hardening not checked: the build has VANTRO_HARDENING=$hardening"
fi

if command -v lintian >/dev/null; then
    status=0
    lintian --fail-on error "$deb" >"$out/lintian.log" 2>&1 || status=$?
    grep -v "running with root privileges" "$out/lintian.log" || true
    [ "$status" = 0 ] || fail "lintian reports errors"
fi

# apt resolves the package against this system's Debian archive without changing anything.
if command -v apt-get >/dev/null; then
    apt-get install --simulate -q "$deb" >"$out/apt.log" 2>&1 || { cat "$out/apt.log" >&2; fail "apt cannot install it"; }
    grep -q "^Inst vantro " "$out/apt.log" || { cat "$out/apt.log" >&2; fail "apt would not install vantro"; }
fi
echo "package $(basename "$deb") complete"
