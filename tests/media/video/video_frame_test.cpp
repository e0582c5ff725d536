// The video media handlers' frame: ffmpeg's movies opened through either handler and compared with
// ffprobe, the 'vmhd' header read and written, the selector tables, the alternate handler and the
// debug keys read at Open, and the edge cases of the notifications and small answers.
#include <cstring>
#include <string>
#include <vector>

#include "host/core/fixmath.h"
#include "host/core/log.h"
#include "host/icm/codec_lookup.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/videomedia_glue.h"
#include "host/movies/track_display.h"
#include "host/settings/settings.h"
#include "host/timebase/idle_manager.h"
#include "media/video/video_routines.h"
#include "tests/media/video/video_handler_fixture.h"
#include "tests/support/json_lite.h"

namespace {

using video::ComputeTimeOut;

// ---- ffmpeg's movies through the handlers ----

// For each video fixture: the handler that opened the track, and what it answers of the media
// against ffprobe's stream report (sample count, duration, codec, size, key frames).
template <class G>
void CheckVideoTracksAgainstFfprobe(Movie movie, const std::string& base, const char* handlerName) {
    // The expected values come from two JSON files that share the movie's base name: .probe.json
    // lists the streams and .packets.json lists the packets of the streams together. For
    // avc_aac.mov these are avc_aac.probe.json and avc_aac.packets.json.
    const JsonValue streams = ReadJsonFile(base + ".probe.json")["streams"];
    const JsonValue packets = ReadJsonFile(base + ".packets.json")["packets"];
    // Tracks are numbered from 1, while the streams array and stream_index count from 0, so track
    // i is held against stream i - 1. Tracks that are not video are skipped but still use up an
    // index, which relies on ffprobe listing streams in track order.
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Track track = GetMovieIndTrack(movie, i);
        Media media = GetTrackMedia(track);
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type != FourCC("vide")) continue;
        SCOPED_TRACE(i);
        const JsonValue& s = streams[static_cast<size_t>(i - 1)];
        ComponentInstance mh = GetMediaHandler(media);
        ASSERT_NE(nullptr, mh);
        Handle name = NewHandle(0);
        ASSERT_EQ(kErrNone, GetComponentInfo(mh, nullptr, name, nullptr, nullptr));
        // The name comes back as a Pascal string: the first byte is the length and the text
        // follows without a terminator. The length goes through unsigned char first, because a
        // signed char above 127 would turn into a huge size_t.
        EXPECT_EQ(std::string(*name + 1, static_cast<size_t>(static_cast<unsigned char>(**name))),
                  handlerName);
        DisposeHandle(name);
        // The storage is cast without a check, so G must be the record type of the handler that
        // really opened the track. The name comparison above does not stop the function when it
        // fails, so a wrong pairing goes on reading through the wrong layout.
        G* g = static_cast<G*>(GetComponentInstanceStorage(mh));
        ASSERT_NE(nullptr, g);
        SInt32 count = 0;
        ASSERT_EQ(kErrNone, MediaGetSampleCount(mh, &count));
        EXPECT_EQ(count, s["nb_frames"].asInt());
        EXPECT_EQ(g->sampleCount, count);
        // ffprobe gives the time base as a fraction in text, so the scale is turned into text too:
        // a scale of 600 must read "1/600".
        EXPECT_EQ("1/" + std::to_string(g->mediaTimeScale), s["time_base"].asString());
        Handle desc = NewHandle(0);
        ASSERT_EQ(kErrNone, MediaGetSampleDescription(mh, 1, desc));
        // The description is in big-endian order: the codec type is at byte 4, the width at 32 and
        // the height at 34. The pointer goes straight into the handle's block, so it must not be
        // used after the DisposeHandle below.
        const auto* d = reinterpret_cast<const uint8_t*>(*desc);
        EXPECT_EQ(FourCCString(LoadBE32(d + 4)), s["codec_tag_string"].asString());
        EXPECT_EQ(LoadBE16(d + 32), s["width"].asInt());
        EXPECT_EQ(LoadBE16(d + 34), s["height"].asInt());
        DisposeHandle(desc);
        long long frames = 0, keys = 0, duration = 0;
        for (size_t p = 0; p < packets.size(); ++p) {
            // Packets of audio and video share one list, so the other streams' packets must be
            // left out before frames, key frames and durations are added up.
            if (packets[p]["stream_index"].asInt() != i - 1) continue;
            ++frames;
            // ffprobe starts the flags text of a key packet with K. The comparison adds 1 or 0, so
            // keys equals frames exactly when the media consists of sync samples alone, and that
            // is what allSamplesSync is compared with below.
            keys += packets[p]["flags"].asString()[0] == 'K';
            duration += packets[p]["duration"].asInt();
        }
        EXPECT_EQ(frames, count);
        EXPECT_EQ(GetMediaDuration64(media), duration);
        EXPECT_EQ(g->allSamplesSync, keys == frames);
        // ffmpeg writes 'vmhd' with mode 0 and colour 0: read as the default copy mode.
        SInt32 mode = 0;
        RGBColor color{};
        ASSERT_EQ(kErrNone, VideoMediaGetGraphicsMode(mh, &mode, &color));
        EXPECT_EQ(mode, 0x40);
        EXPECT_EQ(color.red, 0x8000);
        EXPECT_EQ(color.green, 0x8000);
        EXPECT_EQ(color.blue, 0x8000);
        UInt32 flags = 0;
        ASSERT_EQ(kErrNone, VideoMediaGetFlags(mh, &flags));
        EXPECT_EQ(flags, 1u);
        EXPECT_EQ(g->movie, movie);
        EXPECT_EQ(g->track, track);
        EXPECT_EQ(g->media, media);
        EXPECT_EQ(g->trackBounds.right, s["width"].asInt());
        EXPECT_EQ(g->trackBounds.bottom, s["height"].asInt());
    }
}

// Each name also serves to find the JSON files: the tests cut it at the last dot. A fixture added
// here needs both JSON files next to it, and a base name that no other fixture has.
constexpr const char* kVideoFixtures[] = {"avc_aac.mov",        "avc_aac_faststart.mp4", "avc_aac_noedit.mp4",
                                          "avc_aac_offset.mov", "multidesc.mov",         "sample.mov",
                                          "v1_times.mov"};

// No handler is selected here, so this also checks that a 'vide' track goes to the classic handler
// by default.
TEST_F(VideoHandlerTest, FfmpegMoviesOpenThroughTheClassicHandler) {
    for (const char* file : kVideoFixtures) {
        SCOPED_TRACE(file);
        Movie movie = OpenMovie(kMovieData + file);
        ASSERT_NE(nullptr, movie);
        const std::string base = kMovieData + std::string(file).substr(0, std::string(file).rfind('.'));
        CheckVideoTracksAgainstFfprobe<Video1Globals>(movie, base, "Video Media Handler (classic)");
    }
}

TEST_F(VideoHandlerTest, FfmpegMoviesOpenThroughTheSecondHandler) {
    // The switch has to come before OpenMovie, because the handler instance is made while the
    // movie opens. A movie that was already open would keep the handler it has, and the cast to
    // Video2Globals would then be wrong.
    UseVideo2ForVideoTracks();
    for (const char* file : kVideoFixtures) {
        SCOPED_TRACE(file);
        Movie movie = OpenMovie(kMovieData + file);
        ASSERT_NE(nullptr, movie);
        const std::string base = kMovieData + std::string(file).substr(0, std::string(file).rfind('.'));
        CheckVideoTracksAgainstFfprobe<Video2Globals>(movie, base, "Video Media Handler");
    }
}

// ---- 'vmhd' ----

