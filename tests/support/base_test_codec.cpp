/*
 * A test decompressor built on the base image codec: it answers the base's calls by settings
 * copied when it opens, records them as events, and paints one pixel per draw. Frames are 8 bytes
 * that carry their own orders: type, grey, behaviour bits, a clock step and a big-endian
 * identifier. BeginBand copies these into the frame storage, where the later calls find them.
 * BaseSequence stores the settings, begins a sequence on the codec, picks up the instance opened
 * last and feeds it frames, whose completions are gathered in BaseReports.
 */
#include "tests/support/base_test_codec.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/icm/video_decode_task.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/icm_support.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_decompressors.h"

namespace vistrel::test {

namespace {

std::mutex gSettingsLock;
// Read when an instance opens; a later change doesn't reach instances already open.
BaseTestSettings gSettings;
// Counts for the whole process, not reset here, so a test should compare values from before and
// after.
std::atomic<int> gBandCallsEver{0};
std::atomic<int> gDrawSignals{0};
// A signalled draw waits here until the test releases it (BaseTestReleaseSignalledDraws).
std::mutex gDrawGateLock;
std::condition_variable gDrawGate;
// The highest signal number let go so far. A count rather than a flag means that a release
// arriving between a draw's signal and its wait isn't lost.
int gDrawReleases = 0;
std::mutex gLiveLock;
std::vector<BaseTestCodec*> gLive;  // open instances, oldest first

// Counts one band call on the instance's gauge for as long as it lives.
struct Gauge {
    explicit Gauge(BaseTestCodec* c) : codec(c) {
        codec->bandCalls.fetch_add(1);
        gBandCallsEver.fetch_add(1);
        // A gauge that was not at zero means another band call is still running on this instance,
        // which is counted as an overlap.
        if (codec->active.fetch_add(1) != 0) codec->overlaps.fetch_add(1);
    }
    ~Gauge() { codec->active.fetch_sub(1); }
    BaseTestCodec* codec;
};

// Takes the codec's lock, which isn't recursive, so callers must have let go of it. The decode
// thread flag is read here, on the thread that made the call.
void Note(BaseTestCodec* c, BaseCall call, int32_t frame, VYStatus status = kErrNone, bool hadBuffer = false,
          int32_t duration = 0) {
    std::lock_guard<std::mutex> hold(c->lock);
    c->events.push_back({call, frame, status, hadBuffer, duration, ICMIsVideoDecodeThread()});
}

// The first 4 bytes of the frame storage, as BeginBand wrote them; -1 stands for a call without a
// frame or storage.
int32_t FrameOf(const BaseCodecBandRecord* band) {
    if (band == nullptr || band->frameStorage == nullptr) return -1;
    int32_t id;
    std::memcpy(&id, band->frameStorage, sizeof id);
    return id;
}

// The frame's header bytes are kept beside its identifier in the frame storage.
const uint8_t* HeaderOf(const BaseCodecBandRecord* band) {
    // Byte 0 is the type, 1 the grey, 2 the behaviour bits and 3 the clock step. The storage must
    // have been filled by BeginBand.
    return static_cast<const uint8_t*>(band->frameStorage) + 4;
}

// The band's first pixel (the destination rectangle may reach past the pixel map when the road moved it).
void Paint(BaseCodecBandRecord* band) {
    if (band->baseAddr == nullptr || band->rowBytes <= 0) return;
    const uint8_t v = HeaderOf(band)[1];
    auto* px = reinterpret_cast<uint8_t*>(band->baseAddr);
    // Opaque alpha and then the same value in all three colours, in the byte order of the 32-bit
    // ARGB world; BaseSequence::Grey reads the second byte.
    px[0] = 0xFF;
    px[1] = v;
    px[2] = v;
    px[3] = v;
}

// Completes draws later, from a thread of its own, in the order in which TbDrawBand queued them.
void WorkerMain(BaseTestCodec* c) {
    std::unique_lock<std::mutex> hold(c->lock);
    for (;;) {
        c->wake.wait(hold, [&] { return c->stopping || !c->pending.empty(); });
        // The wait ends on work or on stopping, so an empty queue here means stopping. Draws still
        // pending are completed before the thread leaves.
        if (c->pending.empty()) return;
        BaseCodecBandRecord band = c->pending.front();
        c->pending.pop_front();
        // The lock is dropped for the sleep and the completion, since TbDrawBand needs it to queue
        // and the completion may lead to further calls on this codec. The band was copied out, so
        // it doesn't depend on the queue.
        hold.unlock();
        if (c->settings.drawCompleteDelayMicros > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(c->settings.drawCompleteDelayMicros));
        band.drawBandCompleteProc(band.drawBandCompleteRefCon, kErrNone, 0x40000000u);
        hold.lock();
    }
}

VYStatus TbOpen(BaseTestCodec*, ComponentInstance self) {
    BaseTestCodec* c = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &c)) return err;
    c->self = c->target = self;
    {
        std::lock_guard<std::mutex> hold(gSettingsLock);
        c->settings = gSettings;
    }
    // Started after the settings are copied, because the worker reads them without a lock.
    if (c->settings.drawCompleteLater) c->worker = std::thread(WorkerMain, c);
    {
        std::lock_guard<std::mutex> hold(gLiveLock);
        gLive.push_back(c);
    }
    return OpenBaseComponent(self, kImageDecompressorComponentType, kImageCodecBaseSubType, &c->base);
}

