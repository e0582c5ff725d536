// The audio preparation's costs beside what it stands on:
//  - the prepared-audio queue's write-plus-read path beside memcpy of the same bytes: stereo
//    float audio written a whole buffer at a time into a ring of 16 buffers of 1024 frames
//    and read back by time in 512-frame pieces (the render thread's usual request), against
//    memcpy moving the same bytes the same way (into a ring-sized area, then out of it) and
//    against a single memcpy of them;
//  - ten minutes of AAC and of 16-bit PCM through the preparation beside a bare converter
//    on the same packets;
//  - DV audio extraction of a one-minute file beside ffmpeg reading its audio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/sound/audio_converter.h"
#include "media/sound/audio_prep.h"
#include "media/sound/dv_audio.h"
#include "media/sound/prepared_ring.h"
#include "tests/media/sound/prep_client_double.h"

namespace {

constexpr UInt32 kChannels = 2, kFramesPerBuffer = 1024, kBuffers = 16, kPiece = 512;
constexpr UInt32 kRingFrames = kFramesPerBuffer * kBuffers;

void BM_RingWriteRead(benchmark::State& state) {
    PAQ q = PAQCreate(kBuffers, kChannels, kFramesPerBuffer, sizeof(float));
    std::vector<float> source(kRingFrames * kChannels, 0.25f), out(kPiece * kChannels);
    std::vector<UInt8> listBytes(SonorelBufferListSize(kChannels));
    auto* dst = reinterpret_cast<AudioBufferList*>(listBytes.data());
    double writeTime = 0, readTime = 0;
    UInt32 at = 0;
    for (auto _ : state) {
        // Every other piece a whole buffer in: the writer decodes straight into its room.
        if (at % kFramesPerBuffer == 0) {
            UInt32 room = 0;
            AudioBufferList* list = PAQPrepareForWrite(q, writeTime, 1.0, 0, &room);
            for (UInt32 c = 0; c < kChannels; ++c)
                std::memcpy(list->mBuffers[c].mData, &source[c * kRingFrames + at], room * sizeof(float));
            PAQWriteComplete(q, room);
            writeTime += room;
        }
        // One piece out.
        dst->mNumberBuffers = kChannels;
        for (UInt32 c = 0; c < kChannels; ++c)
            dst->mBuffers[c] = SonorelBuffer{1, kPiece * 4, &out[c * kPiece]};
        UInt32 frames = kPiece, flags = 0;
        double underrun = 0;
        PAQReadIntoBufferList(q, &frames, dst, 0, &readTime, 1.0, false, &flags, &underrun);
        benchmark::DoNotOptimize(out.data());
        at = (at + kPiece) % kRingFrames;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPiece * kChannels * sizeof(float));
    PAQDispose(q);
}
BENCHMARK(BM_RingWriteRead);

void BM_MemcpySameBytes(benchmark::State& state) {
    std::vector<float> source(kRingFrames * kChannels, 0.25f), ring(kRingFrames * kChannels),
        out(kPiece * kChannels);
    UInt32 at = 0;
    for (auto _ : state) {
        if (at % kFramesPerBuffer == 0) {
            for (UInt32 c = 0; c < kChannels; ++c)
                std::memcpy(&ring[c * kRingFrames + at], &source[c * kRingFrames + at],
                            kFramesPerBuffer * sizeof(float));
        }
        for (UInt32 c = 0; c < kChannels; ++c)
            std::memcpy(&out[c * kPiece], &ring[c * kRingFrames + at], kPiece * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        at = (at + kPiece) % kRingFrames;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPiece * kChannels * sizeof(float));
}
BENCHMARK(BM_MemcpySameBytes);

void BM_MemcpyOnce(benchmark::State& state) {
    std::vector<float> source(kRingFrames * kChannels, 0.25f), out(kPiece * kChannels);
    UInt32 at = 0;
    for (auto _ : state) {
        for (UInt32 c = 0; c < kChannels; ++c)
            std::memcpy(&out[c * kPiece], &source[c * kRingFrames + at], kPiece * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        at = (at + kPiece) % kRingFrames;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPiece * kChannels * sizeof(float));
}
BENCHMARK(BM_MemcpyOnce);

}  // namespace

// ---- The preparation beside the bare converter ----
//
// Ten minutes of 48 kHz stereo, as AAC (ffmpeg's encoder, ADTS, made once per run) and as
// 16-bit PCM, in elements of about a second: through the preparation (client double,
// service passes when the queue is low, reads of 512 frames by time) and through a bare
// converter filling 512 frames at a time from the same packets.

namespace {

constexpr double kRate = 48000;
constexpr UInt32 kTrackSeconds = 600;

struct Track {
    AudioStreamBasicDescription format{};
    std::vector<UInt8> cookie;
    std::vector<UInt8> bytes;
    std::vector<SonorelStreamPacketDescription> packets;  // empty for PCM
    UInt32 frames = 0;
};

std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vistrel_prep_bench_" + std::to_string(getpid()) + name;
}

const Track& AACTrack() {
    static const Track track = [] {
        Track t;
        const std::string path = TempPath(".aac");
        RunForOutput("ffmpeg -v error -y -nostdin -f lavfi -i 'sine=f=440:r=48000:d=" +
                     std::to_string(kTrackSeconds) + "' -ac 2 -c:a aac -b:a 128k -f adts '" + path + "'");
        std::vector<UInt8> file;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            UInt8 b[65536];
            size_t n;
            while ((n = std::fread(b, 1, sizeof b, f)) > 0)
                file.insert(file.end(), b, b + n);
            std::fclose(f);
        }
        std::remove(path.c_str());
        // ADTS frames without their headers; the cookie is the AudioSpecificConfig (LC,
        // 48 kHz, two channels).
        for (size_t at = 0; at + 7 <= file.size();) {
            const size_t length = ((file[at + 3] & 3u) << 11) | (file[at + 4] << 3) | (file[at + 5] >> 5);
            const size_t header = (file[at + 1] & 1) ? 7 : 9;
            if (length < header || at + length > file.size()) break;
            t.packets.push_back(
                {static_cast<SInt64>(t.bytes.size()), 0, static_cast<UInt32>(length - header)});
            t.bytes.insert(t.bytes.end(), file.begin() + at + header, file.begin() + at + length);
            at += length;
        }
        t.cookie = {0x11, 0x90};
        t.format = {kRate, kSonorelFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0};
        t.frames = static_cast<UInt32>(t.packets.size() * 1024);
        return t;
    }();
    return track;
}

const Track& PCMTrack() {
    static const Track track = [] {
        Track t;
        t.format = {kRate,
                    kSonorelFormatLinearPCM,
                    kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked,
                    4,
                    1,
                    4,
                    2,
                    16,
                    0};
        t.frames = static_cast<UInt32>(kRate) * kTrackSeconds;
        t.bytes.resize(size_t{t.frames} * 4);
        UInt32 x = 1;
        for (size_t i = 0; i < t.bytes.size(); ++i) {
            x = x * 1103515245u + 12345u;
            t.bytes[i] = static_cast<UInt8>(x >> 24);
        }
        return t;
    }();
    return track;
}

AudioStreamBasicDescription CanonicalOf(const AudioStreamBasicDescription& f) {
    return {f.mSampleRate,
            kSonorelFormatLinearPCM,
            kSonorelFormatFlagsCanonicalNonInterleaved,
            4,
            1,
            4,
            f.mChannelsPerFrame,
            32,
            0};
}

// The track in elements of 47 packets (AAC, about a second) or 48000 frames (PCM); the
// elements point into the track's bytes.
void Queue(const Track& t, PrepClientDouble& client) {
    client.format = t.format;
    const bool pcm = t.packets.empty();
    const UInt32 per = pcm ? 48000 : 47;
    SInt64 start = 0;
    const size_t units = pcm ? t.frames : t.packets.size();
    std::vector<std::pair<size_t, size_t>> spans;  // bytes of each element
    for (size_t first = 0; first < units; first += per) {
        const size_t n = std::min<size_t>(per, units - first);
        const UInt32 frames = static_cast<UInt32>(pcm ? n : n * 1024);
        if (pcm) {
            spans.push_back({first * 4, n * 4});
            client.Add(frames, {}, static_cast<UInt32>(n), first == 0 ? kSQDiscontinuity : 0).start = start;
        } else {
            const size_t base = static_cast<size_t>(t.packets[first].mStartOffset);
            const size_t end = first + n < t.packets.size()
                                   ? static_cast<size_t>(t.packets[first + n].mStartOffset)
                                   : t.bytes.size();
            spans.push_back({base, end - base});
            std::vector<SonorelStreamPacketDescription> d(t.packets.begin() + first,
                                                        t.packets.begin() + first + n);
            for (auto& p : d)
                p.mStartOffset -= static_cast<SInt64>(base);
            client.Add(frames, {}, static_cast<UInt32>(n), first == 0 ? kSQDiscontinuity : 0, std::move(d))
                .start = start;
        }
        start += frames;
        client.longestChunk = std::max(client.longestChunk, frames);
    }
    client.AddMarker(kSQTrackEnd, start);
    client.Seal();
    for (size_t i = 0; i < spans.size(); ++i) {
        client.elements[i].data = reinterpret_cast<Ptr>(const_cast<UInt8*>(t.bytes.data()) + spans[i].first);
        client.elements[i].byteCount = static_cast<UInt32>(spans[i].second);
    }
}

void RunPreparation(benchmark::State& state, const Track& t) {
    std::vector<float> left(512), right(512);
    std::vector<UInt8> listBytes(SonorelBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    double decoded = 0;
    for (auto _ : state) {
        decoded = 0;
        state.PauseTiming();
        auto client = std::make_unique<PrepClientDouble>();
        Queue(t, *client);
        if (!t.cookie.empty())
            client->cookie = BKDataCreate(nullptr, t.cookie.data(), static_cast<BKIndex>(t.cookie.size()));
        state.ResumeTiming();
        const AudioStreamBasicDescription out = CanonicalOf(t.format);
        AudioPrep prep = nullptr;
        if (AudioPrepCreate(client->Client(), &out, nullptr, &prep) != kErrNone) {
            state.SkipWithError("no preparation");
            break;
        }
        double time = 0;
        while (time < t.frames) {
            Boolean low = false, silent = false, under = false;
            double at = 0;
            list->mNumberBuffers = 2;
            list->mBuffers[0] = SonorelBuffer{1, 512 * 4, left.data()};
            list->mBuffers[1] = SonorelBuffer{1, 512 * 4, right.data()};
            UInt32 frames = 512;
            AudioPrepFillBuffer(prep, list, &frames, &time, 1.0, false, &silent, &low, &under, &at);
            if (!silent) decoded += frames;
            benchmark::DoNotOptimize(left.data());
            if (low) AudioPrepTaskEntry(prep, nullptr, false, &low);
        }
        AudioPrepDispose(prep);
        state.PauseTiming();
        state.counters["decoded_seconds"] = decoded / kRate;
        BKRelease(client->cookie);
        client.reset();
        state.ResumeTiming();
    }
    state.counters["audio_seconds"] = static_cast<double>(t.frames) / kRate;
}

struct Feed {
    const Track* t;
    size_t next = 0;
    static VYStatus Proc(SonorelConverterRef, UInt32* packets, AudioBufferList* data,
                         SonorelStreamPacketDescription** descs, void* user) {
        auto* f = static_cast<Feed*>(user);
        const Track& t = *f->t;
        const bool pcm = t.packets.empty();
        const size_t units = pcm ? t.frames : t.packets.size();
        if (f->next >= units) {
            *packets = 0;
            return kErrNone;
        }
        // The same elements the preparation is given.
        const size_t per = pcm ? 48000 : 47;
        const size_t n = std::min(per, units - f->next);
        if (pcm) {
            data->mBuffers[0].mData = const_cast<UInt8*>(t.bytes.data()) + f->next * 4;
            data->mBuffers[0].mDataByteSize = static_cast<UInt32>(n * 4);
        } else {
            data->mBuffers[0].mData = const_cast<UInt8*>(t.bytes.data());
            data->mBuffers[0].mDataByteSize = static_cast<UInt32>(t.bytes.size());
            if (descs) *descs = const_cast<SonorelStreamPacketDescription*>(t.packets.data()) + f->next;
        }
        *packets = static_cast<UInt32>(n);
        f->next += n;
        return kErrNone;
    }
};

// A converter from the track's format to the canonical one, with its cookie; null on failure.
SonorelConverterRef NewConverter(const Track& t) {
    const AudioStreamBasicDescription out = CanonicalOf(t.format);
    SonorelConverterRef c = nullptr;
    if (AudioConverterNew(&t.format, &out, &c) != kErrNone) return nullptr;
    if (!t.cookie.empty())
        AudioConverterSetProperty(c, kSonorelConverterDecompressionMagicCookie,
                                  static_cast<UInt32>(t.cookie.size()), t.cookie.data());
    return c;
}

void RunConverter(benchmark::State& state, const Track& t) {
    std::vector<float> left(512), right(512);
    std::vector<UInt8> listBytes(SonorelBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    for (auto _ : state) {
        SonorelConverterRef c = NewConverter(t);
        if (c == nullptr) {
            state.SkipWithError("no converter");
            break;
        }
        Feed feed{&t};
        for (;;) {
            list->mNumberBuffers = 2;
            list->mBuffers[0] = SonorelBuffer{1, 512 * 4, left.data()};
            list->mBuffers[1] = SonorelBuffer{1, 512 * 4, right.data()};
            UInt32 frames = 512;
            if (AudioConverterFillComplexBuffer(c, Feed::Proc, &feed, &frames, list, nullptr) != kErrNone ||
                frames == 0)
                break;
            benchmark::DoNotOptimize(left.data());
        }
        AudioConverterDispose(c);
    }
    state.counters["audio_seconds"] = static_cast<double>(t.frames) / kRate;
}

// The least any ring of the preparation's shape costs beside the bare converter: the same
// converter fills a ring-sized area of 16 buffers of 600 frames a channel (0.2 s at 48 kHz, the
// preparation's default depth) up to its high-water mark (90%) whenever it is at or below its
// low-water mark (50%), filling at most to the end of a buffer at a time, and 512-frame reads copy
// out of it: the preparation's data movement without its time stamps, flags and hand-overs.
// With other marks (`low`, `high` in frames) the same run shows what the distance between a
// frame's conversion and its read costs: marks of 0 and 512 convert each read's frames just
// before it, so they are still in the first-level cache when copied out.
void RunConverterThroughRing(benchmark::State& state, const Track& t, UInt32 low, UInt32 high) {
    constexpr UInt32 kFrames = 600, kRing = 16 * kFrames;
    std::vector<float> ring(size_t{kRing} * 2), left(512), right(512);
    std::vector<UInt8> listBytes(SonorelBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    for (auto _ : state) {
        SonorelConverterRef c = NewConverter(t);
        if (c == nullptr) {
            state.SkipWithError("no converter");
            break;
        }
        Feed feed{&t};
        uint64_t written = 0, read = 0;
        bool ended = false;
        while (!ended || read < written) {
            if (!ended && written - read <= low) {
                while (written - read < high) {
                    const UInt32 at = static_cast<UInt32>(written % kRing);
                    UInt32 frames = kFrames - at % kFrames;
                    list->mNumberBuffers = 2;
                    list->mBuffers[0] = SonorelBuffer{1, frames * 4, &ring[at]};
                    list->mBuffers[1] = SonorelBuffer{1, frames * 4, &ring[kRing + at]};
                    const VYStatus err =
                        AudioConverterFillComplexBuffer(c, Feed::Proc, &feed, &frames, list, nullptr);
                    if (err != kErrNone || frames == 0) {
                        ended = true;
                        break;
                    }
                    written += frames;
                }
            }
            const UInt32 n = static_cast<UInt32>(std::min<uint64_t>(512, written - read));
            for (UInt32 done = 0; done < n;) {
                const UInt32 at = static_cast<UInt32>((read + done) % kRing);
                const UInt32 piece = std::min(n - done, kRing - at);
                std::memcpy(&left[done], &ring[at], piece * 4);
                std::memcpy(&right[done], &ring[kRing + at], piece * 4);
                done += piece;
            }
            read += n;
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
        AudioConverterDispose(c);
    }
    state.counters["audio_seconds"] = static_cast<double>(t.frames) / kRate;
}

void BM_PreparationAAC(benchmark::State& state) {
    RunPreparation(state, AACTrack());
}
void BM_ConverterAAC(benchmark::State& state) {
    RunConverter(state, AACTrack());
}
void BM_PreparationPCM16(benchmark::State& state) {
    RunPreparation(state, PCMTrack());
}
void BM_ConverterPCM16(benchmark::State& state) {
    RunConverter(state, PCMTrack());
}
void BM_ConverterThroughRingPCM16(benchmark::State& state) {
    RunConverterThroughRing(state, PCMTrack(), 16 * 600 / 2, 16 * 600 * 9 / 10);
}
void BM_ConverterJustAheadOfReadsPCM16(benchmark::State& state) {
    RunConverterThroughRing(state, PCMTrack(), 0, 512);
}
BENCHMARK(BM_PreparationAAC)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConverterAAC)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PreparationPCM16)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ConverterPCM16)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ConverterThroughRingPCM16)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ConverterJustAheadOfReadsPCM16)->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- DV extraction beside ffmpeg's reading of the same file ----
//
// One minute of 625/50 DV with 48 kHz stereo made by ffmpeg; the demultiplexer extracts
// every frame's audio; ffmpeg reads the same file's audio to a null output
// (`-map 0:a -f null -`, its user time reported as the ffmpeg_seconds counter).

