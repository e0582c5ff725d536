// The DLS music synthesizer unit and its event dispatcher: SF2 banks through the bank model render as
// FluidSynth's own loader renders them (the same library driven directly, sample for sample); the DLS
// instrument indexes for both note16 factors; tuning, volume, group gain and reset measured on the
// output; the dispatcher's queued, immediate and offline timing on a hand-stepped device; a full
// queue; renders that allocate nothing.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/music/fluid_engine.h"
#include "host/music/music_event_dispatcher.h"
#include "host/music/synth_unit.h"
#include "host/settings/settings.h"
#include "tests/host/audio/unit_test_helpers.h"
#include "tests/support/counting_new.h"
#include "tests/support/test_data.h"

namespace {

using unit_test::PeakFrequency;
using unit_test::Rms;

constexpr double kRate = 44100;
// The default render slice, and also the grid on which the reference synthesizer cuts its blocks.
// The sample-for-sample comparison relies on the two being the same.
constexpr UInt32 kSlice = 512;

std::string FixtureBank() { return TestDataPath("/music/bank.sf2"); }

// A unit on `bank`, initialized, with `channels` output channels.
struct Synth {
    SonorelUnit unit = nullptr;
    VYMusicEventDispatcherRef dispatcher = nullptr;
    double time = 0;  // the next render's sample time

