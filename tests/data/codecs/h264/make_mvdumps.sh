#!/bin/sh
# Builds mvdump.c against Debian's libavcodec and writes, for every P and B fixture of this
# folder, the motion vectors libavcodec exports: mvs/NAME.mvs.txt (format in ../common/mvdump_main.h).
# Run from anywhere: ./make_mvdumps.sh (needs libavcodec-dev, libavutil-dev, pkg-config, cc).
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O1 -o "$tmp/mvdump" mvdump.c $(pkg-config --cflags --libs libavcodec libavutil)
mkdir -p mvs
pkg-config --modversion libavcodec | sed 's/^/libavcodec /' > mvs/tools.version
for name in baseline_cavlc baseline_cavlc_nodeblock high_cabac high_cabac_nodeblock high_cavlc main_cabac_b \
            partitions_cavlc partitions_cabac mbaff_cavlc mbaff_cabac lowqp_cavlc lowqp_cabac \
            cabac_idc1 cabac_idc2 cabac_idc1_mbaff cabac_idc2_mbaff; do
    "$tmp/mvdump" "$name.264" > "mvs/$name.mvs.txt"
done
