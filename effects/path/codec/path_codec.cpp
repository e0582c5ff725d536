// The vector path codec component: selector table, registration, the codec calls on the image codec base
// and the private path calls.
#include "effects/path/codec/path_codec.h"

#include <cstring>
#include <new>

#include "effects/framework/effect_kit.h"
#include "effects/path/measure/path_measure.h"
#include "effects/path/model/path_model.h"
#include "effects/path/render/draw.h"
#include "effects/path/render/spans.h"
#include "effects/path/stream/vector_stream.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/pathcodec_glue.h"
#include "host/memory/memory.h"

namespace {

using PC = PathCodecGlobals;

constexpr OSType kCodecBaseSubType = FourCC("base");
// Holds 33 OSType entries. Preflight writes at most three and relies on the zeros after them to
// end the list.
constexpr int32_t kPixelTypeListBytes = 132;
constexpr int32_t kRemapConditions = 0xA0C;
constexpr int32_t kOffscreenCapability = 0x08000000;
constexpr int32_t kPathCapabilities = 0x8B09;
constexpr int32_t kRectangularMaskCapability = 0x2;
constexpr int32_t kPathCapabilitiesHigh = 0x00400000;
// The top bit of a 'mind' atom's value is a flag; the remaining 31 bits are the depth.
constexpr uint32_t kMinDepthOffscreenBit = 0x80000000u;

// --- Paths handed to the private calls ---------------------------------------------------------------

// The bytes of a path given as a handle or a pointer block; false for anything else.
bool PathBlock(const void* path, const uint8_t** bytes, size_t* size) {
    if (path == nullptr) return false;
    Handle h = static_cast<Handle>(const_cast<void*>(path));
    // The handle test comes before the dereference, as a plain pointer block must not be read as a
    // master pointer. The bytes returned still belong to the caller's block and nothing is locked,
    // so they hold only while that block is neither moved nor resized.
    if (IsValidHandle(h)) {
        if (*h == nullptr) return false;
        *bytes = reinterpret_cast<const uint8_t*>(*h);
        *size = static_cast<size_t>(GetHandleSize(h));
        return true;
    }
    Ptr p = static_cast<Ptr>(const_cast<void*>(path));
    if (IsValidPtr(p)) {
        *bytes = reinterpret_cast<const uint8_t*>(p);
        *size = static_cast<size_t>(GetPtrSize(p));
        return true;
    }
    return false;
}

// Falls back to the depth when the map names no format: format 0 with a pixel size of 16 gives 16,
// the same value as the 16-bit format code.
int32_t FormatOf(const PixMap& pm) {
    return pm.pixelFormat != 0 ? static_cast<int32_t>(pm.pixelFormat) : pm.pixelSize;
}

// --- Component calls ----------------------------------------------------------------------------------

VYStatus PCOpen(PC*, ComponentInstance self) {
    // The globals passed in are unused, as this call creates them. They are attached to the
    // instance first, so what is allocated afterwards is already reachable from it.
    PC* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    g->remapLock = new (std::nothrow) std::mutex;
    if (g->remapLock == nullptr) return kErrMemFull;
    g->pixelTypes = NewHandleClear(kPixelTypeListBytes);
    if (g->pixelTypes == nullptr) return MemErrorOr(kErrMemFull);
    // Locked for the life of the component: the base is handed the handle itself and reads the
    // list after Preflight has returned.
    HLock(g->pixelTypes);
    if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, kCodecBaseSubType, &g->base))
        return err;
    // Makes this instance the base's target, so that calls the base addresses to its target arrive
    // here.
    return CallComponentTarget(g->base, self);
}

