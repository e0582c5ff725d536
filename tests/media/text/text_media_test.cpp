// The text media handler's frame on real movies: opening on the generic base, initialisation of a
// track of no size, media information, hints, characteristics, public information, the wired
// idle actions, the offscreen, and media property atoms written through SetMediaPropertyAtom, kept
// with a movie written to a file and read back (by ffprobe too).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/threads/time.h"
#include "media/text/text_routines.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace textmedia;

// Reaches into the handler's private record, so tests can read and set state that has no public
// call. The record belongs to the component instance: don't free it, and don't keep the pointer
// after the movie is disposed.
TextMediaInstance* G(ComponentInstance h) { return static_cast<TextMediaInstance*>(GetComponentInstanceStorage(h)); }

// Each test gets its own movie with one text track, so changes made straight in the instance
// record can't leak into the next test. A failed ASSERT in SetUp keeps the test body from running.
class TextMediaFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        movie = NewMovie(0);
        ASSERT_NE(movie, nullptr);
        // The zero width and height matter: they make the handler fall back on its own 300 by 100
        // box, which later tests count on.
        track = NewMovieTrack(movie, 0, 0, 0);
        media = NewTrackMedia(track, kTextMediaType, 600, nullptr, 0);
        ASSERT_NE(media, nullptr);
        handler = GetMediaHandler(media);
        ASSERT_NE(handler, nullptr);
        ASSERT_NE(G(handler), nullptr);
    }
    void TearDown() override { DisposeMovie(movie); }
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    ComponentInstance handler = nullptr;
};

TEST_F(TextMediaFrame, OpensOnTheGenericBaseAndInitialisesATrackOfNoSize) {
    EXPECT_EQ(GetComponentVersion(handler), 0x0004001CL);
    EXPECT_EQ(CallComponentCanDo(handler, kMediaInitializeSelect), 1);
    EXPECT_EQ(CallComponentCanDo(handler, kMediaDoIdleActionsSelect), 1);
    const TextMediaInstance* g = G(handler);
    ASSERT_NE(g->baseHandler, nullptr);
    EXPECT_EQ(g->target, handler);
    // The track size is 16.16 fixed point, so 300 is held as 300 * 65536 = 19660800, while
    // trackBox below holds whole pixels.
    EXPECT_EQ(g->trackWidth, Long2Fix(300));
    EXPECT_EQ(g->trackHeight, Long2Fix(100));
    EXPECT_EQ(g->trackBox.bottom, 100);
    EXPECT_EQ(g->trackBox.right, 300);
    // An identity matrix has non-zero elements on its diagonal, so a matrix that was merely
    // cleared would fail the comparison.
    MatrixRecord identity{};
    SetIdentityMatrix(&identity);
    EXPECT_EQ(std::memcmp(&g->mediaInfoMatrix, &identity, sizeof identity), 0);
    EXPECT_EQ(std::memcmp(&g->displayMatrix, &identity, sizeof identity), 0);
    EXPECT_EQ(g->currentSampleNumber, -1);
    EXPECT_EQ(g->karaokeIndex, -2);
    // All bits set means "never": no idle events are due until a frequency is set.
    EXPECT_EQ(g->idleFrequency, 0xFFFFFFFFu);
    EXPECT_EQ(g->dropShadowOffset.v, 6);
    EXPECT_EQ(g->dropShadowTransparency, 127);
    EXPECT_EQ(g->offscreenBounds.top, -100);
    EXPECT_EQ(GetHandleSize(g->textDescription), 60);
    const auto* record = reinterpret_cast<const TextSampleData*>(*g->currentSample);
    EXPECT_EQ(record->hiliteStart, -1);
    Str255 name{};
    // Starts at a value the handler should not return, so the 0 expected below must have been
    // written by the call.
    SInt32 language = -1;
    ASSERT_EQ(MediaGetName(handler, name, 0, &language), kErrNone);
    // The name is a Pascal string: name[0] holds the length, 4 here, and the characters start at
    // name + 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Text");
    EXPECT_EQ(language, 0);
}

