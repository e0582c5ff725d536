// The Flash media handler's component frame on in-memory movies with one 'flsh' track: the
// selector table against the base, the security mode from the movie and process properties
// (written back, followed by a listener, the load state), and the answers that need no player.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "bundle/bundle.h"
#include "flash/handler/flash_handler.h"
#include "flash/player/vy_player.h"
#include "flash/sound/sound_mix.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/flashmedia_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/timebase/timebase.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr OSType kFlsc = FourCC("flsc");

// The security properties hold native integers, as the movie media handler and the tool's
// --process-property set them.
VYStatus SetFlsc(Movie movie, SInt32 value) { return VYSetMovieProperty(movie, FourCC("moov"), kFlsc, 4, &value); }

SInt32 GetFlsc(Movie movie) {
    SInt32 v = 0;
    if (VYGetMovieProperty(movie, FourCC("moov"), kFlsc, 4, &v, nullptr) != kErrNone) return -1;
    return v;
}

// A movie of one Flash track (the toolbox initialises its handler as the media is made).
class FlashHandler : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        movie = NewMovie(0);
        ASSERT_NE(movie, nullptr);
        track = NewMovieTrack(movie, 320 << 16, 240 << 16, 0x100);
        media = NewTrackMedia(track, kFlashMediaSubType, 600, nullptr, 0);
        ASSERT_NE(media, nullptr);
        h = GetMediaHandler(media);
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override {
        VYRemoveProcessProperty(kVYProcessPropertyClass, kFlsc);
        DisposeMovie(movie);
    }
    FlashMediaGlobals* G() const { return static_cast<FlashMediaGlobals*>(GetComponentInstanceStorage(h)); }
    VYStatus Reinitialize() {
        UInt8 record[kMovieCompleteRecordSize] = {};
        if (VYStatus err = VYBuildMovieCompleteRecord(media, record)) return err;
        return MediaInitialize(h, record);
    }
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ComponentInstance h = nullptr;
};

TEST_F(FlashHandler, AnswersItsRowsAndLeavesTheRestToTheBase) {
    EXPECT_EQ(GetComponentVersion(h), static_cast<SInt32>(kFlashHandlerVersion));
    const SInt16 own[] = {kComponentOpenSelect, kComponentCloseSelect, kComponentCanDoSelect,
                          kComponentVersionSelect, kComponentTargetSelect,
                          kFlashMediaSetPanSelect, kFlashMediaSetZoomSelect, kFlashMediaSetZoomRectSelect,
                          kFlashMediaGetRefConBoundsSelect, kFlashMediaGetRefConIDSelect,
                          kFlashMediaIDToRefConSelect, kFlashMediaGetDisplayedFrameNumberSelect,
                          kFlashMediaFrameNumberToMovieTimeSelect, kFlashMediaFrameLabelToMovieTimeSelect,
                          kFlashMediaGetFlashVariableSelect, kFlashMediaSetFlashVariableSelect,
                          kFlashMediaDoButtonActionsSelect, kFlashMediaGetSupportedSwfVersionSelect,
                          kMediaInitializeSelect, kMediaIdleSelect, kMediaSetActiveSelect, kMediaSetRateSelect,
                          kMediaSetGWorldSelect, kMediaSetDimensionsSelect, kMediaSetClipSelect,
                          kMediaSetMatrixSelect, kMediaSetGraphicsModeSelect, kMediaInvalidateRegionSelect,
                          kMediaGSetVolumeSelect, kMediaSetSoundBalanceSelect, kMediaHasCharacteristicSelect,
                          kMediaSetHintsSelect, kMediaGetNameSelect, kMediaGetNextStepTimeSelect,
                          kMediaHitTestForTargetRefConSelect,
                          kMediaHitTestTargetRefConSelect, kMediaGetActionsForVYEventSelect,
                          kMediaSetActionsCallbackSelect, kMediaSetDoMCActionCallbackSelect,
                          kMediaGetMediaLoadStateSelect, kMediaRefConSetPropertySelect,
                          kMediaRefConGetPropertySelect, kMediaNavigateTargetRefConSelect,
                          kMediaGGetIdleManagerSelect, kMediaGSetIdleManagerSelect};
    for (SInt16 s : own) EXPECT_EQ(CallComponentCanDo(h, s), 1) << std::hex << s;
    // Not ours: the base answers (it knows none of these but the graphics-mode query).
    ComponentInstance base = G()->base;
    for (SInt16 s : {SInt16(0x10e), SInt16(0x301), SInt16(0x5ff), kMediaGetGraphicsModeSelect})
        EXPECT_EQ(CallComponentCanDo(h, s), CallComponentCanDo(base, s)) << std::hex << s;
}

