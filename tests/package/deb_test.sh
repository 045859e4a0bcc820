#!/usr/bin/env bash
# The Debian package passes lintian, installs on this machine with apt-get, runs, and removes
# cleanly.
# Needs root (apt-get); exits 77, which the test runner counts as skipped, without it.
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
if [[ $(id -u) -ne 0 ]]; then
    echo "needs root"
    exit 77
fi
if dpkg-query -W -f='${Status}' zuvola 2>/dev/null | grep -q 'install ok installed'; then
    echo "zuvola is installed on this machine already; not touching it"
    exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/zuvola_*.deb)
status=0

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for want in 'timgm6mb-soundfont | fluid-soundfont-gm' 'libfluidsynth3 (>= 2.3.1)' \
    'libfluidsynth3 (<< 2.4~)' libqt6widgets6 libqt6dbus6 libqt6network6; do
    [[ $depends == *"$want"* ]] || { echo "no dependency on $want"; status=1; }
done

# Debian's own check of a package: any error or warning fails (overrides, each with its reason,
# are in the package's /usr/share/lintian/overrides/zuvola).
lintian --fail-on error,warning --display-level '>=info' "$deb" || { echo "lintian"; status=1; }

(cd "$out" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$(basename "$deb")" >/dev/null)
version=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/zuvola --version)
[[ $version == "zuvola "* ]] || { echo "--version printed: $version"; status=1; }
[[ -s /usr/share/zuvola/Zuvola.hlp ]] || { echo "no help"; status=1; }
[[ -s /usr/share/applications/io.github.zuvola.Zuvola.desktop ]] || { echo "no entry"; status=1; }
# The game music types, made by shared-mime-info's trigger from the package's file.
for type in x-xmi x-mus x-hmi x-hmp x-mids; do
    [[ -s /usr/share/mime/audio/$type.xml ]] || { echo "no MIME type audio/$type"; status=1; }
done
files=$(dpkg -L zuvola | grep -v '/$' || true)

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zuvola >/dev/null
if dpkg-query -W -f='${Status}' zuvola 2>/dev/null | grep -q 'installed'; then
    echo "still installed"
    status=1
fi
[[ ! -e /usr/share/mime/audio/x-xmi.xml ]] || { echo "MIME types left behind"; status=1; }
while read -r f; do
    [[ -z $f || -d $f || ! -e $f ]] || { echo "left behind: $f"; status=1; }
done <<<"$files"
exit $status
