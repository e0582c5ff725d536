/*
 * Shows a live preview of a video channel in a settings dialog, with a second picture derived from
 * it alongside, and saves and restores the channel's source settings. Installing points the
 * channel at the dialog and starts the preview; idle events then fetch frames and, when drawing
 * off screen, copy them to the dialog with a compressed or scope rendering. The chosen view, the
 * two off-screen worlds and their places are kept in the channel's record, and LayOutViews brings
 * them into step. Removal must follow installation, since it stops the preview and restores the
 * usage saved there. Settings travel as tagged user data items.
 */
#include "SeqGrab/video/panel/sg_video_panel.h"

#include <algorithm>
#include <cstring>

#include "SeqGrab/video/panel/sg_video_panel_resources.h"
#include "SeqGrab/video/panel/sg_video_scopes.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/text_utils.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"
#include "host/text/port_text.h"

namespace {

constexpr uint16_t kUpdateEvent = 6;
constexpr SInt16 kActiveThemeState = 1;
// Tags of the saved items. SGVideoPanelGetSettings writes them and SGVideoPanelSetSettings looks
// them up, so changing one cuts off settings that were saved under it before.
constexpr OSType kDigitizerItem = FourCC("vdig");
constexpr OSType kNameItem = FourCC("name");
constexpr OSType kDeviceNameItem = FourCC("dnam");
constexpr OSType kDeviceIDItem = FourCC("duid");
constexpr OSType kInputIDItem = FourCC("iuid");
constexpr OSType kRectsItem = FourCC("vrct");
constexpr OSType kMatrixItem = FourCC("mtrx");
constexpr OSType kClipItem = FourCC("clip");
constexpr OSType kChunkItem = FourCC("vchk");
// The digitizer's capture-state calls around trying a candidate.
constexpr uint32_t kCaptureStateStarting = 64;
constexpr uint32_t kCaptureStateEnding = 128;

Rect ItemRect(DialogRef dialog, int16_t item) {
    Rect box{};
    VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
    return box;
}
Rect Inset(Rect r, int16_t by) {
    r.top = static_cast<int16_t>(r.top + by);
    r.left = static_cast<int16_t>(r.left + by);
    r.bottom = static_cast<int16_t>(r.bottom - by);
    r.right = static_cast<int16_t>(r.right - by);
    return r;
}
int16_t Width(const Rect& r) { return static_cast<int16_t>(r.right - r.left); }
int16_t Height(const Rect& r) { return static_cast<int16_t>(r.bottom - r.top); }

void SetForeClassic(int32_t n) {
    const RGBColor c = SGClassicColour(n);
    RGBForeColor(&c);
}
void SetBackClassic(int32_t n) {
    const RGBColor c = SGClassicColour(n);
    RGBBackColor(&c);
}
// CopyBits tints the picture with the port's foreground and background colours, so this has to be
// in force before a copy if the colours are to come out unchanged.
void BlackOnWhite() {
    SetForeClassic(33);
    SetBackClassic(30);
}

// Paints the area blue and draws the string in white, centred and wrapped inside it inset by 20.
void DrawAreaText(SGVideoRecord* r, const Rect& area, int16_t index) {
    Str255 text{};
    GetComponentIndString(r->self, text, kSGVideoPanelResourceID, index);
    // EraseRect fills with the background colour, which is why the blue is set as background and
    // not as foreground.
    SetBackClassic(409);
    EraseRect(&area);
    SetForeClassic(30);
    const Rect box = Inset(area, 20);
    VYDrawThemeTextBox(text, kVYThemeCurrentPortFont, kActiveThemeState, true, &box, 1, false);
    // The port is left black on white and not as it was found; callers that care about font and
    // size save those themselves.
    BlackOnWhite();
}

// On failure the value is left untouched, so callers preset it to 1, the first menu item.
VYStatus ItemControlValue(DialogRef dialog, int16_t item, int32_t* value) {
    VYControlHandle control = nullptr;
    if (VYStatus err = GetDialogItemAsControl(dialog, item, &control)) return err;
    *value = GetControlValue(control);
    return kErrNone;
}

// True for the compressed view and those after it, up to the count; the live view can do without
// worlds.
bool NeedsWorlds(int32_t view) { return view >= kSGVideoViewCompressed && view < kSGVideoViewCount; }

// The preview place of the channel in this dialog.
Rect PreviewPlace(SGChannel channel, DialogRef dialog, int16_t offset) {
    Rect source{}, video{};
    SGGetSrcVideoBounds(channel, &source);
    // With no video rectangle to be had, or an empty one, the whole source is shown.
    if (SGGetVideoRect(channel, &video) != kErrNone || EmptyRect(&video)) video = source;
    // The item's box is taken in by one pixel so the picture stays clear of its edge.
    return SGVideoPanelPreviewPlace(Inset(ItemRect(dialog, static_cast<int16_t>(offset + kSGVideoPanelPreviewItem)), 1),
                                    source, video);
}

// The two worlds are made and dropped as a pair. Nulling the fields makes a second call harmless
// and tells LayOutViews to make new ones.
void DisposeWorlds(SGVideoRecord* r) {
    if (r->panelVideoGWorld) DisposeGWorld(r->panelVideoGWorld);
    if (r->panelScopeGWorld) DisposeGWorld(r->panelScopeGWorld);
    r->panelVideoGWorld = r->panelScopeGWorld = nullptr;
}

GWorldPtr NewWorldOver(const Rect& r) {
    // A world has its own coordinates starting at 0, 0: a place with top 10, left 20, bottom 130
    // and right 180 gives bounds of 0, 0, 120, 160. An empty place gives no world.
    const Rect bounds{0, 0, Height(r), Width(r)};
    GWorldPtr world = nullptr;
    if (EmptyRect(&bounds) || VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0x1000) != kErrNone)
        return nullptr;
    // The pixels are locked once here, and nothing in the panel unlocks them before the world is
    // disposed.
    LockPixels(GetGWorldPixMap(world));
    return world;
}

// A view of 2 x 2 pixels or more: the histograms and the parade divide by the width less one.
bool WorldsUsable(const SGVideoRecord* r) {
    if (!r->panelVideoGWorld || !r->panelScopeGWorld) return false;
    Rect b{};
    GetPortBounds(r->panelScopeGWorld, &b);
    return Width(b) >= 2 && Height(b) >= 2;
}

