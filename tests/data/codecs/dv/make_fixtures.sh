#!/bin/sh
# Makes the DV fixtures of the decoder's tests: raw DV streams (frames one after another, as
# ffmpeg's dv muxer writes them) of the five systems, and ffmpeg's decodes of them.
#
#   make_fixtures.sh --flat DIR    the one-frame flat fields committed beside this script
#                                  (flat_SYSTEM.dv; their golden frames are tests/ref/dv/)
#   make_fixtures.sh DIR [FRAMES]  the larger set the tests make at run time (over a megabyte):
#       bars_SYSTEM.dv    testsrc2, FRAMES frames (default 3), interlaced for 'dvc ' and 'dv5p'
#       noise_SYSTEM.dv   testsrc2 with strong noise: blocks overflow into the spare bits
#       SYSTEM.NAME.yuv   ffmpeg's decode of each, in the system's own sampling
#       SYSTEM.NAME.lowres.yuv  ffmpeg's quarter-size decode (-lowres 1), same sampling
#       sta_dvc.dv, escape_dvc.dv   frames of bars_dvc.dv and flat_dvc.dv mutated by mutate_dv.py
# SYSTEM is dvc ('dvc ', 525/60 4:1:1), dvcp (625/50 4:2:0), dvpp (625/50 4:1:1, 25 Mb/s
# DVCPRO), dv5n (525/60 4:2:2, 50 Mb/s), dv5p (625/50 4:2:2, 50 Mb/s).
# Needs Debian's ffmpeg and python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
FF="ffmpeg -v error -y -nostdin"
EXACT="-map_metadata -1 -fflags +bitexact -flags:v +bitexact -threads 1"

size() { case $1 in dvc|dv5n) echo 720x480 ;; *) echo 720x576 ;; esac; }
rate() { case $1 in dvc|dv5n) echo 30000/1001 ;; *) echo 25 ;; esac; }
pixfmt() { case $1 in dvc|dvpp) echo yuv411p ;; dvcp) echo yuv420p ;; *) echo yuv422p ;; esac; }

flat=0
if [ "${1:-}" = "--flat" ]; then flat=1; shift; fi
out=$1
frames=${2:-3}
mkdir -p "$out"
cd "$out"

if [ $flat = 1 ]; then
    for s in dvc dvcp dvpp dv5n dv5p; do
        # A mid grey with a colour cast: every block DC only.
        $FF -f lavfi -i "color=c=0x6A8C3C:size=$(size $s):rate=$(rate $s)" -frames:v 1 -c:v dvvideo \
            -pix_fmt "$(pixfmt $s)" $EXACT -f dv "flat_$s.dv"
    done
    exit 0
fi

for s in dvc dvcp dvpp dv5n dv5p; do
    src="testsrc2=size=$(size $s):rate=$(rate $s)"
    fields=
    case $s in dvc|dv5p) fields="-vf setfield=bff -flags +ildct+ilme" ;; esac
    $FF -f lavfi -i "$src" -frames:v "$frames" $fields -c:v dvvideo -pix_fmt "$(pixfmt $s)" $EXACT -f dv "bars_$s.dv"
    $FF -f lavfi -i "$src,noise=alls=60:allf=t+u" -frames:v 2 -c:v dvvideo -pix_fmt "$(pixfmt $s)" $EXACT \
        -f dv "noise_$s.dv"
    for name in bars noise; do
        $FF -threads 1 -i "${name}_$s.dv" -f rawvideo -pix_fmt "$(pixfmt $s)" "$s.$name.yuv"
        $FF -threads 1 -lowres 1 -i "${name}_$s.dv" -f rawvideo -pix_fmt "$(pixfmt $s)" "$s.$name.lowres.yuv"
    done
done
python3 "$here/mutate_dv.py" bars_dvc.dv sta_dvc.dv "$here/flat_dvc.dv" escape_dvc.dv
