#!/bin/sh
# Seeds of mp4_export_settings_fuzz: for every file format mode, the MPEG-4 exporter's settings
# dictionary (first byte 1, then its XML) and the container the tool saves from it (first byte 0,
# then the container's bytes). Run from the repository with the Release tool built:
#   sh fuzz/corpus/mp4_export_settings/make_seeds.sh build/release/tools/vistrel
set -e
tool=${1:-build/release/tools/vistrel}
out=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" export --settings-only --format mpg4 --save-settings "$work/base.bin" --save-dictionary "$work/base.plist"
for mode in mp42 isma M4V M4VH M4VP M4VW M4A; do
    name=$(printf '%s' "$mode" | tr -d ' ')
    code=$(printf '%-4s' "$mode")
    sed "s|<string>M4VP</string>|<string>$code</string>|" "$work/base.plist" > "$work/$name.plist"
    "$tool" export --settings-only --format mpg4 --dictionary "$work/$name.plist" --save-settings "$work/$name.bin"
    { printf '\001'; cat "$work/$name.plist"; } > "$out/dictionary_$name"
    { printf '\000'; cat "$work/$name.bin"; } > "$out/container_$name"
done
