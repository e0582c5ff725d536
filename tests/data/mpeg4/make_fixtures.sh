#!/bin/sh
# Makes the MPEG-4 structure tests' files: short sounds and pictures that ffmpeg writes into movie
# files (.mov) and MPEG-4 files (.mp4, .m4a), with ffprobe's report of each file's streams as JSON
# (.json, with the codec configuration bytes: -show_data). The tests take the sample descriptions
# out of the files, map them, and compare the results with what ffmpeg wrote into the other
# container and with what ffprobe reports.
# Run from anywhere: ./make_fixtures.sh  (needs Debian's ffmpeg with libx264, and ffprobe).
set -eu
cd "$(dirname "$0")"

FF="ffmpeg -v error -y -nostdin -threads 1"
EXACT="-map_metadata -1 -fflags +bitexact -flags +bitexact"
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > ffmpeg.version

tone() { # rate layout
    echo "-f lavfi -i sine=f=440:r=$1:d=0.1 -filter_complex [0]aformat=channel_layouts=$2[a] -map [a]"
}
picture() { # size
    echo "-f lavfi -i testsrc=size=$1:rate=25:d=0.2"
}

for ext in mov mp4; do
    $FF $(tone 44100 mono) $EXACT -c:a aac -b:a 64k aac_mono.$ext
    $FF $(tone 48000 stereo) $EXACT -c:a aac -b:a 96k aac_stereo.$ext
    $FF $(tone 48000 5.1) $EXACT -c:a aac -b:a 192k aac_51.$ext
    $FF $(tone 48000 stereo) $EXACT -c:a ac3 -b:a 96k ac3_stereo.$ext
    $FF $(tone 48000 5.1) $EXACT -c:a ac3 -b:a 192k ac3_51.$ext
    $FF $(picture 64x48) $EXACT -c:v libx264 -pix_fmt yuv420p -vf setsar=16/11 \
        -color_primaries bt709 -color_trc bt709 -colorspace bt709 h264.$ext
done
for ext in mov m4a; do
    $FF $(tone 44100 stereo) $EXACT -c:a alac -sample_fmt s16p alac_16.$ext
    $FF $(tone 44100 stereo) $EXACT -c:a alac -sample_fmt s32p -bits_per_raw_sample 24 alac_24.$ext
done
$FF $(tone 22050 stereo) $EXACT -c:a pcm_s16be pcm_twos.mov
$FF $(tone 22050 stereo) $EXACT -c:a pcm_s16le pcm_sowt.mov
$FF $(tone 22050 stereo) $EXACT -c:a adpcm_ima_qt ima4.mov

MP4V="-c:v mpeg4 -pix_fmt yuv420p"
$FF $(picture 176x144) $EXACT $MP4V mp4v_simple.mp4
$FF $(picture 320x240) $EXACT $MP4V -profile:v 15 -level 3 mp4v_asp.mp4
$FF $(picture 160x120) $EXACT $MP4V -flags +ildct+bitexact mp4v_ildct.mp4
$FF $(picture 160x120) $EXACT $MP4V -flags +qpel+bitexact mp4v_qpel.mp4
$FF $(picture 160x120) $EXACT $MP4V -mpeg_quant 1 mp4v_mpeg_quant.mp4
$FF $(picture 160x120) $EXACT $MP4V -data_partitioning 1 mp4v_data_partitioning.mp4
$FF $(picture 160x120) $EXACT $MP4V -bf 2 mp4v_bframes.mp4

# The codec's long name is left out of the stored reports: the tests do not compare it.
for f in *.mov *.mp4 *.m4a; do
    ffprobe -v error -show_streams -show_data -of json "$f" |
        python3 -c 'import json,sys; d=json.load(sys.stdin); [s.pop("codec_long_name", None) for s in d["streams"]]; print(json.dumps(d, indent=4))' \
        > "${f%.*}.${f##*.}.json"
done
