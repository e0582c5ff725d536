// The play loop of `vistrel play` beside what it stands on: ten minutes of 48 kHz stereo, as an
// AAC .mp4 and as a 16-bit PCM .mov (made by ffmpeg once per run), played through the sound
// handler, its preparation (synchronous) and its audio sub-context into a hand-stepped device
// as fast as the device can be stepped, a 4096-frame buffer at a time with the movie tasked
// before each; against a bare converter decoding the same packets 4096 frames at a time, and
// ffmpeg decoding the same file to a WAVE stream on /dev/null (its user time is the
// ffmpeg_seconds counter). The PCM anchor is given both ways: converting from memory, and
// reading the movie's own frames from the file as the play must.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/audio/audio_device.h"
#include "host/components/component_properties.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/sound/audio_converter.h"

namespace {

constexpr double kRate = 48000;
constexpr UInt32 kSeconds = 600;
constexpr UInt32 kBuffer = 4096;

std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vistrel_play_bench_" + std::to_string(getpid()) + name;
}

struct Files {
    std::string aac, pcm, adts;
    double ffmpegAAC = 0, ffmpegPCM = 0;
    Files() {
        adts = TempPath(".aac");
        aac = TempPath(".mp4");
        pcm = TempPath(".mov");
        const std::string sine = "-f lavfi -i 'sine=f=440:r=48000:d=" + std::to_string(kSeconds) + "' -ac 2 ";
        RunForOutput("ffmpeg -v error -y -nostdin " + sine + "-c:a aac -b:a 128k -f adts '" + adts + "'");
        RunForOutput("ffmpeg -v error -y -nostdin -i '" + adts + "' -c copy '" + aac + "'");
        RunForOutput("ffmpeg -v error -y -nostdin " + sine + "-c:a pcm_s16le '" + pcm + "'");
        ffmpegAAC = FfmpegUserSeconds("-threads 1 -i '" + aac + "' -f wav -y /dev/null", 1);
        ffmpegPCM = FfmpegUserSeconds("-threads 1 -i '" + pcm + "' -f wav -y /dev/null", 1);
    }
    ~Files() {
        std::remove(adts.c_str());
        std::remove(aac.c_str());
        std::remove(pcm.c_str());
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

// One play of the whole movie; the frames the device played.
UInt64 Play(const std::string& path) {
    const SonorelDeviceID device = VYAudioAddDevice("VistrelPlayBench", kRate);
    if (!device) return 0;
    VYAudioDeviceSetHandStepped(device, true);
    VYAudioDeviceSetBufferFrameSize(device, kBuffer);
    VYAudioSetDefaultOutputDevice(device);
    VYAudioWaitForNotifications();
    Movie movie = nullptr;
    UInt64 played = 0;
    if (VYNewMovieFromPath(&movie, path.c_str(), 0) == kErrNone) {
        for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
            const UInt8 on = 1;
            if (ComponentInstance h = GetMediaHandler(GetTrackMedia(GetMovieIndTrack(movie, i))))
                VYSetComponentProperty(h, FourCC("audi"), FourCC("sync"), 1, &on);
        }
        const UInt64 frames =
            static_cast<UInt64>(GetMovieDuration64(movie)) * kRate / GetMovieTimeScale(movie);
        PrerollMovie(movie, 0, 0x10000);
        SetMovieRate(movie, 0x10000);
        while (played < frames) {
            MoviesTask(movie, 0);
            const auto step = static_cast<UInt32>(std::min<UInt64>(kBuffer, frames - played));
            if (VYAudioDeviceStep(device, step) != kErrNone) break;
            played += step;
        }
        SetMovieRate(movie, 0);
        DisposeMovie(movie);
    }
    VYAudioRemoveDevice(device);
    return played;
}

void BM_PlayAAC(benchmark::State& state) {
    VistrelInitialize();
    const Files& f = TheFiles();
    UInt64 frames = 0;
    for (auto _ : state)
        frames = Play(f.aac);
    state.counters["audio_seconds"] = static_cast<double>(frames) / kRate;
    state.counters["ffmpeg_seconds"] = f.ffmpegAAC;
}

void BM_PlayPCM16(benchmark::State& state) {
    VistrelInitialize();
    const Files& f = TheFiles();
    UInt64 frames = 0;
    for (auto _ : state)
        frames = Play(f.pcm);
    state.counters["audio_seconds"] = static_cast<double>(frames) / kRate;
    state.counters["ffmpeg_seconds"] = f.ffmpegPCM;
}

// The same packets through a bare converter: the AAC packets of the ADTS stream the movie was
// made from, and the movie's PCM frames.
struct Packets {
    AudioStreamBasicDescription format{};
    std::vector<UInt8> cookie, bytes;
    std::vector<SonorelStreamPacketDescription> packets;
    size_t next = 0;
    size_t frames = 0;
    static VYStatus Proc(SonorelConverterRef, UInt32* n, AudioBufferList* data,
                         SonorelStreamPacketDescription** descs, void* user) {
        auto* p = static_cast<Packets*>(user);
        const bool pcm = p->packets.empty();
        const size_t units = pcm ? p->frames : p->packets.size();
        if (p->next >= units) {
            *n = 0;
            return kErrNone;
        }
        const size_t take = std::min<size_t>(pcm ? 48000 : 47, units - p->next);
        if (pcm) {
            data->mBuffers[0].mData = p->bytes.data() + p->next * 4;
            data->mBuffers[0].mDataByteSize = static_cast<UInt32>(take * 4);
        } else {
            data->mBuffers[0].mData = p->bytes.data();
            data->mBuffers[0].mDataByteSize = static_cast<UInt32>(p->bytes.size());
            if (descs) *descs = p->packets.data() + p->next;
        }
        *n = static_cast<UInt32>(take);
        p->next += take;
        return kErrNone;
    }
};

std::vector<UInt8> ReadFile(const std::string& path) {
    std::vector<UInt8> file;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        UInt8 b[65536];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0)
            file.insert(file.end(), b, b + n);
        std::fclose(f);
    }
    return file;
}