// The 20 bytes of the first 'vmhd' atom of a stored movie.
std::vector<uint8_t> VmhdBytes(Handle stored) {
    // The search is for the four type letters anywhere in the bytes, not a walk through the atom
    // tree. It starts at 4 because the atom's size word lies before the type, and i + 16 covers
    // the type and the 12 bytes after it, so a match near the end cannot read past the handle.
    const auto* p = reinterpret_cast<const uint8_t*>(*stored);
    const size_t n = static_cast<size_t>(GetHandleSize(stored));
    for (size_t i = 4; i + 16 <= n; ++i)
        if (std::memcmp(p + i, "vmhd", 4) == 0) return {p + i - 4, p + i + 16};
    // With no match the result is empty, so a comparison with the expected 20 bytes fails rather
    // than reading stray memory.
    return {};
}

// Sets mode, colour and flags through the handler, stores the movie, and checks the header three
// ways: byte for byte, by reading the movie back, and by damaging the version byte and expecting
// the open to fail.
TEST_F(VideoHandlerTest, WrittenMovieCarriesATwentyByteVmhd) {
    Movie movie = OpenMovie(kMovieData + "sample.mov");
    ComponentInstance mh = VideoHandlerOf(movie);
    ASSERT_NE(nullptr, mh);
    const RGBColor color{0x1234, 0x5678, 0x9ABC};
    ASSERT_EQ(kErrNone, VideoMediaSetGraphicsMode(mh, 0x24, &color));
    // The second value is the mask, so bit 0x8 is added and the rest is kept. The movie's header
    // already holds flag 1, which makes 1 | 8 = 9, the value expected in the bytes and again after
    // reading back.
    ASSERT_EQ(kErrNone, VideoMediaSetFlags(mh, 0x8, 0x8));
    Handle stored = NewHandle(0);
    ASSERT_EQ(kErrNone, PutMovieIntoHandle(movie, stored));
    // In order: the size 20, the type, one version byte of 0, three bytes of flags (9), the mode
    // 0x0024 and the red, green and blue words, each in big-endian order.
    const std::vector<uint8_t> expected = {0, 0, 0, 20,   'v',  'm',  'h',  'd',  0,    0,
                                           0, 9, 0, 0x24, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    EXPECT_EQ(VmhdBytes(stored), expected);
    // Read again, the header gives the same mode, colour and flags.
    Movie again = nullptr;
    ASSERT_EQ(kErrNone, NewMovieFromHandle(&again, stored, 0, nullptr));
    movies_.push_back(again);
    SInt32 mode = 0;
    RGBColor back{};
    ASSERT_EQ(kErrNone, VideoMediaGetGraphicsMode(VideoHandlerOf(again), &mode, &back));
    EXPECT_EQ(mode, 0x24);
    EXPECT_EQ(back.red, 0x1234);
    EXPECT_EQ(back.blue, 0x9ABC);
    UInt32 flags = 0;
    ASSERT_EQ(kErrNone, VideoMediaGetFlags(VideoHandlerOf(again), &flags));
    EXPECT_EQ(flags, 9u);
    // A version byte above 0 is a malformed header.
    auto* p = reinterpret_cast<uint8_t*>(*stored);
    // VmhdBytes returns a copy, so the pattern stays whole while the loop changes the stored
    // bytes. Byte 8 of the atom, after four bytes of size and four of type, is the version.
    const std::vector<uint8_t> vmhd = VmhdBytes(stored);
    for (Size i = 0; i + 20 <= GetHandleSize(stored); ++i)
        if (std::memcmp(p + i, vmhd.data(), 20) == 0) p[i + 8] = 1;
    Movie broken = nullptr;
    EXPECT_EQ(kErrBadPublicMovieAtom, NewMovieFromHandle(&broken, stored, 0, nullptr));
    // The open is expected to fail, but if a movie comes back anyway it is kept in movies_ like
    // the other movies, so the pointer is not lost.
    if (broken) movies_.push_back(broken);
    DisposeHandle(stored);
}

// ---- The tables ----

TEST_F(VideoHandlerTest, TablesAnswerTheirSelectorsAndPassTheRestToTheBase) {
    struct Case {
        SInt16 selector;
        bool video1, video2;  // listed in the table
    };
    const Case cases[] = {
        {kMediaHandlerInitSelect, true, true},
        {kMediaGetMovieCompleteSelect, true, true},
        {kMediaGetCurrentSampleTrackTimeSelect, true, true},
        {kMediaSetVisualContextSelect, false, true},
        {kMediaSetForceSrcCopyTransferModeSelect, false, true},
        {kVideoMediaGetCodecParameterSelect, true, true},
        {kMediaSetDataHandlerSelect, true, true},
        {kMediaSTGetSampleQuantaAdjustmentSelect, true, true},
        {kMediaSTSampleDescriptionValidateSelect, true, true},  // the base validates too
        {kMediaCCGetChunkCacheHandleSelect, true, true},
        {kMediaSetDidDrawCallbackSelect, true, true},
        {kMediaGenerateApertureModeDimensionsSelect, false, true},
        {kComponentGetComponentPropertySelect, true, true},  // the base has properties
        // Not listed: the base's answer (the sample-table base has these).
        {kMediaGetSampleCountSelect, true, true},
        {kMediaSTGetSampleCountSelect, true, true},
    };
    for (bool second : {false, true}) {
        // The classic handler by its own registration, the second as the 'vide' handler.
        if (second) { ASSERT_NO_FATAL_FAILURE(UseVideo2ForVideoTracks()); }
        ComponentInstance mh = second ? OpenDefaultComponent(kMediaHandlerComponentType, kVideoMediaType)
                                      : OpenDefaultComponent(kVideoOverrideType, kVideoOverrideSubType);
        ASSERT_NE(nullptr, mh);
        EXPECT_EQ(static_cast<VYStatus>(kVideoMediaVersion), GetComponentVersion(mh));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.selector);
            EXPECT_EQ((second ? c.video2 : c.video1) ? 1 : 0, CallComponentCanDo(mh, c.selector));
        }
        // A selector that neither the handler nor its base answers. Without it a CanDo that says
        // yes to everything would pass all the rows that expect 1.
        EXPECT_EQ(0, CallComponentCanDo(mh, 0x6FF));
        // CanDo said 1 for this same selector, yet the call on an instance opened without a movie
        // returns kErrBadComponentSelector. A yes from CanDo means the selector is known, not that
        // the call will succeed.
        TimeValue t = 0;
        EXPECT_EQ(kErrBadComponentSelector, MediaGetCurrentSampleTrackTime(mh, &t));
        CloseComponent(mh);
    }
}

// ---- Open: the alternate handler, the trace, the debug keys ----

struct OverrideLog {
    // Counts of what the alternate handler was asked. They live in a global because the entry
    // function is a plain function that is handed nothing of the test, so each case must set them
    // back to zero before it opens anything.
    int opens = 0, closes = 0, versions = 0;
};
OverrideLog gOverride;

// The smallest component that can stand in for the alternate handler: it opens, closes and tells
// its version. The version call returns its value in place of a status, so 0x00070002 here is an
// answer and not an error; it must match the version in the cases of the test below.
VYStatus OverrideEntry(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
            ++gOverride.opens;
            return kErrNone;
        case kComponentCloseSelect:
            ++gOverride.closes;
            return kErrNone;
        case kComponentVersionSelect:
            ++gOverride.versions;
            return 0x00070002;
        default:
            return kErrBadComponentSelector;
    }
}

