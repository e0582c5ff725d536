/* The body shared by the motion-vector dump helpers (h264/mvdump.c, h26x/h263_mvdump.c): reads a
 * raw stream whole, parses and decodes it with libavcodec exporting its vectors
 * (AV_CODEC_FLAG2_EXPORT_MVS) and writes, for every picture in decoding order:
 *   picture INDEX TYPE        INDEX the picture's position in decoding order, TYPE I, P or B
 *   LIST W H X Y MVX MVY      one exported block: list 0 or 1, its size, its top-left luma
 *                             sample and its vector in quarter samples
 * Each helper's main calls mvdump_main with its codec. */
#ifndef VISTREL_TESTDATA_MVDUMP_MAIN_H
#define VISTREL_TESTDATA_MVDUMP_MAIN_H
#include <libavcodec/avcodec.h>
#include <libavutil/motion_vector.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_frame(const AVFrame* frame) {
    const AVFrameSideData* sd = av_frame_get_side_data(frame, AV_FRAME_DATA_MOTION_VECTORS);
    printf("picture %lld %c\n", (long long)frame->pts, av_get_picture_type_char(frame->pict_type));
    if (sd == NULL) return;
    const AVMotionVector* mvs = (const AVMotionVector*)sd->data;
    const size_t n = sd->size / sizeof(*mvs);
    for (size_t i = 0; i < n; ++i) {
        const AVMotionVector* m = &mvs[i];
        const int scale = m->motion_scale ? m->motion_scale : 4;
        printf("%d %d %d %d %d %d %d\n", m->source > 0 ? 1 : 0, m->w, m->h, m->dst_x - m->w / 2,
               m->dst_y - m->h / 2, m->motion_x * 4 / scale, m->motion_y * 4 / scale);
    }
}

static int drain(AVCodecContext* ctx, AVFrame* frame) {
    int ret;
    while ((ret = avcodec_receive_frame(ctx, frame)) >= 0) {
        print_frame(frame);
        av_frame_unref(frame);
    }
    return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF ? 0 : ret;
}

/* The whole program for one codec: USAGE is printed when the arguments are wrong. */
static int mvdump_main(int argc, char** argv, enum AVCodecID id, const char* usage) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (f == NULL) return 1;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    uint8_t* data = av_malloc(size + AV_INPUT_BUFFER_PADDING_SIZE);
    if (data == NULL || fread(data, 1, size, f) != (size_t)size) return 1;
    memset(data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    fclose(f);

    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    ctx->flags2 |= AV_CODEC_FLAG2_EXPORT_MVS;
    if (avcodec_open2(ctx, codec, NULL) < 0) return 1;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    long long index = 0;
    const uint8_t* p = data;
    long left = size;
    for (;;) {
        /* Once the stream is consumed, empty input flushes the parser's last picture. */
        uint8_t* out = NULL;
        int outSize = 0;
        const int flushing = left == 0;
        const int used = av_parser_parse2(parser, ctx, &out, &outSize, left > 0 ? p : NULL, (int)left,
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) return 1;
        p += used;
        left -= used;
        if (outSize > 0) {
            pkt->data = out;
            pkt->size = outSize;
            pkt->pts = index++;
            if (avcodec_send_packet(ctx, pkt) < 0) return 1;
            if (drain(ctx, frame) < 0) return 1;
        }
        if (flushing && outSize == 0) break;
    }
    avcodec_send_packet(ctx, NULL);
    drain(ctx, frame);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    av_free(data);
    return 0;
}

#endif
