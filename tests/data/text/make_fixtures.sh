#!/bin/sh
# Text tracks made by ffmpeg, with what ffmpeg and ffprobe report of them, for the text media
# handler's tests:
#   timed_plain.mp4    3GPP timed text ('tx3g') from an .srt, with ffmpeg's .srt of it
#   timed_styled.mp4   3GPP timed text from a styled .ass ('styl', 'ftab'), with ffmpeg's .ass of it
#   timed_styled.mov   the same into .mov, where ffmpeg describes the 3GPP samples as 'text' (in the
#                      3GPP layout; ffmpeg reads it back to the same .ass)
#   timed_intl.mov     accented, Japanese, Chinese and Greek cues from an .srt into .mov (3GPP samples
#                      under a 'text' description in the 3GPP layout, UTF-8), with ffmpeg's .srt of it
#   chapters.mov       a chapter track ('text' samples, 'encd' Unicode) and ffprobe's chapters
# Each *.extradata.txt is ffprobe's -show_data dump of the stream's description.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/plain.srt" <<'SRT'
1
00:00:00,500 --> 00:00:01,500
Hello, world

2
00:00:02,000 --> 00:00:03,000
Two lines
of text: café

3
00:00:03,500 --> 00:00:04,000
Ünïcödé ☃ ok
SRT

cat > "$tmp/intl.srt" <<'SRT'
1
00:00:00,500 --> 00:00:01,500
Crème brûlée à la française

2
00:00:02,000 --> 00:00:03,000
日本語の字幕です

3
00:00:03,500 --> 00:00:04,500
中文字幕 and Ελληνικά
SRT

cat > "$tmp/styled.ass" <<'ASS'
[Script Info]
ScriptType: v4.00+
PlayResX: 384
PlayResY: 288

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,DejaVu Sans,18,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,Plain {\b1}bold{\b0} and {\i1}italic{\i0}
Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,Then {\fs30}big{\fs18} done
Dialogue: 0,0:00:03.50,0:00:04.00,Default,,0,0,0,,{\u1}under{\u0}\Nline two
ASS

cat > "$tmp/chapters.txt" <<'META'
;FFMETADATA1
[CHAPTER]
TIMEBASE=1/1000
START=0
END=1000
title=Opening
[CHAPTER]
TIMEBASE=1/1000
START=1000
END=2000
title=Café au lait
[CHAPTER]
TIMEBASE=1/1000
START=2000
END=3000
title=Ünïcödé ☃ end
META

ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -i "$tmp/plain.srt" -c:s mov_text timed_plain.mp4
ff -i "$tmp/styled.ass" -c:s mov_text timed_styled.mp4
ff -i "$tmp/styled.ass" -c:s mov_text timed_styled.mov
ff -i "$tmp/intl.srt" -c:s mov_text timed_intl.mov
ff -f lavfi -i "color=c=black:size=32x24:rate=5:duration=3" -i "$tmp/chapters.txt" -map 0 -map_chapters 1 \
    -c:v mjpeg -q:v 31 chapters.mov

ff -i timed_plain.mp4 -c:s srt -f srt timed_plain.srt
ff -i timed_styled.mp4 -c:s ass -f ass timed_styled.ass
ff -i timed_intl.mov -c:s srt -f srt timed_intl.srt
# ffmpeg reads the .mov's 'text' description as the 3GPP one it is: the same .ass.
ff -i timed_styled.mov -c:s ass -f ass "$tmp/mov.ass"
cmp "$tmp/mov.ass" timed_styled.ass
for f in timed_plain.mp4 timed_styled.mp4 timed_styled.mov; do
    ffprobe -v error -select_streams s:0 -show_entries stream=codec_tag_string,extradata -show_data \
        -of default=noprint_wrappers=1 "$f" > "$f.extradata.txt"
done
ffprobe -v error -show_chapters -of compact chapters.mov > chapters.txt
