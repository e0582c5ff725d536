// Frame decompression of the video handlers: what the decompressor is given (flags, frame times),
// how its answers are reported (offscreen, codec disabled and re-enabled, bad data not decoded
// again), and what client tracks receive, timed or untimed.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "host/components/dispatch.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/movies/movie_playback.h"
#include "tests/media/video/video_schedule_fixture.h"

namespace {

// ---- A decompressor that answers what the test says ----

inline constexpr OSType kAnswerSubType = FourCC("tans");

// One record shared by every instance of the codec. The test sets answer; each band call appends
// one entry to all three vectors, so equal indexes describe the same call.
struct AnswerLog {
    std::mutex lock;
    VYStatus answer = kErrNone;
    std::vector<CodecFlags> callerFlags;
    std::vector<TimeValue64> frameTimes;  // -1: none
    std::vector<uint8_t> firstBytes;
};
// The log is allocated once and never deleted, so the order of static destruction at exit cannot
// take it away from a codec call.
AnswerLog& Answers() {
    static AnswerLog* log = new AnswerLog;
    return *log;
}

struct AnswerCodec {};
VYStatus AnswerOpen(AnswerCodec*, ComponentInstance) {
    return kErrNone;
}
VYStatus AnswerClose(AnswerCodec*, ComponentInstance) {
    return kErrNone;
}
VYStatus AnswerVersion(AnswerCodec*) {
    return 0x00010001;
}
VYStatus AnswerPreDecompress(AnswerCodec*, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    CodecCapabilities& c = *p->capabilities;
    c.flags = kCodecRunsAsync;  // frames come with their frame times; each is completed at once
    // Both band sizes equal the image height, so a frame arrives as one band and is logged once
    // rather than once per strip.
    c.bandMin = c.bandInc = f.height;
    c.wantedPixelSize = 32;
    return kErrNone;
}
// Logs the call, then gives the answer the test chose. The inner block drops the lock before the
// completion is reported, so nothing that runs from the completion can block on this mutex, which
// is not recursive.
VYStatus AnswerBand(AnswerCodec*, CodecDecompressParams* p) {
    VYStatus answer = kErrNone;
    {
        std::lock_guard<std::mutex> hold(Answers().lock);
        Answers().callerFlags.push_back(p->callerFlags);
        // A frame sent without a frame time is logged as -1, which keeps it apart from a frame
        // timed at 0.
        Answers().frameTimes.push_back(p->frameTime ? p->frameTime->value : -1);
        Answers().firstBytes.push_back(p->data ? static_cast<uint8_t>(p->data[0]) : 0);
        answer = Answers().answer;
    }
    // Only a decoded frame is completed. Any other answer reaches the caller through the return
    // value alone, with no completion call.
    if (answer == kErrNone) ICMDecompressCompleteS(p->sequenceID, kErrNone, 3, &p->completionProcRecord);
    return answer;
}
constexpr SelectorEntry kAnswerSelectors[] = {
    ROW(ComponentVersion, AnswerVersion),
    CANDO,
    ROW(ComponentClose, AnswerClose),
    ROW(ComponentOpen, AnswerOpen),
    ROW(ImageCodecPreDecompress, AnswerPreDecompress),
    ROW(ImageCodecBandDecompress, AnswerBand),
};
constexpr SelectorRange kAnswerRanges[] = {{0x43, kSelectorRefuse}};
constexpr SelectorTable kAnswerTable{kAnswerSelectors, 4, kAnswerRanges};
VYStatus AnswerDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kAnswerTable>(params, storage);
}
void RegisterAnswerCodec() {
    // The static makes registration happen once per process, although SetUp calls this before each
    // test. The codec stays registered afterwards.
    static Component c =
        RegisterComponentWithEntry({{kImageDecompressorComponentType, kAnswerSubType, FourCC("vyts"), 0, 0},
                                    AnswerDispatch,
                                    "Answering",
                                    nullptr,
                                    1});
    (void)c;
}

