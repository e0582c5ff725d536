// The DLS collection calls: instruments built through them equal, field by field, their twins in the
// committed DLS bank (tests/data/music/make_banks.py) and render as those twins do through the unit;
// each numbered articulation parameter lands on the connection it names; the records' checks, stale
// and mismatched references, and the read-only references of a bank's instruments (property 1992).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "host/interfaces/audio_unit_glue.h"
#include "host/memory/memory.h"
#include "host/music/dls_calls.h"
#include "host/music/music_event_dispatcher.h"
#include "host/music/synth_unit.h"
#include "tests/host/audio/unit_test_helpers.h"
#include "tests/support/test_data.h"

namespace {

// Drives a synth unit through its collection calls and reads the result back in two ways: as a
// bank model from VYDLSInstrumentModel, and as sound from Play. Synth owns one unit and its
// dispatcher, and the collection belongs to that unit, so references last no longer than the Synth
// they came from. AddWaves has to fill a fresh collection before AddInstrument links regions to
// waves, because the regions name waves by the file's indexes. The tests build their own Synth
// objects, so no collection carries over from one test to another.
constexpr double kRate = 44100;
constexpr UInt32 kSlice = 512;
// Instruments built here are addressed as bank * 256 + program, so user program 3 answers at index
// 100 * 256 + 3 = 25603, clear of the file's indexes in kTwins.
constexpr UInt32 kUserBank = 100;
constexpr UInt32 kINAM = FourCC("INAM");

std::string FixtureBank() { return TestDataPath("/music/bank.dls"); }

// A unit opened with the fixture bank, plus the dispatcher that feeds it notes. Not meant to be
// copied: the destructor closes both handles.
struct Synth {
    SonorelUnit unit = nullptr;
    VYMusicEventDispatcherRef dispatcher = nullptr;
    // The sample time of the next slice. It runs on across calls of Play, so a second note
    // continues the unit's timeline instead of jumping back to 0.
    double time = 0;

    // The bank file and output format are set before the unit is initialized. Failures are
    // recorded with EXPECT because gtest's ASSERT macros return from the function and do not
    // compile in a constructor.
    Synth() {
        const ComponentDescription d{kSonorelUnitTypeMusicDevice, kSonorelUnitSubTypeDLSSynth, kVistrelManufacturer, 0,
                                     0};
        EXPECT_EQ(VYRegisterHostMusicUnits(), kErrNone);
        EXPECT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &unit), kErrNone);
        const std::string bank = FixtureBank();
        // The size counts the terminating zero, hence the + 1.
        EXPECT_EQ(SonorelUnitSetProperty(unit, kVYMusicDevicePropertyBankFile, kSonorelUnitScopeGlobal, 0,
                                         bank.c_str(), static_cast<UInt32>(bank.size() + 1)),
                  kErrNone);
        EXPECT_EQ(unit_test::SetFormat(unit, kSonorelUnitScopeOutput, 0, unit_test::Planar(kRate, 2)), kErrNone);
        EXPECT_EQ(SonorelUnitInitialize(unit), kErrNone);
        EXPECT_EQ(VYMusicEventDispatcher_New(unit, &dispatcher), kErrNone);
    }
    ~Synth() {
        // The dispatcher was made on the unit, so it goes first, while the unit is still open.
        VYMusicEventDispatcher_Delete(dispatcher);
        CloseComponent(unit);
    }
    // On failure this records the error and returns 0, the value References expects the calls to
    // refuse.
    DLSCollectionRef Collection() {
        UInt32 ref = 0, size = sizeof ref;
        EXPECT_EQ(SonorelUnitGetProperty(unit, kMusicDevicePropertyUserCollection, kSonorelUnitScopeGlobal, 0, &ref,
                                         &size),
                  kErrNone);
        return ref;
    }
    // Hands the status back instead of checking it, so that the caller can stop its test with
    // ASSERT. `index` travels as the property's element.
    VYStatus InstrumentRef(UInt32 index, UInt32* ref) {
        UInt32 size = sizeof *ref;
        return SonorelUnitGetProperty(unit, kMusicDevicePropertyInstrumentRef, kSonorelUnitScopeGlobal, index, ref,
                                      &size);
    }
    // Key `key` of `index` held for `hold` frames, rendered for `frames` (one channel).
    std::vector<float> Play(UInt32 index, UInt8 key, size_t hold, size_t frames) {
        // Both events are queued before any rendering: velocity 100 at frame 0 starts the note and
        // velocity 0 at frame `hold` ends it. With a hold of 4096 the end falls eight slices
        // later, so the dispatcher has to keep it across renders.
        EXPECT_EQ(VYMusicEventDispatcher_DoImmediateNote(dispatcher, index, 0, key, 100, 0), kErrNone);
        EXPECT_EQ(VYMusicEventDispatcher_DoImmediateNote(dispatcher, index, 0, key, 0, static_cast<UInt32>(hold)),
                  kErrNone);
        std::vector<float> out;
        unit_test::PlanarBuffers buffers(2, kSlice);
        for (size_t done = 0; done < frames; done += kSlice) {
            // The last slice is cut to what is left: 1000 frames would render as 512 and then 488.
            const UInt32 n = static_cast<UInt32>(std::min<size_t>(kSlice, frames - done));
            AudioTimeStamp ts{};
            ts.mFlags = kSonorelTimeStampSampleTimeValid;
            ts.mSampleTime = time;
            SonorelUnitRenderActionFlags flags = 0;
            EXPECT_EQ(SonorelUnitRender(unit, &flags, &ts, 0, n, buffers.Reset(n)), kErrNone);
            // The first buffer is the channel returned; the second is rendered but not looked at.
            const float* p = static_cast<const float*>(buffers.List()->mBuffers[0].mData);
            out.insert(out.end(), p, p + n);
            time += n;
        }
        return out;
    }
};

