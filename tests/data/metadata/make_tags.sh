#!/bin/sh
# Makes tags.mov and tags.m4a, two short AAC sounds that ffmpeg writes with title, artist,
# album, comment, copyright and encoder tags (in .mov as classic user data text items, in .m4a
# as the user data 'meta'/'ilst' items, with cover.jpg as the cover), and beside each the
# format tags ffprobe reads back (.tags.json). cover.jpg is a 32x32 red JPEG.
# Run from anywhere: ./make_tags.sh  (needs Debian's ffmpeg and ffprobe).
set -eu
export LC_ALL=C.UTF-8
cd "$(dirname "$0")"
FF="ffmpeg -hide_banner -v error -y -nostdin -threads 1"
TONE="-f lavfi -i sine=f=440:d=0.2:sample_rate=8000"
TAGS() {
    echo "-metadata title=Tïtle -metadata artist=Ärtist -metadata album=Albüm -metadata comment=Comment"
}
$FF -f lavfi -i color=c=red:s=32x32:d=0.04 -frames:v 1 -fflags +bitexact -flags +bitexact cover.jpg
# shellcheck disable=SC2046
$FF $TONE -c:a aac -b:a 16k -flags +bitexact $(TAGS) -metadata "copyright=© 2026 Vistrel" -f mov tags.mov
# shellcheck disable=SC2046
$FF $TONE -i cover.jpg -map 0:a -map 1:v -c:a aac -b:a 16k -flags +bitexact -c:v copy \
    -disposition:v attached_pic $(TAGS) -metadata "copyright=© 2026 Vistrel" -f ipod tags.m4a
for f in tags.mov tags.m4a; do
    ffprobe -v error -show_entries format_tags -of json "$f" > "$f.tags.json"
done