class VideoDecompressTest : public VideoScheduleTest {
  protected:
    void SetUp() override {
        VideoScheduleTest::SetUp();
        RegisterAnswerCodec();
        // The log outlives each test, so it is emptied here. Otherwise an answer left at an error,
        // or old entries, would upset the tests that look at the last entry or at fixed indexes.
        std::lock_guard<std::mutex> hold(Answers().lock);
        Answers().answer = kErrNone;
        Answers().callerFlags.clear();
        Answers().frameTimes.clear();
        Answers().firstBytes.clear();
    }
    // A classic track whose frames go to the answering decompressor.
    Video1Globals* AnsweringTrack() {
        Video1Globals* g = Build({});
        if (!g) return nullptr;
        Handle d = nullptr;
        EXPECT_EQ(kErrNone, MediaSTGetSampleDescription(g->target, 1, &d));
        // In an image description the codec type follows the 32-bit size, hence byte 4, and is
        // stored big-endian. It is changed before any frame is sent, so the first decompression
        // already looks for the answering codec.
        StoreBE32(reinterpret_cast<uint8_t*>(*d) + 4, kAnswerSubType);
        return g;
    }
    // Sends one frame as sample 1 with no completion record, and passes false where the backward
    // test passes true for frames on the time base. The returned flags are dropped; callers look
    // only at the status and at the log.
    static VYStatus Frame(Video1Globals* g, SInt32 displayTime, SInt32 duration, CodecFlags flags = 0) {
        std::vector<uint8_t> bytes = TestFrame(0);
        CodecFlags out = 0;
        return video::DecompressVideoFrame1(g, 1, reinterpret_cast<Ptr>(bytes.data()), kFrameBytes, flags,
                                            &out, nullptr, displayTime, duration, false, 1, -1, 0);
    }
};