// Every wave of the file, in its order, as the calls' float waves: the wave IDs are the file's indexes.
void AddWaves(DLSCollectionRef c, const VYBankCollection& file) {
    for (size_t i = 0; i < file.waves.size(); ++i) {
        const VYBankWave& w = file.waves[i];
        // The buffer comes from NewPtr and is not disposed here, since an accepted wave's data
        // belongs to the collection.
        Ptr data = NewPtr(static_cast<Size>(w.frames) * 4);
        ASSERT_NE(data, nullptr);
        for (uint32_t f = 0; f < w.frames; ++f) {
            const float v = w.samples[f] / 256.0f;
            std::memcpy(data + size_t{f} * 4, &v, 4);
        }
        // The channel count and sample width are left at the record's defaults.
        DLSWaveRecord rec;
        rec.samplesPerSecond = w.rate;
        rec.averageBytesPerSecond = w.rate * 4;
        rec.data = data;
        rec.dataSize = w.frames * 4;
        // Starts at a value unlike the expected ID, so a call that leaves it unwritten shows up
        // for the first waves.
        UInt32 id = 99;
        ASSERT_EQ(NewDLSWave(c, &rec, &id), kErrNone);
        EXPECT_EQ(id, i);
    }
}

// What one region needs. `wave` is the wave's ID in the collection, as NewDLSWave returned it.
struct RegionRecipe {
    DLSRegionHeader header;
    WaveSampleInfo info;
    UInt32 wave;
};

// Makes an instrument at `program` of kUserBank, names it and adds its regions in the given order,
// which the field comparison depends on. The parameters go to the instrument's own articulations,
// not to those of a region.
DLSInstrumentRef AddInstrument(DLSCollectionRef c, UInt32 program, const char* name,
                               const std::vector<RegionRecipe>& regions,
                               const std::vector<std::pair<UInt32, SInt32>>& parameters = {}) {
    DLSInstrumentRef ins = 0;
    EXPECT_EQ(NewDLSInstrument(c, &ins), kErrNone);
    EXPECT_EQ(DLSInstrumentSetLocale(ins, program, kUserBank), kErrNone);
    DLSInfoRef info = 0;
    EXPECT_EQ(DLSInstrumentGetInfo(ins, &info), kErrNone);
    EXPECT_EQ(DLSInfoAdd(info, kINAM, name), kErrNone);
    if (!parameters.empty()) {
        DLSArticulationsRef art = 0;
        EXPECT_EQ(DLSInstrumentGetArticulations(ins, &art), kErrNone);
        for (auto [p, v] : parameters) EXPECT_EQ(DLSArticulationsSetParameter(art, p, v), kErrNone);
    }
    for (const RegionRecipe& r : regions) {
        DLSRegionRef region = 0;
        EXPECT_EQ(NewDLSRegion(ins, &region), kErrNone);
        EXPECT_EQ(DLSRegionSetRegionHeader(region, &r.header), kErrNone);
        EXPECT_EQ(DLSRegionSetWaveSampleInfo(region, &r.info), kErrNone);
        DLSWaveLink link;
        link.tableIndex = r.wave;
        EXPECT_EQ(DLSRegionSetWaveLinkInfo(region, &link), kErrNone);
    }
    return ins;
}