// The security mode from the movie's and the process's 'flsc': the mode, what the movie property
// becomes, whether the check is pending and the load state. -1: absent.
struct SecurityCase {
    SInt32 movie, process;
    SInt32 mode, written;
    bool pending;
    SInt32 loadState;
};

TEST_F(FlashHandler, SecurityModeFromTheMovieAndProcessProperties) {
    const SecurityCase cases[] = {
        {-1, -1, 3, 3, true, kFlashLoadStateSettled},
        {0, -1, 3, 3, true, kFlashLoadStateSettled},
        {1, -1, 2, 2, true, kFlashLoadStateChecking},
        {2, -1, 2, 2, true, kFlashLoadStateChecking},
        {3, -1, 3, 3, true, kFlashLoadStateSettled},
        {4, -1, 4, 4, false, kFlashLoadStateSettled},
        // The process property decides unless the movie says 3 or 4; the check still runs.
        {0, 4, 4, 4, true, kFlashLoadStateSettled},
        {1, 3, 3, 3, true, kFlashLoadStateSettled},
        {2, 4, 4, 4, true, kFlashLoadStateSettled},
        {3, 4, 3, 3, true, kFlashLoadStateSettled},
        {4, 3, 4, 4, false, kFlashLoadStateSettled},
        {0, 2, 3, 3, true, kFlashLoadStateSettled},
    };
    for (const SecurityCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "movie " << c.movie << " process " << c.process);
        VYRemoveProcessProperty(kVYProcessPropertyClass, kFlsc);
        if (c.process >= 0) {
            std::string error;
            ASSERT_TRUE(VYApplyProcessPropertyText("flsc=" + std::to_string(c.process), &error)) << error;
        }
        Movie m = NewMovie(0);
        Track t = NewMovieTrack(m, 0, 0, 0);
        if (c.movie >= 0) {
            ASSERT_EQ(SetFlsc(m, c.movie), kErrNone);
        }
        Media md = NewTrackMedia(t, kFlashMediaSubType, 600, nullptr, 0);
        ComponentInstance mh = GetMediaHandler(md);
        ASSERT_NE(mh, nullptr);  // initialised by the toolbox as the media was made
        auto* g = static_cast<FlashMediaGlobals*>(GetComponentInstanceStorage(mh));
        EXPECT_EQ(g->securityMode, c.mode);
        EXPECT_EQ(GetFlsc(m), c.written);
        EXPECT_EQ(g->checkPending != 0, c.pending);
        SInt32 state = 0;
        EXPECT_EQ(MediaGetMediaLoadState(mh, &state), kErrNone);
        EXPECT_EQ(state, c.loadState);
        DisposeMovie(m);
    }
}

TEST_F(FlashHandler, AListenerFollowsTheMoviePropertyForModesOneAndTwo) {
    ASSERT_EQ(SetFlsc(movie, 1), kErrNone);
    ASSERT_EQ(Reinitialize(), kErrNone);
    EXPECT_EQ(G()->securityMode, 2);
    ASSERT_EQ(SetFlsc(movie, 4), kErrNone);
    EXPECT_EQ(G()->securityMode, 4);
    SInt32 state = 0;
    EXPECT_EQ(MediaGetMediaLoadState(h, &state), kErrNone);
    EXPECT_EQ(state, kFlashLoadStateSettled);
    // Mode 0 is written back as 3 without a listener: a later 4 changes nothing.
    Movie other = NewMovie(0);
    Media md = NewTrackMedia(NewMovieTrack(other, 0, 0, 0), kFlashMediaSubType, 600, nullptr, 0);
    ComponentInstance mh = GetMediaHandler(md);
    ASSERT_EQ(GetFlsc(other), 3);
    ASSERT_EQ(SetFlsc(other, 4), kErrNone);
    EXPECT_EQ(static_cast<FlashMediaGlobals*>(GetComponentInstanceStorage(mh))->securityMode, 3);
    DisposeMovie(other);
}