TEST_F(VideoHandlerTest, VideoMediaKeyOpensTheAlternateHandlerOrSaysItCannot) {
    // A fatal assertion inside a helper returns from the helper alone. The macro carries the
    // failure up and ends this test, which would otherwise go on with the wrong handler.
    ASSERT_NO_FATAL_FAILURE(UseVideo2ForVideoTracks());
    // The bundle's classic handler steps aside for the test's alternate (or for none).
    ComponentDescription classic{kVideoOverrideType, kVideoOverrideSubType, kVistrelManufacturer, 0, 0};
    // The search names the manufacturer, so it finds the bundled component. The alternate
    // registered further down has the manufacturer 'test' and would not match.
    Component bundled = FindNextComponent(nullptr, &classic);
    ASSERT_NE(nullptr, bundled);
    // While the bundled handler is registered, the override type always has a candidate and the
    // second case could never fail to find one. It is registered again at the end, because other
    // tests open the classic handler through this same registration.
    ASSERT_EQ(kErrNone, UnregisterComponent(bundled));
    VYSetDebugKey(nullptr, "VideoMedia", "1");
    struct Case {
        bool registered;
        VYStatus version;
        const char* message;
    };
    // With an alternate, the version call on the 'vide' instance is answered by the alternate and
    // nothing is printed. Without one, the open still succeeds, the handler answers with its own
    // version, and the message appears.
    const Case cases[] = {{true, 0x00070002, ""},
                          {false, static_cast<VYStatus>(kVideoMediaVersion),
                           "Vistrel: could not override Video Media\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registered);
        gOverride = {};
        Component alt = c.registered ? RegisterComponentWithEntry(
                                           {{kVideoOverrideType, kVideoOverrideSubType, FourCC("test"), 0, 0},
                                            OverrideEntry,
                                            "Alternate video",
                                            nullptr,
                                            0x00070002})
                                     : nullptr;
        // The capture covers the open alone, since the message is printed there. GetCapturedStderr
        // ends the capture, so each case needs its own pair of calls.
        testing::internal::CaptureStderr();
        ComponentInstance mh = OpenDefaultComponent(kMediaHandlerComponentType, kVideoMediaType);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        ASSERT_NE(nullptr, mh);
        EXPECT_EQ(c.version, GetComponentVersion(mh));
        // Exactly one version call must have reached the alternate, the one made on the line
        // above. The check also shows that opening does not ask the alternate for its version.
        EXPECT_EQ(c.registered ? 1 : 0, gOverride.versions);
        CloseComponent(mh);
        EXPECT_EQ(c.registered ? 1 : 0, gOverride.closes);
        // The alternate is unregistered after the instance is closed, because until then the
        // instance still passes its calls, the close among them, to that component's entry
        // function.
        if (alt) UnregisterComponent(alt);
    }
    VYSetDebugKey(nullptr, "VideoMedia", nullptr);
    RegisterComponentWithEntry(kVideo1MediaHandlerRegistration);
}

TEST_F(VideoHandlerTest, OpenAndCloseAreTracedAsKind24) {
    // Tracing is a global switch, so it is on just for the open and the close. It goes off before
    // the records are checked, because a failing ASSERT there would leave the test with tracing
    // still on.
    HostLogCapture log;
    VYSetTraceEnabled(true);
    ComponentInstance mh = OpenDefaultComponent(kMediaHandlerComponentType, FourCC("vide"));
    ASSERT_NE(nullptr, mh);
    CloseComponent(mh);
    VYSetTraceEnabled(false);
    std::vector<HostLogRecord> traces;
    // Other parts of the host may log while tracing is on, so the two codes of interest are picked
    // out first. What is left must be one open followed by one close.
    for (const HostLogRecord& r : log.Records())
        if (r.code == kVideoTraceOpened || r.code == kVideoTraceClosed) traces.push_back(r);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].code, kVideoTraceOpened);
    EXPECT_EQ(traces[1].code, kVideoTraceClosed);
    for (const HostLogRecord& r : traces) {
        // The instance is closed by now. Its pointer is compared as a number and never followed.
        EXPECT_EQ(r.args[0], reinterpret_cast<RefConType>(mh));
        EXPECT_EQ(r.args[1], 24);
    }
}

TEST_F(VideoHandlerTest, KeyFrameDebugKeysAreReadAtOpen) {
    ASSERT_NO_FATAL_FAILURE(UseVideo2ForVideoTracks());
    struct Case {
        const char* allow;
        const char* trigger;
        Boolean allowOnlyKeyFrames;
        Fixed onlyKeyFrameTrigger;
    };
    // The trigger is a 16.16 fixed-point number: "3" becomes 0x30000. Without AllowOnlyKeyFrames
    // the trigger is not taken over, so "4" leaves 0. With it, a missing trigger and "0" both give
    // 0x10001, the smallest step above 1.0.
    const Case cases[] = {{nullptr, "4", false, 0},
                          {"1", nullptr, true, 0x10001},
                          {"1", "0", true, 0x10001},
                          {"1", "3", true, 0x30000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger ? c.trigger : "none");
        // The keys are read when the handler opens, so they must be set before
        // OpenDefaultComponent. They are global settings as well, which is why the end of the test
        // clears both.
        VYSetDebugKey(nullptr, "AllowOnlyKeyFrames", c.allow);
        VYSetDebugKey(nullptr, "OnlyKeyFrameTrigger", c.trigger);
        ComponentInstance mh = OpenDefaultComponent(kMediaHandlerComponentType, kVideoMediaType);
        ASSERT_NE(nullptr, mh);
        auto* g = Record<Video2Globals>(mh);
        EXPECT_EQ(g->allowOnlyKeyFrames, c.allowOnlyKeyFrames);
        EXPECT_EQ(g->onlyKeyFrameTrigger, c.onlyKeyFrameTrigger);
        EXPECT_EQ(g->apertureMode, FourCC("clas"));
        EXPECT_EQ(g->maxChunkCacheBytes, 512000);
        CloseComponent(mh);
    }
    VYSetDebugKey(nullptr, "AllowOnlyKeyFrames", nullptr);
    VYSetDebugKey(nullptr, "OnlyKeyFrameTrigger", nullptr);
}

// ---- Play hints ----

TEST_F(VideoHandlerTest, PlayHints) {
    Movie movie = OpenMovie(kMovieData + "sample.mov");
    ComponentInstance mh = VideoHandlerOf(movie);
    auto* g = Record<Video1Globals>(mh);
    ASSERT_NE(nullptr, g);
    // Mask 0 changes nothing.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(g), reinterpret_cast<uint8_t*>(g) + sizeof *g);
    // The value -1 has all the hint bits set, so the mask of 0 is the one thing that holds them
    // back. Comparing the whole record byte for byte also catches a write to some field that no
    // other check looks at.
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, -1, 0));
    EXPECT_EQ(0, std::memcmp(before.data(), g, sizeof *g));
    // Hint 0x100 alone switches the accuracy of a sequence's decompression.
    g->sequence = 0x7FFF0001;  // a sequence the host does not know: its calls fail quietly
    // Any value but 0 will do here: the change of accuracy must reset it, so that the current
    // sample is decoded again with the new setting.
    g->decodedSampleNum = 5;
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, 0x100, 0x100));
    EXPECT_EQ(g->accuracy, 1024);
    EXPECT_EQ(g->decodedSampleNum, 0);
    SInt32 accuracy = 0;
    Component codec = nullptr;
    // No decompressor has been set for 'avc1', so the answer is the handler's default, and that
    // default must follow the accuracy the hint has just chosen.
    ASSERT_EQ(kErrNone, VideoMediaGetDecompressor(mh, FourCC("avc1"), &accuracy, &codec));
    EXPECT_EQ(accuracy, 1024);
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, 0, 0x100));
    EXPECT_EQ(g->accuracy, 512);
    // The made-up sequence is removed before the handler is used further, so that later hint
    // changes and the close do not work with it.
    g->sequence = 0;
    // Hints that become sequence flags, each only where the mask says.
    struct Case {
        SInt32 hints, mask;
        UInt32 flags, flagsMask;
    };
    // The cases build on each other, so their order matters. The first gives 0x10, the second adds
    // 0x420 and makes 0x430. The third clears hint 0x4000: its flag 0x10 goes, leaving 0x420, but
    // the mask stays 0x430 because the flag was still spoken for. The fourth adds 0x200 to the
    // flags and 0x240 to the mask, giving 0x620 and 0x670.
    const Case cases[] = {{0x4000, 0x4000, 0x10, 0x10},
                          {0x10000 | 0x4000000, 0x10000 | 0x4000000, 0x430, 0x430},
                          {0, 0x4000, 0x20 | 0x400, 0x430},
                          {0x800000, 0x100000 | 0x800000, 0x620, 0x670}};
    for (const Case& c : cases) {
        ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, c.hints, c.mask));
        EXPECT_EQ(g->sequenceFlags, c.flags) << c.hints;
        EXPECT_EQ(g->sequenceFlagsMask, c.flagsMask) << c.hints;
    }
    // The field is true when hint 0x2 is set and 0x200 is not. Both bits are in the mask each
    // time, so neither is left over from an earlier call.
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, 0x2, 0x202));
    EXPECT_TRUE(g->loopNotPalindrome);
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, 0x202, 0x202));
    EXPECT_FALSE(g->loopNotPalindrome);
    SInt32 hints = 0;
    ASSERT_EQ(kErrNone, MediaGetPlayHints(mh, &hints));
    EXPECT_EQ(static_cast<UInt32>(hints), g->playHints);
    // A null result pointer is accepted here, while MediaGetIdleManager and
    // MediaGetPlayBackAbility answer kErrParam to the same thing.
    EXPECT_EQ(kErrNone, MediaGetPlayHints(mh, nullptr));
}

