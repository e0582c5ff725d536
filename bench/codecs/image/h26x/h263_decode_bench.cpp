// The H.263 picture decoder per CIF picture beside libavcodec's h263 decoder (one thread, the same
// packets): 300 pictures of a panned mandelbrot crop made by ffmpeg at start (quantiser 2,
// quantiser 10, and quantiser 10 with four vectors and overlapped prediction), decoded into 'yuvs'
// with the post-filters, and decoded without output (noDisplay) to show the filters' and the
// conversion's share.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/h263/h263_decode.h"
#include "codecs/image/h26x/h263/h263_layers.h"

namespace {

// Decodes three ffmpeg-made streams with our decoder and with libavcodec, and reports microseconds
// per picture for each. StreamOf() makes and caches the streams, and the first benchmark argument
// selects one of them, along with its label. BM_Ours keeps one decoder instance through all
// iterations, while BM_Libavcodec opens a new context for each pass over the stream.
constexpr int32_t kW = 352, kH = 288;

struct Stream {
    std::vector<std::vector<uint8_t>> pictures;
};

// One mandelbrot picture is kept and repeated 299 times, so all motion comes from the moving crop:
// from (20, 150) to about (169, 50) at picture 299. If ffmpeg cannot run, the result has no
// pictures.
Stream Make(const char* options) {
    const std::string cmd = std::string("ffmpeg -v error -f lavfi -i \"mandelbrot=s=640x480,trim=end_frame=1,") +
                            "loop=loop=299:size=1,crop=352:288:20+n/2:150-n/3\" -frames:v 300 -c:v h263 " + options +
                            " -bitexact -f h263 -";
    std::vector<uint8_t> s;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.insert(s.end(), buf, buf + n);
        pclose(p);
    }
    std::vector<size_t> starts;
    // Looks for the 22-bit picture start code: sixteen 0 bits, a 1 and five more 0 bits. The 0xFC
    // mask drops the third byte's last two bits, which already belong to the next field. Group
    // headers share the first 17 bits but carry a nonzero group number: 00 00 82 starts a picture,
    // 00 00 84 is group 1.
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && (s[i + 2] & 0xFC) == 0x80) starts.push_back(i);
    Stream out;
    // A picture ends where the next begins; the last takes the rest of the stream.
    for (size_t k = 0; k < starts.size(); ++k)
        out.pictures.emplace_back(s.begin() + static_cast<ptrdiff_t>(starts[k]),
                                  k + 1 < starts.size() ? s.begin() + static_cast<ptrdiff_t>(starts[k + 1]) : s.end());
    return out;
}

// The first call makes all three streams, whichever one is asked for. The index must be 0 to 2 and
// in the same order as kNames.
const Stream& StreamOf(int which) {
    static const Stream streams[3] = {Make("-qmin 2 -qmax 2"), Make("-qmin 10 -qmax 10"),
                                      Make("-qmin 10 -qmax 10 -flags +mv4 -obmc 1")};
    return streams[which];
}
const char* const kNames[3] = {"q 2", "q 10", "q 10, four vectors, overlapped"};

void BM_Ours(benchmark::State& st) {
    const Stream& s = StreamOf(static_cast<int>(st.range(0)));
    const bool display = st.range(1) != 0;
    st.SetLabel(std::string(kNames[st.range(0)]) + (display ? ", into 'yuvs'" : ", no output"));
    if (s.pictures.empty()) {
        st.SkipWithError("ffmpeg made no stream");
        return;
    }
    // The layers are installed before any state is initialised; the instance is then built on the
    // shared tables that storage already points to.
    H263InstallStateLayers();
    SharedTables shared{};
    H263ComponentStorage storage{nullptr, &shared};
    InitSharedTables(&shared, kH26xDecoderMode);
    InitInstanceGlobals(&storage, kW, kH, kH263CIF, 1, 132, nullptr);
    std::vector<uint8_t> out(2 * kW * kH);
    // A writable copy, since the record is not given const bytes.
    std::vector<std::vector<uint8_t>> data = s.pictures;
    int32_t frame = 0;
    for (auto _ : st)
        for (auto& p : data) {
            // The second range argument only changes the flags; the output buffer is passed either
            // way. The frame number goes on rising from one iteration to the next, although the
            // pictures start over.
            H263DecompressRecord r{p.data(), static_cast<uint16_t>(display ? 0 : kH263NoDisplay), 16, 0x79757673, kW, kH,
                                   2 * kW, out.data(), ++frame, &storage, static_cast<int32_t>(p.size())};
            benchmark::DoNotOptimize(H263DMPR_Decompress(&r));
        }
    // kInvert turns the rate into time per unit, and the factor 1e-6 makes that microseconds: 300
    // pictures in 0.06 s give 0.06 / 0.0003 = 200.
    st.counters["us_per_picture"] = benchmark::Counter(static_cast<double>(data.size()) * 1e-6,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    // The instance goes before the shared tables it was built with.
    KillInstanceGlobals(&storage.instance);
    KillSharedTables(&shared);
}
BENCHMARK(BM_Ours)->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({0, 0})->Args({1, 0})->Args({2, 0})->Unit(benchmark::kMillisecond);

void BM_Libavcodec(benchmark::State& st) {
    const Stream& s = StreamOf(static_cast<int>(st.range(0)));
    st.SetLabel(kNames[st.range(0)]);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H263);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : st) {
        // A drained decoder takes no more packets, so each iteration needs a new context; opening
        // and freeing it is part of the time.
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        for (const auto& p : s.pictures) {
            pkt->data = const_cast<uint8_t*>(p.data());
            pkt->size = static_cast<int>(p.size());
            avcodec_send_packet(ctx, pkt);
            while (avcodec_receive_frame(ctx, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
        }
        // A null packet ends the stream and brings out frames the decoder still holds, so their
        // work is counted as well.
        avcodec_send_packet(ctx, nullptr);
        while (avcodec_receive_frame(ctx, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
        avcodec_free_context(&ctx);
    }
    st.counters["us_per_picture"] = benchmark::Counter(static_cast<double>(s.pictures.size()) * 1e-6,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    av_frame_free(&frame);
    av_packet_free(&pkt);
}
BENCHMARK(BM_Libavcodec)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
