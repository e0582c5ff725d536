#!/bin/sh
# Small movies for the export source tests, made by ffmpeg (testsrc2):
#   jpeg10.mov  64 x 48, 10 fps, 10 'jpeg' frames (quality 2), which the rendered video procedure
#               decodes and the tests hold within 40 dB of ffmpeg's own decoding (done at test time)
set -e
cd "$(dirname "$0")"
FF="ffmpeg -hide_banner -loglevel error -y"
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -frames:v 10 -c:v mjpeg -q:v 2 -vtag jpeg jpeg10.mov
#   av2s.mov    video and sound, 2 s: jpeg10's frames (20 of them) and 'twos' mono 8 kHz, for the
#               export driver's interleaving and fast start
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t):s=8000:d=2" \
    -frames:v 20 -c:v mjpeg -q:v 2 -vtag jpeg -c:a pcm_s16be av2s.mov
# Sound movies for the movie audio extraction and the sound source procedures (a quarter second
# each unless said; the tests decode them again with ffmpeg at test time and compare):
#   pcm16_48k.mov   'twos' stereo 48 kHz (440 Hz left, 660 Hz right)
#   pcm24_44k.mov   'in24' stereo 44.1 kHz
#   pcm8_22k.mov    'raw ' (unsigned 8-bit) mono 22.05 kHz
#   mono96k.mov     'lpcm' 16-bit mono 96 kHz (a version 2 description)
#   aac51.mov       'mp4a' 5.1 at 48 kHz, half a second
#   offset.mov      pcm16_48k's sound after an empty edit of 0.25 s
#   two_tracks.mov  a stereo and a mono 'twos' track at 48 kHz, both enabled (both default)
#   ima4_22k.mov    'ima4' mono 22.05 kHz (64 samples a packet)
A="aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)"
$FF -f lavfi -i "$A:s=48000:d=0.25" -c:a pcm_s16be pcm16_48k.mov
$FF -f lavfi -i "$A:s=44100:d=0.25" -c:a pcm_s24be pcm24_44k.mov
$FF -f lavfi -i "aevalsrc=0.5*sin(2*PI*300*t):s=22050:d=0.25" -c:a pcm_u8 pcm8_22k.mov
$FF -f lavfi -i "aevalsrc=0.5*sin(2*PI*1000*t):s=96000:d=0.25" -c:a pcm_s16be mono96k.mov
$FF -f lavfi -i "aevalsrc=0.3*sin(2*PI*200*t)|0.3*sin(2*PI*300*t)|0.3*sin(2*PI*400*t)|0.2*sin(2*PI*50*t)|0.3*sin(2*PI*500*t)|0.3*sin(2*PI*600*t):s=48000:d=0.5:c=5.1" \
    -c:a aac -b:a 256k aac51.mov
$FF -itsoffset 0.25 -f lavfi -i "$A:s=48000:d=0.25" -c:a pcm_s16be offset.mov
$FF -f lavfi -i "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*550*t):s=48000:d=0.25" \
    -f lavfi -i "aevalsrc=0.3*sin(2*PI*880*t):s=48000:d=0.25" -map 0 -map 1 -c:a pcm_s16be \
    -disposition:a:0 default -disposition:a:1 default two_tracks.mov
$FF -f lavfi -i "aevalsrc=0.5*sin(2*PI*300*t):s=22050:d=0.25" -c:a adpcm_ima_qt ima4_22k.mov
#   sowt_av.mov     jpeg10's first 5 frames with pcm16_48k's tones as 'sowt' (16-bit little-endian),
#                   half a second; aac_av.mov the same with the sound as AAC: sources of the classic
#                   sound path (a DV stream needs the video)
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i "$A:s=48000" -t 0.5 -c:v mjpeg -q:v 5 \
    -vtag jpeg -c:a pcm_s16le sowt_av.mov
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i "$A:s=48000" -t 0.5 -c:v mjpeg -q:v 5 \
    -vtag jpeg -c:a aac -b:a 64k aac_av.mov
#   mp3_av.mov      the same with the sound as MP3 (LAME, 128 kbit/s): another format the classic
#                   sound exporter cannot read, which the sound source decodes instead
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i "$A:s=48000" -t 0.5 -c:v mjpeg -q:v 5 \
    -vtag jpeg -c:a libmp3lame -b:a 128k mp3_av.mov
#   pcm96_av.mov, aac96_av.mov  the same tones at 96 kHz as 'twos' (0.2 s) and as AAC (0.3 s), and
#               aac51_av.mov six tones as AAC 5.1 at 48 kHz (0.3 s): sound the classic sound exporter
#               cannot mix down (a version-2 description, more than two channels), which the classic
#               path decodes, resamples and mixes down to stereo
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i "$A:s=96000" -t 0.2 -c:v mjpeg -q:v 5 \
    -vtag jpeg -c:a pcm_s16be pcm96_av.mov
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i "$A:s=96000" -t 0.3 -c:v mjpeg -q:v 5 \
    -vtag jpeg -c:a aac -b:a 64k aac96_av.mov
$FF -f lavfi -i testsrc2=size=64x48:rate=10 \
    -f lavfi -i "aevalsrc=0.3*sin(2*PI*200*t)|0.3*sin(2*PI*300*t)|0.3*sin(2*PI*400*t)|0.2*sin(2*PI*50*t)|0.3*sin(2*PI*500*t)|0.3*sin(2*PI*600*t):s=48000:c=5.1" \
    -t 0.3 -c:v mjpeg -q:v 5 -vtag jpeg -c:a aac -b:a 256k aac51_av.mov