VYStatus TbClose(BaseTestCodec* c, ComponentInstance self) {
    // Close can come for an instance that has no globals, when open failed early.
    if (c == nullptr) return kErrNone;
    // The worker is still running at this point, so draws pending while the base closes can still
    // be completed.
    CloseComponent(c->base);
    if (c->worker.joinable()) {
        {
            // Set under the lock, or the worker could check its condition, miss the change and
            // then sleep through the notification.
            std::lock_guard<std::mutex> hold(c->lock);
            c->stopping = true;
        }
        c->wake.notify_all();
        // The worker uses the codec until it ends, so it must be joined before the globals are
        // disposed of.
        c->worker.join();
    }
    {
        std::lock_guard<std::mutex> hold(gLiveLock);
        gLive.erase(std::remove(gLive.begin(), gLive.end(), c), gLive.end());
    }
    DisposeComponentGlobals(c, self);
    return kErrNone;
}

VYStatus TbTarget(BaseTestCodec* c, ComponentInstance target) {
    return PassTargetOn(c->self, c->base, &c->target, target);
}

VYStatus TbPreflight(BaseTestCodec* c, CodecDecompressParams* p) {
    Gauge gauge(c);
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    c->width = f.width;
    c->height = f.height;
    // Paint writes 4 bytes to a pixel, so 32 bits are asked for.
    p->capabilities->wantedPixelSize = 32;
    Note(c, BaseCall::kPreflight, -1);
    return kErrNone;
}

VYStatus TbInitialize(BaseTestCodec* c, BaseCodecCapabilities* caps) {
    Gauge gauge(c);
    const BaseTestSettings& s = c->settings;
    // BeginBand writes 8 bytes to the storage, 4 of identifier and 4 of header, so small settings
    // are raised to 12.
    caps->frameStorageSize = s.frameStorageSize < 12 ? 12 : s.frameStorageSize;
    caps->canQueue = s.canQueue ? 1 : 0;
    // A setting of 0 leaves the length that the base put there.
    if (s.queueLength > 0) caps->queueLength = s.queueLength;
    caps->providesTrigger = s.ownTrigger ? 1 : 0;
    // The same setting starts the worker in TbOpen, so draws are promised a later completion just
    // when there is a thread to give it.
    caps->callsDrawBandComplete = s.drawCompleteLater ? 1 : 0;
    caps->drawsIntoPoolBuffers = s.drawsIntoPool ? 1 : 0;
    caps->decodesOutOfOrder = s.outOfOrder ? 1 : 0;
    caps->handlesBackwardsDifferences = s.handlesBackwards ? 1 : 0;
    caps->decodeBandForAllFrames = s.decodeBandForAll ? 1 : 0;
    Note(c, BaseCall::kInitialize, -1);
    return kErrNone;
}

