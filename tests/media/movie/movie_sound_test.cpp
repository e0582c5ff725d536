// The movie media handler's sound: the track's settings passed on to a child whose sound follows the
// track ('slau'), the parent's gain and mute to the child (the rule for negative and full volumes and
// for slaved time), the equaliser's stored bands, the supplier a slaved child's input context pulls
// (silence while stopped, slices bounded by the buffers and put back), and the parent audio context.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/atoms/atom_container.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/moviecontroller_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "media/movie/movie_media.h"
#include "tests/support/movie_media_movies.h"
#include "tests/support/temp_dir.h"

namespace {

using vistrel::test::MovieMediaSample;
using vistrel::test::WriteMovieMediaMovie;

const std::string kData = std::string(VISTREL_TEST_DATA "/moviemedia/");

class MovieSound : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        follow_ = VYGetMoviesFollowDataReferences();
        VYSetMoviesFollowDataReferences(true);
        std::filesystem::copy_file(kData + "child2s.mov", dir_.Join("child2s.mov"));
    }
    void TearDown() override {
        DisposeMovie(parent_);
        VYSetMoviesFollowDataReferences(follow_);
    }
    // A parent whose one sample names child2s.mov with the sound and time settings given; the
    // child loaded as the current one.
    ComponentInstance ParentWithChild(UInt8 slaveAudio, UInt8 slaveTime) {
        MovieMediaSample s;
        s.URL(1, "child2s.mov").Byte(kMovieMediaSlaveAudioAtom, slaveAudio).Byte(kMovieMediaSlaveTimeAtom, slaveTime);
        EXPECT_TRUE(WriteMovieMediaMovie(dir_.Join("parent.mov"), {{s.Bytes(), 1200}}));
        EXPECT_EQ(VYNewMovieFromPath(&parent_, dir_.Join("parent.mov").c_str(), 0), kErrNone);
        if (!parent_) return nullptr;
        Track track = GetMovieIndTrackType(parent_, 1, kMovieMediaSubType);
        ComponentInstance h = track ? GetMediaHandler(GetTrackMedia(track)) : nullptr;
        EXPECT_NE(h, nullptr);
        if (h) {
            EXPECT_EQ(moviemedia::GetMovieAtMediaTime(Globals(h), 0, 0, 0, nullptr), kErrNone);
        }
        return h;
    }
    static MovieMediaGlobals* Globals(ComponentInstance h) {
        return static_cast<MovieMediaGlobals*>(GetComponentInstanceStorage(h));
    }
    static Movie Child(ComponentInstance h) { return Globals(h)->curMovie ? Globals(h)->curMovie->movie : nullptr; }
    ScopedTempDir dir_;
    Movie parent_ = nullptr;
    Boolean follow_ = false;
};

// ---- Volume, gain and mute ----

