#!/usr/bin/env bash
# The install as a sysop meets it, from a built tree (default: build): `cmake --install` into a
# scratch DESTDIR, the installed zyn-menu's --help and --version, every manual page through
# man with its warnings on, and the Debian package built, listed, installed into a scratch dpkg
# root and removed again without a file left behind.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build="$here/$build" ;; esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install-check: $*" >&2; exit 1; }

root=$scratch/destdir
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
for f in bin/zyn-menu bin/chatcfg bin/zyn-console bin/zyn-fixture \
         share/man/man1/zyn-menu.1.gz share/man/man1/chatcfg.1.gz share/man/man1/zyn-console.1.gz \
         share/zyn-menu/demo/board.json share/doc/zyn-menu/examples/zyn-node \
         share/doc/zyn-menu/examples/systemd/zyn-menu.socket; do
  [ -e "$root/usr/$f" ] || fail "cmake --install left out /usr/$f"
done

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
help=$("$root/usr/bin/zyn-menu" --help </dev/null) || fail "zyn-menu --help ended with status $?"
grep -q '^Usage: zyn-menu /B<speed> /P<port> /N<node>' <<<"$help" || fail "zyn-menu --help printed: $help"
[ "$("$root/usr/bin/zyn-menu" --version)" = "zyn-menu $version" ] ||
  fail "zyn-menu --version says '$("$root/usr/bin/zyn-menu" --version)', the package $version"
echo "installed zyn-menu --help:"
sed 's/^/  /' <<<"$help"

for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings $(basename "$page"): $warnings"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^EXIT STATUS' || fail "$(basename "$page") has no EXIT STATUS"
  zcat "$page" | grep -q "^\.TH .* \"zyn-menu $version\"" || fail "$(basename "$page") does not name version $version"
done
echo "manual pages without warnings: $(cd "$root/usr/share/man/man1" && echo *.1.gz)"

(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
deb=$(echo "$scratch"/package/zyn-menu_*.deb)
[ -f "$deb" ] || fail "cpack made no package"
echo "$(basename "$deb"):"
dpkg-deb --contents "$deb" | awk '{print "  " $NF}'

# dpkg itself, on a database of its own: installs, lists, removes (the libraries the package
# depends on are not in that database, hence --force-depends).
dpkgroot=$scratch/dpkg-root
mkdir -p "$dpkgroot"/var/lib/dpkg/{info,updates,triggers}
touch "$dpkgroot/var/lib/dpkg/status"
dpkg --root="$dpkgroot" --force-depends --force-not-root -i "$deb" >/dev/null 2>&1 || fail "dpkg -i failed"
[ -x "$dpkgroot/usr/bin/zyn-menu" ] || fail "dpkg -i installed no /usr/bin/zyn-menu"
dpkg --root="$dpkgroot" --force-not-root --purge zyn-menu >/dev/null 2>&1 || fail "dpkg --purge failed"
left=$(find "$dpkgroot" -path "$dpkgroot/var/lib/dpkg" -prune -o ! -type d -print)
[ -z "$left" ] || fail "dpkg --purge left: $left"
echo "the package installs and purges cleanly"