    // Follows the order a unit needs: register, find, open, set the bank and the format,
    // initialize, and then put a dispatcher on it. Failures are reported with EXPECT, since the
    // fatal macros cannot be used in a constructor.
    Synth(const std::string& bank, UInt32 channels = 2, double rate = kRate) {
        const ComponentDescription d{kSonorelUnitTypeMusicDevice, kSonorelUnitSubTypeDLSSynth, kVistrelManufacturer, 0,
                                     0};
        // Runs for each Synth, so registering again must succeed too.
        EXPECT_EQ(VYRegisterHostMusicUnits(), kErrNone);
        Component c = FindNextComponent(nullptr, &d);
        EXPECT_NE(c, nullptr);
        EXPECT_EQ(OpenAComponent(c, &unit), kErrNone);
        // The path is handed over with its terminating zero, hence size() + 1.
        EXPECT_EQ(SonorelUnitSetProperty(unit, kVYMusicDevicePropertyBankFile, kSonorelUnitScopeGlobal, 0,
                                         bank.c_str(), static_cast<UInt32>(bank.size() + 1)),
                  kErrNone);
        EXPECT_EQ(unit_test::SetFormat(unit, kSonorelUnitScopeOutput, 0, unit_test::Planar(rate, channels)), kErrNone);
        EXPECT_EQ(SonorelUnitInitialize(unit), kErrNone);
        EXPECT_EQ(VYMusicEventDispatcher_New(unit, &dispatcher), kErrNone);
    }
    ~Synth() {
        // The reverse of the constructor: the dispatcher goes before the unit it was made on.
        VYMusicEventDispatcher_Delete(dispatcher);
        CloseComponent(unit);
    }
    // Renders `frames` frames in slices from the current time.
    std::vector<std::vector<float>> Render(size_t frames, UInt32 channels = 2, UInt32 slice = kSlice) {
        std::vector<std::vector<float>> out(channels);
        unit_test::PlanarBuffers buffers(channels, slice);
        for (size_t done = 0; done < frames; done += slice) {
            // The last slice may be shorter: 22050 frames are 43 slices of 512 and one of 34.
            const UInt32 n = static_cast<UInt32>(std::min<size_t>(slice, frames - done));
            AudioTimeStamp ts{};
            ts.mFlags = kSonorelTimeStampSampleTimeValid;
            ts.mSampleTime = time;
            SonorelUnitRenderActionFlags flags = 0;
            // The buffers are reset to n frames for each slice.
            EXPECT_EQ(SonorelUnitRender(unit, &flags, &ts, 0, n, buffers.Reset(n)), kErrNone);
            for (UInt32 c = 0; c < channels; ++c) {
                const float* p = static_cast<const float*>(buffers.List()->mBuffers[c].mData);
                out[c].insert(out[c].end(), p, p + n);
            }
            // The time carries on into the next call, so successive renders form one unbroken
            // stream and event frames can be counted on it.
            time += n;
        }
        return out;
    }
    VYStatus Prepare(UInt32 index) { return MusicDevicePrepareInstrument(unit, index); }
    // The frame is an absolute sample time of the unit, and 0 means the start of the next render.
    // Velocity 0 ends the note.
    void Note(UInt32 index, UInt32 group, UInt8 key, UInt8 velocity, UInt32 frame) {
        EXPECT_EQ(VYMusicEventDispatcher_DoImmediateNote(dispatcher, index, group, key, velocity, frame), kErrNone);
    }
    // Takes the same frames as Note. Number 224 stands for pitch bend, with the 14-bit position as
    // its value.
    void Controller(UInt32 group, UInt32 number, float value, UInt32 frame) {
        EXPECT_EQ(VYMusicEventDispatcher_DoImmediateController(dispatcher, group, number, value, frame), kErrNone);
    }
};

// The first frame whose magnitude passes `threshold`, or -1.
long Onset(const std::vector<float>& v, float threshold = 1e-5f) {
    for (size_t i = 0; i < v.size(); ++i)
        if (std::fabs(v[i]) > threshold) return static_cast<long>(i);
    // No frame passed: the signal is silent as far as the threshold can tell.
    return -1;
}

// ---- FluidSynth's own loader, driven directly with the unit's settings ----

struct Event {
    // Counted from the start of its case, not from the start of the synthesizer.
    UInt32 frame;
    enum { kNoteOn, kNoteOff, kCC, kBend } kind;
    // For a controller, a is its number and b its value; for a note, they are key and velocity. A
    // note off and a bend use a alone.
    int unusedChannel, a, b;  // each case plays on a channel of its own
};

// Plays the same events through FluidSynth with no unit or dispatcher between. What it renders is
// what the unit must produce.
class ReferenceSynth {
  public:
    ReferenceSynth(const std::string& path, double rate) {
        // The settings come first because new_fluid_synth reads them when it builds the
        // synthesizer.
        settings_ = new_fluid_settings();
        fluid_settings_setnum(settings_, "synth.sample-rate", rate);
        // Reverb and chorus would add sound that belongs to neither the bank nor the notes.
        fluid_settings_setint(settings_, "synth.reverb.active", 0);
        fluid_settings_setint(settings_, "synth.chorus.active", 0);
        fluid_settings_setnum(settings_, "synth.gain", 1.0);
        fluid_settings_setint(settings_, "synth.polyphony", 256);
        fluid_settings_setint(settings_, "synth.cpu-cores", 1);
        fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
        fluid_settings_setint(settings_, "synth.midi-channels", 128);
        synth_ = new_fluid_synth(settings_);
        // The final 0 keeps the load from assigning presets to the channels; Program chooses them
        // case by case.
        id_ = fluid_synth_sfload(synth_, path.c_str(), 0);
        // Clears the default channel layout, then makes each of the 128 channels a basic channel
        // of its own, polyphonic and without omni, so that a case's events reach its own channel
        // and no other.
        fluid_synth_reset_basic_channel(synth_, -1);
        for (int c = 0; c < 128; ++c)
            fluid_synth_set_basic_channel(synth_, c, FLUID_CHANNEL_MODE_OMNIOFF_POLY, 1);
        // FluidSynth sets MIDI channel 9 up for drums by default. The seventh case of a list plays
        // there, so the channels are made alike and the selected bank alone decides what sounds.
        for (int c = 0; c < 128; ++c)
            fluid_synth_set_channel_type(synth_, c, CHANNEL_TYPE_MELODIC);
    }
    ~ReferenceSynth() {
        // The synthesizer refers to its settings, so it is deleted before them.
        delete_fluid_synth(synth_);
        delete_fluid_settings(settings_);
    }
    bool Loaded() const { return id_ != FLUID_FAILED; }
    void Program(int channel, int bank, int program) { fluid_synth_program_select(synth_, channel, id_, bank, program); }
    // The events on `channel`.
    std::vector<std::vector<float>> Render(const std::vector<Event>& events, int channel, size_t frames) {
        std::vector<std::vector<float>> out(2, std::vector<float>(frames));
        size_t at = 0, next = 0;
        // Due events are applied before each block, and the block then ends at the next event, the
        // next multiple of 512 or the end, whichever is nearest. From frame 256 with an event at
        // 2048 the block ends at 512. Just the first pending event is looked at, so the events
        // must be sorted by frame.
        while (at < frames) {
            while (next < events.size() && events[next].frame <= at) Apply(events[next++], channel);
            size_t end = frames;
            if (next < events.size()) end = std::min<size_t>(end, events[next].frame);
            end = std::min(end, (at / kSlice + 1) * kSlice);
            // The output pointers already stand at the current frame, so the offset is 0 and the
            // step 1 for each channel.
            fluid_synth_write_float(synth_, static_cast<int>(end - at), out[0].data() + at, 0, 1, out[1].data() + at,
                                    0, 1);
            at = end;
        }
        return out;
    }

