// The sound pop-up of the volume button: an option-click mutes while the button is held; a click
// opens a vertical slider in a window of its own left of the button and tracks it until the
// release, the volume following the pointer through action 14.
#include <algorithm>

#include "controller/common/std_bar.h"
#include "controller/input/input.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_control.h"

namespace {

constexpr UInt32 kShift = 0x200, kOption = 0x800;
constexpr SInt16 kFullVolume = 0x100;
// How far outside the slider the pointer may go before the change is cancelled.
constexpr SInt16 kHotMargin = 15;
constexpr RGBColor kBlack{0, 0, 0}, kWhite{0xFFFF, 0xFFFF, 0xFFFF};

void* AsParam(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Option-click: the volume's sign flips while the pointer is on the button.
void MuteWhilePressed(StdPlayerInstance* r, Point where) {
    r->stateFlags |= kStateVolumeMuteTracking;
    SInt16 v = 0;
    internalDoAction(r, kMCActionGetVolume, &v);
    if (!StdPlayerValid(r)) return;
    trackPtInRect(r, kBarPartVolume, kMCActionSetVolume, AsParam(static_cast<UInt16>(-v)), kMCActionSetVolume,
                  AsParam(static_cast<UInt16>(v)), where, false, false, false);
    if (StdPlayerValid(r)) r->stateFlags &= ~kStateVolumeMuteTracking;
}

struct Slider {
    PicHandle slider = nullptr, thumb = nullptr;
    SInt16 W = 0, H = 0, T = 0, TW = 0, L = 0;
    SInt32 max = kFullVolume;
    ~Slider() {
        if (slider) KillPicture(slider);
        if (thumb) KillPicture(thumb);
    }
    // The thumb's top for a volume of the range.
    SInt16 ThumbTop(SInt32 volume) const { return static_cast<SInt16>(T / 2 + L - L * volume / max - 2); }
};

// The slider, its tick marks with shift and the thumb at the volume, composed in the world and
// copied to the window.
void DrawSlider(const Slider& s, GWorldPtr world, WindowRef window, SInt32 volume, bool ticks) {
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    const Rect frame{0, 0, s.H, s.W};
    DrawPicture(s.slider, &frame);
    if (ticks) {
        RGBForeColor(&kBlack);
        for (SInt16 y : {static_cast<SInt16>(s.H / 3), static_cast<SInt16>(2 * s.H / 3)}) {
            MoveTo(0, y);
            LineTo(0, y);
            MoveTo(static_cast<SInt16>(s.W - 1), y);
            LineTo(static_cast<SInt16>(s.W - 1), y);
        }
    }
    const SInt16 left = static_cast<SInt16>((s.W - s.TW) / 2), top = s.ThumbTop(volume);
    const Rect thumb{top, left, static_cast<SInt16>(top + s.T), static_cast<SInt16>(left + s.TW)};
    DrawPicture(s.thumb, &thumb);
    // The window shows the world's pixels as they are: every pixel opaque.
    PixMapHandle pm = GetGWorldPixMap(world);
    auto* base = reinterpret_cast<UInt8*>(GetPixBaseAddr(pm));
    const int32_t rowBytes = GetPixRowBytes(pm);
    for (SInt16 y = 0; base && y < s.H; ++y)
        for (SInt16 x = 0; x < s.W; ++x) base[y * rowBytes + x * 4] = 0xFF;
    SetPortWindowPort(window);
    RGBForeColor(&kBlack);
    RGBBackColor(&kWhite);
    CGrafPtr port = GetWindowPort(window);
    CopyBits(pm, GetPortPixMap(port), &frame, &frame, kSrcCopyMode, nullptr);
    PWFlushPortBuffer(port, nullptr);
    SetGWorld(savedPort, savedDevice);
}

}  // namespace

void doVolumePopUp(StdPlayerInstance* r, Point where, UInt32 modifiers) {
    if (r->noUserInput) return;
    if (modifiers & kOption) {
        MuteWhilePressed(r, where);
        return;
    }
    Slider s;
    if (BarGetInterfaceElement(r, kMCInterfaceElementVolumeSlider, &s.slider) != kErrNone || !s.slider) return;
    if (BarGetInterfaceElement(r, kMCInterfaceElementVolumeThumb, &s.thumb) != kErrNone || !s.thumb) return;
    Rect sf{}, tf{};
    if (!VYGetPictureFrame(s.slider, &sf) || !VYGetPictureFrame(s.thumb, &tf)) return;
    s.W = static_cast<SInt16>(sf.right - sf.left);
    s.H = static_cast<SInt16>(sf.bottom - sf.top);
    s.T = static_cast<SInt16>(tf.bottom - tf.top);
    s.TW = static_cast<SInt16>(tf.right - tf.left);
    s.L = static_cast<SInt16>(s.H - 2 * s.T + (s.T & 1) + 4);
    if (s.W <= 0 || s.H <= 0 || s.T <= 0 || s.L <= 0) return;
    const bool shift = (modifiers & kShift) != 0;
    s.max = shift ? 3 * kFullVolume : kFullVolume;

    // The button and the click in global coordinates.
    Rect button = r->partRects[kBarPartVolume];
    button = Rect{static_cast<SInt16>(button.top + 1), static_cast<SInt16>(button.left + 1),
                  static_cast<SInt16>(button.bottom - 1), static_cast<SInt16>(button.right - 1)};
    const SInt16 localTop = button.top;
    Point corner{button.top, button.left}, click = where;
    viewLocalToGlobal(r, &corner, kMCViewController);
    viewLocalToGlobal(r, &click, kMCViewController);

    // The volume the slider starts at, and the one a cancelled drag goes back to: the movie's own,
    // which may lie outside the slider's range (louder, or muted).
    SInt16 original = 0;
    internalDoAction(r, kMCActionGetVolume, &original);
    if (!StdPlayerValid(r)) return;
    SInt32 v0 = std::max<SInt32>(original, 0);
    if (v0 > s.max) v0 = s.max - 1;

    // Left of the button, the thumb of the starting volume level with the pointer.
    Rect rect{};
    rect.right = static_cast<SInt16>(corner.h - 2);
    rect.left = static_cast<SInt16>(rect.right - s.W);
    rect.top = static_cast<SInt16>(corner.v - (s.T + (s.L - s.L * v0 / s.max) + (localTop - where.v) + 1));
    rect.bottom = static_cast<SInt16>(rect.top + s.H);
    pinToDeviceRect(&rect, click);

    GWorldPtr world = nullptr;
    const Rect frame{0, 0, s.H, s.W};
    if (NewGWorld(&world, 32, &frame, nullptr, nullptr, 0x2000) != kErrNone || !world) return;
    WindowRef window = nullptr;
    if (CreateNewWindow(kHelpWindowClass, kWindowNoAttributes, &rect, &window) != kErrNone || !window) {
        DisposeGWorld(world);
        return;
    }
    BringToFront(window);
    ShowWindow(window);
    LockPixels(GetGWorldPixMap(world));

    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    Rect hot{static_cast<SInt16>(-kHotMargin), static_cast<SInt16>(-kHotMargin), static_cast<SInt16>(s.H + kHotMargin),
             s.W};
    bool entered = false, first = true;
    SInt32 shown = 0, applied = original;
    StdPlayerHold(r);
    while (StdPlayerValid(r)) {
        SetPortWindowPort(window);
        Point pt{};
        GetMouse(&pt);
        SInt32 volume = 0, thumb = v0;
        if (PtInRect(pt, &hot)) {
            if (!entered) {
                entered = true;
                hot.right = static_cast<SInt16>(hot.right + kHotMargin);
            }
            volume = std::clamp<SInt32>(s.max - s.max * (pt.v - s.T) / s.L, 0, s.max);
            thumb = volume;
        } else {
            volume = original;
        }
        if (first || thumb != shown) {
            DrawSlider(s, world, window, thumb, shift);
            shown = thumb;
        }
        if (first) {
            r->barDrawState = 1;
            updateControllerPart(r, kBarPartVolume, true);
            if (!StdPlayerValid(r)) break;
            r->barDrawState = 0;
            first = false;
        } else if (volume != applied) {
            MCDoAction(r->selfInstance, kMCActionSetVolume, AsParam(static_cast<UInt16>(volume)));
            if (!StdPlayerValid(r)) break;
            applied = volume;
        }
        MCIdle(r->selfInstance);
        if (!StdPlayerValid(r)) break;
        if (!VYTrackStillDown()) break;
    }
    SendBehind(window, nullptr);
    DisposeWindow(window);
    UnlockPixels(GetGWorldPixMap(world));
    DisposeGWorld(world);
    SetGWorld(savedPort, savedDevice);
    if (StdPlayerValid(r)) updateControllerPart(r, kBarPartVolume, true);
    StdPlayerRelease(r);
}