#   avc15.mov   160 x 120, 15 fps, 15 H.264 frames (x264 ultrafast: Constrained Baseline, no B pictures),
#               no sound: a track source the export decodes through a decompression session at the
#               MPEG-4 exporter's default size and rate
$FF -f lavfi -i testsrc2=size=160x120:rate=15 -frames:v 15 -map_metadata -1 -fflags +bitexact -flags:v +bitexact \
    -c:v libx264 -threads 1 -preset ultrafast -pix_fmt yuv420p avc15.mov
#   truncated.mov  64 x 48 H.264 at 10 fps with AAC mono, 2 s, the movie atom first (fast start),
#               cut at 60 % of its bytes: the last samples of both tracks run past the file's end
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t):s=22050:d=2" \
    -frames:v 20 -map_metadata -1 -c:v libx264 -threads 1 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 32k \
    -movflags +faststart whole.mov
head -c $(( $(stat -c %s whole.mov) * 60 / 100 )) whole.mov > truncated.mov
rm whole.mov
#   video_cut.mov  the same tracks with a second of video, the file one byte short: the last video
#               sample is cut short and the sound (ended before it) is whole
#   sound_cut.mov  half a second of video and 2 s of sound, cut at 85 %: the video is whole and
#               the sound's last samples lie past the end
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t):s=22050:d=2" \
    -frames:v 10 -map_metadata -1 -c:v libx264 -threads 1 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 32k \
    -movflags +faststart whole.mov
head -c $(( $(stat -c %s whole.mov) - 1 )) whole.mov > video_cut.mov
$FF -f lavfi -i testsrc2=size=64x48:rate=10:d=0.5 -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t):s=22050:d=2" \
    -map_metadata -1 -c:v libx264 -threads 1 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 32k \
    -movflags +faststart whole.mov
head -c $(( $(stat -c %s whole.mov) * 85 / 100 )) whole.mov > sound_cut.mov
rm whole.mov
#   text_cut.mov   half a second of video and mov_text cues at 0 and 1.5 s, three bytes short: the last
#               text sample ("World", the last in the file but for two bytes) is cut short by one byte
printf '1\n00:00:00,000 --> 00:00:00,500\nHello\n\n2\n00:00:01,500 --> 00:00:02,000\nWorld\n' > cues.srt
$FF -f lavfi -i testsrc2=size=64x48:rate=10:d=0.5 -i cues.srt -map 0 -map 1 -map_metadata -1 -c:v libx264 -threads 1 \
    -preset ultrafast -pix_fmt yuv420p -c:s mov_text -movflags +faststart whole.mov
head -c $(( $(stat -c %s whole.mov) - 3 )) whole.mov > text_cut.mov
rm whole.mov cues.srt
#   rate30.mov, rate2997.mov  64 x 48 H.264 (no B pictures) at 30 and 30000/1001 fps, 2 s, in a media
#               time scale of 1000, where neither rate's frame lasts a whole number of units
for r in 30:30 2997:30000/1001; do
    $FF -f lavfi -i testsrc2=size=64x48:rate=${r#*:} -t 2 -map_metadata -1 -c:v libx264 -threads 1 -preset ultrafast \
        -bf 0 -pix_fmt yuv420p -video_track_timescale 1000 rate${r%%:*}.mov
done
#   subtitles.mp4  64 x 48 H.264, 2 s, with two mov_text ('tx3g') subtitles of a second each
printf '1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:02,000\nWorld\n' > cues.srt
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -i cues.srt -t 2 -map 0 -map 1 -map_metadata -1 -c:v libx264 -threads 1 \
    -preset ultrafast -bf 0 -pix_fmt yuv420p -c:s mov_text subtitles.mp4
rm cues.srt
#   bframes.mov  64 x 48 H.264 at 10 fps with B pictures (two between references), 2 s: frames shown
#               out of decode order, for the copy path
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -t 2 -map_metadata -1 -c:v libx264 -threads 1 -preset ultrafast -bf 2 \
    -x264-params b-adapt=0 -pix_fmt yuv420p bframes.mov
#   bframes_pyramid.mov  160 x 96 H.264 at 25 fps, 2 s, three B pictures between references with the
#               middle one a reference too (a pyramid), a key frame every 12 frames: a movie stepped frame by
#               frame whose references are decoded ahead of the pictures shown before them (160 x 96, six
#               macroblock rows: ffmpeg's own uyvy422 conversion repeats each chroma row there; at heights
#               such as 48 it takes some rows' chroma from the next row, so the tests build that reference
#               from ffmpeg's yuv420p decoding)
$FF -f lavfi -i testsrc2=size=160x96:rate=25 -t 2 -map_metadata -1 -fflags +bitexact -flags:v +bitexact -c:v libx264 \
    -threads 1 -preset veryfast -bf 3 -x264-params b-pyramid=normal:keyint=12:min-keyint=12:scenecut=0 \
    -pix_fmt yuv420p bframes_pyramid.mov
#   bframes_gop.mov  the same at 10 fps for 4 s with a key frame every 10 frames: ranges that start at a
#               key frame, for the copy of part of a track shown out of decode order
$FF -f lavfi -i testsrc2=size=64x48:rate=10 -t 4 -map_metadata -1 -c:v libx264 -threads 1 -preset ultrafast -bf 2 \
    -x264-params b-adapt=0:keyint=10:min-keyint=10:scenecut=0 -pix_fmt yuv420p bframes_gop.mov
ffmpeg -version | head -1 > ffmpeg.version