  private:
    void Apply(const Event& e, int channel) {
        switch (e.kind) {
            case Event::kNoteOn: fluid_synth_noteon(synth_, channel, e.a, e.b); break;
            case Event::kNoteOff: fluid_synth_noteoff(synth_, channel, e.a); break;
            case Event::kCC: fluid_synth_cc(synth_, channel, e.a, e.b); break;
            case Event::kBend: fluid_synth_pitch_bend(synth_, channel, e.a); break;
        }
    }
    fluid_settings_t* settings_;
    fluid_synth_t* synth_;
    int id_;
};

struct LoaderCase {
    const char* name;
    int bank, program;  // SF2 bank (128 the kits) and preset
    std::vector<Event> events;
};

// The bend range to 12 semitones, the mod wheel and a bend on `channel` from `frame`.
std::vector<Event> Expressive(int channel, UInt32 frame) {
    // The first four controllers set the range: 101 and 100 select the bend-range parameter, 6
    // sets 12 semitones and 38 sets 0 cents. They share a frame, so their order here matters. The
    // bend of 12000 lies 3808 above the centre of 8192, so it raises the pitch by 3808 / 8192 *
    // 12, about 5.6 semitones.
    return {{frame, Event::kCC, channel, 101, 0}, {frame, Event::kCC, channel, 100, 0},
            {frame, Event::kCC, channel, 6, 12},  {frame, Event::kCC, channel, 38, 0},
            {frame + 4096, Event::kCC, channel, 1, 100}, {frame + 8192, Event::kBend, channel, 12000, 0}};
}

// Merges two event lists into the frame order that ReferenceSynth::Render needs.
std::vector<Event> Join(std::vector<Event> a, const std::vector<Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    // The sort must be stable: events at the same frame keep their order, a's before b's, and the
    // bend-range sequence would mean something else if it were shuffled.
    std::stable_sort(a.begin(), a.end(), [](const Event& x, const Event& y) { return x.frame < y.frame; });
    return a;
}

// Runs the cases one after another on one unit and one reference. Both render the same number of
// frames per case, so the tail of an earlier case sounds in both alike and cancels out of the
// comparison.
void ExpectSameAsLoader(const std::string& path, const std::vector<LoaderCase>& cases) {
    constexpr size_t kFrames = 22050;
    ReferenceSynth reference(path, kRate);
    ASSERT_TRUE(reference.Loaded()) << path;
    Synth synth(path);
    for (const LoaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's position in the list gives it a channel of its own: 3, 4, 5 and so on. The
        // same number serves as the unit's group.
        const int channel = 3 + static_cast<int>(&c - cases.data());
        reference.Program(channel, c.bank, c.program);
        // Kits are counted from 256, and other banks are 65536 apart: bank 8, program 1 is 524289.
        const UInt32 index = c.bank == 128 ? 256 + c.program : static_cast<UInt32>(c.bank * 65536 + c.program);
        // The instrument must be found before its events are posted, or the case would compare
        // silence.
        ASSERT_EQ(synth.Prepare(index), kErrNone);
        const double start = synth.time;
        for (const Event& e : c.events) {
            // The unit counts from its creation, so a case's frames are moved to where its render
            // begins: frame 15000 of the second case is 22050 + 15000 = 37050.
            const UInt32 f = static_cast<UInt32>(start) + e.frame;
            switch (e.kind) {
                case Event::kNoteOn: synth.Note(index, channel, e.a, e.b, f); break;
                // The dispatcher call used here has no separate note off, so the note is sent
                // again with velocity 0.
                case Event::kNoteOff: synth.Note(index, channel, e.a, 0, f); break;
                case Event::kCC: synth.Controller(channel, e.a, e.b, f); break;
                // The reference gets the bend from fluid_synth_pitch_bend; the unit gets the same
                // 14-bit value as controller 224.
                case Event::kBend: synth.Controller(channel, 224, e.a, f); break;
            }
        }
        const auto got = synth.Render(kFrames);
        const auto want = reference.Render(c.events, channel, kFrames);
        float peak = 0, worst = 0;
        size_t at = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < kFrames; ++i) {
                peak = std::max(peak, std::fabs(want[ch][i]));
                const float d = std::fabs(got[ch][i] - want[ch][i]);
                // Remembers where the largest difference lies, so that a failure names the frame
                // to look at.
                if (d > worst) worst = d, at = i;
            }
        // Two silent outputs would agree perfectly, so the reference has to be heard.
        EXPECT_GT(peak, 0.01f);
        EXPECT_LE(worst, 1e-6f) << "at frame " << at;

    }
}

// The cases go from a single note to whatever may separate two loaders: a modulator, key splits,
// velocity layers, a preset global zone, a stereo pair and a variation bank. In the hats case key
// 42 strikes while key 46 sounds; both are in key group 1, so the first is cut off.
TEST(SynthUnitLoader, FixtureBankPlaysAsTheLibrarysOwnLoader) {
    ExpectSameAsLoader(FixtureBank(),
                       {
                           {"kick alone", 128, 0, {{0, Event::kNoteOn, 0, 36, 100}}},
                           {"sine with its mod-wheel modulator", 0, 0,
                            Join({{0, Event::kNoteOn, 0, 69, 100}, {15000, Event::kNoteOff, 0, 69, 0}}, Expressive(0, 0))},
                           {"saw's key splits", 0, 1,
                            {{0, Event::kNoteOn, 0, 40, 90}, {0, Event::kNoteOn, 0, 60, 90}, {0, Event::kNoteOn, 0, 90, 90},
                             {12000, Event::kNoteOff, 0, 60, 0}}},
                           {"velocity layers under a preset global zone", 0, 3,
                            {{0, Event::kNoteOn, 0, 60, 30}, {256, Event::kNoteOn, 0, 67, 110},
                             {9000, Event::kNoteOff, 0, 60, 0}, {9000, Event::kNoteOff, 0, 67, 0}}},
                           {"stereo pair", 0, 4, {{0, Event::kNoteOn, 0, 60, 127}, {10000, Event::kNoteOff, 0, 60, 0}}},
                           {"hat alone", 128, 0, {{0, Event::kNoteOn, 0, 46, 100}}},
                           {"kit's exclusive hats", 128, 0,
                            {{0, Event::kNoteOn, 0, 36, 100}, {0, Event::kNoteOn, 0, 46, 100},
                             {2048, Event::kNoteOn, 0, 42, 100}}},
                           {"bank 8 variation", 8, 1, {{0, Event::kNoteOn, 0, 50, 64}, {8000, Event::kNoteOff, 0, 50, 0}}},
                       });
}

