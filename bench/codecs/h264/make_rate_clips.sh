#!/bin/sh
# Makes the rate benchmarks' clips (h264_singlepass_bench's BM_ClipsAgainstX264) in DIR, as
# planar 4:2:0 files of 300 pictures at 25 a second, CLIP_WxH.yuv for 1280x720 and 1920x1080
# (or the sizes given after DIR):
#   pans   a still mandelbrot picture of twice the size, panned diagonally across
#   noise  ffmpeg's testsrc2 with temporal noise
#   cuts   100 pictures each of mandelbrot, cellauto and smptehdbars (cuts at 100 and 200)
# The files are large (1.3 GB for both sizes at 1080p and 720p together): a scratch directory,
# never the repository.
set -eu
if [ $# -lt 1 ]; then
    echo "usage: $0 DIR [WxH ...]" >&2
    exit 1
fi
dir=$1
shift
[ $# -gt 0 ] || set -- 1280x720 1920x1080
mkdir -p "$dir"
ff="ffmpeg -hide_banner -nostdin -v error -y"
for size in "$@"; do
    w=${size%x*}
    h=${size#*x}
    $ff -f lavfi -i "mandelbrot=size=$((2 * w))x$((2 * h)):rate=25" -frames:v 1 -f rawvideo -pix_fmt yuv420p \
        "$dir/still_$size.yuv"
    $ff -f rawvideo -pix_fmt yuv420p -s "$((2 * w))x$((2 * h))" -r 25 -stream_loop -1 -i "$dir/still_$size.yuv" \
        -vf "crop=$w:$h:x='n*$w/299':y='n*$h/299'" -frames:v 300 -f rawvideo -pix_fmt yuv420p \
        "$dir/pans_$size.yuv"
    rm -f "$dir/still_$size.yuv"
    $ff -f lavfi -i "testsrc2=size=$size:rate=25" -vf noise=alls=6:allf=t -frames:v 300 -f rawvideo \
        -pix_fmt yuv420p "$dir/noise_$size.yuv"
    $ff -f lavfi -i "mandelbrot=size=$size:rate=25" -f lavfi -i "cellauto=size=$size:rate=25" \
        -f lavfi -i "smptehdbars=size=$size:rate=25" -filter_complex \
        "[0]trim=end_frame=100[a];[1]trim=end_frame=100[b];[2]trim=end_frame=100[c];[a][b][c]concat=n=3,format=yuv420p" \
        -frames:v 300 -f rawvideo -pix_fmt yuv420p "$dir/cuts_$size.yuv"
done