// Velocity range and options keep the header's defaults; the twin test compares them with the
// file's, so those defaults matter.
DLSRegionHeader Keys(UInt16 lo, UInt16 hi, UInt16 group = 0) {
    DLSRegionHeader h;
    h.keyLow = lo;
    h.keyHigh = hi;
    h.keyGroup = group;
    return h;
}
// The loop start is not set and keeps its default; `fine` and `attenuation` are passed on
// unscaled.
WaveSampleInfo Sample(SInt16 unity, UInt32 loopLength, SInt16 fine = 0, SInt32 attenuation = 0) {
    WaveSampleInfo s;
    s.unityNote = unity;
    s.fineTune = fine;
    s.attenuation = attenuation;
    s.loopLength = loopLength;
    return s;
}
// Time as 16.16 fixed-point timecents: 1 s gives 0, 2 s gives 1200 * 65536 and 0.5 s gives the
// negative of that. `seconds` must be above zero, as the logarithm of 0 is not finite; cases that
// need the lowest value pass INT32_MIN directly.
SInt32 Timecents(double seconds) { return static_cast<SInt32>(std::lround(1200 * std::log2(seconds) * 65536)); }

// The fixture's instruments as the script describes them, built through the calls; each pairs with its
// file index (note16 on: the kit at 256) and a key to play.
struct Twin {
    const char* name;
    UInt32 fileIndex;
    UInt32 userProgram;
    UInt8 key;
};
// The keys pick particular regions: 60 falls in the saw's middle one, 42 in the kit's second, and
// 64 lies two keys above the pluck's unity note.
const Twin kTwins[] = {{"Sine", 0, 0, 69}, {"Saw", 1, 1, 60}, {"Pluck", 2, 2, 64}, {"Kit", 256, 3, 42}};

// The collection must hold no waves yet, or the wave numbers below would point elsewhere. The
// sine's parameters come in the calls' own units: sustain 50 is percent, vibrato frequency 5000 is
// thousandths of a hertz (5 Hz), and vibrato to pitch 32768 is half a semitone in 16.16, so 50
// cents.
void BuildTwins(DLSCollectionRef c, const VYBankCollection& file) {
    AddWaves(c, file);
    // Waves: 0 sine, 1-3 saws, 4 pluck, 5-6 the stereo pair, 7 kick.
    AddInstrument(c, 0, "Sine", {{Keys(0, 127), Sample(69, 32), 0}},
                  {{kVYDLSParamEG1Attack, Timecents(0.010)},
                   {kVYDLSParamEG1Decay, Timecents(0.200)},
                   {kVYDLSParamEG1Sustain, 50},
                   {kVYDLSParamEG1Release, Timecents(0.300)},
                   {kVYDLSParamVibratoFrequency, 5000},
                   {kVYDLSParamVibratoToPitch, 32768}});
    // The three key ranges meet without a gap or overlap: 47 to 48 and 71 to 72.
    AddInstrument(c, 1, "Saw",
                  {{Keys(0, 47), Sample(40, 96), 1}, {Keys(48, 71), Sample(60, 48), 2}, {Keys(72, 127), Sample(84, 24), 3}});
    AddInstrument(c, 2, "Pluck", {{Keys(0, 127), Sample(62, 0, -5, -65536), 4}});
    // Both kit regions use wave 7 with unity note 36; the second also sets key group 1.
    AddInstrument(c, 3, "Kit", {{Keys(36, 36), Sample(36, 0), 7}, {Keys(42, 46, 1), Sample(36, 0), 7}});
}

// Returns a pointer into `c`, valid while the bank lives, or nullptr if no instrument has the
// name. The first match wins.
const VYBankInstrument* ByName(const VYBankCollection& c, const std::string& name) {
    for (const VYBankInstrument& i : c.instruments)
        if (i.Name() == name) return &i;
    return nullptr;
}

