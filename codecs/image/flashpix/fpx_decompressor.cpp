/*
 * Runs the FlashPix image decompressor component on top of the base image codec. FPX_CDPreflight
 * picks a resolution and a tile-aligned buffer and keeps that plan in the globals; FPX_CDBeginBand
 * opens or refreshes the file view and readies the draw place; FPX_CDDrawBand points the draw
 * place at the buffer and has the tiles read into it; FPX_CDEndBand drops the plan. The view
 * outlives a band and is reused while the frame number stays the same. Selectors reach these
 * handlers through a table, and the base instance opened by FPX_CDOpen takes those left to it.
 */
#include "codecs/image/flashpix/fpx_decompressor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/image/common/still_frame.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

// The no-data status is tested first so that it keeps its own answer even if it lies inside the
// range below. Statuses outside both tests pass through unchanged, host errors among them.
VYStatus FPXToImdcErrFilter(VYStatus status) {
    if (status == kVYFPXErrNoData) return kErrCodecAborted;
    if (status >= -50015 && status <= -50000) return kErrCodecBadData;
    return status;
}

namespace {

using G = FPXDecompressorGlobals;

// The view owns the spooler, so g->spooler is only cleared here; deleting it as well would free it
// twice.
void CloseView(G* g) {
    delete g->view;  // the root storage, the file and the spooler with it
    g->view = nullptr;
    g->spooler = nullptr;
    g->viewOpen = 0;
}

// Shifting a 32-bit value by 32 or more is undefined, so such a level gets size 0. A negative
// shift must be refused by the caller.
UInt32 Shifted(UInt32 v, SInt64 shift) { return shift >= 32 ? 0 : v >> shift; }

SInt16 Trunc16(float v) {
    // Written as a negated test so that NaN lands here too and becomes 0; the rest saturates,
    // since casting a single outside 16 bits is undefined.
    if (!(v > -32768.0f)) return v != v ? 0 : -32768;
    if (v >= 32767.0f) return 32767;
    return static_cast<SInt16>(v);
}

}  // namespace

VYStatus FPX_CDOpen(G*, ComponentInstance self) {
    G* g = new (std::nothrow) G{};
    if (g == nullptr) return kErrMemFull;
    // The globals are stored before the base is opened, so they hang on the instance even when
    // that fails, and FPX_CDClose can free them; it checks base for that reason.
    SetComponentInstanceStorage(self, g);
    g->self = g->target = self;
    // No ordinary frame number equals -1, so the first band counts as a new frame.
    g->lastFrame = -1;
    return FPXToImdcErrFilter(
        OpenBaseComponent(self, kImageDecompressorComponentType, kImageCodecBaseSubType, &g->base));
}

VYStatus FPX_CDClose(G* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    if (g->base) CloseComponent(g->base);
    // The view is released while the globals still hold it; deleting g does not do it.
    if (g->viewOpen) CloseView(g);
    SetComponentInstanceStorage(self, nullptr);
    delete g;
    return kErrNone;
}

VYStatus FPX_CDVersion(G*) { return static_cast<VYStatus>(kVYFPXDecompressorVersion); }