// ---- The destination ----

TEST_F(VideoHandlerTest, PortOnTheScreensBitsDrawsToTheScreenUnlessHintedOtherwise) {
    Movie movie = OpenMovie(kMovieData + "sample.mov");
    ComponentInstance mh = VideoHandlerOf(movie);
    auto* g = Record<Video1Globals>(mh);
    ASSERT_NE(nullptr, g);
    EXPECT_TRUE(g->notToScreen);  // no port yet
    CGrafPtr screen = CreateNewPort();
    GWorldPtr offscreen = nullptr;
    const Rect bounds{0, 0, 16, 16};
    ASSERT_EQ(kErrNone, NewGWorld(&offscreen, 32, &bounds, nullptr, nullptr, 0));
    struct Case {
        CGrafPtr port;
        SInt32 hints;
        bool notToScreen;
    };
    // The destination counts as the screen when the port has the screen's bits and hint 0x20 is
    // clear. Either an offscreen world, the hint, or no port at all is enough to set notToScreen.
    const Case cases[] = {{screen, 0, false}, {screen, 0x20, true}, {offscreen, 0, true}, {nullptr, 0, true}};
    for (const Case& c : cases) {
        // The hint is set first, so the port change that follows already works with it. The mask
        // 0x20 also clears the bit again in the cases without the hint, which would otherwise take
        // it over from the case before.
        ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, c.hints, 0x20));
        // A value other than 0, so that the reset by the port change can be seen.
        g->shownSampleNum = 9;
        ASSERT_EQ(kErrNone, MediaGWorldChanged(mh, c.port, nullptr));
        EXPECT_EQ(g->notToScreen, c.notToScreen) << c.hints;
        EXPECT_EQ(g->shownSampleNum, 0);  // a redraw is pending
        EXPECT_TRUE(g->syncDrawing);
    }
    // The hint alone moves the destination off the screen and back.
    ASSERT_EQ(kErrNone, MediaGWorldChanged(mh, screen, nullptr));
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, 0x20, 0x20));
    EXPECT_TRUE(g->notToScreen);
    ASSERT_EQ(kErrNone, MediaSetPlayHints(mh, 0, 0x20));
    EXPECT_FALSE(g->notToScreen);
    // The handler holds the port it was given, so the port is taken away before it is disposed.
    // Otherwise the handler would be left with a pointer to freed memory.
    ASSERT_EQ(kErrNone, MediaGWorldChanged(mh, nullptr, nullptr));
    DisposeGWorld(offscreen);
    DisposePort(screen);
}

// ---- Time scales, schedule-ahead time and the time-out ----

