// Pictures arrive from files and from other components: DrawPicture through whatever comes, 1:1 into a
// 32-bit world, scaled into an 8-bit one, and through a port's get-picture procedure that serves the bytes.
#include <cstring>

#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/memory/memory.h"

namespace {

const uint8_t* gData = nullptr;
size_t gLeft = 0;

void ServeBytes(void* dst, int16_t count) {
    if (count < 0 || static_cast<size_t>(count) > gLeft) return LMSetPWErr(-39);
    std::memcpy(dst, gData, static_cast<size_t>(count));
    gData += count;
    gLeft -= static_cast<size_t>(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPictureHeaderSize) return 0;
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h) return 0;
    std::memcpy(*h, data, size);
    auto* picture = reinterpret_cast<PicHandle>(h);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    GWorldPtr direct = nullptr, indexed = nullptr;
    const Rect bounds{0, 0, 48, 64};
    if (NewGWorld(&direct, 32, &bounds, nullptr, nullptr, 0) == 0) {
        SetGWorld(direct, nullptr);
        Rect frame{};
        if (VYGetPictureFrame(picture, &frame) && frame.right - frame.left <= 4096 &&
            frame.bottom - frame.top <= 4096)
            DrawPicture(picture, &frame);
        // Only the header in the handle; the rest through the port's procedure.
        CQDProcs procs{};
        SetStdCProcs(&procs);
        procs.getPicProc = ServeBytes;
        SetPortGrafProcs(direct, &procs);
        gData = data + kPictureHeaderSize;
        gLeft = size - kPictureHeaderSize;
        SetHandleSize(h, static_cast<Size>(kPictureHeaderSize));
        const Rect moved{-3, 5, 40, 70};
        DrawPicture(picture, &moved);
        SetPortGrafProcs(direct, nullptr);
        SetHandleSize(h, static_cast<Size>(size));
        if (*h) std::memcpy(*h, data, size);
    }
    if (NewGWorld(&indexed, 8, &bounds, nullptr, nullptr, 0) == 0) {
        SetGWorld(indexed, nullptr);
        const Rect scaled{0, 0, 20, 100};
        DrawPicture(picture, &scaled);
    }
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(direct);
    DisposeGWorld(indexed);
    DisposeHandle(h);
    return 0;
}