// Works out where both pictures go, remakes the worlds if their places changed, and points the
// channel at either the video world or the dialog. It runs at install, when the layout is stale,
// and when a menu choice switches between live and off-screen drawing.
void LayOutViews(SGVideoRecord* r, SGChannel channel, DialogRef dialog, int16_t offset) {
    Rect place = PreviewPlace(channel, dialog, offset);
    const Rect preview = ItemRect(dialog, static_cast<int16_t>(offset + kSGVideoPanelPreviewItem));
    const Rect scope = ItemRect(dialog, static_cast<int16_t>(offset + kSGVideoPanelScopeItem));
    Rect place2 = place;
    // The scope picture has the preview's size and the same position within its own item. If the
    // preview item starts at left 10 and the scope item at left 200, the place moves right by 190.
    OffsetRect(&place2, static_cast<int16_t>(scope.left - preview.left), static_cast<int16_t>(scope.top - preview.top));
    // The channel is paused while its drawing target may be disposed and replaced. The resume near
    // the end pairs with this, so no early return belongs in between.
    SGPause(channel, 1);
    int32_t value = 1;
    ItemControlValue(dialog, static_cast<int16_t>(offset + kSGVideoPanelViewMenuItem), &value);
    // Menu items count from 1 and views from 0, so item 3 selects view 2.
    r->panelView = value - 1;
    Rect scopeBounds{};
    if (r->panelScopeGWorld) GetPortBounds(r->panelScopeGWorld, &scopeBounds);
    // Worlds that still match the place and size are kept. Checking the world's own bounds as well
    // as the stored place catches a pair that was made for another size.
    if (!r->panelScopeGWorld || !EqualRect(&place2, &r->panelScopeRect) || Width(scopeBounds) != Width(place2) ||
        Height(scopeBounds) != Height(place2)) {
        DisposeWorlds(r);
        r->panelVideoRect = place;
        r->panelVideoGWorld = NewWorldOver(place);
        r->panelScopeRect = place2;
        r->panelScopeGWorld = NewWorldOver(place2);
    }
    CGrafPtr dialogPort = GetDialogPort(dialog);
    bool offscreen = false;
    if (WorldsUsable(r)) {
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(r->panelVideoGWorld, nullptr);
        Rect all{};
        GetPortBounds(r->panelVideoGWorld, &all);
        const SInt16 font = GetPortTextFont(r->panelVideoGWorld), size = GetPortTextSize(r->panelVideoGWorld);
        TextFont(0);
        TextSize(0);
        TextMode(kSrcCopyMode);
        // The text is drawn into the video world itself, where it stays until a frame is drawn
        // over it.
        DrawAreaText(r, all, kSGVideoPanelBehindVideoText);
        TextFont(font);
        TextSize(size);
        SetGWorld(savedPort, savedDevice);
        // Drawing goes off screen only for a view other than the live one, and only if the channel
        // accepts the world. In the remaining cases the channel draws straight into the dialog.
        if (r->panelView != kSGVideoViewLive)
            offscreen = SGSetGWorld(r->target, r->panelVideoGWorld, nullptr) == kErrNone;
    }
    if (!offscreen) SGSetGWorld(r->target, dialogPort, GetMainDevice());
    // SGVideoPanelEvent copies from the worlds only when this is set, and SGVideoPanelItem
    // compares it with the chosen view to decide on a new layout.
    r->panelDrawsOffscreen = offscreen;
    WindowRef window = GetDialogWindow(dialog);
    const Rect menu = ItemRect(dialog, static_cast<int16_t>(offset + kSGVideoPanelViewMenuItem));
    InvalWindowRect(window, &menu);
    // Drawing off screen, the channel's bounds are the world's own.
    if (offscreen) OffsetRect(&place, static_cast<int16_t>(-place.left), static_cast<int16_t>(-place.top));
    Rect bounds{};
    SGGetChannelBounds(channel, &bounds);
    // Bounds that already match are not set again, which spares the channel a change and the
    // preview a redraw.
    if (!EqualRect(&bounds, &place)) {
        InvalWindowRect(window, &preview);
        SGSetChannelBounds(channel, &place);
    }
    SGPause(channel, 0);
    SGVideoPanelBuildSummary(r);
}

// The compressed view: the frame through the channel's compressor and back; the frame itself when
// either way fails.
void RenderCompressed(SGVideoRecord* r) {
    PixMapHandle src = GetGWorldPixMap(r->panelVideoGWorld), dst = GetGWorldPixMap(r->panelScopeGWorld);
    Rect srcRect{}, dstRect{};
    GetPortBounds(r->panelVideoGWorld, &srcRect);
    GetPortBounds(r->panelScopeGWorld, &dstRect);
    bool shown = false;
    int32_t size = 0;
    if (GetMaxCompressionSize(src, &srcRect, r->compressDepth, r->spatialQuality, r->compressorType, nullptr, &size) !=
        kErrNone)
        size = (VYGetPixMapHandleRowBytes(src) & 0x3FFF) * Height(srcRect);
    // The bound on size keeps the four added bytes from overflowing. A failed estimate or
    // allocation leaves data null, and the plain copy below takes over.
    Handle data = size >= 0 && size < INT32_MAX - 4 ? NewHandle(size + 4) : nullptr;
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(86));
    if (data && desc) {
        // The compressor gets the bare pointer, so the block must not move during the calls.
        HLock(data);
        if (FCompressImage(src, &srcRect, r->compressDepth, r->spatialQuality, r->compressorType, nullptr, nullptr,
                           0x8000, size + 4, nullptr, nullptr, desc, *data) == kErrNone &&
            DecompressImage(*data, desc, dst, nullptr, &dstRect, kSrcCopyMode, nullptr) == kErrNone)
            shown = true;
    }
    DisposeHandle(data);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    if (!shown) CopyBits(src, dst, &srcRect, &dstRect, kSrcCopyMode, nullptr);
}

