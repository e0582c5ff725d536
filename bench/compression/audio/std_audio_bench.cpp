// The standard audio compression component's pull beside what users compare it with, in turns:
//  - ten minutes of stereo 44.1 kHz 16-bit audio to AAC at 128 kbit/s through SCAudioFillBuffer
//    against `ffmpeg -threads 1 -c:a aac -b:a 128k` on the same samples (its user time);
//  - the same ten minutes to 'sowt' (16-bit little-endian linear PCM) against memcpy of the output;
//  - two minutes of 5.1 down-mixed to stereo (the source converter, the matrix mixer and the output
//    converter) against `ffmpeg -ac 2` on the same samples;
//  - the XML property-list reader against expat alone (no handlers) on the same bytes.
// Our side is timed in processor time, ffmpeg's in the user time it reports. VISTREL_BENCH_ROUNDS sets
// the rounds (3 when unset).
#include <benchmark/benchmark.h>
#include <expat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "compression/audio/std_audio_compression.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/bedrock/property_list.h"
#include "host/components/component_properties.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/sound/audio_converter.h"

namespace {

// Times the audio compression component and the property-list reader against ffmpeg, memcpy and
// expat. Generated samples reach the component through Feed, which Pull drives until no packets
// come out, and reach ffmpeg through a temporary raw file. TimePairs runs the two sides in rounds,
// with -1 standing for a failed measurement, and Report turns its result into counters. Because
// the rounds are repeated there, the benchmarks are registered with a single iteration. The audio
// benchmarks initialise the host before Pull opens a component.
constexpr Float64 kRate = 44100;

// Native-order 16-bit samples of a tone with noise.
std::vector<int16_t> Samples(size_t frames, UInt32 channels) {
    std::vector<int16_t> s(frames * channels);
    UInt32 seed = 12345;
    for (size_t f = 0; f < frames; ++f)
        for (UInt32 c = 0; c < channels; ++c) {
            // A linear congruential generator that relies on unsigned wrap-around; the fixed seed
            // makes the samples the same in each run.
            seed = seed * 1664525u + 1013904223u;
            const double tone = 0.5 * __builtin_sin(2 * 3.14159265358979 * (440.0 + 110 * c) * f / kRate);
            // The tone peaks at 10,000 and the noise at 2,048, so the sum stays within 12,048 and
            // cannot overflow 16 bits. The noise comes from the upper half of the seed, as the low
            // bits of such a generator repeat quickly.
            s[f * channels + c] = static_cast<int16_t>(tone * 20000 + static_cast<int16_t>(seed >> 16) / 16);
        }
    return s;
}

// A raw file of the samples for ffmpeg (removed when the benchmark ends).
struct RawFile {
    std::string path;
    // The path stays empty if no file could be made, and the destructor then has nothing to
    // remove.
    explicit RawFile(const std::vector<int16_t>& s) {
        char name[] = "/tmp/std_audio_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        // The samples go out in the machine's own byte order, while the ffmpeg commands name
        // s16le, so the two agree on a little-endian machine.
        const char* p = reinterpret_cast<const char*>(s.data());
        size_t left = s.size() * 2;
        while (left > 0) {
            // write may take less than it was offered, so the loop moves on by what was accepted;
            // ten minutes of stereo are 105,840,000 bytes.
            const ssize_t n = write(fd, p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        close(fd);
        path = name;
    }
    ~RawFile() {
        if (!path.empty()) unlink(path.c_str());
    }
};

// Packed linear PCM has one frame to a packet, so both byte counts are equal: 4 for stereo, 12 for
// six channels.
AudioStreamBasicDescription Linear16(UInt32 channels) {
    AudioStreamBasicDescription d{};
    d.mSampleRate = kRate;
    d.mFormatID = kSonorelFormatLinearPCM;
    d.mFormatFlags = kSonorelFormatFlagsNativeEndian | kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked;
    d.mFramesPerPacket = 1;
    d.mChannelsPerFrame = channels;
    d.mBitsPerChannel = 16;
    d.mBytesPerFrame = d.mBytesPerPacket = 2 * channels;
    return d;
}

// A read position over borrowed samples, with the callback that hands them out. The samples must
// outlive the pull, since the buffers point straight into them.
struct Feed {
    const std::vector<int16_t>* samples;
    UInt32 channels;
    // Counted in frames, not in single samples.
    size_t at = 0;
    static VYStatus Proc(ComponentInstance, UInt32* io, AudioBufferList* data, SonorelStreamPacketDescription**,
                         void* refCon) {
        auto* f = static_cast<Feed*>(refCon);
        const size_t frames = f->samples->size() / f->channels;
        // Gives at most 4096 frames a call and no more than are left. Once the samples run out
        // this is 0, and zero packets without an error tell the puller that the input has ended.
        const UInt32 n = static_cast<UInt32>(std::min<size_t>({*io, 4096, frames - f->at}));
        *io = n;
        data->mNumberBuffers = 1;
        data->mBuffers[0].mNumberChannels = f->channels;
        data->mBuffers[0].mDataByteSize = n * 2 * f->channels;
        // Frames become a sample index by the channel count: at frame 4096 of stereo the data
        // starts at sample 8192. Nothing is copied.
        data->mBuffers[0].mData = const_cast<int16_t*>(f->samples->data() + f->at * f->channels);
        f->at += n;
        return kErrNone;
    }
};

// One whole pull of the samples through an instance set to `out`; its seconds, -1 on failure.
double Pull(const std::vector<int16_t>& samples, UInt32 channels, const AudioStreamBasicDescription& out,
            UInt32 bitRate, size_t* bytesOut) {
    // A new instance for each call, so no converter state carries over from one round to the next.
    ComponentInstance ci = OpenDefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType);
    if (!ci) return -1;
    const AudioStreamBasicDescription in = Linear16(channels);
    VYStatus err = VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("isbd"), sizeof in, &in);
    if (!err) err = VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("osbd"), sizeof out, &out);
    // A rate of 0 means that none is set, as for linear PCM output.
    if (!err && bitRate)
        err = VYSetComponentProperty(ci, kStdAudioOutputConverterClass, kSonorelConverterEncodeBitRate, 4, &bitRate);
    AudioStreamBasicDescription chosen{};
    ByteCount used = 0;
    // The format is read back because the caller may have left fields at zero, as the AAC
    // benchmark does, and the buffer size below depends on the bytes per packet.
    if (!err) err = VYGetComponentProperty(ci, kStdAudioPropertyClass, FourCC("osbd"), sizeof chosen, &chosen, &used);
    UInt32 largest = 0;
    // Zero bytes per packet marks packets of varying size, so the largest possible one is asked
    // for instead.
    if (!err && chosen.mBytesPerPacket == 0)
        err = VYGetComponentProperty(ci, kStdAudioPropertyClass, FourCC("xops"), 4, &largest, &used);
    if (err) {
        CloseComponent(ci);
        return -1;
    }
    const UInt32 packets = 1024;
    const UInt32 packetBytes = chosen.mBytesPerPacket ? chosen.mBytesPerPacket : largest;
    // Room for 1024 packets of the largest size; 16-bit stereo needs 1024 * 4 = 4096 bytes.
    std::vector<uint8_t> room(static_cast<size_t>(packets) * packetBytes);
    std::vector<SonorelStreamPacketDescription> descriptions(packets);
    Feed feed{&samples, channels};
    size_t total = 0;
    // Processor time, as ffmpeg's side reports its user time.
    const double start = ProcessCpuSeconds();
    for (;;) {
        // Built anew for each call, because the call replaces the byte size with what it produced;
        // a list used twice would offer only that much room.
        AudioBufferList list{1, {{chosen.mChannelsPerFrame, static_cast<UInt32>(room.size()), room.data()}}};
        // In: the packets there is room for. Out: the packets delivered.
        UInt32 n = packets;
        // Descriptions are passed only when packet sizes vary; with a fixed size the packet
        // boundaries follow from the format.
        err = SCAudioFillBuffer(ci, Feed::Proc, &feed, &n, &list, chosen.mBytesPerPacket ? nullptr : descriptions.data());
        total += list.mBuffers[0].mDataByteSize;
        // An error and the end of the data both leave the loop; the return value tells them apart.
        if (err || n == 0) break;
        benchmark::DoNotOptimize(room.data());
    }
    const double seconds = ProcessCpuSeconds() - start;
    CloseComponent(ci);
    // The total is optional, and callers that want only the time pass null.
    if (bytesOut) *bytesOut = total;
    return err ? -1 : seconds;
}

