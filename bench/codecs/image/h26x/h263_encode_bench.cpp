// The H.263 picture encoder per CIF picture beside libavcodec's h263 encoder (one thread, one run):
// 300 pictures of ffmpeg's testsrc2, made by ffmpeg at start. Ours codes 'yuvs' rows at quality 512,
// offline (the full search with unrestricted vectors) and live (the fast search), with the vector
// unit's drivers and without (a 'ppcf' answer of 0); libavcodec codes the same pictures from
// yuv420p at a fixed quantiser, the mean of the quantisers ours chose offline. Counters: pictures a
// second, bytes, the luma PSNR of the reconstruction to the source (ours) or of the decoded
// pictures (libavcodec's, through its own decoder).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_compressor.h"
#include "codecs/image/h26x/h263/h263_encode.h"
#include "codecs/image/h26x/h263/h263_layers.h"
#include "codecs/image/h26x/h263/h263_picture.h"

namespace {

// Encodes the same 300 pictures in five benchmarks and compares size, speed and luma PSNR.
// Encode() is the common body of our four variants, which differ only in the flags and the
// vector-unit setting, and it takes the reconstruction straight from the encoder's state. The
// libavcodec benchmark has to decode its own packets to get pictures to compare. The two sides are
// linked by gMeanQuant, which the offline vector-unit run writes and the libavcodec run reads, so
// that run must come first.
constexpr int32_t kW = 352, kH = 288, kCount = 300;

// Returns raw pictures one after another in the given pixel format. Failure shows only as too few
// bytes, which the benchmarks check before they start.
std::vector<uint8_t> Ffmpeg(const std::string& format) {
    const std::string cmd = "ffmpeg -v error -f lavfi -i \"testsrc2=s=352x288:rate=25\" -frames:v 300 -f rawvideo "
                            "-pix_fmt " + format + " -";
    std::vector<uint8_t> s;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.insert(s.end(), buf, buf + n);
        pclose(p);
    }
    return s;
}

// Both members come from the same generated source, so picture k in yuyv (202,752 bytes each) and
// in yuv (152,064 bytes each) show the same image. Ours encodes the first and is measured against
// the second.
struct Inputs {
    std::vector<uint8_t> yuyv = Ffmpeg("yuyv422"), yuv = Ffmpeg("yuv420p");
};
const Inputs& Input() {
    static const Inputs in;
    return in;
}

// Stays at 8 if a benchmark filter leaves out the offline vector-unit run.
double gMeanQuant = 8;  // ours offline, for libavcodec's quantiser

// One encoder with its shared tables. The vector-unit setting and the link to the tables are in
// place before the instance is initialised. g.core points into this same object, so it must not be
// copied or moved.
struct Instance {
    SharedTables shared{};
    H263CompressorGlobals g{};
    explicit Instance(int32_t vectorUnit) {
        H263InstallStateLayers();
        g.core.shared = &shared;
        g.hasVectorUnit = vectorUnit;
        InitSharedTables(&shared, kH26xEncoderMode);
        InitInstanceGlobals(&g.core, kW, kH, kH263CIF, 0, 132, nullptr);
        // The gob structure exists only after InitInstanceGlobals, so its two working pointers are
        // aimed at their stores here and not earlier.
        g.core.instance->gob->gobStart = g.core.instance->gob->gobStartStore;
        g.core.instance->gob->gobHeaderWanted = g.core.instance->gob->gobHeaderStore;
    }
    ~Instance() {
        KillInstanceGlobals(&g.core.instance);
        KillSharedTables(&shared);
        // Null from the zero initialisation unless encoding has set it, hence the test.
        if (g.codedPicture) MEM_Dispose(g.codedPicture);
    }
};

double LumaPSNR(double sq, size_t pictures) {
    return 10 * std::log10(255.0 * 255.0 * kW * kH * static_cast<double>(pictures) / std::max(sq, 1.0));
}

