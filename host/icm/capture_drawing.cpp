/*
 * Copies pixels between two pixel maps and draws a component's error text into a port. Both jobs
 * switch the current port for the work and put the caller's back afterwards. The copy reports
 * through PWError, while the error drawing returns a status and adds its text to a per-thread list
 * capped at 256 entries, oldest dropped first.
 */
#include "host/icm/capture_drawing.h"

#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/text/port_text.h"

namespace {

thread_local std::vector<VYDrawnError> tDrawnErrors;

// A port of no pixels worth drawing, current while a codec copy runs, so that no port's clip applies.
CGrafPtr ScratchPort() {
    // Made on a thread's first copy and reused; a port that is no longer valid is replaced, and a
    // failed creation leaves null so that the next call tries again.
    thread_local GWorldPtr scratch = nullptr;
    if (scratch == nullptr || !IsValidPort(scratch)) {
        const Rect one{0, 0, 1, 1};
        if (VYNewGWorld(&scratch, k32ARGBPixelFormat, &one, nullptr, nullptr, 0) != kErrNone) scratch = nullptr;
    }
    return scratch;
}

}  // namespace

void CodecCopyBits(PixMapHandle src, PixMapHandle dst, const Rect* srcRect, const Rect* dstRect, int16_t mode,
                   RgnHandle mask) {
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    CGrafPtr scratch = ScratchPort();
    if (scratch == nullptr) {
        LMSetPWErr(kErrMemFull);
        return;
    }
    SetGWorld(scratch, nullptr);
    // Both codec bits come off before the rest serves as a transfer mode: 0xC0 leaves 0, and its
    // 0x40 bit then becomes kDitherCopyMode.
    const int16_t transfer = static_cast<int16_t>(mode & ~(kVYCodecCopyDither | kVYCodecCopyNoPort));
    CopyBits(src, dst, srcRect, dstRect,
             static_cast<int16_t>(transfer | ((mode & kVYCodecCopyDither) ? kDitherCopyMode : 0)), mask);
    // Read before the port is switched back and set again after it, so that the caller's PWError
    // is that of CopyBits.
    const VYStatus err = PWError();
    SetGWorld(savedPort, savedDevice);
    LMSetPWErr(err);
}

VYStatus VYDrawErrorIntoGWorld(CGrafPtr port, const Rect* rect, Component component, VYStatus error, int32_t) {
    if (port == nullptr || rect == nullptr) return kErrParam;
    std::string name;
    if (component) {
        Handle nameHandle = NewHandle(0);
        ComponentDescription d{};
        if (nameHandle && GetComponentInfo(component, &d, nameHandle, nullptr, nullptr) == kErrNone &&
            GetHandleSize(nameHandle) > 0) {
            const auto* counted = reinterpret_cast<const uint8_t*>(*nameHandle);
            // The first byte is a Pascal length, clamped to the bytes behind it: a length of 40 in
            // a 21-byte handle gives 20.
            const size_t n = std::min<size_t>(counted[0], static_cast<size_t>(GetHandleSize(nameHandle) - 1));
            name.assign(reinterpret_cast<const char*>(counted + 1), n);
        }
        DisposeHandle(nameHandle);
    }
    const std::string text = name + "\rError " + std::to_string(error);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(port, nullptr);
    TETextBox(text.data(), static_cast<SInt32>(text.size()), rect, 0);
    SetGWorld(savedPort, savedDevice);
    if (tDrawnErrors.size() >= 256) tDrawnErrors.erase(tDrawnErrors.begin());
    tDrawnErrors.push_back({text, *rect, error});
    return kErrNone;
}

const std::vector<VYDrawnError>& VYGetDrawnErrors() { return tDrawnErrors; }
void VYClearDrawnErrors() { tDrawnErrors.clear(); }
