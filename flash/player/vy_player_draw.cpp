// The host player's screen: the bits the display renders into (an own offscreen copied to the port
// through a decompression sequence, or the port's own pixels), the copy through the clip with the
// graphics mode, and the dirty-area rules of UpdateScreen.
#include <atomic>
#include <cstring>

#include "flash/core/engine_clock.h"
#include "flash/memory/chunk_alloc.h"
#include "flash/player/vy_player.h"
#include "flash/swf/script_player.h"
#include "host/graphics/pictures.h"
#include "host/icm/decompression_sequence.h"
#include "host/movies/track_display.h"

namespace flash {

// Drawing starts at UpdateScreen, which asks PendingArea what changed and calls OnDraw unless that
// is empty. OnDraw gets locked bits from UpdateBuffer, lets the display render into them, copies
// the changed part to the port where the bits are an own offscreen, and drops the lock.
// UpdateBuffer calls MakeBuffers when there are no bits to lock, and FreeBuffer undoes whatever
// was built, so a changed port or rectangle must go through SetPortAndDisplayRect, which frees
// before it rebuilds. The sequence settings last sent are kept in the player and are valid only
// for the life of one sequence.
std::atomic<int32_t> mylastFlush{0};

namespace {

constexpr int32_t kVYFlushInterval = 3000;
constexpr int16_t kVYDitherCopyMode = 0x40;
constexpr int32_t kVYSequenceFlag = 0x100;

// Division drops the fraction towards zero, so -1.5 (-0x18000) gives -1, where an arithmetic shift
// would give -2.
int32_t Whole(Fixed f) { return f / 0x10000; }

// Only equal edges count as empty. An inverted rectangle passes this test and is turned down later
// by the size check in MakeBuffers.
bool EmptyDisplay(const Rect& r) { return r.top == r.bottom || r.left == r.right; }

MatrixRecord Translation(int32_t h, int32_t v) {
    MatrixRecord m;
    SetIdentityMatrix(&m);
    TranslateMatrix(&m, h * 0x10000, v * 0x10000);
    return m;
}

// Runs a sequence over a world's pixels.
void RunSequence(ImageSequence seq, GWorldPtr world) {
    PixMapHandle pm = GetGWorldPixMap(world);
    if (!seq || !pm || !LockPixels(pm)) return;
    const Rect b = (*pm)->bounds;
    // The product is taken in 64 bits and checked before the narrowing, since the decompressor
    // takes a 32-bit size. With 2560 bytes a row and 480 rows it is 1228800.
    const int64_t size = int64_t{VYGetPixMapHandleRowBytes(pm)} * (b.bottom - b.top);
    if (size > 0 && size <= INT32_MAX) {
        DecompressSequenceFrameS(seq, GetPixBaseAddr(pm), static_cast<int32_t>(size), 0, nullptr, nullptr);
    }
    UnlockPixels(pm);
}

// Rounds up to whole bytes: a depth of 16 gives 2, and a depth of 1 gives 1.
int BytesPerPixel(PixMapHandle pm) { return ((*pm)->pixelSize + 7) / 8; }

}  // namespace

// Clears the failure flag even when the last flush is too recent to repeat, so UpdateBuffer can go
// on and a later failure shows up as a new one. The mixer's buffers are released only while its
// device is closed.
void VYPlayer::FlushCaches() {
    const int32_t now = GetTime();
    if (now - mylastFlush.load() > kVYFlushInterval) {
        mylastFlush.store(now);
        if (display) display->FreeCache();
        if (ScriptPlayer* movie = Level0()) movie->FreeCache();
        if (mixer && !mixer->deviceOpen) mixer->FreeBuffers();
    }
    allocFailed.store(0);
}

// The sequences end before the descriptions and pixels they were begun with are released, and the
// display lets go of the bits before they are freed, so that it never holds a dangling pointer.
// Every field is reset, so the method can run on a half-built set, as it does when MakeBuffers
// fails.
void VYPlayer::FreeBuffer() {
    if (offscreenSequence) CDSequenceEnd(offscreenSequence);
    if (portSequence) CDSequenceEnd(portSequence);
    offscreenSequence = 0;
    portSequence = 0;
    sequenceSet = false;
    DisposeRgn(sequenceMask);
    sequenceMask = nullptr;
    DisposeHandle(reinterpret_cast<Handle>(offscreenDescription));
    DisposeHandle(reinterpret_cast<Handle>(portDescription));
    offscreenDescription = nullptr;
    portDescription = nullptr;
    if (display && bits.gworld) display->SetTheBits(nullptr);
    bits.FreeBits();
    SPlayer::FreeBuffer();
}

void VYPlayer::SetPortAndDisplayRect(GrafPtr newPort, const Rect* rect) {
    FreeBuffer();
    port = newPort;
    if (rect) displayRect = *rect;
    // A successful UpdateBuffer leaves the bits locked, and nothing is drawn here, so the lock is
    // given back. The count is tested because an empty rectangle also returns true, without a
    // lock.
    if (UpdateBuffer(1) && bits.lockCount > 0) bits.UnlockBits();
}

// A false return may leave some fields already filled in. UpdateBuffer, the caller, then runs
// FreeBuffer, so the failure paths here need no cleanup of their own.
bool VYPlayer::MakeBuffers() {
    const int w = displayRect.right - displayRect.left, h = displayRect.bottom - displayRect.top;
    PixMapHandle portMap = GetPortPixMap(port);
    if (!portMap || w <= 0 || h <= 0) return false;
    const Rect portBounds = (*portMap)->bounds;
    const int portW = portBounds.right - portBounds.left, portH = portBounds.bottom - portBounds.top;
    // The port's own pixels are shared only where the display rectangle lies inside them.
    const bool inside = displayRect.left >= portBounds.left && displayRect.top >= portBounds.top &&
                        displayRect.right <= portBounds.right && displayRect.bottom <= portBounds.bottom;
    if (alpha && !clipped && inside) {
        if (!LockPixels(portMap)) return false;
        const int32_t rowBytes = VYGetPixMapHandleRowBytes(portMap);
        // The address of the display rectangle's first pixel inside the port. With port bounds
        // starting at 0,0, a rectangle at top 5, left 10 and 4 bytes a pixel, it lies 5 rows and
        // 40 bytes past the base.
        Ptr base = GetPixBaseAddr(portMap) + static_cast<ptrdiff_t>(displayRect.top - portBounds.top) * rowBytes +
                   static_cast<ptrdiff_t>(displayRect.left - portBounds.left) * BytesPerPixel(portMap);
        const Rect b{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        GWorldPtr world = nullptr;
        const VYStatus err =
            VYNewGWorldFromPtr(&world, (*portMap)->pixelFormat, &b, nullptr, nullptr, 0, base, rowBytes);
        UnlockPixels(portMap);
        if (err || !world) return false;
        bits.gworld = world;
        if (!bits.InitFromGWorld()) return false;
        bits.sharedTop = displayRect.top;
        bits.sharedLeft = displayRect.left;
        return true;
    }
    if (!bits.CreateBits(32, nullptr, w, h)) return false;
    bits.sharedTop = 0;
    bits.sharedLeft = 0;
    PixMapHandle own = GetGWorldPixMap(bits.gworld);
    Handle d = nullptr;
    if (MakeImageDescriptionForPixMap(own, &d) != kErrNone) return false;
    offscreenDescription = reinterpret_cast<ImageDescriptionHandle>(d);
    // The part of the offscreen the port shows, and where it lands.
    const int32_t tx = Whole(trackMatrix.matrix[2][0]), ty = Whole(trackMatrix.matrix[2][1]);
    const bool smaller = portW < w || portH < h;
    MatrixRecord toPort;
    if (smaller) {
        // The port's bounds expressed in offscreen pixels. With a port 0 to 100 wide, a 200 wide
        // display and a translation of 20, the limit runs from -20 to 80; cut to the offscreen it
        // is 0 to 80, which lands on port pixels 20 to 100.
        offscreenLimit = Rect{static_cast<int16_t>(portBounds.top - ty), static_cast<int16_t>(portBounds.left - tx),
                              static_cast<int16_t>(portBounds.bottom - ty), static_cast<int16_t>(portBounds.right - tx)};
        offscreenToPortH = tx;
        offscreenToPortV = ty;
    } else {
        offscreenLimit = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        offscreenToPortH = displayRect.left;
        offscreenToPortV = displayRect.top;
    }
    toPort = Translation(offscreenToPortH, offscreenToPortV);
    const Rect whole{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    Rect source;
    // This counts as success with no sequence begun: the display can still render into the bits,
    // and OnDraw finds no sequence to copy with.
    if (!SectRect(&offscreenLimit, &whole, &source)) return true;  // the port shows none of it
    if (DecompressSequenceBegin(&offscreenSequence, offscreenDescription, port, nullptr, &source, &toPort,
                                kVYDitherCopyMode, nullptr, 0, kCodecNormalQuality, nullptr) != kErrNone) {
        offscreenSequence = 0;
        return false;
    }
    if (sequenceFlag) SetDSequenceFlags(offscreenSequence, kVYSequenceFlag, kVYSequenceFlag);
    if (alpha && clipped) {
        Handle pd = nullptr;
        if (MakeImageDescriptionForPixMap(portMap, &pd) != kErrNone) return false;
        portDescription = reinterpret_cast<ImageDescriptionHandle>(pd);
        // Port pixels to offscreen pixels: the inverse of the copy back.
        const MatrixRecord toOffscreen =
            Translation(portBounds.left - offscreenToPortH, portBounds.top - offscreenToPortV);
        if (DecompressSequenceBegin(&portSequence, portDescription, bits.gworld, nullptr, nullptr, &toOffscreen, 0,
                                    nullptr, 0, kCodecNormalQuality, nullptr) != kErrNone) {
            portSequence = 0;
            return false;
        }
        if (sequenceFlag) SetDSequenceFlags(portSequence, kVYSequenceFlag, kVYSequenceFlag);
    }
    return true;
}

bool VYPlayer::UpdateBuffer(int) {
    if (allocFailed.load()) FlushCaches();
    // LockBits fails when there are no bits yet, which is what triggers the build. On success the
    // lock belongs to the caller, who must unlock.
    if (!bits.LockBits()) {
        if (!port) return false;
        if (EmptyDisplay(displayRect)) return true;
        if (!MakeBuffers()) {
            FreeBuffer();
            return false;
        }
        if (!bits.LockBits()) return false;
        SetCamera(0);
        if (display) {
            display->SetTheBits(&bits);
            display->ModifyCamera();
        }
    }
    // The flag was cleared on entry, so here it means memory ran out since then. The buffers are
    // given up as well and the caller gets false; a later call builds them again.
    if (allocFailed.load()) {
        FreeBuffer();
        FlushCaches();
        return false;
    }
    return true;
}

void VYPlayer::OnDraw(const Rect*) {
    if (EmptyDisplay(displayRect)) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    if (!UpdateBuffer(1)) {
        if (port) {
            // The movie's background, each component repeated into 16 bits.
            const uint32_t c = display ? display->savedBackgroundColor.all : 0xFFFFFFFFu;
            // The lowest byte of the colour is red, then green, then blue. Multiplying by 0x101
            // turns 0x33 into 0x3333 and 0xFF into 0xFFFF.
            const RGBColor bg{static_cast<uint16_t>((c & 0xFF) * 0x101), static_cast<uint16_t>(((c >> 8) & 0xFF) * 0x101),
                              static_cast<uint16_t>(((c >> 16) & 0xFF) * 0x101)};
            SetGWorld(port, nullptr);
            RGBColor fore;
            GetForeColor(&fore);
            RGBForeColor(&bg);
            PaintRect(&displayRect);
            RGBForeColor(&fore);
            SetGWorld(savedPort, savedDevice);
        }
        return;
    }
    if (!port) {
        bits.UnlockBits();
        return;
    }
    const bool copies = !alpha || clipped;
    // Brings the port's present picture into the offscreen. It has to come before the display's
    // Update, which composes over these pixels.
    if (alpha && clipped && portSequence) {
        if (PixMapHandle pm = GetPortPixMap(port); pm && LockPixels(pm)) {
            const Rect b = (*pm)->bounds;
            const int64_t size = int64_t{VYGetPixMapHandleRowBytes(pm)} * (b.bottom - b.top);
            if (size > 0 && size <= INT32_MAX)
                DecompressSequenceFrameS(portSequence, GetPixBaseAddr(pm), static_cast<int32_t>(size), 0, nullptr,
                                         nullptr);
            UnlockPixels(pm);
        }
    }
    if (display) display->Update();
    if (copies && bits.gworld) {
        const int w = bits.width, h = bits.height;
        Rect source{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
        if (display && !RectIsEmpty(&display->screenDirtyRect)) {
            const SRECT& d = display->screenDirtyRect;
            // Widths are compared in 64 bits so that far-apart coordinates cannot overflow. A
            // dirty area larger than the bits, or an empty one, leaves the source at the whole
            // picture.
            if (int64_t{d.xmax} - d.xmin <= w && int64_t{d.ymax} - d.ymin <= h) {
                const Rect dirty{static_cast<int16_t>(d.ymin), static_cast<int16_t>(d.xmin), static_cast<int16_t>(d.ymax),
                                 static_cast<int16_t>(d.xmax)};
                // A dirty area wholly outside the bits gives an empty source, so the intersection
                // with the limit below fails and nothing is copied.
                if (!SectRect(&dirty, &source, &source)) source = Rect{0, 0, 0, 0};
            }
        }
        Rect shown;
        SetGWorld(port, nullptr);
        if (SectRect(&source, &offscreenLimit, &shown)) {
            // This path copies with mode 0, not graphicsMode, and needs no sequence.
            if (VYPictureRecording()) {
                Rect dest = shown;
                OffsetRect(&dest, static_cast<int16_t>(offscreenToPortH), static_cast<int16_t>(offscreenToPortV));
                CopyBits(GetGWorldPixMap(bits.gworld), GetPortPixMap(port), &shown, &dest, 0, clip);
            } else if (offscreenSequence) {
                // The port's colours belong to the host, so they are saved here and put back after
                // the copy. Black on white is set in between because QuickDraw tints copied pixels
                // with any other pair.
                RGBColor fore, back, op;
                GetForeColor(&fore);
                GetBackColor(&back);
                GetPortOpColor(port, &op);
                OpColor(&opColor);
                const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
                RGBForeColor(&black);
                RGBBackColor(&white);
                // A changed setting makes the sequence plan its next frame again: only changes go.
                const int16_t mode = static_cast<int16_t>(graphicsMode & 0xFFFF);
                if (!sequenceSet || mode != sequenceMode || std::memcmp(&opColor, &sequenceOpColor, sizeof opColor) != 0) {
                    SetDSequenceTransferMode(offscreenSequence, mode, &opColor);
                    sequenceMode = mode;
                    sequenceOpColor = opColor;
                }
                // The comparison is against an own copy because the clip is borrowed and may be
                // altered in place. With a null clip, or when no copy could be allocated, the mask
                // is sent again for each frame.
                if (!sequenceSet || !sequenceMask || !clip || !EqualRgn(clip, sequenceMask)) {
                    SetDSequenceMask(offscreenSequence, clip);
                    if (!sequenceMask) sequenceMask = NewRgn();
                    if (sequenceMask) {
                        if (clip) CopyRgn(clip, sequenceMask);
                        else SetEmptyRgn(sequenceMask);
                    }
                }
                if (!sequenceSet || !EqualRect(&shown, &sequenceSource)) {
                    SetDSequenceSrcRect(offscreenSequence, &shown);
                    sequenceSource = shown;
                }
                // Set only after mode, mask and source have all been considered. FreeBuffer clears
                // it, so a new sequence receives all three on its first frame.
                sequenceSet = true;
                RunSequence(offscreenSequence, bits.gworld);
                RGBForeColor(&fore);
                RGBBackColor(&back);
                OpColor(&op);
            }
        }
        SetGWorld(savedPort, savedDevice);
    }
    bits.UnlockBits();
}

namespace {

// The display's pending area in device pixels, joined with what was repainted but not copied.
SRECT PendingArea(FlashDisplay* d) {
    SRECT r{kVYRectEmpty, 0, 0, 0};
    if (!d) return r;
    d->CalcUpdate();
    d->CalcBitsDirty(&d->dirtyBounds, &r);
    RectUnion(&r, &d->screenDirtyRect, &r);
    return r;
}

}  // namespace

void VYPlayer::UpdateScreen() {
    const SRECT r = PendingArea(display);
    if (RectIsEmpty(&r)) {
        drew = 0;
        return;
    }
    OnDraw(nullptr);
    // Emptied only after OnDraw, which reads this rectangle to choose the part to copy.
    if (display) RectSetEmpty(&display->screenDirtyRect);
    drew = 1;
}

void VYPlayer::CheckUpdate() {
    const SRECT r = PendingArea(display);
    if (!RectIsEmpty(&r) && display) RectSetEmpty(&display->screenDirtyRect);
}

bool VYPlayer::NeedToDraw() {
    const SRECT r = PendingArea(display);
    return !RectIsEmpty(&r);
}

void VYPlayer::DoAlpha(bool on) {
    // Asking for the present state must do nothing: a second switch-on would save the zeroed
    // background over the real colour, and switching off could not restore it.
    if ((alpha != 0) == on) return;
    alpha = on ? 1 : 0;
    if (!display) return;
    if (on) {
        display->savedBackgroundColor = display->backgroundColor;
        display->backgroundColor.all = 0;
    } else {
        display->backgroundColor = display->savedBackgroundColor;
    }
}

void VYPlayer::SetGraphicsMode(int32_t mode, const RGBColor* color) {
    graphicsMode = mode;
    // A null colour keeps the previous one. Nothing is sent to the sequence here; OnDraw notices
    // the difference at its next copy.
    if (color) opColor = *color;
}

}  // namespace flash