TEST(SynthUnitLoader, GeneralMidiBankPlaysAsTheLibrarysOwnLoader) {
    ExpectSameAsLoader(kVYDefaultBankPath,
                       {
                           {"piano alone", 0, 0, {{0, Event::kNoteOn, 0, 60, 100}}},
                           {"piano, bent with the mod wheel", 0, 0,
                            Join({{0, Event::kNoteOn, 0, 60, 100}, {0, Event::kNoteOn, 0, 64, 80},
                                  {16000, Event::kNoteOff, 0, 60, 0}},
                                 Expressive(0, 0))},
                           {"strings' layered zones", 0, 48,
                            {{0, Event::kNoteOn, 0, 55, 90}, {0, Event::kNoteOn, 0, 79, 70}, {14000, Event::kNoteOff, 0, 55, 0}}},
                           {"standard kit's hi-hats", 128, 0,
                            {{0, Event::kNoteOn, 0, 46, 110}, {4096, Event::kNoteOn, 0, 42, 100},
                             {8192, Event::kNoteOn, 0, 44, 90}, {8192, Event::kNoteOn, 0, 38, 100}}},
                       });
}

// ---- Instrument indexes ----

struct IndexCase {
    // An index as a client passes it. The same number can name different instruments under the two
    // factors, hence a result for each.
    UInt32 index;
    bool found1, found2;  // with f = 1 and f = 2
};

// A user collection of two instruments at locales (program 0, bank 100) and (200, 100), one looped
// region each over a sine wave.
VYBankRef UserCollection() {
    // Built by hand rather than read from a file, so that its bank and program numbers can lie
    // outside what the fixture has.
    auto c = std::make_shared<VYBankCollection>();
    const uint32_t frames = 64;
    // The wave needs zeroed guard frames behind its own, as the SF2 reader's waves have.
    auto samples = std::make_unique<int16_t[]>(frames + kVYBankGuardFrames);
    for (uint32_t i = 0; i < frames + kVYBankGuardFrames; ++i)
        samples[i] = i < frames ? static_cast<int16_t>(20000 * std::sin(2 * M_PI * i / frames)) : 0;
    VYBankWave w;
    w.rate = 22050;
    w.frames = frames;
    // The wave keeps a bare pointer and the collection's store owns the array. Moving the
    // unique_ptr on the next line hands over the ownership and leaves the array in place, so the
    // pointer stays good as long as the collection lives.
    w.samples = samples.get();
    c->sampleStore.push_back(std::move(samples));
    c->waves.push_back(w);
    for (uint32_t program : {0u, 200u}) {
        VYBankInstrument ins;
        ins.bank = 100;
        ins.program = program;
        VYBankRegion r;
        r.sampleInfo.unityNote = 60;
        // The loop spans the whole wave, one cycle of 64 frames, so a note sustains with no seam.
        r.sampleInfo.loops.push_back({0, 0, frames});
        r.waveLink.tableIndex = 0;
        ins.regions.push_back(r);
        c->instruments.push_back(std::move(ins));
    }
    return c;
}

// With factor f, kits begin at 128 * f, banks are 32768 * f apart, and user instruments sit at
// bank * 128 * f + program. User bank 100 thus starts at 12800 or 25600. Program 200 is found at
// 25800 with f = 2, but with f = 1 a bank has just 128 programs, and 13000 reads as bank 101,
// program 72, which does not exist.
TEST(SynthUnitIndexes, BankAndUserInstrumentsForBothFactors) {
    // The fixture bank: programs 0-4 of bank 0, program 1 of bank 8, kit 0.
    const IndexCase cases[] = {
        {0, true, true},          {4, true, true},          {5, false, false},
        {128, true, false},       {256, false, true},       {129, false, false},
        {200, false, false},      {8 * 32768 + 1, true, false}, {8 * 65536 + 1, false, true},
        {8 * 32768, false, false}, {32768 + 1, false, false},
        {12800, true, false},     {25600, false, true},     {13000, false, false}, {25800, false, true},
    };
    for (int f : {1, 2}) {
        SCOPED_TRACE(f);
        // Set before the unit is made, so that the unit works with this factor from its start.
        VYSetDebugKey("music", "note16", f == 2 ? "1" : "0");
        Synth synth(FixtureBank());
        ASSERT_EQ(VYMusicDeviceSetUserCollection(synth.unit, UserCollection()), kErrNone);
        for (const IndexCase& c : cases) {
            SCOPED_TRACE(c.index);
            const bool found = f == 1 ? c.found1 : c.found2;
            EXPECT_EQ(synth.Prepare(c.index), found ? kErrNone : kErrMusicDeviceNoInstrument);
            UInt32 ref = 0, size = sizeof ref;
            // The property must agree with Prepare about each index, with the same status and,
            // where the instrument is found, a reference that is not zero.
            EXPECT_EQ(SonorelUnitGetProperty(synth.unit, kMusicDevicePropertyInstrumentRef, kSonorelUnitScopeGlobal,
                                             c.index, &ref, &size),
                      found ? kErrNone : kErrMusicDeviceNoInstrument);
            if (found) {
                EXPECT_NE(ref, 0u);
            }
        }
    }
    // Takes the setting away again, so tests that run later meet the default.
    VYRemoveDebugKey("music", "note16");
}