// Flattens the articulation blocks into one sorted list, so that neither the grouping nor the
// order of connections affects the comparison. Scale and transform are not part of the key: two
// connections that agree in source, control and destination could come out in either order.
std::vector<VYBankConnection> Sorted(const std::vector<VYBankArticulation>& arts) {
    std::vector<VYBankConnection> v;
    for (const VYBankArticulation& a : arts) v.insert(v.end(), a.connections.begin(), a.connections.end());
    std::sort(v.begin(), v.end(), [](const VYBankConnection& a, const VYBankConnection& b) {
        return std::tie(a.source, a.control, a.destination) < std::tie(b.source, b.control, b.destination);
    });
    return v;
}

TEST(DLSCalls, InstrumentsEqualTheirFileTwinsFieldByField) {
    VYBankRef file;
    ASSERT_EQ(VYLoadBankFile(FixtureBank().c_str(), &file), kErrNone);
    Synth synth;
    BuildTwins(synth.Collection(), *file);
    for (const Twin& t : kTwins) {
        SCOPED_TRACE(t.name);
        UInt32 ref = 0;
        // The unit finds the instrument by the bank and program given to DLSInstrumentSetLocale,
        // so this also checks that the locale took effect.
        ASSERT_EQ(synth.InstrumentRef(kUserBank * 256 + t.userProgram, &ref), kErrNone);
        VYBankRef model;
        uint32_t index = 0;
        ASSERT_EQ(VYDLSInstrumentModel(ref, &model, &index), kErrNone);
        ASSERT_NE(model->origin, nullptr);  // the calls' collection, not the bank file
        // `got` refers into the model, so `model` has to stay in scope while it is used.
        const VYBankInstrument& got = model->instruments[index];
        const VYBankInstrument* want = ByName(*file, t.name);
        ASSERT_NE(want, nullptr);
        UInt32 program = 0, bank = 0;
        EXPECT_EQ(DLSInstrumentGetLocale(ref, &program, &bank), kErrNone);
        EXPECT_EQ(program, t.userProgram);
        EXPECT_EQ(bank, kUserBank);
        EXPECT_EQ(got.Name(), want->Name());
        // ASSERT, because the loop below indexes both lists with the same i.
        ASSERT_EQ(got.regions.size(), want->regions.size());
        for (size_t i = 0; i < got.regions.size(); ++i) {
            SCOPED_TRACE(i);
            const VYBankRegion &a = got.regions[i], &b = want->regions[i];
            EXPECT_EQ(std::tie(a.keyLow, a.keyHigh, a.velocityLow, a.velocityHigh, a.options, a.keyGroup, a.layer),
                      std::tie(b.keyLow, b.keyHigh, b.velocityLow, b.velocityHigh, b.options, b.keyGroup, b.layer));
            EXPECT_EQ(std::tie(a.sampleInfo.unityNote, a.sampleInfo.fineTune, a.sampleInfo.attenuation,
                               a.sampleInfo.options),
                      std::tie(b.sampleInfo.unityNote, b.sampleInfo.fineTune, b.sampleInfo.attenuation,
                               b.sampleInfo.options));
            ASSERT_EQ(a.sampleInfo.loops.size(), b.sampleInfo.loops.size());
            for (size_t l = 0; l < a.sampleInfo.loops.size(); ++l)
                EXPECT_EQ(std::tie(a.sampleInfo.loops[l].start, a.sampleInfo.loops[l].length),
                          std::tie(b.sampleInfo.loops[l].start, b.sampleInfo.loops[l].length));
            EXPECT_EQ(std::tie(a.waveLink.options, a.waveLink.phaseGroup, a.waveLink.channel, a.waveLink.tableIndex),
                      std::tie(b.waveLink.options, b.waveLink.phaseGroup, b.waveLink.channel, b.waveLink.tableIndex));
            const VYBankWave &wa = model->waves[a.waveLink.tableIndex], &wb = file->waves[b.waveLink.tableIndex];
            EXPECT_EQ(wa.rate, wb.rate);
            ASSERT_EQ(wa.frames, wb.frames);
            // The comparison runs past the last frame through the guard frames, so those have to
            // match the file's as well.
            EXPECT_TRUE(std::equal(wa.samples, wa.samples + wa.frames + kVYBankGuardFrames, wb.samples));
        }
        // These are the instruments' own articulations, which is where AddInstrument puts its
        // parameters.
        const std::vector<VYBankConnection> ca = Sorted(got.articulations), cb = Sorted(want->articulations);
        ASSERT_EQ(ca.size(), cb.size());
        for (size_t i = 0; i < ca.size(); ++i) {
            EXPECT_EQ(std::tie(ca[i].source, ca[i].control, ca[i].destination, ca[i].transform),
                      std::tie(cb[i].source, cb[i].control, cb[i].destination, cb[i].transform));
            // The script takes absolute pitch over 8.176 Hz, the calls over 440 Hz at 6900 cents: 0.05
            // cents apart.
            EXPECT_NEAR(ca[i].scale, cb[i].scale, ca[i].destination == 0x114 ? 0.05 * 65536 : 0);
        }
    }
}

