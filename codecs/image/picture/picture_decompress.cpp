// The picture-data decompressor's routines: a temporary port over the destination, the picture's header
// copied into a handle and the rest of it read through the codec's get-picture procedure by DrawPicture.
#include <algorithm>
#include <cstring>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/picture/picture_codec.h"
#include "codecs/image/picture/picture_routines.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

void penwrightPtrGetPicProc(void* dataPtr, int16_t byteCount) {
    GrafPtr port = nullptr;
    GetPort(&port);
    // The procedure is given no context of its own, so it reaches its state through the current
    // port. The cast holds because the CQDProcs record is the first member of PenwrightProcs; the
    // port being drawn into must therefore be current, with that record installed.
    auto* procs = reinterpret_cast<PenwrightProcs*>(GetPortGrafProcs(port));
    // The procedure returns nothing, so failures are reported through LMSetPWErr. A negative count
    // is refused before it could become a huge size in the copy.
    if (procs == nullptr || byteCount < 0) return LMSetPWErr(kErrEOF);
    // A request larger than what is left goes to the data procedure, which gets the address of the
    // cursor and may move it. With 10 bytes left and 16 asked for, 16 are requested from the
    // cursor on. A picture held wholly in memory has nowhere to load from, so running short there
    // is the end of the data.
    if (procs->available < byteCount) {
        ICMDataProcRecord* loading = procs->dataLoading;
        if (procs->memoryOnly || loading == nullptr || loading->dataProc == nullptr ||
            loading->dataProc(&procs->cursor, byteCount, loading->dataRefCon) != kErrNone ||
            procs->cursor == nullptr)
            return LMSetPWErr(kErrEOF);
        // Only the requested bytes are counted as readable after a load, so the next non-empty
        // request loads again.
        procs->available = byteCount;
    }
    // Cursor and count move together by the bytes copied, which keeps available true for the next
    // call.
    std::memcpy(dataPtr, procs->cursor, static_cast<size_t>(byteCount));
    procs->cursor += byteCount;
    procs->available -= byteCount;
}

VYStatus Penwright_CDOpen(PictureDecompressorGlobals*, ComponentInstance self) {
    PictureDecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus Penwright_CDClose(PictureDecompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Penwright_CDVersion(PictureDecompressorGlobals*) {
    return static_cast<VYStatus>(kPictureCodecVersion);
}

VYStatus Penwright_CDGetCodecInfo(PictureDecompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kPictureCodecInfoID, info);
}

VYStatus Penwright_CDBusy(PictureDecompressorGlobals*, ImageSequence) {
    return 0;
}

VYStatus Penwright_CDGetCompressedImageSize(PictureDecompressorGlobals*, ImageDescriptionHandle desc,
                                                   Ptr, int32_t, ICMDataProcRecord*, int32_t* dataSize) {
    if (dataSize == nullptr) return kErrParam;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(desc, &fields)) return err;
    *dataSize = ((fields.width + 1) / 2) * ((fields.height + 1) / 2) * 5;
    return kErrNone;
}

VYStatus Penwright_CDPreDecompress(PictureDecompressorGlobals*, CodecDecompressParams* p) {
    if (!p || !p->capabilities) return kErrNone;
    ImageDescriptionFields fields{};
    // An unreadable description is not an error at this point; the height is then taken as 0.
    const int16_t height =
        GetImageDescriptionFields(p->imageDescription, &fields) == kErrNone ? fields.height : 0;
    CodecCapabilities* caps = p->capabilities;
    caps->wantedPixelSize = p->dstPixMap.pixelSize;
    caps->extendWidth = caps->extendHeight = 0;
    // The band is as high as the image. A picture is a sequence of drawing commands, so it has to
    // be played from its start and cannot be entered partway down.
    caps->bandMin = caps->bandInc = height;
    caps->flags = 0x8202;  // can shift, can remap colour, can mask
    // A missing matrix counts as unscaled. A negative or zero scale on either axis, such as a
    // mirrored image, keeps the scaling flag from being set.
    const bool positive =
        p->matrix == nullptr || (p->matrix->matrix[0][0] > 0 && p->matrix->matrix[1][1] > 0);
    if (p->matrixType < kLinearMatrixType && positive) caps->flags |= 0x0001;  // can scale
    return kErrNone;
}