// The view menu from its 'MENU' bytes: its ID, the count, the counted texts.
VYMenuHandle MenuFromBytes(Handle bytes) {
    // The bytes hold a 16-bit big-endian ID, a count at offset 2 and the counted texts from offset
    // 3, so fewer than 3 bytes cannot be a menu.
    const auto* p = reinterpret_cast<const uint8_t*>(*bytes);
    const auto size = static_cast<size_t>(GetHandleSize(bytes));
    if (size < 3) return nullptr;
    VYMenuHandle menu = NewMenu(static_cast<SInt16>(LoadBE16(p)), nullptr);
    if (!menu) return nullptr;
    size_t at = 3;
    // Each text must end within the handle: with 10 bytes in all and a text starting at 6, its
    // length may be 3 at most. A count larger than the texts present just ends the loop early.
    for (unsigned i = 0; i < p[2] && at < size && p[at] < size - at; ++i) {
        AppendMenu(menu, p + at);
        at += size_t(p[at]) + 1;
    }
    return menu;
}

// The parts of box outside shown erased.
void EraseOutside(const Rect& box, const Rect& shown) {
    Rect in{};
    // With no overlap there is nothing to spare, so the whole box is erased.
    if (!SectRect(&box, &shown, &in)) {
        EraseRect(&box);
        return;
    }
    // The bands above and below span the full width, and those at the sides only the height
    // between them. Together they cover the box around the picture without overlapping or touching
    // it.
    const Rect parts[] = {{box.top, box.left, in.top, box.right},
                          {in.bottom, box.left, box.bottom, box.right},
                          {in.top, box.left, in.bottom, in.left},
                          {in.top, in.right, in.bottom, box.right}};
    for (const Rect& r : parts)
        if (!EmptyRect(&r)) EraseRect(&r);
}

// Replaces the first occurrence of the token. Munger answers with a negative offset when the token
// is absent, which is not an error here. An empty string has length 0 but a valid pointer, so the
// token is simply deleted.
VYStatus Replace(Handle text, const char* token, ConstStringPtr with) {
    const auto found = Munger(text, 0, token, static_cast<int32_t>(std::strlen(token)), with + 1, with[0]);
    return found < 0 ? kErrNone : MemError();
}

}  // namespace

Rect SGVideoPanelPreviewPlace(const Rect& frame, const Rect& sourceBounds, const Rect& videoRect) {
    const int32_t sw = Width(sourceBounds), sh = Height(sourceBounds);
    // An empty source would mean dividing by zero below, so the frame itself is returned.
    if (sw <= 0 || sh <= 0 || EmptyRect(&frame)) return frame;
    const Fixed sx = FixRatio(Width(frame), sw), sy = FixRatio(Height(frame), sh);
    // The smaller of the two scales makes both dimensions fit; the larger would spill over one
    // edge.
    const Fixed scale = std::min(sx, sy);
    // Both rectangles relative to the source's top-left, scaled keeping their top-left.
    Rect source{0, 0, static_cast<int16_t>(FixMul(scale, sh)), static_cast<int16_t>(FixMul(scale, sw))};
    Rect video{static_cast<int16_t>(videoRect.top - sourceBounds.top),
               static_cast<int16_t>(videoRect.left - sourceBounds.left), 0, 0};
    video.bottom = static_cast<int16_t>(video.top + FixMul(scale, Height(videoRect)));
    video.right = static_cast<int16_t>(video.left + FixMul(scale, Width(videoRect)));
    Rect placed = source;
    OffsetRect(&placed, static_cast<int16_t>(((frame.left + frame.right) - (source.left + source.right)) / 2),
               static_cast<int16_t>(frame.top - source.top));
    // The matrix that carries the scaled source to its final place moves the video rectangle along
    // with it, so the two keep their relation.
    MatrixRecord m{};
    RectMatrix(&m, &source, &placed);
    TransformRect(&m, &video, nullptr);
    return video;
}

VYStatus SGVideoPanelGetDitl(SGVideoRecord* r, Handle* ditl) {
    if (!ditl) return kErrParam;
    // Every failure is reported as -192, whereas SGVideoPanelGetDITLForSize passes on the error it
    // receives.
    return GetComponentResource(r->self, FourCC("DITL"), kSGVideoPanelResourceID, ditl) == kErrNone ? kErrNone : -192;
}

VYStatus SGVideoPanelGetDITLForSize(SGVideoRecord* r, Handle* ditl, Point* size) {
    if (!ditl || !size) return kErrParam;
    // The size serves as a request code: -1, -1 fetches the 'DITL' item list and -2, -2 the 'dito'
    // one. Actual dimensions are refused, and the caller's size is not changed.
    if (size->h == -1 && size->v == -1) return GetComponentResource(r->self, FourCC("DITL"), kSGVideoPanelResourceID, ditl);
    if (size->h == -2 && size->v == -2) return GetComponentResource(r->self, FourCC("dito"), kSGVideoPanelResourceID, ditl);
    return kErrBadComponentSelector;
}

VYStatus SGVideoPanelCanRun(SGVideoRecord*, SGChannel) { return kErrNone; }

// Switches the channel to previewing in the dialog, fills the view menu, lays out the pictures and
// starts the preview. The order counts: target, usage and bounds are all settled before the
// channel is prepared.
VYStatus SGVideoPanelInstall(SGVideoRecord* r, SGChannel channel, DialogRef dialog, int16_t offset) {
    if (!dialog || !channel) return kErrParam;
    SGSetGWorld(r->target, GetDialogPort(dialog), GetMainDevice());
    r->panelDrawsOffscreen = 0;
    int32_t usage = 0;
    SGGetChannelUsage(r->target, &usage);
    // Kept so that SGVideoPanelRemove can put the channel's own usage back after the preview-only
    // usage set next.
    r->panelSavedUsage = static_cast<uint32_t>(usage);
    SGSetChannelUsage(r->target, kSGUsagePreview);
    // The view menu's items.
    VYControlHandle menu = nullptr;
    if (GetDialogItemAsControl(dialog, static_cast<int16_t>(offset + kSGVideoPanelViewMenuItem), &menu) == kErrNone &&
        !GetControlPopupMenuHandle(menu)) {
        Handle bytes = nullptr;
        if (GetComponentResource(r->self, FourCC("MENU"), kSGVideoPanelResourceID, &bytes) == kErrNone) {
            if (VYMenuHandle m = MenuFromBytes(bytes)) {
                // A menu left from an earlier install is dropped before the record takes the new
                // one, as the record holds only one.
                DisposeMenu(r->panelViewMenu);
                r->panelViewMenu = m;
                SetControlPopupMenuHandle(menu, m);
                SetControlMaximum(menu, CountMenuItems(m));
            }
            DisposeHandle(bytes);
        }
    }
    // The preview shows the picture unclipped; a clip set on the channel earlier is removed.
    SGSetChannelClip(channel, nullptr);
    const Rect place = PreviewPlace(channel, dialog, offset);
    SGSetChannelBounds(channel, &place);
    LayOutViews(r, channel, dialog, offset);
    r->panelInputStandard = SGVideoInputStandard(r);
    // LayOutViews has just run, so the first idle event need not lay out everything again.
    r->panelLayoutStale = 0;
    // Prepares for preview only, not for recording.
    VYStatus err = SGPrepare(r->target, 1, 0);
    if (err == kErrNone) err = SGStartPreview(r->target);
    return err;
}