TEST_F(FlashHandler, AnswersWithoutAPlayer) {
    Boolean has = false;
    for (OSType c : {FourCC("ears"), FourCC("keyf")}) {
        has = false;
        EXPECT_EQ(MediaHasCharacteristic(h, c, &has), kErrNone);
        EXPECT_TRUE(has);
    }
    Str255 name{};
    SInt32 index = -1;
    ASSERT_EQ(MediaGetName(h, name, 0, &index), kErrNone);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), "Flash");
    EXPECT_EQ(index, 0);
    UInt8 version = 0;
    EXPECT_EQ(FlashMediaGetSupportedSwfVersion(h, &version), kErrNone);
    EXPECT_EQ(version, 5);
    TimeValue t = 0;
    EXPECT_EQ(FlashMediaFrameLabelToMovieTime(h, "start", &t), kFlashErrNoPlayer);
    EXPECT_EQ(t, -1);
    t = 0;
    EXPECT_EQ(FlashMediaFrameNumberToMovieTime(h, 0, &t), kErrParam);
    EXPECT_EQ(t, -1);
    Handle text = reinterpret_cast<Handle>(1);
    EXPECT_EQ(FlashMediaGetFlashVariable(h, "/", "x", &text), kErrParam);
    EXPECT_EQ(text, nullptr);
    SInt32 frame = 77;
    EXPECT_EQ(FlashMediaGetDisplayedFrameNumber(h, &frame), kErrNone);
    EXPECT_EQ(frame, 77);
    EXPECT_EQ(FlashMediaSetZoomRect(h, 1, 2, 3, 4), kErrNone);
    // Hints: each of the six bits in its own byte.
    ASSERT_EQ(MediaSetHints(h, 0x1000 | 0x400000 | 0x1), kErrNone);
    EXPECT_EQ(G()->hint1000, 1);
    EXPECT_EQ(G()->hint400000, 1);
    EXPECT_EQ(G()->hint1, 1);
    EXPECT_EQ(G()->hint40000, 0);
    EXPECT_EQ(G()->hint100, 0);
    // The balance reaches the base too.
    ASSERT_EQ(MediaSetSoundBalance(h, -128), kErrNone);
    SInt16 balance = 0;
    EXPECT_EQ(MediaGetSoundBalance(G()->base, &balance), kErrNone);
    EXPECT_EQ(balance, -128);
}

// Frame boundaries of the loaded sample: duration 600 over 10 frames steps by 60.
TEST_F(FlashHandler, StepTimesFollowTheFrames) {
    struct Case {
        TimeValue duration;
        SInt32 frames;
        TimeValue time;
        Fixed rate;
        VYStatus status;
        TimeValue out;
    };
    const Case cases[] = {
        {600, 10, 125, 0x10000, kErrNone, 180},
        {600, 10, 125, -0x10000, kErrNone, 120},
        {600, 10, 120, 0x10000, kErrNone, 180},
        {600, 10, 120, -0x10000, kErrNone, 60},
        {600, 10, 120, 0, kErrNone, 60},
        // No step to tell: the base's default stepping.
        {5, 10, 0, 0x10000, kErrBadComponentSelector, -7},
        {0, 10, 0, 0x10000, kErrBadComponentSelector, -7},
        {600, 0, 0, 0x10000, kErrBadComponentSelector, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << "/" << c.frames << " at " << c.time << " rate " << c.rate);
        G()->sampleDuration = c.duration;
        G()->frameCount = c.frames;
        TimeValue out = -7;
        EXPECT_EQ(CallComponent(h, kMediaGetNextStepTimeSelect, SInt16(0), c.time, &out, c.rate), c.status);
        EXPECT_EQ(out, c.out);
    }
}

// A jump of the movie's time sets resync, each time (the clock may deliver the jump on its own
// thread: waited for, bounded).
TEST_F(FlashHandler, ATimeJumpSetsResync) {
    ASSERT_NE(G()->timeJumpCallback, nullptr);
    for (TimeValue t : {300, 100}) {
        std::atomic_ref<uint8_t> resync(G()->resync);
        resync.store(0);
        SetTimeBaseValue(GetMovieTimeBase(movie), t, 600);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!resync.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(resync.load(), 1) << t;
    }
}

