// The Flash mixer's buffer building beside ffmpeg's amix, one run each: eight channels (two each of
// 22.05 kHz stereo ADPCM, 22.05 kHz mono MP3, 44.1 kHz mono PCM and 5.5 kHz 8-bit PCM, each with an
// envelope and the player's transform) looping for ten minutes of output through BuildBuffer, and
// `ffmpeg -filter_complex amix=inputs=8 -f null -` over the same sounds decoded (looped for ten
// minutes) in the same run. Counters: the real-time factor (seconds of output a second), the
// ratio (ffmpeg's time over ours; goal at least 1.0) and the worst buffer's build time in
// microseconds (a buffer lasts 46,440).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "flash/player/splayer.h"
#include "flash/sound/sound_decomp.h"
#include "flash/sound/sound_mix.h"
#include "flash/swf/script_player.h"
#include "flash/swf/sparser.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A sound: its record, its stored bytes and its decode at its own format (for ffmpeg).
struct BenchSound {
    std::vector<uint8_t> stored;
    flash::CSound sound{};
    std::vector<uint8_t> decoded;
};

BenchSound FromFixture(const char* name) {
    BenchSound b;
    std::string path = VISTREL_TEST_DATA;
    path.append("/flash/sound/").append(name).append(".swf");
    const std::vector<uint8_t> file = ReadFile(path);
    b.sound.Init();
    if (file.size() < 21) return b;
    flash::SParser p;
    p.Attach(const_cast<uint8_t*>(file.data()), 8, static_cast<int32_t>(file.size()));
    flash::SRECT r;
    p.GetRect(&r);
    p.GetDWord();
    for (;;) {
        const int code = p.GetTag(static_cast<long>(file.size()));
        if (code <= 0) break;
        if (code == 14) {
            p.GetWord();
            b.sound.format = p.GetByte();
            b.sound.sampleCount = static_cast<int32_t>(p.GetDWord());
            if ((b.sound.format & 0xF0) == 0x20) b.sound.seekSamples = p.GetWord();
            b.stored.assign(file.begin() + p.position, file.begin() + p.tagEnd);
            break;
        }
        p.position = p.tagEnd;
    }
    return b;
}

BenchSound Synthetic(uint32_t format, int32_t frames) {
    BenchSound b;
    b.sound.Init();
    b.sound.format = format;
    b.sound.sampleCount = frames;
    const int bpf = flash::SoundBytesPerFrame(format);
    b.stored.resize(static_cast<size_t>(frames) * bpf);
    for (int32_t i = 0; i < frames; ++i) {
        const double v = std::sin(i * 0.05) * 0.6;
        if (format & flash::kVYSound16Bit) {
            const auto s = static_cast<int16_t>(v * 32767);
            b.stored[2 * i] = static_cast<uint8_t>(s);
            b.stored[2 * i + 1] = static_cast<uint8_t>(s >> 8);
        } else {
            b.stored[i] = static_cast<uint8_t>(128 + v * 127);
        }
    }
    return b;
}

void Decode(BenchSound& b) {
    b.sound.samples = b.stored.data();
    b.sound.dataLength = static_cast<int32_t>(b.stored.size());
    flash::CSoundDecomp* d = flash::CreateDecompressor(static_cast<int>(b.sound.format & 0xF0));
    if (!d) return;
    d->Setup(&b.sound, 1);
    b.decoded.resize(static_cast<size_t>(b.sound.sampleCount) * flash::SoundBytesPerFrame(b.sound.format));
    d->Decompress(reinterpret_cast<int16_t*>(b.decoded.data()), b.sound.sampleCount);
    delete d;
}

void BM_BuildBufferBesideAmix(benchmark::State& state) {
    constexpr long kOutputFrames = 44100L * 600;
    std::vector<BenchSound> sounds;
    sounds.push_back(FromFixture("adpcm-ff-stereo"));
    sounds.push_back(FromFixture("mp3-mono"));
    sounds.push_back(Synthetic(0x3E, 44100));  // 44.1 kHz 16-bit mono, little-endian
    sounds.push_back(Synthetic(0x00, 5512));   // 5.5 kHz 8-bit mono
    for (BenchSound& b : sounds) {
        Decode(b);
        if (b.decoded.empty()) {
            state.SkipWithError("a sound did not decode");
            return;
        }
    }
    // ffmpeg's inputs: the same decodes, each twice, looped.
    const std::string dir = "/tmp/flash_mixer_bench_" + std::to_string(getpid());
    std::string inputs;
    for (size_t i = 0; i < sounds.size(); ++i) {
        const BenchSound& b = sounds[i];
        const std::string f = dir + "_" + std::to_string(i) + ".raw";
        std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(b.decoded.data()),
                                                 static_cast<std::streamsize>(b.decoded.size()));
        char in[256];
        std::snprintf(in, sizeof in, " -stream_loop -1 -f %s -ar %d -ac %d -i %s",
                      (b.sound.format & flash::kVYSound16Bit) ? "s16le" : "u8",
                      flash::kRateTable[flash::SoundRateIndex(b.sound.format)], flash::SoundChannels(b.sound.format),
                      f.c_str());
        inputs += in;
        inputs += in;
    }
    const std::string command = "ffmpeg -v error -nostdin" + inputs +
                                " -filter_complex amix=inputs=8:normalize=0 -t 600 -f null - 2>/dev/null";

    flash::HeadlessPlayer player;
    player.soundXform = flash::SoundXform{90, 80, 20, 20, 80};
    for (auto _ : state) {
        flash::CSoundMix mix;
        mix.player = &player;
        // Buffers without a host channel: BuildBuffer alone is timed.
        mix.deviceOpen = 1;
        mix.AllocBuffers();
        for (int copy = 0; copy < 2; ++copy) {
            for (BenchSound& b : sounds) {
                auto* ch = new flash::CSoundChannel;
                ch->sound = &b.sound;
                ch->loops = 1 << 20;
                ch->xformTimeline = player.Level0();
                ch->envelope.pointCount = 3;
                ch->envelope.points[0] = {0, 0, 0};
                ch->envelope.points[1] = {44100, 32768, 20000};
                ch->envelope.points[2] = {44100 * 300, 10000, 32768};
                ++ch->refCount;
                mix.AddSound(ch);
                flash::CSoundChannel::Release(ch);
            }
        }
        double worst = 0;
        const auto t0 = Clock::now();
        for (long done = 0, i = 0; done < kOutputFrames; done += mix.framesPerBuffer, ++i) {
            const auto b0 = Clock::now();
            mix.BuildBuffer(static_cast<int>(i & 1));
            worst = std::max(worst, Seconds(b0, Clock::now()));
        }
        const double ours = Seconds(t0, Clock::now());
        mix.RemoveAll();
        mix.deviceOpen = 0;
        const auto f0 = Clock::now();
        const int rc = std::system(command.c_str());
        const double theirs = Seconds(f0, Clock::now());
        if (rc != 0) {
            state.SkipWithError("ffmpeg amix failed");
            break;
        }
        state.counters["real_time_factor"] = 600.0 / ours;
        state.counters["ffmpeg_over_ours"] = theirs / ours;
        state.counters["worst_buffer_us"] = worst * 1e6;
    }
    for (size_t i = 0; i < sounds.size(); ++i) std::remove((dir + "_" + std::to_string(i) + ".raw").c_str());
}
BENCHMARK(BM_BuildBufferBesideAmix)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