TEST(DLSCalls, InstrumentsRenderAsTheirFileTwins) {
    VYBankRef file;
    ASSERT_EQ(VYLoadBankFile(FixtureBank().c_str(), &file), kErrNone);
    for (const Twin& t : kTwins) {
        SCOPED_TRACE(t.name);
        // Two fresh units per twin, so both renderings start at sample time 0 with no earlier
        // notes sounding.
        Synth fromFile, fromCalls;
        BuildTwins(fromCalls.Collection(), *file);  // while the unit is initialized and playing
        // The note is held for 8 slices and followed for 24 more, so the release is compared too,
        // about 0.28 s of it.
        const std::vector<float> a = fromFile.Play(t.fileIndex, t.key, 4096, 16384);
        const std::vector<float> b = fromCalls.Play(kUserBank * 256 + t.userProgram, t.key, 4096, 16384);
        ASSERT_EQ(a.size(), b.size());
        double peak = 0, diff = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            peak = std::max(peak, double{std::fabs(a[i])});
            diff = std::max(diff, double{std::fabs(a[i] - b[i])});
        }
        // Without this, two silent renderings would pass as equal.
        EXPECT_GT(peak, 0.01);
        // Sample-exact, but for the sine's vibrato rate (0.05 cents apart, above).
        EXPECT_LE(diff, std::string(t.name) == "Sine" ? 1e-3 * peak : 0.0);
    }
}