VYStatus PCClose(PC* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // The base is closed first, while the slots, the remap table and the mutex its band calls use
    // still exist.
    if (g->base != nullptr) CloseComponent(g->base);
    g->base = nullptr;
    // The slots own these blocks. Band records hold copies of the same pointers and must not free
    // them.
    for (int i = 0; i < kVYPathCodecSlots; ++i) {
        DisposePtr(reinterpret_cast<Ptr>(g->workBuffers[i]));
        DisposeHandle(g->colorLists[i]);
        DisposeHandle(g->dataCopies[i]);
    }
    DisposeRemapTable(g->remap);
    DisposeHandle(g->pixelTypes);
    delete g->remapLock;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus PCVersion(PC*) {
    return kVYPathCodecVersion;
}

VYStatus PCTarget(PC* g, ComponentInstance target) {
    g->target = target;
    // Passed down so that the base and this component agree on the outermost instance when another
    // component sits on top.
    if (g->base != nullptr) CallComponentTarget(g->base, target);
    return kErrNone;
}

// Declared ahead because the selector table names it, while its body needs the finished table.
VYStatus PCCanDo(PC* g, SInt16 selector);

VYStatus PCGetCodecInfo(PC* g, CodecInfo* info) {
    return EffectGetCodecInfo(g->self, kVYPathCodecInfoID, info);
}

VYStatus PCBusy(PC* g, ImageSequence seq) {
    // Without a base there is no queue to ask, and the answer is kErrNone.
    return g->base != nullptr ? ImageCodecBusy(g->base, seq) : kErrNone;
}

VYStatus PCGetCompressedImageSize(PC*, ImageDescriptionHandle desc, Ptr, int32_t, ICMDataProcRecord*,
                                  int32_t* size) {
    if (size == nullptr) return kErrParam;
    // The size is the one stored in the image description; the data itself is not walked.
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    *size = f.dataSize;
    return kErrNone;
}

// --- Hit testing --------------------------------------------------------------------------------------

VYStatus PCHitTestData(PC* g, ImageDescriptionHandle desc, void* data, Size dataSize, Point where, Boolean* hit) {
    if (desc == nullptr || data == nullptr || hit == nullptr || dataSize < 0) return kErrParam;
    // The drawing is rendered into this single 32-bit pixel, and a hit is a value other than the
    // starting 0xFFFFFFFF.
    uint32_t pixel = 0xFFFFFFFFu;
    const RGBColor black{0, 0, 0};
    CurveBandRecord band{};
    band.instance = g;
    band.stream = static_cast<const uint8_t*>(data);
    // Clamped to INT32_MAX, since Size may be wider than the 32-bit stream size.
    band.streamSize = static_cast<uint32_t>(std::min<Size>(dataSize, INT32_MAX));
    band.baseAddress = reinterpret_cast<uint8_t*>(&pixel);
    band.rowBytes = 4;
    band.pixelSize = 32;
    band.pixelFormat = 32;
    band.destRect = Rect{0, 0, 1, 1};
    band.defaultColor = static_cast<uint32_t>(Color2Index(&black));
    VYStatus err = WalkAndConvertToRenderable(band.stream, band.streamSize, nullptr, &band.colorList, 32,
                                              &band.workBuffer, false);
    if (err == kErrNone) {
        SetIdentityMatrix(&band.matrix);
        // Moves the tested point onto the one pixel: for h = 10 and v = 20 the translation is
        // -655360 and -1310720 in 16.16, so (10, 20) lands on (0, 0).
        TranslateMatrix(&band.matrix, static_cast<Fixed>(-static_cast<int32_t>(where.h) * 65536),
                        static_cast<Fixed>(-static_cast<int32_t>(where.v) * 65536));
        WalkAndDrawAllPaths(&band, nullptr, true);
        *hit = pixel != 0xFFFFFFFFu;
    }
    // This band lives on the stack and uses no slot, so its buffers are freed here on success and
    // on failure. After a failed walk the hit result is left unwritten.
    DisposePtr(reinterpret_cast<Ptr>(band.workBuffer));
    DisposeHandle(band.colorList);
    return err;
}

// --- Preflight and the band calls ----------------------------------------------------------------------

VYStatus PCPreflight(PC* g, CodecDecompressParams* p) {
    CodecCapabilities* caps = p->capabilities;
    if (caps == nullptr) return kErrParam;
    // 1-2. The depth, raised by a 'mind' atom.
    int32_t d = FormatOf(p->dstPixMap);
    const uintptr_t data = reinterpret_cast<uintptr_t>(p->data);
    // The atom is read only if all of its 12 bytes are there: size at 0, type at 4, value at 8.
    // The pointer values 0 and 0xFFFFFFFF both count as no data. Only the first atom of the stream
    // is looked at.
    if (data != 0 && data != 0xFFFFFFFFu && p->bufferSize >= 12 && LoadBE32(p->data) != 0 &&
        LoadBE32(p->data + 4) == kVYStreamAtomMinDepth && LoadBE32(p->data) >= 12) {
        const uint32_t m = LoadBE32(p->data + 8);
        const int32_t least = static_cast<int32_t>(m & ~kMinDepthOffscreenBit);
        // Compares depths and not format codes, so a 16-bit format that is deep enough keeps its
        // code. A value of 0x80000010 on an 8-bit destination raises d to 16 and sets the
        // offscreen capability.
        if (least > VYGetPixelSize(static_cast<OSType>(d))) d = least;
        if (m & kMinDepthOffscreenBit) caps->flags |= kOffscreenCapability;
    }
    // 3-4. Accuracy and transfer modes.
    if (p->accuracy > 0x200 && d != 16 && d != 32) d = 16;
    // Bit 0x40 is a modifier and is masked off before the range test: 0x140 becomes 0x100 and asks
    // for 32 bits.
    const int32_t mode = p->transferMode & ~0x40;
    if (mode >= 0x100 && mode <= 0x104) d = 32;
    // 5.
    caps->extendWidth = 0;
    caps->extendHeight = 0;
    caps->bandMin = 1;
    caps->bandInc = 1;
    caps->wantedPixelSize = 0;
    // 6. The destination pixel types offered.
    OSType* list = reinterpret_cast<OSType*>(*g->pixelTypes);
    // The list is reused between calls. Without the clearing, {32} written over an earlier {8, 16,
    // 32} would still offer 16 and 32 after it.
    std::memset(list, 0, kPixelTypeListBytes);
    int n = 0;
    // Entries start at the depth wanted and go up, so a shallower format than d is not offered.
    // Depths 1, 2 and 4 take the last branch and offer 32 only.
    if (d == 16 || d == static_cast<int32_t>(FourCC("L555")) || d == static_cast<int32_t>(FourCC("L565"))) {
        list[n++] = 16;
        list[n++] = 32;
    } else if (d == 8) {
        list[n++] = 8;
        list[n++] = 16;
        list[n++] = 32;
    } else {
        list[n++] = 32;
    }
    p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->pixelTypes);
    // 7. Capabilities.
    caps->flags |= kPathCapabilities;
    const uintptr_t mask = reinterpret_cast<uintptr_t>(p->maskRegion);
    // The region is looked into only when the pointer is neither 0 nor 0xFFFFFFFF, the same two
    // values excluded for the data pointer.
    if (mask != 0 && mask != 0xFFFFFFFFu && IsRegionRectangular(p->maskRegion))
        caps->flags |= kRectangularMaskCapability;
    caps->flags |= kPathCapabilitiesHigh;
    // 8.
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    // PCBeginBand passes this to the conversion of each frame, so Preflight has to run before it.
    // When the description cannot be read, the earlier value stays.
    g->forceOpaque = f.depth != 32;
    return kErrNone;
}

