// Atomic instruments into DLS instruments: the calls made and the records filled, through recording
// DLS calls; the same instruments through the synthesizer into the recording unit's real collection,
// read back from the model the DLS calls publish; hostile containers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/settings/settings.h"
#include "music/synth/atomic_instrument.h"
#include "tests/music/synth/synth_fixtures.h"
#include "tests/support/recording_music_unit.h"

using namespace synth_test;
using namespace music;
using Lines = std::vector<std::string>;

namespace {

// Recording DLS calls: every call as a line, the waves' samples kept.
struct Recorder {
    // Holds instruments, locales, info texts, articulations, regions and waves in call order.
    // Region headers, sample infos and wave links go to their own vectors without a line, so a
    // comparison of lines says nothing about them.
    Lines lines;
    std::vector<std::vector<float>> waves;
    std::vector<WaveSampleInfo> infos;
    std::vector<DLSWaveLink> links;
    std::vector<DLSRegionHeader> headers;
};
// The recording calls capture nothing and so have no place for a pointer to their recorder; they
// reach it through this global. It is null outside the life of a Recording, and a recording call
// made then would dereference null.
Recorder* gRec = nullptr;
// Refs count up from 101 and are not reset between tests. They stay clear of 1 and 2, the fixed
// refs that the articulation calls hand out.
UInt32 gNext = 100;

void Say(const std::string& s) { gRec->lines.push_back(s); }
// The entries are matched to the members of AIDlsCalls by position, so their order must follow
// that type. Each call succeeds, which means that these tests follow the paths without DLS errors.
const AIDlsCalls kRecording{
    [](DLSCollectionRef, DLSInstrumentRef* out) -> VYStatus {
        *out = ++gNext;
        Say("instrument");
        return kErrNone;
    },
    [](DLSInstrumentRef, UInt32 a, UInt32 b) -> VYStatus {
        Say("locale " + std::to_string(a) + " " + std::to_string(b));
        return kErrNone;
    },
    [](DLSInstrumentRef, DLSInfoRef* out) -> VYStatus {
        *out = ++gNext;
        return kErrNone;
    },
    [](DLSInfoRef, UInt32 key, const char* text) -> VYStatus {
        Say("info " + std::to_string(key) + " " + text);
        return kErrNone;
    },
    [](DLSInstrumentRef, DLSArticulationsRef* out) -> VYStatus {
        *out = 1;  // the instrument's
        return kErrNone;
    },
    [](DLSArticulationsRef art, UInt32 p, SInt32 v) -> VYStatus {
        // The two fixed refs tell the levels apart: 1 is the instrument's list and gives "iart",
        // anything else gives "rart".
        Say((art == 1 ? "iart " : "rart ") + std::to_string(p) + " = " + std::to_string(v));
        return kErrNone;
    },
    [](DLSInstrumentRef, DLSRegionRef* out) -> VYStatus {
        *out = ++gNext;
        Say("region");
        return kErrNone;
    },
    [](DLSRegionRef, const DLSRegionHeader* h) -> VYStatus {
        gRec->headers.push_back(*h);
        return kErrNone;
    },
    [](DLSRegionRef, DLSArticulationsRef* out) -> VYStatus {
        *out = 2;
        return kErrNone;
    },
    [](DLSRegionRef, const WaveSampleInfo* i) -> VYStatus {
        gRec->infos.push_back(*i);
        return kErrNone;
    },
    [](DLSRegionRef, const DLSWaveLink* l) -> VYStatus {
        gRec->links.push_back(*l);
        return kErrNone;
    },
    [](DLSCollectionRef, const DLSWaveRecord* w, UInt32* id) -> SInt16 {
        // The samples are floats and dataSize counts bytes, hence the division by 4: 1600 bytes
        // are 400 samples.
        const auto* f = reinterpret_cast<const float*>(w->data);
        gRec->waves.emplace_back(f, f + w->dataSize / 4);
        Say("wave " + std::to_string(w->samplesPerSecond) + " " + std::to_string(w->averageBytesPerSecond) + " " +
            std::to_string(w->dataSize));
        // The call takes over the sample block and frees it, so the copy into waves has to come
        // first. The id handed back is the wave's index in waves, which the links later carry as
        // tableIndex.
        DisposePtr(w->data);
        *id = static_cast<UInt32>(gRec->waves.size() - 1);
        return kErrNone;
    },
};

// Makes its recorder the current one for its lifetime. Two must not overlap, because the second
// takes over gRec and whichever ends first sets it to null.
struct Recording {
    Recorder rec;
    Recording() { gRec = &rec; }
    ~Recording() { gRec = nullptr; }
};

// Builds a container, converts it through the recording calls and returns a copy of what was
// recorded. The copy is made before the Recording ends, so the result stays valid after gRec is
// null and the container is gone.
Recorder Convert(const Instrument& ins) {
    Recording r;
    VYAtomContainer c = Build(ins);
    DLSInstrumentRef ref = 0;
    EXPECT_EQ(AddAtomicInstrumentToDlsCollection(c, 1, &ref, kRecording), kErrNone);
    VYDisposeAtomContainer(c);
    return r.rec;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

}  // namespace

// Runs each format through a one-range instrument and compares the mono float wave that arrives.
// Samples counts across channels, so a stereo range of 4 gives 2 frames.
TEST(AtomicInstrumentWaves, SampleConversionsTable) {
    struct Case {
        const char* name;
        OSType format;
        int16_t channels, bits;
        int32_t samples;
        std::vector<uint8_t> data;
        std::vector<float> expected;
    };
    // Floats are on the 8-bit scale, so 16-bit values are divided by 256: 0x7FFF gives 32767 / 256
    // = 127.99609375. Raw bytes are offset by 128, so 0x80 is 0 and 0xFF is 127. Stereo 16-bit
    // frames are averaged: -128 and 0 give -64. A format or width without a conversion gives
    // silence of the full length.
    const Case cases[] = {
        {"raw", FourCC("raw "), 1, 8, 3, Bytes({0x80, 0x00, 0xFF}), {0.0f, -128.0f, 127.0f}},
        {"twos 8", FourCC("twos"), 1, 8, 3, Bytes({0x80, 0x00, 0x7F}), {-128.0f, 0.0f, 127.0f}},
        {"other 8", FourCC("ulaw"), 1, 8, 2, Bytes({0x80, 0x10}), {0.0f, 0.0f}},
        {"twos 16 mono", FourCC("twos"), 1, 16, 2, Bytes({0x7F, 0xFF, 0x80, 0x00}), {127.99609375f, -128.0f}},
        {"sowt 16 mono", FourCC("sowt"), 1, 16, 2, Bytes({0xFF, 0x7F, 0x00, 0x80}), {127.99609375f, -128.0f}},
        {"twos 16 stereo", FourCC("twos"), 2, 16, 4, Bytes({0x7F, 0xFF, 0x7F, 0xFF, 0x80, 0x00, 0x00, 0x00}),
         {127.99609375f, -64.0f}},
        {"sowt 16 stereo", FourCC("sowt"), 2, 16, 4, Bytes({0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00}),
         {127.99609375f, -64.0f}},
        // 8-bit data is one byte a frame whatever the channel count.
        {"raw stereo", FourCC("raw "), 2, 8, 4, Bytes({0x81, 0x82, 0x83, 0x84}), {1.0f, 2.0f}},
        {"24 bits", FourCC("twos"), 1, 24, 2, Bytes({1, 2, 3, 4, 5, 6}), {0.0f, 0.0f}},
        // Fewer than one channel counts as one.
        {"no channels", FourCC("twos"), 0, 16, 2, Bytes({0x01, 0x00, 0x02, 0x00}), {1.0f, 2.0f}},
        {"negative channels", FourCC("raw "), -2, 8, 2, Bytes({0x81, 0x7F}), {1.0f, -1.0f}},
        // A data atom shorter than its description: the frames it holds, then silence.
        {"short data", FourCC("twos"), 1, 16, 4, Bytes({0x01, 0x00, 0x02}), {1.0f, 0.0f, 0.0f, 0.0f}},
        {"negative count", FourCC("twos"), 1, 16, -4, Bytes({0x01, 0x00}), {}},
    };
    for (const Case& c : cases) {
        Instrument ins;
        Range r;
        r.format = c.format;
        r.channels = c.channels;
        r.bits = c.bits;
        r.samples = c.samples;
        ins.ranges = {r};
        ins.data = {c.data};
        const Recorder rec = Convert(ins);
        // A wave is expected in every case, even for the negative count, where it is empty.
        ASSERT_EQ(rec.waves.size(), 1u) << c.name;
        EXPECT_EQ(rec.waves[0], c.expected) << c.name;
    }
}

TEST(AtomicInstrumentWaves, TheRecordsAsFilled) {
    Instrument ins;
    ins.tone = Tone(0, 1, FourCC("ss  "), "Sine");
    Range mono;
    mono.format = FourCC("twos");
    mono.samples = 400;
    mono.loopStart = 100;
    mono.loopEnd = 100;  // no loop
    mono.pitchNormal = 60;
    mono.pitchLow = 10;
    mono.pitchHigh = 70;
    // This is 22050.5 in 16.16 fixed point; the recorded rate is 22050, so the fraction is
    // dropped.
    mono.rate = (22050u << 16) | 0x8000;
    Range stereo = mono;
    stereo.channels = 2;
    stereo.samples = 800;
    // The range's loop points count samples across both channels, while the record counts frames:
    // 200 to 600 becomes a start of 100 and a length of 200.
    stereo.loopStart = 200;
    stereo.loopEnd = 600;
    stereo.dataID = 2;
    stereo.inHolder = true;
    stereo.pitchLow = 71;
    stereo.pitchHigh = 127;
    ins.ranges = {mono, stereo};
    ins.data = {std::vector<uint8_t>(800), std::vector<uint8_t>(1600)};
    const Recorder rec = Convert(ins);
    EXPECT_EQ(rec.lines, (Lines{"instrument", "locale " + std::to_string(AILocaleCounterForTests() - 2) + " 100",
                                "info " + std::to_string(FourCC("INAM")) + " Sine", "wave 22050 44100 1600", "region",
                                "wave 22050 44100 1600", "region"}));
    ASSERT_EQ(rec.infos.size(), 2u);
    EXPECT_EQ(rec.infos[0].unityNote, 60);
    // With start and end equal the start is still recorded and only the length is zero.
    EXPECT_EQ(rec.infos[0].loopStart, 100u);
    EXPECT_EQ(rec.infos[0].loopLength, 0u);
    EXPECT_EQ(rec.infos[1].loopStart, 100u);
    EXPECT_EQ(rec.infos[1].loopLength, 200u);
    ASSERT_EQ(rec.headers.size(), 2u);
    EXPECT_EQ(rec.headers[0].keyLow, 10);
    EXPECT_EQ(rec.headers[0].keyHigh, 70);
    EXPECT_EQ(rec.headers[1].keyLow, 71);
    EXPECT_EQ(rec.headers[1].velocityHigh, 127);
    ASSERT_EQ(rec.links.size(), 2u);
    // The second region links to the second wave, by the id that the wave call returned.
    EXPECT_EQ(rec.links[1].tableIndex, 1u);
    EXPECT_EQ(rec.links[1].channel, 1u);
}

TEST(AtomicInstrumentWaves, LoopsOutsideTheFramesAndMissingData) {
    struct Case {
        int32_t start, end;
        UInt32 wantStart, wantLength;
    };
    // A loop has to lie within the 100 frames and run forwards. Its end may equal the frame count,
    // as in 0 to 100. A reversed loop, an end of 500 or a start of -5 drops the loop altogether,
    // start included, with no clamping to the nearest frame.
    const Case cases[] = {{10, 50, 10, 40}, {50, 10, 0, 0}, {10, 500, 0, 0}, {-5, 50, 0, 0}, {0, 100, 0, 100}};
    for (const Case& c : cases) {
        Instrument ins;
        Range r;
        r.samples = 100;
        r.loopStart = c.start;
        r.loopEnd = c.end;
        ins.ranges = {r};
        ins.data = {std::vector<uint8_t>(200)};
        const Recorder rec = Convert(ins);
        ASSERT_EQ(rec.infos.size(), 1u);
        EXPECT_EQ(rec.infos[0].loopStart, c.wantStart) << c.start << " " << c.end;
        EXPECT_EQ(rec.infos[0].loopLength, c.wantLength) << c.start << " " << c.end;
    }
    // No data: no wave and no link, the region is still made.
    Instrument ins;
    Range r;
    r.samples = 100;
    ins.ranges = {r};
    const Recorder rec = Convert(ins);
    EXPECT_EQ(rec.lines.back(), "region");
    EXPECT_TRUE(rec.waves.empty());
    EXPECT_TRUE(rec.links.empty());
    // The sample info is still recorded, so a region without data has its record but nothing to
    // play.
    EXPECT_EQ(rec.infos.size(), 1u);
}

// Calls the knob conversion directly, one knob at a time, with the region's articulation ref. Each
// case states the connection sent, the attenuation added to the sample info and whether looping is
// turned off; an empty list means that nothing may be sent.
TEST(AtomicInstrumentKnobs, EveryKnobOfTheTable) {
    struct Case {
        int32_t knob, value;
        Lines sent;
        int32_t attenuation;
        bool noLoop;
    };
    // Times are in milliseconds and go out as timecents times 65536: 2000 is one octave above a
    // second, 1200 * 65536 = 78643200, and 0 gives the lowest 32-bit value. Knobs 0x02000009 and
    // 0x02000015 send 1000000 / value, so 200 gives 5000, and zero sends nothing. Knob 0x02000019
    // is centred on 384, where 256 gives -250, and is held at -500 for 100.
    const Case cases[] = {
        {1, -6, {}, -6 * 655360, false},
        {0x0200000C, 3, {}, 3 * 655360, false},
        {0x02000001, 0, {"rart 5 = -2147483648"}, 0, false},
        {0x02000001, 1000, {"rart 5 = 0"}, 0, false},
        {0x02000001, 2000, {"rart 5 = 78643200"}, 0, false},
        {0x02000002, 500, {"rart 7 = -78643200"}, 0, false},
        {0x02000003, 0x8000, {"rart 8 = 50"}, 0, false},
        {0x02000006, 4000, {"rart 9 = 157286400"}, 0, false},
        {0x02000007, 250, {"rart 1 = -157286400"}, 0, false},
        {0x02000009, 200, {"rart 0 = 5000"}, 0, false},
        {0x02000009, 0, {}, 0, false},
        {0x0200000B, 0x10000, {"rart 33 = 786432"}, 0, false},
        {0x02000012, 0x0180, {"rart 39 = 9830400"}, 0, false},
        {0x02000013, 1000, {"rart 3 = 0"}, 0, false},
        {0x02000015, 125, {"rart 2 = 8000"}, 0, false},
        {0x02000015, 0, {}, 0, false},
        {0x02000019, 384, {"rart 50 = 0"}, 0, false},
        {0x02000019, 256, {"rart 50 = -250"}, 0, false},
        {0x02000019, 640, {"rart 50 = 500"}, 0, false},
        {0x02000019, 100, {"rart 50 = -500"}, 0, false},
        {0x0200001D, 2000, {"rart 9 = 78643200"}, 0, true},
        {0x0200001E, 7, {"rart 9 = " + std::to_string(AITimeToTimecents(40.0))}, 0, true},
        {0x02000024, 0x8000, {"rart 34 = 393216"}, 0, false},
        {0x02000004, 10, {}, 0, false},
        {0x10000, 10, {}, 0, false},
    };
    for (const Case& c : cases) {
        Recording r;
        WaveSampleInfo info;
        // An arbitrary length that serves as a marker: knobs that stop looping must clear it and
        // the others must leave it at 33.
        info.loopLength = 33;
        bool noLoop = false;
        AI_KnobToDlsArticulation(c.knob, c.value, 2, &info, &noLoop, kRecording);
        EXPECT_EQ(r.rec.lines, c.sent) << std::hex << c.knob << std::dec << " " << c.value;
        EXPECT_EQ(info.attenuation, c.attenuation) << std::hex << c.knob;
        EXPECT_EQ(noLoop, c.noLoop) << std::hex << c.knob;
        EXPECT_EQ(info.loopLength, c.noLoop ? 0u : 33u) << std::hex << c.knob;
    }
    EXPECT_EQ(AITimeToTimecents(40.0), static_cast<int32_t>(1200.0 * std::log10(40.0) / std::log10(2.0) * 65536.0));
    // A time with no logarithm gives the lowest 32-bit value, the same result as the zero time in
    // the table above.
    EXPECT_EQ(AITimeToTimecents(-1.0), static_cast<int32_t>(0x80000000u));
}

TEST(AtomicInstrumentKnobs, InstrumentKnobsWithoutSampleInfoAndTheNoLoopFlag) {
    Instrument ins;
    // These cover the three outcomes at instrument level: a knob that sends an articulation, one
    // that would set an attenuation but has no sample info to put it in, and one that sends an
    // articulation and also stops the looping.
    ins.knobs = {{0x02000001, 1000}, {1, -6}, {0x0200001E, 1}};
    Range r;
    r.samples = 100;
    r.loopStart = 10;
    r.loopEnd = 90;
    r.knobs = {{0x0200000C, 2}, {0x02000019, 256}};
    ins.ranges = {r};
    ins.data = {std::vector<uint8_t>(200)};
    const Recorder rec = Convert(ins);
    // The first three lines are the instrument, its locale and its name; the instrument's
    // articulations follow at once, before any wave or region.
    const Lines arts(rec.lines.begin() + 3, rec.lines.begin() + 5);
    EXPECT_EQ(arts, (Lines{"iart 5 = 0", "iart 9 = " + std::to_string(AITimeToTimecents(40.0))}));
    EXPECT_EQ(rec.lines.back(), "rart 50 = -250");
    ASSERT_EQ(rec.infos.size(), 1u);
    EXPECT_EQ(rec.infos[0].attenuation, 2 * 655360);  // only the range's own knob reaches its record
    EXPECT_EQ(rec.infos[0].loopStart, 10u);
    // The range asks for a loop from 10 to 90, which would be 80 frames long. The flag set by the
    // instrument's knob overrides it and leaves the start alone.
    EXPECT_EQ(rec.infos[0].loopLength, 0u);  // the instrument plays its samples once
    // A knob list whose count lies is read as far as it holds.
    Instrument lying;
    auto list = KnobList({{0x02000001, 1000}});
    // The list begins with its count. It now claims a million knobs while the atom holds one, so a
    // reader that trusts the count would run far past the data.
    StoreBE32(list.data(), 1000000);
    VYAtomContainer c = Build(lying);
    VYAtom a = 0;
    ASSERT_EQ(VYInsertChild(c, 0, kAIKnobListAtom, 1, 0, static_cast<int32_t>(list.size()), list.data(), &a), kErrNone);
    Recording rr;
    DLSInstrumentRef ref = 0;
    EXPECT_EQ(AddAtomicInstrumentToDlsCollection(c, 1, &ref, kRecording), kErrNone);
    // The one real knob is the last thing recorded, so nothing was read as a knob after it.
    EXPECT_EQ(rr.rec.lines.back(), "iart 5 = 0");
    VYDisposeAtomContainer(c);
}

TEST(AtomicInstrumentSynth, InstrumentsInTheUnitsCollection) {
    for (bool note16 : {false, true}) {
        // The key is set before the synthesizer is opened and removed at the end of the pass, so
        // that it does not carry over into other tests.
        VYSetDebugKey("music", "note16", note16 ? "1" : "0");
        RecordingMusicUnitScope rec;
        Synth s;
        // Starting the counter at 1 makes the first instrument program 0 and the second program 1,
        // whatever earlier tests have added.
        SetAILocaleCounterForTests(1);
        Instrument ins;
        ins.tone = Tone(0, 1, FourCC("ss  "), "Sine");
        Range r;
        r.samples = 100;
        r.pitchNormal = 69;
        ins.ranges = {r};
        ins.data = {SineSowt(441, 100)};
        VYAtomContainer c = Build(ins);
        // The calls below get the bare pointer *c, which is valid only while the block cannot
        // move.
        HLock(c);
        ASSERT_EQ(MusicSetPartAtomicInstrument(s.ci, 1, *c, 0), kErrNone);
        ASSERT_EQ(MusicSetPartAtomicInstrument(s.ci, 2, *c, 0), kErrNone);
        const int32_t f = note16 ? 2 : 1;
        // Worked out, this is 12800 - 1024 + 65537 = 77313 without note16 and 25600 - 2048 + 65537
        // = 89089 with it.
        const int32_t first = 100 * 128 * f - 1024 * f + 65537;
        EXPECT_EQ(MusicGetPartInstrumentNumber(s.ci, 1), first);
        EXPECT_EQ(MusicGetPartInstrumentNumber(s.ci, 2), first + 1);
        const Lines prepares = rec.LinesStarting({"prepare"});
        // The unit is asked for bank 100 times 128 plus the program, with the bank part doubled
        // under note16: 12800 and 12801, or 25600 and 25601.
        EXPECT_EQ(prepares, (Lines{"prepare " + std::to_string(100 * 128 * f), "prepare " + std::to_string(100 * 128 * f + 1)}));
        VYBankRef model = rec.Published();
        ASSERT_TRUE(model);
        ASSERT_EQ(model->instruments.size(), 2u);
        EXPECT_EQ(model->instruments[0].program, 0u);
        EXPECT_EQ(model->instruments[1].program, 1u);
        EXPECT_EQ(model->instruments[1].bank, 100u);
        EXPECT_EQ(model->instruments[0].Name(), "Sine");
        ASSERT_EQ(model->instruments[0].regions.size(), 1u);
        EXPECT_EQ(model->instruments[0].regions[0].sampleInfo.unityNote, 69);
        // Setting the same container on two parts adds two instruments with a wave each; neither
        // is shared.
        ASSERT_EQ(model->waves.size(), 2u);
        EXPECT_EQ(model->waves[0].frames, 100u);
        EXPECT_EQ(model->waves[0].rate, 44100u);
        // The wave's 16-bit samples are the sine's (8-bit scale floats x 256).
        for (int i = 0; i < 100; ++i)
            EXPECT_NEAR(model->waves[0].samples[i], static_cast<int16_t>(LoadLE16(ins.data[0].data() + 2 * i)), 1) << i;
        // The part's name and tone come from the instrument's INFO text.
        Str255 name = {};
        EXPECT_EQ(MusicGetPartName(s.ci, 1, name), kErrNone);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Sine");
        VYAtomContainer tone = nullptr;
        ASSERT_EQ(MusicGetPartAtomicInstrument(s.ci, 1, &tone), kErrNone);
        uint8_t t[kToneDescriptionSize];
        const VYAtom ta = VYFindChildByID(tone, 0, kAIToneAtom, 1, nullptr);
        ASSERT_EQ(VYCopyAtomDataToPtr(tone, ta, false, sizeof t, t, nullptr), kErrNone);
        EXPECT_EQ(ToneSynthesizerType(t), FourCC("ss  "));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(t + kTDSynthesizerName + 1), t[kTDSynthesizerName]), "Sine");
        // The tone is compared in 16 bits, so just the low half of the number is left: 77313
        // becomes 11777.
        EXPECT_EQ(ToneInstrumentNumber(t), static_cast<int16_t>(first));
        VYDisposeAtomContainer(tone);
        VYDisposeAtomContainer(c);
        VYRemoveDebugKey("music", "note16");
    }
}