TEST(DLSCalls, ParametersLandOnTheirConnections) {
    // One parameter set on a region, and the single connection it must turn into. Control and
    // transform are expected to be 0 throughout, so they have no column.
    struct Case {
        UInt32 parameter;
        SInt32 value;
        uint16_t source, destination;
        int32_t scale;
    };
    // 440 Hz is 6900 cents in 16.16.
    const int32_t a440 = 6900 * 65536;
    // The rows show each conversion. Frequencies become cents: 880000 is an octave over 440 Hz, so
    // 6900 + 1200. Sustain turns percent into tenths, 75 to 750, and stops at 1000 for 150. The
    // two pitch depths turn semitones into cents, 2 to 200 and -0.5 to -50. Pan stops at 500 for
    // 900. Times and tuning pass through unchanged.
    const Case cases[] = {
        {kVYDLSParamLFOFrequency, 440000, 0, 0x104, a440},
        {kVYDLSParamLFODelay, Timecents(0.5), 0, 0x105, Timecents(0.5)},
        {kVYDLSParamVibratoFrequency, 880000, 0, 0x114, a440 + 1200 * 65536},
        {kVYDLSParamVibratoDelay, INT32_MIN, 0, 0x115, INT32_MIN},
        {kVYDLSParamEG1Attack, INT32_MIN, 0, 0x206, INT32_MIN},
        {kVYDLSParamEG1Decay, 0, 0, 0x207, 0},
        {kVYDLSParamEG1Sustain, 75, 0, 0x20A, 750 * 65536},
        {kVYDLSParamEG1Sustain, 150, 0, 0x20A, 1000 * 65536},
        {kVYDLSParamEG1Release, Timecents(2), 0, 0x209, 1200 * 65536},
        {kVYDLSParamLFOToPitch, 2 * 65536, 1, 3, 200 * 65536},
        {kVYDLSParamVibratoToPitch, -65536 / 2, 9, 3, -50 * 65536},
        {kVYDLSParamTuning, 25 * 65536, 0, 3, 25 * 65536},
        {kVYDLSParamPan, -250, 0, 4, -250 * 65536},
        {kVYDLSParamPan, 900, 0, 4, 500 * 65536},
    };
    Synth synth;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parameter << " " << c.value);
        DLSInstrumentRef ins = 0;
        DLSRegionRef region = 0;
        DLSArticulationsRef art = 0;
        // A new instrument per case keeps earlier cases' connections out of the counts below. They
        // pile up in one collection, so the model must be read at `index`.
        ASSERT_EQ(NewDLSInstrument(synth.Collection(), &ins), kErrNone);
        ASSERT_EQ(NewDLSRegion(ins, &region), kErrNone);
        ASSERT_EQ(DLSRegionGetArticulations(region, &art), kErrNone);
        // Set twice: the second replaces the first.
        ASSERT_EQ(DLSArticulationsSetParameter(art, c.parameter, 12345), kErrNone);
        ASSERT_EQ(DLSArticulationsSetParameter(art, c.parameter, c.value), kErrNone);
        VYBankRef model;
        uint32_t index = 0;
        ASSERT_EQ(VYDLSInstrumentModel(ins, &model, &index), kErrNone);
        const VYBankRegion& r = model->instruments[index].regions.at(0);
        ASSERT_EQ(r.articulations.size(), 1u);
        // One connection after two settings shows that the second value replaced the first and was
        // not appended.
        ASSERT_EQ(r.articulations[0].connections.size(), 1u);
        const VYBankConnection& got = r.articulations[0].connections[0];
        EXPECT_EQ(got.source, c.source);
        EXPECT_EQ(got.control, 0);
        EXPECT_EQ(got.destination, c.destination);
        EXPECT_EQ(got.transform, 0);
        EXPECT_EQ(got.scale, c.scale);
        // A region's parameter must not appear on the instrument as well.
        EXPECT_TRUE(model->instruments[index].articulations.empty());
    }
    // A number naming no connection is kept and changes nothing.
    DLSInstrumentRef ins = 0;
    DLSArticulationsRef art = 0;
    ASSERT_EQ(NewDLSInstrument(synth.Collection(), &ins), kErrNone);
    ASSERT_EQ(DLSInstrumentGetArticulations(ins, &art), kErrNone);
    ASSERT_EQ(DLSArticulationsSetParameter(art, 77, 5), kErrNone);
    VYBankRef model;
    uint32_t index = 0;
    ASSERT_EQ(VYDLSInstrumentModel(ins, &model, &index), kErrNone);
    ASSERT_EQ(model->instruments[index].articulations.size(), 1u);
    EXPECT_TRUE(model->instruments[index].articulations[0].connections.empty());
    EXPECT_EQ(model->instruments[index].articulations[0].otherParameters,
              (std::vector<std::pair<uint32_t, int32_t>>{{77, 5}}));
}

TEST(DLSCalls, WaveRecordsAreCheckedAndSamplesClamped) {
    Synth synth;
    const DLSCollectionRef c = synth.Collection();
    struct Case {
        const char* what;
        UInt16 channels, bits;
        UInt32 rate, size;
        bool data;
    };
    // Each row departs in one field from an acceptable record of 1 channel, 32 bits, 22050 Hz and
    // 8 bytes. Six bytes are one and a half 4-byte frames.
    const Case bad[] = {
        {"16 bits", 1, 16, 22050, 8, true}, {"two channels", 2, 32, 22050, 8, true},
        {"part of a frame", 1, 32, 22050, 6, true}, {"rate 0", 1, 32, 0, 8, true},
        {"rate past 384 kHz", 1, 32, 384001, 8, true}, {"no data", 1, 32, 22050, 8, false},
    };
    // One buffer serves all the rows, which works because a refused record leaves it with the
    // caller.
    Ptr buffer = NewPtr(8);
    for (const Case& b : bad) {
        SCOPED_TRACE(b.what);
        DLSWaveRecord rec;
        rec.channels = b.channels;
        rec.bitsPerSample = b.bits;
        rec.samplesPerSecond = b.rate;
        rec.dataSize = b.size;
        rec.data = b.data ? buffer : nullptr;
        UInt32 id = 7;
        EXPECT_EQ(NewDLSWave(c, &rec, &id), kErrParam);
        // A refused call leaves the caller's ID untouched.
        EXPECT_EQ(id, 7u);
    }
    DisposePtr(buffer);  // still the caller's after a refusal

    // Scaled by 256, these give 51200 and -76800, which clamp to the 16-bit limits, then NaN,
    // which becomes 0, then 32767 and -32768, which just fit. The last is exactly 0.5 and must
    // give 1, so the conversion rounds and does not truncate.
    const float values[] = {200.0f, -300.0f, NAN, 127.99609375f, -128.0f, 0.5f / 256};
    Ptr data = NewPtr(sizeof values);
    std::memcpy(data, values, sizeof values);
    DLSWaveRecord rec;
    rec.samplesPerSecond = 22050;
    rec.data = data;
    rec.dataSize = sizeof values;
    UInt32 id = 7;
    ASSERT_EQ(NewDLSWave(c, &rec, &id), kErrNone);  // the buffer goes with the collection
    // The model is reached through an instrument's reference, so an empty instrument is made just
    // to look at the wave.
    DLSInstrumentRef ins = 0;
    ASSERT_EQ(NewDLSInstrument(c, &ins), kErrNone);
    VYBankRef model;
    uint32_t index = 0;
    ASSERT_EQ(VYDLSInstrumentModel(ins, &model, &index), kErrNone);
    const VYBankWave& w = model->waves.at(id);
    EXPECT_EQ(w.frames, 6u);
    const int16_t want[] = {32767, -32768, 0, 32767, -32768, 1};
    EXPECT_TRUE(std::equal(want, want + 6, w.samples));
    EXPECT_TRUE(std::all_of(w.samples + 6, w.samples + 6 + kVYBankGuardFrames, [](int16_t s) { return s == 0; }));
}