// Acts on update events for this dialog's window and on null events; others pass by. The handled
// flag is not set, and every path after the port is saved has to restore it before returning.
VYStatus SGVideoPanelEvent(SGVideoRecord* r, SGChannel channel, DialogRef dialog, int16_t offset, EventRecord* event,
                           int16_t*, Boolean*) {
    if (!dialog || !event) return kErrNone;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    CGrafPtr port = GetDialogPort(dialog);
    SetGWorld(port, nullptr);
    WindowRef window = GetDialogWindow(dialog);
    const auto item = [&](int16_t n) { return static_cast<int16_t>(offset + n); };
    if (event->what == kUpdateEvent && event->message == reinterpret_cast<uintptr_t>(window)) {
        if (RgnHandle update = NewRgn()) {
            // The grabber is given the window's own update region, so it can tell which parts need
            // redrawing.
            GetWindowRegion(window, kWindowUpdateRgn, update);
            SGUpdate(r->grabber, update);
            DisposeRgn(update);
        }
        // Repeats the shift used by LayOutViews to find the scope place, so a message covers the
        // area the scope picture would take.
        Rect area = PreviewPlace(channel, dialog, offset);
        const Rect preview = ItemRect(dialog, item(kSGVideoPanelPreviewItem));
        const Rect scope = ItemRect(dialog, item(kSGVideoPanelScopeItem));
        OffsetRect(&area, static_cast<int16_t>(scope.left - preview.left), static_cast<int16_t>(scope.top - preview.top));
        // Zero means that a rendered picture belongs in the scope area and the next idle event
        // will paint it; otherwise the text says why none is there.
        int16_t text = 0;
        if (r->panelView == kSGVideoViewLive) text = kSGVideoPanelLiveText;
        else if (NeedsWorlds(r->panelView) && !WorldsUsable(r)) text = kSGVideoPanelNoWorldsText;
        else if (!r->panelDrawsOffscreen) text = kSGVideoPanelNotOffscreenText;
        if (text) {
            const SInt16 font = GetPortTextFont(port), size = GetPortTextSize(port);
            DrawAreaText(r, area, text);
            TextFont(font);
            TextSize(size);
        }
        // Both items count as drawn now, so they do not cause another update event.
        ValidWindowRect(window, &preview);
        ValidWindowRect(window, &scope);
        SetGWorld(savedPort, savedDevice);
        return kErrNone;
    }
    // Only null events, whose code is 0, go on to fetch frames.
    if (event->what != 0) {
        SetGWorld(savedPort, savedDevice);
        return kErrNone;
    }
    bool relaid = false;
    // A stale layout is redone before the frame is fetched, so that no frame is drawn to the old
    // places. The margins around the pictures are cleared too, since the new ones may be smaller.
    if (r->panelLayoutStale) {
        r->panelLayoutStale = 0;
        LayOutViews(r, channel, dialog, offset);
        relaid = true;
        for (int16_t n : {kSGVideoPanelPreviewItem, kSGVideoPanelScopeItem}) {
            const Rect box = ItemRect(dialog, item(n));
            const Rect shown = n == kSGVideoPanelPreviewItem ? r->panelVideoRect : r->panelScopeRect;
            EraseOutside(box, shown);
            InvalWindowRect(window, &box);
        }
        r->panelInputStandard = SGVideoInputStandard(r);
    }
    // Comparing with the values noted last time catches a change of compressor made elsewhere, so
    // the summary follows it.
    if (r->compressorType != r->panelNotedCompressorType ||
        r->useDigitizerCompression != r->panelNotedDigitizerCompression) {
        r->panelNotedCompressorType = r->compressorType;
        r->panelNotedDigitizerCompression = r->useDigitizerCompression;
        // LayOutViews already rebuilt the summary if it ran in this same event.
        if (!relaid) SGVideoPanelBuildSummary(r);
    }
    // Frames are copied only after a successful idle call and while the channel draws into the
    // worlds; in the live view the channel has already drawn in the dialog itself.
    if (SGIdle(r->target) == kErrNone && r->panelDrawsOffscreen && WorldsUsable(r)) {
        RGBColor fore{}, back{};
        GetForeColor(&fore);
        GetBackColor(&back);
        BlackOnWhite();
        PixMapHandle dst = GetPortPixMap(port);
        Rect bounds{};
        GetPortBounds(r->panelVideoGWorld, &bounds);
        CopyBits(GetGWorldPixMap(r->panelVideoGWorld), dst, &bounds, &r->panelVideoRect, kSrcCopyMode, nullptr);
        if (r->panelView == kSGVideoViewCompressed) RenderCompressed(r);
        else SGRenderScopeView(r->panelView, r->panelVideoGWorld, r->panelScopeGWorld);
        GetPortBounds(r->panelScopeGWorld, &bounds);
        // Set again, so the copy does not depend on the colours the rendering just above left
        // behind.
        BlackOnWhite();
        CopyBits(GetGWorldPixMap(r->panelScopeGWorld), dst, &bounds, &r->panelScopeRect, kSrcCopyMode, nullptr);
        RGBForeColor(&fore);
        RGBBackColor(&back);
    }
    SetGWorld(savedPort, savedDevice);
    return kErrNone;
}

