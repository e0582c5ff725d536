#!/bin/sh
# 3GPP timed text made by ffmpeg, for the text transcoders' tests:
#   styled.ass   the source script: bold, italic, underline, colours, sizes and two fonts (each
#                event's first run in the default font and a later one in the other)
#   styled.mp4   ffmpeg's 3GPP timed text of it (-c:s mov_text)
#   styled.decoded.ass   ffmpeg's decoding of styled.mp4 as .ass (-f ass): the events and styles
#                the transcoded track must decode to
set -eu
cd "$(dirname "$0")"
cat > styled.ass <<'ASS'
[Script Info]
ScriptType: v4.00+
PlayResX: 384
PlayResY: 288

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,DejaVu Sans,18,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,Plain {\b1}bold{\b0} and {\fnDejaVu Serif}serif{\fnDejaVu Sans} end
Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,Then {\fs30}big{\fs18} and {\c&H0000FF&}red{\c&HFFFFFF&} done
Dialogue: 0,0:00:03.50,0:00:04.50,Default,,0,0,0,,{\u1}under{\u0} and {\i1}italic{\i0} {\fnDejaVu Serif}café{\fnDejaVu Sans}
ASS
ffmpeg -nostdin -loglevel error -y -i styled.ass -c:s mov_text -map_metadata -1 -fflags +bitexact styled.mp4
ffmpeg -nostdin -loglevel error -y -i styled.mp4 -f ass -fflags +bitexact styled.decoded.ass

# Timed text from an .srt, for the text exporter's tests:
#   timed.srt   three cues with gaps between them (ffmpeg fills the gaps with empty samples)
#   timed.mp4   ffmpeg's 3GPP timed text of it (-c:s mov_text)
cat > timed.srt <<'SRT'
1
00:00:01,000 --> 00:00:03,000
First line

2
00:00:03,500 --> 00:00:05,000
Second cue

3
00:00:06,000 --> 00:00:07,250
The end
SRT
ffmpeg -nostdin -loglevel error -y -i timed.srt -c:s mov_text -map_metadata -1 -fflags +bitexact timed.mp4

# Chapters made by ffmpeg from ffmetadata, for the text exporter's tests:
#   chapters.meta          the chapters: three of uneven lengths, one title beyond ASCII
#   chapters.mov           a short video with ffmpeg's chapter track
#   chapters.ffprobe.txt   ffprobe's report of the chapters (-show_chapters)
cat > chapters.meta <<'META'
;FFMETADATA1
[CHAPTER]
TIMEBASE=1/1000
START=0
END=1500
title=Overture
[CHAPTER]
TIMEBASE=1/1000
START=1500
END=4000
title=Crème brûlée
[CHAPTER]
TIMEBASE=1/1000
START=4000
END=5000
title=Finale
META
ffmpeg -nostdin -loglevel error -y -f lavfi -i "color=c=black:size=32x24:rate=2:duration=5" -i chapters.meta \
    -map 0 -map_chapters 1 -c:v mjpeg -q:v 31 -fflags +bitexact chapters.mov
ffprobe -v error -show_chapters -of compact chapters.mov > chapters.ffprobe.txt
# Japanese cues in 3GPP timed text, the track's language Japanese (japanese.mp4) and English
# (japanese_eng.mp4): ffmpeg writes the language in the media only, as its ISO code.
printf '1\n00:00:00,000 --> 00:00:01,000\n\343\201\223\343\202\223\343\201\253\343\201\241\343\201\257\344\270\226\347\225\214\n\n2\n00:00:01,000 --> 00:00:02,000\nplain ascii?\n' > japanese.srt
ffmpeg -nostdin -loglevel error -y -i japanese.srt -c:s mov_text -metadata:s:s:0 language=jpn -fflags +bitexact japanese.mp4
ffmpeg -nostdin -loglevel error -y -i japanese.srt -c:s mov_text -metadata:s:s:0 language=eng -fflags +bitexact japanese_eng.mp4
