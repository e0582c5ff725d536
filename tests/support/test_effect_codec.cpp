/*
 * Fades one source picture into the destination: the band call turns the frame time, or else the
 * time base, into a progress and multiplies the source's colours by it. The dispatch table routes
 * component calls to the FX_ functions, whose instance state carries the time base from its setter
 * to the drawing. Progress and source type of each band call go into one process-wide log, guarded
 * by its own lock, which the tests read and reset.
 */
#include "tests/support/test_effect_codec.h"

#include <algorithm>
#include <cstring>

#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/settings/host_init.h"
#include "host/timebase/timebase.h"

namespace vistrel::test {

namespace {

constexpr OSType kTestManufacturer = FourCC("vyts");
constexpr OSType kSourceName = FourCC("srca");

struct EffectGlobals {
    ComponentInstance self;
    TimeBase timeBase;  // the sequence's, when it has one
};

// Allocated once and never deleted, so references handed to the tests stay valid until the process
// ends.
TestEffectLog& Log() {
    static TestEffectLog* log = new TestEffectLog;
    return *log;
}

VYStatus FX_Open(EffectGlobals*, ComponentInstance self) {
    auto* g = new EffectGlobals{self, nullptr};
    SetComponentInstanceStorage(self, g);
    return kErrNone;
}
VYStatus FX_Close(EffectGlobals* g, ComponentInstance) {
    delete g;
    return kErrNone;
}
VYStatus FX_Version(EffectGlobals*) {
    return 0x00010001;
}
VYStatus FX_PreDecompress(EffectGlobals*, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    CodecCapabilities& c = *p->capabilities;
    c.flags = 0;
    // One band covers the whole height, because FX_BandDecompress starts at row 0 and never looks
    // at the band's start line.
    c.bandMin = c.bandInc = f.height;
    c.wantedPixelSize = 32;
    return kErrNone;
}
VYStatus FX_SetTimeBase(EffectGlobals* g, TimeBase base) {
    g->timeBase = base;
    return kErrNone;
}
VYStatus FX_BandDecompress(EffectGlobals* g, CodecDecompressParams* p) {
    double progress = 1.0;
    // A duration of 0 counts as no frame time, which also keeps the division defined; value 300 of
    // duration 600 gives 0.5.
    if (p->frameTime != nullptr && p->frameTime->duration > 0) {
        progress = static_cast<double>(p->frameTime->value) / p->frameTime->duration;
    } else if (g->timeBase != nullptr) {
        // Without a frame time, the time base's time: one second of it is the whole effect.
        TimeRecord now{};
        GetTimeBaseTime(g->timeBase, 0, &now);
        if (now.scale > 0) progress = static_cast<double>(WideToInt64(now.value)) / now.scale;
    }
    CDSequenceDataSourcePtr source = nullptr;
    // There is no break on a match, so of several matching sources the last in the list is drawn.
    for (CDSequenceDataSourcePtr s = p->sourceData; s != nullptr; s = s->next)
        if (s->sourceType == kSourceName) source = s;
    {
        // Both lists grow under one lock, so entry i of each belongs to the same call. This comes
        // before the checks below, so calls that draw nothing are logged too.
        std::lock_guard<std::mutex> hold(Log().lock);
        Log().progress.push_back(progress);
        Log().sourceTypes.push_back(source != nullptr ? source->sourceType : 0);
    }
    const PixMap& dst = p->dstPixMap;
    if (dst.pixelSize != 32 || dst.baseAddr == nullptr) return kErrCodecNothingToBlit;
    if (source == nullptr || source->dataPtr == nullptr || source->dataDescription == nullptr)
        return kErrNone;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(source->dataDescription, &f)) return err;
    const int32_t w = std::min<int32_t>(f.width, dst.bounds.right - dst.bounds.left);
    const int32_t h = std::min<int32_t>(f.height, dst.bounds.bottom - dst.bounds.top);
    // The w test runs first, so a zero width never reaches the division, which counts whole source
    // rows: 4800 bytes at width 40 hold 30 rows.
    if (w <= 0 || h <= 0 || source->dataSize / (4 * f.width) < h) return kErrCodecBadData;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&dst);
    const auto* from = static_cast<const uint8_t*>(source->dataPtr);
    for (int32_t v = 0; v < h; ++v)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* s = from + (static_cast<size_t>(v) * f.width + x) * 4;
            auto* d = reinterpret_cast<uint8_t*>(dst.baseAddr) + static_cast<ptrdiff_t>(v) * rowBytes + 4 * x;
            // Alpha is copied unscaled; for the colours, adding 0.5 makes the truncating cast
            // round, so 255 at progress 0.5 gives 128.
            d[0] = s[0];
            for (int c = 1; c < 4; ++c)
                d[c] = static_cast<uint8_t>(s[c] * progress + 0.5);
        }
    return kErrNone;
}
VYStatus FX_Busy(EffectGlobals*, ImageSequence) {
    return 0;
}

constexpr SelectorEntry kEffectSelectors[] = {
    ROW(ComponentVersion, FX_Version),
    CANDO,
    ROW(ComponentClose, FX_Close),
    ROW(ComponentOpen, FX_Open),
    ROW(ImageCodecPreDecompress, FX_PreDecompress),
    ROW(ImageCodecBandDecompress, FX_BandDecompress),
    ROW(ImageCodecBusy, FX_Busy),
    ROW(ImageCodecSetTimeBase, FX_SetTimeBase),
};
constexpr SelectorRange kEffectRanges[] = {{0x43, kSelectorRefuse}};
constexpr SelectorTable kEffectTable{kEffectSelectors, 4, kEffectRanges};

VYStatus EffectDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kEffectTable>(params, storage);
}

}  // namespace

TestEffectLog& TestEffect() {
    static Component registered = [] {
        VYHostInitialize();
        ComponentRegistration c{
            {kImageDecompressorComponentType, kTestFadeEffectType, kTestManufacturer, 0, 0},
            EffectDispatch,
            "Test fade effect",
            nullptr,
            0x00010001};
        return RegisterComponentWithEntry(c);
    }();
    (void)registered;
    return Log();
}

void ResetTestEffect() {
    // Going through TestEffect means a reset also registers the effect when nothing has done so
    // yet.
    TestEffectLog& log = TestEffect();
    std::lock_guard<std::mutex> hold(log.lock);
    log.progress.clear();
    log.sourceTypes.clear();
}

}  // namespace vistrel::test