// Lists the bank through the properties alone, as a client would, and compares names and numbers
// as pairs.
TEST(SynthUnitIndexes, InstrumentListOfTheBank) {
    VYSetDebugKey("music", "note16", "1");
    Synth synth(FixtureBank());
    UInt32 count = 0, size = sizeof count;
    ASSERT_EQ(SonorelUnitGetProperty(synth.unit, kMusicDevicePropertyInstrumentCount, kSonorelUnitScopeGlobal, 0,
                                     &count, &size),
              kErrNone);
    ASSERT_EQ(count, 7u);
    // Instrument numbers of the music architecture: program + 1, kits from 16385, other banks past 65536.
    std::vector<std::pair<std::string, UInt32>> list;
    for (UInt32 i = 0; i < count; ++i) {
        UInt32 number = 0, ref = 0, length = 0;
        // The size goes in as the buffer's length and may come back changed, so it is set again
        // before each call.
        size = sizeof number;
        ASSERT_EQ(SonorelUnitGetProperty(synth.unit, kMusicDevicePropertyInstrumentNumber, kSonorelUnitScopeGlobal, i,
                                         &number, &size),
                  kErrNone);
        size = sizeof ref;
        ASSERT_EQ(SonorelUnitGetProperty(synth.unit, kMusicDevicePropertyInstrumentNameRef, kSonorelUnitScopeGlobal, i,
                                         &ref, &size),
                  kErrNone);
        EXPECT_NE(ref, 0u);
        // The length is asked for first. It counts no terminating zero: one would stay in the
        // std::string and make it differ from the expected name.
        ASSERT_EQ(SonorelUnitGetPropertyInfo(synth.unit, kMusicDevicePropertyInstrumentName, kSonorelUnitScopeGlobal,
                                             i, &length, nullptr),
                  kErrNone);
        std::string name(length, '\0');
        size = length;
        ASSERT_EQ(SonorelUnitGetProperty(synth.unit, kMusicDevicePropertyInstrumentName, kSonorelUnitScopeGlobal, i,
                                         name.data(), &size),
                  kErrNone);
        list.emplace_back(name, number);
    }
    // Sorted by name, so the order in which the unit lists its instruments does not matter.
    std::sort(list.begin(), list.end());
    // Sine is program 0 and so number 1, and the kit is 16385. The variation works out as 524289 -
    // 2048 + 65537 = 587778.
    const std::vector<std::pair<std::string, UInt32>> want = {
        {"Kit", 16385}, {"Layers", 4}, {"Pluck", 3}, {"Saw", 2}, {"Saw variation", 8 * 65536 + 1 - 2048 + 65537},
        {"Sine", 1}, {"Stereo", 5}};
    EXPECT_EQ(list, want);
    UInt32 number = 0;
    size = sizeof number;
    // The elements are 0 to 6, so 7 is the first one refused.
    EXPECT_EQ(SonorelUnitGetProperty(synth.unit, kMusicDevicePropertyInstrumentNumber, kSonorelUnitScopeGlobal, 7,
                                     &number, &size),
              kErrAudioUnitInvalidElement);
    VYRemoveDebugKey("music", "note16");
}

// A bank that fails to load must not take the user collection down with it: its instruments are
// still found and still play.
TEST(SynthUnitIndexes, MissingBankLeavesTheUserCollection) {
    VYSetDebugKey("music", "note16", "1");
    Synth synth(TestDataPath("/music/no-such-bank.sf2"));
    ASSERT_EQ(VYMusicDeviceSetUserCollection(synth.unit, UserCollection()), kErrNone);
    EXPECT_NE(synth.Prepare(0), kErrNone);
    // Asked a second time, the unit gives the cause of the failed load again and does not fall
    // back to "no instrument".
    EXPECT_NE(synth.Prepare(0), kErrMusicDeviceNoInstrument);  // the load's status is kept
    EXPECT_EQ(synth.Prepare(25600), kErrNone);
    synth.Note(25600, 0, 60, 100, 0);
    synth.Note(0, 1, 60, 100, 0);  // the bank's piano: nothing
    const auto out = synth.Render(4096);
    // Just the user instrument can be the source of this sound. The first 1024 frames are left out
    // of the measurement.
    EXPECT_GT(Rms(out[0], 1024, 4096), 0.05);
    VYRemoveDebugKey("music", "note16");
}

