#!/bin/sh
# Makes the vistrel tool's fixtures (Debian's ffmpeg with libx264, and python3):
#   bframes.mov     160x120 H.264 from x264 with three B pictures between references in a pyramid
#                   (-bf 3 -b-pyramid normal), a sync sample every 8 of its 24 frames: decode order is not
#                   display order, and a frame past the first sync sample needs the ones before it;
#   damaged.mov     bframes.mov with the slice data of its second sync sample (sample 9) zeroed after the
#                   first 40 bytes, so that picture cannot be decoded;
#   hvc1.mov        bframes.mov with its sample description's format changed to 'hvc1', which no
#                   decompressor of the library reads;
#   av.mp4, cut.mp4 the same pictures with AAC sound, and that file cut at 60% of its bytes (its movie
#                   atom first and whole, its media data ending early);
#   av_even.mov     25 frames of the same pictures beside a second of 48 kHz stereo AAC: the sound lasts as
#                   long as the video;
#   timescale1.mov  a second of 160x120 H.264 at 25 frames a second (no B pictures) in a movie whose time
#                   scale is 1, one tick a second;
#   paff.mov        14 frames of 96x64 H.264 coded as pairs of fields, each field a sample of its own (28
#                   samples): the field-pair stream ../codecs/h264/pipeline/paff.264 (made from x264's
#                   encodes by ../codecs/h264/buffers/make_paff.py) put in a movie by ffmpeg, 50 fields a
#                   second;
#   ima4.mov        half a second of IMA ADPCM (packets of 64 frames in 34 bytes), its movie atom first, and
#   ima4_frames.mov the same movie with its sound table rewritten in the classic layout of one table
#                   sample a sample frame (frame_counted.py); ima4_cut.mov and ima4_frames_cut.mov the two
#                   cut at 60% of their bytes (their media data ending early);
#   kinds/          small files that are not movies, one of each kind the tool names: a WAVE and an AIFF
#                   sound file, an MP3 file without a name that says so, PNG, JPEG, GIF and TIFF images,
#                   text and random bytes.
# Run from anywhere: ./make_fixtures.sh
set -eu
cd "$(dirname "$0")"
ffmpeg -version | head -1 | sed 's/ Copyright.*//' > tools.version

src="testsrc2=size=160x120:rate=25"
ffmpeg -v error -y -nostdin -f lavfi -i "$src" -frames:v 24 -vf "noise=alls=12:allf=t+u" -pix_fmt yuv420p \
    -c:v libx264 -threads 1 -crf 26 -bf 3 -b-pyramid normal -x264-params "keyint=8:min-keyint=8:scenecut=0" \
    -map_metadata -1 -fflags +bitexact -f mov bframes.mov
# The ninth packet's size and place, as ffprobe lists them.
set -- $(ffprobe -v error -select_streams v:0 -show_entries packet=size,pos -of csv=p=0 bframes.mov | sed -n 9p | tr , ' ')
python3 -c "import sys; d = bytearray(open('bframes.mov', 'rb').read()); size, pos = int(sys.argv[1]), int(sys.argv[2]); d[pos + 40:pos + size] = bytes(size - 40); open('damaged.mov', 'wb').write(d)" "$1" "$2"
python3 -c "d = open('bframes.mov', 'rb').read(); at = d.index(b'avc1', d.index(b'stsd')); open('hvc1.mov', 'wb').write(d[:at] + b'hvc1' + d[at + 4:])"
ffmpeg -v error -y -nostdin -f lavfi -i "$src" -f lavfi -i "sine=frequency=440:sample_rate=44100" \
    -frames:v 24 -t 0.96 -vf "noise=alls=12:allf=t+u" -pix_fmt yuv420p -c:v libx264 -threads 1 -crf 26 -bf 3 \
    -b-pyramid normal -x264-params "keyint=8:min-keyint=8:scenecut=0" -c:a aac -b:a 64k \
    -movflags +faststart -map_metadata -1 -fflags +bitexact av.mp4
size=$(wc -c < av.mp4)
head -c $((size * 6 / 10)) av.mp4 > cut.mp4
ffmpeg -v error -y -nostdin -f lavfi -i "$src:duration=1" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" \
    -vf "noise=alls=12:allf=t+u" -pix_fmt yuv420p -c:v libx264 -threads 1 -crf 26 -bf 3 \
    -b-pyramid normal -x264-params "keyint=8:min-keyint=8:scenecut=0" -c:a aac -b:a 64k -ac 2 \
    -movflags +faststart -map_metadata -1 -fflags +bitexact av_even.mov

ffmpeg -v error -y -nostdin -f lavfi -i "$src:duration=1" -pix_fmt yuv420p -c:v libx264 -threads 1 -crf 26 -bf 0 \
    -movie_timescale 1 -map_metadata -1 -fflags +bitexact -f mov timescale1.mov

ffmpeg -v error -y -nostdin -r 50 -i ../codecs/h264/pipeline/paff.264 -c copy -map_metadata -1 \
    -fflags +bitexact -f mov paff.mov
ffmpeg -v error -y -nostdin -f lavfi -i "sine=frequency=440:sample_rate=22050" -t 0.5 -ac 1 \
    -c:a adpcm_ima_qt -movflags +faststart -map_metadata -1 -fflags +bitexact ima4.mov
python3 frame_counted.py ima4.mov ima4_frames.mov 64
for f in ima4 ima4_frames; do
    size=$(wc -c < $f.mov)
    head -c $((size * 6 / 10)) $f.mov > ${f}_cut.mov
done

mkdir -p kinds
ffmpeg -v error -y -nostdin -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 0.1 kinds/tone.wav
ffmpeg -v error -y -nostdin -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 0.1 kinds/tone.aiff
ffmpeg -v error -y -nostdin -f lavfi -i "sine=frequency=440:sample_rate=22050" -t 0.1 -c:a libmp3lame \
    -f mp3 kinds/tone_mp3.bin
for ext in png jpg gif tif; do
    ffmpeg -v error -y -nostdin -f lavfi -i "testsrc2=size=16x16" -frames:v 1 -pix_fmt rgb24 "kinds/image.$ext"
done
printf 'Not a movie: a line of text.\n' > kinds/text.txt
python3 -c "import random; random.seed(7); open('kinds/random.bin','wb').write(bytes(random.randrange(256) for _ in range(512)))"