VYStatus TbBeginBand(BaseTestCodec* c, CodecDecompressParams*, BaseCodecBandRecord* band, uint32_t) {
    Gauge gauge(c);
    const auto* data = reinterpret_cast<const uint8_t*>(band->codecData);
    if (data == nullptr || band->frameStorage == nullptr) return kErrParam;
    const int32_t id = static_cast<int32_t>(LoadBE32(data + 4));
    std::memcpy(band->frameStorage, &id, sizeof id);
    std::memcpy(static_cast<uint8_t*>(band->frameStorage) + 4, data, 4);
    band->frameType = data[0];
    // Steps the band past the header; data still points at the header for the check below. The
    // call is noted before the answer, so a begin told to fail still shows in the events.
    band->codecData += 8;
    Note(c, BaseCall::kBeginBand, id);
    return (data[2] & kBaseTestFailBegin) ? kErrCodecBadData : kErrNone;
}

VYStatus TbDecodeBand(BaseTestCodec* c, BaseCodecBandRecord* band, uint32_t) {
    Gauge gauge(c);
    Note(c, BaseCall::kDecodeBand, FrameOf(band));
    return kErrNone;
}

// The order matters: sleep, wait at the gate, move the clock, and then paint and note. What a test
// does on a signal, and the clock step, thus happen while the draw is under way and before its
// pixel changes.
VYStatus TbDrawBand(BaseTestCodec* c, BaseCodecBandRecord* band) {
    Gauge gauge(c);
    if (c->settings.drawSleepMicros > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(c->settings.drawSleepMicros));
    const uint8_t* header = HeaderOf(band);
    if (header[2] & kBaseTestSignalDraw) {
        // Signals are numbered from 1, and the draw waits until its own number is released.
        const int mine = gDrawSignals.fetch_add(1) + 1;
        // Held until the test has acted on the signal (at most 10 s), so that what it does lands inside this
        // draw however late the test's thread is scheduled.
        std::unique_lock<std::mutex> hold(gDrawGateLock);
        gDrawGate.wait_for(hold, std::chrono::seconds(10), [&] { return gDrawReleases >= mine; });
    }
    // One unit is 4000 on the test clock, so a byte of 5 moves it by 20000 and the largest, 255,
    // by 1020000.
    if (header[3] != 0) TestClock::Get().Advance(int64_t{header[3]} * 4000);
    Paint(band);
    Note(c, BaseCall::kDrawBand, FrameOf(band), kErrNone, band->destBuffer != nullptr, band->displayDurationMs);
    // With a completion procedure the draw answers at once and a copy of the band goes to the
    // worker, which reports no error. The dropped-frame bit has an effect just on the direct path
    // below.
    if (band->drawBandCompleteProc != nullptr) {
        std::lock_guard<std::mutex> hold(c->lock);
        c->pending.push_back(*band);
        c->wake.notify_all();
        return kErrNone;
    }
    return (header[2] & kBaseTestAnswerDropped) ? kErrCodecDroppedFrame : kErrNone;
}

VYStatus TbEndBand(BaseTestCodec* c, BaseCodecBandRecord* band, VYStatus result, int16_t) {
    Gauge gauge(c);
    // Keeps the result the base passed in, so a test can see how the band ended.
    Note(c, BaseCall::kEndBand, FrameOf(band), result);
    return kErrNone;
}

VYStatus TbQueueStarting(BaseTestCodec* c) {
    Gauge gauge(c);
    Note(c, BaseCall::kQueueStarting, -1);
    return kErrNone;
}

VYStatus TbQueueStopping(BaseTestCodec* c) {
    Gauge gauge(c);
    Note(c, BaseCall::kQueueStopping, -1);
    return kErrNone;
}

VYStatus TbDroppingFrame(BaseTestCodec* c, const BaseCodecBandRecord* band) {
    Gauge gauge(c);
    Note(c, BaseCall::kDroppingFrame, FrameOf(band));
    return kErrNone;
}