VYStatus PCInitialize(PC*, BaseCodecCapabilities* caps) {
    if (caps == nullptr) return kErrParam;
    // PCBeginBand and PCDrawBand cast the frame storage to CurveBandRecord without checking its
    // size, so the two have to change together.
    caps->frameStorageSize = static_cast<int32_t>(sizeof(CurveBandRecord));
    caps->canQueue = 1;
    return kErrNone;
}

// Loads the frame through the data-loading procedure into the band's data copy, in pieces.
VYStatus LoadFrame(PC* g, CodecDecompressParams* p, BaseCodecBandRecord* drawing, CurveBandRecord* band) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const int32_t total = f.dataSize;
    if (total <= 0) return kErrCodecAborted;
    // The buffer already holds the whole frame, so the stream and size set by PCBeginBand stand
    // and nothing is copied.
    if (p->bufferSize >= total) return kErrNone;
    // Finds the slot whose copy this band used last time. A band without a copy carries null and
    // so matches the first free slot; when none is free the frame is aborted.
    int slot = -1;
    for (int i = 0; i < kVYPathCodecSlots && slot < 0; ++i)
        if (g->dataCopies[i] == band->dataCopy) slot = i;
    if (slot < 0) return kErrCodecAborted;
    DisposeHandle(g->dataCopies[slot]);
    // Both pointers are cleared before the new allocation, so a failure there leaves neither the
    // slot nor the band with a disposed handle.
    g->dataCopies[slot] = nullptr;
    band->dataCopy = nullptr;
    VYStatus err = kErrNone;
    // Temporary memory is tried first and the ordinary heap second. If both fail, the error from
    // the first try is the fallback when MemError has nothing to report.
    Handle copy = VYTempNewHandle(total, &err);
    if (copy == nullptr) copy = NewHandle(total);
    if (copy == nullptr) return MemErrorOr(err != kErrNone ? err : kErrMemFull);
    // The band keeps a raw pointer into this block until the frame is drawn, so the block must not
    // move.
    HLockHi(copy);
    // Entered in the slot before any loading, so that an aborted load still leaves the copy with
    // an owner and PCClose frees it.
    g->dataCopies[slot] = copy;
    band->dataCopy = copy;
    band->streamSize = static_cast<uint32_t>(total);
    // The band's own procedure has precedence; the one in the decompress parameters serves only
    // when the band has none.
    const ICMDataProcRecord& proc = drawing->dataProcRecord.dataProc != nullptr ? drawing->dataProcRecord
                                                                                 : p->dataProcRecord;
    Ptr data = drawing->codecData;
    for (int32_t done = 0; done < total;) {
        const int32_t piece = std::min(kVYPathDataPiece, total - done);
        // The procedure receives the address of the data pointer and may point it at a different
        // buffer, so the pointer is tested and advanced afresh for each piece. The last piece is
        // whatever remains of the total.
        if (VYStatus e = proc.dataProc(&data, piece, proc.dataRefCon)) return e;
        if (data == nullptr) return kErrCodecAborted;
        std::memcpy(*copy + done, data, static_cast<size_t>(piece));
        data += piece;
        done += piece;
    }
    // Set only once the copy is complete, so a half-loaded copy does not become the band's stream.
    band->stream = reinterpret_cast<const uint8_t*>(*copy);
    return kErrNone;
}

