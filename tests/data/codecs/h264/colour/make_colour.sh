#!/bin/sh
# H.264 movies by ffmpeg's libx264 that name their colour, and ffmpeg's 32-bit ARGB of their frames:
# - 64 x 48 testsrc2, two frames each: BT.709 video range (a 'colr' atom and the stream's own description),
#   BT.709 full range (the range only in the stream: a movie's 'nclc' atom has none), BT.601 full range,
#   and BT.709 full range with no atom at all (the stream's description alone);
# - 32 x 580 testsrc2, one frame, with no colour named anywhere: taller than 576 lines, drawn as BT.709
#   (ffmpeg 5.1's scale filter itself takes such frames as BT.601, so its reference names the matrix);
# - the full-range BT.709 movie of a bug report (320 x 240, 25 frames, the colour only in the stream,
#   h264-full-range.mov, copied in as it came), with the reference of its first frame;
# - the ARGB references with the matrix and range each movie names (given to ffmpeg explicitly, so that
#   they stand whatever ffmpeg would assume), exact rounding and the chroma of each pixel's own sample
#   (the stream-only movie's frames are bt709_pc's).
set -e
cd "$(dirname "$0")"
enc() {  # name size frames range colorspace primaries trc
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$2:rate=5" -frames:v "$3" -c:v libx264 -preset medium \
        -qp 12 -pix_fmt yuv420p -color_range "$4" -colorspace "$5" -color_primaries "$6" -color_trc "$7" \
        -bitexact "$1.mov"
}
enc bt709_tv 64x48 2 tv bt709 bt709 bt709
enc bt709_pc 64x48 2 pc bt709 bt709 bt709
enc bt601_pc 64x48 2 pc smpte170m smpte170m smpte170m
# ffmpeg writes a 'colr' atom whenever the stream names its colour: this one's is renamed 'free'.
enc bt709_pc_stream 64x48 2 pc bt709 bt709 bt709
python3 -c "
d = open('bt709_pc_stream.mov', 'rb').read()
assert d.count(b'colrnclc') == 1
open('bt709_pc_stream.mov', 'wb').write(d.replace(b'colrnclc', b'freenclc'))"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=32x580:rate=5" -frames:v 1 -c:v libx264 -qp 12 \
    -pix_fmt yuv420p -bitexact hd_untagged.mov
ref() {  # name matrix range
    ffmpeg -nostdin -v error -y -i "$1.mov" \
        -vf "scale=in_color_matrix=$2:in_range=$3:flags=neighbor+accurate_rnd+full_chroma_int" -pix_fmt argb \
        -f rawvideo "$1.argb"
}
ref bt709_tv bt709 tv
ref bt709_pc bt709 pc
ref bt601_pc bt601 pc
ref hd_untagged bt709 tv
ffmpeg -nostdin -v error -y -i h264-full-range.mov -frames:v 1 \
    -vf "scale=in_color_matrix=bt709:in_range=pc:flags=neighbor+accurate_rnd+full_chroma_int" -pix_fmt argb \
    -f rawvideo h264-full-range.first.argb