// Arms nothing by itself: the procedure is stored until the test calls FireTrigger, which plays
// the part of the hardware trigger.
VYStatus TbScheduleFrame(BaseTestCodec* c, const BaseCodecBandRecord* band,
                                ImageCodecTimeTriggerProcPtr proc, void* refCon) {
    Gauge gauge(c);
    const int32_t id = FrameOf(band);
    {
        std::lock_guard<std::mutex> hold(c->lock);
        c->triggerProc = proc;
        c->triggerRefCon = refCon;
        c->triggerFrame = id;
    }
    // Note takes the same lock, so the block above has to end first.
    Note(c, BaseCall::kScheduleFrame, id);
    return kErrNone;
}

VYStatus TbCancelTrigger(BaseTestCodec* c) {
    Gauge gauge(c);
    {
        std::lock_guard<std::mutex> hold(c->lock);
        // After this FireTrigger finds nothing to call and returns false.
        c->triggerProc = nullptr;
        c->triggerRefCon = nullptr;
        c->triggerFrame = -1;
    }
    Note(c, BaseCall::kCancelTrigger, -1);
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kTbSelectors[] = {
    ROW(ComponentTarget, TbTarget),
    CANDO,
    ROW(ComponentClose, TbClose),
    ROW(ComponentOpen, TbOpen),
    ROW(ImageCodecPreflight, TbPreflight),
    ROW(ImageCodecInitialize, TbInitialize),
    ROW(ImageCodecBeginBand, TbBeginBand),
    ROW(ImageCodecDrawBand, TbDrawBand),
    ROW(ImageCodecEndBand, TbEndBand),
    ROW(ImageCodecQueueStarting, TbQueueStarting),
    ROW(ImageCodecQueueStopping, TbQueueStopping),
    ROW(ImageCodecDroppingFrame, TbDroppingFrame),
    ROW(ImageCodecScheduleFrame, TbScheduleFrame),
    ROW(ImageCodecCancelTrigger, TbCancelTrigger),
    ROW(ImageCodecDecodeBand, TbDecodeBand),
};
// clang-format on
constexpr SelectorRange kTbRanges[] = {{0x43}, {0}, {0x10}};
constexpr SelectorTable kTbTable{kTbSelectors, 6, kTbRanges};

VYStatus TbDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTbTable, &BaseTestCodec::base>(params, storage);
}

}  // namespace

std::vector<BaseCallEvent> BaseTestCodec::Events() {
    // Hands out a copy, so the caller can go through it while other threads add events.
    std::lock_guard<std::mutex> hold(lock);
    return events;
}

std::vector<int32_t> BaseTestCodec::Frames(BaseCall call) {
    std::vector<int32_t> out;
    for (const BaseCallEvent& e : Events())
        if (e.call == call) out.push_back(e.frame);
    return out;
}

int BaseTestCodec::Count(BaseCall call) {
    return static_cast<int>(Frames(call).size());
}

void BaseTestCodec::ClearEvents() {
    std::lock_guard<std::mutex> hold(lock);
    events.clear();
}

bool BaseTestCodec::FireTrigger() {
    ImageCodecTimeTriggerProcPtr proc;
    void* refCon;
    {
        std::lock_guard<std::mutex> hold(lock);
        proc = triggerProc;
        refCon = triggerRefCon;
        // Cleared as it is taken, so one scheduling fires once at most; a second call returns
        // false until the codec is scheduled again.
        triggerProc = nullptr;
    }
    if (proc == nullptr) return false;
    // Called without the lock, because the procedure may come back into scheduling or cancelling,
    // which take it.
    proc(refCon);
    return true;
}

Component BaseTestCodecComponent(bool withOtherMaker) {
    // Registered once per process, on first use. The two entries share the code and differ in
    // manufacturer, so a test can tell them apart when choosing a codec.
    static Component* registered = [] {
        TestCodecs();  // the host is up
        auto* r = new Component[2];
        for (int i = 0; i < 2; ++i) {
            ComponentRegistration reg{{kImageDecompressorComponentType, kBaseTestCodecSubType,
                                       i == 0 ? kTestCodecManufacturer : kBaseTestOtherMaker, 0, 0},
                                      TbDispatch,
                                      "Test derived codec",
                                      nullptr,
                                      0x00010001};
            r[i] = RegisterComponentWithEntry(reg);
        }
        return r;
    }();
    return registered[withOtherMaker ? 1 : 0];
}