// Prepares what PCDrawBand needs in the frame storage: loads and converts the stream, then fixes
// matrix, destination and clip relative to the pixel map. The record persists between frames, and
// its buffer pointers from the last frame lead back to its slot.
VYStatus PCBeginBand(PC* g, CodecDecompressParams* p, BaseCodecBandRecord* drawing, uint32_t) {
    auto* band = static_cast<CurveBandRecord*>(drawing->frameStorage);
    if (band == nullptr) return kErrParam;
    const PixMap& pm = p->dstPixMap;
    // 1. The remap table for indexed destinations.
    if ((p->conditionFlags & kRemapConditions) != 0 && pm.pixelSize <= 8) {
        // PCDrawBand reads the table under the same mutex, so a band of an earlier frame cannot be
        // drawing with it while it is replaced.
        std::lock_guard<std::mutex> hold(*g->remapLock);
        if (g->remap != nullptr && g->remapLocked) {
            // The table is unlocked before the update, which can change the handle. The flag
            // records whether this component holds a lock, so that each one is released once.
            LockRemapTable(g->remap, false);
            g->remapLocked = 0;
        }
        if (VYStatus err = UpdateRemapTable(nullptr, nullptr, &g->remap, 0, nullptr)) {
            g->remap = nullptr;
            return err;
        }
        if (LockRemapTable(g->remap, true) == kErrNone) g->remapLocked = 1;
    }
    // 2-3. The stream, loaded whole when it comes through a data-loading procedure.
    band->stream = reinterpret_cast<const uint8_t*>(drawing->codecData);
    // A negative buffer size becomes 0; cast directly it would turn into a huge unsigned length.
    band->streamSize = p->bufferSize > 0 ? static_cast<uint32_t>(p->bufferSize) : 0;
    if (drawing->dataProcRecord.dataProc != nullptr || p->dataProcRecord.dataProc != nullptr) {
        if (VYStatus err = LoadFrame(g, p, drawing, band)) return err;
    }
    // 4.
    band->instance = g;
    band->defaultColor = PathDefaultColor(pm.pixelSize);
    // 5. The slot: the one holding this record's work buffer and colour list (a record holding neither
    // takes the first free slot).
    int slot = -1;
    // Buffer and colour list must both match, so a record whose pointers were changed on their own
    // would find no slot.
    for (int i = 0; i < kVYPathCodecSlots && slot < 0; ++i)
        if (g->workBuffers[i] == band->workBuffer && g->colorLists[i] == band->colorList) slot = i;
    if (slot < 0) return kErrMemFull;
    if (band->stream == nullptr) band->streamSize = 0;
    // Hands in the slot's old buffer and receives the current one through the last pointer, as the
    // conversion may replace it. The depth and the opaque flag decide how colours are converted,
    // so the result suits this destination only.
    const VYStatus walked = WalkAndConvertToRenderable(band->stream, band->streamSize, g->workBuffers[slot],
                                                       &g->colorLists[slot], pm.pixelSize, &g->workBuffers[slot],
                                                       g->forceOpaque != 0);
    // Copied back before the status is looked at. Otherwise a failed walk that replaced a buffer
    // would leave the record with stale pointers, and the next frame could not find its slot.
    band->workBuffer = g->workBuffers[slot];
    band->colorList = g->colorLists[slot];
    if (walked != kErrNone) return walked;
    // 6. The matrix, its translation relative to the pixel map's corner.
    if (p->matrix != nullptr) {
        band->matrix = *p->matrix;
    } else {
        SetIdentityMatrix(&band->matrix);
    }
    // With bounds starting at left 100, the x translation drops by 6553600, so a point at x = 100
    // falls on column 0 of the pixel map.
    band->matrix.matrix[2][0] -= static_cast<Fixed>(static_cast<int32_t>(pm.bounds.left) * 65536);
    band->matrix.matrix[2][1] -= static_cast<Fixed>(static_cast<int32_t>(pm.bounds.top) * 65536);
    // 7. The destination.
    Rect dst{};
    // Clipped while both rectangles are in the same coordinates and moved afterwards. A
    // destination from 90 to 300 in bounds from 100 to 200 becomes 0 to 100.
    SectRect(&p->dstRect, &pm.bounds, &dst);
    OffsetRect(&dst, static_cast<int16_t>(-pm.bounds.left), static_cast<int16_t>(-pm.bounds.top));
    band->destRect = dst;
    band->baseAddress = reinterpret_cast<uint8_t*>(pm.baseAddr);
    band->rowBytes = VYGetPixMapPtrRowBytes(&pm);
    band->pixelSize = pm.pixelSize;
    band->pixelFormat = static_cast<uint32_t>(FormatOf(pm));
    // 8. The clip from the mask region's bounds.
    band->clip = nullptr;
    if (p->maskRegion != nullptr) {
        Rect r{};
        // Only the bounding box is kept, so a mask that is not rectangular is applied here as its
        // enclosing rectangle.
        GetRegionBounds(p->maskRegion, &r);
        OffsetRect(&r, static_cast<int16_t>(-pm.bounds.left), static_cast<int16_t>(-pm.bounds.top));
        band->clipRect = FixedRect{static_cast<Fixed>(static_cast<int32_t>(r.left) * 65536),
                                   static_cast<Fixed>(static_cast<int32_t>(r.top) * 65536),
                                   static_cast<Fixed>(static_cast<int32_t>(r.right) * 65536),
                                   static_cast<Fixed>(static_cast<int32_t>(r.bottom) * 65536)};
        // Points into the record itself. The copy made in PCDrawBand shares this pointer, so the
        // frame storage must stay in place until the band is drawn.
        band->clip = &band->clipRect;
    }
    // 9. The device's colour table.
    GDHandle device = GetGDevice();
    // Each level of the device's handles is tested before it is followed, and a missing one leaves
    // the table null.
    band->colorTable = device != nullptr && *device != nullptr && (*device)->gdPMap != nullptr &&
                               *(*device)->gdPMap != nullptr
                           ? (*(*device)->gdPMap)->pmTable
                           : nullptr;
    return kErrNone;
}