VYStatus SGVideoPanelItem(SGVideoRecord* r, SGChannel channel, DialogRef dialog, int16_t offset, int16_t item) {
    if (item != offset + kSGVideoPanelViewMenuItem) return kErrNone;
    int32_t value = 1;
    if (ItemControlValue(dialog, item, &value) != kErrNone) return kErrNone;
    r->panelView = value - 1;
    // A new layout is needed only when the choice does not match the way the channel draws now.
    // Moving from one scope to another just changes panelView, and the next idle event draws the
    // new one.
    if ((r->panelView != kSGVideoViewLive) != (r->panelDrawsOffscreen != 0)) LayOutViews(r, channel, dialog, offset);
    return kErrNone;
}

VYStatus SGVideoPanelRemove(SGVideoRecord* r, SGChannel, DialogRef dialog, int16_t offset) {
    // The view menu made at install goes with the pane.
    VYControlHandle menu = nullptr;
    // The control must let go of the menu before it is disposed, and only if it still holds the
    // one made here.
    if (dialog && GetDialogItemAsControl(dialog, static_cast<int16_t>(offset + kSGVideoPanelViewMenuItem), &menu) ==
                      kErrNone && r->panelViewMenu && GetControlPopupMenuHandle(menu) == r->panelViewMenu)
        SetControlPopupMenuHandle(menu, nullptr);
    DisposeMenu(r->panelViewMenu);
    r->panelViewMenu = nullptr;
    // The preview is stopped and released before the usage is changed back.
    SGStop(r->target);
    SGRelease(r->target);
    return SGSetChannelUsage(r->target, static_cast<int32_t>(r->panelSavedUsage));
}

// ---- The summary ----

namespace {

// The name of the compressor of that type: the codec information's type name when no other compressor
// has the subtype, else the component's name; the first name found wins.
void CompressorName(SGVideoRecord* r, Str255 name) {
    name[0] = 0;
    ComponentDescription looking{FourCC("imco"), 0, 0, 0, 0x20000000};
    Handle list = r->useDigitizerCompression ? SGVideoDigitizerCompressionTypes(r) : nullptr;
    // The digitizer's compression records: codec word, type, type name, name.
    const auto entries = [&](auto visit) {
        if (!list) return;
        const auto n = static_cast<size_t>(GetHandleSize(list)) / kVYDigiCompressionEntrySize;
        for (size_t i = 0; i < n; ++i) {
            const auto* e = reinterpret_cast<const uint8_t*>(*list) + i * kVYDigiCompressionEntrySize;
            if (visit(LoadBE32(e + kVYDigiEntryCodec), LoadBE32(e + kVYDigiEntryType), e + kVYDigiEntryTypeName,
                      e + kVYDigiEntryName))
                return;
        }
    };
    // If the digitizer's record for this type names a codec, the component search is narrowed to
    // that subtype; otherwise it covers all compressors.
    entries([&](uint32_t codec, OSType type, const uint8_t*, const uint8_t*) {
        if (type != r->compressorType || !codec) return false;
        looking.componentSubType = type;
        return true;
    });
    Handle container = nullptr;
    // Supplies the codec information by asking the component itself. The instance is closed before
    // the error is tested, so a failed query does not leave it open.
    const auto missing = [](Component c, OSType, SInt16, void*, Handle* out) -> VYStatus {
        ComponentInstance ci = nullptr;
        if (VYStatus err = OpenAComponent(c, &ci)) return err;
        CodecInfo info{};
        VYStatus err = ImageCodecGetCodecInfo(ci, &info);
        CloseComponent(ci);
        if (err) return err;
        return PtrToHand(&info, out, sizeof info);
    };
    if (GetComponentPublicResourceList(FourCC("cdci"), 1, 0, &looking, missing, nullptr, &container) == kErrNone &&
        container) {
        const int16_t count = VYCountChildrenOfType(container, kParentAtomIsContainer, FourCC("comp"));
        // The loop ends at the first component that yields a name that is not empty.
        for (int16_t i = 1; i <= count && name[0] == 0; ++i) {
            VYAtomID id = 0;
            if (!VYFindChildByIndex(container, kParentAtomIsContainer, FourCC("comp"), i, &id)) continue;
            // The atom's ID carries the component reference. Going through an unsigned 32-bit
            // value keeps an ID with its top bit set from being sign-extended into a different
            // pointer.
            const Component c = reinterpret_cast<Component>(static_cast<uintptr_t>(static_cast<uint32_t>(id)));
            ComponentDescription d{};
            if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
            if (d.componentSubType != r->compressorType) continue;
            if (looking.componentManufacturer && looking.componentManufacturer != d.componentManufacturer) continue;
            const ComponentDescription same{FourCC("imco"), d.componentSubType, 0, 0, 0x20000000};
            const VYAtom comp = VYFindChildByIndex(container, kParentAtomIsContainer, FourCC("comp"), i, nullptr);
            const VYAtom info = comp ? VYFindChildByID(container, comp, FourCC("cdci"), 1, nullptr) : 0;
            uint8_t bytes[sizeof(CodecInfo)]{};
            SInt32 got = 0;
            // The type name serves only when a single component has this subtype; with several it
            // could not tell them apart, so the component's own name is used.
            if (CountComponents(&same) <= 1 && info &&
                VYCopyAtomDataToPtr(container, info, false, sizeof bytes, bytes, &got) == kErrNone && got > 0) {
                // The information starts with a counted name of up to 31 characters. The length is
                // also held to the bytes received: with 20 bytes, 19 characters at most.
                const size_t n = std::min<size_t>(bytes[0], std::min<size_t>(31, static_cast<size_t>(got) - 1));
                name[0] = static_cast<uint8_t>(n);
                std::memcpy(name + 1, bytes + 1, n);
            } else if (Handle h = NewHandle(0)) {
                if (GetComponentInfo(c, nullptr, h, nullptr, nullptr) == kErrNone && GetHandleSize(h) > 0) {
                    const auto* s = reinterpret_cast<const uint8_t*>(*h);
                    const size_t n = std::min<size_t>(s[0], static_cast<size_t>(GetHandleSize(h) - 1));
                    name[0] = static_cast<uint8_t>(n);
                    std::memcpy(name + 1, s + 1, n);
                }
                DisposeHandle(h);
            }
        }
        VYDisposeAtomContainer(container);
    }
    // The digitizer's own compression of that type, made by no codec, names itself.
    entries([&](uint32_t codec, OSType type, const uint8_t* typeName, const uint8_t* ownName) {
        if (codec || type != r->compressorType) return false;
        const uint8_t* from = typeName[0] ? typeName : ownName;
        // The extra 1 is the length byte, so at most 64 bytes are copied.
        std::memcpy(name, from, size_t(std::min<uint8_t>(from[0], 63)) + 1);
        return true;
    });
    DisposeHandle(list);
}

}  // namespace

