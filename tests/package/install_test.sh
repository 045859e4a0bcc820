#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the program, its help, icons, menu entry, metainfo,
# manual pages and documents land where the desktop looks for them, and the validators accept
# the menu entry, the metainfo and the manual pages.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

id=io.github.zuvola.Zuvola
expected=(
    bin/zuvola
    share/zuvola/Zuvola.hlp
    share/zuvola/Zuvola_en.hlp
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/mime/packages/$id.xml
    share/icons/hicolor/scalable/apps/$id.svg
    share/man/man1/zuvola.1.gz
    share/man/ja/man1/zuvola.1.gz
    share/doc/zuvola/changelog.gz
    share/doc/zuvola/copyright
)
for size in 16 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
status=0
for f in "${expected[@]}"; do
    [[ -s $prefix/$f ]] || { echo "missing: $f"; status=1; }
done
for size in 16 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    file "$png" | grep -q "$size x $size" || { echo "wrong size: $png: $(file -b "$png")"; status=1; }
done

desktop-file-validate "$prefix/share/applications/$id.desktop" || status=1
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || status=1
grep -qx 'Exec=zuvola %F' "$prefix/share/applications/$id.desktop" || { echo "Exec"; status=1; }
grep -qx 'MimeType=audio/midi;audio/x-midi;audio/x-xmi;audio/x-mus;audio/x-hmi;audio/x-hmp;audio/x-mids;' "$prefix/share/applications/$id.desktop" ||
    { echo "MimeType"; status=1; }
# The game music types the shared MIME database lacks are made from the package's file.
update-mime-database "$prefix/share/mime" >/dev/null 2>&1 || status=1
for type in x-xmi x-mus x-hmi x-hmp x-mids; do
    [[ -s $prefix/share/mime/audio/$type.xml ]] || { echo "no MIME type audio/$type"; status=1; }
done

# The manual pages as man shows them: groff finds nothing to warn of, in either language.
for page in man1/zuvola.1.gz ja/man1/zuvola.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$prefix/share/man/$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || { echo "$page: $warnings"; status=1; }
done

version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/zuvola" --version)
[[ $version == "zuvola "* ]] || { echo "--version printed: $version"; status=1; }
exit $status