TEST(AtomicInstrumentSynth, ToneOnlyInstrumentsAndRefusals) {
    RecordingMusicUnitScope rec;
    Synth s;
    struct Case {
        std::vector<uint8_t> tone;
        VYStatus status;
        int32_t number;
    };
    std::vector<uint8_t> shortTone(75, 0);
    // The second number wins when it is set, so 300 with 5 gives 5, and a zero falls back to the
    // first, so 300 with 0 gives 300. Above 128 the second is refused, with no fallback to the
    // first. The 75-byte tone is refused as well.
    const Case cases[] = {
        {Tone(300, 5), kErrNone, 5},        {Tone(300, 0), kErrNone, 300},   {Tone(70000, 200), kErrMusicBadInstrument, -1},
        {Tone(0, 129), kErrMusicBadInstrument, -1}, {Tone(16385, 0), kErrNone, 16385}, {shortTone, kErrMusicBadInstrument, -1},
    };
    for (const Case& c : cases) {
        // The part is put back to 7 before each case, so that a refused instrument can be seen to
        // leave the part's number as it was.
        ASSERT_EQ(MusicSetPartInstrumentNumber(s.ci, 1, 7), kErrNone);
        Instrument ins;
        ins.tone = c.tone;
        VYAtomContainer h = Build(ins);
        HLock(h);
        EXPECT_EQ(MusicSetPartAtomicInstrument(s.ci, 1, *h, 0), c.status);
        EXPECT_EQ(MusicGetPartInstrumentNumber(s.ci, 1), c.number < 0 ? 7 : c.number);
        VYDisposeAtomContainer(h);
    }
    // A container without a tone, and one whose root size lies about its pointer block.
    Instrument none;
    VYAtomContainer h = Build(none);
    const VYAtom t = VYFindChildByIndex(h, 0, kAIToneAtom, 1, nullptr);
    ASSERT_EQ(VYRemoveAtom(h, t), kErrNone);
    HLock(h);
    EXPECT_EQ(MusicSetPartAtomicInstrument(s.ci, 1, *h, 0), kErrMusicBadInstrument);
    const Size n = GetHandleSize(h);
    // The bytes are copied into a pointer block of exactly n bytes, so that the root size can be
    // set against a block whose real size is known.
    Ptr p = NewPtr(n);
    std::memcpy(p, *h, static_cast<size_t>(n));
    // The root atom's size field follows the container header. It now claims 100 bytes more than
    // the block holds, which must be caught before any atom is looked up.
    StoreBE32(p + kAtomContainerHeaderSize, static_cast<uint32_t>(n + 100));
    EXPECT_EQ(MusicSetPartAtomicInstrument(s.ci, 1, p, 0), kErrParam);
    // The opposite lie: four bytes are just enough for the size field itself and cannot hold an
    // atom.
    StoreBE32(p + kAtomContainerHeaderSize, 4);
    EXPECT_EQ(MusicSetPartAtomicInstrument(s.ci, 1, p, 0), kErrParam);
    // A null pointer is reported as a bad instrument, not as the parameter error that a malformed
    // container gives.
    EXPECT_EQ(MusicSetPartAtomicInstrument(s.ci, 1, nullptr, 0), kErrMusicBadInstrument);
    DisposePtr(p);
    VYDisposeAtomContainer(h);
}

TEST(AtomicInstrumentSynth, NoKeyRangesGiveANamedInstrumentWithoutRegions) {
    Instrument ins;
    ins.tone = Tone(0, 0, FourCC("ss  "), "Bare");
    ins.knobs = {{0x02000006, 1000}};
    ins.reference = true;
    const Recorder rec = Convert(ins);
    // Exactly four lines: instrument, locale, name and one articulation. Without key ranges there
    // is no wave and no region.
    EXPECT_EQ(rec.lines.size(), 4u);
    EXPECT_EQ(rec.lines[2], "info " + std::to_string(FourCC("INAM")) + " Bare");
    // The knob's 1000 ms is one second, which is 0 timecents.
    EXPECT_EQ(rec.lines[3], "iart 9 = 0");
    EXPECT_TRUE(rec.headers.empty());
}