VYStatus Penwright_CDBandDecompress(PictureDecompressorGlobals*, CodecDecompressParams* p) {
    if (!p) return kErrParam;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    const ICMProgressProcRecord progress = p->progressProcRecord;
    if (progress.progressProc) progress.progressProc(0, 0, progress.progressRefCon);
    VYStatus err = kErrNone;
    CGrafPtr port = CreateNewPort();
    if (port != nullptr) {
        // The drawing calls below that take no port argument work on the current one, and so does
        // penwrightPtrGetPicProc.
        SetPort(port);
        // The port draws into a copy of the destination pixel map (this layer's pixel maps are always
        // pixel maps: the row bytes stay a plain count) until its own is given back below. The copy is a
        // handle of its own, so that a compressed image of the picture decompresses into it.
        PixMapHandle own = GetPortPixMap(port);
        PixMap pixels = p->dstPixMap;
        PixMap* pixelsPtr = &pixels;
        Handle copy = NewHandle(static_cast<Size>(sizeof(PixMap)));
        if (copy != nullptr) std::memcpy(*copy, &pixels, sizeof(PixMap));
        // If no handle could be allocated, the address of the local pointer serves as one. Both it
        // and the copy are temporary, which is why the port's own pixel map must be put back
        // before this routine ends.
        SetPortPix(copy != nullptr ? reinterpret_cast<PixMapHandle>(copy) : &pixelsPtr);
        SetPortBounds(port, &pixels.bounds);
        if (RgnHandle vis = NewRgn()) {
            RectRgn(vis, &pixels.bounds);
            SetPortVisibleRegion(port, vis);
            DisposeRgn(vis);
        }
        // The port's bounds and regions were set from outside the drawing calls, so the library is
        // told that the port changed.
        PortChanged(port);

        if (p->maskBits != nullptr) {
            if (RgnHandle mask = NewRgn()) {
                PixMap* maskPtr = p->maskBits;
                if (BitMapToRegion(mask, &maskPtr) == kErrNone) {
                    // The mask's region is moved by the destination rectangle's corner: a mask
                    // starting at 0, 0 with a rectangle at left 40, top 20 clips from 40, 20.
                    OffsetRgn(mask, p->dstRect.left, p->dstRect.top);
                    SetPortClipRegion(port, mask);
                }
                DisposeRgn(mask);
            }
        }

        ImageDescriptionFields fields{};
        const bool described = GetImageDescriptionFields(p->imageDescription, &fields) == kErrNone;
        // With version bit 0 set the picture is drawn over what the destination holds; otherwise,
        // or without a readable description, the rectangle is first erased to white. The clip is
        // already in place, so the erase respects the mask too.
        if (!described || (fields.version & 1) == 0) {
            const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
            RGBBackColor(&white);
            EraseRect(&p->dstRect);
        }

        // A size of 0 has to be noted before it is replaced, because the later choices of
        // available and memoryOnly depend on it.
        const bool wholeBuffer = p->bufferSize == 0;
        if (wholeBuffer) p->bufferSize = kPictureWholeBuffer;
        CQDProcsPtr savedProcs = GetPortGrafProcs(port);
        PenwrightProcs procs{};
        // The record starts with the standard procedures and only the reading of picture bytes is
        // replaced, so the picture's commands draw as usual.
        SetStdCProcs(&procs.procs);
        procs.procs.getPicProc = penwrightPtrGetPicProc;
        procs.cursor = p->data;
        procs.dataSize = p->bufferSize;
        procs.available = p->bufferSize;
        // A picture said to fill the whole buffer is still no longer than its description says; with no
        // size there either, nothing is known to be readable.
        if (wholeBuffer) procs.available = described && fields.dataSize > 0 ? fields.dataSize : 0;
        procs.memoryOnly = wholeBuffer;
        procs.dataLoading = p->dataProcRecord.dataProc != nullptr ? &p->dataProcRecord : nullptr;
        // The record lives on this routine's stack, so it may stay installed only until savedProcs
        // is put back below.
        SetPortGrafProcs(port, &procs.procs);

        // The header must be readable before it is copied.
        if (procs.available < static_cast<int32_t>(kPictureHeaderSize) && !procs.memoryOnly &&
            procs.dataLoading &&
            procs.dataLoading->dataProc(&procs.cursor, static_cast<int32_t>(kPictureHeaderSize),
                                        procs.dataLoading->dataRefCon) == kErrNone &&
            procs.cursor != nullptr)
            procs.available = static_cast<int32_t>(kPictureHeaderSize);
        // This catches a missing cursor as well as data still too short after the attempt to load.
        if (procs.cursor == nullptr || procs.available < static_cast<int32_t>(kPictureHeaderSize)) {
            err = kErrCodecBadData;
        } else {
            Handle header = nullptr;
            err = PtrToHand(procs.cursor, &header, static_cast<Size>(kPictureHeaderSize));
            if (err == kErrNone) {
                // The handle holds only the header, and DrawPicture asks the get-picture procedure
                // for what follows. The cursor must therefore be past the header before drawing
                // starts, or the header would be read again as commands.
                procs.cursor += kPictureHeaderSize;
                procs.available -= static_cast<int32_t>(kPictureHeaderSize);
                DrawPicture(reinterpret_cast<PicHandle>(header), &p->dstRect);
                KillPicture(reinterpret_cast<PicHandle>(header));
            }
        }

        // SetPortPix acts on the current port, so this port is made current again before its own
        // pixel map is returned. The order matters: procedures and pixel map are restored first,
        // then the copy and the port are disposed of, and the caller's port comes last.
        SetPort(port);
        SetPortGrafProcs(port, savedProcs);
        SetPortPix(own);
        DisposeHandle(copy);
        DisposePort(port);
        SetPort(saved);
    }
    // The closing progress call is made whether or not the drawing succeeded, so it pairs with the
    // opening one.
    if (progress.progressProc) progress.progressProc(2, 0, progress.progressRefCon);
    return err;
}