// Builds two lines, one for the device and input and one for the compressor, and hands them to the
// grabber. After the first error the remaining steps are skipped, but both handles are still
// disposed.
VYStatus SGVideoPanelBuildSummary(SGVideoRecord* r) {
    Str255 device{}, input{};
    SGGetChannelDeviceAndInputNames(r->self, device, input, nullptr);
    Str255 line{};
    // The template that mentions an input is used only if both names are present.
    const bool both = device[0] && input[0];
    GetComponentIndString(r->self, line, kSGVideoPanelResourceID,
                          both ? kSGVideoPanelDeviceAndInputText : kSGVideoPanelDeviceText);
    Handle text = nullptr, compression = nullptr;
    VYStatus err = PtrToHand(line + 1, &text, line[0]);
    if (!err) err = Replace(text, "^0", device);
    // Looking for the second token is harmless with the device-only text, because Replace treats
    // an absent token as success.
    if (!err) err = Replace(text, "^1", input);
    const uint8_t cr = 13;
    if (!err) err = PtrAndHand(&cr, text, 1);
    Str255 name{};
    CompressorName(r, name);
    GetComponentIndString(r->self, line, kSGVideoPanelResourceID, kSGVideoPanelCompressionText);
    if (!err) err = PtrToHand(line + 1, &compression, line[0]);
    if (!err) err = Replace(compression, "^0", name);
    if (!err) err = PtrAndHand(&cr, compression, 1);
    if (!err) err = HandAndHand(compression, text);
    if (!err) err = SGSetSettingsSummary(r->grabber, text);
    DisposeHandle(compression);
    DisposeHandle(text);
    return err;
}

// ---- Settings ----

namespace {

// Copies a counted string out of a handle, trusting the length byte only as far as the handle
// reaches: in 5 bytes with a length byte of 9, 4 characters are taken. A null or empty handle
// gives an empty string.
void Counted(Str255 out, Handle h) {
    out[0] = 0;
    if (!h || GetHandleSize(h) < 1) return;
    const auto* s = reinterpret_cast<const uint8_t*>(*h);
    const size_t n = std::min<size_t>(s[0], static_cast<size_t>(GetHandleSize(h) - 1));
    out[0] = static_cast<uint8_t>(n);
    std::memcpy(out + 1, s + 1, n);
}
// A name kept in 64 bytes: a counted string of at most 63.
void Name64(uint8_t out[64], ConstStringPtr name) {
    // The unused tail is zeroed so that no stray memory ends up in the saved item.
    std::memset(out, 0, 64);
    out[0] = std::min<uint8_t>(name[0], 63);
    std::memcpy(out + 1, name + 1, out[0]);
}
// Saved numbers are big-endian whatever the machine, in the order top, left, bottom, right.
// LoadRect must read the same 8 bytes.
void StoreRect(uint8_t* p, const Rect& r) {
    StoreBE16(p, static_cast<uint16_t>(r.top));
    StoreBE16(p + 2, static_cast<uint16_t>(r.left));
    StoreBE16(p + 4, static_cast<uint16_t>(r.bottom));
    StoreBE16(p + 6, static_cast<uint16_t>(r.right));
}
Rect LoadRect(const uint8_t* p) {
    return {static_cast<int16_t>(LoadBE16(p)), static_cast<int16_t>(LoadBE16(p + 2)),
            static_cast<int16_t>(LoadBE16(p + 4)), static_cast<int16_t>(LoadBE16(p + 6))};
}
// Nine 32-bit values row by row, 36 bytes in all: index 5 is row 1, column 2. LoadMatrix is the
// exact reverse.
void StoreMatrix(uint8_t* p, const MatrixRecord& m) {
    for (int i = 0; i < 9; ++i)
        StoreBE32(p + 4 * i, static_cast<uint32_t>(m.matrix[i / 3][i % 3]));
}
MatrixRecord LoadMatrix(const uint8_t* p) {
    MatrixRecord m{};
    for (int i = 0; i < 9; ++i)
        m.matrix[i / 3][i % 3] = static_cast<Fixed>(LoadBE32(p + 4 * i));
    return m;
}
void StoreDescription(uint8_t* p, const ComponentDescription& d) {
    StoreBE32(p, d.componentType);
    StoreBE32(p + 4, d.componentSubType);
    StoreBE32(p + 8, d.componentManufacturer);
    StoreBE32(p + 12, d.componentFlags);
    StoreBE32(p + 16, d.componentFlagsMask);
}

// A settings item of exactly `size` bytes into out; false when it is missing or of another size.
bool ItemOfSize(UserData ud, OSType type, void* out, Size size) {
    Handle h = NewHandle(0);
    // The destinations are fixed buffers, so an item of any other size is treated as missing and
    // nothing is copied.
    bool ok = h && GetUserData(ud, h, type, 1) == kErrNone && GetHandleSize(h) == size;
    if (ok) std::memcpy(out, *h, static_cast<size_t>(size));
    DisposeHandle(h);
    return ok;
}
bool HasItem(UserData ud, OSType type) { return CountUserDataType(ud, type) > 0; }

// Shortens the string in place and returns it. Saved names hold at most 63 characters, so a longer
// live name would never match without this.
StringPtr Cut63(Str255 name) {
    name[0] = std::min<uint8_t>(name[0], 63);
    return name;
}

VYStatus ComponentName(Component c, Str255 name) {
    Handle h = NewHandle(0);
    if (!h) return kErrMemFull;
    const VYStatus err = GetComponentInfo(c, nullptr, h, nullptr, nullptr);
    // Called even after an error, in which case an empty handle gives an empty name.
    Counted(name, h);
    DisposeHandle(h);
    return err;
}

}  // namespace