// The anchor's name becomes part of the counter names, as in "ffmpeg_s" and "vs_ffmpeg".
// x_realtime is seconds of sound per second of work: 600 s done in 4 s gives 150. It is 0 when
// there is no sound or no usable time.
void Report(benchmark::State& state, const PairedTimes& t, const char* anchor, double audioSeconds) {
    state.counters["rounds"] = t.rounds;
    state.counters["ours_s"] = t.aMedian;
    state.counters[std::string(anchor) + "_s"] = t.bMedian;
    state.counters["vs_" + std::string(anchor)] = t.ratioMedian;
    state.counters["vs_" + std::string(anchor) + "_low"] = t.ratioLow;
    state.counters["vs_" + std::string(anchor) + "_high"] = t.ratioHigh;
    state.counters["x_realtime"] = t.aMedian > 0 ? audioSeconds / t.aMedian : 0;
}

// Made once and shared by the AAC and 'sowt' benchmarks: 26,460,000 frames, about 106 MB.
const std::vector<int16_t>& TenMinutesStereo() {
    static const std::vector<int16_t> s = Samples(static_cast<size_t>(600 * kRate), 2);
    return s;
}

void BM_AACThroughFillBufferAgainstFfmpeg(benchmark::State& state) {
    VistrelInitialize();
    const std::vector<int16_t>& samples = TenMinutesStereo();
    RawFile raw(samples);
    // Only rate, format and channels are given; the zero fields are left to the component, and
    // Pull reads the result back.
    AudioStreamBasicDescription aac{};
    aac.mSampleRate = kRate;
    aac.mFormatID = FourCC("aac ");
    aac.mChannelsPerFrame = 2;
    const std::string args = "-f s16le -ar 44100 -ac 2 -i " + raw.path + " -threads 1 -c:a aac -b:a 128k";
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(3), [&] { return Pull(samples, 2, aac, 128000, nullptr); },
            [&] {
                // A time of zero or less counts as a failed run, so it cannot enter the ratio.
                const double user = FfmpegUserSeconds(args, 1);
                return user > 0 ? user : -1;
            });
        Report(state, t, "ffmpeg", 600);
    }
}
BENCHMARK(BM_AACThroughFillBufferAgainstFfmpeg)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SowtThroughFillBufferAgainstMemcpy(benchmark::State& state) {
    VistrelInitialize();
    const std::vector<int16_t>& samples = TenMinutesStereo();
    AudioStreamBasicDescription sowt = Linear16(2);
    // Little-endian is expressed by leaving out the big-endian flag. On a little-endian machine
    // the output has the same layout as the input, which makes a plain copy the natural yardstick.
    sowt.mFormatFlags = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked;  // little-endian
    // Filling the vector here touches its memory before the timing, so memcpy does not pay for
    // first use of the pages.
    std::vector<int16_t> copy(samples.size());
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(3), [&] { return Pull(samples, 2, sowt, 0, nullptr); },
            [&] {
                const auto start = std::chrono::steady_clock::now();
                std::memcpy(copy.data(), samples.data(), samples.size() * 2);
                benchmark::DoNotOptimize(copy.data());
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            });
        Report(state, t, "memcpy", 600);
    }
}
BENCHMARK(BM_SowtThroughFillBufferAgainstMemcpy)->Iterations(1)->Unit(benchmark::kSecond);