VYStatus PCDrawBand(PC* g, BaseCodecBandRecord* drawing) {
    auto* band = static_cast<CurveBandRecord*>(drawing->frameStorage);
    if (band == nullptr) return kErrParam;
    // The base can supply another buffer for each call. Working on a copy keeps its address and
    // row bytes out of the frame's record.
    CurveBandRecord local = *band;
    if (drawing->destBuffer != nullptr) {
        local.baseAddress = reinterpret_cast<uint8_t*>(drawing->baseAddr);
        local.rowBytes = drawing->rowBytes;
    }
    // No pixels to draw into counts as success.
    if (local.baseAddress == nullptr) return kErrNone;
    // Only indexed depths need the inverse table. Deeper destinations skip the mutex, so their
    // bands do not wait for one another.
    if (local.pixelSize <= 8) {
        // The table as it is now, held against a refresh by the next frame's BeginBand.
        std::lock_guard<std::mutex> hold(*g->remapLock);
        // The table is used only when the handle is large enough to hold it with 12 further bytes;
        // otherwise the drawing gets null in its place.
        const uint8_t* inverse = g->remap != nullptr && *g->remap != nullptr &&
                                         GetHandleSize(g->remap) >= static_cast<Size>(kVYInverseColorTableBytes + 12)
                                     ? reinterpret_cast<const uint8_t*>(*g->remap)
                                     : nullptr;
        WalkAndDrawAllPaths(&local, inverse, false);
    } else {
        WalkAndDrawAllPaths(&local, nullptr, false);
    }
    return kErrNone;
}

VYStatus PCEndBand(PC*, BaseCodecBandRecord*, VYStatus, int16_t) {
    // Nothing is released per band: the buffers stay in their slots for the next frame to reuse
    // and go in PCClose.
    return kErrNone;
}

VYStatus PCQueueStarting(PC* g) {
    std::lock_guard<std::mutex> hold(*g->remapLock);
    // Locks the table for the time the queue runs, unless PCBeginBand has locked it already. The
    // flag is set only when the lock succeeded, so PCQueueStopping undoes exactly what was done.
    if (g->remap != nullptr && !g->remapLocked && LockRemapTable(g->remap, true) == kErrNone) g->remapLocked = 1;
    return kErrNone;
}