// Gathers the digitizer's identity, the geometry, the clip and the chunk size into one container
// that passes to the caller. A value the channel cannot supply is left out, whereas failing to
// store one abandons the whole container.
VYStatus SGVideoPanelGetSettings(SGVideoRecord* r, SGChannel channel, UserData* settings, int32_t) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    UserData ud = nullptr;
    if (VYStatus err = NewUserData(&ud)) return err;
    VYStatus err = kErrNone;
    const auto put = [&](const void* data, Size size, OSType type) {
        // Once an item could not be stored, later calls do nothing and the first error is kept.
        if (!err) err = SetUserDataItem(ud, data, size, type, 1);
    };
    if (r->digitizer) {
        ComponentDescription d{};
        Str255 name{};
        if (GetComponentInfo(r->digitizer, &d, nullptr, nullptr, nullptr) == kErrNone) {
            uint8_t bytes[20];
            StoreDescription(bytes, d);
            put(bytes, sizeof bytes, kDigitizerItem);
            ComponentName(GetComponentOfInstance(r->digitizer), name);
            uint8_t n[64];
            Name64(n, name);
            put(n, sizeof n, kNameItem);
        }
        Str255 device{}, input{};
        if (SGGetChannelDeviceAndInputNames(r->self, device, input, nullptr) == kErrNone) {
            uint8_t n[64];
            Name64(n, device);
            put(n, sizeof n, kDeviceNameItem);
        }
        UInt64 deviceID = 0, inputID = 0;
        if (VDGetUniqueIDs(r->digitizer, &deviceID, &inputID) == kErrNone) {
            uint8_t b[8];
            // An ID of 0 means there is none, so no item is written for it.
            if (deviceID) {
                StoreBE64(b, deviceID);
                put(b, 8, kDeviceIDItem);
            }
            if (inputID) {
                StoreBE64(b, inputID);
                put(b, 8, kInputIDItem);
            }
        }
    }
    Rect source{}, video{};
    if (SGGetSrcVideoBounds(channel, &source) == kErrNone && SGGetVideoRect(channel, &video) == kErrNone) {
        uint8_t b[16];
        // One item holds both rectangles, the source bounds in bytes 0 to 7 and the video
        // rectangle from byte 8, where SGVideoPanelSetSettings reads them.
        StoreRect(b, source);
        StoreRect(b + 8, video);
        put(b, sizeof b, kRectsItem);
    }
    MatrixRecord m{};
    if (SGGetChannelMatrix(channel, &m) == kErrNone) {
        uint8_t b[36];
        StoreMatrix(b, m);
        put(b, sizeof b, kMatrixItem);
    }
    RgnHandle clip = nullptr;
    if (SGGetChannelClip(channel, &clip) == kErrNone) {
        if (clip) {
            // The region's bytes are passed by bare pointer, so the handle is locked against
            // moving while the item is stored.
            HLock(reinterpret_cast<Handle>(clip));
            put(*reinterpret_cast<Handle>(clip), GetHandleSize(reinterpret_cast<Handle>(clip)), kClipItem);
            DisposeRgn(clip);
        } else {
            // An empty item records that there was no clip. On restoring, it removes the channel's
            // clip, while an absent item leaves it alone.
            put(nullptr, 0, kClipItem);
        }
    }
    if (r->preferredChunkSize) {
        uint8_t b[4];
        StoreBE32(b, static_cast<uint32_t>(r->preferredChunkSize));
        put(b, 4, kChunkItem);
    }
    if (err) {
        DisposeUserData(ud);
        return err;
    }
    *settings = ud;
    return kErrNone;
}

namespace {

// The saved clip: none for an empty item, else its region once the region's data checks out.
VYStatus RestoreClip(UserData ud, SGChannel channel) {
    if (!HasItem(ud, kClipItem)) return kErrNone;
    Handle h = NewHandle(0);
    if (!h) return kErrMemFull;
    VYStatus err = GetUserData(ud, h, kClipItem, 1);
    if (!err && GetHandleSize(h) == 0) {
        err = SGSetChannelClip(channel, nullptr);
    } else if (!err) {
        auto rgn = reinterpret_cast<RgnHandle>(h);
        // The bytes come from saved settings, so they are checked as a region before the channel
        // uses them as one.
        err = VYCheckRgn(rgn);
        if (!err) err = SGSetChannelClip(channel, rgn);
    }
    DisposeHandle(h);
    return err;
}

// A digitizer being considered for the saved settings. isCurrent marks the one the channel already
// uses, which the search must neither close nor notify.
struct Candidate {
    ComponentInstance instance = nullptr;
    bool isCurrent = false;
};

// Ends the capture-state change begun when the candidate was tried, then closes it. An empty
// candidate is ignored, so the first winner can replace nothing.
void LetGo(const Candidate& c) {
    if (!c.instance || c.isCurrent) return;
    VDCaptureStateChanging(c.instance, kCaptureStateEnding);
    CloseComponent(c.instance);
}

}  // namespace