// Only kept: the base's target stays this component.
VYStatus FPX_CDTarget(G* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

VYStatus FPX_CDGetCodecInfo(G* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return StillGetCodecInfo(g->self, kVYFPXCodecInfoID, info);
}

VYStatus FPX_CDGetCompressedImageSize(G*, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*, int32_t* size) {
    return size == nullptr ? kErrParam : kErrNone;
}

VYStatus FPX_CDIsImageDescriptionEquivalent(G* g, ImageDescriptionHandle desc, Boolean* equivalent) {
    if (equivalent == nullptr) return kErrParam;
    *equivalent = 0;
    // Without an open view there is nothing to compare with, which answers "not equivalent" and no
    // error.
    if (!g->viewOpen) return kErrNone;
    FPXOverview s{};
    if (VYStatus err = FPXShlb_GetFPXSpatialInfoFromFromImageDescExt(desc, &s)) return FPXToImdcErrFilter(err);
    const FPXOverview& o = g->overview;
    *equivalent = o.height == s.height && o.width == s.width && o.numResolutions == s.numResolutions &&
                  o.colorDesc.depth == s.colorDesc.depth && o.displayWidth == s.displayWidth &&
                  o.displayHeight == s.displayHeight;
    return kErrNone;
}

VYStatus FPX_CDInitialize(G*, BaseCodecCapabilities* caps) {
    // The base reserves this many bytes for each frame; FPX_CDBeginBand and FPX_CDDrawBand use
    // them as the FPXDrawPlace they share.
    caps->frameStorageSize = static_cast<int32_t>(sizeof(FPXDrawPlace));
    caps->canQueue = 0;
    return kErrNone;
}

VYStatus FPX_CDPreflight(G* g, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    // The plan is worked out once and kept until FPX_CDEndBand, so a repeated preflight answers
    // from the same numbers. The globals are written only after the checks have passed, so a
    // failure leaves no half-made plan.
    if (!g->planned) {
        Rect src = p->srcRect;
        UInt32 index = 0;
        FPXOverview s{};
        if (VYStatus err = FPXShlb_GetImageIndexFromImageDescExt(p->imageDescription, &index))
            return FPXToImdcErrFilter(err);
        if (VYStatus err = FPXShlb_GetFPXSpatialInfoFromFromImageDescExt(p->imageDescription, &s))
            return FPXToImdcErrFilter(err);
        const UInt32 width = static_cast<UInt16>(f.width), height = static_cast<UInt16>(f.height);
        UInt32 resolution = 0, vw = 0, vh = 0;
        if (VYStatus err = GetWantedSubIndexAndViewSize(index, p->accuracy, s, width, height, p->matrix, &resolution,
                                                        &vw, &vh))
            return FPXToImdcErrFilter(err);
        // A file that claims more resolutions than levels would shift by a negative count.
        const SInt64 shift = static_cast<SInt64>(s.numLevels) - 1 - static_cast<SInt64>(resolution);
        if (shift < 0) return kErrParam;
        // Resolutions count up from the smallest, so the shift is the number of halvings from full
        // size: with 5 levels, resolution 3 shifts by 1 and a height of 1024 becomes 512.
        const UInt32 levelHeight = Shifted(s.height, shift), levelWidth = Shifted(s.width, shift);
        // AdjustSrcRect divides by both sizes, so this test has to come before it.
        if (width == 0 || height == 0) return kErrParam;
        AdjustSrcRect(&src, levelWidth, levelHeight, width, height);
        UInt32 bw = 0, bh = 0;
        Rect wanted{}, tiles{};
        GetRequestBufferConditionAndTileRect(levelWidth, levelHeight, src, &bw, &bh, &wanted, &tiles);
        // The buffer must be a world the host can make, with rows the band's 14 bits of row bytes hold.
        if (bw == 0 || bh == 0 || !VYWorldHolds(bw, bh) || bw * 4 > 0x3FFF || bh > 0x7FFF) return kErrParam;
        // The default strength stands unless the file carries a filtering value; then it is worked
        // out from the full, level and view sizes.
        double strength = kVYFPXDefaultSharpening;
        if (s.filtering != 0.0f)
            FPXShlb_Filter_GetTotalMFT(s.height, s.width, levelHeight, levelWidth, vw, vh, &strength);
        g->resolution = resolution;
        g->viewWidth = vw;
        g->viewHeight = vh;
        g->bufferWidth = bw;
        g->bufferHeight = bh;
        g->wanted = wanted;
        g->tiles = tiles;
        g->strength = strength;
        g->planned = 1;
    }
    if (CodecCapabilities* caps = p->capabilities) {
        caps->wantedPixelSize = (f.depth == 8 || f.depth == 40) ? 40 : 32;
        // The band is as high as the whole buffer, because FPX_CDDrawBand reads the complete tile
        // area in one go. The 16-bit fields are why the plan refuses heights above 0x7FFF.
        caps->bandMin = caps->bandInc = static_cast<int16_t>(g->bufferHeight);
        caps->flags = kVYFPXDecompressorFlags;
    }
    p->requestedBufferWidth = static_cast<int32_t>(g->bufferWidth);
    p->requestedBufferHeight = static_cast<int32_t>(g->bufferHeight);
    // The buffer is widened to tile edges, so the host has to be told which part of it the draw
    // asked for.
    p->displayableAreaOfRequestedBuffer = g->wanted;
    return kErrNone;
}

// Opens the spooler, then the view on it, then reads the overview. Opening the view passes the
// spooler on, and g->spooler stays only as a borrowed pointer for later resets. After a failure
// both pointers are null and viewOpen is 0, so the next band can try again.
static VYStatus FPXInit(G* g, CodecDecompressParams* p) {
    VYStatus err = FPXShlb_ImdcSpooler_Init(p->data, static_cast<UInt32>(std::max<int32_t>(p->bufferSize, 0)),
                                            kVYFPXImdcSpoolerCache, p->dataProcRecord, &g->spooler);
    if (!err) err = FPXShlb_OpenImageViewBySpooler(&g->spooler, &g->view);
    if (!err) {
        g->viewOpen = 1;
        ++g->viewsOpened;
        err = FPXShlb_ImageView_GetOverview(g->view, &g->overview);
    }
    if (err) {
        // Once a view exists it takes the spooler down with it; the spooler is deleted on its own
        // only when no view was made and the pointer is still set.
        if (g->view) CloseView(g);
        else if (g->spooler && !g->viewOpen) delete g->spooler;  // a spooler no header took
        g->spooler = nullptr;
        g->viewOpen = 0;
    }
    return err;
}

VYStatus FPX_CDBeginBand(G* g, CodecDecompressParams* p, BaseCodecBandRecord* band, uint32_t) {
    if (band == nullptr || band->frameStorage == nullptr) return kErrParam;
    auto* dp = static_cast<FPXDrawPlace*>(band->frameStorage);
    Rect bounds = p->dstPixMap.bounds;
    // A new frame number means another file, so the old view goes. The frame is recorded before
    // the opening is tried, and viewOpen, not lastFrame, decides below whether to open.
    if (p->frameNumber != g->lastFrame) {
        if (g->viewOpen) CloseView(g);
        g->lastFrame = p->frameNumber;
    } else if ((p->conditionFlags & 1) && g->viewOpen) {
        // (a frame whose view failed to open opens it again below rather than failing from then on)
        if (!g->spooler) return kErrParam;
        // The same frame with its data supplied anew keeps its view: the spooler is pointed at the
        // new bytes first, then the storage is reset, so that nothing read from the old bytes is
        // used.
        FPXShlb_ImdcSpooler_Reset(g->spooler, p->data, static_cast<UInt32>(std::max<int32_t>(p->bufferSize, 0)),
                                  p->dataProcRecord);
        FPXShlb_ImageView_ResetStorage(g->view);
    }
    if (!g->viewOpen) {
        if (VYStatus err = FPXInit(g, p)) return FPXToImdcErrFilter(err);
    }
    // Copied afresh for each band because FPX_CDDrawBand may shrink the draw place's own
    // rectangle.
    dp->tileRect = g->tiles;
    // Only the local copy is moved to a zero origin; the pixel map passed beside it keeps its
    // bounds.
    OffsetRect(&bounds, static_cast<int16_t>(-bounds.left), static_cast<int16_t>(-bounds.top));
    return FPXToImdcErrFilter(FPXShlb_UpdateDrawPlace(p->port, p->dstPixMap, bounds, dp));
}

VYStatus FPX_CDDrawBand(G* g, BaseCodecBandRecord* band) {
    if (band == nullptr || band->frameStorage == nullptr || !g->viewOpen) return kErrParam;
    auto* dp = static_cast<FPXDrawPlace*>(band->frameStorage);
    if (dp->tileRect.bottom > g->tiles.bottom) return kErrNone;
    // A last column of tiles that would not fit whole is dropped: three columns need 192 pixels,
    // so a width of 160 leaves two. The next line does the same for rows.
    if (dp->width < 64 * (dp->tileRect.right - dp->tileRect.left)) --dp->tileRect.right;
    if (dp->height < 64 * (dp->tileRect.bottom - dp->tileRect.top)) --dp->tileRect.bottom;
    dp->rowBytes = band->rowBytes & 0x3FFF;
    // Rows the 14 bits cannot hold are refused rather than drawn over one another.
    if (dp->rowBytes < (dp->pixMap.pixelSize * dp->width + 7) / 8) return kErrParam;
    // A tile row is 64 pixels, or 8 * pixelSize bytes, so this leads from the end of one tile row
    // to the start of the next: at 32 bits with 1024 row bytes, 1024 - 256 = 768.
    dp->tileRowSkip = dp->rowBytes - 8 * dp->pixelSize;
    // The bytes after the last pixel of a row, which the colour walks add at each row end: 192
    // pixels at 32 bits in 800 row bytes leave 32.
    dp->rowPadding = dp->rowBytes - (dp->pixelSize * dp->width) / 8;
    dp->bufferStart = dp->writePtr = band->baseAddr;
    // One past the last row, so the end is exclusive.
    dp->bufferEnd = reinterpret_cast<Ptr>(reinterpret_cast<uintptr_t>(band->baseAddr) +
                                          static_cast<uintptr_t>(static_cast<intptr_t>(dp->rowBytes) * dp->height));
    dp->pixMap.baseAddr = band->baseAddr;
    return FPXToImdcErrFilter(
        FPXShlb_ImageView_ReadWholeImageSimple(g->view, dp->tileRect, g->resolution, g->strength, dp));
}

VYStatus FPX_CDEndBand(G* g, BaseCodecBandRecord*, VYStatus, int16_t) {
    // Makes the next preflight plan again, since the matrix, source rectangle or accuracy may have
    // changed.
    g->planned = 0;
    return kErrNone;
}

namespace {

// Answers both queue selectors with success, as there is nothing to prepare: FPX_CDInitialize
// declares that this codec cannot queue.
VYStatus FPX_CDQueue(G*) { return kErrNone; }

// clang-format off
constexpr SelectorEntry kFPXSelectors[] = {
    ROW(ComponentTarget, FPX_CDTarget),
    ROW(ComponentVersion, FPX_CDVersion),
    CANDO,
    ROW(ComponentClose, FPX_CDClose),
    ROW(ComponentOpen, FPX_CDOpen),
    ROW(ImageCodecGetCodecInfo, FPX_CDGetCodecInfo),
    ROW(ImageCodecGetCompressedImageSize, FPX_CDGetCompressedImageSize),
    ROW(ImageCodecIsImageDescriptionEquivalent, FPX_CDIsImageDescriptionEquivalent),
    ROW(ImageCodecPreflight, FPX_CDPreflight),
    ROW(ImageCodecInitialize, FPX_CDInitialize),
    ROW(ImageCodecBeginBand, FPX_CDBeginBand),
    ROW(ImageCodecDrawBand, FPX_CDDrawBand),
    ROW(ImageCodecEndBand, FPX_CDEndBand),
    ROW(ImageCodecQueueStarting, FPX_CDQueue),
    ROW(ImageCodecQueueStopping, FPX_CDQueue),
};
// clang-format on
// -6..-1; 0x00-0x10 and 0x200-0x206: the base's unless listed.
constexpr SelectorRange kFPXRanges[] = {{0x11}, {0}, {0x07}};
// A handler added to the list above may also need its range widened, because the ranges set which
// selectors the table covers.
constexpr SelectorTable kFPXTable{kFPXSelectors, 6, kFPXRanges};

constexpr auto kFPXInfo = StillCodecInfoRecord({.name = "FlashPix",
                                                .version = 2,
                                                .revision = 0x10,
                                                .decompressFlags = kStillCodecDoes8 | kStillCodecDoes32,
                                                .compressFlags = 0,
                                                .formatFlags = kStillCodecDoes32});
// Both entries share one record; the second ID is the one FPX_CDGetCodecInfo asks for.
constexpr ComponentResourceSpec kFPXResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kFPXInfo.data(), kFPXInfo.size(), true},
    {kCodecInfoResourceType, kVYFPXCodecInfoID, kFPXInfo.data(), kFPXInfo.size(), false},
};

}  // namespace

