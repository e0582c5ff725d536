// The H.261 picture decoder and encoder per CIF picture beside libavcodec's h261 decoder and encoder
// (one thread, one run): 300 pictures of a crop panning over ffmpeg's testsrc2, made by ffmpeg at
// start. Decoding: the same packets into 'yuvs'. Encoding: the same source pictures (32-bit ARGB for
// ours, yuv420p for libavcodec) at a fixed quantiser, with the bytes coded and, for ours, the PSNR of
// the reconstruction to the source.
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

#include "codecs/image/h26x/h261/h261_decode.h"
#include "codecs/image/h26x/h261/h261_encode.h"
#include "codecs/image/h26x/h261/h261_state.h"

namespace {

// Runs one 300-picture clip through four benchmarks, two decoding and two encoding. Input() builds
// the clip on first use by running ffmpeg three times: once for a coded stream that is cut into
// pictures, and once each for raw ARGB and raw yuv420p. Our codec is reached through Instance,
// which sets up and tears down the tables and state for one role; libavcodec gets a new context in
// each iteration. Byte and error totals add up over iterations but are reported as one clip's, so
// they rely on the Iterations(1) in the registrations.
constexpr int32_t kW = 352, kH = 288, kCount = 300;

// Collects the command's standard output until end of file. A failed start or a failing ffmpeg
// raises no error here; the vector just comes back empty or short. The crop's offset follows the
// picture number n, so by picture 299 it has moved about 149 pixels right and 99 down, inside the
// 288 and 192 that a 640x480 source leaves free.
std::vector<uint8_t> Ffmpeg(const std::string& args) {
    const std::string cmd = "ffmpeg -v error -f lavfi -i \"testsrc2=s=640x480:rate=25,crop=352:288:n/2:n/3\" "
                            "-frames:v 300 " + args;
    std::vector<uint8_t> s;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.insert(s.end(), buf, buf + n);
        pclose(p);
    }
    return s;
}

struct Inputs {
    std::vector<std::vector<uint8_t>> pictures;  // ffmpeg's coded pictures
    std::vector<uint8_t> argb, yuv;
    // The test source is generated, not recorded, so separate runs draw the same pictures and
    // picture k of argb matches picture k of yuv. The PSNR in BM_EncodeOurs depends on that match.
    Inputs() {
        const std::vector<uint8_t> s = Ffmpeg("-c:v h261 -qmin 6 -qmax 6 -bitexact -f h261 -");
        std::vector<size_t> starts;
        // A picture start code is fifteen 0 bits, a 1 and four more 0 bits. A group of blocks
        // starts with the same 16 bits but has a nonzero group number in the next four, which the
        // 0xF0 mask tests: 00 01 0x starts a picture, 00 01 1x does not. Only byte-aligned codes
        // are found.
        for (size_t i = 0; i + 2 < s.size(); ++i)
            if (s[i] == 0 && s[i + 1] == 1 && (s[i + 2] & 0xF0) == 0) starts.push_back(i);
        // Each picture runs up to the next start, the last one to the end of the stream. With no
        // start found, pictures stays empty.
        for (size_t k = 0; k < starts.size(); ++k)
            pictures.emplace_back(s.begin() + static_cast<ptrdiff_t>(starts[k]),
                                  k + 1 < starts.size() ? s.begin() + static_cast<ptrdiff_t>(starts[k + 1]) : s.end());
        argb = Ffmpeg("-f rawvideo -pix_fmt argb -");
        yuv = Ffmpeg("-f rawvideo -pix_fmt yuv420p -");
    }
};
// Callers fetch this before their timed loop, so the ffmpeg runs stay out of the figures.
const Inputs& Input() {
    static const Inputs in;
    return in;
}

// Owns the codec state for one role. The shared tables must be filled and linked into storage
// before the instance globals are made, and teardown goes the other way round. storage points at
// shared inside the same object, so an Instance must not be copied or moved.
struct Instance {
    H261SharedTables shared{};
    H261ComponentStorage storage{};
    explicit Instance(int32_t role) {
        H261_InitSharedTables(&shared, role);
        storage.sharedGlobals = &shared;
        H261_InitInstanceGlobals(&storage, kW, kH, 1);
    }
    ~Instance() {
        H261_KillInstanceGlobals(&storage.instanceGlobals);
        H261_KillSharedTables(&shared);
    }
};

