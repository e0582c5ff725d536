#!/bin/sh
# Makes the movies of the H.264 decompressor component tests: noisy testsrc2 clips encoded by ffmpeg's
# libx264 straight into .mov movies ('avc1' samples with 4-byte length prefixes and an 'avcC'), so
# that every sample carries its decode and display time:
#   cavlc_b         CAVLC, four slices a picture, two B pictures between references, 176x144;
#   cabac_high      CABAC, High profile (8x8 transforms), B pyramid, weighted P prediction, 176x144;
#   crop_cavlc      170x102 pictures (cropped on the right and at the bottom), CAVLC, P only;
#   deblock_main    default encoder settings (the loop filter on), CABAC, B pictures, 176x144;
#   mbaff_bff       interlaced (MBAFF) frames, bottom field first (libx264's default: IDR lsb 1, delta -1),
#                   CABAC, B pictures, the loop filter on, 176x144;
#   mbaff_tff       MBAFF frames, top field first, CAVLC, B pictures, no loop filter, 176x144;
#   idr_headers     an IDR picture every third, each with the parameter sets again in its sample (libx264's
#                   repeat-headers), B pictures, the loop filter on, 176x144;
#   vui_pal         two pictures whose VUI holds a 12:11 sample aspect ratio and BT.470BG colour with
#                   SMPTE 170M transfer; vui_sar255 a 5:3 aspect ratio (aspect_ratio_idc 255, full range);
#                   vui_sar43, vui_sar32, vui_sar21 the last entries of the VUI's table (aspect_ratio_idc 14, 15, 16).
# Beside them NAME.probe.txt holds what ffprobe reports of the first video stream (the fields the tests
# compare: profile, width, height, sample aspect ratio, colour range, space, transfer, primaries).
#   paff_fields     field pairs as ffmpeg muxes them, one field a sample, into a .mov and a .mp4: the picture
#                   buffer fixture ../buffers/paff.264 (fields of two x264 encodes woven into one stream, the loop
#                   filter on; the x264 tool codes interlaced video, --tff, only as MBAFF frames) copied.
#   high444, high422, high10  one 32x32 picture each of the High 4:4:4 Predictive (4:4:4), High 4:2:2 (4:2:2)
#                   and High 10 (10-bit 4:2:0) profiles, which the decompressor refuses by name.
# All but deblock_main, idr_headers, mbaff_bff and paff_fields turn the loop filter off. The tests also pair the fields of
# the picture pipeline fixture ../pipeline/paff.264 into samples of two fields. The golden checksums are ffmpeg's frames of these movies
# (tests/ref/codecs/h264_component, scripts/regen_refs.sh codecs/h264_component).
# Run from anywhere: ./make_component_fixtures.sh (needs Debian's ffmpeg).
set -eu
cd "$(dirname "$0")"

ffmpeg -version | head -1 | sed 's/ Copyright.*//' > tools.version

# e NAME SIZE FRAMES X264-PARAMS [FFMPEG-OPTIONS...]
e() {
    name=$1 size=$2 frames=$3 params=$4
    shift 4
    ffmpeg -v error -y -nostdin -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
        -vf "noise=alls=16:allf=t+u" -pix_fmt yuv420p -c:v libx264 -threads 1 -crf 30 \
        -x264-params "$params" "$@" -map_metadata -1 -fflags +bitexact -f mov "$name.mov"
}

e cavlc_b 176x144 10 "cabac=0:slices=4:bframes=2:b-pyramid=0:ref=2:no-deblock=1:keyint=8:scenecut=0"
e cabac_high 176x144 10 "bframes=3:b-pyramid=normal:ref=3:weightp=2:8x8dct=1:no-deblock=1:keyint=10:scenecut=0" \
    -profile:v high
e crop_cavlc 170x102 6 "cabac=0:bframes=0:ref=1:no-deblock=1:keyint=6:scenecut=0"
e deblock_main 176x144 8 "bframes=2:ref=2:keyint=8:scenecut=0" -profile:v main
e mbaff_bff 176x144 8 "interlaced=1:bframes=2:ref=2:keyint=8:scenecut=0" -profile:v main
e mbaff_tff 176x144 8 "interlaced=1:cabac=0:bframes=2:ref=2:no-deblock=1:keyint=8:scenecut=0" \
    -vf "noise=alls=16:allf=t+u,setfield=tff"
e idr_headers 176x144 12 "bframes=2:ref=2:keyint=3:scenecut=0:repeat-headers=1" -profile:v main
e vui_pal 176x144 2 "no-deblock=1:keyint=2" -vf "setsar=12/11" -color_primaries bt470bg -color_trc smpte170m \
    -colorspace bt470bg
e vui_sar255 176x144 2 "no-deblock=1:keyint=2" -vf "setsar=5/3" -color_range pc
for sar in 4/3 3/2 2/1; do
    e "vui_sar$(echo $sar | tr -d /)" 176x144 2 "no-deblock=1:keyint=2" -vf "setsar=$sar"
done
for p in high444:yuv444p high422:yuv422p high10:yuv420p10le; do
    ffmpeg -v error -y -nostdin -f lavfi -i "testsrc2=size=32x32:rate=25" -frames:v 1 -pix_fmt "${p#*:}" \
        -c:v libx264 -threads 1 -crf 30 -map_metadata -1 -fflags +bitexact -f mov "${p%%:*}.mov"
done

for ext in mov mp4; do
    ffmpeg -v error -y -nostdin -r 25 -i ../buffers/paff.264 -c copy -map_metadata -1 -fflags +bitexact \
        "paff_fields.$ext"
done

for f in *.mov; do
    ffprobe -v error -select_streams v:0 -show_entries \
        stream=profile,width,height,sample_aspect_ratio,color_range,color_space,color_transfer,color_primaries \
        -of default=noprint_wrappers=1 "$f" > "${f%.mov}.probe.txt"
done
