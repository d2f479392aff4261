# cpack builds a Debian package whose dependencies come from the libraries the
# binary links (dpkg-shlibdeps): Debian's Qt 6 runtime packages.
# Usage: bash deb_package.sh BUILD_DIR
set -euo pipefail

build=$(readlink -f "$1")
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
for field in Maintainer Section Description; do
    grep -q "^ $field: ." <<<"$info" || fail "no $field in the control file"
done

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/vantro ./usr/share/applications/vantro.desktop ./usr/share/man/man1/vantro.1.gz \
            ./usr/share/icons/hicolor/256x256/apps/vantro.png ./usr/share/icons/hicolor/scalable/apps/vantro.svg; do
    grep -q " $path\$" <<<"$contents" || fail "the package lacks $path"
done
grep -q " ./usr/share/metainfo/.*\.metainfo\.xml\$" <<<"$contents" || fail "the package lacks the metainfo"

# apt resolves the package against this system's Debian archive without changing anything.
if command -v apt-get >/dev/null; then
    apt-get install --simulate -q "$deb" >"$out/apt.log" 2>&1 || { cat "$out/apt.log" >&2; fail "apt cannot install it"; }
    grep -q "^Inst vantro " "$out/apt.log" || { cat "$out/apt.log" >&2; fail "apt would not install vantro"; }
fi
echo "package $(basename "$deb") complete"