// DLS connections the engine cannot express are listed per region; those it converts, and those its
// own defaults already make, are not.
TEST(SynthUnitIndexes, UnconvertedConnectionsListed) {
    // VYBankRef points to a const collection. Casting that away is valid here because
    // UserCollection made the object as a non-const one.
    auto c = std::const_pointer_cast<VYBankCollection>(UserCollection());
    VYBankArticulation art;
    art.connections = {
        {0, 0, 0x104, 0, 400 << 16},         // the LFO's frequency: a generator
        {2, 0, 1, 1, -96 << 16},             // velocity to gain: the library's default
        {0x81, 0, 0x500, 0, 1200 << 16},     // the mod wheel to the filter's cutoff: a modulator
        {4, 0, 4, 0, 100 << 16},             // EG1 to pan: nothing expresses it
        {1, 0x81, 0x500, 0, 300 << 16},      // the LFO to the cutoff, by the mod wheel: a modulator
        {5, 0, 0x104, 0, 10 << 16},          // EG2 to the LFO's frequency: nothing
    };
    // Added to the second instrument alone; the first serves as the control and must report
    // nothing.
    c->instruments[1].regions[0].articulations.push_back(art);
    std::shared_ptr<const VYEngineBank> eb;
    ASSERT_EQ(VYPrepareEngineBank(c, &eb), kErrNone);
    EXPECT_TRUE(VYEngineBankUnconverted(*eb, 0).empty());
    const std::vector<VYUnconvertedConnection> left = VYEngineBankUnconverted(*eb, 1);
    // Four of the six connections are converted or already made by the library. The other two come
    // back in the order they were added.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].source, 4);
    EXPECT_EQ(left[0].destination, 4);
    EXPECT_EQ(left[1].source, 5);
    EXPECT_EQ(left[1].destination, 0x104);
    EXPECT_EQ(left[1].region, 0u);
}

// ---- Parameters ----

// The saw of the fixture bank, key 60: 22050 / 48 Hz at its root.
constexpr double kSawHz = 22050.0 / 48;

// Measures each parameter on the rendered sound, as a pitch and as a level relative to the plain
// note.
TEST(SynthUnitParameters, TuningVolumeGainAndReset) {
    struct Case {
        const char* name;
        float tuning, volume, gain;
        double hz, level;  // the pitch and the level against the plain note (NaN: not compared)
    };
    // The plain note must stay first, as the others are measured against its level. 100 cents
    // raise 459.4 Hz to about 486.7 Hz. A gain of 2 is accepted but sounds no louder than 1.
    const Case cases[] = {
        {"plain", 0, 0, 1, kSawHz, 1},
        {"tuned up 100 cents", 100, 0, 1, kSawHz * std::pow(2.0, 1.0 / 12), NAN},
        {"volume -6 dB", 0, -6, 1, kSawHz, std::pow(10.0, -6.0 / 20)},
        {"group gain 0.5", 0, 0, 0.5f, kSawHz, 0.5},
        {"group gain 2 plays as 1", 0, 0, 2, kSawHz, 1},
    };
    double plain = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new unit for each case, so that no parameter of the case before is still in force.
        Synth synth(FixtureBank(), 1);
        ASSERT_EQ(SonorelUnitSetParameter(synth.unit, kMusicDeviceParamTuning, kSonorelUnitScopeGlobal, 0, c.tuning, 0),
                  kErrNone);
        ASSERT_EQ(SonorelUnitSetParameter(synth.unit, kMusicDeviceParamVolume, kSonorelUnitScopeGlobal, 0, c.volume, 0),
                  kErrNone);
        // The gain belongs to group 5, the group the note below plays in.
        ASSERT_EQ(SonorelUnitSetParameter(synth.unit, kMusicDeviceParamGroupGain, kSonorelUnitScopeGroup, 5, c.gain, 0),
                  kErrNone);
        synth.Note(1, 5, 60, 100, 0);
        const auto out = synth.Render(16384, 1);
        // Measured from frame 8192 on, past the start of the note.
        EXPECT_NEAR(PeakFrequency(out[0], 8192, 8192, kRate), c.hz, c.hz * 0.001);  // 1.7 cents
        const double level = Rms(out[0], 8192, 16384);
        // Filled in by the first case and kept for the rest.
        if (plain == 0) plain = level;
        // The engine's attenuations are whole centibels: levels hold to 0.05 dB.
        if (!std::isnan(c.level)) {
            // Compared in decibels: a gain of 0.5 is -6.02 dB, which the engine rounds to -6.0,
            // well within the 0.05 allowed.
            EXPECT_NEAR(20 * std::log10(level / plain), 20 * std::log10(c.level), 0.05);
        }
    }
}

