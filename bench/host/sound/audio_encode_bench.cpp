// The audio converter's encoding stages beside the outside programs that do the same, on the
// same ten minutes of 44.1 kHz stereo (48 kHz for the resampler, 5.1 for the mix), timed in
// turns (TimePairs): ours in this process's processor time, ffmpeg's the user time it reports
// for a single-threaded run into a null output, sox's the user time the shell's `time` reports.
//   - to 'aac ' at 128 kbit/s beside `ffmpeg -c:a aac -b:a 128k` (the same library encoder);
//   - to 'ulaw' and 'ima4' beside ffmpeg's pcm_mulaw and adpcm_ima_qt;
//   - 48 to 44.1 kHz (the best sinc converter) beside `sox rate -v`;
//   - 5.1 to stereo beside `ffmpeg -ac 2`;
//   - memcpy of the 16-bit input as the bound of any pass over it.
// vs_X above 1: ours the faster.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/sound/audio_converter.h"
#include "host/sound/audio_decoders.h"

namespace {

// Length of the generated source, and also the numerator of realtime_x, so the two stay in step.
constexpr int kSeconds = 600;

struct Input {
    std::string path;
    std::vector<uint8_t> bytes;
    UInt32 rate = 0, channels = 0;
};

// Made once per run by ffmpeg: two sines per channel, 16-bit little-endian.
const Input& Source(UInt32 rate, UInt32 channels) {
    static Input made[3];
    // One slot each for 44.1 kHz stereo, 48 kHz stereo and 5.1. The slot is not checked against
    // the arguments: another rate in stereo would share slot 0 and get whatever was made there
    // first, so a new combination needs a slot of its own.
    Input& in = made[channels == 6 ? 2 : rate == 48000 ? 1 : 0];
    // An empty slot means not made yet or failed, so a failure is tried again at the next call.
    if (!in.bytes.empty()) return in;
    in.rate = rate;
    in.channels = channels;
    in.path = "/tmp/vistrel_audio_encode_" + std::to_string(rate) + "_" + std::to_string(channels) + ".s16le";
    std::string command = "ffmpeg -v error -y -nostdin -f lavfi -i 'aevalsrc=";
    // Writes one expression per channel, separated by "|": channel 0 gets 300 and 2000 Hz, channel
    // 1 gets 500 and 2311 Hz. The amplitudes 0.5 and 0.2 add up to at most 0.7, so the samples do
    // not clip.
    for (UInt32 c = 0; c < channels; ++c) {
        char term[96];
        std::snprintf(term, sizeof term, "%s0.5*sin(2*PI*%u*t)+0.2*sin(2*PI*%u*t)", c ? "|" : "", 300 + 200 * c,
                      2000 + 311 * c);
        command.append(term);
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, ":s=%u:d=%d:c=%s' -f s16le -c:a pcm_s16le '", rate, kSeconds,
                  channels == 6 ? "5.1" : "stereo");
    command.append(tail).append(in.path).append("'");
    RunForOutput(command);
    FILE* f = std::fopen(in.path.c_str(), "rb");
    if (!f) return in;
    std::fseek(f, 0, SEEK_END);
    in.bytes.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    // A short read empties the slot, which Convert then reports as a failure instead of timing
    // part of the input.
    if (std::fread(in.bytes.data(), 1, in.bytes.size(), f) != in.bytes.size()) in.bytes.clear();
    std::fclose(f);
    return in;
}

// The file is raw samples without a header, so format, rate and channels have to be given ahead of
// -i.
std::string FfmpegInput(const Input& in) {
    return "-threads 1 -f s16le -ar " + std::to_string(in.rate) + " -ac " + std::to_string(in.channels) + " -i '" +
           in.path + "'";
}

// Input side of the converter: Proc hands out successive slices of the source by pointer and
// advances at, so one Feed serves one pass.
struct Feed {
    const Input* in;
    size_t at = 0;
    static VYStatus Proc(SonorelConverterRef, UInt32* io, AudioBufferList* data, SonorelStreamPacketDescription** d,
                         void* user) {
        auto* self = static_cast<Feed*>(user);
        const UInt32 frameBytes = 2 * self->in->channels;
        const size_t left = (self->in->bytes.size() - self->at) / frameBytes;
        // Whole frames, limited by what is left, what is asked for and 4096. For ten minutes of
        // 44.1 kHz stereo with requests of 4096 or more, that is 6459 full slices and one of 3936
        // frames. After that left is 0, and a count of 0 with no error ends the input.
        const UInt32 n = static_cast<UInt32>(std::min<size_t>({left, *io, 4096}));
        data->mBuffers[0].mData = const_cast<uint8_t*>(self->in->bytes.data() + self->at);
        data->mBuffers[0].mDataByteSize = n * frameBytes;
        self->at += static_cast<size_t>(n) * frameBytes;
        *io = n;
        if (d) *d = nullptr;
        return kErrNone;
    }
};

// Seconds of processor time to convert all of `in` to `out`; -1 on a failure.
double Convert(const Input& in, AudioStreamBasicDescription out, UInt32 bitRate = 0) {
    VYRegisterHostAudioDecoders();
    AudioStreamBasicDescription src{};
    src.mSampleRate = in.rate;
    src.mFormatID = kSonorelFormatLinearPCM;
    src.mFormatFlags = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked;
    src.mChannelsPerFrame = in.channels;
    src.mBitsPerChannel = 16;
    src.mFramesPerPacket = 1;
    // One packet is one interleaved frame: 4 bytes in stereo, 12 in 5.1.
    src.mBytesPerFrame = src.mBytesPerPacket = 2 * in.channels;
    // Taken before the converter is created, and read again after it is disposed of, so setup and
    // teardown count as part of our time.
    const double start = ProcessCpuSeconds();
    SonorelConverterRef c = nullptr;
    if (in.bytes.empty() || AudioConverterNew(&src, &out, &c) != kErrNone) return -1;
    const UInt32 best = kSonorelConverterQuality_Max;
    // Set for each conversion, though it matters just where the rates differ, as in the 48 to 44.1
    // kHz case.
    AudioConverterSetProperty(c, kSonorelConverterSampleRateConverterQuality, sizeof best, &best);
    // A rate of 0, the default argument, leaves the encoder at its own setting.
    if (bitRate) AudioConverterSetProperty(c, kSonorelConverterEncodeBitRate, sizeof bitRate, &bitRate);
    UInt32 largest = 0, size = sizeof largest;
    // Out leaves the byte sizes of compressed formats at zero, so the room for one packet has to
    // come from the converter.
    AudioConverterGetProperty(c, kSonorelConverterPropertyMaximumOutputPacketSize, &size, &largest);
    const UInt32 packets = out.mFormatID == kSonorelFormatLinearPCM ? 4096 : 64;
    const UInt32 packetBytes = out.mFormatID == kSonorelFormatLinearPCM ? out.mBytesPerFrame : largest;
    // Room for a full request: for float stereo 4096 frames of 8 bytes, 32,768 bytes; for a
    // compressed format 64 packets of the largest size.
    std::vector<uint8_t> room(static_cast<size_t>(packets) * packetBytes);
    std::vector<SonorelStreamPacketDescription> d(packets);
    Feed feed{&in};
    for (;;) {
        // Built anew for each call, since the converter replaces the byte size with the amount it
        // wrote.
        AudioBufferList list{1, {{out.mChannelsPerFrame, static_cast<UInt32>(room.size()), room.data()}}};
        UInt32 n = packets;
        if (AudioConverterFillComplexBuffer(c, Feed::Proc, &feed, &n, &list, d.data()) != kErrNone) {
            AudioConverterDispose(c);
            return -1;
        }
        benchmark::DoNotOptimize(room.data());
        if (n == 0) break;
    }
    AudioConverterDispose(c);
    return ProcessCpuSeconds() - start;
}

// Describes an output format. PCM is interleaved packed 32-bit float, 8 bytes per stereo frame;
// for the compressed formats the packet fields stay zero.
AudioStreamBasicDescription Out(SonorelFormatID id, Float64 rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    f.mFormatID = id;
    f.mSampleRate = rate;
    f.mChannelsPerFrame = channels;
    if (id == kSonorelFormatLinearPCM) {
        f.mFormatFlags = kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsPacked;
        f.mBitsPerChannel = 32;
        f.mFramesPerPacket = 1;
        f.mBytesPerFrame = f.mBytesPerPacket = 4 * channels;
    }
    return f;
}

// Runs one comparison. Both callables return seconds, negative on a failure, which skips the
// benchmark. The first is ours, so aMedian below is our time.
void Against(benchmark::State& state, const std::string& anchor, const std::function<double()>& ours,
             const std::function<double()>& theirs) {
    for (auto _ : state) {
        const PairedTimes t = TimePairs(BenchRounds(3), ours, theirs);
        if (!t.ok) {
            state.SkipWithError("a side failed");
            return;
        }
        ReportPairs(state, t, anchor, 0);
        // There are no pixels here, hence the 0 passed above, and the pixel rate is taken out
        // again. In its place stands the speed against playback: 600 s of sound converted in 1.5 s
        // gives 400.
        state.counters.erase("MP/s");
        state.counters["realtime_x"] = kSeconds / t.aMedian;
    }
}

void BM_ToAAC128(benchmark::State& state) {
    // Fetched before the timing begins, so making the file is not measured. The slot is static,
    // which keeps the reference captured by the lambdas valid.
    const Input& in = Source(44100, 2);
    Against(state, "ffmpeg", [&] { return Convert(in, Out(kSonorelFormatMPEG4AAC, 44100, 2), 128000); },
            [&] { return FfmpegUserSeconds(FfmpegInput(in) + " -c:a aac -b:a 128k"); });
}
BENCHMARK(BM_ToAAC128)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ToULaw(benchmark::State& state) {
    const Input& in = Source(44100, 2);
    Against(state, "ffmpeg", [&] { return Convert(in, Out(kSonorelFormatULaw, 44100, 2)); },
            [&] { return FfmpegUserSeconds(FfmpegInput(in) + " -c:a pcm_mulaw"); });
}
BENCHMARK(BM_ToULaw)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ToIMA4(benchmark::State& state) {
    const Input& in = Source(44100, 2);
    Against(state, "ffmpeg", [&] { return Convert(in, Out(kSonorelFormatIMA4, 44100, 2)); },
            [&] { return FfmpegUserSeconds(FfmpegInput(in) + " -c:a adpcm_ima_qt"); });
}
BENCHMARK(BM_ToIMA4)->Iterations(1)->Unit(benchmark::kSecond);

// sox's user time as the shell's `time` reports it.
double SoxUserSeconds(const Input& in) {
    // TIMEFORMAT and the time keyword belong to bash, hence bash -c. %U prints just the user
    // seconds, and to stderr, so the braces and 2>&1 bring the figure into the captured output.
    // -V0 keeps sox's own messages from getting in front of the number.
    const std::string out = RunForOutput("bash -c 'TIMEFORMAT=%U; { time sox -V0 -t raw -r 48000 -e signed -b 16 -L -c 2 \"" +
                                         in.path + "\" -t raw -e floating-point -b 32 /dev/null rate -v 44100 ; } 2>&1'");
    const double t = std::atof(out.c_str());
    // atof gives 0 for text that is not a number, so a failed run becomes -1 and skips the
    // comparison.
    return t > 0 ? t : -1;
}

void BM_Resample48To44k1(benchmark::State& state) {
    const Input& in = Source(48000, 2);
    Against(state, "sox", [&] { return Convert(in, Out(kSonorelFormatLinearPCM, 44100, 2)); },
            [&] { return SoxUserSeconds(in); });
}
BENCHMARK(BM_Resample48To44k1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Mix51ToStereo(benchmark::State& state) {
    const Input& in = Source(44100, 6);
    // ffmpeg writes 32-bit float as ours does, so both sides do the same mix to the same sample
    // type.
    Against(state, "ffmpeg", [&] { return Convert(in, Out(kSonorelFormatLinearPCM, 44100, 2)); },
            [&] { return FfmpegUserSeconds(FfmpegInput(in) + " -ac 2 -c:a pcm_f32le"); });
}
BENCHMARK(BM_Mix51ToStereo)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MemcpyOfTheInput(benchmark::State& state) {
    const Input& in = Source(44100, 2);
    // Allocated at full size ahead of the loop, so the loop measures copying and not allocation.
    std::vector<uint8_t> copy(in.bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), in.bytes.data(), in.bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.bytes.size()));
}
BENCHMARK(BM_MemcpyOfTheInput)->Unit(benchmark::kMillisecond);

}  // namespace