VYStatus GetWantedSubIndexAndViewSize(UInt32 index, CodecQ accuracy, const FPXOverview& s, UInt32 width,
                                      UInt32 height, const MatrixRecord* matrix, UInt32* resolution,
                                      UInt32* viewWidth, UInt32* viewHeight) {
    if (index > s.numResolutions) return kErrParam;
    // Index 1 means "choose for me". Index 0 takes the smallest resolution and index n from 2 up
    // takes resolution n - 1, both with the description's size as the view and the matrix ignored.
    if (index != 1) {
        *resolution = index == 0 ? 0 : index - 1;
        *viewWidth = width;
        *viewHeight = height;
        return kErrNone;
    }
    if (height == 0) return kErrParam;
    *viewWidth = width;
    *viewHeight = height;
    float scale = 1.0f;
    if (matrix) {
        // Both terms of a matrix row count, so a quarter turn, whose diagonal terms are 0, does
        // not pass for a scale of 0. The larger of the two scales then drives the choice.
        const float sx = FPXShlb_GetLength(static_cast<float>(Fix2X(matrix->matrix[0][0])),
                                           static_cast<float>(Fix2X(matrix->matrix[0][1])));
        const float sy = FPXShlb_GetLength(static_cast<float>(Fix2X(matrix->matrix[1][0])),
                                           static_cast<float>(Fix2X(matrix->matrix[1][1])));
        const float w = sx * static_cast<float>(width), h = sy * static_cast<float>(height);
        *viewWidth = w > 0 && w < 4294967040.0f ? static_cast<UInt32>(w) : 0;
        *viewHeight = h > 0 && h < 4294967040.0f ? static_cast<UInt32>(h) : 0;
        scale = std::max(sx, sy);
    }
    float target = scale * static_cast<float>(height);
    // Accuracy 0 settles for fewer lines, with floors that keep large pictures readable: a target
    // of 600 gives 180 and is raised to 200, 400 gives 160, 250 gives 125 and 150 gives 100. At
    // 100 or less it stays.
    if (accuracy == 0) {
        if (target > 500) target = std::max(target * 0.3f, 200.0f);
        else if (target > 300) target = std::max(target * 0.4f, 150.0f);
        else if (target > 200) target = target * 0.5f;
        else if (target > 100) target = 100;
    } else if (accuracy == 256) {
        target = target * 0.7f;
    }
    // With a single resolution there is no choice; the top level gives FPX_CDPreflight a shift of
    // 0, the full size.
    if (s.numResolutions == 1) {
        *resolution = s.numLevels - 1;
        return kErrNone;
    }
    // 4294967040 is the largest single below 2^32. Larger targets saturate, and zero, negative or
    // NaN ones become 0, so the cast stays defined.
    const UInt32 t = target > 0 && target < 4294967040.0f ? static_cast<UInt32>(target) : (target > 0 ? 0xFFFFFFFF : 0);
    // A larger n means a smaller picture: with 5 resolutions, n = 2 picks resolution 3. When n
    // exceeds the count, the unsigned subtraction would wrap, so the smallest is taken.
    const UInt32 n = FPXShlb_GetLogTwo(s.height, t);
    *resolution = n > s.numResolutions ? 0 : s.numResolutions - n;
    return kErrNone;
}