void BM_DownMix51AgainstFfmpeg(benchmark::State& state) {
    VistrelInitialize();
    const std::vector<int16_t> samples = Samples(static_cast<size_t>(120 * kRate), 6);
    RawFile raw(samples);
    // For ffmpeg the place of an option matters: -ac 6 before -i describes the raw input, while
    // -ac 2 after it asks for the down-mix.
    const std::string args = "-f s16le -ar 44100 -ac 6 -channel_layout 5.1 -i " + raw.path + " -threads 1 -ac 2 -c:a pcm_s16le";
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(3), [&] { return Pull(samples, 6, Linear16(2), 0, nullptr); },
            [&] {
                const double user = FfmpegUserSeconds(args, 1);
                return user > 0 ? user : -1;
            });
        Report(state, t, "ffmpeg", 120);
    }
}
BENCHMARK(BM_DownMix51AgainstFfmpeg)->Iterations(1)->Unit(benchmark::kSecond);

// A settings array of many converter dictionaries, as XML.
std::vector<UInt8> LargePlist() {
    BKMutableArrayRef list = BKArrayCreateMutable(nullptr, 0);
    for (int i = 0; i < 4000; ++i) {
        BKMutableDictionaryRef d = BKDictionaryCreateMutable(nullptr, 0);
        // Takes over the caller's reference to v: the dictionary keeps its own, so key and value
        // are both released here.
        auto put = [&](const char* key, BKTypeRef v) {
            BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
            BKDictionarySetValue(d, k, v);
            BKRelease(k);
            BKRelease(v);
        };
        const SInt32 n = i;
        put("converter", BKStringCreateWithCString(nullptr, "CodecConverter", kBKStringEncodingUTF8));
        put("current value", BKNumberCreate(nullptr, kBKNumberSInt32Type, &n));
        // The ampersand has to be escaped in XML, so both readers also meet an entity in each
        // dictionary.
        put("summary", BKStringCreateWithCString(nullptr, "How hard the encoder works & why", kBKStringEncodingUTF8));
        // put releases its value, so the shared constant is retained first to keep its count
        // balanced.
        put("hidden", BKRetain(kBKBooleanFalse));
        BKArrayAppendValue(list, d);
        BKRelease(d);
    }
    BKDataRef xml = nullptr;
    BKPropertyListCreateXMLData(list, &xml);
    BKRelease(list);
    // Copies the bytes out, so that the data object can be released before returning.
    std::vector<UInt8> bytes(BKDataGetBytePtr(xml), BKDataGetBytePtr(xml) + BKDataGetLength(xml));
    BKRelease(xml);
    return bytes;
}