TEST_F(VideoHandlerTest, ScheduleAheadTimeAndMovieTimeScale) {
    Movie movie = OpenMovie(kMovieData + "sample.mov");
    auto* g = Record<Video1Globals>(VideoHandlerOf(movie));
    ASSERT_NE(nullptr, g);
    ComponentInstance mh = VideoHandlerOf(movie);
    StubBaseScope stub;
    SwapBase(g, stub);
    struct Case {
        SInt32 base;
        VYStatus baseResult;
        SInt32 answer;
        VYStatus result;
        VYTimeScale scale;
        SInt32 movieUnits;
    };
    // The answer is the base's time but at least 1000 ms, so 500 becomes 1000 and 1500 stays. In
    // movie units, 1500 ms at scale 2997 is 4495.5, cut to 4495. One second at 2997 is expected to
    // be 3000, more than the plain product of 2997, while at 600 it is exactly 600. An error from
    // the base is passed on and leaves 0 units.
    const Case cases[] = {{500, kErrNone, 1000, kErrNone, 2997, 3000},
                          {1000, kErrNone, 1000, kErrNone, 600, 600},
                          {1500, kErrNone, 1500, kErrNone, 2997, 4495},
                          {0, kErrParam, 0, kErrParam, 1000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        stub.state.scheduleAhead = c.base;
        stub.state.scheduleAheadResult = c.baseResult;
        SInt32 ms = 0;
        EXPECT_EQ(c.result, MediaGetScheduleAheadTime(mh, &ms));
        EXPECT_EQ(ms, c.answer);
        // The edit the handler last looked up was found under the old time scale, so a new scale
        // must drop it. The 3 is there to show that -1 is really written.
        g->editIndex = 3;
        ASSERT_EQ(kErrNone, MediaMovieTimeScaleChanged(mh, c.scale));
        EXPECT_EQ(g->movieTimeScale, c.scale);
        EXPECT_EQ(g->scheduleAheadMovieTime, c.movieUnits);
        EXPECT_EQ(g->editIndex, -1);
    }
}

TEST_F(VideoHandlerTest, SecondHandlersScheduleAheadTimeIsASecond) {
    // The second handler answers 1000 without asking its base.
    UseVideo2ForVideoTracks();
    StubBaseScope stub;
    Movie second = OpenMovie(kMovieData + "sample.mov");
    auto* g2 = Record<Video2Globals>(VideoHandlerOf(second));
    ASSERT_NE(nullptr, g2);
    SwapBase(g2, stub);
    // Earlier calls are forgotten, so that a base call made by the next request would be the one
    // thing in the list. The list is checked before the time scale changes, as that step is not
    // part of the claim.
    stub.state.calls.clear();
    SInt32 ms = 0;
    EXPECT_EQ(kErrNone, MediaGetScheduleAheadTime(VideoHandlerOf(second), &ms));
    EXPECT_EQ(ms, 1000);
    EXPECT_TRUE(stub.state.calls.empty());
    ASSERT_EQ(kErrNone, MediaMovieTimeScaleChanged(VideoHandlerOf(second), 2997));
    EXPECT_EQ(g2->scheduleAheadMovieTime, 3000);
}

TEST(VideoTimeOut, AverageDurationTimesScaleKeepsTheLow32BitsHalved) {
    struct Case {
        SInt32 duration, samples, scale, timeOut;
    };
    // The average duration is multiplied by the scale in 16.16, cut to 32 bits and halved. For
    // 100/10 at 600: 10 x 600 x 65536 = 393216000, half of which is 196608000. For 3003/3 at
    // 30000: 1001 x 30000 x 65536 = 1968046080000, whose low 32 bits are 951058432, and half of
    // that is 475529216. With no samples the result is 0 and nothing is divided by zero.
    const Case cases[] = {
        {100, 10, 600, 196608000},    // fits 32 bits
        {3003, 3, 30000, 475529216},  // 1001/30000 s frames: the product passes 32 bits
        {0, 0, 600, 0},               // no samples
        {1, 2, 1, 16384},
    };
    for (const Case& c : cases) {
        // A zeroed record without a component behind it is enough here, because the sample count
        // and the media time scale are the fields this calculation needs.
        Video1Globals g{};
        g.sampleCount = c.samples;
        g.mediaTimeScale = c.scale;
        ComputeTimeOut(&g, c.duration);
        EXPECT_EQ(g.timeOut, c.timeOut) << c.duration << "/" << c.samples;
    }
}

// ---- Adding samples ----

TEST_F(VideoHandlerTest, AddedSamplesNeedAWholeImageDescription) {
    Movie movie = OpenMovie(kMovieData + "sample.mov");
    ComponentInstance mh = VideoHandlerOf(movie);
    auto* g = Record<Video1Globals>(mh);
    ASSERT_NE(nullptr, g);
    StubBaseScope stub;
    SwapBase(g, stub);
    // The four ways to add samples that must apply the same check: a single reference, a list, a
    // range of a list, and a range with 64-bit records.
    enum Call { kOne, kRecords, kRange, kRange64 };
    struct Case {
        Call call;
        Size handleSize;
        UInt32 sizeWord;
        bool notSync;
        VYStatus baseResult;
        VYStatus result;
    };
    const Case cases[] = {
        {kOne, 85, 85, false, kErrNone, kErrParam},
        {kOne, 60, 86, false, kErrNone, kErrParam},  // the size word alone is not trusted
        {kOne, 86, 86, true, kErrNone, kErrNone},
        {kRecords, 86, 86, true, kErrParam, kErrParam},  // state updated though the base failed
        {kRange, 100, 100, true, kErrNone, kErrNone},
        {kRange64, 86, 86, false, kErrNone, kErrNone},
        {kRange64, 85, 85, false, kErrNone, kErrParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call) * 100 + c.handleSize);
        stub.state.calls.clear();
        stub.state.dataSizes.clear();
        stub.state.addResult = c.baseResult;
        // Each kind of call gets a different count, 40 to 43, so the handler's sampleCount matches
        // only if it was read again from the base after adding.
        stub.state.sampleCount = 40 + static_cast<UInt32>(c.call);
        // Both fields start opposite to what a change would make of them: one sample that is not
        // sync must clear the first, and any accepted call must set the second.
        g->allSamplesSync = true;
        g->samplesChanged = false;
        Handle desc = NewHandleClear(c.handleSize);
        StoreBE32(reinterpret_cast<uint8_t*>(*desc), c.sizeWord);
        // A data size that has no place in a stored description. The handler must set it to 0
        // before the base sees it, which is checked through dataSizes. The guard keeps the four
        // bytes at offset 44 inside the handle, so at least 48 are needed.
        if (c.handleSize >= 48) StoreBE32(reinterpret_cast<uint8_t*>(*desc) + 44, 1234);
        uint8_t records[3 * 22] = {};
        // The flags are the last two bytes of a record: at 16 in the 18-byte form and at 20 in the
        // 22-byte form. The second record is marked, not the first, so a handler that looked at
        // the first alone would miss it; in the 18-byte form the mark lands at byte 34.
        const size_t recordSize = c.call == kRange64 ? 22 : 18;
        if (c.notSync) StoreBE16(records + recordSize + (c.call == kRange64 ? 20 : 16), 1);
        TimeValue t = 0, second = 0;
        SInt32 used = 0;
        VYStatus r = kErrNone;
        switch (c.call) {
            case kOne:
                r = MediaAddSampleReference(mh, 0, 10, 1, desc, 1, c.notSync ? 1 : 0, &t);
                break;
            case kRecords:
                r = MediaAddSampleReferences(mh, desc, 3, records, &t);
                break;
            case kRange:
                r = MediaAddSampleReferencesS(mh, desc, 0, &t, &second, 0, 2, records, &used);
                break;
            case kRange64:
                r = MediaSTAddSampleReferencesS64(mh, desc, 0, &t, &second, 0, 2, records, &used);
                break;
        }
        EXPECT_EQ(r, c.result);
        // kErrParam has two sources in the cases. When the base would have answered kErrNone, the
        // handler itself refused the description and must leave everything as it was. When the
        // base gave the error, the call did get through, and the handler's state must be up to
        // date.
        if (c.result == kErrParam && c.baseResult == kErrNone) {
            EXPECT_TRUE(stub.state.dataSizes.empty());  // the base never saw it
            EXPECT_FALSE(g->samplesChanged);
        } else {
            ASSERT_EQ(stub.state.dataSizes.size(), 1u);
            EXPECT_EQ(stub.state.dataSizes[0], 0u);
            EXPECT_TRUE(g->samplesChanged);
            EXPECT_EQ(g->sampleCount, static_cast<SInt32>(stub.state.sampleCount));
            EXPECT_EQ(g->allSamplesSync, !c.notSync);
        }
        DisposeHandle(desc);
    }
}

TEST_F(VideoHandlerTest, SecondHandlerValidatesImageDescriptions) {
    ASSERT_NO_FATAL_FAILURE(UseVideo2ForVideoTracks());
    ComponentInstance mh = OpenDefaultComponent(kMediaHandlerComponentType, kVideoMediaType);
    ASSERT_NE(nullptr, mh);
    auto* g = Record<Video2Globals>(mh);
    StubBaseScope stub;
    // The real base is kept aside and put back before CloseComponent, so that the close deals with
    // the base this instance was opened with and not with the stub.
    const ComponentInstance realBase = g->baseMediaHandler;
    g->baseMediaHandler = stub.instance();
    struct Case {
        const char* what;
        size_t bytes;  // what the caller has
        UInt32 sizeWord;
        SInt16 clutID;
        SInt16 clutCount;
        bool bigEndian;
        VYStatus result;
    };
    // A colour table id of 0 means that a table follows the 86 bytes: 8 bytes of header, whose
    // last word at 92 is the number of entries less one, then 8 bytes an entry. A count word of 1
    // thus needs 86 + 8 + 16 = 110 bytes, and 109 is too few. A word of 0 needs 102, so 94 fails.
    // A word of -1 would work out to no entries and 94 bytes, which fits in 110, so it has to be
    // refused for being negative.
    const Case cases[] = {
        {"short", 120, 85, 0, 0, true, kErrBadSampleDescription},
        {"colour table id", 86, 86, 8, 0, true, kErrNone},
        {"size word past the bytes", 60, 200, -1, 0, true, kErrBadSampleDescription},
        {"no room for a colour table", 94, 94, 0, 0, true, kErrBadSampleDescription},
        {"one-entry table", 110, 110, 0, 1, true, kErrNone},
        {"table past the size", 110, 109, 0, 1, true, kErrBadSampleDescription},
        {"negative count", 110, 110, 0, -1, true, kErrBadSampleDescription},
        {"native order", 110, 110, 0, 1, false, kErrNone},
        {"count word beyond the bytes", 93, 110, 0, 0, true, kErrBadSampleDescription},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> d(c.bytes, 0);
        // A store that does not fit is skipped instead of writing past the vector. This lets the
        // shorter cases share the code: with 60 bytes, the words at 84 and 92 are not written, and
        // with 93 bytes the word at 92 is left out because it would need 94.
        const auto put32 = [&](size_t at, UInt32 v) {
            if (at + 4 <= d.size()) c.bigEndian ? StoreBE32(d.data() + at, v) : StoreLE32(d.data() + at, v);
        };
        const auto put16 = [&](size_t at, SInt16 v) {
            if (at + 2 <= d.size())
                c.bigEndian ? StoreBE16(d.data() + at, static_cast<uint16_t>(v))
                            : StoreLE16(d.data() + at, static_cast<uint16_t>(v));
        };
        put32(0, c.sizeWord);
        put16(84, c.clutID);
        put16(92, c.clutCount);
        EXPECT_EQ(c.result, MediaSTSampleDescriptionValidate(mh, d.data(), static_cast<SInt32>(d.size()),
                                                             c.bigEndian ? 1 : 0));
    }
    g->baseMediaHandler = realBase;
    CloseComponent(mh);
}

