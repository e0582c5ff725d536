/* Writes the motion vectors libavcodec exports for every picture of a raw Annex B H.264 stream, in
 * decoding order (the lines are described in ../common/mvdump_main.h).
 * Built and run by make_mvdumps.sh: cc mvdump.c $(pkg-config --cflags --libs libavcodec libavutil)
 * Usage: mvdump STREAM.264 > STREAM.mvs.txt */
#include "../common/mvdump_main.h"

int main(int argc, char** argv) { return mvdump_main(argc, argv, AV_CODEC_ID_H264, "mvdump STREAM.264"); }