TEST_F(MovieSound, ChildVolumeGainAndMuteFollowTheTrack) {
    struct Case {
        const char* name;
        UInt8 slaveAudio, slaveTime;
        SInt16 volume;
        bool volumePassed;   // the child's volume becomes the track's
        bool gainSet;        // the rule reaches the child at all
        Float32 gain;        // the child's gain with the parent's at 0.8
        UInt8 mute;
    };
    const Case cases[] = {
        {"not following", 0, 0, 0x80, false, false, 0, 0},
        {"half volume", 1, 0, 0x80, true, true, 0.4f, 0},
        {"negative mutes at half gain", 1, 0, -128, true, true, 0.4f, 1},
        {"255 is full gain", 1, 0, 255, true, true, 0.8f, 0},
        {"time only: the parent's gain", 0, 1, 0x80, false, true, 0.8f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentInstance h = ParentWithChild(c.slaveAudio, c.slaveTime);
        ASSERT_NE(h, nullptr);
        Movie child = Child(h);
        ASSERT_NE(child, nullptr);
        const SInt16 before = GetMovieVolume(child);
        ASSERT_EQ(MediaGSetVolume(h, c.volume), kErrNone);
        EXPECT_EQ(GetMovieVolume(child), c.volumePassed ? c.volume : before);
        // The parent's gain changing runs the rule.
        const Float32 parentGain = 0.8f;
        ASSERT_EQ(VYSetMovieProperty(parent_, kMoviePropertyClassAudio, kMoviePropertyAudioGain, sizeof parentGain,
                                     &parentGain),
                  kErrNone);
        Float32 gain = -1;
        UInt8 mute = 0xFF;
        ByteCount used = 0;
        const VYStatus gainErr =
            VYGetMovieProperty(child, kMoviePropertyClassAudio, kMoviePropertyAudioGain, sizeof gain, &gain, &used);
        const VYStatus muteErr =
            VYGetMovieProperty(child, kMoviePropertyClassAudio, kMoviePropertyAudioMute, sizeof mute, &mute, &used);
        if (c.gainSet) {
            ASSERT_EQ(gainErr, kErrNone);
            ASSERT_EQ(muteErr, kErrNone);
            EXPECT_FLOAT_EQ(gain, c.gain);
            EXPECT_EQ(mute, c.mute);
        } else {
            EXPECT_NE(gainErr, kErrNone);
            EXPECT_NE(muteErr, kErrNone);
        }
        DisposeMovie(parent_);
        parent_ = nullptr;
    }
}

TEST_F(MovieSound, ParentMuteReachesTheChildAndActivationSendsTheSettings) {
    ComponentInstance h = ParentWithChild(1, 0);
    ASSERT_NE(h, nullptr);
    Movie child = Child(h);
    ASSERT_NE(child, nullptr);
    const UInt8 on = 1;
    ASSERT_EQ(VYSetMovieProperty(parent_, kMoviePropertyClassAudio, kMoviePropertyAudioMute, 1, &on), kErrNone);
    UInt8 mute = 0;
    EXPECT_EQ(VYGetMovieProperty(child, kMoviePropertyClassAudio, kMoviePropertyAudioMute, 1, &mute, nullptr),
              kErrNone);
    EXPECT_EQ(mute, 1);
    // Activation gives the child the track's volume; the stored settings are answered.
    MovieMediaGlobals* g = Globals(h);
    g->volume = 0x60;
    moviemedia::ActivateMovie(g, g->curMovie);
    EXPECT_EQ(GetMovieVolume(child), 0x60);
    EXPECT_EQ(MediaSetSoundBassAndTreble(h, 12, -7), kErrNone);
    SInt16 bass = 0, treble = 0;
    EXPECT_EQ(MediaGetSoundBassAndTreble(h, &bass, &treble), kErrNone);
    EXPECT_EQ(bass, 12);
    EXPECT_EQ(treble, -7);
    EXPECT_EQ(MediaGetSoundBassAndTreble(h, nullptr, nullptr), kErrNone);
    EXPECT_EQ(MediaSetSoundLevelMeteringEnabled(h, true), kErrNone);
    Boolean enabled = false;
    EXPECT_EQ(MediaGetSoundLevelMeteringEnabled(h, &enabled), kErrNone);
    EXPECT_TRUE(enabled);
    // Without metering from the child's tracks the levels are 0 on one channel.
    LevelMeterInfo info{7, 9, 9};
    EXPECT_EQ(MediaGetSoundLevelMeterInfo(h, &info), kErrNone);
    EXPECT_EQ(info.numChannels, 1);
}

// ---- Meters and band levels of the child's tracks ----

// A media handler ('mhlr'/'lvlt') answering only the meter and band levels it is given.
struct LevelAnswer {
    LevelMeterInfo meter;
    UInt8 bands[3];
    VYStatus status;
};
std::vector<LevelAnswer> gLevelAnswers;
size_t gLevelNext = 0;  // the row the next instance answers

VYStatus LevelHandlerDispatch(ComponentParameters* p, void* storage) {
    switch (p->what) {
        case kComponentOpenSelect: {
            auto self = reinterpret_cast<ComponentInstance>(p->params[0]);
            // Each instance answers the next row.
            SetComponentInstanceStorage(self, reinterpret_cast<void*>(gLevelNext++ % gLevelAnswers.size()));
            return kErrNone;
        }
        case kComponentCloseSelect:
            return kErrNone;
        case kMediaGetSoundLevelMeterInfoSelect: {
            const LevelAnswer& a = gLevelAnswers[reinterpret_cast<size_t>(storage)];
            if (a.status == kErrNone) *reinterpret_cast<LevelMeterInfo*>(p->params[0]) = a.meter;
            return a.status;
        }
        case kMediaGetSoundEqualizerBandLevelsSelect: {
            const LevelAnswer& a = gLevelAnswers[reinterpret_cast<size_t>(storage)];
            if (a.status == kErrNone) std::memcpy(reinterpret_cast<UInt8*>(p->params[0]), a.bands, 3);
            return a.status;
        }
        default:
            return kErrNone;
    }
}

TEST_F(MovieSound, MetersAndBandLevelsAreTheMeansOfTheAnsweringTracks) {
    gLevelAnswers = {{{1, 100, 0}, {10, 20, 30}, kErrNone},
                     {{2, 50, 70}, {30, 40, 50}, kErrNone},
                     {{2, 255, 255}, {255, 255, 255}, kErrParam}};  // fails: not counted
    gLevelNext = 0;
    ComponentRegistration reg{};
    reg.description = {kMediaHandlerComponentType, FourCC("lvlt"), FourCC("test"), 0, 0};
    reg.entry = LevelHandlerDispatch;
    reg.version = 0x00010000;
    Component component = RegisterComponentWithEntry(reg);
    ASSERT_NE(component, nullptr);
    Movie levels = NewMovie(0);
    ASSERT_NE(levels, nullptr);
    std::vector<ComponentInstance> handlers;
    for (size_t i = 0; i < gLevelAnswers.size(); ++i) {
        Track t = NewMovieTrack(levels, 0, 0, 0x100);
        ASSERT_NE(t, nullptr);
        Media m = NewTrackMedia(t, FourCC("lvlt"), 600, nullptr, 0);
        ASSERT_NE(m, nullptr);
    }
    ComponentInstance h = ParentWithChild(1, 0);
    ASSERT_NE(h, nullptr);
    MovieMediaGlobals* g = Globals(h);
    Movie own = g->curMovie->movie;
    g->curMovie->movie = levels;  // the child's tracks, for the calls below
    LevelMeterInfo info{};
    EXPECT_EQ(MediaGetSoundLevelMeterInfo(h, &info), kErrNone);
    EXPECT_EQ(info.leftMeter, 0);  // metering off: not asked
    g->meteringEnabled = 1;
    EXPECT_EQ(MediaGetSoundLevelMeterInfo(h, &info), kErrNone);
    EXPECT_EQ(info.numChannels, 1);
    EXPECT_EQ(info.leftMeter, 75);
    EXPECT_EQ(info.rightMeter, 85);
    Fixed freqs[3] = {100, 1000, 10000};
    MediaEQSpectrumBands bands{3, freqs};
    g->curMovie->movie = own;  // the bands go to every child track: not to the stand-in's
    ASSERT_EQ(MediaSetSoundEqualizerBands(h, &bands), kErrNone);
    g->curMovie->movie = levels;
    UInt8 out[3] = {};
    EXPECT_EQ(MediaGetSoundEqualizerBandLevels(h, out), kErrNone);
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(out[1], 30);
    EXPECT_EQ(out[2], 40);
    g->curMovie->movie = own;
    DisposeMovie(levels);
    UnregisterComponent(component);
}

// ---- Equaliser ----

TEST_F(MovieSound, EqualiserBandsAreCopiedAndAnsweredWithTheirCount) {
    ComponentInstance h = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kMediaHandlerComponentType, kMovieMediaSubType, &h), kErrNone);
    Fixed empty[1] = {};
    MediaEQSpectrumBands none{0, empty};
    EXPECT_EQ(MediaGetSoundEqualizerBands(h, &none), kErrNone);
    EXPECT_EQ(none.count, 0);
    Fixed freqs[3] = {100, 1000, 10000};
    MediaEQSpectrumBands set{3, freqs};
    ASSERT_EQ(MediaSetSoundEqualizerBands(h, &set), kErrNone);
    freqs[0] = 5;  // the handler keeps its own copy
    struct Case {
        SInt16 callerCount;
        VYStatus status;
    };
    for (const Case& c : {Case{2, kErrParam}, Case{3, kErrNone}, Case{8, kErrNone}}) {
        Fixed out[8] = {};
        MediaEQSpectrumBands get{c.callerCount, out};
        EXPECT_EQ(MediaGetSoundEqualizerBands(h, &get), c.status) << c.callerCount;
        EXPECT_EQ(get.count, 3);
        if (c.status == kErrNone) {
            EXPECT_EQ(out[0], 100);
            EXPECT_EQ(out[2], 10000);
        } else {
            EXPECT_EQ(out[0], 0);
        }
    }
    // A count of 0, a negative one or a null record keep the stored bands.
    for (SInt16 count : {SInt16{0}, SInt16{-5}}) {
        MediaEQSpectrumBands bad{count, freqs};
        EXPECT_EQ(MediaSetSoundEqualizerBands(h, &bad), kErrNone);
    }
    EXPECT_EQ(MediaSetSoundEqualizerBands(h, nullptr), kErrNone);
    Fixed out[3] = {};
    MediaEQSpectrumBands get{3, out};
    EXPECT_EQ(MediaGetSoundEqualizerBands(h, &get), kErrNone);
    EXPECT_EQ(get.count, 3);
    EXPECT_EQ(out[1], 1000);
    // Without a child the band levels are 0.
    UInt8 levels[3] = {9, 9, 9};
    EXPECT_EQ(MediaGetSoundEqualizerBandLevels(h, levels), kErrNone);
    EXPECT_EQ(levels[0] + levels[1] + levels[2], 0);
    EXPECT_EQ(CloseComponent(h), kErrNone);
}

