// The DLS music synthesizer unit against FluidSynth driven directly, in turns (TimePairs, rounds from
// VISTREL_BENCH_ROUNDS): the same sustained notes, 44.1 kHz stereo, 512-frame renders, the unit (its
// notes through the dispatcher, its bank through the bank model) as side A, the library with its own
// loader of the same file as side B.
//   FluidR3_GM, piano and strings, 64, 128 and 256 sounding voices   target: at least 0.95x
//   the fixture DLS bank through the model beside its SF2 twin through the library's loader, 64
//   voices of the sine                                               target: at least 0.9x
// Counters: vs_library (the library's time over the unit's, median of the rounds, with its range),
// voices, and each side's voices x (audio time / processor time).
#include <fluidsynth.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/music/music_event_dispatcher.h"
#include "host/music/synth_unit.h"

namespace {

constexpr double kRate = 44100;
constexpr UInt32 kFrames = 512;
constexpr int kCycles = 100;  // renders a batch

using Clock = std::chrono::steady_clock;

struct Library {
    fluid_settings_t* settings;
    fluid_synth_t* synth;
    int id;
    explicit Library(const std::string& path) {
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", kRate);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        fluid_settings_setnum(settings, "synth.gain", 1.0);
        fluid_settings_setint(settings, "synth.polyphony", 256);
        fluid_settings_setint(settings, "synth.cpu-cores", 1);
        fluid_settings_setint(settings, "synth.threadsafe-api", 0);
        fluid_settings_setint(settings, "synth.midi-channels", 128);
        synth = new_fluid_synth(settings);
        id = fluid_synth_sfload(synth, path.c_str(), 0);
        fluid_synth_reset_basic_channel(synth, -1);
        for (int c = 0; c < 128; ++c) {
            fluid_synth_set_basic_channel(synth, c, FLUID_CHANNEL_MODE_OMNIOFF_POLY, 1);
            fluid_synth_set_channel_type(synth, c, CHANNEL_TYPE_MELODIC);
        }
    }
    ~Library() {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
};

struct Unit {
    SonorelUnit unit = nullptr;
    VYMusicEventDispatcherRef dispatcher = nullptr;
    std::vector<float> l = std::vector<float>(kFrames), r = std::vector<float>(kFrames);
    std::vector<unsigned char> storage = std::vector<unsigned char>(SonorelBufferListSize(2));
    double time = 0;
    explicit Unit(const std::string& path) {
        VYRegisterHostMusicUnits();
        const ComponentDescription d{kSonorelUnitTypeMusicDevice, kSonorelUnitSubTypeDLSSynth, kVistrelManufacturer,
                                     0, 0};
        OpenAComponent(FindNextComponent(nullptr, &d), &unit);
        SonorelUnitSetProperty(unit, kVYMusicDevicePropertyBankFile, kSonorelUnitScopeGlobal, 0, path.c_str(),
                               static_cast<UInt32>(path.size() + 1));
        SonorelUnitInitialize(unit);
        VYMusicEventDispatcher_New(unit, &dispatcher);
    }
    ~Unit() {
        VYMusicEventDispatcher_Delete(dispatcher);
        CloseComponent(unit);
    }
    void Render() {
        auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, kFrames * 4, l.data()};
        list->mBuffers[1] = {1, kFrames * 4, r.data()};
        AudioTimeStamp ts{};
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        ts.mSampleTime = time;
        time += kFrames;
        SonorelUnitRenderActionFlags flags = 0;
        SonorelUnitRender(unit, &flags, &ts, 0, kFrames, list);
    }
};

struct Program {
    int bank, program;
};

struct Started {
    int voices = 0;
    std::vector<std::pair<int, int>> notes;  // channel, key
};

// Starts notes of `programs` in turn, one channel each, on both sides until the library sounds
// `voices` voices.
Started StartNotes(Library& lib, Unit& unit, const std::vector<Program>& programs, int voices) {
    Started started;
    std::vector<float> l(kFrames), r(kFrames);
    for (size_t c = 0; c < programs.size(); ++c) fluid_synth_program_select(lib.synth, static_cast<int>(c), lib.id,
                                                                            programs[c].bank, programs[c].program);
    for (int n = 0; fluid_synth_get_active_voice_count(lib.synth) < voices && n < 2000; ++n) {
        const int c = n % static_cast<int>(programs.size());
        const int key = 36 + (n / static_cast<int>(programs.size())) % 60;
        fluid_synth_noteon(lib.synth, c, key, 100);
        started.notes.emplace_back(c, key);
        const UInt32 index = static_cast<UInt32>(programs[c].bank * 65536 + programs[c].program);
        VYMusicEventDispatcher_DoImmediateNote(unit.dispatcher, index, static_cast<UInt32>(c), static_cast<UInt8>(key),
                                               100, 0);
    }
    fluid_synth_write_float(lib.synth, kFrames, l.data(), 0, 1, r.data(), 0, 1);
    unit.Render();
    started.voices = fluid_synth_get_active_voice_count(lib.synth);
    return started;
}

// A Standard MIDI file of the notes, held for `seconds` (format 0, 1000 ticks a second).
std::string WriteMidi(const Started& s, const std::vector<Program>& programs, double seconds) {
    std::string track;
    auto event = [&](unsigned delta, std::initializer_list<int> bytes) {
        std::string v;
        v.push_back(static_cast<char>(delta & 0x7F));
        for (delta >>= 7; delta; delta >>= 7) v.insert(v.begin(), static_cast<char>(0x80 | (delta & 0x7F)));
        track += v;
        for (int b : bytes) track.push_back(static_cast<char>(b));
    };
    event(0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20});  // 500000 us a beat
    for (size_t c = 0; c < programs.size(); ++c) {
        event(0, {0xB0 | static_cast<int>(c), 0, programs[c].bank == 128 ? 0 : programs[c].bank});
        event(0, {0xC0 | static_cast<int>(c), programs[c].program});
    }
    for (const auto& [c, key] : s.notes) event(0, {0x90 | c, key, 100});
    // Released at the end (the player renders on while voices sound).
    unsigned delta = static_cast<unsigned>(seconds * 1000);
    for (const auto& [c, key] : s.notes) {
        event(delta, {0x80 | c, key, 0});
        delta = 0;
    }
    event(0, {0xFF, 0x2F, 0});
    auto be = [](uint32_t v, int n) {
        std::string out;
        for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
        return out;
    };
    const std::string path = "/tmp/vistrel_synth_bench_" + std::to_string(getpid()) + "_" +
                             std::to_string(static_cast<int>(seconds)) + ".mid";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    const std::string file = "MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(500, 2) + "MTrk" + be(track.size(), 4) + track;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return path;
}