// Decodes everything the feed gives, 4096 interleaved frames at a time, once per iteration.
template <class Feed>
void RunConverter(benchmark::State& state, const AudioStreamBasicDescription& in, const std::vector<UInt8>& cookie,
                  Feed& feed) {
    std::vector<float> interleaved(kBuffer * 2);
    for (auto _ : state) {
        AudioStreamBasicDescription out{
            kRate, kSonorelFormatLinearPCM, kSonorelFormatFlagsCanonical, 8, 1, 8, 2, 32, 0};
        SonorelConverterRef c = nullptr;
        if (AudioConverterNew(&in, &out, &c) != kErrNone) {
            state.SkipWithError("no converter");
            break;
        }
        if (!cookie.empty())
            AudioConverterSetProperty(c, kSonorelConverterDecompressionMagicCookie, static_cast<UInt32>(cookie.size()),
                                      cookie.data());
        feed.next = 0;
        for (;;) {
            AudioBufferList list{1, {SonorelBuffer{2, kBuffer * 8, interleaved.data()}}};
            UInt32 frames = kBuffer;
            if (AudioConverterFillComplexBuffer(c, Feed::Proc, &feed, &frames, &list, nullptr) != kErrNone ||
                frames == 0)
                break;
            benchmark::DoNotOptimize(interleaved.data());
        }
        AudioConverterDispose(c);
    }
}

void BM_ConverterAAC(benchmark::State& state) {
    VistrelInitialize();
    static Packets p = [] {
        Packets t;
        const std::vector<UInt8> file = ReadFile(TheFiles().adts);
        for (size_t at = 0; at + 7 <= file.size();) {
            const size_t length = ((file[at + 3] & 3u) << 11) | (file[at + 4] << 3) | (file[at + 5] >> 5);
            const size_t header = (file[at + 1] & 1) ? 7 : 9;
            if (length < header || at + length > file.size()) break;
            t.packets.push_back(
                {static_cast<SInt64>(t.bytes.size()), 0, static_cast<UInt32>(length - header)});
            t.bytes.insert(t.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at + header),
                           file.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
        }
        t.cookie = {0x11, 0x90};
        t.format = {kRate, kSonorelFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0};
        t.frames = t.packets.size() * 1024;
        return t;
    }();
    RunConverter(state, p.format, p.cookie, p);
    state.counters["audio_seconds"] = static_cast<double>(p.frames) / kRate;
}