// ---- The supplier ----

// The child's output context as a supplier: it writes the frame index (from the time stamp) into
// every sample of each buffer it is given and records the slices. As a renderer does, it leaves each
// buffer's size at what it wrote.
struct FakeOutput {
    std::vector<UInt32> slices;
    std::vector<Float64> times;
    bool silent = false;
};

VYStatus FakeOutputSupplier(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, UInt32,
                            UInt32 frames, AudioBufferList* data) {
    auto* f = static_cast<FakeOutput*>(refCon);
    f->slices.push_back(frames);
    f->times.push_back(stamp->mSampleTime);
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
        EXPECT_GE(data->mBuffers[b].mDataByteSize, frames * 4);
        auto* out = static_cast<Float32*>(data->mBuffers[b].mData);
        for (UInt32 i = 0; i < frames; ++i) out[i] = static_cast<Float32>(stamp->mSampleTime + i);
        data->mBuffers[b].mDataByteSize = frames * 4;
    }
    if (f->silent) *flags |= kSonorelUnitRenderActionOutputIsSilence;
    return kErrNone;
}

struct SupplierRig {
    SupplierRig() {
        g = reinterpret_cast<MovieMediaGlobals*>(NewPtrClear(sizeof(MovieMediaGlobals)));
        r = reinterpret_cast<ChildMovieRecord*>(NewPtrClear(sizeof(ChildMovieRecord)));
        r->owner = g;
        r->outputContext = reinterpret_cast<ComponentInstance>(1);  // only tested for null
        r->supplierProc = reinterpret_cast<void*>(&FakeOutputSupplier);
        r->supplierRefCon = reinterpret_cast<RefConType>(&output);
    }
    ~SupplierRig() {
        DisposePtr(reinterpret_cast<Ptr>(r));
        DisposePtr(reinterpret_cast<Ptr>(g));
    }
    // Two channel buffers of `bytes` each, filled with a marker; the call's flags.
    UInt32 Pull(UInt32 frames, UInt32 bytes, Float64 sampleTime) {
        left.assign(bytes / 4 + 4, -1.0f);
        right.assign(bytes / 4 + 4, -1.0f);
        list = reinterpret_cast<AudioBufferList*>(storage);
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, bytes, left.data()};
        auto* second = reinterpret_cast<SonorelBuffer*>(storage + SonorelBufferListSize(1));
        *second = {1, bytes, right.data()};
        AudioTimeStamp stamp{};
        stamp.mSampleTime = sampleTime;
        UInt32 flags = 0;
        EXPECT_EQ(moviemedia::ChildSoundSupplier(r, &flags, &stamp, 0, frames, list), kErrNone);
        // The buffers are where they were.
        EXPECT_EQ(list->mBuffers[0].mData, left.data());
        EXPECT_EQ(list->mBuffers[0].mDataByteSize, bytes);
        EXPECT_EQ(second->mData, right.data());
        EXPECT_EQ(second->mDataByteSize, bytes);
        return flags;
    }
    MovieMediaGlobals* g;
    ChildMovieRecord* r;
    FakeOutput output;
    std::vector<Float32> left, right;
    alignas(8) UInt8 storage[64] = {};
    AudioBufferList* list = nullptr;
};