// The processor seconds `fluidsynth -ni -F` takes for a file (its children's user and system time).
double FluidsynthSeconds(const std::string& bank, const std::string& midi) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const std::string command = "timeout 60 fluidsynth -ni -q -F /dev/null -r 44100 -R 0 -C 0 -o synth.polyphony=256 '" + bank +
                                "' '" + midi + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    getrusage(RUSAGE_CHILDREN, &after);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
}

void Compare(benchmark::State& state, const std::string& unitBank, const std::string& libraryBank,
             const std::vector<Program>& programs, int voices) {
    Library lib(libraryBank);
    Unit unit(unitBank);
    if (lib.id == FLUID_FAILED || !unit.unit) {
        state.SkipWithError("no bank");
        return;
    }
    const Started started = StartNotes(lib, unit, programs, voices);
    const int sounding = started.voices;
    std::vector<float> l(kFrames), r(kFrames);
    auto ours = [&] {
        const double t0 = ProcessCpuSeconds();
        for (int i = 0; i < kCycles; ++i) unit.Render();
        return (ProcessCpuSeconds() - t0) / kCycles;
    };
    auto theirs = [&] {
        const double t0 = ProcessCpuSeconds();
        for (int i = 0; i < kCycles; ++i) fluid_synth_write_float(lib.synth, kFrames, l.data(), 0, 1, r.data(), 0, 1);
        return (ProcessCpuSeconds() - t0) / kCycles;
    };
    PairedTimes t;
    for (auto _ : state) t = TimePairs(BenchRounds(5), ours, theirs);
    const double audio = kFrames / kRate;
    state.counters["voices"] = sounding;
    state.counters["vs_library"] = t.ratioMedian;
    state.counters["vs_library_low"] = t.ratioLow;
    state.counters["vs_library_high"] = t.ratioHigh;
    state.counters["ours_voices_x_realtime"] = t.aMedian > 0 ? sounding * audio / t.aMedian : 0;
    state.counters["library_voices_x_realtime"] = t.bMedian > 0 ? sounding * audio / t.bMedian : 0;
    // fluidsynth's own player on the same notes as a MIDI file: 6 s less 1 s of rendering, so the
    // bank's loading cancels out.
    if (libraryBank.size() > 4 && libraryBank.compare(libraryBank.size() - 4, 4, ".sf2") == 0) {
        const std::string shortFile = WriteMidi(started, programs, 1), longFile = WriteMidi(started, programs, 6);
        const double a = FluidsynthSeconds(libraryBank, shortFile), b = FluidsynthSeconds(libraryBank, longFile);
        if (a >= 0 && b > a) state.counters["fluidsynth_voices_x_realtime"] = sounding * 5.0 / (b - a);
        std::remove(shortFile.c_str());
        std::remove(longFile.c_str());
    }
}

void BM_GeneralMidi(benchmark::State& state) {
    Compare(state, kVYDefaultBankPath, kVYDefaultBankPath, {{0, 0}, {0, 48}}, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_GeneralMidi)->Arg(64)->Arg(128)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DLSFixture(benchmark::State& state) {
    const std::string dir = VISTREL_TEST_DATA "/music/";
    Compare(state, dir + "bank.dls", dir + "bank.sf2", {{0, 0}}, 64);
}
BENCHMARK(BM_DLSFixture)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
