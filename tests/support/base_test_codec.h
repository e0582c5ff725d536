// A derived decompressor for the image codec base's tests ('imdc'/'tbas', manufacturer 'vyts', and a second
// registration of it under manufacturer 'BMAG'). It opens the base below itself and answers the band calls;
// how it behaves comes from the BaseTestSettings current when an instance opens.
//
// Its frames are 8 bytes: frame type, grey value, behaviour bits (BaseTestFrameBits), how far the test clock
// moves on while the frame is drawn (in steps of 4 ms), then the frame's identifier (big-endian 32 bits).
// BeginBand reads them, sets the band's frame type, keeps the identifier in the frame's own storage and
// advances the data pointer by 8. DrawBand paints the band's first pixel 0xFF, v, v, v.
//
// Every band call is logged with the frame it concerned and counted on an atomic gauge that notes any two
// calls of one instance that overlap.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/timebase/timebase.h"

namespace vistrel::test {

inline constexpr OSType kBaseTestCodecSubType = FourCC("tbas");
inline constexpr OSType kBaseTestOtherMaker = FourCC("BMAG");

struct BaseTestSettings {
    bool canQueue = true;            // false: a codec that only decodes at once
    bool outOfOrder = false;         // decodesOutOfOrder; answers DecodeBand
    bool drawCompleteLater = false;  // finishes each draw from its own thread through draw-complete
    int drawCompleteDelayMicros = 0;
    bool ownTrigger = false;  // schedules frames itself (ScheduleFrame / CancelTrigger)
    bool drawsIntoPool = false;
    bool handlesBackwards = false;
    bool decodeBandForAll = false;
    int drawSleepMicros = 0;
    int32_t frameStorageSize = 16;
    int16_t queueLength = 0;  // 0: the base's default
};

enum BaseTestFrameBits : uint8_t {
    kBaseTestAnswerDropped = 0x1,  // DrawBand answers -8989
    kBaseTestFailBegin = 0x2,      // BeginBand answers -8969
    kBaseTestSignalDraw = 0x4,  // DrawBand counts itself on BaseTestDrawSignals(), then waits for a release
};

enum class BaseCall : uint8_t {
    kPreflight,
    kInitialize,
    kBeginBand,
    kDecodeBand,
    kDrawBand,
    kEndBand,
    kQueueStarting,
    kQueueStopping,
    kDroppingFrame,
    kScheduleFrame,
    kCancelTrigger,
};

struct BaseCallEvent {
    BaseCall call;
    int32_t frame;   // -1 when the call concerns no frame
    VYStatus status;    // EndBand's status
    bool hadBuffer;  // DrawBand: the band drew into a pool buffer
    int32_t displayDurationMs;
    bool onVideoDecodeThread;
};

struct BaseTestCodec {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    ComponentInstance target = nullptr;
    BaseTestSettings settings;
    int16_t width = 0;
    int16_t height = 0;
    // Log and gauge.
    std::mutex lock;
    std::vector<BaseCallEvent> events;
    std::atomic<int> active{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> bandCalls{0};
    // Own trigger.
    ImageCodecTimeTriggerProcPtr triggerProc = nullptr;
    void* triggerRefCon = nullptr;
    int32_t triggerFrame = -1;
    // Draw-complete worker.
    std::thread worker;
    std::condition_variable wake;
    std::deque<BaseCodecBandRecord> pending;  // draws to finish (their procedure and reference value)
    bool stopping = false;

    std::vector<BaseCallEvent> Events();
    std::vector<int32_t> Frames(BaseCall call);  // the frames of one kind of call, in order
    int Count(BaseCall call);
    void ClearEvents();
    // Fires the trigger the base gave in its last ScheduleFrame (false when none is armed).
    bool FireTrigger();
};

// Registers the codec (once; the bundle must be up) and returns its component; withOtherMaker: the 'BMAG'
// registration.
Component BaseTestCodecComponent(bool withOtherMaker = false);
// The settings the next instance opens with.
void SetBaseTestSettings(const BaseTestSettings& settings);
// Draws of frames marked kBaseTestSignalDraw so far.
int BaseTestDrawSignals();
// Lets every signalled draw so far go on (each waits at most 10 s for it).
void BaseTestReleaseSignalledDraws();
// Band calls of every instance so far (also of instances already closed).
int BaseTestBandCallsEver();
// The instance opened last (it stays valid until closed).
BaseTestCodec* LastBaseTestCodec();
// The clock every instance moves on while drawing (the test clock of tests/support/test_clock.h).
std::vector<uint8_t> BaseTestFrame(int32_t id, uint8_t frameType, uint8_t grey, uint8_t bits = 0,
                                   uint8_t advanceSteps = 0);

// Completion reports of frames by identifier, from any thread.
struct BaseReport {
    int32_t id;
    VYStatus status;
    int16_t flags;
};
class BaseReports;
struct BaseReportKey {
    BaseReports* owner;
    int32_t id;
};
class BaseReports {
  public:
    ICMCompletionProcRecord For(int32_t id);
    std::vector<BaseReport> All();
    // Reports that end a frame (destination-done), in order.
    std::vector<BaseReport> Final();
    std::vector<int32_t> FinalIds();
    int FinalCount();
    void Add(const BaseReport& r);