VYStatus PCQueueStopping(PC* g) {
    std::lock_guard<std::mutex> hold(*g->remapLock);
    if (g->remapLocked) {
        LockRemapTable(g->remap, false);
        g->remapLocked = 0;
    }
    return kErrNone;
}

// --- The private calls --------------------------------------------------------------------------------

VYStatus PCGetLength(PC*, const void* path, SInt32 contourIndex, wide* length) {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    if (length == nullptr) return kErrParam;
    // Something that is not a valid block passes as kErrNone with the length untouched, so a
    // caller who needs a defined value sets it beforehand.
    if (!PathBlock(path, &bytes, &size)) return kErrNone;
    GetPathsLength(bytes, size, contourIndex, length);
    return kErrNone;
}

VYStatus PCLengthToPoint(PC*, const void* path, SInt32 contourIndex, Fixed length, FixedPoint* point,
                         FixedPoint* tangent) {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    if (PathBlock(path, &bytes, &size)) PathsLengthToPoint(bytes, size, contourIndex, length, point, tangent);
    return kErrNone;
}

VYStatus PCNewPath(PC*, Handle* path) {
    if (path == nullptr) return kErrParam;
    *path = NewPath();
    // The handle is stored first and the memory status returned, so a failed allocation shows in
    // both.
    return MemError();
}

VYStatus PCCountPointsInPath(PC*, const void* path, UInt32 contourIndex, UInt32* count) {
    if (count == nullptr) return kErrParam;
    *count = 0;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    PathContourSpan span{};
    // The count was set to 0 above, so an invalid path or a contour that does not exist reads as
    // one without points.
    if (PathBlock(path, &bytes, &size) && PathFindContour(bytes, size, contourIndex, &span)) *count = span.pointCount;
    return kErrNone;
}

VYStatus PCGetPathPoint(PC*, const void* path, UInt32 contourIndex, UInt32 pointIndex, FixedPoint* point,
                        Boolean* onCurve) {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    PathContourSpan span{};
    // The bound on the point index is tested last, as the span is filled in only when the contour
    // was found. The pointer computed below depends on that order.
    if (!PathBlock(path, &bytes, &size) || !PathFindContour(bytes, size, contourIndex, &span) ||
        pointIndex >= span.pointCount)
        return kErrParam;
    // Points are stored as two big-endian 32-bit values, x then y, 8 bytes each.
    const uint8_t* at = span.points + 8 * static_cast<size_t>(pointIndex);
    if (point != nullptr) *point = {static_cast<Fixed>(LoadBE32(at)), static_cast<Fixed>(LoadBE32(at + 4))};
    // Control bits are packed 32 to a word with the first point in the top bit, and a set bit
    // means off the curve. Point 33 is read from the word at byte 4, shifted right by 30.
    if (onCurve != nullptr)
        *onCurve = !((LoadBE32(span.controlWords + 4 * (pointIndex / 32)) >> (31 - pointIndex % 32)) & 1);
    return kErrNone;
}

VYStatus PCInsertPointIntoPath(PC*, const FixedPoint* point, Handle path, UInt32 contourIndex, UInt32 pointIndex,
                               Boolean onCurve) {
    // Indices above INT32_MAX are refused because the cast below would make them negative.
    if (point == nullptr || path == nullptr || contourIndex > INT32_MAX || pointIndex > INT32_MAX) return kErrParam;
    InsertPointIntoPath(point, path, static_cast<int32_t>(contourIndex), static_cast<int32_t>(pointIndex), onCurve);
    return kErrNone;
}

VYStatus PCSetPathPoint(PC*, Handle path, UInt32 contourIndex, UInt32 pointIndex, const FixedPoint* point,
                        Boolean onCurve) {
    if (path == nullptr || contourIndex > INT32_MAX || pointIndex > INT32_MAX) return kErrParam;
    return Curve_CDSetPathPoint(path, static_cast<int32_t>(contourIndex), static_cast<int32_t>(pointIndex), point,
                                onCurve);
}

VYStatus PCGetNearestPathPoint(PC*, const void* path, const FixedPoint* point, UInt32* contourIndex,
                               UInt32* pointIndex, Fixed* distance) {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    // An invalid path is passed on as an empty one and the call still made, which leaves the
    // results for that case to Curve_CDGetNearestPathPoint.
    if (!PathBlock(path, &bytes, &size)) bytes = nullptr, size = 0;
    Curve_CDGetNearestPathPoint(bytes, size, point, contourIndex, pointIndex, distance);
    return kErrNone;
}