TEST(MovieSoundSupplier, SilenceWithoutCallingTheChildWhenStoppedOrBeforeItStarts) {
    struct Case {
        const char* name;
        Fixed rate;
        Float64 frameOffset;
        bool hasOutput;
    };
    for (const Case& c : {Case{"parent stopped", 0, 0, true}, Case{"before the child's start", 0x10000, 100, true},
                          Case{"no output context", 0x10000, 0, false}}) {
        SCOPED_TRACE(c.name);
        SupplierRig rig;
        rig.g->rate = c.rate;
        rig.r->frameOffset = c.frameOffset;
        if (!c.hasOutput) rig.r->outputContext = nullptr;
        const UInt32 flags = rig.Pull(16, 64, 10);
        EXPECT_TRUE(flags & kSonorelUnitRenderActionOutputIsSilence);
        EXPECT_TRUE(rig.output.slices.empty());
        for (UInt32 i = 0; i < 16; ++i) EXPECT_EQ(rig.left[i], 0.0f);
        EXPECT_EQ(rig.left[16], -1.0f);  // nothing past the buffer
    }
}

TEST(MovieSoundSupplier, SlicesAtTheChildTimeBoundedByEveryBuffer) {
    struct Case {
        const char* name;
        UInt32 frames, bytes, maxSlice;
        std::vector<UInt32> slices;
    };
    const Case cases[] = {
        {"three slices", 10, 40, 4, {4, 4, 2}},
        {"no slice size: one", 10, 40, 0, {10}},
        {"short buffers: the rest silent", 10, 24, 4, {4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SupplierRig rig;
        rig.g->rate = 0x10000;
        rig.g->maxFramesPerSlice = c.maxSlice;
        rig.r->frameOffset = 100;
        const UInt32 flags = rig.Pull(c.frames, c.bytes, 1100);
        EXPECT_FALSE(flags & kSonorelUnitRenderActionOutputIsSilence);
        EXPECT_EQ(rig.output.slices, c.slices);
        ASSERT_FALSE(rig.output.times.empty());
        EXPECT_EQ(rig.output.times[0], 1000);  // the caller's time less the child's offset
        const UInt32 fit = c.bytes / 4;
        for (UInt32 i = 0; i < fit; ++i) {
            EXPECT_EQ(rig.left[i], static_cast<Float32>(1000 + i)) << i;
            EXPECT_EQ(rig.right[i], static_cast<Float32>(1000 + i)) << i;
        }
        EXPECT_EQ(rig.left[fit], -1.0f);  // never past the buffer
    }
    // Every slice silent: the whole pull is.
    SupplierRig rig;
    rig.g->rate = 0x10000;
    rig.g->maxFramesPerSlice = 4;
    rig.output.silent = true;
    EXPECT_TRUE(rig.Pull(8, 32, 0) & kSonorelUnitRenderActionOutputIsSilence);
    // A pull across the child's start asks for all of it, from the child's time before its start (its
    // chain renders from its time zero on); a device's time between whole frames counts its frame.
    for (const auto& [callerTime, childTime] : {std::pair{90.0, -10.0}, std::pair{1100.75, 1000.0}}) {
        SCOPED_TRACE(callerTime);
        SupplierRig across;
        across.g->rate = 0x10000;
        across.r->frameOffset = 100;
        EXPECT_FALSE(across.Pull(16, 64, callerTime) & kSonorelUnitRenderActionOutputIsSilence);
        EXPECT_EQ(across.output.times, std::vector<Float64>{childTime});
    }
    // After a start the first pull plays the parent's time the start armed, whatever the device's
    // time is, and the pulls after it follow on from there.
    SupplierRig anchored;
    anchored.g->rate = 0x10000;
    anchored.r->frameOffset = 100;
    anchored.g->soundAnchorParent = 500;
    anchored.g->soundAnchorPending = true;
    anchored.Pull(16, 64, 123456.5);
    anchored.Pull(16, 64, 123472.5);
    EXPECT_EQ(anchored.output.times, (std::vector<Float64>{400, 416}));
    // A pull of no frames is silence without asking the child.
    SupplierRig empty;
    empty.g->rate = 0x10000;
    EXPECT_TRUE(empty.Pull(0, 32, 0) & kSonorelUnitRenderActionOutputIsSilence);
    EXPECT_TRUE(empty.output.slices.empty());
}

// ---- The actions of the 'load' event ----

// A 'load' atom at the root with an 'actn' child of each ID, each holding a 'whic' of that ID.
void AddLoadList(VYAtomContainer c, const std::vector<SInt32>& ids) {
    VYAtom load = 0;
    ASSERT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("load"), 1, 0, 0, nullptr, &load), kErrNone);
    for (SInt32 id : ids) {
        VYAtom actn = 0;
        ASSERT_EQ(VYInsertChild(c, load, FourCC("actn"), id, 0, 0, nullptr, &actn), kErrNone);
        ASSERT_EQ(VYInsertChild(c, actn, FourCC("whic"), 1, 0, sizeof id, &id, nullptr), kErrNone);
    }
}

