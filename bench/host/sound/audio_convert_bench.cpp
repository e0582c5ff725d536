// Decoding ten-minute tracks through the audio converter (16-bit big-endian PCM, mu-law,
// IMA 4:1 and AAC), beside `ffmpeg -benchmark -i F -f null -` on the same file and a
// memcpy of the converter's output in the same run. The counter "vs_ffmpeg" is
// ffmpeg's user time over ours (above 1: faster than ffmpeg). The tracks are made by
// ffmpeg at the first run into the build folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/sound/audio_converter.h"
#include "host/sound/sound_description.h"

namespace {

// One encoded track held in memory with what a converter needs to read it. The field ok stays
// false until Make has found both a sound description and packets.
struct Track {
    std::vector<uint8_t> file;
    std::vector<std::pair<size_t, size_t>> packets;  // offset, size
    AudioStreamBasicDescription input{};
    std::vector<uint8_t> cookie;
    double ffmpegSeconds = 0;
    bool ok = false;
};

// Searches the QuickTime atoms between pos and end, descending into the containers that lead to
// the sample table, and copies the first sample description entry it meets into out. For a file
// with several tracks that is the entry of the first track that has one.
bool FindDescription(const std::vector<uint8_t>& d, size_t pos, size_t end, std::vector<uint8_t>& out) {
    while (pos + 8 <= end) {
        const uint32_t size = LoadBE32(&d[pos]), type = LoadBE32(&d[pos + 4]);
        // A size covers the 8-byte header too, so anything smaller could not move the walk
        // forward. This also turns away the special sizes 0 (to the end of the file) and 1 (64-bit
        // size follows).
        if (size < 8 || size > end - pos) return false;
        if (type == FourCC("moov") || type == FourCC("trak") || type == FourCC("mdia") ||
            type == FourCC("minf") || type == FourCC("stbl")) {
            if (FindDescription(d, pos + 8, pos + size, out)) return true;
        } else if (type == FourCC("stsd")) {
            // The first entry starts 16 bytes into the atom: 8 of size and type, 4 of version and
            // flags, 4 of entry count. The entry begins with its own length.
            const uint32_t entry = LoadBE32(&d[pos + 16]);
            if (entry > size - 16) return false;
            out.assign(d.begin() + static_cast<ptrdiff_t>(pos + 16),
                       d.begin() + static_cast<ptrdiff_t>(pos + 16 + entry));
            return true;
        }
        pos += size;
    }
    return false;
}

Track Make(const std::string& name, const std::string& codec) {
    Track t;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vistrel_bench_" + name + ".mov")).string();
    // The file stays in the temp directory between runs and is looked up by name alone. After a
    // change to a codec's arguments the old file has to be deleted, or it is measured again.
    if (!std::filesystem::exists(path))
        RunForOutput(
            "ffmpeg -v error -y -nostdin -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=600' -ac "
            "2 " +
            codec + " '" + path + "'");
    std::ifstream in(path, std::ios::binary);
    t.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::string csv = RunForOutput(
        "ffprobe -v error -select_streams a:0 -show_entries packet=pos,size -of csv=p=0 '" + path + "'");
    size_t at = 0;
    while (at < csv.size()) {
        size_t pos = 0, size = 0;  // ffprobe writes the size first
        // A line such as "4096,36" becomes the pair {36, 4096}. Lines that do not parse and
        // packets reaching past the end of the file are left out.
        if (std::sscanf(csv.c_str() + at, "%zu,%zu", &size, &pos) == 2 && pos + size <= t.file.size())
            t.packets.push_back({pos, size});
        at = csv.find('\n', at);
        if (at == std::string::npos) break;
        ++at;
    }
    std::vector<uint8_t> desc;
    // Returns with ok still false, which Decode reports as a skipped benchmark.
    if (!FindDescription(t.file, 0, t.file.size(), desc) || t.packets.empty()) return t;
    Handle h = NewHandle(static_cast<Size>(desc.size()));
    std::memcpy(*h, desc.data(), desc.size());
    UInt32 size = 0;
    VYSoundDescriptionGetProperty(h, kSoundDescriptionPropertyClass,
                                  kVYSoundDescDecodeStreamDescription, sizeof t.input,
                                  &t.input, nullptr);
    // Asks for the cookie's size first. The size starts at 0, so a format without a cookie leaves
    // the vector empty and Decode then sets none.
    VYSoundDescriptionGetPropertyInfo(h, kSoundDescriptionPropertyClass,
                                      kVYSoundDescCodecMagicCookie, &size, nullptr);
    t.cookie.resize(size);
    if (size)
        VYSoundDescriptionGetProperty(h, kSoundDescriptionPropertyClass,
                                      kVYSoundDescCodecMagicCookie, size, t.cookie.data(),
                                      nullptr);
    DisposeHandle(h);
    // Measured once, when the track is prepared, and kept with it; the iterations compare against
    // this single figure.
    t.ffmpegSeconds = FfmpegUserSeconds("-i '" + path + "'");
    t.ok = true;
    return t;
}

// Input side of the converter: each call of Proc hands over the next run of packets as a pointer
// into the track's file bytes, without copying. The track must therefore outlive the conversion.
struct Feeder {
    const Track* t;
    size_t next = 0;
    std::vector<SonorelStreamPacketDescription> descs;
    static VYStatus Proc(SonorelConverterRef, UInt32* n, AudioBufferList* data,
                         SonorelStreamPacketDescription** d, void* user) {
        auto* f = static_cast<Feeder*>(user);
        // Zero packets with no error tells the converter that the input has ended.
        if (f->next >= f->t->packets.size()) {
            *n = 0;
            return kErrNone;
        }
        // With a constant packet size the converter can find packet borders itself; otherwise, as
        // with AAC, each packet needs a description.
        const bool fixed = f->t->input.mBytesPerPacket && f->t->input.mFramesPerPacket;
        // Packets that lie one after another in the file go out together (a chunk).
        size_t first = f->next, end = f->next + 1;
        // Extends the run while the next packet starts where the previous one ends, up to 64
        // packets. Packets {1000, 400}, {1400, 300} and {2000, 500} give a first run of two, 700
        // bytes from offset 1000; the gap puts the third into the next call.
        while (end < f->t->packets.size() && end - first < 64 &&
               f->t->packets[end].first == f->t->packets[end - 1].first + f->t->packets[end - 1].second)
            ++end;
        const size_t base = f->t->packets[first].first;
        const size_t bytes = f->t->packets[end - 1].first + f->t->packets[end - 1].second - base;
        // The descriptions live in the feeder, not on the stack, because the converter reads them
        // after Proc has returned. Their offsets count from the start of the run, not of the file.
        f->descs.clear();
        for (size_t i = first; i < end; ++i)
            f->descs.push_back({static_cast<SInt64>(f->t->packets[i].first - base), 0,
                                static_cast<UInt32>(f->t->packets[i].second)});
        data->mBuffers[0].mData = const_cast<uint8_t*>(f->t->file.data() + base);
        data->mBuffers[0].mDataByteSize = static_cast<UInt32>(bytes);
        *n = fixed ? static_cast<UInt32>(bytes / f->t->input.mBytesPerPacket)
                   : static_cast<UInt32>(end - first);
        if (d) *d = fixed ? nullptr : f->descs.data();
        f->next = end;
        return kErrNone;
    }
};

void Decode(benchmark::State& state, const std::string& name, const std::string& codec) {
    // Keeps prepared tracks by name, so a repeated run neither probes the file nor times ffmpeg
    // again. Adding an element may move the others, so a pointer into the vector is good until the
    // next addition.
    static std::vector<std::pair<std::string, Track>> made;
    Track* t = nullptr;
    for (auto& [n, track] : made)
        if (n == name) t = &track;
    if (!t) t = &made.emplace_back(name, Make(name, codec)).second;
    if (!t->ok) {
        state.SkipWithError("ffmpeg could not make the track");
        return;
    }
    const UInt32 ch = t->input.mChannelsPerFrame;
    constexpr UInt32 kChunk = 8192;
    std::vector<std::vector<float>> planes(ch, std::vector<float>(kChunk));
    std::vector<float> copy(kChunk);
    // AudioBufferList ends in a variable number of buffers, so its storage is a byte vector sized
    // for one buffer per channel.
    std::vector<uint8_t> listBytes(SonorelBufferListSize(ch));
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes.data());
    double ours = 0, copying = 0;
    size_t frames = 0;
    for (auto _ : state) {
        // Keeps the input's rate and channel count, so the measured work is decoding and the
        // change to float, with no resampling or mixing. The planes are separate, hence 4 bytes
        // per frame whatever the channel count.
        AudioStreamBasicDescription out{t->input.mSampleRate,
                                        kSonorelFormatLinearPCM,
                                        kSonorelFormatFlagsCanonicalNonInterleaved,
                                        4,
                                        1,
                                        4,
                                        ch,
                                        32,
                                        0};
        // Each iteration gets a fresh converter and feeder and so starts at the first packet.
        // Creating the converter and setting the cookie lie outside the timed part.
        SonorelConverterRef c = nullptr;
        if (AudioConverterNew(&t->input, &out, &c) != kErrNone) {
            state.SkipWithError("no converter");
            return;
        }
        if (!t->cookie.empty())
            AudioConverterSetProperty(c, kSonorelConverterDecompressionMagicCookie,
                                      static_cast<UInt32>(t->cookie.size()), t->cookie.data());
        Feeder feeder{t, 0, {}};
        frames = 0;
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            // The list is filled in again before each call because the converter overwrites the
            // byte sizes with what it produced. In the same way n goes in as room for 8192 frames
            // and comes out as the frames made.
            list->mNumberBuffers = ch;
            for (UInt32 i = 0; i < ch; ++i)
                list->mBuffers[i] = SonorelBuffer{1, kChunk * 4, planes[i].data()};
            UInt32 n = kChunk;
            if (AudioConverterFillComplexBuffer(c, Feeder::Proc, &feeder, &n, list, nullptr) != kErrNone ||
                n == 0)
                break;
            frames += n;
        }
        const auto mid = std::chrono::steady_clock::now();
        // Copies about as many bytes as were decoded, in whole chunks: 26,460,000 frames (600 s at
        // 44.1 kHz) take 3230 copies per channel, the last one rounded up.
        for (size_t done = 0; done < frames; done += kChunk)
            for (UInt32 i = 0; i < ch; ++i) {
                std::memcpy(copy.data(), planes[i].data(), kChunk * 4);
                // Keeps the compiler from dropping copies whose result is never read.
                benchmark::DoNotOptimize(copy.data());
            }
        const auto end = std::chrono::steady_clock::now();
        // Overwritten in each iteration, so the counters below describe the last one, while the
        // benchmark's own time covers all of them.
        ours = std::chrono::duration<double>(mid - start).count();
        copying = std::chrono::duration<double>(end - mid).count();
        state.SetIterationTime(ours);
        AudioConverterDispose(c);
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["ffmpeg_s"] = t->ffmpegSeconds;
    state.counters["memcpy_s"] = copying;
    state.counters["vs_ffmpeg"] = ours > 0 ? t->ffmpegSeconds / ours : 0;
}

// The benchmark takes its time from SetIterationTime, which leaves converter setup and the memcpy
// loop out of it.
BENCHMARK_CAPTURE(Decode, s16be, "s16be", "-c:a pcm_s16be")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, ulaw, "ulaw", "-c:a pcm_mulaw")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, ima4, "ima4", "-c:a adpcm_ima_qt")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, aac, "aac", "-c:a aac -b:a 128k")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