VYStatus PCPathPointToLength(PC*, const void* path, Fixed startLength, Fixed endLength, const FixedPoint* point,
                             Fixed* length) {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    if (point == nullptr || !PathBlock(path, &bytes, &size)) {
        // Without a point or a path the answer is the start of the searched range.
        if (length != nullptr) *length = startLength;
        return kErrNone;
    }
    Curve_CDPathPointToLength(bytes, size, startLength, endLength, *point, length);
    return kErrNone;
}

VYStatus PCCreateVectorStream(PC*, Handle* stream) {
    // This call and the four after it add no checks of their own; argument tests and status come
    // from the vector stream functions.
    return CurveCreateVectorStream(stream);
}

VYStatus PCAddAtomToVectorStream(PC*, OSType atomType, Size dataSize, const void* data, Handle stream) {
    return CurveAddAtomToVectorStream(atomType, dataSize, data, stream);
}

VYStatus PCAddPathAtomToVectorStream(PC*, Handle path, Handle stream) {
    return AddPathAtomToVectorStream(path, stream);
}

VYStatus PCAddZeroAtomToVectorStream(PC*, Handle stream) {
    return AddZeroAtomToVectorStream(stream);
}

VYStatus PCGetAtomDataFromVectorStream(PC*, Handle stream, OSType atomType, SInt32* dataSize, Ptr* data) {
    return GetAtomDataFromVectorStream(stream, atomType, dataSize, data);
}

VYStatus PCFindFirstXY(PC*, const void* path, Fixed value, Boolean isX, Fixed* result) {
    // The result pointer is the only argument refused. An invalid path reports kVYPathNoCrossing,
    // the same value as for a path that is not crossed.
    if (result == nullptr) return kErrParam;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    *result = PathBlock(path, &bytes, &size) ? FindFirstPathsXY(bytes, size, value, isX != 0) : kVYPathNoCrossing;
    return kErrNone;
}

VYStatus PCDrawPathSetup(PC*, Ptr* workBuffer, const void* path, SInt32 fillType) {
    if (workBuffer == nullptr) return kErrParam;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    // A null path is accepted and set up as an empty one, while a pointer that is set but not a
    // valid block is an error.
    if (path != nullptr && !PathBlock(path, &bytes, &size)) return kErrParam;
    // The buffer passed in may be replaced. The caller has to go on with the pointer stored back,
    // which is null after a failure, and give that one to PCDrawPathTeardown.
    uint8_t* made = DrawPathSetup(reinterpret_cast<uint8_t*>(*workBuffer), bytes, size, fillType);
    *workBuffer = reinterpret_cast<Ptr>(made);
    return made != nullptr ? kErrNone : MemErrorOr(kErrMemFull);
}

VYStatus PCDrawPathTeardown(PC*, Ptr workBuffer) {
    DisposePtr(workBuffer);
    return kErrNone;
}

VYStatus PCDrawPath(PC*, const PathDrawRecord* record) {
    if (record == nullptr) return kErrParam;
    // The buffer must be one of ours, as large as its capacity says.
    Ptr buffer = reinterpret_cast<Ptr>(record->workBuffer);
    if (buffer == nullptr || !IsValidPtr(buffer)) return kErrParam;
    // The capacity comes from the buffer's own head, so it is held against the block's real size
    // before DrawPath relies on it. A computed need of 0 is refused as well.
    const uint32_t capacity = reinterpret_cast<const PathWorkBufferHead*>(buffer)->capacity;
    const size_t need = PathWorkBufferBytes(capacity);
    if (need == 0 || static_cast<size_t>(GetPtrSize(buffer)) < need) return kErrParam;
    DrawPath(record);
    return kErrNone;
}

// Marks a selector this component refuses itself, so the call does not go on to the base.
consteval SelectorEntry Bad(SInt16 selector) {
    return SelectorEntry(selector, kSelectorRefuse);
}
// Marks a selector as not handled here; the dispatcher is given the base member of the globals to
// pass such calls to.
consteval SelectorEntry ToBase(SInt16 selector) {
    return SelectorEntry(selector, kSelectorUnimplemented);
}

