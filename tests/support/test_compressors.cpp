// The test compressors and transcoders (see the header).
#include "tests/support/test_compressors.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/compression_session.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/imagetranscoder_glue.h"
#include "host/memory/memory.h"

namespace vistrel::test {

namespace {

// InfoFor sets this bit in the codec info's compress flags when the compressors are registered
// with multiPass.
constexpr uint32_t kMultiPassCompressFlag = 0x00100000;

// State of one open compressor, kept between band calls. With a flush procedure, a 100-byte buffer
// and a 250-byte frame, the buffer is handed over twice while writing, which leaves bytesSoFar at
// 250 and pending at 50. Without a flush procedure the two counts stay equal.
struct CompressorGlobals {
    ComponentInstance self;
    OSType codec;
    int32_t bytesSoFar;  // of the current frame: placed in the buffer, or handed over
    int32_t pending;     // placed in the buffer since the last hand-over
    int32_t rowsChanged;
    int32_t rows;
    bool keyFrame;
};

// A pixel map without an explicit format is reported by its depth, so pixelFormat 0 with pixelSize
// 32 gives 32.
OSType FormatOf(const PixMap& pm) {
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

// Depths below 8 count as one byte, so the result is never zero: 16 gives 2 and 1 gives 1.
int BytesPerPixel(const PixMap& pm) {
    return pm.pixelSize >= 8 ? pm.pixelSize / 8 : 1;
}

// Takes the state's lock, which is not recursive, so a caller must not hold it already. The pass
// routines, which do hold it, push to their own list directly.
void Record(const CompressorCall& call) {
    std::lock_guard<std::mutex> hold(TestCompressors().lock);
    TestCompressors().calls.push_back(call);
}

// Returns a copy, so a routine works from one consistent set of settings and does not hold the
// lock while it sleeps or calls a flush procedure.
TestCompressorBehaviour Behaviour() {
    std::lock_guard<std::mutex> hold(TestCompressors().lock);
    return TestCompressors().behaviour;
}

CompressorCall CallOf(const CompressorGlobals* g, const CodecCompressParams* p, bool pre) {
    CompressorCall c;
    c.codec = g->codec;
    c.preCompress = pre;
    c.frameNumber = p->frameNumber;
    c.startLine = p->startLine;
    c.stopLine = p->stopLine;
    c.conditionFlags = p->conditionFlags;
    c.callerFlags = p->callerFlags;
    c.spatialQuality = p->spatialQuality;
    c.temporalQuality = p->temporalQuality;
    c.bufferSize = p->bufferSize;
    c.hadFlush = p->flushProcRecord.flushProc != nullptr;
    c.hadPrevious = p->prevPixMap.baseAddr != nullptr;
    c.hadDataRate = p->dataRateParams != nullptr;
    // Copied by value, because the log outlives the call whose parameters this pointer belongs to.
    if (p->dataRateParams != nullptr) c.dataRate = *p->dataRateParams;
    c.packetSize = p->preferredPacketSizeInBytes;
    c.sourceFormat = FormatOf(p->srcPixMap);
    c.sourceWidth = static_cast<int16_t>(p->srcPixMap.bounds.right - p->srcPixMap.bounds.left);
    c.sourceHeight = static_cast<int16_t>(p->srcPixMap.bounds.bottom - p->srcPixMap.bounds.top);
    c.sequence = p->sequenceID;
    return c;
}

// Writes bytes into the frame: into the buffer, handing the buffer over first when a flush procedure is
// given and the bytes would pass it.
VYStatus Put(CompressorGlobals* g, CodecCompressParams* p, const uint8_t* bytes, int32_t count) {
    const ICMFlushProcRecord& flush = p->flushProcRecord;
    if (flush.flushProc == nullptr) {
        // Without a flush procedure the whole piece must fit in what is left, or nothing is
        // copied: with a buffer of 100 and 90 pending, 20 more bytes are refused.
        if (count > p->bufferSize - g->pending) return kErrParam;
        std::memcpy(p->data + g->pending, bytes, static_cast<size_t>(count));
        g->pending += count;
        g->bytesSoFar += count;
        return kErrNone;
    }
    while (count > 0) {
        // A full buffer is handed over only when more bytes are waiting, so a frame that fills it
        // exactly is left for Finish. With a buffer of 100, 90 pending and 25 to write, 10 are
        // copied, 100 handed over, and 15 start the next load.
        if (g->pending == p->bufferSize) {
            if (flush.flushProc(p->data, g->pending, flush.flushRefCon) != kErrNone) return kErrCodecAborted;
            g->pending = 0;
        }
        const int32_t n = std::min(count, p->bufferSize - g->pending);
        std::memcpy(p->data + g->pending, bytes, static_cast<size_t>(n));
        g->pending += n;
        g->bytesSoFar += n;
        bytes += n;
        count -= n;
    }
    return kErrNone;
}

// The end of a frame: the rest handed over (with a flush procedure), the data size, the similarity.
VYStatus Finish(CompressorGlobals* g, CodecCompressParams* p, Fixed similarity) {
    const TestCompressorBehaviour b = Behaviour();
    if (p->flushProcRecord.flushProc != nullptr && g->pending > 0) {
        // flushPastBuffer makes the compressor claim one byte more than the buffer holds, so a
        // test can see how the receiver takes an impossible count.
        const int32_t count = b.flushPastBuffer ? p->bufferSize + 1 : g->pending;
        if (p->flushProcRecord.flushProc(p->data, count, p->flushProcRecord.flushRefCon) != kErrNone)
            return kErrCodecAborted;
        g->pending = 0;
    }
    // The size comes from bytesSoFar and not from pending, since earlier parts of the frame may
    // already have been handed over. lieAboutSize replaces it with a size larger than the buffer.
    int32_t size = g->bytesSoFar;
    if (b.lieAboutSize) size = p->bufferSize + 1;
    // Fields of the image description are big-endian, so the size goes through StoreBES32 instead
    // of a plain assignment.
    StoreBES32(*p->imageDescription + kIDDataSize, size);
    p->similarity = similarity;
    return kErrNone;
}

// --- Routines both compressors share -------------------------------------------------------------------

VYStatus TC_Open(CompressorGlobals*, ComponentInstance self) {
    // There are no globals yet when an instance opens, so the first argument is ignored and this
    // local receives the new block.
    CompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    ComponentDescription d{};
    GetComponentInfo(self, &d, nullptr, nullptr, nullptr);
    // Both compressors share this routine; the subtype they were registered with is what tells
    // their calls apart in the log.
    g->codec = d.componentSubType;
    return kErrNone;
}

VYStatus TC_Close(CompressorGlobals* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus TC_Version(CompressorGlobals*) {
    return 0x00010001;
}

VYStatus TC_GetCompressionTime(CompressorGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ* spatial,
                                      CodecQ* temporal, uint32_t* time) {
    if (spatial != nullptr) *spatial = kCodecLosslessQuality;
    // A temporal quality of 0 stays 0, because the temporal compressor takes it as an order to
    // make a key frame. Any other value is raised to lossless, as both compressors keep pixels
    // exactly.
    if (temporal != nullptr && *temporal != 0) *temporal = kCodecLosslessQuality;
    if (time != nullptr) *time = 0;
    return kErrNone;
}

VYStatus TC_SetSettings(CompressorGlobals*, Handle settings) {
    Handle copy = nullptr;
    // The log keeps its own copy, which ResetTestCompressors disposes of. Null settings are logged
    // as a null handle, so that call can be seen too; a failed copy logs nothing.
    if (settings != nullptr && VYrHandToHand(settings, &copy) != kErrNone) return kErrMemFull;
    std::lock_guard<std::mutex> hold(TestCompressors().lock);
    TestCompressors().settingsSeen.push_back(copy);
    return kErrNone;
}

VYStatus TC_Busy(CompressorGlobals*, ImageSequence) {
    return 0;
}

// --- The copy compressor ---------------------------------------------------------------------------

int16_t CopyDepth(ImageDescriptionHandle desc) {
    const int16_t depth = LoadBES16(*desc + kIDDepth);
    // Depths other than 8, 16 and 40 become 32, so a description of depth 24 asks for 32-bit
    // source pixels.
    return depth == 8 || depth == 16 || depth == 40 ? depth : 32;
}

VYStatus Copy_GetMaxCompressionSize(CompressorGlobals*, PixMapHandle src, const Rect* rect,
                                           int16_t depth, CodecQ, int32_t* size) {
    if (size == nullptr || rect == nullptr) return kErrParam;
    const int16_t d = depth == 8 || depth == 16 || depth == 40 ? depth : 32;
    // Depth 40 takes one byte per pixel and the others depth / 8. A 320 by 240 rectangle at depth
    // 16 needs 320 x 240 x 2 = 153600 bytes, and maxSizeSlack is added on top.
    const int32_t bpp = d == 40 ? 1 : d / 8;
    (void)src;
    *size = (rect->right - rect->left) * (rect->bottom - rect->top) * bpp + Behaviour().maxSizeSlack;
    return kErrNone;
}

VYStatus Copy_PreCompress(CompressorGlobals* g, CodecCompressParams* p) {
    const TestCompressorBehaviour b = Behaviour();
    Record(CallOf(g, p, true));
    CodecCapabilities* caps = p->capabilities;
    // A zero in the behaviour means no override, and the depth in the image description then
    // decides.
    caps->wantedPixelSize = b.wantedPixelSize != 0 ? b.wantedPixelSize : CopyDepth(p->imageDescription);
    p->wantedSourcePixelType = b.wantedSourcePixelType;
    caps->bandMin = b.bandMin;
    caps->bandInc = b.bandInc;
    caps->extendWidth = b.extendWidth;
    caps->extendHeight = b.extendHeight;
    // Scaling is asked for only when both sizes are positive; the flag and the two requested sizes
    // are set together.
    if (b.scaleToWidth > 0 && b.scaleToHeight > 0) {
        caps->flags |= 0x00800000;
        p->requestedBufferWidth = b.scaleToWidth;
        p->requestedBufferHeight = b.scaleToHeight;
    }
    return kErrNone;
}

// Called once for each band, with the counts in the globals carrying the frame from one call to
// the next. The log entry is written last, so it can say whether this call ended the frame.
VYStatus Copy_BandCompress(CompressorGlobals* g, CodecCompressParams* p) {
    CompressorCall call = CallOf(g, p, false);
    // Reset only at the first band; doing it for each band would write later bands over earlier
    // ones and lose their bytes from the size.
    if (p->conditionFlags & kCodecConditionFirstBand) {
        g->bytesSoFar = 0;
        g->pending = 0;
    }
    const PixMap& src = p->srcPixMap;
    // Only the visible pixels are copied and the padding in rowBytes is left out: a row 10 pixels
    // wide at 32 bits adds 40 bytes. DecodeCopyFrame counts on this tight packing.
    const int32_t rowLength = (src.bounds.right - src.bounds.left) * BytesPerPixel(src);
    for (int32_t v = 0; v < src.bounds.bottom - src.bounds.top; ++v) {
        const auto* row =
            reinterpret_cast<const uint8_t*>(src.baseAddr) + static_cast<ptrdiff_t>(v) * src.rowBytes;
        // A band that fails is logged as well, so a test can see the call that ended in an error.
        if (VYStatus err = Put(g, p, row, rowLength)) {
            Record(call);
            return err;
        }
    }
    VYStatus err = kErrNone;
    // The size is known only once the last band is in. The similarity of 0 goes with keyFrame,
    // since each copied frame stands on its own.
    if (p->conditionFlags & kCodecConditionLastBand) {
        call.keyFrame = true;
        err = Finish(g, p, 0);
    }
    Record(call);
    return err;
}

// Both compressors answer with a default-built record; the one that carries the name and flags is
// attached as a resource at registration.
VYStatus Copy_GetCodecInfo(CompressorGlobals*, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    *info = CodecInfo{};
    return kErrNone;
}

// The multi-pass calls, as the behaviour's pass plan says.
VYStatus Copy_BeginPass(CompressorGlobals*, uint32_t passModeFlags, uint32_t, void*) {
    std::lock_guard<std::mutex> hold(TestCompressors().lock);
    // A negative analysisPasses makes the three pass routines refuse their selectors, as a
    // compressor without multi-pass support would.
    if (TestCompressors().behaviour.analysisPasses < 0) return kErrBadComponentSelector;
    TestCompressors().passCalls.push_back(PassCall{FourCC("begp"), passModeFlags});
    return kErrNone;
}
VYStatus Copy_EndPass(CompressorGlobals*) {
    std::lock_guard<std::mutex> hold(TestCompressors().lock);
    if (TestCompressors().behaviour.analysisPasses < 0) return kErrBadComponentSelector;
    TestCompressors().passCalls.push_back(PassCall{FourCC("endp"), 0});
    // Counts finished passes for ProcessBetweenPasses, and the steps start again from zero for the
    // interval that follows. The pass count runs on until ResetTestCompressors clears it.
    ++TestCompressors().passesEnded;
    TestCompressors().stepsThisInterval = 0;
    return kErrNone;
}
VYStatus Copy_ProcessBetweenPasses(CompressorGlobals*, void*, Boolean* done, uint32_t* next) {
    std::lock_guard<std::mutex> hold(TestCompressors().lock);
    // Reads the state directly because the lock is already held; calling Behaviour or Record here
    // would deadlock.
    TestCompressorState& st = TestCompressors();
    if (st.behaviour.analysisPasses < 0) return kErrBadComponentSelector;
    // The step count below is raised before it is compared: with betweenPassSteps at 3, two calls
    // answer not done and the third answers done. With 0 or 1 the first call is done.
    st.passCalls.push_back(PassCall{FourCC("betw"), 0});
    *done = ++st.stepsThisInterval >= st.behaviour.betweenPassSteps;
    // With analysisPasses at 2, the interval after the first pass asks for another analysis pass
    // (1 < 2), and the one after the second asks for the output pass (2 >= 2).
    if (st.passesEnded >= st.behaviour.analysisPasses)
        *next = kVYPassOutputsFrames | kVYPassReadsStorage;
    else
        *next = kVYPassWritesStorage | kVYPassReadsStorage |
                kVYPassNotReadyToOutput |
                (st.behaviour.analysisNeedsNoSource ? kVYPassNeedsNoSource : 0);
    return kErrNone;
}

// --- The temporal compressor -----------------------------------------------------------------------

VYStatus Temporal_GetMaxCompressionSize(CompressorGlobals*, PixMapHandle, const Rect* rect, int16_t,
                                               CodecQ, int32_t* size) {
    if (size == nullptr || rect == nullptr) return kErrParam;
    // The worst case is a key frame: one kind byte, then for each row a mark byte and 4 bytes per
    // pixel. For 4 by 2 pixels that is 1 + 2 x (1 + 16) = 35.
    const int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
    *size = 1 + h * (1 + w * 4);
    return kErrNone;
}

VYStatus Temporal_PreCompress(CompressorGlobals* g, CodecCompressParams* p) {
    Record(CallOf(g, p, true));
    const TestCompressorBehaviour b = Behaviour();
    // Rows are compared, stored and decoded as 4-byte pixels, and BandCompress refuses a source of
    // any other depth.
    p->capabilities->wantedPixelSize = 32;
    p->capabilities->bandMin = 0;
    p->capabilities->extendWidth = b.extendWidth;
    p->capabilities->extendHeight = b.extendHeight;
    return kErrNone;
}

// Codes a whole frame in each call, without looking at the first-band and last-band flags: it
// resets the counts, writes the kind byte and the rows, and ends with Finish.
VYStatus Temporal_BandCompress(CompressorGlobals* g, CodecCompressParams* p) {
    const TestCompressorBehaviour b = Behaviour();
    if (b.sleepMicroseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(b.sleepMicroseconds));
    CompressorCall call = CallOf(g, p, false);
    const PixMap& src = p->srcPixMap;
    const PixMap& prev = p->prevPixMap;
    if (src.pixelSize != 32) return kErrCodecNothingToBlit;
    const int32_t width = src.bounds.right - src.bounds.left, rows = src.bounds.bottom - src.bounds.top;
    const size_t rowLength = static_cast<size_t>(width) * 4;
    g->bytesSoFar = 0;
    g->pending = 0;
    // Temporal quality 0 or a missing previous frame leaves nothing to take a difference from, so
    // the row comparison is skipped.
    bool key = p->temporalQuality == 0 || prev.baseAddr == nullptr;
    int32_t changed = 0;
    if (!key) {
        for (int32_t v = 0; v < rows; ++v)
            changed += std::memcmp(src.baseAddr + static_cast<ptrdiff_t>(v) * src.rowBytes,
                                   prev.baseAddr + static_cast<ptrdiff_t>(v) * prev.rowBytes, rowLength) != 0;
        // keyWhenChanged is a share in 256ths. At 128 with 10 rows, 5 changed rows give 1280 >
        // 1280, which is false and keeps a difference frame; 6 give 1536 and switch to a key
        // frame. The products are 64-bit so that they cannot overflow.
        key = static_cast<int64_t>(changed) * 256 > static_cast<int64_t>(b.keyWhenChanged) * rows;
    }
    const uint8_t kind = key ? 'K' : 'D';
    VYStatus err = Put(g, p, &kind, 1);
    for (int32_t v = 0; v < rows && err == kErrNone; ++v) {
        const auto* row =
            reinterpret_cast<const uint8_t*>(src.baseAddr) + static_cast<ptrdiff_t>(v) * src.rowBytes;
        // In a key frame no row counts as the same, even if it is, because the decoder rejects an
        // unchanged mark there.
        const bool same = !key && std::memcmp(row, prev.baseAddr + static_cast<ptrdiff_t>(v) * prev.rowBytes,
                                              rowLength) == 0;
        const uint8_t mark = same ? 0 : 1;
        err = Put(g, p, &mark, 1);
        if (err == kErrNone && !same) err = Put(g, p, row, static_cast<int32_t>(rowLength));
    }
    // Asked to, the compressor keeps the previous frame up to date, for its own key frames too; a key frame
    // it is told to make (temporal quality 0) is coded without the previous frame.
    if (err == kErrNone && p->temporalQuality != 0 && prev.baseAddr != nullptr &&
        (p->callerFlags & (0x4 | 0x40))) {
        // This has to follow the coding loop, which still compares against the old previous frame;
        // copying earlier would make every row look unchanged.
        for (int32_t v = 0; v < rows; ++v)
            std::memcpy(prev.baseAddr + static_cast<ptrdiff_t>(v) * prev.rowBytes,
                        src.baseAddr + static_cast<ptrdiff_t>(v) * src.rowBytes, rowLength);
    }
    Fixed similarity = 0;
    // A difference frame gets at least 1.0 in 16.16 fixed point, so it cannot be taken for a key
    // frame, whose similarity is 0. With 3 of 10 rows changed it is 255 x 7 / 10 = 178; with all
    // rows changed, 0 is raised to 1.
    if (!key)
        similarity = std::max<Fixed>(1 << 16, static_cast<Fixed>((255 * (rows - changed) / rows) << 16));
    if (err == kErrNone) err = Finish(g, p, similarity);
    call.keyFrame = key;
    Record(call);
    return err;
}

// How many of src's rows a key frame holds unchanged: 255 x equal rows / rows.
VYStatus Temporal_GetSimilarity(CompressorGlobals*, PixMapHandle src, const Rect* rect,
                                       ImageDescriptionHandle desc, Ptr data, Fixed* similarity) {
    if (src == nullptr || rect == nullptr || desc == nullptr || data == nullptr || similarity == nullptr)
        return kErrParam;
    const int32_t width = rect->right - rect->left, rows = rect->bottom - rect->top;
    // The rectangle must have the size of the coded frame, as rows are compared one to one without
    // scaling.
    if (width != LoadBES16(*desc + kIDWidth) || rows != LoadBES16(*desc + kIDHeight) ||
        (*src)->pixelSize != 32)
        return kErrParam;
    std::vector<uint8_t> frame(static_cast<size_t>(width) * 4 * static_cast<size_t>(rows));
    bool key = false;
    // The data is decoded in full into a private buffer and then compared, so the caller's pixels
    // are only read.
    if (VYStatus err = DecodeTemporalFrame(reinterpret_cast<const uint8_t*>(data),
                                        static_cast<size_t>(LoadBES32(*desc + kIDDataSize)), width, rows,
                                        frame.data(), static_cast<size_t>(width) * 4, &key))
        return err;
    // A difference frame leaves out its unchanged rows, so it cannot be compared without the frame
    // before it.
    if (!key) return kErrCodecBadData;
    const PixMap& pm = **src;
    int32_t equal = 0;
    for (int32_t v = 0; v < rows; ++v) {
        // The rectangle is in the pixel map's own coordinates, so its offset from bounds is taken:
        // with bounds.top 10 and rect->top 12, comparison starts at the third stored row.
        const Ptr row = pm.baseAddr + static_cast<ptrdiff_t>(rect->top - pm.bounds.top + v) * pm.rowBytes +
                        static_cast<ptrdiff_t>(rect->left - pm.bounds.left) * 4;
        // Rows count only when every byte matches. With 7 of 10 equal the result is 178 in fixed
        // point; unlike in BandCompress there is no lower limit, so no equal rows give 0.
        equal += std::memcmp(row, frame.data() + static_cast<size_t>(v) * static_cast<size_t>(width) * 4,
                             static_cast<size_t>(width) * 4) == 0;
    }
    *similarity = static_cast<Fixed>((255 * equal / rows) << 16);
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kCopySelectors[] = {
    ROW(ComponentVersion, TC_Version),
    CANDO,
    ROW(ComponentClose, TC_Close),
    ROW(ComponentOpen, TC_Open),
    ROW(ImageCodecGetCodecInfo, Copy_GetCodecInfo),
    ROW(ImageCodecGetCompressionTime, TC_GetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, Copy_GetMaxCompressionSize),
    ROW(ImageCodecPreCompress, Copy_PreCompress),
    ROW(ImageCodecBandCompress, Copy_BandCompress),
    ROW(ImageCodecBusy, TC_Busy),
    ROW(ImageCodecSetSettings, TC_SetSettings),
    ROW(ImageCodecBeginPass, Copy_BeginPass),
    ROW(ImageCodecEndPass, Copy_EndPass),
    ROW(ImageCodecProcessBetweenPasses, Copy_ProcessBetweenPasses),
};
// Shares the open, close, timing, info and settings routines with the copy compressor. It adds
// GetSimilarity and has no rows for the pass calls.
constexpr SelectorEntry kTemporalSelectors[] = {
    ROW(ComponentVersion, TC_Version),
    CANDO,
    ROW(ComponentClose, TC_Close),
    ROW(ComponentOpen, TC_Open),
    ROW(ImageCodecGetCodecInfo, Copy_GetCodecInfo),
    ROW(ImageCodecGetCompressionTime, TC_GetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, Temporal_GetMaxCompressionSize),
    ROW(ImageCodecPreCompress, Temporal_PreCompress),
    ROW(ImageCodecBandCompress, Temporal_BandCompress),
    ROW(ImageCodecBusy, TC_Busy),
    ROW(ImageCodecGetSimilarity, Temporal_GetSimilarity),
    ROW(ImageCodecSetSettings, TC_SetSettings),
};
// clang-format on
constexpr SelectorRange kCompressorRanges[] = {{0x0E, kSelectorRefuse}};
constexpr SelectorRange kCopyRanges[] = {{0x46, kSelectorRefuse}};
constexpr SelectorTable kCopyTable{kCopySelectors, 4, kCopyRanges};
constexpr SelectorTable kTemporalTable{kTemporalSelectors, 4, kCompressorRanges};

// The table is a template argument, so it must be a compile-time constant, and each component
// needs an entry function of its own.
VYStatus CopyDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kCopyTable>(p, storage);
}
VYStatus TemporalDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kTemporalTable>(p, storage);
}

// --- The transcoders -------------------------------------------------------------------------------

struct TranscoderGlobals {
    ComponentInstance self;
    bool reverse;  // else invert
};

VYStatus TT_Open(TranscoderGlobals*, ComponentInstance self) {
    TranscoderGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // Both transcoders use the same entry function and differ only in this refcon, where 1 means
    // reverse and any other value means invert. It is read once, at open, so it has to be set
    // before an instance is opened.
    g->reverse = GetComponentRefcon(GetComponentOfInstance(self)) == 1;
    return kErrNone;
}

VYStatus TT_Close(TranscoderGlobals* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus TT_Version(TranscoderGlobals*) {
    return 0x00010001;
}

VYStatus TT_BeginSequence(TranscoderGlobals* g, ImageDescriptionHandle src,
                                 ImageDescriptionHandle* dst, void*, int32_t) {
    if (dst == nullptr) return kErrParam;
    *dst = nullptr;
    Handle copy = nullptr;
    // The output pointer was cleared first, so a failed copy leaves the caller with null and not
    // with a stale handle.
    if (VYStatus err = VYrHandToHand(src, &copy)) return err;
    // Only the codec type changes. The size fields can stay as copied, because Convert gives as
    // many bytes as it takes.
    StoreBE32(*copy + kIDCodecType, g->reverse ? kReversedCodecType : kInvertedCodecType);
    *dst = copy;
    return kErrNone;
}

VYStatus TT_Convert(TranscoderGlobals* g, void* srcData, int32_t srcSize, void** dstData,
                           int32_t* dstSize) {
    if (dstData == nullptr || dstSize == nullptr || srcSize <= 0) return kErrParam;
    // The block goes to the caller, who gives it back through TT_DisposeData; the globals keep no
    // reference to it.
    Ptr out = NewPtr(srcSize);
    if (out == nullptr) return MemErrorOr(kErrMemFull);
    const auto* in = static_cast<const uint8_t*>(srcData);
    // The bytes 01 02 03 become 03 02 01 when reversed and FE FD FC when inverted. Applying the
    // same conversion twice restores the input.
    for (int32_t i = 0; i < srcSize; ++i)
        out[i] = static_cast<char>(g->reverse ? in[srcSize - 1 - i] : static_cast<uint8_t>(~in[i]));
    // transcoderOverstates makes the reported size one byte larger than the block, so a test can
    // see what the host does with a wrong size.
    bool overstate = false;
    {
        std::lock_guard<std::mutex> hold(TestCompressors().lock);
        overstate = TestCompressors().behaviour.transcoderOverstates;
    }
    *dstData = out;
    *dstSize = srcSize + (overstate ? 1 : 0);
    return kErrNone;
}

VYStatus TT_DisposeData(TranscoderGlobals*, void* data) {
    if (data != nullptr) DisposePtr(static_cast<Ptr>(data));
    return kErrNone;
}

// BeginSequence hands its description to the caller and stores nothing, so there is nothing to
// release.
VYStatus TT_EndSequence(TranscoderGlobals*) {
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kTranscoderSelectors[] = {
    ROW(ComponentVersion, TT_Version),
    CANDO,
    ROW(ComponentClose, TT_Close),
    ROW(ComponentOpen, TT_Open),
    ROW(ImageTranscoderBeginSequence, TT_BeginSequence),
    ROW(ImageTranscoderConvert, TT_Convert),
    ROW(ImageTranscoderDisposeData, TT_DisposeData),
    ROW(ImageTranscoderEndSequence, TT_EndSequence),
};
// clang-format on
constexpr SelectorRange kTranscoderRanges[] = {{5, kSelectorRefuse}};
constexpr SelectorTable kTranscoderTable{kTranscoderSelectors, 4, kTranscoderRanges};

VYStatus TranscoderDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kTranscoderTable>(p, storage);
}

CodecInfo InfoFor(const char* name, bool multiPass) {
    CodecInfo info{};
    const size_t length = std::strlen(name);
    // The name is stored as a length byte followed by its characters with no terminator: "Test
    // Copy" becomes 9 and then nine bytes. The length therefore has to fit in one byte and in the
    // name field.
    info.bytes[kCodecInfoTypeName] = static_cast<uint8_t>(length);
    std::memcpy(info.bytes + kCodecInfoTypeName + 1, name, length);
    StoreBE16(info.bytes + kCodecInfoVersion, 2);
    StoreBE16(info.bytes + kCodecInfoRevisionLevel, 7);
    StoreBE32(info.bytes + kCodecInfoVendor, kTestCodecVendor);
    StoreBE32(info.bytes + kCodecInfoCompressFlags, multiPass ? kMultiPassCompressFlag : 0);
    return info;
}

}  // namespace

// Never destroyed, so component routines can still reach it late in the process. It does no
// locking itself: whoever reads or changes the members takes the state's lock.
TestCompressorState& TestCompressors() {
    static TestCompressorState* state = new TestCompressorState;
    return *state;
}

void ResetTestCompressors() {
    std::lock_guard<std::mutex> hold(TestCompressors().lock);
    TestCompressors().behaviour = TestCompressorBehaviour{};
    TestCompressors().calls.clear();
    // These are the copies made by TC_SetSettings, and the list holds their handles; clearing it
    // first would leak them.
    for (Handle h : TestCompressors().settingsSeen)
        DisposeHandle(h);
    TestCompressors().settingsSeen.clear();
    TestCompressors().passCalls.clear();
    TestCompressors().passesEnded = 0;
    TestCompressors().stepsThisInterval = 0;
}

// Gives back a copy taken under the lock, so a test can go through it while compressors on other
// threads go on recording.
std::vector<CompressorCall> CompressorCalls() {
    std::lock_guard<std::mutex> hold(TestCompressors().lock);
    return TestCompressors().calls;
}

RegisteredTestCompressors::RegisteredTestCompressors(bool multiPass) {
    // Static because the resource specs below hold pointers to these records, which must not end
    // with the constructor.
    static const CodecInfo kCopyInfo = InfoFor("Test Copy", false), kCopyMulti = InfoFor("Test Copy", true);
    static const CodecInfo kTemporalInfo = InfoFor("Test Difference", false),
                           kTemporalMulti = InfoFor("Test Difference", true);
    const ComponentResourceSpec copyInfo{kCodecInfoResourceType, kCodecInfoPublicResourceID,
                                         multiPass ? &kCopyMulti : &kCopyInfo, kCodecInfoSize, true};
    const ComponentResourceSpec temporalInfo{kCodecInfoResourceType, kCodecInfoPublicResourceID,
                                             multiPass ? &kTemporalMulti : &kTemporalInfo, kCodecInfoSize,
                                             true};
    ComponentRegistration r{{kImageCompressorComponentType, kCopyCodecType, kTestCodecVendor, 0, 0},
                            CopyDispatch,
                            "Test copy compressor",
                            "",
                            1};
    r.resources = std::span<const ComponentResourceSpec>(&copyInfo, 1);
    copy = RegisterComponentWithEntry(r);
    // The registration is built anew, so the copy compressor's resource does not carry over.
    r = ComponentRegistration{{kImageCompressorComponentType, kTemporalCodecType, kTestCodecVendor, 0, 0},
                              TemporalDispatch,
                              "Test difference compressor",
                              "",
                              1};
    r.resources = std::span<const ComponentResourceSpec>(&temporalInfo, 1);
    temporal = RegisterComponentWithEntry(r);
    // The transcoders take the copy compressor's type as their source and are registered without a
    // resource.
    r = ComponentRegistration{{kImageTranscoderComponentType, kCopyCodecType, kTestCodecVendor, 0, 0},
                              TranscoderDispatch,
                              "Test reversing transcoder",
                              "",
                              1};
    reverser = RegisterComponentWithEntry(r);
    SetComponentRefcon(reverser, 1);
    // The rest of the registration is reused, so the two transcoders have equal descriptions and
    // are told apart by name and refcon.
    r.name = "Test inverting transcoder";
    inverter = RegisterComponentWithEntry(r);
    SetComponentRefcon(inverter, 2);
}

RegisteredTestCompressors::~RegisteredTestCompressors() {
    // A component that failed to register is null here and is skipped.
    for (Component c : {copy, temporal, reverser, inverter})
        if (c != nullptr) UnregisterComponent(c);
}

VYStatus DecodeCopyFrame(const uint8_t* data, size_t size, int width, int height, int bytesPerPixel,
                      uint8_t* dst, size_t rowBytes) {
    const size_t rowLength = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    // The size must match exactly, so both a short frame and one with extra bytes are refused
    // before anything is written. At 10 by 2 pixels and 4 bytes each, only 80 is accepted.
    if (size != rowLength * static_cast<size_t>(height)) return kErrCodecBadData;
    for (int v = 0; v < height; ++v)
        std::memcpy(dst + static_cast<size_t>(v) * rowBytes, data + static_cast<size_t>(v) * rowLength,
                    rowLength);
    return kErrNone;
}

// For a difference frame, dst must already hold the frame before it, since unchanged rows are left
// as they are. Rows are written as they are read, so an error midway leaves dst partly updated.
VYStatus DecodeTemporalFrame(const uint8_t* data, size_t size, int width, int height, uint8_t* dst,
                          size_t rowBytes, bool* keyFrame) {
    const size_t rowLength = static_cast<size_t>(width) * 4;
    if (size < 1 || (data[0] != 'K' && data[0] != 'D')) return kErrCodecBadData;
    // Set as soon as the kind byte is known, so it may have been written even when a later row
    // makes the call fail.
    if (keyFrame != nullptr) *keyFrame = data[0] == 'K';
    size_t at = 1;
    for (int v = 0; v < height; ++v) {
        if (at >= size) return kErrCodecBadData;
        const uint8_t mark = data[at++];
        if (mark == 0) {
            // A key frame has to stand alone, so a row that refers to the frame before it is an
            // error.
            if (data[0] == 'K') return kErrCodecBadData;
            continue;
        }
        // Since at never passes size, the subtraction cannot wrap around, while at + rowLength
        // could for a very large row.
        if (mark != 1 || size - at < rowLength) return kErrCodecBadData;
        std::memcpy(dst + static_cast<size_t>(v) * rowBytes, data + at, rowLength);
        at += rowLength;
    }
    // Bytes left after the last row are an error too. A 4 by 2 difference frame with one changed
    // row is exactly 1 + 1 + 1 + 16 = 19 bytes.
    return at == size ? kErrNone : kErrCodecBadData;
}

}  // namespace vistrel::test