// ---- Track references ----

TEST_F(VideoHandlerTest, TracksThatUseThisOneAsSourceSetItsLayerInFront) {
    Movie movie = NewEmptyMovie();
    Track source = NewMovieTrack(movie, 320 << 16, 240 << 16, 0);
    Handle ref = nullptr;
    ASSERT_EQ(kErrNone, VYNewFileURLDataRef((kMovieData + "sample.mov").c_str(), &ref));
    Media media = NewTrackMedia(source, FourCC("vide"), 600, ref, FourCC("url "));
    ASSERT_NE(nullptr, media);
    ComponentInstance mh = GetMediaHandler(media);
    auto* g = Record<Video1Globals>(mh);
    ASSERT_NE(nullptr, g);
    struct Case {
        std::vector<SInt16> clientLayers;
        SInt16 ownLayer, layer;
    };
    // The source must end up at least one above the highest layer among the tracks that use it: 5
    // + 1 = 6, and 0 + 1 = 1. A client at -2 asks for no more than -1, so the source stays at 0.
    const Case cases[] = {{{3, 5}, 0, 6}, {{-2}, 0, 0}, {{0}, 0, 1}};
    for (const Case& c : cases) {
        // The case before may have raised the layer, to 6 after the first one, and the handler
        // does not lower it again when the clients go. Without this line the next case would start
        // from the wrong value.
        SetTrackLayer(source, c.ownLayer);
        std::vector<Track> clients;
        for (SInt16 layer : c.clientLayers) {
            Track t = NewMovieTrack(movie, 320 << 16, 240 << 16, 0);
            SetTrackLayer(t, layer);
            SInt32 index = 0;
            // The reference is held by the client and points to the source, so the handler has to
            // look for the tracks that refer to its own track rather than read its own references.
            ASSERT_EQ(kErrNone, AddTrackReference(t, source, FourCC("ssrc"), &index));
            clients.push_back(t);
        }
        ASSERT_EQ(kErrNone, MediaReferencesChanged(mh));
        EXPECT_EQ(GetTrackLayer(source), c.layer);
        EXPECT_EQ(g->clientCount, static_cast<SInt32>(c.clientLayers.size()));
        EXPECT_EQ(VYGetTrackPrecompositeFlags(source) & 1, 1u);
        EXPECT_TRUE(g->allowMultipleSequences);
        // Once the clients are gone, a second notification must bring the count to 0 and clear the
        // precomposite bit. It also leaves the next case with none of these tracks.
        for (Track t : clients)
            DisposeMovieTrack(t);
        ASSERT_EQ(kErrNone, MediaReferencesChanged(mh));
        EXPECT_EQ(g->clientCount, 0);
        EXPECT_EQ(VYGetTrackPrecompositeFlags(source) & 1, 0u);
    }
    DisposeHandle(ref);
}

// ---- Idle requests ----

TEST_F(VideoHandlerTest, IdleRequestsFollowEnablingRateAndPendingWork) {
    Movie movie = OpenMovie(kMovieData + "sample.mov");
    ComponentInstance mh = VideoHandlerOf(movie);
    auto* g = Record<Video1Globals>(mh);
    ASSERT_NE(nullptr, g);
    IdleManager manager = nullptr;
    ASSERT_EQ(kErrNone, VYIdleManagerOpen(nullptr, &manager));
    struct Case {
        bool enable;
        Fixed rate;
        bool needsIdle, updateOnNextIdle;
        bool now;
    };
    // An idle is asked for at once when the handler is enabled and has a reason: a rate other than
    // 0, needsIdle or updateOnNextIdle. The second row has no reason, and the last has all three
    // but is disabled.
    const Case cases[] = {{true, 0x10000, false, false, true},
                          {true, 0, false, false, false},
                          {true, 0, true, false, true},
                          {true, 0, false, true, true},
                          {false, 0x10000, true, true, false}};
    for (const Case& c : cases) {
        // The same rule must hold on both ways in: when a manager is handed to a handler that is
        // already enabled or disabled, and when the handler is switched with a manager in place.
        for (bool throughEnable : {false, true}) {
            SCOPED_TRACE(throughEnable);
            // The manager starts with no idle due, so a due idle can come from nothing but the
            // call under test.
            ASSERT_EQ(kErrNone, VYIdleManagerSetNextIdleTimeNever(manager));
            g->rate = c.rate;
            g->needsIdle = c.needsIdle;
            g->updateOnNextIdle = c.updateOnNextIdle;
            if (throughEnable) {
                ASSERT_EQ(kErrNone, MediaSetIdleManager(mh, manager));
                // Handing over the manager may itself have asked for an idle. The request is
                // wiped, so that what is seen afterwards comes from MediaEnable.
                ASSERT_EQ(kErrNone, VYIdleManagerSetNextIdleTimeNever(manager));
                ASSERT_EQ(kErrNone, MediaEnable(mh, c.enable));
                g->needsIdle = c.needsIdle;
            } else {
                g->disabled = !c.enable;
                ASSERT_EQ(kErrNone, MediaSetIdleManager(mh, manager));
            }
            Boolean due = false;
            ASSERT_EQ(kErrNone, VYIdleManagerNeedsAnIdle(manager, &due));
            EXPECT_EQ(due != 0, c.now) << c.rate << " " << c.needsIdle << c.updateOnNextIdle;
        }
    }
    // The handler lets go of the manager before it is disposed below. The pointer 1 on the next
    // line shows that the getter really writes null and does not just leave the variable alone.
    ASSERT_EQ(kErrNone, MediaSetIdleManager(mh, nullptr));
    IdleManager back = reinterpret_cast<IdleManager>(1);
    ASSERT_EQ(kErrNone, MediaGetIdleManager(mh, &back));
    EXPECT_EQ(nullptr, back);
    EXPECT_EQ(kErrParam, MediaGetIdleManager(mh, nullptr));
    VYIdleManagerDispose(manager);
}

// ---- Data handlers ----

struct PropertyLog {
    // The value starts as 0xEE, which is neither 0 nor 1, so the 1 expected later must have been
    // delivered by a call.
    OSType propClass = 0, propID = 0;
    UInt8 value = 0xEE;
    int sets = 0;
};
PropertyLog gDataHandlerLog;

// A data handler that opens, closes and notes the property it is given. The parameters arrive in
// the order class, id, size and address of the value; the value is read when the size is one byte,
// so a call with another size leaves 0xEE in place.
VYStatus RecordingDataHandlerEntry(ComponentParameters* p, void*) {
    switch (p->what) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
            return kErrNone;
        case kComponentSetComponentPropertySelect:
            gDataHandlerLog.propClass = static_cast<OSType>(p->params[0]);
            gDataHandlerLog.propID = static_cast<OSType>(p->params[1]);
            if (p->params[2] == 1) gDataHandlerLog.value = *reinterpret_cast<const UInt8*>(p->params[3]);
            ++gDataHandlerLog.sets;
            // An error is returned on purpose: a data handler that does not know the property must
            // not keep the media handler from taking it.
            return kErrPropertyNotSupported;  // the handler does not care
        default:
            return kErrBadComponentSelector;
    }
}