void BM_ConverterPCM16(benchmark::State& state) {
    VistrelInitialize();
    static Packets p = [] {
        Packets t;
        t.format = {kRate,
                    kSonorelFormatLinearPCM,
                    kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked,
                    4,
                    1,
                    4,
                    2,
                    16,
                    0};
        t.frames = static_cast<size_t>(kRate) * kSeconds;
        t.bytes.resize(t.frames * 4);
        for (size_t i = 0; i < t.frames; ++i) {
            const auto v =
                static_cast<SInt16>(4096 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / kRate));
            std::memcpy(&t.bytes[4 * i], &v, 2);
            std::memcpy(&t.bytes[4 * i + 2], &v, 2);
        }
        return t;
    }();
    RunConverter(state, p.format, p.cookie, p);
    state.counters["audio_seconds"] = static_cast<double>(p.frames) / kRate;
}

// The PCM anchor as the play gets its samples: read from the movie file (its 'mdat' payload,
// which holds only the track's frames), 48000 frames a read into one reused buffer, as the
// handler reads a chunk at a time; BM_ConverterPCM16 converts from memory and never pays the
// kernel's copy of the 115 MB.
struct FileFeed {
    int fd = -1;
    off_t base = 0;
    size_t frames = 0, next = 0;
    std::vector<UInt8> buffer = std::vector<UInt8>(48000 * 4);
    static VYStatus Proc(SonorelConverterRef, UInt32* n, AudioBufferList* data, SonorelStreamPacketDescription**,
                         void* user) {
        auto* f = static_cast<FileFeed*>(user);
        const size_t take = std::min<size_t>(48000, f->frames - f->next);
        if (take == 0 ||
            pread(f->fd, f->buffer.data(), take * 4, f->base + static_cast<off_t>(f->next * 4)) !=
                static_cast<ssize_t>(take * 4)) {
            *n = 0;
            return kErrNone;
        }
        data->mBuffers[0].mData = f->buffer.data();
        data->mBuffers[0].mDataByteSize = static_cast<UInt32>(take * 4);
        *n = static_cast<UInt32>(take);
        f->next += take;
        return kErrNone;
    }
};

// The offset and length of a file's top-level 'mdat' payload; false when there is none.
bool FindMediaData(int fd, off_t* base, UInt64* length) {
    off_t at = 0;
    UInt8 h[16];
    while (pread(fd, h, 8, at) == 8) {
        UInt64 size = (UInt64{h[0]} << 24) | (UInt64{h[1]} << 16) | (UInt64{h[2]} << 8) | h[3];
        off_t header = 8;
        if (size == 1) {
            if (pread(fd, h + 8, 8, at + 8) != 8) return false;
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | h[i];
            header = 16;
        }
        if (size < static_cast<UInt64>(header)) return false;
        if (std::memcmp(h + 4, "mdat", 4) == 0) {
            *base = at + header;
            *length = size - static_cast<UInt64>(header);
            return true;
        }
        at += static_cast<off_t>(size);
    }
    return false;
}

void BM_ConverterPCM16FromFile(benchmark::State& state) {
    VistrelInitialize();
    FileFeed feed;
    feed.fd = open(TheFiles().pcm.c_str(), O_RDONLY);
    UInt64 length = 0;
    if (feed.fd < 0 || !FindMediaData(feed.fd, &feed.base, &length)) {
        if (feed.fd >= 0) close(feed.fd);
        state.SkipWithError("no PCM movie");
        return;
    }
    feed.frames = static_cast<size_t>(length / 4);
    const AudioStreamBasicDescription in{
        kRate, kSonorelFormatLinearPCM, kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked, 4, 1, 4, 2, 16,
        0};
    RunConverter(state, in, {}, feed);
    close(feed.fd);
    state.counters["audio_seconds"] = static_cast<double>(feed.frames) / kRate;
}

}  // namespace

BENCHMARK(BM_PlayAAC)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConverterAAC)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlayPCM16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConverterPCM16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConverterPCM16FromFile)->Unit(benchmark::kMillisecond)->Iterations(3);