// clang-format off
constexpr SelectorEntry kPathCodecSelectors[] = {
    Bad(-8), Bad(-7),
    ROW(ComponentTarget, PCTarget),
    Bad(-5),
    ROW(ComponentVersion, PCVersion),
    ROW(ComponentCanDo, PCCanDo),
    ROW(ComponentClose, PCClose),
    ROW(ComponentOpen, PCOpen),
    ROW(ImageCodecGetCodecInfo, PCGetCodecInfo),
    Bad(0x01), Bad(0x02), Bad(0x03), Bad(0x04),
    ToBase(0x05), ToBase(0x06),
    ROW(ImageCodecBusy, PCBusy),
    ROW(ImageCodecGetCompressedImageSize, PCGetCompressedImageSize),
    Bad(0x09), Bad(0x0A), Bad(0x0B), Bad(0x0C), Bad(0x0D),
    ToBase(0x0E),
    Bad(0x0F), Bad(0x10), Bad(0x11), Bad(0x12),
    ROW(ImageCodecHitTestData, PCHitTestData),
    Bad(0x14), Bad(0x15), Bad(0x16), Bad(0x17), Bad(0x18),
    ToBase(0x19),
    Bad(0x1A), Bad(0x1B), Bad(0x1C), Bad(0x1D), Bad(0x1E), Bad(0x1F), Bad(0x20), Bad(0x21), Bad(0x22),
    ROW(CurveGetLength, PCGetLength),
    ROW(CurveLengthToPoint, PCLengthToPoint),
    ROW(CurveNewPath, PCNewPath),
    ROW(CurveCountPointsInPath, PCCountPointsInPath),
    ROW(CurveGetPathPoint, PCGetPathPoint),
    ROW(CurveInsertPointIntoPath, PCInsertPointIntoPath),
    ROW(CurveSetPathPoint, PCSetPathPoint),
    ROW(CurveGetNearestPathPoint, PCGetNearestPathPoint),
    ROW(CurvePathPointToLength, PCPathPointToLength),
    ROW(CurveCreateVectorStream, PCCreateVectorStream),
    ROW(CurveAddAtomToVectorStream, PCAddAtomToVectorStream),
    ROW(CurveAddPathAtomToVectorStream, PCAddPathAtomToVectorStream),
    ROW(CurveAddZeroAtomToVectorStream, PCAddZeroAtomToVectorStream),
    ROW(CurveGetAtomDataFromVectorStream, PCGetAtomDataFromVectorStream),
    ROW(CurveFindFirstXY, PCFindFirstXY),
    ROW(CurveDrawPathSetup, PCDrawPathSetup),
    ROW(CurveDrawPathTeardown, PCDrawPathTeardown),
    ROW(CurveDrawPath, PCDrawPath),
    ROW(ImageCodecPreflight, PCPreflight),
    ROW(ImageCodecInitialize, PCInitialize),
    ROW(ImageCodecBeginBand, PCBeginBand),
    ROW(ImageCodecDrawBand, PCDrawBand),
    ROW(ImageCodecEndBand, PCEndBand),
    ROW(ImageCodecQueueStarting, PCQueueStarting),
    ROW(ImageCodecQueueStopping, PCQueueStopping),
};
// clang-format on

constexpr SelectorRange kPathCodecRanges[] = {{0x23}, {0x12}, {0x7}};
// The counts follow the rows above: 8 for selectors -8 to -1, then 0x23 for 0 to 0x22, 0x12
// private path calls and 7 band calls. A row added to or removed from a group changes its count
// too.
constexpr SelectorTable kPathCodecTable{kPathCodecSelectors, 8, kPathCodecRanges};

VYStatus PCCanDo(PC* g, SInt16 selector) {
    // Answers from the same table that dispatches the calls, so the two cannot disagree about what
    // is supported.
    return EffectCanDo<kPathCodecTable>(g, selector);
}

// Decompresses to 1, 2, 4, 8, 16 and 32 bits; the data is a 32-bit drawing.
constexpr EffectCodecInfoBytes kPathCodecInfo("Vector Path", 3, 0x1A, FourCC("brnk"), 0x3F, 1u << 5, 255, 1);
// Carries the ID that PCGetCodecInfo asks for; the two have to match for the codec info to be
// found.
constexpr ComponentResourceSpec kPathCodecResources[] = {
    {kCodecInfoResourceType, kVYPathCodecInfoID, kPathCodecInfo.bytes, sizeof kPathCodecInfo.bytes, true},
};

}  // namespace

// Initialized at compile time, so the registration is complete before constructors of other static
// objects run.
constinit const ComponentRegistration kPathCodecRegistration{
    .description = {kImageDecompressorComponentType, kVYPathCodecSubType, kVistrelManufacturer, 0, 0},
    .entry = Curve_CDComponentDispatch,
    .name = "Vector Path",
    .info = "Draws VectorStreams of quadratic paths; measures, edits and draws paths for other components",
    .version = kVYPathCodecVersion,
    .resources = kPathCodecResources,
    .sourceFolder = "effects/path/codec",
};

VYStatus Curve_CDComponentDispatch(ComponentParameters* params, void* storage) {
    // The one entry for all calls: the table picks the function by selector, and the member
    // pointer tells the dispatcher where an instance keeps its base.
    return DispatchFromTable<kPathCodecTable, &PathCodecGlobals::base>(params, storage);
}
