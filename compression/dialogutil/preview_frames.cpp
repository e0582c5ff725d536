/*
 * Places a preview image along one axis, copies encoded frames into handles the caller owns,
 * releases source pixels and reads an image's bounds. The functions share no state.
 */
#include "compression/dialogutil/preview_frames.h"

#include <cstring>

#include "host/core/endian.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

// With world 100, preview 200 and edges 20 to 60, the span is centred at 30 to 70. Otherwise a gap
// at the far end is closed in preference to one at the near end.
void ClampPreviewAxis(int16_t world, int32_t preview, int16_t* nearEdge, int16_t* farEdge) {
    const int size = *farEdge - *nearEdge;
    int shift = 0;
    if (world < preview)
        shift = (world - size) / 2 - *nearEdge;
    else if (*farEdge < world)
        shift = world - *farEdge;
    else if (*nearEdge > 0)
        shift = -*nearEdge;
    *nearEdge = static_cast<int16_t>(*nearEdge + shift);
    *farEdge = static_cast<int16_t>(*farEdge + shift);
}

// On success the caller owns both handles; on failure neither output is written.
VYStatus CopyEncodedPreviewFrame(ICMEncodedFrameRef frame, bool memoryStatus, Handle* descOut,
                                 Handle* dataOut) {
    ImageDescriptionHandle sessionDesc = nullptr;
    VYStatus err = ICMEncodedFrameGetImageDescription(frame, &sessionDesc);
    Handle desc = sessionDesc;
    if (err == kErrNone) err = HandToHand(&desc);
    Handle data = nullptr;
    const ByteCount size = ICMEncodedFrameGetDataSize(frame);
    if (err == kErrNone) {
        // The size goes into the copy, so the session's own description stays unchanged.
        if (GetHandleSize(desc) >= static_cast<Size>(kImageDescriptionFixedSize))
            StoreBE32(*desc + kIDDataSize, static_cast<uint32_t>(size));
        data = NewHandle(static_cast<Size>(size));
        if (!data)
            err = memoryStatus ? MemErrorOr(kErrMemFull) : kErrMemFull;
        else if (size)
            std::memcpy(*data, ICMEncodedFrameGetDataPtr(frame), size);
    }
    if (err != kErrNone) {
        // Equal handles mean no copy was made, and the session's handle must not be disposed.
        if (desc != sessionDesc) DisposeHandle(desc);
        DisposeHandle(data);
        return err;
    }
    *descOut = desc;
    *dataOut = data;
    return kErrNone;
}

void UnlockPreviewSourcePixels(void*, ICMSourceTrackingFlags flags, void* sourceFrameRefCon, void*) {
    // The reference constant must be the PixMapHandle that was locked.
    if (flags & kVYSourceTrackLetGo) UnlockPixels(static_cast<PixMapHandle>(sourceFrameRefCon));
}

Rect PreviewWholeImage(Handle desc) {
    // Rect runs top, left, bottom, right, so height precedes width.
    return Rect{0, 0, static_cast<int16_t>(LoadBE16(*desc + kIDHeight)),
                static_cast<int16_t>(LoadBE16(*desc + kIDWidth))};
}