// The second handler tells a data handler that reading past the end is an error; the first
// does not. Both note that the samples' source changed.
TEST_F(VideoHandlerTest, SecondHandlerMarksItsDataHandlersEndOfFileAsAnError) {
    Component fake = RegisterComponentWithEntry({{FourCC("dhlr"), FourCC("tRec"), FourCC("test"), 0, 0},
                                                 RecordingDataHandlerEntry,
                                                 "Recorder",
                                                 nullptr,
                                                 1});
    ComponentInstance dh = OpenComponent(fake);
    ASSERT_NE(nullptr, dh);
    for (bool second : {false, true}) {
        SCOPED_TRACE(second);
        if (second) { ASSERT_NO_FATAL_FAILURE(UseVideo2ForVideoTracks()); }
        ComponentInstance mh = second ? OpenDefaultComponent(kMediaHandlerComponentType, kVideoMediaType)
                                      : OpenDefaultComponent(kVideoOverrideType, kVideoOverrideSubType);
        ASSERT_NE(nullptr, mh);
        // Cleared for each handler, so that the classic handler's count of 0 and the second's
        // count of 1 do not mix.
        gDataHandlerLog = {};
        MediaSetDataHandler(mh, 1, dh);  // the base's answer does not matter here
        EXPECT_EQ(gDataHandlerLog.sets, second ? 1 : 0);
        if (second) {
            EXPECT_EQ(gDataHandlerLog.propClass, FourCC("dhlr"));
            EXPECT_EQ(gDataHandlerLog.propID, FourCC("eofs"));
            EXPECT_EQ(gDataHandlerLog.value, 1);
            EXPECT_TRUE(Record<Video2Globals>(mh)->samplesChanged);
        } else {
            EXPECT_TRUE(Record<Video1Globals>(mh)->samplesChanged);
        }
        // The media handler gives up the data handler before it closes, because the test owns dh:
        // the same instance serves both rounds and is closed after the loop.
        MediaSetDataHandler(mh, 1, nullptr);
        CloseComponent(mh);
    }
    CloseComponent(dh);
    UnregisterComponent(fake);
}

// ---- Small answers ----

template <class G>
void CheckSmallAnswers(ComponentInstance mh) {
    // The caller's G must match the handler behind mh, as the storage is cast without a check. G
    // also picks the column of expected characteristics further down.
    G* g = static_cast<G*>(GetComponentInstanceStorage(mh));
    // 'ccdt': the chunk-cache allowance, negative meaning as much as there is.
    SInt32 value = -1;
    // The allowance of -1 is stored as the largest positive number, so it reads back as 0x7FFFFFFF
    // and not as -1.
    EXPECT_EQ(kErrNone, MediaSetPublicInfo(mh, kPublicInfoChunkCache, &value, 4));
    SInt32 got = 0;
    Size size = 4;
    EXPECT_EQ(kErrNone, MediaGetPublicInfo(mh, kPublicInfoChunkCache, &got, &size));
    EXPECT_EQ(got, 0x7FFFFFFF);
    value = 300000;
    EXPECT_EQ(kErrNone, MediaSetPublicInfo(mh, kPublicInfoChunkCache, &value, 4));
    EXPECT_EQ(g->maxChunkCacheBytes, 300000);
    SInt16 small = 1;
    // The value must be there and be four bytes long, both for setting and for getting. After the
    // three refused calls, the 300000 set before must still stand.
    EXPECT_EQ(kErrParam, MediaSetPublicInfo(mh, kPublicInfoChunkCache, &small, 2));
    EXPECT_EQ(kErrParam, MediaSetPublicInfo(mh, kPublicInfoChunkCache, nullptr, 4));
    size = 2;
    EXPECT_EQ(kErrParam, MediaGetPublicInfo(mh, kPublicInfoChunkCache, &got, &size));
    EXPECT_EQ(g->maxChunkCacheBytes, 300000);
    // Characteristics.
    struct Trait {
        OSType c;
        bool video1, video2;
    };
    // An unknown characteristic, 'ears' here, is not an error: the call succeeds and answers no.
    const Trait traits[] = {{FourCC("eyes"), true, true},  {FourCC("vsnd"), true, true},
                            {FourCC("step"), true, true},  {FourCC("sndi"), true, true},
                            {FourCC("vfrr"), true, true},  {FourCC("vcok"), false, true},
                            {FourCC("apmd"), false, true}, {FourCC("ears"), false, false}};
    for (const Trait& t : traits) {
        // If the answer were left unwritten, the 2 would count as yes and fail the rows that
        // expect no.
        Boolean has = 2;
        EXPECT_EQ(kErrNone, MediaHasCharacteristic(mh, t.c, &has));
        EXPECT_EQ(has != 0, video::kIsVideo2<G> ? t.video2 : t.video1) << FourCCString(t.c);
    }
    // Name and its language, from the component's strings.
    Str255 name{};
    SInt32 language = -1;
    // The name is a Pascal string, with its length in name[0] and the text from name[1]. The
    // language starts at -1, so the 0 must have been written.
    EXPECT_EQ(kErrNone, MediaGetName(mh, name, 0, &language));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Video");
    EXPECT_EQ(language, 0);
    // Flags under a mask; the old statistics switches.
    EXPECT_EQ(kErrNone, VideoMediaSetFlags(mh, 0xF0, 0x30));
    // Of the value 0xF0 the mask 0x30 lets 0x30 through, and flag 1 from the movie's header stays,
    // which makes 0x31.
    UInt32 flags = 0;
    EXPECT_EQ(kErrNone, VideoMediaGetFlags(mh, &flags));
    EXPECT_EQ(flags, 0x31u);
    EXPECT_EQ(kErrPropertyNotifyUnsupported, VideoMediaGetPerformanceStats(mh, nullptr));
    EXPECT_EQ(kErrPropertyNotifyUnsupported, VideoMediaSetDebug(mh, 1));
    // The call is refused, yet it must still clear its result: the 77 has to become 0, so a caller
    // that ignores the status does not read leftovers.
    SInt16 cleared = 77;
    EXPECT_EQ(kErrPropertyNotifyUnsupported, VideoMediaSetCacheDebug(mh, 1, 2, 3, 4, &cleared));
    EXPECT_EQ(cleared, 0);
    // The decompressor per codec type: one entry per type, the defaults without one.
    EXPECT_EQ(kErrNone, VideoMediaSetDecompressor(mh, FourCC("jpeg"), 256, nullptr));
    // A second call for the same codec type replaces the first: one entry remains, with 768 and
    // not 256.
    EXPECT_EQ(kErrNone, VideoMediaSetDecompressor(mh, FourCC("jpeg"), 768, nullptr));
    EXPECT_EQ(g->codecMapCount, 1);
    SInt32 accuracy = 0;
    // Starting from a pointer that is not null shows that the entry's null decompressor is handed
    // back as it is, and not replaced by the default. A type without an entry, 'raw ' below, does
    // get the defaults: accuracy 512 and the best-speed codec.
    Component codec = reinterpret_cast<Component>(1);
    EXPECT_EQ(kErrNone, VideoMediaGetDecompressor(mh, FourCC("jpeg"), &accuracy, &codec));
    EXPECT_EQ(accuracy, 768);
    EXPECT_EQ(codec, nullptr);
    EXPECT_EQ(kErrNone, VideoMediaGetDecompressor(mh, FourCC("raw "), &accuracy, &codec));
    EXPECT_EQ(accuracy, 512);
    EXPECT_EQ(codec, BestSpeedCodec());
    // The quanta kind: sizes as given while the handler is its own target.
    UInt32 kind = 9;
    EXPECT_EQ(kErrNone, MediaSTGetSampleQuantaAdjustment(mh, 1, &kind, nullptr));
    EXPECT_EQ(kind, 1u);
}

TEST_F(VideoHandlerTest, SmallAnswersOfTheClassicHandler) {
    Movie movie = OpenMovie(kMovieData + "sample.mov");
    CheckSmallAnswers<Video1Globals>(VideoHandlerOf(movie));
}