// The counter is multiplied by the iterations and divided by the measured time: 300 pictures in
// 0.5 s show as 600 fps.
void PerPicture(benchmark::State& st, size_t pictures) {
    st.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeOurs(benchmark::State& st) {
    const Inputs& in = Input();
    if (in.pictures.empty()) return st.SkipWithError("ffmpeg made no stream");
    Instance d(kH261DecodeRole);
    std::vector<uint8_t> out(2 * kW * kH);
    // Input() is const, while the record below is given pointers to writable bytes, so the
    // pictures are copied once, outside the timing.
    std::vector<std::vector<uint8_t>> data = in.pictures;
    int32_t frame = 0;
    for (auto _ : st)
        for (auto& p : data) {
            // The frame number starts at 1 and rises with each picture. Output rows are 2 * kW =
            // 704 bytes apart, which is why out holds 2 * kW * kH bytes.
            H261DecompressRecord r{p.data(), static_cast<int32_t>(p.size()), ++frame, 0x79757673, 16, kW, kH, 2 * kW,
                                   out.data(), &d.storage};
            benchmark::DoNotOptimize(H261DMPR_Decompress(&r));
        }
    PerPicture(st, data.size());
}
BENCHMARK(BM_DecodeOurs)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DecodeLibavcodec(benchmark::State& st) {
    const Inputs& in = Input();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H261);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : st) {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        for (const auto& p : in.pictures) {
            // The packet only borrows the picture's bytes and has no buffer of its own, so freeing
            // it leaves them alone. The cast is needed because AVPacket's data pointer is not
            // const.
            pkt->data = const_cast<uint8_t*>(p.data());
            pkt->size = static_cast<int>(p.size());
            avcodec_send_packet(ctx, pkt);
            while (avcodec_receive_frame(ctx, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
        }
        avcodec_free_context(&ctx);
    }
    PerPicture(st, in.pictures.size());
    av_frame_free(&frame);
    av_packet_free(&pkt);
}
BENCHMARK(BM_DecodeLibavcodec)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EncodeOurs(benchmark::State& st) {
    const Inputs& in = Input();
    // The whole clip must be there, 300 * 405,504 = 121,651,200 bytes, since the loop indexes it
    // by picture number.
    if (in.argb.size() < static_cast<size_t>(kCount) * 4 * kW * kH) return st.SkipWithError("no source");
    std::vector<uint8_t> out(4 * kW * kH);
    size_t bytes = 0;
    double sq = 0;
    const size_t frameBytes = static_cast<size_t>(kW * kH * 3 / 2);
    for (auto _ : st) {
        Instance e(kH261EncodeRole);
        H261InstanceGlobals* g = e.storage.instanceGlobals;
        for (int32_t k = 0; k < kCount; ++k) {
            // The caller keeps the frame numbers: the old current one has to be saved before it is
            // overwritten, so picture 5 sees 4 as its predecessor.
            g->sundry->previousFrameNumber = g->sundry->currentFrameNumber;
            g->sundry->currentFrameNumber = k;
            // Passed by address, so both are set afresh for each picture and nothing written to
            // them carries over.
            int32_t quality = 512, temporal = 512;
            H261CMPR_Compress(in.argb.data() + static_cast<size_t>(k) * 4 * kW * kH, out.data(),
                              static_cast<int32_t>(out.size()), kW, kH, 4 * kW, &quality, &temporal, kH261SourceRGB32,
                              32, nullptr, 0, &e.storage);
            // The stream position is counted in four-byte words, so sizes come out as multiples of
            // 4.
            bytes += 4 * static_cast<size_t>(g->stream->wordIndex);
            st.PauseTiming();
            const uint8_t* src = in.yuv.data() + static_cast<size_t>(k) * frameBytes;
            const H261FrameStore* f = g->current;
            // Here the luma rows lie kW apart without a border, so a single index serves both
            // planes.
            for (size_t i = 0; i < static_cast<size_t>(kW * kH); ++i) sq += (f->y[i] - src[i]) * (f->y[i] - src[i]);
            st.ResumeTiming();
        }
    }
    PerPicture(st, kCount);
    st.counters["bytes"] = static_cast<double>(bytes);
    // The floor of 1 avoids a division by zero: an exact reconstruction prints about 123 dB
    // instead of infinity.
    st.counters["luma_psnr"] = 10 * std::log10(255.0 * 255.0 * kW * kH * kCount / std::max(sq, 1.0));
}
BENCHMARK(BM_EncodeOurs)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EncodeLibavcodec(benchmark::State& st) {
    const Inputs& in = Input();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H261);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kW;
    frame->height = kH;
    // Format, width and height must be set first, as the plane sizes are worked out from them.
    av_frame_get_buffer(frame, 0);
    size_t bytes = 0;
    const size_t frameBytes = static_cast<size_t>(kW * kH * 3 / 2);
    for (auto _ : st) {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        ctx->width = kW;
        ctx->height = kH;
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->time_base = {1, 25};
        // Equal limits leave rate control no choice of quantiser.
        ctx->qmin = ctx->qmax = 6;
        avcodec_open2(ctx, codec, nullptr);
        for (int32_t k = 0; k < kCount; ++k) {
            st.PauseTiming();
            // The encoder may still hold a reference to the last picture's buffer; this gives the
            // frame a buffer of its own before it is overwritten.
            av_frame_make_writable(frame);
            const uint8_t* src = in.yuv.data() + static_cast<size_t>(k) * frameBytes;
            for (int32_t y = 0; y < kH; ++y) std::memcpy(frame->data[0] + y * frame->linesize[0], src + y * kW, kW);
            // Chroma follows the luma: Cb starts at byte 101,376 and Cr at 126,720, in rows of 176
            // bytes. Copying goes row by row because linesize may be wider than the picture.
            for (int32_t c = 1; c < 3; ++c)
                for (int32_t y = 0; y < kH / 2; ++y)
                    std::memcpy(frame->data[c] + y * frame->linesize[c],
                                src + kW * kH + (c - 1) * kW * kH / 4 + y * kW / 2, kW / 2);
            frame->pts = k;
            st.ResumeTiming();
            avcodec_send_frame(ctx, frame);
            while (avcodec_receive_packet(ctx, pkt) == 0) {
                bytes += static_cast<size_t>(pkt->size);
                av_packet_unref(pkt);
            }
        }
        // A null frame ends the input, so that packets still held back are counted too.
        avcodec_send_frame(ctx, nullptr);
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            bytes += static_cast<size_t>(pkt->size);
            av_packet_unref(pkt);
        }
        avcodec_free_context(&ctx);
    }
    PerPicture(st, kCount);
    st.counters["bytes"] = static_cast<double>(bytes);
    av_frame_free(&frame);
    av_packet_free(&pkt);
}
BENCHMARK(BM_EncodeLibavcodec)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