  private:
    std::mutex lock_;
    std::vector<BaseReport> reports_;
    std::deque<BaseReportKey> keys_;
};

bool WaitUntil(const std::function<bool()>& done, int milliseconds = 5000);

// A decompression sequence of the test codec into a 32-bit world of kBaseTestWidth x kBaseTestHeight, on a
// time base driven by the test clock (scale 600, rate 1, time 0), or with wallClock by the host's own clock
// (scale 1000, rate 1, time 0).
inline constexpr int16_t kBaseTestWidth = 8;
inline constexpr int16_t kBaseTestHeight = 4;
struct BaseSequence {
    explicit BaseSequence(const BaseTestSettings& settings, OSType codecType = kBaseTestCodecSubType,
                          bool otherMaker = false, bool wallClock = false);
    ~BaseSequence();
    BaseSequence(const BaseSequence&) = delete;
    BaseSequence& operator=(const BaseSequence&) = delete;

    // A frame shown at `time` (the time base's scale) with the given rate and caller frame-time flags.
    VYStatus Timed(int32_t id, uint8_t type, uint8_t grey, TimeValue time, uint8_t bits = 0,
                uint8_t advanceSteps = 0, Fixed rate = 0x10000, int32_t callerFlags = 0,
                CodecFlags inFlags = 0, int32_t duration = 100);
    // A frame without a display time.
    VYStatus Now(int32_t id, uint8_t type, uint8_t grey, uint8_t bits = 0, CodecFlags inFlags = 0,
              bool withCompletion = true);
    // Moves the clock to `time` of scale 600 (a little past it).
    void ClockTo(TimeValue time);
    uint8_t Grey() const;  // of the world's first pixel

    std::vector<std::vector<uint8_t>> data;
    ImageDescriptionHandle desc = nullptr;
    TimeBase tb = nullptr;
    VYTimeScale scale = 600;
    ImageSequence seq = 0;
    VYStatus beginStatus = 0;
    BaseTestCodec* codec = nullptr;
    BaseReports reports;
    std::vector<uint8_t> pixels;
    GWorldPtr world = nullptr;
};

// A frame given straight to a sequence's codec instance (ImageCodecBandDecompress on it, not through the
// sequence's own frame call), on the sequence's destination; with a time of -1 it has no frame time.
// advanceSteps: how far its draw moves the test clock on (steps of 4 ms).
struct BaseDirectFrame {
    BaseDirectFrame(BaseSequence& s, int32_t id, uint8_t type, TimeValue time,
                    ICMCompletionProcRecord completion, int32_t frameTimeFlags = kVYCodecTimeNoDecodeNeeded,
                    uint8_t bits = 0, uint8_t advanceSteps = 0);
    std::vector<uint8_t> bytes;
    ICMFrameTimeRecord t{};
    CodecCapabilities caps{};
    CodecDecompressParams p{};
};

}  // namespace vistrel::test