void SetBaseTestSettings(const BaseTestSettings& settings) {
    std::lock_guard<std::mutex> hold(gSettingsLock);
    gSettings = settings;
}

int BaseTestDrawSignals() {
    return gDrawSignals.load();
}

void BaseTestReleaseSignalledDraws() {
    std::lock_guard<std::mutex> hold(gDrawGateLock);
    // Frees the draws signalled so far and no later ones: after 3 signals, the fourth draw waits
    // for another release.
    gDrawReleases = gDrawSignals.load();
    gDrawGate.notify_all();
}

int BaseTestBandCallsEver() {
    return gBandCallsEver.load();
}

BaseTestCodec* LastBaseTestCodec() {
    std::lock_guard<std::mutex> hold(gLiveLock);
    // The pointer is good until that instance closes, as TbClose takes it off the list and
    // disposes of it.
    return gLive.empty() ? nullptr : gLive.back();
}

std::vector<uint8_t> BaseTestFrame(int32_t id, uint8_t frameType, uint8_t grey, uint8_t bits,
                                   uint8_t advanceMs) {
    std::vector<uint8_t> f(8);
    f[0] = frameType;
    f[1] = grey;
    f[2] = bits;
    f[3] = advanceMs;
    // Identifier 258 becomes the bytes 0, 0, 1, 2, which BeginBand reads back.
    StoreBE32(f.data() + 4, static_cast<uint32_t>(id));
    return f;
}

namespace {
void ReportProc(VYStatus result, int16_t flags, RefConType refCon) {
    // The reference is the key made by For, which leads back to the collector and the frame's
    // identifier.
    auto* key = reinterpret_cast<BaseReportKey*>(refCon);
    key->owner->Add({key->id, result, flags});
}
}  // namespace

ICMCompletionProcRecord BaseReports::For(int32_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    // The key's address goes out with the completion, so it must not move as more keys are added,
    // and this object must outlive the frames it was asked for.
    keys_.push_back({this, id});
    return {ReportProc, reinterpret_cast<RefConType>(&keys_.back())};
}

void BaseReports::Add(const BaseReport& r) {
    std::lock_guard<std::mutex> hold(lock_);
    reports_.push_back(r);
}

std::vector<BaseReport> BaseReports::All() {
    std::lock_guard<std::mutex> hold(lock_);
    return reports_;
}

std::vector<BaseReport> BaseReports::Final() {
    std::vector<BaseReport> out;
    // A frame may report more than once; those with bit 0x2 set count as final, so flags of 0x1
    // are passed over and 0x3 is kept.
    for (const BaseReport& r : All())
        if (r.flags & 0x2) out.push_back(r);
    return out;
}

std::vector<int32_t> BaseReports::FinalIds() {
    std::vector<int32_t> out;
    for (const BaseReport& r : Final())
        out.push_back(r.id);
    return out;
}

int BaseReports::FinalCount() {
    return static_cast<int>(Final().size());
}

// The condition is tested before the deadline, so it runs at least once even with 0 milliseconds.
// The time is real time, whatever the test clock says.
bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

BaseSequence::BaseSequence(const BaseTestSettings& settings, OSType codecType, bool otherMaker,
                           bool wallClock)
    : pixels(static_cast<size_t>(kBaseTestWidth) * kBaseTestHeight * 4) {
    // Comes first because its first use brings up the host, which the calls below need.
    Component component = BaseTestCodecComponent(otherMaker);
    // Must come before the sequence begins, since the codec copies the settings as it opens.
    SetBaseTestSettings(settings);
    TestClock& clock = TestClock::Get();
    clock.SetMicros(0);
    tb = NewTimeBase();
    // With the wall clock the time base keeps its own clock and counts milliseconds; otherwise it
    // follows the test clock and time moves just when a test moves it.
    if (wallClock) {
        scale = 1000;
    } else {
        SetTimeBaseMasterClock(tb, clock.WithoutCallBacks(), nullptr);
    }
    SetTimeBaseValue(tb, 0, scale);
    // 0x10000 is 1.0 in 16.16 fixed point, normal forward speed.
    SetTimeBaseRate(tb, 0x10000);
    Rect bounds{0, 0, kBaseTestHeight, kBaseTestWidth};
    VYNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                       reinterpret_cast<Ptr>(pixels.data()), kBaseTestWidth * 4);
    desc = HandleOf(DescriptionBytes({codecType, kBaseTestWidth, kBaseTestHeight, 32, -1, 8}));
    beginStatus = DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr,
                                          0, kCodecNormalQuality, component);
    // Takes the newest open instance for its own, so no other test codec may be opened in between.
    codec = LastBaseTestCodec();
}