// The 36 bytes are the nine 32-bit matrix elements, row by row and big-endian. Element
// [row][column] sits at (row * 3 + column) * 4, so [2][0] is at 24 and [2][1] at 28.
TEST_F(TextMediaFrame, MediaInformationIsExactly36Bytes) {
    TextMediaInstance* g = G(handler);
    g->mediaInfoMatrix.matrix[2][0] = Long2Fix(7);
    // Handed over empty: the handler sizes it, and the test still owns and disposes it.
    Handle info = NewHandle(0);
    ASSERT_EQ(MediaPutMediaInfo(handler, info), kErrNone);
    ASSERT_EQ(GetHandleSize(info), 36);
    EXPECT_EQ(LoadBE32(*info + 24), static_cast<UInt32>(Long2Fix(7)));
    StoreBE32(*info + 28, static_cast<UInt32>(Long2Fix(9)));
    // One byte short and one byte long, since the size has to match exactly and not just be large
    // enough.
    for (Size wrong : {35, 37}) {
        Handle bad = NewHandleClear(wrong);
        EXPECT_EQ(MediaGetMediaInfo(handler, bad), kErrParam) << wrong;
        DisposeHandle(bad);
    }
    // Still the identity's 0 here, so the 9 seen after the next call comes from the edited handle.
    EXPECT_EQ(g->mediaInfoMatrix.matrix[2][1], 0);
    ASSERT_EQ(MediaGetMediaInfo(handler, info), kErrNone);
    EXPECT_EQ(g->mediaInfoMatrix.matrix[2][1], Long2Fix(9));
    DisposeHandle(info);
}

TEST_F(TextMediaFrame, HintsForceAnUpdateOnlyWhenQualityChanges) {
    TextMediaInstance* g = G(handler);
    // 500 is a marker: a forced update sets the delay to 0, so a surviving 500 shows that no
    // update was asked for.
    g->idleDelay = 500;
    ASSERT_EQ(MediaSetHints(handler, kTextHintFlushAfterDraw), kErrNone);
    EXPECT_TRUE(g->flushAfterDraw);
    EXPECT_EQ(g->idleDelay, 500u);  // bit 0x100 unchanged: no update
    // The new hints replace the old ones rather than adding to them, which is why flushAfterDraw
    // drops back to false. The quality bit goes from clear to set, and that forces the update.
    ASSERT_EQ(MediaSetHints(handler, kTextHintHighQuality), kErrNone);
    EXPECT_TRUE(g->highQuality);
    EXPECT_FALSE(g->flushAfterDraw);
    EXPECT_EQ(g->idleDelay, 0u);
}

TEST_F(TextMediaFrame, IdleFrequencyFollowsTheTickArithmetic) {
    TextMediaInstance* g = G(handler);
    UInt32 value = 0;
    Size size = 4;
    // The size is right for a UInt32, so the unknown selector alone causes the error.
    EXPECT_EQ(MediaGetPublicInfo(handler, FourCC("xxxx"), &value, &size), kErrUnsupportedPublicInfo);
    size = 3;
    EXPECT_EQ(MediaGetPublicInfo(handler, kTextPublicIdleFrequency, &value, &size), kErrParam);
    EXPECT_EQ(MediaSetPublicInfo(handler, kTextPublicIdleFrequency, &value, 2), kErrParam);
    // Never, then 60: the first idle event is due at once.
    g->nextIdleTick = TickCount() + 100;
    g->idleFrequency = 30;
    // Switching to "never" also clears the tick that was pending 100 ticks ahead.
    value = 0xFFFFFFFF;
    ASSERT_EQ(MediaSetPublicInfo(handler, kTextPublicIdleFrequency, &value, 4), kErrNone);
    EXPECT_EQ(g->nextIdleTick, 0u);
    EXPECT_EQ(g->idleFrequency, 0xFFFFFFFFu);
    // Coming from "never" there is no earlier event to count from, so the next tick stays 0, which
    // is already in the past.
    value = 60;
    ASSERT_EQ(MediaSetPublicInfo(handler, kTextPublicIdleFrequency, &value, 4), kErrNone);
    EXPECT_EQ(g->nextIdleTick, 0u);
    // A longer period than has passed since the last event: due that much after it.
    const UInt32 last = TickCount();
    // With a period of 60 in force, the last event is worked out as nextIdleTick - 60, which is
    // last. For last = 5000: 5060 - 60 + 100000 = 105000. The new period is long enough that the
    // ticks passing during the test don't make it overdue.
    g->nextIdleTick = last + 60;
    value = 100000;
    ASSERT_EQ(MediaSetPublicInfo(handler, kTextPublicIdleFrequency, &value, 4), kErrNone);
    EXPECT_EQ(g->nextIdleTick, last + 100000);
    size = 4;
    ASSERT_EQ(MediaGetPublicInfo(handler, kTextPublicIdleFrequency, &value, &size), kErrNone);
    EXPECT_EQ(value, 100000u);
}