// Each iteration builds a new encoder, so no reference picture is left over from an earlier pass.
// The sums run across iterations while the divisors count a single clip, which holds because the
// callers are registered with Iterations(1).
void Encode(benchmark::State& st, uint32_t flags, int32_t vectorUnit) {
    const Inputs& in = Input();
    const size_t rows = static_cast<size_t>(2 * kW * kH), frameBytes = static_cast<size_t>(kW * kH * 3 / 2);
    if (in.yuyv.size() < kCount * rows || in.yuv.size() < kCount * frameBytes) return st.SkipWithError("no source");
    std::vector<uint8_t> out(4 * kW * kH);
    size_t bytes = 0;
    double sq = 0, quant = 0;
    for (auto _ : st) {
        Instance e(vectorUnit);
        InstanceGlobals* g = e.g.core.instance;
        for (int32_t k = 0; k < kCount; ++k) {
            // The encoder reads both numbers from its state, so the old one must be saved before k
            // replaces it.
            g->sundry->previousFrameNumber = g->sundry->frameNumber;
            g->sundry->frameNumber = k;
            const CodecQ spatial = 512;
            // Handed over by a writable pointer and therefore reset to 512 for every picture.
            CodecQ temporal = 512;
            int32_t size = 0;
            Fixed similarity = 0;
            H263CMPR_Compress(&e.g, in.yuyv.data() + k * rows, kW, kH, 2 * kW, &spatial, &temporal, kH263SourceYUVS, 16,
                              out.data(), static_cast<int32_t>(out.size()), flags, nullptr, &size, &similarity,
                              nullptr);
            bytes += static_cast<size_t>(size);
            // Reading the quantiser and summing the errors are kept out of the encoding time.
            st.PauseTiming();
            quant += g->picture->quant;
            const uint8_t* src = in.yuv.data() + static_cast<size_t>(k) * frameBytes;
            const FrameStore* f = g->current;
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    // The frame store has a 16-pixel border on every side, so rows are 352 + 32 =
                    // 384 bytes apart and the picture's first pixel is at 16 * 384 + 16 = 6,160.
                    // The source has no border.
                    const double d = f->y[(y + 16) * (kW + 32) + x + 16] - src[y * kW + x];
                    sq += d * d;
                }
            st.ResumeTiming();
        }
    }
    st.counters["fps"] = benchmark::Counter(kCount, benchmark::Counter::kIsIterationInvariantRate);
    st.counters["bytes"] = static_cast<double>(bytes);
    st.counters["luma_psnr"] = LumaPSNR(sq, kCount);
    st.counters["mean_quant"] = quant / kCount;
    // Only the offline run with the vector unit sets the quantiser for libavcodec; the other three
    // leave it alone.
    if (flags == 0 && vectorUnit) gMeanQuant = quant / kCount;
}