// The list's 'actn' IDs in order, each with its 'whic'.
std::vector<std::pair<SInt32, SInt32>> LoadList(VYAtomContainer c, VYAtom load) {
    std::vector<std::pair<SInt32, SInt32>> out;
    for (int16_t i = 1; i <= VYCountChildrenOfType(c, load, FourCC("actn")); ++i) {
        VYAtomID id = 0;
        const VYAtom actn = VYFindChildByIndex(c, load, FourCC("actn"), i, &id);
        SInt32 which = -1;
        VYCopyAtomDataToPtr(c, VYFindChildByID(c, actn, FourCC("whic"), 1, nullptr), false, 4, &which, nullptr);
        out.emplace_back(id, which);
    }
    return out;
}

TEST_F(MovieSound, LoadActionsOfTheSampleAppendToTheChildsOwn) {
    using List = std::vector<std::pair<SInt32, SInt32>>;
    struct Case {
        const char* name;
        std::vector<SInt32> movieIDs, sampleIDs;  // empty: no 'load' list
        OSType eventType;
        List expected;  // empty: no container
    };
    const Case cases[] = {
        {"other event", {1}, {2}, FourCC("mous"), {}},
        {"sample only", {}, {3}, FourCC("load"), {{3, 3}}},
        {"movie only", {4}, {}, FourCC("load"), {{4, 4}}},
        {"a clashing ID renumbered", {1, 2}, {2, 7}, FourCC("load"), {{1, 1}, {2, 2}, {3, 2}, {7, 7}}},
        {"neither", {}, {}, FourCC("load"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieMediaSample s;
        s.URL(1, "child2s.mov");
        if (!c.sampleIDs.empty()) AddLoadList(s.container, c.sampleIDs);
        ASSERT_TRUE(WriteMovieMediaMovie(dir_.Join("parent.mov"), {{s.Bytes(), 1200}}));
        ASSERT_EQ(VYNewMovieFromPath(&parent_, dir_.Join("parent.mov").c_str(), 0), kErrNone);
        Track track = GetMovieIndTrackType(parent_, 1, kMovieMediaSubType);
        ComponentInstance h = GetMediaHandler(GetTrackMedia(track));
        ASSERT_EQ(moviemedia::GetMovieAtMediaTime(Globals(h), 0, 0, 0, nullptr), kErrNone);
        Movie child = Child(h);
        ASSERT_NE(child, nullptr);
        if (!c.movieIDs.empty()) {
            VYAtomContainer own = nullptr;
            ASSERT_EQ(VYNewAtomContainer(&own), kErrNone);
            AddLoadList(own, c.movieIDs);
            ASSERT_EQ(SetMoviePropertyAtom(child, own), kErrNone);
            VYDisposeAtomContainer(own);
        }
        const UInt32 event[8] = {1, c.eventType, 0, 0, 0, 0, 0, 0};
        VYAtomContainer out = reinterpret_cast<VYAtomContainer>(1);
        VYAtom atom = 1;
        ASSERT_EQ(MediaGetActionsForVYEvent(h, event, 0, &out, &atom), kErrNone);
        if (c.expected.empty()) {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(atom, 0);
        } else {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(LoadList(out, atom), c.expected);
        }
        VYDisposeAtomContainer(out);
        // The child's own list is not changed by the merge.
        VYAtomContainer again = nullptr;
        ASSERT_EQ(GetMoviePropertyAtom(child, &again), kErrNone);
        if (again) {
            const VYAtom load = VYFindChildByIndex(again, kParentAtomIsContainer, FourCC("load"), 1, nullptr);
            EXPECT_EQ(LoadList(again, load).size(), c.movieIDs.size());
        }
        VYDisposeAtomContainer(again);
        DisposeMovie(parent_);
        parent_ = nullptr;
    }
}

// ---- The child's segment through its controller ----

TEST_F(MovieSound, ChildSegmentGoesThroughItsControllerAsThePlaySelection) {
    struct Case {
        const char* name;
        UInt8 slaveTime;
        bool playSelection;
    };
    for (const Case& c : {Case{"slaved: the sample's part", 1, true}, Case{"free: all of it", 0, false}}) {
        SCOPED_TRACE(c.name);
        ComponentInstance h = ParentWithChild(0, c.slaveTime);
        ASSERT_NE(h, nullptr);
        ChildMovieRecord* r = Globals(h)->curMovie;
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->controller, nullptr);
        moviemedia::UpdateTimeSlaving(Globals(h), r, true);
        Boolean only = !c.playSelection;
        ASSERT_EQ(MCDoAction(r->controller, kMCActionGetPlaySelection, &only), kErrNone);
        EXPECT_EQ(only, c.playSelection);
        TimeValue segStart = -2, segDuration = -2;
        GetMovieActiveSegment(r->movie, &segStart, &segDuration);
        if (c.playSelection) {
            // The controller's selection is the segment, which is the child's part under the sample.
            TimeValue selStart = -2, selDuration = -2;
            GetMovieSelection(r->movie, &selStart, &selDuration);
            EXPECT_EQ(selStart, segStart);
            EXPECT_EQ(selDuration, segDuration);
            EXPECT_EQ(segStart, 0);
            EXPECT_EQ(segDuration, GetMovieDuration(r->movie));
        } else {
            EXPECT_EQ(segStart, -1);
        }
        DisposeMovie(parent_);
        parent_ = nullptr;
    }
}

// ---- The parent's audio context ----

TEST_F(MovieSound, ParentAudioContextIsKeptAndReplaced) {
    ComponentInstance h = ParentWithChild(0, 1);
    ASSERT_NE(h, nullptr);
    VYAudioContextRef context = nullptr;
    ASSERT_EQ(GetMovieAudioContext(parent_, &context), kErrNone);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(MediaGSetParentAudioContext(h, context), kErrNone);
    EXPECT_EQ(Globals(h)->parentAudioContext, context);
    EXPECT_EQ(MediaGSetParentAudioContext(h, context), kErrNone);  // the same one: nothing
    // The slaved child, opened before the track had a context, now plays through the track: the
    // subcontext is made and the child pulled into it.
    void* sub = nullptr;
    EXPECT_EQ(MediaGGetAudioContext(h, &sub), kErrNone);
    EXPECT_NE(sub, nullptr);
    EXPECT_EQ(sub, Globals(h)->audioSubcontext);
    ChildMovieRecord* r = Globals(h)->curMovie;
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->outputContext, nullptr);
    EXPECT_NE(r->inputContext, nullptr);
    EXPECT_NE(r->supplierProc, nullptr);
    VYAudioContextRef own = nullptr;
    EXPECT_EQ(GetMovieAudioContext(r->movie, &own), kErrNone);
    EXPECT_EQ(own, r->outputContext);
    EXPECT_EQ(MediaGGetAudioContext(h, nullptr), kErrParam);
    // Taken away: the input context goes with the subcontext; the child keeps its output context.
    EXPECT_EQ(MediaGSetParentAudioContext(h, nullptr), kErrNone);
    EXPECT_EQ(Globals(h)->parentAudioContext, nullptr);
    EXPECT_EQ(Globals(h)->audioSubcontext, nullptr);
    EXPECT_EQ(r->inputContext, nullptr);
    EXPECT_NE(r->outputContext, nullptr);
    // Given again, the child is pulled into a new subcontext.
    EXPECT_EQ(MediaGSetParentAudioContext(h, context), kErrNone);
    EXPECT_NE(Globals(h)->audioSubcontext, nullptr);
    EXPECT_NE(r->inputContext, nullptr);
    // Closed while nothing renders, the child lets go of its sound at once: its own context stops
    // first, so no track's removal waits for a render cycle (half a second each) that never comes. A
    // close that waits takes that half second at least; one that does not, milliseconds on any load.
    const auto start = std::chrono::steady_clock::now();
    moviemedia::CloseChildMovie(Globals(h), r);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(Globals(h)->curMovie, nullptr);
}

}  // namespace