// What the callback saw, one entry in each vector per event, plus the instance it needs to queue
// another event from inside the handler's loop.
struct Calls {
    std::vector<UInt8> firstBytes;
    std::vector<RefConType> targets;
    TextMediaInstance* g = nullptr;
};
// The handler takes this as a void pointer, so the compiler can't check the signature; keep the
// parameters in step with the handler's callback type by hand.
VYStatus CountAction(void* refcon, Track, RefConType target, const void* event) {
    auto* calls = static_cast<Calls*>(refcon);
    calls->firstBytes.push_back(static_cast<const UInt8*>(event)[0]);
    calls->targets.push_back(target);
    // A callback that makes the handler queue another event: it waits for the next call.
    if (calls->firstBytes.size() == 1) {
        // This overwrites the queue field while the second record is still to be delivered, so the
        // handler has to run from its own hold on the old queue.
        calls->g->idleActionQueue = NewHandleClear(kTextEventRecordSize);
        (*calls->g->idleActionQueue)[0] = 9;
    }
    return kErrNone;
}

TEST_F(TextMediaFrame, IdleActionsKeepEventsQueuedWhileTheyRun) {
    TextMediaInstance* g = G(handler);
    Calls calls;
    calls.g = g;
    ASSERT_EQ(MediaSetActionsCallback(handler, reinterpret_cast<void*>(&CountAction), &calls), kErrNone);
    // The size divided by the record size gives two whole records; the 5 bytes left over must not
    // be delivered as a third event.
    g->idleActionQueue = NewHandleClear(2 * kTextEventRecordSize + 5);  // two records and a stray tail
    (*g->idleActionQueue)[0] = 1;
    (*g->idleActionQueue)[kTextEventRecordSize] = 2;
    // Set by hand because the queue was filled directly, without going through the handler.
    g->idleActionsPending = 1;
    ASSERT_EQ(MediaDoIdleActions(handler), kErrNone);
    EXPECT_EQ(calls.firstBytes, (std::vector<UInt8>{1, 2}));
    // The event queued by the callback outlives the first call: clearing the field after the loop
    // instead of before it would lose event 9.
    ASSERT_NE(g->idleActionQueue, nullptr);
    ASSERT_EQ(MediaDoIdleActions(handler), kErrNone);
    EXPECT_EQ(calls.firstBytes, (std::vector<UInt8>{1, 2, 9}));
    // The target of a text track's events is the track itself, whole (a pointer, not 32 bits of one).
    const auto track = reinterpret_cast<RefConType>(g->track);
    EXPECT_EQ(calls.targets, (std::vector<RefConType>{track, track, track}));
    // Once a run adds nothing new, both the queue and the pending flag are back to empty.
    EXPECT_EQ(g->idleActionQueue, nullptr);
    EXPECT_FALSE(g->idleActionsPending);
}

TEST_F(TextMediaFrame, CharacteristicsAndOpacity) {
    Boolean has = false;
    ASSERT_EQ(MediaHasCharacteristic(handler, FourCC("text"), &has), kErrNone);
    EXPECT_TRUE(has);
    // 'kedt' without the actions atom: not focusable, and the base's answer (false) stands.
    const UInt8 on = 1;
    ASSERT_EQ(WriteMediaPropertyAtom(media, kTextPropertyKeyEntry, 1, &on), kErrNone);
    ASSERT_EQ(MediaHasCharacteristic(handler, FourCC("keyf"), &has), kErrNone);
    EXPECT_FALSE(has);
    // Key entry was written first and had no effect alone. The second atom completes the pair, so
    // the handler must work out focus again on this write, whichever atom arrives last.
    ASSERT_EQ(WriteMediaPropertyAtom(media, kTextPropertyActionsEnabled, 1, &on), kErrNone);
    EXPECT_TRUE(G(handler)->actionsEnabled);
    EXPECT_TRUE(G(handler)->focusEnabled);
    ASSERT_EQ(MediaHasCharacteristic(handler, FourCC("keyf"), &has), kErrNone);
    EXPECT_TRUE(has);
    ASSERT_EQ(MediaHasCharacteristic(handler, FourCC("actn"), &has), kErrNone);
    EXPECT_TRUE(has);

    TextMediaInstance* g = G(handler);
    // The flag goes in as well as out: the handler can turn true into false but not false into
    // true. It is set again before each later call because the previous one may have changed it.
    UInt8 opaque = 0;
    ASSERT_EQ(MediaGetTrackOpaque(handler, &opaque), kErrNone);
    EXPECT_EQ(opaque, 0);  // false in stays false
    opaque = 1;
    // Written straight into the description, big-endian as in a file. Keyed text lets what lies
    // behind show through, so the track can't count as opaque.
    StoreBE32(*g->textDescription + kTextDescDisplayFlags, kTextKeyedText);
    ASSERT_EQ(MediaGetTrackOpaque(handler, &opaque), kErrNone);
    EXPECT_EQ(opaque, 0);
    opaque = 1;
    StoreBE32(*g->textDescription + kTextDescDisplayFlags, 0);
    ASSERT_EQ(MediaGetTrackOpaque(handler, &opaque), kErrNone);
    EXPECT_EQ(opaque, 1);
}