void BM_PropertyListReaderAgainstExpat(benchmark::State& state) {
    // Built ahead of the loop, so that making the XML is not timed.
    const std::vector<UInt8> xml = LargePlist();
    auto timed = [](auto&& f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(5),
            [&] {
                // Starts as null, so a list that was not made shows as a failure.
                BKTypeRef list = nullptr;
                const double s =
                    timed([&] { BKPropertyListCreateFromXMLData(xml.data(), xml.size(), &list); });
                const bool ok = list != nullptr;
                // Releasing the tree happens after the timed part, so only the reading is
                // measured.
                BKRelease(list);
                return ok ? s : -1;
            },
            [&] {
                return timed([&] {
                    // Creating and freeing the parser falls inside the timed part.
                    XML_Parser p = XML_ParserCreate("UTF-8");
                    // The whole text goes in as one final chunk; its length has to fit an int.
                    XML_Parse(p, reinterpret_cast<const char*>(xml.data()), static_cast<int>(xml.size()), XML_TRUE);
                    XML_ParserFree(p);
                });
            });
        // There is no sound here, so 0 seconds are passed and x_realtime comes out as 0.
        Report(state, t, "expat", 0);
        state.counters["MB"] = static_cast<double>(xml.size()) / 1e6;
    }
}
BENCHMARK(BM_PropertyListReaderAgainstExpat)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