// A reset must silence its own group without a release tail, leave other groups sounding, and keep
// the instrument for the next note.
TEST(SynthUnitParameters, ResetStopsTheGroupAtOnce) {
    Synth synth(FixtureBank(), 1);
    synth.Note(1, 7, 60, 100, 0);
    synth.Note(1, 8, 64, 100, 0);
    synth.Render(4096, 1);
    // Group 7 alone sounds on once group 8 is reset.
    ASSERT_EQ(SonorelUnitReset(synth.unit, kSonorelUnitScopeGroup, 8), kErrNone);
    const auto out = synth.Render(8192, 1);
    EXPECT_NEAR(PeakFrequency(out[0], 0, 8192, kRate), kSawHz, 1.0);
    ASSERT_EQ(SonorelUnitReset(synth.unit, kSonorelUnitScopeGroup, 7), kErrNone);
    const auto after = synth.Render(1024, 1);
    // FluidSynth works in blocks of 64 frames. One block is left for the sound to end, and from
    // there on each frame must be exactly zero.
    for (size_t i = 64; i < after[0].size(); ++i)
        ASSERT_EQ(after[0][i], 0.0f) << i;
    // The instrument is kept: a new note plays.
    synth.Note(1, 7, 60, 100, 0);
    EXPECT_GT(Rms(synth.Render(4096, 1)[0], 1024, 4096), 0.05);
}

TEST(SynthUnitParameters, Refusals) {
    Synth synth(FixtureBank());
    // Groups run from 0 to kVYSynthMaxGroups - 1, so the constant itself is the first number
    // refused, by parameters and by notes alike.
    EXPECT_EQ(SonorelUnitSetParameter(synth.unit, kMusicDeviceParamGroupGain, kSonorelUnitScopeGroup, kVYSynthMaxGroups,
                                      1.0f, 0),
              kErrParam);
    EXPECT_EQ(VYMusicEventDispatcher_DoImmediateNote(synth.dispatcher, 0, kVYSynthMaxGroups, 60, 100, 0), kErrParam);
    // A gain of 2 is accepted elsewhere, so 4.5 tests the upper limit of the range and not the cap
    // at 1.
    EXPECT_EQ(SonorelUnitSetParameter(synth.unit, kMusicDeviceParamGroupGain, kSonorelUnitScopeGroup, 0, 4.5f, 0),
              kErrParam);
    EXPECT_EQ(SonorelUnitSetParameter(synth.unit, kMusicDeviceParamVolume, kSonorelUnitScopeGlobal, 0, 13.0f, 0),
              kErrParam);
    // An unknown parameter has a status of its own, different from that of a known one with a bad
    // value.
    EXPECT_EQ(SonorelUnitSetParameter(synth.unit, 7, kSonorelUnitScopeGroup, 0, 1.0f, 0), kErrAudioUnitInvalidParameter);
    const Float64 rate = 22050;
    // Property changes like this one belong between opening the unit and initializing it.
    EXPECT_EQ(SonorelUnitSetProperty(synth.unit, kMusicDevicePropertySampleRate, kSonorelUnitScopeGlobal, 0, &rate,
                                     sizeof rate),
              kErrStateForbids);  // initialized
}

// ---- The dispatcher ----

TEST(SynthUnitDispatcher, QueuedNotesLandOneLatencyAfterTheDeviceTime) {
    VYAudioResetDevices();
    SonorelDeviceID device = 0;
    UInt32 size = sizeof device;
    ASSERT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &device), kErrNone);
    // Time now moves just when the test steps the device, so the time read below is still the
    // current time when the note is queued.
    ASSERT_EQ(VYAudioDeviceSetHandStepped(device, true), kErrNone);
    // The latency in frames: microseconds to seconds, times the rate, rounded to a whole frame.
    const double latency = std::round(kVYMusicEventLatencyMicroseconds * 1e-6 * kRate);
    // From buffers far smaller than the onset tolerance to one much larger: the note has to land
    // at its frame inside a slice, not at a slice's edge.
    for (UInt32 buffer : {16u, 512u, 4096u}) {
        SCOPED_TRACE(buffer);
        Synth synth(FixtureBank(), 1);
        AudioTimeStamp now{};
        ASSERT_EQ(AudioDeviceGetCurrentTime(device, &now), kErrNone);
        // Moves the device off its starting time, by a different amount for each buffer size.
        ASSERT_EQ(VYAudioDeviceStep(device, 1000 + buffer), kErrNone);
        ASSERT_EQ(AudioDeviceGetCurrentTime(device, &now), kErrNone);
        // Lines the unit's clock up with the device's, so an onset counted from the start of the
        // render is the delay after queueing.
        synth.time = now.mSampleTime;
        ASSERT_EQ(VYMusicEventDispatcher_QueueNote(synth.dispatcher, 1, 0, 60, 100), kErrNone);
        const auto out = synth.Render(8192, 1, buffer);
        const long onset = Onset(out[0]);
        EXPECT_GE(onset, latency);
        // The 64 frames of slack are one block of FluidSynth.
        EXPECT_LT(onset, latency + 64);
    }
    VYAudioResetDevices();
}