TEST_F(TextMediaFrame, InputIndexMustBeInTheInputMap) {
    // The fixture's track was given no input map, so looking up index 2 fails and the null
    // arguments don't matter.
    EXPECT_EQ(MediaSetNonPrimarySourceData(handler, 2, 0, nullptr, nullptr, 0, nullptr, nullptr, 0),
              kErrAtomNotFound);
}

TEST_F(TextMediaFrame, OffscreenFollowsTheDisplayBox) {
    TextMediaInstance* g = G(handler);
    Boolean made = false;
    // The flag reports whether this call built a new offscreen, which is how the test tells reuse
    // from rebuilding.
    ASSERT_EQ(PrepareToDraw(g, kTextPrepareFindDepth, &made, nullptr), kErrNone);
    EXPECT_TRUE(made);
    ASSERT_NE(g->offscreen, nullptr);
    EXPECT_EQ(g->offscreenBounds.right, 300);
    ASSERT_EQ(PrepareToDraw(g, 0, &made, nullptr), kErrNone);
    EXPECT_FALSE(made);
    // Rectangles run top, left, bottom, right, so this one is still 300 wide and 100 high.
    g->displayBox = {10, 20, 110, 320};  // the same size elsewhere: moved, not remade
    ASSERT_EQ(PrepareToDraw(g, 0, &made, nullptr), kErrNone);
    EXPECT_FALSE(made);
    EXPECT_EQ(g->offscreenBounds.left, 20);
    // A smaller box is rebuilt too; the larger offscreen is not kept for it.
    g->displayBox = {0, 0, 10, 10};
    ASSERT_EQ(PrepareToDraw(g, 0, &made, nullptr), kErrNone);
    EXPECT_TRUE(made);
}