// With bit 0 of the flags set, only the chunk size, bounds and clip are restored and the digitizer
// is left alone. Otherwise the best match for the saved digitizer is found and installed first,
// because the geometry depends on its source bounds.
VYStatus SGVideoPanelSetSettings(SGVideoRecord* r, SGChannel channel, UserData ud, int32_t flags) {
    if (!ud) return kErrParam;
    VYStatus err = kErrNone;
    uint8_t chunk[4];
    if (ItemOfSize(ud, kChunkItem, chunk, 4)) r->preferredChunkSize = static_cast<int32_t>(LoadBE32(chunk));
    uint8_t rects[16], matrix[36];
    const bool hasRects = ItemOfSize(ud, kRectsItem, rects, sizeof rects);
    const bool hasMatrix = ItemOfSize(ud, kMatrixItem, matrix, sizeof matrix);
    if (flags & 1) {
        if (hasRects && hasMatrix) {
            // The saved video rectangle carried through the saved matrix gives the place where the
            // picture was shown. The channel's video rectangle is not changed on this path.
            Rect bounds = LoadRect(rects + 8);
            const MatrixRecord m = LoadMatrix(matrix);
            TransformRect(&m, &bounds, nullptr);
            err = SGSetChannelBounds(channel, &bounds);
        }
        const VYStatus clipErr = RestoreClip(ud, channel);
        return clipErr ? clipErr : err;
    }
    uint8_t descBytes[20];
    if (!ItemOfSize(ud, kDigitizerItem, descBytes, sizeof descBytes)) return kErrUserDataItemNotFound;
    ComponentDescription looking{LoadBE32(descBytes), LoadBE32(descBytes + 4), LoadBE32(descBytes + 8),
                                 LoadBE32(descBytes + 12), 0};
    uint8_t savedName[64], savedDevice[64], deviceIDBytes[8], inputIDBytes[8];
    const bool hasName = ItemOfSize(ud, kNameItem, savedName, 64);
    const bool hasDevice = ItemOfSize(ud, kDeviceNameItem, savedDevice, 64);
    const bool hasDeviceID = ItemOfSize(ud, kDeviceIDItem, deviceIDBytes, 8);
    const bool hasInputID = ItemOfSize(ud, kInputIDItem, inputIDBytes, 8);
    // A damaged length byte is cut down so that comparisons stay within the 64-byte buffers.
    if (hasName) savedName[0] = std::min<uint8_t>(savedName[0], 63);
    if (hasDevice) savedDevice[0] = std::min<uint8_t>(savedDevice[0], 63);
    const UInt64 deviceID = hasDeviceID ? LoadBE64(deviceIDBytes) : 0, inputID = hasInputID ? LoadBE64(inputIDBytes) : 0;

    Candidate best;
    int bestScore = 0;
    VYStatus recorded = kErrNone;
    // Each pass goes through all matching components, and another follows only if no digitizer was
    // opened.
    for (int pass = 0; pass < 3 && !best.instance; ++pass) {
        if (pass == 1) looking.componentFlags = 0;
        // The last pass accepts a digitizer from any manufacturer as long as type and subtype
        // agree.
        if (pass == 2) looking.componentManufacturer = 0;
        for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
            Candidate cand;
            // The channel's own digitizer is tried through its existing instance and not opened a
            // second time.
            cand.isCurrent = r->digitizer && GetComponentOfInstance(r->digitizer) == c;
            if (cand.isCurrent) {
                cand.instance = r->digitizer;
            } else if (OpenAComponent(c, &cand.instance) != kErrNone) {
                recorded = kErrCantOpenHandler;  // -2004 when no candidate opens
                continue;
            }
            // Opening earns 1 point, a matching component name makes it 3, matching IDs add 8 and
            // a matching device name adds 3. IDs alone reach 9 and both names together only 6, so
            // the same physical device wins over one that is merely named alike.
            int score = 1;
            Str255 name{};
            // Names are kept cut to 63 characters: compared as they were kept.
            if (hasName && ComponentName(c, name) == kErrNone && EqualString(Cut63(name), savedName, false, false))
                score = 3;
            if (!cand.isCurrent) VDCaptureStateChanging(cand.instance, kCaptureStateStarting);
            if ((hasDeviceID || hasInputID) &&
                VDSelectUniqueIDs(cand.instance, deviceID ? &deviceID : nullptr, inputID ? &inputID : nullptr) ==
                    kErrNone)
                score += 8;
            if (hasDevice) {
                Str255 device{};
                uint32_t deviceFlags = 0;
                if (VDGetDeviceNameAndFlags(cand.instance, device, &deviceFlags) == kErrNone &&
                    EqualString(Cut63(device), savedDevice, false, false))
                    score += 3;
            }
            // Only a higher score replaces the best, so on a tie the first one found stays. The
            // loser is let go at once, which leaves no more than the best one open between
            // candidates.
            if (score > bestScore) {
                LetGo(best);
                best = cand;
                bestScore = score;
            } else {
                LetGo(cand);
            }
        }
    }
    if (!best.instance) return recorded ? recorded : kErrCantFindHandler;
    if (!best.isCurrent) {
        // If the channel refuses the digitizer it is closed here. Once accepted it is left open
        // for the channel to use.
        if ((err = SGSetVideoDigitizerComponent(r->target, best.instance))) {
            VDCaptureStateChanging(best.instance, kCaptureStateEnding);
            CloseComponent(best.instance);
            return err;
        }
    }
    if (!hasMatrix) return kErrUserDataItemNotFound;
    const MatrixRecord savedMatrix = LoadMatrix(matrix);
    if (hasRects) {
        const Rect savedSource = LoadRect(rects), savedVideo = LoadRect(rects + 8);
        Rect current{};
        SGGetSrcVideoBounds(channel, &current);
        // With the same source size as when saved, the rectangle and matrix can go back unchanged.
        if (EqualRect(&savedSource, &current)) {
            err = SGSetVideoRect(channel, &savedVideo);
            if (!err) err = SGSetChannelMatrix(channel, &savedMatrix);
        } else {
            // For a different source the picture keeps its place on screen while the cropping is
            // rescaled. If the source went from 640 by 480 to 320 by 240, a saved video rectangle
            // covering the left 320 by 480 becomes 160 by 240.
            Rect bounds = savedVideo;
            TransformRect(&savedMatrix, &bounds, nullptr);
            MatrixRecord identity{};
            SetIdentityMatrix(&identity);
            err = SGSetChannelMatrix(channel, &identity);
            Rect video = savedVideo;
            // Mapping divides by the saved source's size, so an empty one leaves the saved
            // rectangle as it is.
            if (!EmptyRect(&savedSource)) MapRect(&video, &savedSource, &current);
            if (!err) err = SGSetVideoRect(channel, &video);
            // The bounds come last, on top of the identity matrix and the new video rectangle, so
            // that they decide where the picture finally lies.
            if (!err) err = SGSetChannelBounds(channel, &bounds);
        }
    } else {
        err = SGSetVideoRect(channel, nullptr);
        if (!err) err = SGSetChannelMatrix(channel, &savedMatrix);
    }
    // The clip is restored even if the geometry failed; the geometry's error is then the one
    // reported.
    const VYStatus clipErr = RestoreClip(ud, channel);
    return err ? err : clipErr;
}
