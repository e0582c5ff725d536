#!/bin/sh
# Outside truth of the '2vuy' chroma filter: ffmpeg uyvy422 frames (uyvy422 is '2vuy': Cb Y0 Cr Y1) and
# ffmpeg's own conversions of them to argb, in video range through the BT.601 and the BT.709 matrix with
# accurate rounding and full chroma interpolation, the chroma sited on the first luma sample of its pair
# (in_h_chr_pos=0, as 4:2:2 video samples it). Frames are raw, rows packed.
#   patches_uyvy.raw     eight flat 16 x 8 frames (colours, greys, black, white), one after the other
#   gradients_uyvy.raw   one gradients frame of 96 x 64 pixels (smooth natural content)
#   testsrc2_uyvy.raw    one testsrc2 frame of 96 x 64 pixels (sharp edges and fine detail)
#   *_bt601_argb.raw, *_bt709_argb.raw   ffmpeg's conversions of each
# Run from anywhere: ./make_fixtures.sh (needs Debian's ffmpeg).
set -eu
cd "$(dirname "$0")"
ff() { ffmpeg -v error -nostdin -y "$@"; }

rm -f patches_uyvy.raw
for c in 0xC03020 0x20A040 0x3050D0 0xE0E020 0x808080 0x404040 0x000000 0xFFFFFF; do
    ff -f lavfi -i "color=c=$c:size=16x8:rate=1" -frames:v 1 -pix_fmt uyvy422 -f rawvideo patch.raw
    cat patch.raw >> patches_uyvy.raw
done
rm -f patch.raw
ff -f lavfi -i "testsrc2=size=96x64:rate=1" -frames:v 1 -pix_fmt uyvy422 -f rawvideo testsrc2_uyvy.raw
ff -f lavfi -i "gradients=size=96x64:rate=1:seed=3" -frames:v 1 -pix_fmt uyvy422 -f rawvideo gradients_uyvy.raw

convert() { # name size count matrix
    ff -f rawvideo -pix_fmt uyvy422 -s "$2" -i "$1_uyvy.raw" \
        -vf "scale=in_range=tv:in_color_matrix=$4:in_h_chr_pos=0:flags=accurate_rnd+full_chroma_int" -frames:v "$3" \
        -pix_fmt argb -f rawvideo "$1_$4_argb.raw"
}
for m in bt601 bt709; do
    convert patches 16x8 8 $m
    convert testsrc2 96x64 1 $m
    convert gradients 96x64 1 $m
done