struct DVFile {
    std::string path;
    std::vector<UInt8> bytes;
    double ffmpegSeconds = 0;
};

const DVFile& OneMinuteDV() {
    static const DVFile dv = [] {
        DVFile d;
        d.path = TempPath(".dv");
        RunForOutput(
            "ffmpeg -v error -y -nostdin -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
            "'sine=f=440:r=48000' -ac 2 -t 60 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv '" +
            d.path + "'");
        if (FILE* f = std::fopen(d.path.c_str(), "rb")) {
            std::vector<UInt8> b(1 << 20);
            size_t n;
            while ((n = std::fread(b.data(), 1, b.size(), f)) > 0)
                d.bytes.insert(d.bytes.end(), b.begin(), b.begin() + static_cast<ptrdiff_t>(n));
            std::fclose(f);
        }
        d.ffmpegSeconds = FfmpegUserSeconds("-threads 1 -i '" + d.path + "' -map 0:a", 3);
        std::remove(d.path.c_str());
        return d;
    }();
    return dv;
}

void BM_DVExtractionOneMinute(benchmark::State& state) {
    const DVFile& dv = OneMinuteDV();
    const AudioStreamBasicDescription in{48000, FourCC("dvca"), 0, 144000, 0, 0, 2, 0, 0};
    AudioStreamBasicDescription out{};
    UInt32 maxBytes = 0;
    AudioDemultiplex d = nullptr;
    if (dv.bytes.size() < 144000 || AudioDemultiplexCreate(&in, &out, &maxBytes, &d) != kErrNone) {
        state.SkipWithError("no DV file");
        return;
    }
    std::vector<UInt8> buffer(maxBytes);
    for (auto _ : state) {
        for (size_t at = 0; at + 144000 <= dv.bytes.size(); at += 144000) {
            SonorelBuffer b{2, maxBytes, buffer.data()};
            UInt32 n = 0;
            AudioDemultiplexExtractAudio(d, dv.bytes.data() + at, 144000, &b, &n);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    AudioDemultiplexDispose(d);
    state.counters["ffmpeg_seconds"] = dv.ffmpegSeconds;
}
BENCHMARK(BM_DVExtractionOneMinute)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