// Rescales a rectangle from description pixels to pixels of the chosen level: with a description
// 1000 wide and a level 500 wide, left 200 becomes 100. Both description sizes must be non-zero.
void AdjustSrcRect(Rect* r, UInt32 levelWidth, UInt32 levelHeight, UInt32 descWidth, UInt32 descHeight) {
    const float sh = static_cast<float>(levelHeight), dh = static_cast<float>(descHeight);
    const float sw = static_cast<float>(levelWidth), dw = static_cast<float>(descWidth);
    r->top = Trunc16(static_cast<float>(r->top) * sh / dh);
    r->bottom = Trunc16(static_cast<float>(r->bottom) * sh / dh);
    r->left = Trunc16(static_cast<float>(r->left) * sw / dw);
    r->right = Trunc16(static_cast<float>(r->right) * sw / dw);
    if (static_cast<UInt16>(r->right) > levelWidth) r->right = static_cast<SInt16>(levelWidth);
    if (static_cast<UInt16>(r->bottom) > levelHeight) r->bottom = static_cast<SInt16>(levelHeight);
}

VYStatus GetRequestBufferConditionAndTileRect(UInt32, UInt32, Rect rect, UInt32* bufferWidth, UInt32* bufferHeight,
                                              Rect* relative, Rect* tiles) {
    // Top and left go down to a tile edge, bottom and right go up. For top 70 and bottom 200 the
    // edges are 64 and 256: the buffer is 192 high, the wanted part runs from 6 to 136 inside it,
    // and the tile rows are 1 up to but not including 4. An empty result gives size 0, which
    // FPX_CDPreflight refuses.
    const UInt32 t = FPXShlb_ToMultiplyOf64Smaller(static_cast<UInt16>(rect.top));
    const UInt32 l = FPXShlb_ToMultiplyOf64Smaller(static_cast<UInt16>(rect.left));
    const UInt32 b = FPXShlb_ToMultiplyOf64Bigger(static_cast<UInt16>(rect.bottom));
    const UInt32 r = FPXShlb_ToMultiplyOf64Bigger(static_cast<UInt16>(rect.right));
    *bufferWidth = r > l ? r - l : 0;
    *bufferHeight = b > t ? b - t : 0;
    *relative = Rect{static_cast<SInt16>(rect.top - t), static_cast<SInt16>(rect.left - l),
                     static_cast<SInt16>(rect.bottom - t), static_cast<SInt16>(rect.right - l)};
    *tiles = Rect{static_cast<SInt16>(t / 64), static_cast<SInt16>(l / 64), static_cast<SInt16>(b / 64),
                  static_cast<SInt16>(r / 64)};
    return kErrNone;
}

constinit const ComponentRegistration kFPXDecompressorRegistration = {
    .description = {kImageDecompressorComponentType, kVYFPXCodecType, kVistrelManufacturer, 0, 0},
    .entry = FPX_CDComponentDispatch,
    .name = "FlashPix",
    .info = "Draws FlashPix images at the resolution a draw needs",
    .version = kVYFPXDecompressorVersion,
    .resources = kFPXResources,
    .sourceFolder = "codecs/image/flashpix"};

VYStatus FPX_CDComponentDispatch(ComponentParameters* params, void* storage) {
    // The member pointer tells the dispatcher where the globals keep the base instance, which is
    // where selectors left to the base are sent.
    return DispatchFromTable<kFPXTable, &FPXDecompressorGlobals::base>(params, storage);
}