TEST(SynthUnitDispatcher, ImmediateAndOfflineEvents) {
    {  // At the start of the next render.
        Synth synth(FixtureBank(), 1);
        synth.Render(kSlice, 1);
        // The unit's time is already 512, yet frame 0 is not treated as an event in the past that
        // must be dropped: the note begins with the next render.
        synth.Note(1, 0, 60, 100, 0);
        const long onset = Onset(synth.Render(4096, 1)[0]);
        EXPECT_GE(onset, 0);
        EXPECT_LT(onset, 64);
    }
    {  // At their frames, renders of the offline time on.
        Synth synth(FixtureBank(), 1);
        synth.time = 100000;
        // An absolute time, 1000 frames after the next render begins, so the onset is expected at
        // 1000 and not at 101000.
        synth.Note(1, 0, 60, 100, 100000 + 1000);
        const long onset = Onset(synth.Render(4096, 1)[0]);
        EXPECT_GE(onset, 1000);
        EXPECT_LT(onset, 1064);
    }
}

// Posts a queued note, an immediate one and, after the emptying, a queued controller. What sounds
// afterwards shows which of them were dropped.
TEST(SynthUnitDispatcher, EmptyQueueDropsQueuedEventsOnly) {
    VYAudioResetDevices();
    Synth synth(FixtureBank(), 1);
    ASSERT_EQ(VYMusicEventDispatcher_QueueNote(synth.dispatcher, 1, 0, 60, 100), kErrNone);
    // The pitch has its key in the high byte and 256ths of a semitone in the low one: 72 << 8 |
    // 128 is 18560, or key 72.5.
    ASSERT_EQ(VYMusicEventDispatcher_DoImmediateNote16(synth.dispatcher, 1, 1, 72 << 8 | 128, 100, 0), kErrNone);
    ASSERT_EQ(VYMusicEventDispatcher_EmptyQueue(synth.dispatcher), kErrNone);
    ASSERT_EQ(VYMusicEventDispatcher_QueueController(synth.dispatcher, 1, 7, 127), kErrNone);  // after: kept
    const auto out = synth.Render(16384, 1);
    // Key 72 and a half (the immediate 8.8 pitch) alone: the saw's top split, a 24-frame cycle at
    // 22050 Hz for key 84, played 11.5 semitones lower.
    EXPECT_NEAR(PeakFrequency(out[0], 8192, 8192, kRate), 22050.0 / 24 * std::pow(2.0, -11.5 / 12), 0.5);
    VYAudioResetDevices();
}

TEST(SynthUnitDispatcher, FullQueueCountsItsDrops) {
    Synth synth(FixtureBank(), 1);
    // Nothing is rendered meanwhile, so nothing drains, and exactly this many events must fit.
    for (UInt32 i = 0; i < kVYMusicEventQueueSize; ++i)
        ASSERT_EQ(VYMusicEventDispatcher_DoImmediateController(synth.dispatcher, 0, 7, 100, 0), kErrNone);
    // Each refused event returns the status at once and is also added to the unit's count, which
    // is read below.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(VYMusicEventDispatcher_DoImmediateController(synth.dispatcher, 0, 7, 100, 0), kErrQueueFull);
    UInt32 dropped = 0, size = sizeof dropped;
    ASSERT_EQ(SonorelUnitGetProperty(synth.unit, kMusicDevicePropertyDroppedEvents, kSonorelUnitScopeGlobal, 0, &dropped,
                                     &size),
              kErrNone);
    EXPECT_EQ(dropped, 10u);
    synth.Render(kSlice, 1);  // drained: room again
    EXPECT_EQ(VYMusicEventDispatcher_DoImmediateController(synth.dispatcher, 0, 7, 100, 0), kErrNone);
}

// Renders with its own loop because Synth::Render grows its output vectors, and those allocations
// would be counted.
TEST(SynthUnitRender, AllocatesNothing) {
    Synth synth(FixtureBank());
    // Sixteen notes over five instruments, with starts spread over frames 0 to 700, so that voices
    // still begin while allocations are being counted.
    for (UInt32 g : {0u, 300u})  // two engines
        for (int k = 0; k < 8; ++k) synth.Note(static_cast<UInt32>(k % 5), g, static_cast<UInt8>(48 + k * 5), 100, k * 100);
    synth.Controller(0, 224, 10000, 700);
    // The buffers and the output vector are allocated before the counting begins.
    unit_test::PlanarBuffers buffers(2, kSlice);
    std::vector<float> left(8192);
    counting_new::gAllocations = 0;
    counting_new::tCounting = true;
    for (UInt32 done = 0; done < 8192; done += kSlice) {
        AudioTimeStamp ts{};
        ts.mFlags = kSonorelTimeStampSampleTimeValid;
        ts.mSampleTime = done;
        SonorelUnitRenderActionFlags flags = 0;
        ASSERT_EQ(SonorelUnitRender(synth.unit, &flags, &ts, 0, kSlice, buffers.Reset(kSlice)), kErrNone);
        // Copies into space that already exists, where appending might allocate.
        std::memcpy(left.data() + done, buffers.List()->mBuffers[0].mData, kSlice * sizeof(float));
    }
    // Switched off before the checks, so that whatever they allocate is not counted.
    counting_new::tCounting = false;
    EXPECT_EQ(counting_new::gAllocations.load(), 0);
    // Shows that the notes did sound: a silent render would prove little about allocations.
    EXPECT_GT(Rms(left, 4096, 8192), 0.01);
}

}  // namespace