TEST_F(VideoHandlerTest, SmallAnswersOfTheSecondHandler) {
    UseVideo2ForVideoTracks();
    Movie movie = OpenMovie(kMovieData + "sample.mov");
    CheckSmallAnswers<Video2Globals>(VideoHandlerOf(movie));
}

TEST_F(VideoHandlerTest, UserPreferredCodecsAreComparedBeforeTheyAreReplaced) {
    Movie movie = OpenMovie(kMovieData + "sample.mov");
    ComponentInstance mh = VideoHandlerOf(movie);
    auto* g = Record<Video1Globals>(mh);
    Handle none = reinterpret_cast<Handle>(1);
    ASSERT_EQ(kErrNone, MediaGetUserPreferredCodecs(mh, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(kErrParam, MediaGetUserPreferredCodecs(mh, nullptr));
    const char bytes[] = "avc1jpeg";
    Handle a = NewHandle(8);
    std::memcpy(*a, bytes, 8);
    ASSERT_EQ(kErrNone, MediaSetUserPreferredCodecs(mh, a));
    // The handle inside the handler is remembered to tell a replacement from a kept one. It
    // belongs to the handler, so the test never disposes it.
    Handle stored = g->userPreferredCodecs;
    ASSERT_NE(nullptr, stored);
    EXPECT_NE(stored, a);  // a copy
    // The same bytes in another handle, or the stored handle itself, change nothing.
    Handle same = NewHandle(8);
    std::memcpy(*same, bytes, 8);
    // Cleared here, so that it stays false if nothing changed and turns true when the new list
    // makes the handler build its sequences again.
    g->needsIdle = false;
    ASSERT_EQ(kErrNone, MediaSetUserPreferredCodecs(mh, same));
    // Passing the handler its own handle is the delicate case: if it threw away the old list
    // before comparing, it would then copy from freed memory.
    ASSERT_EQ(kErrNone, MediaSetUserPreferredCodecs(mh, stored));
    EXPECT_EQ(g->userPreferredCodecs, stored);
    EXPECT_FALSE(g->needsIdle);
    // Other bytes replace it and the sequences are made again.
    std::memcpy(*same, "rpza", 4);
    // The new list has the same length, eight bytes, and the same second half, so a comparison of
    // sizes would miss the change. From here on, stored may be freed and is compared as a pointer
    // without being followed.
    ASSERT_EQ(kErrNone, MediaSetUserPreferredCodecs(mh, same));
    EXPECT_NE(g->userPreferredCodecs, stored);
    EXPECT_TRUE(g->needsIdle);
    Handle copy = nullptr;
    ASSERT_EQ(kErrNone, MediaGetUserPreferredCodecs(mh, &copy));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(0, std::memcmp(*copy, "rpzajpeg", 8));
    // The getter hands out a copy, which the caller has to dispose. The handles a and same are the
    // test's as well, since the setter copied their bytes.
    DisposeHandle(copy);
    ASSERT_EQ(kErrNone, MediaSetUserPreferredCodecs(mh, nullptr));
    EXPECT_EQ(nullptr, g->userPreferredCodecs);
    DisposeHandle(a);
    DisposeHandle(same);
}

TEST_F(VideoHandlerTest, CompareForCopyLooksAtTheLowSixBitsOfTheModes) {
    Movie movie = OpenMovie(kMovieData + "sample.mov");
    Movie other = OpenMovie(kMovieData + "avc_aac.mov");
    ComponentInstance mh = VideoHandlerOf(movie), otherHandler = VideoHandlerOf(other);
    auto* g = Record<Video1Globals>(mh);
    StubBaseScope stub;
    SwapBase(g, stub);
    struct Case {
        SInt32 mine, theirs;
        UInt8 baseSays, equal;
    };
    // Modes are compared after & 0x3F: 0x40 and 0x100 both become 0 and match, 0x24 and 0x124 both
    // become 0x24, but 0x40 against 0x24 is 0 against 0x24. The last row has equal modes and a
    // base that says no, and the base's no must win.
    const Case cases[] = {
        {0x40, 0x40, 1, 1}, {0x40, 0x100, 1, 1}, {0x40, 0x24, 1, 0}, {0x24, 0x124, 1, 1}, {0x40, 0x40, 0, 0}};
    for (const Case& c : cases) {
        g->graphicsMode = static_cast<SInt16>(c.mine);
        ASSERT_EQ(kErrNone, VideoMediaSetGraphicsMode(otherHandler, c.theirs, nullptr));
        stub.state.canCopy = c.baseSays;
        UInt8 equal = 9;
        ASSERT_EQ(kErrNone,
                  MediaCompareForCopy(mh, &equal, GetTrackMedia(GetMovieIndTrack(other, 1)), otherHandler));
        EXPECT_EQ(equal, c.equal) << c.mine << " " << c.theirs;
    }
    // Copying settings takes the other handler's flags, mode and colour.
    const RGBColor color{1, 2, 3};
    ASSERT_EQ(kErrNone, VideoMediaSetGraphicsMode(otherHandler, 0x20, &color));
    // The full mask replaces all the flags of the other handler, so the expected 5 does not depend
    // on what its header held.
    ASSERT_EQ(kErrNone, VideoMediaSetFlags(otherHandler, 0x5, 0xFFFFFFFF));
    ASSERT_EQ(kErrNone, MediaCopySettingsFromComponent(mh, otherHandler));
    EXPECT_EQ(g->graphicsMode, 0x20);
    EXPECT_EQ(g->opColor.blue, 3);
    EXPECT_EQ(g->videoFlags, 5u);
}

TEST_F(VideoHandlerTest, PlaybackAbilityFromTheDecompressorsSpeed) {
    Movie movie = OpenMovie(std::string(VISTREL_TEST_DATA "/codecs/jpeg/fields_mjpa.mov"));
    ComponentInstance mh = VideoHandlerOf(movie);
    ASSERT_NE(nullptr, mh);
    EXPECT_EQ(kErrParam, MediaGetPlayBackAbility(mh, nullptr));
    UInt32 ability = 0;
    ASSERT_EQ(kErrNone, MediaGetPlayBackAbility(mh, &ability));
    CodecInfo info{};
    ASSERT_EQ(kErrNone, GetCodecInfo(&info, FourCC("mjpa"), BestSpeedCodec()));
    // The speed is a signed 16-bit word in the codec's information, read in big-endian order and
    // used below as a plain integer. FixDiv of two plain integers gives a 16.16 quotient.
    const Fixed speed = static_cast<SInt16>(LoadBE16(info.bytes + kCodecInfoDecompressionSpeed));
    Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    // The length in seconds is 16.16, and the shift on the next line drops the fraction, so the
    // sample rate is worked out over whole seconds. The expected value has to round in the same
    // places as the handler, or the exact comparison fails.
    const Fixed seconds = FixDiv(GetMediaDuration(media), GetMediaTimeScale(media));
    const Fixed rate = FixDiv(GetMediaSampleCount(media), seconds >> 16);
    // The frames a second the codec manages, scaled by 64000 over the frame's 64 x 48 pixels, are
    // divided by the rate the media needs. With a speed of 10 and 10 samples a second this is 100
    // x 20.83 / 10, about 208, held in 16.16; above 1.0 the codec keeps up.
    EXPECT_EQ(ability,
              static_cast<UInt32>(FixDiv(FixMul(FixDiv(1000, speed), FixDiv(64000, 64 * 48)), rate)));
    // The H.264 decompressor answers for its own speed.
    Movie avc = OpenMovie(kMovieData + "sample.mov");
    // The status alone is checked here; the value left in ability is not compared with anything.
    EXPECT_EQ(kErrNone, MediaGetPlayBackAbility(VideoHandlerOf(avc), &ability));
}

}  // namespace