// The time table of a movie whose one sample (duration 300, 3,000 bytes) is in a file: how far
// into it each step of 100 from 0 to 250 reaches.
TEST(FlashHandlerTimeTable, OffsetsPerStepOfTheSample) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    Handle ref = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(dir.Join("flash.mov").c_str(), &ref), kErrNone);
    DataHandler dh = nullptr;
    Movie movie = nullptr;
    ASSERT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh, &movie), kErrNone);
    Track track = NewMovieTrack(movie, 0, 0, 0);
    Media media = NewTrackMedia(track, kFlashMediaSubType, 600, ref, FourCC("url "));
    ASSERT_NE(media, nullptr);
    Handle desc = NewHandleClear(24);
    StoreBE32(reinterpret_cast<UInt8*>(*desc), 24);
    StoreBE32(reinterpret_cast<UInt8*>(*desc) + 4, kFlashMediaSubType);
    StoreBE16(reinterpret_cast<UInt8*>(*desc) + 14, 1);
    Handle data = NewHandleClear(3000);
    ASSERT_EQ(BeginMediaEdits(media), kErrNone);
    ASSERT_EQ(AddMediaSample(media, data, 0, 3000, 300, desc, 1, 0, nullptr), kErrNone);
    ASSERT_EQ(EndMediaEdits(media), kErrNone);
    ComponentInstance h = GetMediaHandler(media);
    Handle table = NewHandle(0);
    SInt32 size = 0;
    ASSERT_EQ(MediaMakeMediaTimeTable(h, table, 0, 250, 100, 1, 1, &size), kErrNone);
    EXPECT_EQ(size, 12);
    ASSERT_EQ(GetHandleSize(table), 12);
    const auto* entries = reinterpret_cast<const SInt32*>(*table);
    EXPECT_EQ(entries[0], 0);
    EXPECT_EQ(entries[1], 1000);
    EXPECT_EQ(entries[2], 3000);
    // Two data references: room for both rows, the first filled.
    ASSERT_EQ(MediaMakeMediaTimeTable(h, table, 0, 200, 100, 1, 2, &size), kErrNone);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(GetHandleSize(table), 16);
    EXPECT_EQ(MediaMakeMediaTimeTable(h, table, 0, 250, 0, 1, 1, &size), kErrParam);
    EXPECT_EQ(MediaMakeMediaTimeTable(h, table, 0, 0x7FFFFFFF, 1, 1, 1, &size), kErrMemFull);
    DisposeHandle(table);
    DisposeHandle(data);
    DisposeHandle(desc);
    CloseMovieStorage(dh);
    DisposeMovie(movie);
    DisposeHandle(ref);
}

// With a player, the volume and balance set the mixer's left and right volumes (rounding toward
// zero), and a changed rate is the one a script's play resumes at.
TEST_F(FlashHandler, VolumeBalanceAndRateReachThePlayer) {
    G()->player = flash::VYPlayer::Create();  // Close deletes it
    ASSERT_NE(G()->player, nullptr);
    ASSERT_NE(G()->player->mixer, nullptr);
    struct Case {
        SInt16 volume, balance;
        uint16_t left, right;
    };
    const Case cases[] = {
        {0x100, -128, 0x100, 0}, {0x100, 127, 2, 0x100}, {0x100, 0, 0x100, 0x100},
        {0x100, -1, 0x100, 0xFE}, {0xFF, 3, 250, 0xFF},
        {0xFF, -3, 0xFF, 250},  // -765 / 128 toward zero: -5, not -6
        {-0x100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " balance " << c.balance);
        ASSERT_EQ(MediaGSetVolume(h, c.volume), kErrNone);
        ASSERT_EQ(MediaSetSoundBalance(h, c.balance), kErrNone);
        EXPECT_EQ(G()->player->mixer->leftVolume, c.left);
        EXPECT_EQ(G()->player->mixer->rightVolume, c.right);
    }
    ASSERT_EQ(MediaSetRate(h, 0x8000), kErrNone);
    EXPECT_EQ(G()->player->rate, 0x8000);
    ASSERT_EQ(MediaSetRate(h, 0), kErrNone);
    EXPECT_EQ(G()->player->rate, 0x8000) << "a stop keeps the rate to resume at";
    EXPECT_EQ(G()->rate, 0);
}

}  // namespace