// The property atoms go through the media's handler into the movie file, and come back with it.
TEST(TextMediaProperties, KeptWithAWrittenMovie) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    const std::string path = dir.Join("text.mov");
    Handle ref = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
    DataHandler dh = nullptr;
    Movie movie = nullptr;
    ASSERT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh, &movie), kErrNone);
    Track t = NewMovieTrack(movie, Long2Fix(160), Long2Fix(40), 0);
    // The media uses the same data reference as the movie file, so the sample data lands in that
    // file too.
    Media media = NewTrackMedia(t, kTextMediaType, 600, ref, FourCC("url "));
    ASSERT_NE(media, nullptr);
    // One sample: "Hi" in a 'text' description of 59 bytes.
    Handle desc = NewHandleClear(59);
    // A sample description begins with its own length, so this must match the handle's size.
    StoreBE32(*desc, 59);
    StoreBE32(*desc + 4, kTextDescriptionFormat);
    // Data reference index, counted from 1.
    StoreBE16(*desc + 14, 1);
    // The box is four 16-bit values, so +4 is the bottom and +6 the right; top and left stay 0
    // from the cleared handle. It matches the 160 by 40 track.
    StoreBE16(*desc + kTextDescDefaultBox + 4, 40);
    StoreBE16(*desc + kTextDescDefaultBox + 6, 160);
    StoreBE16(*desc + kTextDescDefaultStyle + kScrpSTSize, 12);
    Handle sample = NewHandle(4);
    // A text sample is a 16-bit big-endian length followed by the characters: 0, 2, 'H', 'i'. The
    // leading zero byte rules out a string copy.
    std::memcpy(*sample, "\0\2Hi", 4);
    ASSERT_EQ(BeginMediaEdits(media), kErrNone);
    // A duration of 600 at 600 units a second makes the sample last one second.
    ASSERT_EQ(AddMediaSample(media, sample, 0, 4, 600, desc, 1, 0, nullptr), kErrNone);
    ASSERT_EQ(EndMediaEdits(media), kErrNone);
    // Adding the sample only fills the media; this edit puts it on the track's timeline, at rate
    // 0x10000, which is 1.0 in fixed point.
    ASSERT_EQ(InsertMediaIntoTrack(t, 0, 0, GetMediaDuration64(media), 0x10000), kErrNone);
    const UInt8 on = 1;
    const UInt8 frequency[4] = {0, 0, 0, 30};  // stored big-endian
    // The atoms have to be written before AddMovieToStorage, or the saved movie would lack them.
    ASSERT_EQ(WriteMediaPropertyAtom(media, kTextPropertyActionsEnabled, 1, &on), kErrNone);
    ASSERT_EQ(WriteMediaPropertyAtom(media, kTextPropertyIdleFrequency, 4, frequency), kErrNone);
    ComponentInstance h = GetMediaHandler(media);
    // The open handler takes up each atom as it is written, turning the big-endian frequency into
    // a native 30.
    EXPECT_TRUE(G(h)->actionsEnabled);
    EXPECT_EQ(G(h)->idleFrequency, 30u);
    ASSERT_EQ(AddMovieToStorage(movie, dh), kErrNone);
    ASSERT_EQ(CloseMovieStorage(dh), kErrNone);
    // The first movie is gone before the file is opened again, so the values checked below can
    // only come from the file.
    DisposeMovie(movie);
    DisposeHandle(sample);
    DisposeHandle(desc);
    DisposeHandle(ref);

    // An independent reader checks the file; ffprobe must be on the path, and its output is shown
    // if the test fails.
    const ToolRun probe = RunCommand("ffprobe -v error -show_entries stream=codec_type,codec_tag_string -of "
                                     "default=noprint_wrappers=1 " + ShellQuoted(path));
    ASSERT_EQ(probe.status, 0) << probe.out;
    EXPECT_NE(probe.out.find("codec_tag_string=text"), std::string::npos) << probe.out;

    Movie back = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&back, path.c_str(), 0), kErrNone);
    // Track indexes count from 1.
    Track bt = GetMovieIndTrackType(back, 1, kTextMediaType);
    ASSERT_NE(bt, nullptr);
    ComponentInstance bh = GetMediaHandler(GetTrackMedia(bt));
    ASSERT_NE(G(bh), nullptr);
    EXPECT_TRUE(G(bh)->actionsEnabled);
    EXPECT_EQ(G(bh)->idleFrequency, 30u);
    VYAtomContainer c = nullptr;
    ASSERT_EQ(GetMediaPropertyAtom(GetTrackMedia(bt), &c), kErrNone);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(VYFindChildByID(c, kParentAtomIsContainer, kTextPropertyActionsEnabled, 1, nullptr), 0);
    VYDisposeAtomContainer(c);
    // The frequency set through the track property (native) is stored big-endian.
    const UInt32 every45 = 45;
    // The caller passes a native integer here, unlike the raw atom bytes above. On a little-endian
    // machine 45 is 2D 00 00 00 in memory and must be stored as 00 00 00 2D.
    ASSERT_EQ(VYSetComponentProperty(bh, FourCC("trak"), FourCC("idle"), 4, &every45), kErrNone);
    // Fetched again after the change; each container obtained this way is disposed by the test.
    ASSERT_EQ(GetMediaPropertyAtom(GetTrackMedia(bt), &c), kErrNone);
    UInt8 stored[4] = {};
    const VYAtom idle = VYFindChildByID(c, kParentAtomIsContainer, kTextPropertyIdleFrequency, 1, nullptr);
    ASSERT_NE(idle, 0);
    ASSERT_EQ(VYCopyAtomDataToPtr(c, idle, false, 4, stored, nullptr), kErrNone);
    EXPECT_EQ(LoadBE32(stored), 45u);
    VYDisposeAtomContainer(c);
    DisposeMovie(back);
}

}  // namespace
