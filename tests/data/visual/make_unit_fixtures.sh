#!/bin/sh
# Frames of the visual adjustment unit's and the deinterlacer's tests, made by ffmpeg (Debian's), raw,
# rows packed:
#   unit_testsrc2_64x48_argb.raw     one testsrc2 frame of 64 x 48 in 32-bit ARGB
#   unit_lutrgb_088_argb.raw         ffmpeg's lutrgb of it raising each component to the power 0.88
#   interlaced_720x576_uyvy.raw.gz   two testsrc2 frames at 50 fps woven into one by tinterlace=interleave_top
#                                    (the first frame's lines 0, 2, ... above the second's 1, 3, ...), as
#                                    uyvy422 ('2vuy'), BT.601 video range (gzip)
#   interlaced_top_argb.raw.gz       ffmpeg's first field of it stretched back to full height, in ARGB: the
#                                    frame to argb taking each pair's own chroma (neighbor), then
#                                    field=top,scale=iw:ih*2:flags=bilinear (gzip)
#   interlaced_field_top_argb.raw.gz ffmpeg's first field alone (720 x 288): the same conversion, then field=top
#   unit_420_64x48.yuv               one testsrc2 frame of 64 x 48 as yuv420p (planes Y, U, V)
#   unit_420_bt601_argb.raw, unit_420_bt709_argb.raw
#                                    ffmpeg's argb of it through the BT.601 and the BT.709 matrix, accurate
#                                    rounding, chroma sited on the first pixel and row of its block
#                                    (in_h_chr_pos=0:in_v_chr_pos=0) and interpolated bilinearly
# Run from anywhere: ./make_unit_fixtures.sh
set -eu
cd "$(dirname "$0")"
ff() { ffmpeg -v error -nostdin -y "$@"; }
ff -f lavfi -i "testsrc2=size=64x48:rate=1" -frames:v 1 -pix_fmt argb -f rawvideo unit_testsrc2_64x48_argb.raw
ff -f rawvideo -pix_fmt argb -s 64x48 -i unit_testsrc2_64x48_argb.raw \
    -vf "lutrgb=r='clip(round(255*pow(val/255\,0.88))\,0\,255)':g='clip(round(255*pow(val/255\,0.88))\,0\,255)':b='clip(round(255*pow(val/255\,0.88))\,0\,255)'" \
    -pix_fmt argb -f rawvideo unit_lutrgb_088_argb.raw
ff -f lavfi -i "testsrc2=size=720x576:rate=50" -frames:v 1 -vf "tinterlace=interleave_top" \
    -pix_fmt uyvy422 -f rawvideo interlaced_720x576_uyvy.raw
ff -f rawvideo -pix_fmt uyvy422 -s 720x576 -i interlaced_720x576_uyvy.raw \
    -vf "scale=in_range=tv:in_color_matrix=bt601:flags=neighbor,format=argb,field=top,scale=iw:ih*2:flags=bilinear" \
    -pix_fmt argb -f rawvideo interlaced_top_argb.raw
ff -f rawvideo -pix_fmt uyvy422 -s 720x576 -i interlaced_720x576_uyvy.raw \
    -vf "scale=in_range=tv:in_color_matrix=bt601:flags=neighbor,format=argb,field=top" \
    -pix_fmt argb -f rawvideo interlaced_field_top_argb.raw
gzip -9 -n -f interlaced_720x576_uyvy.raw interlaced_top_argb.raw interlaced_field_top_argb.raw
ff -f lavfi -i "testsrc2=size=64x48:rate=1" -frames:v 1 -pix_fmt yuv420p -f rawvideo unit_420_64x48.yuv
for m in bt601 bt709; do
    ff -f rawvideo -pix_fmt yuv420p -s 64x48 -i unit_420_64x48.yuv \
        -vf "scale=in_range=tv:in_color_matrix=$m:in_h_chr_pos=0:in_v_chr_pos=0:flags=bilinear+accurate_rnd+full_chroma_int" -pix_fmt argb -f rawvideo unit_420_${m}_argb.raw
done
