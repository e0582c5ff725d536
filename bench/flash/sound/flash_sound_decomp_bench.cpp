// The Flash sound decompressors beside their outside peers, one run each:
// - ten minutes of 44.1 kHz stereo 4-bit SWF ADPCM through CAdpcmDecomp (in chunks of 2048 frames,
//   as the mixer asks) beside libavcodec's adpcm_swf decoder fed the same blocks as packets of one
//   block each (ffmpeg's own encoder writes them so); goal at least 1.0x;
// - ten minutes of 22.05 kHz stereo MP3 (the MP3 fixture's frames repeated) through CFhMp3Decomp
//   beside the bare decoder kit (goal at least 0.95x: the wrapper's cost) and libavcodec's mp3
//   decoder (reported).
// Counters: the real-time factors (seconds of sound a second) and the ratios (peer's time over ours).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "flash/sound/sound_decomp.h"
#include "flash/swf/sparser.h"
#include "host/audio/mpga/mpeg_header.h"
#include "host/audio/mpga/mp3dec.h"
#include "host/core/status.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Decodes every packet with a libavcodec decoder; the seconds it took (negative on failure).
double AvDecode(AVCodecID id, int rate, int channels, const std::vector<std::vector<uint8_t>>& packets, long* samples) {
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx) return -1;
    ctx->sample_rate = rate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    if (avcodec_open2(ctx, codec, nullptr) < 0) return -1;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    *samples = 0;
    const auto t0 = Clock::now();
    for (const auto& p : packets) {
        pkt->data = const_cast<uint8_t*>(p.data());
        pkt->size = static_cast<int>(p.size());
        if (avcodec_send_packet(ctx, pkt) < 0) continue;
        while (avcodec_receive_frame(ctx, frame) == 0) *samples += frame->nb_samples;
    }
    const auto t1 = Clock::now();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return Seconds(t0, t1);
}

