// The image queue unit driven by a byte script: each three-byte step is an operation and two arguments.
// Frames are pushed (timed, immediate, pending or untimed, some as '2vuy' frames of several sizes tagged for
// the chroma filter), tagged not ready or codec-dropped and untagged again, pulled through the context at
// host times the script picks, asked whether a new image is there, flushed, and the clock started and
// stopped; the host clock moves as the script says. Nothing may crash, leak or keep a frame after the unit
// closes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/timebase/timebase.h"
#include "render/visual/visual_components.h"

namespace {

UInt64 gNow = 1000000000;

FWPixelBufferRef MakeFrame(uint8_t kind) {
    FWPixelBufferRef b = nullptr;
    if (kind % 4 == 0) {
        const size_t w = 1 + kind % 9, h = 1 + (kind >> 4) % 5;  // widths 1 to 9: below 2 and odd too
        FWPixelBufferCreate(nullptr, w, h, FourCC("2vuy"), nullptr, &b);
        if (b != nullptr) FWBufferSetAttachment(b, kVYUseChromaFilterConverterAttachment, kBKBooleanTrue, 0);
        if (b != nullptr && kind & 0x80)
            FWBufferSetAttachment(b, kFWImageBufferYCbCrMatrixKey, kFWImageBufferYCbCrMatrix_ITU_R_709_2, 1);
    } else {
        FWPixelBufferCreate(nullptr, 2, 2, k32ARGBPixelFormat, nullptr, &b);
    }
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool up = VistrelInitialize() == kErrNone;
    if (!up) std::abort();
    VYSetHostTimeSource([] { return gNow; });
    VYVisualContextRef context = nullptr;
    ComponentInstance unit = nullptr;
    TimeBase tb = NewTimeBase();
    SetTimeBaseRate(tb, 0x10000);
    if (VYVisualContextCreate(nullptr, kVYBaseVisualContextKind, nullptr, &context) != kErrNone ||
        OpenADefaultComponent(kVYVisualUnitComponentType, kVYImageQueueUnitSubType, &unit) != kErrNone)
        std::abort();
    VYVUInitialize(unit);
    VYVUSetTrackingCallback(
        unit, [](FWImageBufferRef, UInt32, void*) {}, nullptr);
    VYVUSetOutputVisualContext(unit, context);
    std::vector<FWPixelBufferRef> frames;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint8_t op = data[i] % 10, a = data[i + 1], b = data[i + 2];
        switch (op) {
            case 0:
            case 1: {  // push: flags from a, time from b (ms), sometimes without a time record
                FWPixelBufferRef f = MakeFrame(a);
                if (f == nullptr) break;
                frames.push_back(f);
                const TimeRecord t{Int64ToWide(static_cast<int64_t>(b) - 64), 1000, tb};
                ImageQueueVUEnqueue(unit, f, (a & 0x40) ? nullptr : &t, (a >> 1) & 3);
                break;
            }
            case 2:  // pull
            case 3: {
                const VYVideoTimeStamp ts =
                    VYMakeVideoTimeStamp(gNow + static_cast<UInt64>(b) * 1000000 - 64000000);
                FWImageBufferRef image = nullptr;
                VYVisualContextCopyImageForTime(context, nullptr, &ts, &image);
                FWBufferRelease(image);
                break;
            }
            case 4:  // tag or untag one of the frames pushed
                if (!frames.empty()) {
                    FWPixelBufferRef f = frames[b % frames.size()];
                    BKStringRef key = a & 1 ? kVYBufferCodecDroppedAttachment : kVYBufferNotReadyAttachment;
                    if (a & 2)
                        FWBufferRemoveAttachment(f, key);
                    else
                        FWBufferSetAttachment(f, key, kBKBooleanTrue, 0);
                }
                break;
            case 5: {
                const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(gNow + static_cast<UInt64>(b) * 1000000);
                Boolean available = false;
                VYVUIsNewImageAvailable(unit, &ts, &available);
                break;
            }
            case 6:
                ImageQueueVUFlush(unit);
                break;
            case 7: {
                const Boolean moving = a & 1;
                VYSetComponentProperty(unit, kImageQueueUnitPropertyClass, kImageQueueUnitTimeMoving, 1,
                                       &moving);
                break;
            }
            case 8:
                gNow += static_cast<UInt64>(b) * 1000000;
                break;
            case 9:
                SetTimeBaseRate(tb, a & 1 ? 0 : static_cast<Fixed>(static_cast<int8_t>(b)) << 14);
                break;
        }
    }
    CloseComponent(unit);
    VYVisualContextRelease(context);
    for (FWPixelBufferRef f : frames) {
        if (FWBufferGetRetainCount(f) != 1) std::abort();  // the unit or the context kept a frame
        FWBufferRelease(f);
    }
    DisposeTimeBase(tb);
    VYSetHostTimeSource(nullptr);
    return 0;
}