TEST_F(VideoDecompressTest, CodecAnswersAreReportedAndTheDisableProtocolIsKept) {
    struct Case {
        const char* name;
        VYStatus answer;
        VYStatus reported;
        bool disabledAfter;
    };
    // Only the offscreen answer is translated on its way out; the other three come back unchanged.
    // Of the two lasting failures, bad data leaves codecDisabled clear and only the disabled
    // answer sets it.
    const Case cases[] = {
        {"decoded", kErrNone, kErrNone, false},
        {"would draw offscreen", kErrCodecImageBufferOffscreen, kErrCodecOffscreen, false},
        {"bad data", kErrCodecBadData, kErrCodecBadData, false},
        {"codec disabled", kErrCodecDisabled, kErrCodecDisabled, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Video1Globals* g = AnsweringTrack();
        ASSERT_NE(nullptr, g);
        Answers().answer = c.answer;
        EXPECT_EQ(c.reported, Frame(g, 0, 60));
        EXPECT_EQ(c.disabledAfter, g->codecDisabled != 0);
        // back() on an empty vector is undefined, so the test stops here if the codec was never
        // reached.
        ASSERT_FALSE(Answers().callerFlags.empty());
        // The handler always offers the disable protocol.
        EXPECT_TRUE(Answers().callerFlags.back() & 0x2000);
        EXPECT_FALSE(Answers().callerFlags.back() & 0x4000);
        if (c.disabledAfter) {
            // A re-enable request decodes with 0x4000 and clears both on success.
            g->reenableRequest = true;
            // The codec has to accept the next frame: the two flags are cleared by a successful
            // decode, and the old answer would report the codec as disabled again.
            Answers().answer = kErrNone;
            EXPECT_EQ(kErrNone, Frame(g, 60, 60));
            EXPECT_TRUE(Answers().callerFlags.back() & 0x4000);
            EXPECT_FALSE(g->codecDisabled);
            EXPECT_FALSE(g->reenableRequest);
        }
        // Each case gets a new movie and handler, so codecDisabled cannot carry over into the next
        // one.
        DisposeMovies();
    }
}

TEST_F(VideoDecompressTest, BackwardFramesAreShownAtTheirEnd) {
    Video1Globals* g = AnsweringTrack();
    ASSERT_NE(nullptr, g);
    ASSERT_NE(nullptr, g->timeBase);
    // Timed frames (on the movie's time base) reach the codec with their frame times.
    std::vector<uint8_t> bytes = TestFrame(0);
    ICMCompletionProcRecord done{[](VYStatus, int16_t, RefConType) {}, 0};
    // The rates are -1.0 and 1.0 in 16.16 fixed point. The frame starts at 120 and lasts 60, so
    // backward play gives the codec 120 + 60 = 180 and forward play gives it 120.
    for (Fixed rate : {-0x10000, 0x10000}) {
        g->rate = rate;
        CodecFlags out = 0;
        ASSERT_EQ(kErrNone, video::DecompressVideoFrame1(g, 1, reinterpret_cast<Ptr>(bytes.data()), kFrameBytes,
                                                      0, &out, &done, 120, 60, true, 1, -1, 0));
    }
    g->rate = 0;
    // The completion passed above has an empty body and never lowers this count, so the test
    // clears it by hand before teardown.
    g->pendingDecompressions = 0;
    ASSERT_EQ(2u, Answers().frameTimes.size());
    EXPECT_EQ(180, Answers().frameTimes[0]);
    EXPECT_EQ(120, Answers().frameTimes[1]);
}

TEST_F(VideoDecompressTest, BadDataIsNotDecodedAgainWhileItIsTheFrameInHand) {
    // The codec type goes into the description before the track is made, so nothing has to be
    // patched afterwards as in AnsweringTrack.
    std::vector<std::vector<uint8_t>> descs = {TestDescription(kAnswerSubType)};
    auto* g = MakeTrack<Video2Globals>(descs, {1, 1, 1});
    ASSERT_NE(nullptr, g);
    std::vector<uint8_t> bytes = TestFrame(0);
    video::VideoScheduleElement2 e;
    // Clearing comes first because the lines below fill in only some of the fields. The element is
    // handed straight to the decompressor and is never put in the handler's queue.
    video::ClearElement(&e);
    e.owner = g;
    e.sampleNumber = 2;
    e.sampleDescIndex = 1;
    e.sampleSize = kFrameBytes;
    e.duration = 60;
    e.syncSample = 1;
    e.displayFrame = 1;
    e.displayStart = -1;
    CodecFlags out = 0;
    Answers().answer = kErrCodecBadData;
    EXPECT_EQ(kErrCodecBadData, video::DecompressVideoFrame2(g, reinterpret_cast<Ptr>(bytes.data()), 0, &out,
                                                             nullptr, 0, false, &e, 0));
    // The count is kept rather than assumed to be 1; what matters is whether it moves on the later
    // calls.
    const size_t calls = Answers().callerFlags.size();
    EXPECT_GT(calls, 0u);
    EXPECT_EQ(2, g->badDataFrameNumber);
    // The same frame again: refused without reaching the codec.
    Answers().answer = kErrNone;
    // The codec would now accept the frame, so this error can only come from the handler: the
    // element's sample number 2 matches the remembered badDataFrameNumber. The unchanged call
    // count confirms it.
    EXPECT_EQ(kErrCodecBadData, video::DecompressVideoFrame2(g, reinterpret_cast<Ptr>(bytes.data()), 0, &out,
                                                             nullptr, 0, false, &e, 0));
    EXPECT_EQ(calls, Answers().callerFlags.size());
    // Another frame is decoded, and the rejected one may be tried again after it.
    e.sampleNumber = 3;
    // Sample 3 differs from the remembered 2, so the codec is called. Success sets the remembered
    // number to 0, which matches no frame here, and that is what lets sample 2 be tried again.
    EXPECT_EQ(kErrNone, video::DecompressVideoFrame2(g, reinterpret_cast<Ptr>(bytes.data()), 0, &out, nullptr, 0,
                                                  false, &e, 0));
    EXPECT_EQ(0, g->badDataFrameNumber);
    EXPECT_GT(Answers().callerFlags.size(), calls);
    DisposeMovies();
}

// ---- Client tracks ----

struct ClientLog {
    // The one input: the test sets it to choose how the client answers timed data. The fields
    // below are results that ClientEntry fills in.
    bool takesTimed = true;
    int queued = 0;
    int set = 0;
    int flushed = 0;
    TimeValue64 lastQueuedTime = 0;
};
// ClientEntry has no storage of its own and finds the running test's log here. It points at a
// local variable, so it must be set back to null before that log goes out of scope.
ClientLog* gClient = nullptr;

VYStatus ClientEntry(ComponentParameters* p, void*) {
    // Open and close are answered before the null check because the instance is opened before a
    // log is attached and closed after it is detached.
    if (p->what == kComponentOpenSelect || p->what == kComponentCloseSelect) return kErrNone;
    if (!gClient) return kErrBadComponentSelector;
    switch (p->what) {
        case kMediaQueueNonPrimarySourceDataSelect: {
            // A refusal returns before the counter, so queued counts only the frames the client
            // accepted.
            if (!gClient->takesTimed) return kErrBadComponentSelector;
            ++gClient->queued;
            const auto* ft = reinterpret_cast<const ICMFrameTimeRecord*>(p->params[6]);
            // A call without a frame time record is logged as -1.
            gClient->lastQueuedTime = ft ? ft->value : -1;
            return kErrNone;
        }
        // The untimed path. It is accepted whatever takesTimed says, so a client that refuses
        // timed data can still be given its frames.
        case kMediaSetNonPrimarySourceDataSelect:
            ++gClient->set;
            return kErrNone;
        case kMediaFlushNonPrimarySourceDataSelect:
            ++gClient->flushed;
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

// The client double registered and opened while it lives.
struct ClientComponent {
    Component component =
        RegisterComponentWithEntry({{kMediaHandlerComponentType, FourCC("tCli"), FourCC("test"), 0, 0},
                                    ClientEntry,
                                    "Client",
                                    nullptr,
                                    1});
    // Members are initialised in the order they are declared, so component must stay above
    // instance.
    ComponentInstance instance = OpenComponent(component);
    // The reverse of construction: the instance is closed while its component is still registered.
    ~ClientComponent() {
        CloseComponent(instance);
        UnregisterComponent(component);
    }
};

// The track's one client track (input 1) while it lives; the handler's own list again after.
template <class G>
struct AttachedClient {
    G* g;
    Handle clients = NewHandleClear(sizeof(VideoClientEntry));
    Handle oldClients;
    SInt32 oldCount;
    // The initialisers save the handler's list and count before the body overwrites them. The
    // track must outlive this object, because the destructor writes to it.
    AttachedClient(G* track, ComponentInstance client)
        : g(track), oldClients(track->clientHandlers), oldCount(track->clientCount) {
        reinterpret_cast<VideoClientEntry*>(*clients)[0] = {client, 1};
        g->clientHandlers = clients;
        g->clientCount = 1;
    }
    // The old list goes back before the handle is disposed, so the handler never points at freed
    // memory.
    ~AttachedClient() {
        g->clientHandlers = oldClients;
        g->clientCount = oldCount;
        DisposeHandle(clients);
    }
};

TEST_F(VideoDecompressTest, ClientWithoutTimedDataGetsItsFramesUntimed) {
    ClientComponent client;
    ASSERT_NE(nullptr, client.instance);
    struct Case {
        const char* name;
        bool takesTimed;
        Fixed rate;
        VYStatus first;
        int queued, set;
        TimeValue64 queuedTime;
    };
    // The frame goes in at 120 with duration 60. Forward it is queued at 120, backward at 120 - 60
    // = 60. The refusing client counts nothing, neither queued nor set: the same call does not
    // fall back to untimed data by itself.
    const Case cases[] = {
        {"timed client", true, 0x10000, kErrNone, 1, 0, 120},
        {"timed client playing backward: the time less the duration", true, -0x10000, kErrNone, 1, 0, 60},
        {"client without timed data", false, 0x10000, kErrCodecCantWhen, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientLog log;
        log.takesTimed = c.takesTimed;
        gClient = &log;
        Video1Globals* g = Build({});
        ASSERT_NE(nullptr, g);
        {
            // The inner block ends before DisposeMovies, so the handler has its own client list
            // back while it still exists to be written to.
            AttachedClient attached(g, client.instance);
            g->rate = c.rate;
            g->noAsyncDisplay = false;
            std::vector<uint8_t> bytes = TestFrame(0);
            ICMFrameTimeRecord ft{};
            ft.value = 120;
            ft.duration = 60;
            ft.scale = 600;
            ft.base = g->timeBase;
            ICMCompletionProcRecord done{[](VYStatus, int16_t, RefConType) {}, 0};
            EXPECT_EQ(c.first,
                      video::SendVideoData(g, 1, g->sequenceDesc, reinterpret_cast<Ptr>(bytes.data()),
                                           kFrameBytes, &ft, &done));
            EXPECT_EQ(c.queued, log.queued);
            EXPECT_EQ(c.set, log.set);
            // lastQueuedTime means something only if a frame was accepted, so the refused case
            // skips it.
            if (c.queued) { EXPECT_EQ(c.queuedTime, log.lastQueuedTime); }
            if (c.first == kErrCodecCantWhen) {
                // The scheduler then stops asking for timed frames: the next goes untimed.
                EXPECT_FALSE(g->queuedModeToClients);
                // With this flag set the same call goes out untimed even though it still passes
                // the frame time: set rises to 1 and queued stays at 0.
                g->noAsyncDisplay = true;
                EXPECT_EQ(kErrNone,
                          video::SendVideoData(g, 1, g->sequenceDesc, reinterpret_cast<Ptr>(bytes.data()),
                                               kFrameBytes, &ft, &done));
                EXPECT_EQ(1, log.set);
                EXPECT_EQ(0, log.queued);
            }
            g->rate = 0;
        }
        DisposeMovies();
        gClient = nullptr;
    }
}

// The second handler queues frames to a client as timed data; when the client then refuses timed data
// (-8974) for a frame that is due while earlier frames are still out, the client is flushed and every
// queued element is sent again from the start (untimed from now on).
TEST_F(VideoDecompressTest, ClientRefusingTimedDataWithFramesOutGetsEverythingAgain) {
    ClientComponent client;
    ASSERT_NE(nullptr, client.instance);
    ClientLog log;
    gClient = &log;
    auto* g = Build<Video2Globals>({});
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));  // the mentor is made
    ASSERT_NE(nullptr, g->mentor);
    {
        AttachedClient attached(g, client.instance);
        SetMovieRate(movie_, 0x10000);
        // Timed sends are allowed at the start. The refusal below has to turn this to true by
        // itself, which is checked at the end.
        g->noAsyncDisplay = false;
        ComponentInstance dh = nullptr;
        ASSERT_EQ(kErrNone, MediaSTGetChunkDataHandler(g->target, 1, &dh));
        for (SInt32 sample : {1, 2})
            ASSERT_EQ(kErrNone, video::LoadAFrame(g, sample, 1, false));
        // No particular read is named and cancel is false, so the outstanding reads are finished,
        // not dropped. Both samples then have their data before they are queued.
        DataHFinishData(dh, nullptr, false);
        bool drew = false;
        // Sample 2, ahead of the play time, goes out timed; its completion has not come.
        ASSERT_EQ(kErrNone, video::QueueAFrame(g, 2, 1, 0, true, true, false, 0, &drew));
        EXPECT_EQ(1, log.queued);
        EXPECT_GT(video::PendingDecompressions(g), 0);
        // Walks the handler's queue and reports whether the sample was sent, either still out or
        // done. A sample missing from the list also gives false, so the true result for sample 2
        // just below is needed to give the later false its meaning.
        auto queued = [&](SInt32 sample) {
            for (auto* e = video::QueueHead(g); e; e = e->next)
                if (e->sampleNumber == sample) return e->queued.load() != 0 || e->done.load() != 0;
            return false;
        };
        EXPECT_TRUE(queued(2));
        // Sample 1, due now: the client refuses timed data.
        log.takesTimed = false;
        // The error is returned to the caller even though the handler has already recovered: the
        // checks below find the flush made and the state reset by the time this call returns.
        EXPECT_EQ(kErrCodecCantWhen, video::QueueAFrame(g, 1, 1, 0, true, true, false, 0, &drew));
        EXPECT_EQ(1, log.flushed) << "the client is flushed";
        EXPECT_FALSE(queued(2)) << "the frame sent timed is to be sent again";
        // The count falls to zero although the client never completed sample 2. A count left above
        // zero would stand for a frame that nobody will finish.
        EXPECT_EQ(0, video::PendingDecompressions(g));
        EXPECT_FALSE(g->queuedModeToClients);
        EXPECT_TRUE(g->noAsyncDisplay) << "frames go untimed from now on";
        SetMovieRate(movie_, 0);
    }
    DisposeMovies();
    // Cleared after the movies are disposed, so calls made to the client up to that point still
    // find the log.
    gClient = nullptr;
}

}  // namespace