void BM_AdpcmBesideLibavcodec(benchmark::State& state) {
    constexpr long kFrames = 44100L * 600;
    constexpr int kBlockBits = (22 + 4 * 4095) * 2;
    const long blocks = (kFrames + 4095) / 4096;
    std::mt19937 rng(276);
    // Every bit pattern is valid ADPCM: random codes after each block header.
    std::vector<uint8_t> stream(static_cast<size_t>((2 + blocks * kBlockBits + 7) / 8));
    for (auto& b : stream) b = static_cast<uint8_t>(rng());
    stream[0] = static_cast<uint8_t>((stream[0] & 0x3F) | 0x80);  // 4-bit codes
    std::vector<std::vector<uint8_t>> packets;
    // Packets of one block each: the code size, then the block's bits taken from the stream.
    for (long b = 0; b < blocks; ++b) {
        std::vector<uint8_t> p(static_cast<size_t>((2 + kBlockBits + 7) / 8), 0);
        p[0] = 0x80;
        const long from = 2 + b * kBlockBits;
        for (int i = 0; i < kBlockBits; ++i) {
            const long s = from + i;
            const int bit = stream[static_cast<size_t>(s >> 3)] >> (7 - (s & 7)) & 1;
            const int d = 2 + i;
            p[static_cast<size_t>(d >> 3)] = static_cast<uint8_t>(p[static_cast<size_t>(d >> 3)] | bit << (7 - (d & 7)));
        }
        packets.push_back(std::move(p));
    }
    flash::CSound sound{};
    sound.format = 0x1F;
    sound.samples = stream.data();
    sound.dataLength = static_cast<int32_t>(stream.size());
    sound.sampleCount = static_cast<int32_t>(kFrames);
    std::vector<int16_t> out(2048 * 2);
    double ours = 0, theirs = 0;
    long theirSamples = 0;
    for (auto _ : state) {
        flash::CAdpcmDecomp d;
        d.Setup(&sound, 1);
        const auto t0 = Clock::now();
        for (long done = 0; done < kFrames; done += 2048) d.Decompress(out.data(), 2048);
        ours = Seconds(t0, Clock::now());
        benchmark::DoNotOptimize(out.data());
        theirs = AvDecode(AV_CODEC_ID_ADPCM_SWF, 44100, 2, packets, &theirSamples);
    }
    state.counters["ours_realtime"] = 600 / ours;
    state.counters["libavcodec_realtime"] = 600 / theirs;
    state.counters["ratio"] = theirs / ours;
    state.counters["libavcodec_frames"] = static_cast<double>(theirSamples);
}
BENCHMARK(BM_AdpcmBesideLibavcodec)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Mp3BesideKitAndLibavcodec(benchmark::State& state) {
    std::ifstream f(VISTREL_TEST_DATA "/flash/sound/mp3-stereo.swf", std::ios::binary);
    std::vector<uint8_t> swf((std::istreambuf_iterator<char>(f)), {});
    // The MP3 frames of the fixture's DefineSound (id, format, count and seek first).
    std::vector<uint8_t> one;
    if (swf.size() > 21) {
        flash::SParser p;
        p.Attach(swf.data(), 8, static_cast<int32_t>(swf.size()));
        flash::SRECT r;
        p.GetRect(&r);
        p.GetDWord();
        if (p.GetTag(static_cast<long>(swf.size())) == 14) one.assign(swf.begin() + p.position + 9, swf.begin() + p.tagEnd);
    }
    // Whole frames only, by their headers.
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + 4 <= one.size();) {
        CMpegHeader h;
        if (!h.FromInt(static_cast<unsigned long>(one[at]) << 24 | one[at + 1] << 16 | one[at + 2] << 8 | one[at + 3])) break;
        const size_t len = static_cast<size_t>(h.GetFrameLengthBytes());
        if (!len || at + len > one.size()) break;
        frames.emplace_back(one.begin() + static_cast<long>(at), one.begin() + static_cast<long>(at + len));
        at += len;
    }
    if (frames.empty()) {
        state.SkipWithError("no MP3 fixture");
        return;
    }
    std::vector<uint8_t> stream;
    std::vector<std::vector<uint8_t>> packets;
    while (static_cast<long>(packets.size()) * 576 < 22050L * 600) {
        for (const auto& fr : frames) {
            stream.insert(stream.end(), fr.begin(), fr.end());
            packets.push_back(fr);
        }
    }
    const long totalFrames = static_cast<long>(packets.size()) * 576;
    const double secondsOfSound = static_cast<double>(totalFrames) / 22050;
    flash::CSound sound{};
    sound.format = 0x2B;
    sound.samples = stream.data();
    sound.dataLength = static_cast<int32_t>(stream.size());
    sound.sampleCount = static_cast<int32_t>(totalFrames);
    std::vector<int16_t> out(1024 * 2);
    double ours = 0, kit = 0, av = 0;
    long avSamples = 0;
    for (auto _ : state) {
        {
            flash::CFhMp3Decomp d;
            d.Setup(&sound, 1);
            const auto t0 = Clock::now();
            for (long done = 0; done < totalFrames; done += 1024) d.Decompress(out.data(), 1024);
            ours = Seconds(t0, Clock::now());
        }
        {
            MP3DEC_HANDLE h = nullptr;
            mp3decOpen(&h, 0, 0, 0);
            std::vector<uint8_t> pcm(8192);
            size_t fed = 0;
            const auto t0 = Clock::now();
            for (;;) {
                int produced = 0;
                const VYStatus st = mp3decDecode(h, pcm.data(), 8192, &produced);
                if (st == kErrNone || st == kMpgaInfoCrcError || st == kMpgaInfoNoMainData) {
                    if (!produced) break;
                    continue;
                }
                if (st != kMpgaSyncSearched && st != kMpgaSyncNeedData) break;
                int free = 0, taken = 0;
                mp3decGetInputFree(h, &free);
                if (fed >= stream.size()) {
                    mp3decSetInputEof(h);
                    continue;
                }
                mp3decFill(h, stream.data() + fed, static_cast<int>(std::min<size_t>(static_cast<size_t>(free), stream.size() - fed)), &taken);
                fed += static_cast<size_t>(taken);
            }
            kit = Seconds(t0, Clock::now());
            mp3decClose(h);
        }
        av = AvDecode(AV_CODEC_ID_MP3, 22050, 2, packets, &avSamples);
    }
    state.counters["ours_realtime"] = secondsOfSound / ours;
    state.counters["kit_realtime"] = secondsOfSound / kit;
    state.counters["libavcodec_realtime"] = secondsOfSound / av;
    state.counters["ratio_to_kit"] = kit / ours;
    state.counters["ratio_to_libavcodec"] = av / ours;
}
BENCHMARK(BM_Mp3BesideKitAndLibavcodec)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