TEST(DLSCalls, LoopsAndLinksOutsideTheWavesAreDropped) {
    Synth synth;
    const DLSCollectionRef c = synth.Collection();
    Ptr data = NewPtrClear(100 * 4);
    DLSWaveRecord rec;
    rec.samplesPerSecond = 22050;
    rec.data = data;
    rec.dataSize = 100 * 4;
    UInt32 wave = 0;
    ASSERT_EQ(NewDLSWave(c, &rec, &wave), kErrNone);
    struct Case {
        UInt32 loopStart, loopLength, table;
        size_t loops;
        int32_t link;
    };
    // The wave has 100 frames. A loop of 10 + 90 ends exactly at its end and stays; 10 + 91 runs
    // one frame over, and a start at 100 is already outside. Table 5 names no wave, and 0x80000000
    // does not fit a signed index: both links become -1 and lose their loop.
    const Case cases[] = {{10, 90, wave, 1, 0}, {10, 91, wave, 0, 0}, {100, 1, wave, 0, 0}, {0, 10, 5, 0, -1},
                          {0, 10, 0x80000000u, 0, -1}};
    DLSInstrumentRef ins = 0;
    ASSERT_EQ(NewDLSInstrument(c, &ins), kErrNone);
    for (const Case& k : cases) {
        DLSRegionRef region = 0;
        ASSERT_EQ(NewDLSRegion(ins, &region), kErrNone);
        WaveSampleInfo info;
        info.loopStart = k.loopStart;
        info.loopLength = k.loopLength;
        DLSWaveLink link;
        link.tableIndex = k.table;
        // The setters accept the out-of-range values; the dropping shows up in the model.
        ASSERT_EQ(DLSRegionSetWaveSampleInfo(region, &info), kErrNone);
        ASSERT_EQ(DLSRegionSetWaveLinkInfo(region, &link), kErrNone);
    }
    DLSRegionRef crossed = 0;
    ASSERT_EQ(NewDLSRegion(ins, &crossed), kErrNone);
    // The cast binds the temporary to a const reference so that its address can be taken. It lives
    // until the call returns, so the pointer must not be kept beyond that.
    ASSERT_EQ(DLSRegionSetRegionHeader(crossed, &(const DLSRegionHeader&)Keys(60, 59)), kErrNone);
    VYBankRef model;
    uint32_t index = 0;
    ASSERT_EQ(VYDLSInstrumentModel(ins, &model, &index), kErrNone);
    const std::vector<VYBankRegion>& regions = model->instruments[index].regions;
    ASSERT_EQ(regions.size(), std::size(cases));  // the crossed region plays no note
    for (size_t i = 0; i < regions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(regions[i].sampleInfo.loops.size(), cases[i].loops);
        EXPECT_EQ(regions[i].waveLink.tableIndex, cases[i].link);
    }
}

