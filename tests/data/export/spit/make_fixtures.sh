#!/bin/sh
# The standard movie exporter's settings for the dialog tests: its default settings dictionary
# (vistrel export --settings-only --save-dictionary) with the JPEG compressor in place of the default
# H.264, which has no compressor component to export with.
#   jpeg_settings.plist
# The movie they are shown over is tests/data/export/sources/jpeg10.mov (ffmpeg, see its script).
set -e
cd "$(dirname "$0")"
VISTREL=${VISTREL:-../../../../build/release/tools/vistrel}
"$VISTREL" export --settings-only --save-settings /tmp/spit_default.bin --save-dictionary /tmp/spit_default.plist
sed -e 's/<string>avc1<\/string>/<string>jpeg<\/string>/' /tmp/spit_default.plist > jpeg_settings.plist
rm -f /tmp/spit_default.bin /tmp/spit_default.plist