void BM_EncodeOfflineVectorUnit(benchmark::State& st) { Encode(st, 0, 1); }
void BM_EncodeOfflinePlain(benchmark::State& st) { Encode(st, 0, 0); }
// The live flag chooses the fast search; with flags of 0 the full search is used.
void BM_EncodeLiveVectorUnit(benchmark::State& st) { Encode(st, kH263LiveSource, 1); }
void BM_EncodeLivePlain(benchmark::State& st) { Encode(st, kH263LiveSource, 0); }
// Benchmarks run in the order they are registered unless told otherwise, so this one stays ahead
// of BM_EncodeLibavcodec.
BENCHMARK(BM_EncodeOfflineVectorUnit)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOfflinePlain)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLiveVectorUnit)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLivePlain)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EncodeLibavcodec(benchmark::State& st) {
    const Inputs& in = Input();
    const size_t frameBytes = static_cast<size_t>(kW * kH * 3 / 2);
    if (in.yuv.size() < kCount * frameBytes) return st.SkipWithError("no source");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H263);
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H263);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* decoded = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kW;
    frame->height = kH;
    // Allocates the planes from the format and size just set.
    av_frame_get_buffer(frame, 0);
    size_t bytes = 0, pictures = 0;
    double sq = 0;
    // The quantiser is an integer, so the mean is rounded: 6.4 becomes 6 and 7.5 becomes 8.
    const int q = static_cast<int>(std::lround(gMeanQuant));
    for (auto _ : st) {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        ctx->width = kW;
        ctx->height = kH;
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->time_base = {1, 25};
        ctx->qmin = ctx->qmax = q;
        avcodec_open2(ctx, codec, nullptr);
        AVCodecContext* dec = avcodec_alloc_context3(decoder);
        dec->thread_count = 1;
        avcodec_open2(dec, decoder, nullptr);
        // Takes every packet that is ready, counts its bytes, and decodes it with the clock
        // stopped. The n-th decoded frame is compared with source picture n, which needs frames to
        // come out in input order. pictures is not reset between iterations, so it stays inside
        // the clip only with a single iteration.
        const auto drain = [&] {
            while (avcodec_receive_packet(ctx, pkt) == 0) {
                bytes += static_cast<size_t>(pkt->size);
                st.PauseTiming();
                avcodec_send_packet(dec, pkt);
                while (avcodec_receive_frame(dec, decoded) == 0) {
                    const uint8_t* src = in.yuv.data() + pictures * frameBytes;
                    for (int32_t y = 0; y < kH; ++y)
                        for (int32_t x = 0; x < kW; ++x) {
                            // Decoded rows are linesize apart, which may exceed kW, while source
                            // rows are exactly kW apart.
                            const double d = decoded->data[0][y * decoded->linesize[0] + x] - src[y * kW + x];
                            sq += d * d;
                        }
                    ++pictures;
                }
                st.ResumeTiming();
                // Released only after the decoder has been given the packet.
                av_packet_unref(pkt);
            }
        };
        for (int32_t k = 0; k < kCount; ++k) {
            st.PauseTiming();
            // The encoder may still refer to the buffer of the previous picture, so the frame must
            // own its data before new rows go in.
            av_frame_make_writable(frame);
            const uint8_t* src = in.yuv.data() + static_cast<size_t>(k) * frameBytes;
            for (int32_t y = 0; y < kH; ++y) std::memcpy(frame->data[0] + y * frame->linesize[0], src + y * kW, kW);
            // c = 1 reads Cb from byte 101,376 and c = 2 reads Cr from 126,720, each 144 rows of
            // 176 bytes.
            for (int32_t c = 1; c < 3; ++c)
                for (int32_t y = 0; y < kH / 2; ++y)
                    std::memcpy(frame->data[c] + y * frame->linesize[c],
                                src + kW * kH + (c - 1) * kW * kH / 4 + y * kW / 2, kW / 2);
            frame->pts = k;
            st.ResumeTiming();
            avcodec_send_frame(ctx, frame);
            drain();
        }
        // The null frame tells the encoder that input is over; the second drain collects what it
        // held back. Both contexts are used by drain, so they are freed after it.
        avcodec_send_frame(ctx, nullptr);
        drain();
        avcodec_free_context(&ctx);
        avcodec_free_context(&dec);
    }
    st.counters["fps"] = benchmark::Counter(kCount, benchmark::Counter::kIsIterationInvariantRate);
    st.counters["bytes"] = static_cast<double>(bytes);
    // The PSNR is averaged over the frames that were really decoded. A count of 0 would put a zero
    // inside the logarithm, so 1 is used then.
    st.counters["luma_psnr"] = LumaPSNR(sq, pictures ? pictures : 1);
    st.counters["quant"] = q;
    av_frame_free(&frame);
    av_frame_free(&decoded);
    av_packet_free(&pkt);
}
BENCHMARK(BM_EncodeLibavcodec)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
