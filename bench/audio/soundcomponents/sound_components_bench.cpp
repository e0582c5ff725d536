// Pulling ten-minute Microsoft ADPCM and IMA ADPCM WAVE files and a one-minute DV file through
// their sound decompressors, beside `ffmpeg -threads 1 -benchmark` decoding the same file's
// sound; and the same ADPCM files through the audio converter, which reaches the decompressor
// through its bridge and turns its output into float. Counters: "vs_ffmpeg" is ffmpeg's user
// time over ours (above 1: faster than ffmpeg); "vs_bare" is the bare pull's time over the
// bridge's (1: the bridge costs nothing). The files are made by ffmpeg at the first run in the
// temporary folder. Times are this thread's processor time, the best of the iterations.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/sound/audio_converter.h"
#include "host/sound/sound_source.h"

namespace {

// This thread's processor time, as ffmpeg's user time counts it (the machine may be shared).
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One generated file, ready to be fed from memory, with ffmpeg's time on it. `ok` stays false
// until Make has found everything the benchmarks divide by or read, so an early return leaves an
// input they refuse.
struct Input {
    OSType format = 0;
    std::vector<uint8_t> data;  // the WAVE data chunk, or the DV frames
    std::vector<uint8_t> fmt;   // the 'fmt ' chunk
    UInt32 channels = 2, rate = 44100, packetBytes = 0, packetFrames = 0;
    double ffmpegSeconds = 0;
    bool ok = false;
};

Input Make(const std::string& name) {
    Input in;
    const bool dv = name == "dv";
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vistrel_sndcomp_bench_" + name + (dv ? ".dv" : ".wav")))
            .string();
    // A file left by an earlier run is used again, so a change to the ffmpeg commands below shows
    // only after the old file is deleted.
    if (!std::filesystem::exists(path)) {
        if (dv) {
            RunForOutput(
                "ffmpeg -v error -y -nostdin -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                "'sine=frequency=440:sample_rate=48000' -t 60 -ac 2 -c:v dvvideo -pix_fmt yuv420p -c:a "
                "pcm_s16le -f dv '" +
                path + "'");
        } else {
            RunForOutput(
                "ffmpeg -v error -y -nostdin -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=600' "
                "-ac 2 -c:a " +
                std::string(name == "ms" ? "adpcm_ms" : "adpcm_ima_wav") + " -block_size 2048 '" + path +
                "'");
        }
    }
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (dv) {
        in.format = FourCC("dvca");
        in.rate = 48000;
        // One 25 fps DV frame of this size takes 144000 bytes and is treated as one packet. It
        // carries 48000 / 25 = 1920 sample frames.
        in.packetBytes = 144000;
        in.packetFrames = 1920;
        in.data = std::move(b);
    } else {
        // Skips the 12-byte RIFF header and walks the chunks. Ids are read big-endian to match
        // FourCC, sizes little-endian as WAVE stores them.
        size_t at = 12;
        while (at + 8 <= b.size()) {
            const UInt32 id = LoadBE32(&b[at]);
            const size_t size = LoadLE32(&b[at + 4]);
            // The loop condition keeps this subtraction from wrapping. A chunk that claims more
            // bytes than are left ends the walk instead of being copied past the end.
            if (size > b.size() - at - 8) break;
            if (id == FourCC("fmt ")) in.fmt.assign(b.begin() + at + 8, b.begin() + at + 8 + size);
            if (id == FourCC("data")) in.data.assign(b.begin() + at + 8, b.begin() + at + 8 + size);
            // Chunks are padded to an even length that the size leaves out: a size of 5 advances
            // by 8 + 5 + 1 = 14.
            at += 8 + size + (size & 1);
        }
        // The fields read below reach up to byte 19. An empty or unreadable file also ends here,
        // with `ok` still false.
        if (in.fmt.size() < 20) return in;
        // The format code is 'ms' in the high half and the WAVE format tag in the low half: tag
        // 0x0011, IMA ADPCM, gives 0x6D730011. The rate is not read from the file; the default of
        // 44100 matches the command above.
        in.format = 0x6D730000 | LoadLE16(&in.fmt[0]);
        in.channels = LoadLE16(&in.fmt[2]);
        in.packetBytes = LoadLE16(&in.fmt[12]);
        in.packetFrames = name == "ms" ? LoadLE16(&in.fmt[18]) : in.packetBytes - 8 * in.channels / 2 + 1;
        // An IMA block opens with 4 bytes per channel that hold its first sample, followed by
        // 4-bit samples. In stereo 2048 bytes give 2048 - 8 + 1 = 2041 frames; in mono they would
        // give 2044 * 2 + 1 = 4089.
        if (name != "ms")
            in.packetFrames = in.channels == 1 ? (in.packetBytes - 4) * 2 + 1 : in.packetBytes - 8 + 1;
    }
    // Only the sound is mapped, so the DV file's picture does not add to ffmpeg's time.
    in.ffmpegSeconds = FfmpegUserSeconds("-threads 1 -i '" + path + "' -map 0:a");
    in.ok = !in.data.empty() && in.packetBytes > 0 && in.ffmpegSeconds > 0;
    return in;
}

const Input& Get(const std::string& name) {
    static std::map<std::string, Input> made;
    // Looked up before emplacing because Make is costly: it may generate the file, and it runs
    // ffmpeg. Pull and Bridge thus share one ffmpeg time per file. References into a std::map
    // survive later insertions, so the returned one stays valid.
    auto it = made.find(name);
    if (it == made.end()) it = made.emplace(name, Make(name)).first;
    return it->second;
}

struct WholeData {
    const Input* in;
    bool handed = false;
};

VYStatus HandWhole(void* refCon, ExtendedSoundComponentData* r) {
    auto* w = static_cast<WholeData*>(refCon);
    r->desc.format = w->in->format;
    r->desc.numChannels = static_cast<SInt16>(w->in->channels);
    r->desc.sampleSize = 16;
    r->desc.sampleRate = w->in->rate << 16;
    // Calls after the first fill in the format fields only and leave the buffer and counts as the
    // caller passed them.
    if (w->handed) return kErrNone;
    w->handed = true;
    // Whole packets only; a cut-off one at the end is left out of both the byte count and the
    // frame count. sampleCount is in frames, not multiplied by the channels.
    const size_t packets = w->in->data.size() / w->in->packetBytes;
    r->desc.buffer = const_cast<uint8_t*>(w->in->data.data());
    r->desc.sampleCount = static_cast<SInt32>(packets * w->in->packetFrames);
    r->bufferSize = static_cast<SInt32>(packets * w->in->packetBytes);
    return kErrNone;
}

std::vector<uint8_t> WaveAtoms(const Input& in) {
    // Three atoms in a row: 'frma' (12 bytes) naming the format, one of that type holding the 'fmt
    // ' chunk as it stands in the file, and an 8-byte terminator whose type stays zero from the
    // fill. With a 20-byte chunk they start at 0, 12 and 40, 48 bytes in all.
    std::vector<uint8_t> a(12 + 8 + in.fmt.size() + 8, 0);
    StoreBE32(&a[0], 12);
    StoreBE32(&a[4], FourCC("frma"));
    StoreBE32(&a[8], in.format);
    StoreBE32(&a[12], static_cast<UInt32>(8 + in.fmt.size()));
    StoreBE32(&a[16], in.format);
    std::memcpy(&a[20], in.fmt.data(), in.fmt.size());
    StoreBE32(&a[20 + in.fmt.size()], 8);
    return a;
}

// One whole pull; the frames it gave.
size_t PullAll(const Input& in) {
    ComponentInstance codec = nullptr;
    if (OpenADefaultComponent(FourCC("sdec"), in.format, &codec) != kErrNone) return 0;
    // DV input has no 'fmt ' chunk, so its decompressor is opened without this setting.
    if (!in.fmt.empty()) {
        std::vector<uint8_t> atoms = WaveAtoms(in);
        SoundComponentSetInfo(codec, nullptr, FourCC("wave"), atoms.data());
    }
    // Made anew for each pull, since `handed` allows the data to be given out once. It has to live
    // until the codec is closed.
    WholeData whole{&in};
    VYSoundSourceProcs procs;
    procs.getData = HandWhole;
    procs.refCon = &whole;
    ComponentInstance source = nullptr;
    VYNewSoundSource(procs, &source);
    SoundComponentSetSource(codec, nullptr, source);
    size_t frames = 0;
    for (;;) {
        SoundComponentData* out = nullptr;
        if (SoundComponentGetSourceData(codec, &out) != kErrNone || out->sampleCount == 0) break;
        frames += static_cast<size_t>(out->sampleCount);
        benchmark::DoNotOptimize(out->buffer[0]);
    }
    CloseComponent(codec);
    return frames;
}

void Pull(benchmark::State& state, const char* name) {
    VistrelInitialize();
    const Input& in = Get(name);
    if (!in.ok) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    double seconds = 0;
    size_t frames = 0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        frames = PullAll(in);
        // Keeps the shortest pass; 0 means none has been timed yet. Opening and closing the codec
        // count too, as PullAll does both.
        seconds = std::min(seconds == 0 ? 1e9 : seconds, CpuSeconds() - t0);
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["vs_ffmpeg"] = in.ffmpegSeconds / seconds;
    state.counters["ffmpeg_s"] = in.ffmpegSeconds;
}

// Feeds the converter from the same memory the bare pull uses. `next` is the index of the first
// packet not yet given.
struct Packets {
    const Input* in;
    size_t next = 0;
    static VYStatus Proc(SonorelConverterRef, UInt32* n, AudioBufferList* data,
                         SonorelStreamPacketDescription** d, void* user) {
        auto* p = static_cast<Packets*>(user);
        const size_t packets = p->in->data.size() / p->in->packetBytes;
        // A request for 0 packets is treated as 1, and the remainder is the limit: asked for 10
        // with 3 left, it gives 3. After the last packet it gives 0 with kErrNone, which ends the
        // input.
        const size_t give = std::min<size_t>(std::max<UInt32>(*n, 1), packets - p->next);
        data->mBuffers[0].mData = const_cast<uint8_t*>(p->in->data.data()) + p->next * p->in->packetBytes;
        data->mBuffers[0].mDataByteSize = static_cast<UInt32>(give * p->in->packetBytes);
        // Every packet has the same size, stated in the source format, so no descriptions are
        // needed.
        if (d) *d = nullptr;
        *n = static_cast<UInt32>(give);
        p->next += give;
        return kErrNone;
    }
};

void Bridge(benchmark::State& state, const char* name) {
    VistrelInitialize();
    const Input& in = Get(name);
    if (!in.ok) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    AudioStreamBasicDescription src{};
    src.mSampleRate = in.rate;
    src.mFormatID = in.format;
    src.mChannelsPerFrame = in.channels;
    src.mBytesPerPacket = in.packetBytes;
    src.mFramesPerPacket = in.packetFrames;
    AudioStreamBasicDescription dst{};
    // Same rate and channel count as the source, so the converter has no resampling or mixing to
    // do and the comparison with the bare pull stays close.
    dst.mSampleRate = in.rate;
    dst.mFormatID = kSonorelFormatLinearPCM;
    dst.mFormatFlags = kSonorelFormatFlagsCanonical;
    dst.mChannelsPerFrame = in.channels;
    dst.mBitsPerChannel = 32;
    dst.mFramesPerPacket = 1;
    // A linear PCM packet is one frame, so both sizes are equal: 4 bytes for each channel, 8 in
    // stereo.
    dst.mBytesPerFrame = dst.mBytesPerPacket = 4 * in.channels;
    constexpr UInt32 kChunk = 4096;
    std::vector<float> buffer(static_cast<size_t>(kChunk) * in.channels);
    double bridge = 0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        SonorelConverterRef c = nullptr;
        AudioConverterNew(&src, &dst, &c);
        // The cookie is the bare 'fmt ' chunk, without the atoms that PullAll wraps around it.
        if (!in.fmt.empty())
            AudioConverterSetProperty(c, kSonorelConverterDecompressionMagicCookie,
                                      static_cast<UInt32>(in.fmt.size()), in.fmt.data());
        Packets feed{&in};
        for (;;) {
            // The list and the count are set again on each turn because `frames` comes back as the
            // number delivered; every fill is thus offered the whole buffer, 4096 * 2 * 4 = 32768
            // bytes in stereo.
            AudioBufferList list{
                1, {SonorelBuffer{in.channels, static_cast<UInt32>(buffer.size() * 4), buffer.data()}}};
            UInt32 frames = kChunk;
            if (AudioConverterFillComplexBuffer(c, Packets::Proc, &feed, &frames, &list, nullptr) != kErrNone ||
                frames == 0)
                break;
            benchmark::DoNotOptimize(buffer[0]);
        }
        AudioConverterDispose(c);
        bridge = std::min(bridge == 0 ? 1e9 : bridge, CpuSeconds() - t0);
    }
    // The bare pull of the same file in the same run.
    double bare = 1e9;
    // Like the bridge's time, this covers opening and closing and keeps the best pass, so the two
    // can be divided.
    for (int i = 0; i < 3; ++i) {
        const double t0 = CpuSeconds();
        PullAll(in);
        bare = std::min(bare, CpuSeconds() - t0);
    }
    // A bare pull of 0.20 s beside 0.25 s through the bridge gives 0.8.
    state.counters["vs_bare"] = bare / bridge;
    state.counters["vs_ffmpeg"] = in.ffmpegSeconds / bridge;
}

// Each pass decodes the whole file, so a fixed five passes are enough to choose the best from.
BENCHMARK_CAPTURE(Pull, ms_adpcm, "ms")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Pull, ima_adpcm, "ima")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Pull, dv_audio, "dv")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Bridge, ms_adpcm, "ms")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Bridge, ima_adpcm, "ima")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