TEST(DLSCalls, References) {
    VYBankRef file;
    ASSERT_EQ(VYLoadBankFile(FixtureBank().c_str(), &file), kErrNone);
    // Declared outside the block so that they outlive the Synth and can be tried again once it is
    // gone.
    DLSCollectionRef gone = 0;
    DLSInstrumentRef goneInstrument = 0;
    DLSInfoRef goneInfo = 0;
    {
        Synth synth;
        gone = synth.Collection();
        EXPECT_NE(gone, 0u);
        EXPECT_EQ(synth.Collection(), gone);  // one collection a unit
        ASSERT_EQ(NewDLSInstrument(gone, &goneInstrument), kErrNone);
        ASSERT_EQ(DLSInstrumentGetInfo(goneInstrument, &goneInfo), kErrNone);

        // A bank instrument's reference (property 1992): its info reads, nothing of it changes.
        UInt32 ref = 0, again = 0;
        ASSERT_EQ(synth.InstrumentRef(1, &ref), kErrNone);
        ASSERT_EQ(synth.InstrumentRef(1, &again), kErrNone);
        // Asking twice for one instrument gives the same reference, not a new one per query.
        EXPECT_EQ(ref, again);
        DLSInfoRef info = 0;
        ASSERT_EQ(DLSInstrumentGetInfo(ref, &info), kErrNone);
        char name[16] = "x";
        EXPECT_EQ(DLSInfoGet(info, kINAM, name, sizeof name), kErrNone);
        EXPECT_STREQ(name, "Saw");
        // An info entry that is absent is no error: the call succeeds and overwrites the earlier
        // "Saw" with an empty string.
        EXPECT_EQ(DLSInfoGet(info, FourCC("ICOP"), name, sizeof name), kErrNone);
        EXPECT_STREQ(name, "");
        // A buffer of 2 holds one character and the terminating zero; the text is cut short and
        // the call still succeeds.
        EXPECT_EQ(DLSInfoGet(info, kINAM, name, 2), kErrNone);
        EXPECT_STREQ(name, "S");
        UInt32 program = 9, bank = 9;
        EXPECT_EQ(DLSInstrumentGetLocale(ref, &program, &bank), kErrNone);
        EXPECT_EQ(program, 1u);
        EXPECT_EQ(bank, 0u);
        // Reading through this reference works, but adding info, moving the locale and adding a
        // region are all refused.
        EXPECT_EQ(DLSInfoAdd(info, kINAM, "x"), kErrParam);
        EXPECT_EQ(DLSInstrumentSetLocale(ref, 0, 0), kErrParam);
        DLSRegionRef region = 0;
        EXPECT_EQ(NewDLSRegion(ref, &region), kErrParam);

        // A reference of another kind answers -50.
        DLSInstrumentRef ins = 0;
        ASSERT_EQ(NewDLSInstrument(gone, &ins), kErrNone);
        ASSERT_EQ(NewDLSRegion(ins, &region), kErrNone);
        DLSInstrumentRef wrong = 0;
        // References of all kinds share one integer type, so the compiler cannot catch a mix-up
        // and the calls have to. Tried here are an instrument as a collection, a region as an
        // instrument and as articulations, and an instrument as a region.
        EXPECT_EQ(NewDLSInstrument(ins, &wrong), kErrParam);
        EXPECT_EQ(NewDLSRegion(region, &wrong), kErrParam);
        EXPECT_EQ(DLSArticulationsSetParameter(region, 5, 0), kErrParam);
        EXPECT_EQ(DLSRegionSetRegionHeader(ins, &(const DLSRegionHeader&)Keys(0, 1)), kErrParam);
    }
    // The unit is gone, and with it every reference of its collection.
    DLSInstrumentRef ins = 0;
    EXPECT_EQ(NewDLSInstrument(gone, &ins), kErrParam);
    EXPECT_EQ(DLSInstrumentSetLocale(goneInstrument, 0, 0), kErrParam);
    char text[4];
    EXPECT_EQ(DLSInfoGet(goneInfo, kINAM, text, sizeof text), kErrParam);
    // Numbers not obtained from a call are refused too, among them 0, the value the reference
    // variables here start with.
    for (UInt32 forged : {0u, 1u, 0xFFFFFFFFu}) EXPECT_EQ(NewDLSInstrument(forged, &ins), kErrParam);
}

}  // namespace
