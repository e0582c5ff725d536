#!/bin/sh
# Small 'png ' movies for the second video handler's playback into visual contexts (the 'raw '
# movies of make_raw.sh cannot go there), made by ffmpeg (testsrc2, ARGB), and ffmpeg's own frame
# checksums of them (framemd5 in ARGB), which the tests compare frame by frame.
#   png10.mov        64 x 48, 10 fps, 10 frames
#   png2997.mov      48 x 32, 29.97 fps, 12 frames
#   png10_offset.mov 48 x 32, 10 fps, 8 frames after an empty first edit of 0.5 s
set -e
cd "$(dirname "$0")"
FF="ffmpeg -hide_banner -loglevel error -y"
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 10 -c:v png -pix_fmt argb png10.mov
$FF -f lavfi -i testsrc2=size=48x32:rate=30000/1001 -frames:v 12 -c:v png -pix_fmt argb png2997.mov
$FF -f lavfi -i testsrc2=size=48x32:rate=10 -frames:v 8 -c:v png -pix_fmt argb -output_ts_offset 0.5 \
    png10_offset.mov
for m in png10 png2997 png10_offset; do
    ffmpeg -hide_banner -loglevel error -i $m.mov -f framemd5 -pix_fmt argb - | grep -v '^#' > $m.framemd5
    ffprobe -v error -select_streams v -show_entries packet=pts,duration -of csv=p=0 $m.mov > $m.packets.csv
done
ffmpeg -version | head -1 > ffmpeg.version
