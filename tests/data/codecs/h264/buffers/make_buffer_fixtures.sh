#!/bin/sh
# The picture buffer tests' streams (small noisy testsrc2 clips through Debian's x264 tool,
# some with their headers rewritten by the Python scripts beside this one) and ffmpeg's
# reports of them (../bufmgt_report.sh: NAME.refs.txt, NAME.order.txt):
#   pyramid_mmco    B pyramids (--b-pyramid normal) with two references, so that x264
#                   reorders lists and unmarks B references with memory management
#                   operations; three GOPs.
#   paff            field pictures (make_paff.py); paff_longterm the same with long-term IDR
#                   fields (make_paff.py --long-term).
#   longterm        long-term IDR frames (make_longterm.py).
#   poc_type1       pic_order_cnt_type 1 (make_poc1.py).
#   gaps            frame_num gaps where they are allowed (make_gaps.py).
#   open_start      a stream starting at a non-IDR I picture (make_open_start.py).
# Run from anywhere: ./make_buffer_fixtures.sh (needs ffmpeg, x264 and python3).
set -eu
cd "$(dirname "$0")"
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=96x64:rate=25" -frames:v 30 \
    -vf "noise=alls=24:allf=t+u" -pix_fmt yuv420p -f yuv4mpegpipe - |
    x264 --quiet --demuxer y4m --threads 1 --crf 30 --bframes 3 --b-pyramid normal --ref 2 --weightp 2 \
        --keyint 12 --no-scenecut -o pyramid_mmco.264 - 2>/dev/null
python3 make_paff.py paff.264
python3 make_paff.py paff_longterm.264 --long-term
python3 make_longterm.py longterm.264
python3 make_poc1.py poc_type1.264
python3 make_gaps.py gaps.264
python3 make_open_start.py open_start.264
../bufmgt_report.sh buffers/pyramid_mmco buffers/paff buffers/paff_longterm buffers/longterm buffers/poc_type1 \
    buffers/gaps buffers/open_start