BaseSequence::~BaseSequence() {
    // The sequence ends while its world, description, time base and frame bytes still exist,
    // because frames may still be queued on it.
    if (seq != 0) CDSequenceEnd(seq);
    if (world != nullptr) DisposeGWorld(world);
    DisposeHandle(desc);
    DisposeTimeBase(tb);
}

VYStatus BaseSequence::Timed(int32_t id, uint8_t type, uint8_t grey, TimeValue time, uint8_t bits,
                          uint8_t advanceMs, Fixed rate, int32_t callerFlags, CodecFlags inFlags,
                          int32_t duration) {
    // Kept in the object, since a frame with a time may be decoded after this call has returned.
    data.push_back(BaseTestFrame(id, type, grey, bits, advanceMs));
    ICMFrameTimeRecord t{};
    t.value = time;
    t.scale = scale;
    t.base = tb;
    t.duration = duration;
    t.rate = rate;
    t.recordSize = kVYFrameTimeRecordBytes;
    t.frameNumber = id;
    t.flags = callerFlags;
    ICMCompletionProcRecord rec = reports.For(id);
    return DecompressSequenceFrameWhen(seq, reinterpret_cast<Ptr>(data.back().data()), 8, inFlags, nullptr,
                                       &rec, &t);
}

VYStatus BaseSequence::Now(int32_t id, uint8_t type, uint8_t grey, uint8_t bits, CodecFlags inFlags,
                        bool withCompletion) {
    data.push_back(BaseTestFrame(id, type, grey, bits));
    // A key is made even when no completion is passed; it then gets no report.
    ICMCompletionProcRecord rec = reports.For(id);
    return DecompressSequenceFrameWhen(seq, reinterpret_cast<Ptr>(data.back().data()), 8, inFlags, nullptr,
                                       withCompletion ? &rec : nullptr, nullptr);
}

void BaseSequence::ClockTo(TimeValue time) {
    // Times are in 600ths of a second. The extra 100 microseconds make up for the division
    // rounding down: time 1 is 1666.67, which is cut to 1666 and would fall just short, while 1766
    // is past it.
    TestClock::Get().SetMicros(int64_t{time} * 1000000 / 600 + 100);
}

uint8_t BaseSequence::Grey() const {
    return pixels[1];
}

// Fills the parameters of a frame by hand, for calls that don't go through the sequence. p points
// at t, caps and bytes in this same object, so it has to stay in place while p is in use. The grey
// is the low byte of the identifier: 258 paints 2.
BaseDirectFrame::BaseDirectFrame(BaseSequence& s, int32_t id, uint8_t type, TimeValue time,
                                 ICMCompletionProcRecord completion, int32_t frameTimeFlags, uint8_t bits,
                                 uint8_t advanceSteps)
    : bytes(BaseTestFrame(id, type, static_cast<uint8_t>(id), bits, advanceSteps)) {
    t.value = time;
    t.scale = s.scale;
    t.base = s.tb;
    t.duration = 10;
    t.rate = 0x10000;
    t.recordSize = kVYFrameTimeRecordBytes;
    t.frameNumber = id;
    t.flags = frameTimeFlags;
    p.sequenceID = s.seq;
    p.imageDescription = s.desc;
    p.data = reinterpret_cast<Ptr>(bytes.data());
    p.bufferSize = 8;
    p.frameNumber = id;
    p.stopLine = kBaseTestHeight;
    p.capabilities = &caps;
    p.completionProcRecord = completion;
    p.dstPixMap = **GetGWorldPixMap(s.world);
    p.dstRect = p.dstPixMap.bounds;
    // A negative time stands for a frame without one, shown by a null frame time.
    p.frameTime = time >= 0 ? &t : nullptr;
}

}  // namespace vistrel::test
