// The PureVoice sound components beside the bare codec core on the same two minutes of speech
// (the speech fixtures back to back): the decompressor pulling 'Qclp' packets from a host
// sound source against the core decoding the same packets, and the compressor pulling 16-bit
// samples against the core encoding them (counter "vs_core": the core's processor time over
// the component's, 1 = as fast). Times are this thread's processor time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "audio/purevoice/core/codec.h"
#include "audio/purevoice/packet_layer.h"
#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/sound/sound_source.h"
#include "tests/support/test_data.h"

namespace {

using namespace purevoice;

// Length of the speech both benchmarks code. Speech() cuts its samples to it and x_realtime
// divides by the time spent on it, so the two stay in step when it changes.
constexpr double kSeconds = 120.0;

double CpuSeconds() {
    timespec t{};
    // This clock counts the calling thread alone, so work a component handed to another thread
    // would not show in the figures.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<int16_t> Read(const char* name) {
    std::ifstream in(TestDataPath("/purevoice/", name), std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(b.size() / 2);
    // Samples are stored low byte first. The casts to uint8_t keep a negative char from spreading
    // its sign into the high byte: bytes 0x80 0x01 give 0x0180 = 384. The halved size drops an odd
    // last byte.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] =
            static_cast<int16_t>(static_cast<uint8_t>(b[2 * i]) | (static_cast<uint8_t>(b[2 * i + 1]) << 8));
    return out;
}

const std::vector<int16_t>& Speech() {
    static const std::vector<int16_t> pcm = [] {
        std::vector<int16_t> parts[3] = {Read("speech.s16"), Read("speech2.s16"), Read("levels.s16")};
        std::vector<int16_t> all;
        const size_t want = static_cast<size_t>(kSeconds * kSampleRate);
        while (all.size() < want)
            for (const auto& p : parts)
                all.insert(all.end(), p.begin(), p.end());
        // Leaves kLookahead samples and then whole frames, the shape CoreEncode reads: it primes
        // its window with the first part and steps through the rest by kFrameSize with nothing
        // left over.
        all.resize(want / kFrameSize * kFrameSize + kLookahead);
        return all;
    }();
    return pcm;
}

// The core as a compressor drives it; the packets back to back.
std::vector<UInt8> CoreEncode(const std::vector<int16_t>& pcm) {
    CODEC_CONTROL control = DefaultControl();
    ENCODER_MEM state{};
    initialize_encoder_and_decoder(&state, nullptr, &control);
    float input[kInputSize] = {};
    // Integer division by 4 takes 16-bit samples to a 14-bit range, cutting toward zero: 32767
    // becomes 8191 and -5 becomes -1. CoreDecodeSeconds multiplies by 4 on the way back.
    for (int i = 0; i < kLookahead; ++i)
        input[i] = static_cast<float>(pcm[static_cast<size_t>(i)] / 4);
    std::vector<UInt8> out;
    PACKET packet{};
    float local[kFrameSize];
    for (size_t at = kLookahead; at + kFrameSize <= pcm.size(); at += kFrameSize) {
        for (int t = 0; t < kFrameSize; ++t)
            input[kLookahead + t] = static_cast<float>(pcm[at + static_cast<size_t>(t)] / 4);
        encoder(input, &packet, &control, &state, local);
        ++state.frame_count;
        // The window is kLookahead old samples followed by one new frame. Its tail moves to the
        // front here, so the next turn only has to fill in the new frame behind it.
        std::memmove(input, input + kFrameSize, sizeof(float) * kLookahead);
        // Packets differ in length and are stored without separators. The first byte gives the
        // length, which is also how CoreDecodeSeconds finds where the next one starts.
        out.insert(out.end(), packet.packed, packet.packed + PackedLength(packet.packed[0]));
    }
    free_encoder_and_decoder(&state, nullptr);
    return out;
}

double CoreDecodeSeconds(const std::vector<UInt8>& stored) {
    CODEC_CONTROL control = DefaultControl();
    DECODER_MEM state{};
    initialize_encoder_and_decoder(nullptr, &state, &control);
    std::vector<int16_t> pcm(kFrameSize);
    PACKET packet{};
    float out[kFrameSize];
    const double t0 = CpuSeconds();
    for (size_t at = 0; at < stored.size();) {
        const int size = PackedLength(stored[at]);
        // A short packet after a long one would otherwise leave the long one's last bytes in the
        // buffer.
        std::memset(packet.packed, 0, sizeof packet.packed);
        std::memcpy(packet.packed, &stored[at], static_cast<size_t>(size));
        decoder(out, &packet, &control, &state);
        for (int i = 0; i < kFrameSize; ++i)
            pcm[static_cast<size_t>(i)] = static_cast<int16_t>(static_cast<int>(out[i]) * 4);
        benchmark::DoNotOptimize(pcm.data());
        at += static_cast<size_t>(size);
    }
    const double t = CpuSeconds() - t0;
    free_encoder_and_decoder(nullptr, &state);
    return t;
}

// A read position over bytes owned by the caller, which must outlive the pull. `piece` is the most
// bytes handed out per call; `bytesPerPacket` is 0 for plain 16-bit samples.
struct Feed {
    const UInt8* data;
    size_t size, at = 0, piece;
    OSType format;
    UInt32 bytesPerPacket;
};

VYStatus Next(void* refCon, ExtendedSoundComponentData* r) {
    auto* f = static_cast<Feed*>(refCon);
    // Once everything is handed out this is 0, and the source then reports no bytes and no samples
    // with kErrNone, which marks the end of the feed.
    const size_t n = std::min(f->piece, f->size - f->at);
    r->desc.format = f->format;
    r->desc.numChannels = 1;
    r->desc.sampleSize = 16;
    r->desc.sampleRate = 8000u << 16;
    r->desc.buffer = const_cast<UInt8*>(f->data + f->at);
    // Packets are counted in slots of bytesPerPacket, rounded up, at 160 samples each: 2240 bytes
    // of 35 give 64 * 160 = 10240, and a last 100 bytes give 3 * 160 = 480. The stored packets may
    // be shorter than a slot, so this is a nominal count. Plain samples take 2 bytes each.
    r->desc.sampleCount = static_cast<SInt32>(
        f->bytesPerPacket ? (n + f->bytesPerPacket - 1) / f->bytesPerPacket * 160 : n / 2);
    r->bufferSize = static_cast<SInt32>(n);
    f->at += n;
    return kErrNone;
}

// The component's processor time to pull the whole feed.
double PullSeconds(OSType type, Feed feed) {
    VistrelInitialize();
    ComponentInstance c = OpenDefaultComponent(type, FourCC("Qclp"));
    VYSoundSourceProcs procs;
    procs.getData = Next;
    // `feed` is this call's own copy, so every pull starts at the position the caller gave, and
    // the pointer holds until the component is closed below.
    procs.refCon = &feed;
    ComponentInstance source = nullptr;
    VYNewSoundSource(procs, &source);
    SoundComponentSetSource(c, nullptr, source);
    OSType format = FourCC("Qclp");
    SoundComponentSetInfo(c, nullptr, FourCC("comp"), &format);
    SoundComponentData want{
        0, type == kSoundDecompressorComponentType ? FourCC("twos") : FourCC("Qclp"), 1, 16, 0, 8000, nullptr,
        0};
    SoundComponentData* actual = nullptr;
    SoundComponentSetOutput(c, &want, &actual);
    // Opening the component, connecting the source and choosing formats are done by now; the time
    // covers the pulling alone.
    const double t0 = CpuSeconds();
    for (;;) {
        SoundComponentData* out = nullptr;
        if (SoundComponentGetSourceData(c, &out) != kErrNone || !out || out->sampleCount <= 0) break;
        benchmark::DoNotOptimize(out->buffer);
    }
    const double t = CpuSeconds() - t0;
    CloseComponent(c);
    return t;
}

void Decompressor(benchmark::State& state) {
    const std::vector<UInt8> stored = CoreEncode(Speech());
    double core = 0, component = 0;
    for (auto _ : state) {
        core += CoreDecodeSeconds(stored);
        // Each call to Next hands over up to 64 slots of 35 bytes, 2240 bytes in all.
        const double t = PullSeconds(kSoundDecompressorComponentType,
                                     Feed{stored.data(), stored.size(), 0, 35 * 64, FourCC("Qclp"), 35});
        component += t;
        state.SetIterationTime(t);
    }
    // Both sums run over all iterations, so the speech length is multiplied by their number: 3
    // iterations taking 1.2 s together give 120 * 3 / 1.2 = 300.
    state.counters["x_realtime"] =
        component > 0 ? kSeconds * static_cast<double>(state.iterations()) / component : 0;
    state.counters["vs_core"] = component > 0 ? core / component : 0;
}
// Manual time makes the reported time the component's alone, although the core runs inside the
// same loop.
BENCHMARK(Decompressor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void Compressor(benchmark::State& state) {
    const std::vector<int16_t>& pcm = Speech();
    // The component is fed 'twos', big-endian samples, so 0x1234 is stored as 12 34. The swap is
    // done once, before any timing.
    std::vector<UInt8> be(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        StoreBE16(&be[2 * i], static_cast<UInt16>(pcm[i]));
    double core = 0, component = 0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        benchmark::DoNotOptimize(CoreEncode(pcm).data());
        core += CpuSeconds() - t0;
        // With bytesPerPacket 0, Next counts 2 bytes per sample, so a full piece of 4096 bytes is
        // 2048 samples.
        const double t = PullSeconds(kSoundCompressorComponentType,
                                     Feed{be.data(), be.size(), 0, 4096, FourCC("twos"), 0});
        component += t;
        state.SetIterationTime(t);
    }
    state.counters["x_realtime"] =
        component > 0 ? kSeconds * static_cast<double>(state.iterations()) / component : 0;
    state.counters["vs_core"] = component > 0 ? core / component : 0;
}
BENCHMARK(Compressor)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
