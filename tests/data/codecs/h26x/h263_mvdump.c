/* Writes the motion vectors libavcodec exports for every picture of a raw H.263 stream, in decoding
 * order (the lines are described in ../common/mvdump_main.h; a block's size is 16 for a macroblock,
 * 8 for a block of a four-vector one; intra macroblocks export no block).
 * Built and run by make_h263.sh: cc h263_mvdump.c $(pkg-config --cflags --libs libavcodec libavutil)
 * Usage: h263_mvdump STREAM.h263 > STREAM.mvs.txt */
#include "../common/mvdump_main.h"

int main(int argc, char** argv) {
    return mvdump_main(argc, argv, AV_CODEC_ID_H263, "h263_mvdump STREAM.h263");
}
