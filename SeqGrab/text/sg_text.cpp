// The text channel: its selector table, registration, instance record, geometry, sample description,
// the capture step run on every grabber idle, the preview drawing and the text track.
#include "SeqGrab/text/sg_text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "SeqGrab/common/sg_panel_resources.h"
#include "SeqGrab/text/sg_caption_text.h"
#include "host/capture/capture_clock.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/closedcaption_glue.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/interfaces/sgtext_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/text/fonts.h"
#include "host/text/port_text.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"

namespace {

constexpr int16_t kNaturalWidth = 320, kNaturalHeight = 60;
constexpr TimeValue kTextTimeScale = 600;
// The rate TextGetDataRate reports while no text bytes have been counted.
constexpr int32_t kDefaultDataRate = 120;
constexpr UInt32 kBlankTicks = 3600;  // a roll-up caption unchanged this long is blanked
constexpr GWorldFlags kTextOffscreenFlags = 0x1000;
// Size without the font name's characters: the name's length byte sits at 58 and its characters
// start at 59.
constexpr Size kDescriptionBaseSize = 60;
// A Pascal string whose first byte is the length, 14. The literal is split because the C of the
// name is a hex digit and would otherwise be read as part of the \x0E escape.
const unsigned char kFallbackFontName[] = "\x0E" "ClosedCaption2";

// The fields of the text sample description the channel writes, from its size through the default
// style's colour.
struct TextDescriptionFields {
    int32_t size;
    OSType format;
    int32_t displayFlags;
    int32_t justification;
    RGBColor background;
    Rect textBox;
    int32_t styleStart;
    int16_t styleHeight, styleAscent, styleFont;
    uint8_t styleFace;
    int16_t styleSize;
    RGBColor styleColour;
};

// State of one channel instance. TextOpen allocates it zeroed and makes it the instance's storage;
// TextClose frees it with the decoder, clip and offscreen it owns.
struct TextChannelRecord {
    ComponentInstance self;
    // Instance that the channel's calls to itself go through, so that a component layered on top
    // sees them; it is self until TextTarget sets another.
    ComponentInstance target;
    SeqGrabComponent grabber;
    // Null when no caption decoder could be opened; calls on it are guarded for that.
    ComponentInstance decoder;
    CGrafPtr port;
    GDHandle device;
    uint32_t usage;
    uint8_t paused;
    MatrixRecord matrix;
    // Where the caption lies in the port: the natural rectangle mapped through the matrix.
    Rect bounds;
    Rect natural;
    // Private copy of the caller's region, or null for no clip.
    RgnHandle clip;
    TextDescriptionFields description;
    int16_t fontNumber;
    int16_t fontSize;
    uint8_t fontName[256];
    // Usage in force before the settings pane switched the channel to preview, put back by
    // TextPanelRemove.
    uint32_t savedUsage;
    // Set when recording starts and cleared by the first sample, whose time is forced to 0.
    uint8_t firstSample;
    uint8_t recording;
    uint8_t previewing;
    uint8_t returnToSpace;
    // Nonzero while the caption is blanked, so that a lasting erase state or timeout does not
    // blank it again at each idle.
    int16_t erased;
    // Counts caption text bytes, without the length field and scroll part that
    // SGCaptionBuildSample adds around them.
    int32_t bytesWritten;
    uint32_t captionState;
    uint32_t lastUpdate;
    // In roll-up mode this holds the four rows the preview draws, while text holds just the
    // current row that gets recorded.
    int32_t duplicateLength;
    uint8_t duplicate[kVYCaptionTextMax];
    int32_t textLength;
    uint8_t text[kVYCaptionTextMax];
    SGCaptionScrollBuffer scroll[kVYCaptionRows];
    TimeBase timeBase;
    // The decoder's time for the text now held. A low word of 0 makes AddTextToMovieData write
    // nothing.
    TimeRecord time;
    CaptionScreen screen;
    GWorldPtr offscreen;
};
// The rows of one screen always fit the channel's text buffers.
static_assert(kSGCaptionRowsTextMax <= kVYCaptionTextMax);

// The tick clock of the caption step: the capture clock's in hand-stepped mode, so the roll-up blank
// follows a stepped recording, else the system's.
uint32_t Ticks() {
    // Converts microseconds to 60ths of a second, multiplying first so fractions of a second
    // survive: 50000 microseconds give 3 ticks.
    if (VYCaptureClockHandStepped()) return static_cast<uint32_t>(VYCaptureClockMicros() * 60 / 1000000);
    return TickCount();
}

bool RollUp(const TextChannelRecord* r) { return (r->captionState & kVYCaptionRollUpMask) != 0; }

// Declared ahead because TextStop needs it before its definition.
VYStatus WriteCurrent(TextChannelRecord* r, bool empty);

// Makes the text box as large as the bounds but with its origin at 0, 0; PreviewText shifts it to
// the bounds' position when it draws.
void SetDefaultTextBox(TextChannelRecord* r) {
    r->description.textBox = Rect{0, 0, static_cast<int16_t>(r->bounds.bottom - r->bounds.top),
                                  static_cast<int16_t>(r->bounds.right - r->bounds.left)};
}

// A blank caption is one space rather than empty text: AddTextToMovieData skips a length below 1,
// so an empty caption could not end the one before it in the recording.
void SetOneSpace(TextChannelRecord* r) {
    r->text[0] = ' ';
    r->textLength = 1;
}

// ---- life ----

VYStatus TextOpen(TextChannelRecord*, ComponentInstance self) {
    auto* r = new (std::nothrow) TextChannelRecord{};
    if (r == nullptr) return kErrMemFull;
    r->self = self;
    r->target = self;
    SetComponentInstanceStorage(self, r);
    // The zero fields act as wildcards, so the search goes through the decoders of any subtype and
    // maker.
    const ComponentDescription any{kClosedCaptionDecoderType, 0, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &any); c; c = FindNextComponent(c, &any)) {
        ComponentInstance d = nullptr;
        // The first decoder that opens is kept; one that fails to open is passed over.
        if (OpenAComponent(c, &d) == kErrNone && d) {
            r->decoder = d;
            break;
        }
    }
    // Opening succeeds even without a decoder. The channel can then still be configured, and
    // TextIdle reports the missing decoder.
    return kErrNone;
}

VYStatus TextClose(TextChannelRecord* r, ComponentInstance self) {
    // The storage is null when TextOpen could not allocate the record, and there is then nothing
    // to release.
    if (r == nullptr) return kErrNone;
    if (r->decoder) CloseComponent(r->decoder);
    if (r->clip) DisposeRgn(r->clip);
    if (r->offscreen) DisposeGWorld(r->offscreen);
    SetComponentInstanceStorage(self, nullptr);
    delete r;
    return kErrNone;
}

VYStatus TextVersion(TextChannelRecord*) { return static_cast<VYStatus>(kSGTextChannelVersion); }

VYStatus TextTarget(TextChannelRecord* r, ComponentInstance target) {
    // A null target makes the channel its own target again.
    r->target = target ? target : r->self;
    return kErrNone;
}

// Sets the defaults of a channel joining a grabber: a 320 by 60 area, white 12-point centred text
// on black, and a blank caption. The grabber's time base is fetched here and handed to the
// decoder.
VYStatus TextInitChannel(TextChannelRecord* r, SeqGrabComponent owner) {
    Str255 name{};
    // The font name comes from the component's string list; a failed lookup or an empty name falls
    // back to the built-in one.
    if (GetComponentIndString(r->self, name, kSGTextFontNameStrings, 1) != kErrNone || name[0] == 0)
        std::memcpy(name, kFallbackFontName, sizeof kFallbackFontName);
    r->offscreen = nullptr;
    r->clip = nullptr;
    r->natural = Rect{0, 0, kNaturalHeight, kNaturalWidth};
    SetIdentityMatrix(&r->matrix);
    r->grabber = owner;
    r->bounds = r->natural;
    r->timeBase = nullptr;
    SGGetTimeBase(owner, &r->timeBase);
    GetFNum(name, &r->fontNumber);
    TextDescriptionFields& d = r->description;
    d = TextDescriptionFields{};
    d.size = static_cast<int32_t>(kDescriptionBaseSize);
    d.format = FourCC("text");
    d.displayFlags = 2;
    d.justification = kVYTEJustCenter;
    d.background = RGBColor{0, 0, 0};
    // Reads the bounds, so it has to follow their assignment above, and it has to follow the reset
    // of the description, which would wipe the box.
    SetDefaultTextBox(r);
    d.styleFont = r->fontNumber;
    d.styleSize = 12;
    r->fontSize = 12;
    d.styleColour = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    r->firstSample = 0;
    SetOneSpace(r);
    if (r->decoder) {
        ClosedCaptionSetTimeBase(r->decoder, r->timeBase);
        ClosedCaptionResetCaption(r->decoder);
    }
    return kErrNone;
}

// ---- geometry ----

VYStatus ReplaceOffscreen(TextChannelRecord* r, OSType format, const Rect& area) {
    if (r->offscreen) DisposeGWorld(r->offscreen);
    // Cleared before the new one is made, so a failure leaves no dangling pointer and PreviewText
    // draws straight into the port.
    r->offscreen = nullptr;
    GWorldPtr made = nullptr;
    const VYStatus err = VYNewGWorld(&made, format, &area, nullptr, nullptr, kTextOffscreenFlags);
    if (err == kErrNone) r->offscreen = made;
    return err;
}

// Takes the port to preview into and makes an offscreen of its size. A null port drops the
// offscreen, after which PreviewText returns without drawing.
VYStatus TextSetGWorld(TextChannelRecord* r, CGrafPtr port, GDHandle device) {
    r->port = port;
    r->device = device;
    if (r->offscreen) DisposeGWorld(r->offscreen);
    r->offscreen = nullptr;
    if (port == nullptr) return kErrNone;
    Rect area{};
    GetPortBounds(port, &area);
    return ReplaceOffscreen(r, 0, area);
}

VYStatus TextSetChannelMatrix(TextChannelRecord* r, const MatrixRecord* matrix) {
    MatrixRecord m{};
    if (matrix) m = *matrix;
    else SetIdentityMatrix(&m);
    // Refused before anything is stored: with a negative scale or a matrix type above 3, the
    // earlier matrix, bounds and offscreen stay in force.
    if (m.matrix[0][0] < 0 || m.matrix[1][1] < 0 || GetMatrixType(&m) > 3) return kErrParam;
    r->matrix = m;
    // Starts from the natural rectangle each time, so successive matrices do not pile up. Doubling
    // both scales turns 320 by 60 into 640 by 120.
    r->bounds = r->natural;
    TransformRect(&r->matrix, &r->bounds, nullptr);
    SetDefaultTextBox(r);
    return ReplaceOffscreen(r, k8IndexedPixelFormat, r->bounds);
}

VYStatus TextGetChannelMatrix(TextChannelRecord* r, MatrixRecord* matrix) {
    if (!matrix) return kErrParam;
    *matrix = r->matrix;
    return kErrNone;
}

VYStatus TextSetChannelBounds(TextChannelRecord* r, const Rect* bounds) {
    if (!bounds) return kErrParam;
    r->bounds = *bounds;
    MatrixRecord m{};
    // Expresses the bounds as the matrix that maps the natural rectangle onto them: bounds of 160
    // by 30 give a scale of one half.
    RectMatrix(&m, &r->natural, bounds);
    // Goes through the target; when that reaches TextSetChannelMatrix, the matrix, bounds, text
    // box and offscreen are updated together.
    return StatusOf(SGSetChannelMatrix(r->target, &m));
}

VYStatus TextGetChannelBounds(TextChannelRecord* r, Rect* bounds) {
    if (!bounds) return kErrParam;
    *bounds = r->bounds;
    return kErrNone;
}

// Replaces the clip with a copy, so the caller keeps its own region; a null clip removes clipping.
VYStatus TextSetChannelClip(TextChannelRecord* r, RgnHandle clip) {
    if (r->clip) DisposeRgn(r->clip);
    r->clip = nullptr;
    if (!clip) return kErrNone;
    r->clip = NewRgn();
    if (!r->clip) return PWError() ? PWError() : kErrMemFull;
    CopyRgn(clip, r->clip);
    return PWError();
}

// Hands out a new region that the caller must dispose. With no clip set the result is null and
// still no error.
VYStatus TextGetChannelClip(TextChannelRecord* r, RgnHandle* clip) {
    if (!clip) return kErrParam;
    *clip = nullptr;
    if (!r->clip) return kErrNone;
    RgnHandle copy = NewRgn();
    if (!copy) return PWError() ? PWError() : kErrMemFull;
    CopyRgn(r->clip, copy);
    *clip = copy;
    return kErrNone;
}

// ---- small calls ----

VYStatus TextStartPreview(TextChannelRecord* r) {
    // Starting a preview draws nothing unless the usage flags ask for it: Draw tests this flag.
    r->previewing = (r->usage & kSGUsagePreview) ? 1 : 0;
    return kErrNone;
}

VYStatus TextStartRecord(TextChannelRecord* r) {
    r->firstSample = 1;
    r->recording = (r->usage & kSGUsageRecord) ? 1 : 0;
    // While recording, the preview depends on the play-during-record flag and not on the plain
    // preview flag.
    r->previewing = (r->usage & kSGUsagePlayDuringRecord) ? 1 : 0;
    return kErrNone;
}

VYStatus TextStop(TextChannelRecord* r) {
    // A roll-up line is written when the next one starts: the line still showing at the stop is
    // written now, or the recording would lose it.
    VYStatus err = kErrNone;
    if (r->recording && RollUp(r) && !r->erased && r->textLength > 0) err = WriteCurrent(r, true);
    // Cleared after the write above, because WriteCurrent does nothing once recording is off.
    r->recording = 0;
    r->previewing = 0;
    if (r->decoder) ClosedCaptionStop(r->decoder);
    return err;
}

VYStatus TextPause(TextChannelRecord* r, uint8_t pause) {
    r->paused = pause;
    if (r->decoder) ClosedCaptionPause(r->decoder, pause);
    return kErrNone;
}

VYStatus TextPrepare(TextChannelRecord* r, Boolean forPreview, Boolean forRecord) {
    // Restarts the count behind TextGetDataRate, which reports its default again until text is
    // written.
    r->bytesWritten = 0;
    if (r->decoder) ClosedCaptionPrepare(r->decoder, forPreview, forRecord);
    return kErrNone;
}

VYStatus TextRelease(TextChannelRecord* r) {
    if (r->decoder) ClosedCaptionRelease(r->decoder);
    return kErrNone;
}

VYStatus TextUpdate(TextChannelRecord*, RgnHandle) { return kErrNone; }

VYStatus TextSetChannelUsage(TextChannelRecord* r, int32_t usage) {
    r->usage = static_cast<uint32_t>(usage);
    return kErrNone;
}

VYStatus TextGetChannelUsage(TextChannelRecord* r, int32_t* usage) {
    if (!usage) return kErrParam;
    *usage = static_cast<int32_t>(r->usage);
    return kErrNone;
}

VYStatus TextGetChannelInfo(TextChannelRecord*, int32_t* info) {
    if (!info) return kErrParam;
    *info = kSGChannelInfoVisual;
    return kErrNone;
}

VYStatus TextGetChannelDeviceList(TextChannelRecord*, int32_t, SGDeviceList* list) {
    if (!list) return kErrParam;
    *list = reinterpret_cast<SGDeviceList>(NewHandleClear(static_cast<Size>(sizeof(SGDeviceListRecord))));
    return *list ? kErrNone : MemErrorOr(kErrMemFull);
}

VYStatus TextSetChannelDevice(TextChannelRecord*, StringPtr) { return kErrNone; }

VYStatus TextGetChannelTimeScale(TextChannelRecord*, VYTimeScale* scale) {
    if (!scale) return kErrParam;
    *scale = static_cast<VYTimeScale>(kTextTimeScale);
    return kErrNone;
}

// Resizes the caller's handle and writes the description big-endian at fixed offsets, followed by
// the font name as a counted string.
VYStatus TextGetChannelSampleDescription(TextChannelRecord* r, Handle description) {
    if (!description) return kErrParam;
    // The name is empty until TextSetFontName is called, which makes the description 60 bytes; a
    // 14-character name makes it 74.
    const Size n = r->fontName[0];
    const Size size = kDescriptionBaseSize + n;
    SetHandleSize(description, size);
    if (GetHandleSize(description) != size) return MemErrorOr(kErrMemFull);
    // Dereferenced after the resize, which may move the block.
    auto* p = reinterpret_cast<uint8_t*>(*description);
    // Bytes 8 to 15, byte 49 and the last byte are not written below and rely on this to be zero.
    std::memset(p, 0, static_cast<size_t>(size));
    const TextDescriptionFields& d = r->description;
    StoreBE32(p, static_cast<uint32_t>(size));
    StoreBE32(p + 4, d.format);
    StoreBE32(p + 16, static_cast<uint32_t>(d.displayFlags));
    StoreBE32(p + 20, static_cast<uint32_t>(d.justification));
    StoreBE16(p + 24, d.background.red);
    StoreBE16(p + 26, d.background.green);
    StoreBE16(p + 28, d.background.blue);
    StoreBE16(p + 30, static_cast<uint16_t>(d.textBox.top));
    StoreBE16(p + 32, static_cast<uint16_t>(d.textBox.left));
    StoreBE16(p + 34, static_cast<uint16_t>(d.textBox.bottom));
    StoreBE16(p + 36, static_cast<uint16_t>(d.textBox.right));
    StoreBE32(p + 38, static_cast<uint32_t>(d.styleStart));
    StoreBE16(p + 42, static_cast<uint16_t>(d.styleHeight));
    StoreBE16(p + 44, static_cast<uint16_t>(d.styleAscent));
    StoreBE16(p + 46, static_cast<uint16_t>(d.styleFont));
    p[48] = d.styleFace;
    StoreBE16(p + 50, static_cast<uint16_t>(d.styleSize));
    StoreBE16(p + 52, d.styleColour.red);
    StoreBE16(p + 54, d.styleColour.green);
    StoreBE16(p + 56, d.styleColour.blue);
    p[58] = static_cast<uint8_t>(n);
    std::memcpy(p + 59, r->fontName + 1, static_cast<size_t>(n));
    return kErrNone;
}

VYStatus TextGetDataRate(TextChannelRecord* r, int32_t* bytesPerSecond) {
    if (!bytesPerSecond) return kErrParam;
    *bytesPerSecond = kDefaultDataRate;
    if (r->bytesWritten == 0) return kErrNone;
    // Time is asked for at 8 units a second, so it counts eighths of a second; without a time base
    // it is taken as 0.
    const TimeValue eighths = r->timeBase ? GetTimeBaseTime(r->timeBase, 8, nullptr) : 0;
    if (eighths <= 0) return kErrSGNotYet;
    *bytesPerSecond = r->bytesWritten / eighths * 8;
    return kErrNone;
}

// ---- text style ----

VYStatus TextSetFontName(TextChannelRecord* r, ConstStringPtr name) {
    if (!name) return kErrParam;
    // Copies the length byte and the characters, at most 1 + 255 bytes, which is exactly the
    // field's size.
    std::memcpy(r->fontName, name, static_cast<size_t>(name[0]) + 1);
    GetFNum(r->fontName, &r->fontNumber);
    // The number is kept twice: the preview draws with fontNumber, while the sample description
    // stores styleFont.
    r->description.styleFont = r->fontNumber;
    return kErrNone;
}

VYStatus TextSetFontSize(TextChannelRecord* r, int16_t size) {
    // Both copies must change together, or the preview and the recorded description would differ
    // in size.
    r->fontSize = size;
    r->description.styleSize = size;
    return kErrNone;
}

VYStatus TextSetTextForeColor(TextChannelRecord* r, const RGBColor* colour) {
    if (!colour) return kErrParam;
    r->description.styleColour = *colour;
    return kErrNone;
}

VYStatus TextSetTextBackColor(TextChannelRecord* r, const RGBColor* colour) {
    if (!colour) return kErrParam;
    r->description.background = *colour;
    return kErrNone;
}

VYStatus TextSetJustification(TextChannelRecord* r, int16_t justification) {
    // Lasts until TextIdle reaches its row handling, which sets centred for pop-on and flush left
    // for roll-up captions.
    r->description.justification = justification;
    return kErrNone;
}

VYStatus TextGetReturnToSpace(TextChannelRecord* r, int16_t* value) {
    if (!value) return kErrParam;
    *value = r->returnToSpace;
    return kErrNone;
}

VYStatus TextSetReturnToSpace(TextChannelRecord* r, int16_t value) {
    r->returnToSpace = static_cast<uint8_t>(value & 0xFF);
    return kErrNone;
}

// ---- the capture step ----

// Hands the current text to the grabber as one sample (W).
VYStatus AddTextToMovieData(TextChannelRecord* r) {
    // Empty text and text without a time are skipped without an error.
    if (r->textLength < 1 || r->time.value.lo == 0) return kErrNone;
    Handle sample = nullptr;
    // The scroll buffers are empty until FillRollUp has run, and empty buffers add no 'stxt' part
    // to the sample.
    if (VYStatus err = SGCaptionBuildSample(r->text, r->textLength, r->scroll, &sample)) return err;
    // The first sample starts at 0 whatever the decoder's time: a caption stamped 1500 is written
    // at 0. This must follow the test above, which would otherwise drop it. The 0 left behind also
    // blocks further writes until the decoder supplies a new time.
    if (r->firstSample) {
        r->firstSample = 0;
        r->time.value.lo = 0;
    }
    // The sample is passed on as a raw pointer, so the block must not move during the call.
    HLock(sample);
    wide offset{};
    SGOutput output = nullptr;
    const VYStatus err =
        StatusOf(SGAddExtendedMovieData(r->grabber, r->self, *sample, static_cast<int32_t>(GetHandleSize(sample)),
                                        &offset, 0, static_cast<TimeValue>(r->time.value.lo), 0, &output));
    DisposeHandle(sample);
    return err;
}

// Writes the current text and counts it; the text length is set to 0 when `empty` is set.
VYStatus WriteCurrent(TextChannelRecord* r, bool empty) {
    // Leaves the text as it is when not recording, even if empty is set.
    if (!r->recording) return kErrNone;
    const int32_t length = r->textLength;
    if (VYStatus err = AddTextToMovieData(r)) return err;
    r->bytesWritten += length;
    if (empty) r->textLength = 0;
    return kErrNone;
}

// Draws the caption into the offscreen when there is one and copies it to the port in one step;
// otherwise it draws in the port directly. The port's font, size, colours and clip and the current
// graphics world are put back before returning.
VYStatus PreviewText(TextChannelRecord* r) {
    // Without a port there is nothing to show, which is not an error.
    if (!r->port) return kErrNone;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    const int16_t savedFont = GetPortTextFont(r->port), savedSize = GetPortTextSize(r->port);
    SetGWorld(r->port, r->device);
    RgnHandle savedClip = nullptr;
    // The channel's clip is set on the port, so with an offscreen it limits the final copy and not
    // the drawing itself.
    if (r->clip) {
        savedClip = NewRgn();
        if (!savedClip) {
            SetGWorld(savedPort, savedDevice);
            return PWError() ? PWError() : kErrMemFull;
        }
        GetPortClipRegion(r->port, savedClip);
        SetPortClipRegion(r->port, r->clip);
    }
    RGBColor savedFore{}, savedBack{};
    // Read while the channel's port is current: after the switch below these would be the
    // offscreen's colours.
    GetForeColor(&savedFore);
    GetBackColor(&savedBack);
    PixMapHandle offPixels = nullptr;
    if (r->offscreen) {
        SetGWorld(r->offscreen, nullptr);
        offPixels = GetGWorldPixMap(r->offscreen);
        // The pixels must stay locked from the first drawing through the copy to the port.
        LockPixels(offPixels);
    }
    const TextDescriptionFields& d = r->description;
    TextFont(r->fontNumber);
    TextSize(r->fontSize);
    RGBForeColor(&d.background);
    // Text of fewer than two characters counts as a blank caption: the whole bounds are filled,
    // the foreground being the background colour at this point.
    if (r->textLength < 2) PaintRect(&r->bounds);
    RGBForeColor(&d.styleColour);
    RGBBackColor(&d.background);
    Rect box = d.textBox;
    // Moves the zero-based text box into port coordinates: a box of 320 by 60 with bounds at left
    // 10, top 20 covers 10 to 330 across and 20 to 80 down.
    OffsetRect(&box, r->bounds.left, r->bounds.top);
    // The host's TETextBox leaves its box as it was: the box is erased to the background first, so
    // a caption never draws over the one before.
    EraseRect(&box);
    // Roll-up shows the rows gathered in duplicate; other captions show the text itself.
    if (RollUp(r)) TETextBox(r->duplicate, r->duplicateLength, &box, static_cast<SInt16>(d.justification));
    else TETextBox(r->text, r->textLength, &box, static_cast<SInt16>(d.justification));
    if (r->offscreen) {
        SetGWorld(r->port, r->device);
        // CopyBits tints its result with the current port's colours; black on white copies the
        // pixels unchanged.
        const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
        RGBForeColor(&black);
        RGBBackColor(&white);
        CopyBits(offPixels, GetPortPixMap(r->port), &r->bounds, &r->bounds, kSrcCopyMode, nullptr);
        UnlockPixels(offPixels);
    }
    TextFont(savedFont);
    TextSize(savedSize);
    RGBForeColor(&savedFore);
    RGBBackColor(&savedBack);
    if (savedClip) {
        SetPortClipRegion(r->port, savedClip);
        DisposeRgn(savedClip);
    }
    SetGWorld(savedPort, savedDevice);
    // Runs after drawing, so in roll-up mode it overwrites the rows just shown; FillRollUp has to
    // gather them again before the next draw.
    std::memcpy(r->duplicate, r->text, static_cast<size_t>(r->textLength));
    r->duplicateLength = r->textLength;
    return kErrNone;
}

VYStatus Draw(TextChannelRecord* r) { return r->previewing ? PreviewText(r) : kErrNone; }

// Blanks the caption at once: one space is written as a sample when recording, then drawn. The
// time must already be fetched, since the sample takes it from the record.
VYStatus Clear(TextChannelRecord* r) {
    r->erased = 1;
    r->lastUpdate = Ticks();
    SetOneSpace(r);
    if (r->recording) {
        if (VYStatus err = AddTextToMovieData(r)) return err;
        // The one byte is the space set above.
        r->bytesWritten += 1;
    }
    return Draw(r);
}

// Writes the text just converted (when recording) and draws it, or clears for an empty one.
VYStatus ShowNew(TextChannelRecord* r) {
    if (r->textLength == 0) return Clear(r);
    // The text is kept after writing, because Draw still needs it.
    if (VYStatus err = WriteCurrent(r, false)) return err;
    return Draw(r);
}

// Derives three forms from one screen: the current row to record, the four rows to preview, and
// the scroll buffers for the sample. It must run after the screen has been fetched from the
// decoder.
void FillRollUp(TextChannelRecord* r) {
    const bool space = r->returnToSpace != 0;
    r->textLength = SGCaptionCurrentRowText(r->screen, space, r->text);
    r->duplicateLength = SGCaptionRollUpText(r->screen, space, r->duplicate);
    SGCaptionFillScrollBuffers(r->screen, space, r->scroll);
}

// Runs the decoder, then acts on the state it reports. Finished text and pop-on captions are
// written as soon as they arrive; a roll-up line is held back while it grows and is written when a
// new line, an erase or the timeout ends it.
VYStatus TextIdle(TextChannelRecord* r) {
    if (!r->decoder) return kErrSGNoCaptionDecoder;
    // Comes before the pause test, so the decoder still gets its idle time and the state stays
    // current while the channel is paused or inactive.
    ClosedCaptionIdle(r->decoder, &r->captionState);
    if (r->paused || (!r->recording && !r->previewing)) return kErrNone;
    const uint32_t state = r->captionState;
    const bool space = r->returnToSpace != 0;
    // With both flags set the decoder has the text ready, and the row conversion is bypassed.
    if ((state & kVYCaptionFinishedText) && (state & kVYCaptionNewContent)) {
        r->erased = 0;
        r->lastUpdate = Ticks();
        SInt32 length = 0;
        ClosedCaptionGetText(r->decoder, reinterpret_cast<char*>(r->text), &length, &r->time);
        // The buffer holds 512 bytes: a decoder that reports more is taken at that.
        r->textLength = std::clamp<SInt32>(length, 0, kVYCaptionTextMax);
        return ShowNew(r);
    }
    if (!RollUp(r)) {
        r->description.justification = kVYTEJustCenter;
        if (state & kVYCaptionNewContent) {
            r->erased = 0;
            r->lastUpdate = Ticks();
            ClosedCaptionGetCCData(r->decoder, &r->screen, &r->time);
            r->textLength = SGCaptionPopOnText(r->screen, space, r->text);
            r->duplicateLength = 0;
            return ShowNew(r);
        }
        // One erase gives one blank: once erased is set, later idles with the same state do
        // nothing.
        if ((state & kVYCaptionErase) && !r->erased) {
            // Just the time is wanted here, to stamp the blank that Clear writes.
            ClosedCaptionGetCCData(r->decoder, nullptr, &r->time);
            return Clear(r);
        }
        return kErrNone;
    }
    r->description.justification = kVYTEFlushLeft;
    if (state & kVYCaptionNewContent) {
        r->erased = 0;
        r->lastUpdate = Ticks();
        // The line that has ended goes out before the decoder's data replaces it, while its own
        // time is still in the record. A line begun at 600 is thus written at 600 even though its
        // successor arrives at 1200.
        if (VYStatus err = WriteCurrent(r, true)) return err;
        ClosedCaptionGetCCData(r->decoder, &r->screen, &r->time);
        FillRollUp(r);
        return Draw(r);
    }
    const uint32_t now = Ticks();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32. The limit of 3600 ticks is one minute and must be exceeded.
    if (((state & kVYCaptionErase) || now - r->lastUpdate > kBlankTicks) && !r->erased) {
        r->erased = 1;
        r->lastUpdate = now;
        if (VYStatus err = WriteCurrent(r, true)) return err;
        ClosedCaptionGetCCData(r->decoder, nullptr, &r->time);
        // The blank is not written yet: it waits as the current text, with the time just fetched,
        // until the next content or row change writes it.
        SetOneSpace(r);
        // The roll-up preview draws the rows it keeps: they go too, or the erased rows would be
        // drawn again over the blanked caption.
        r->duplicate[0] = ' ';
        r->duplicateLength = 1;
        return Draw(r);
    }
    if (state & kVYCaptionRowChanged) {
        // After a blanking the text held is the pending space, which must be written before the
        // new row takes its place.
        if (r->erased)
            if (VYStatus err = WriteCurrent(r, true)) return err;
        // The time is taken just when no text is held, so a growing line keeps the time of its
        // first characters instead of the latest change.
        ClosedCaptionGetCCData(r->decoder, &r->screen, r->textLength == 0 ? &r->time : nullptr);
        r->erased = 0;
        FillRollUp(r);
        return Draw(r);
    }
    return kErrNone;
}

// ---- the text track ----

VYStatus TextWriteSamples(TextChannelRecord* r, Movie movie, Handle) {
    // Builds the movie's text track from the samples collected during the recording. The track's
    // media refers to the data where it was captured; the text is not copied.
    if (!(r->usage & kSGUsageRecord)) return kErrNone;
    // The size is a placeholder: TextGetChannelSampleDescription resizes the handle to fit.
    Handle description = NewHandle(4);
    if (!description) return MemErrorOr(kErrMemFull);
    VYStatus err = StatusOf(SGGetChannelSampleDescription(r->target, description));
    if (err) {
        DisposeHandle(description);
        return err;
    }
    // The area the natural rectangle covers under the channel's matrix, used for the track matrix
    // at the end.
    Rect mapped = r->natural;
    TransformRect(&r->matrix, &mapped, nullptr);
    r->description.textBox = Rect{0, 0, static_cast<int16_t>(r->bounds.bottom - r->bounds.top),
                                  static_cast<int16_t>(r->bounds.right - r->bounds.left)};
    // Track dimensions are 16.16 fixed point: 320 becomes 0x01400000.
    Track track = NewMovieTrack(movie, static_cast<Fixed>(kNaturalWidth) << 16,
                                static_cast<Fixed>(kNaturalHeight) << 16, 0);
    Media media = track ? NewTrackMedia(track, FourCC("text"), kTextTimeScale, nullptr, 0) : nullptr;
    // Also taken when the track itself could not be made, as media is then null.
    if (!media) {
        DisposeHandle(description);
        return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    SGExtendedFrameInfo info{};
    // Must be the instance that AddTextToMovieData named when it added the samples.
    info.frameChannel = r->self;
    int32_t index = -1;
    SGOutput lastOutput = nullptr;
    int64_t sum = 0;
    while (true) {
        TimeValue duration = 0;
        const VYStatus step = StatusOf(SGGetNextExtendedFrameReference(r->grabber, &info, &duration, &index));
        // This status marks the end of the samples and is not treated as a failure.
        if (step == kErrParam) break;
        if (step) {
            err = step;
            break;
        }
        // A negative duration means that no later sample ends this one, so it runs to the time
        // base's present time. With 1800 units already summed and the time at 2400, it lasts 600
        // units, one second.
        if (duration < 0) {
            const int64_t now =
                r->timeBase ? static_cast<uint32_t>(GetTimeBaseTime(r->timeBase, kTextTimeScale, nullptr)) : 0;
            // A last caption stamped after the time base's time still lasts a unit.
            duration = static_cast<TimeValue>(std::max<int64_t>(now - sum, 1));
        }
        sum += duration;
        // Samples may be spread over several outputs; the media is given each new output's data
        // reference before the samples that lie in it.
        if (info.frameOutput != lastOutput) {
            err = StatusOf(SGAddOutputDataRefToMedia(r->grabber, info.frameOutput, media, description));
            if (err) break;
            lastOutput = info.frameOutput;
        }
        // 64-bit offsets: a sample past 4 GiB of a capture file is referenced where it lies.
        uint8_t record[kSTSampleReference64Size];
        // A duration of 0 is stored as 1, so that the reference covers some time.
        STStoreSampleReference64(record, 0,
                                 {WideToInt64(info.frameOffset), static_cast<uint32_t>(info.frameSize),
                                  std::max<TimeValue>(duration, 1), 1, 0});
        TimeValue64 at = 0;
        err = AddMediaSampleReferences64(media, description, 1, record, &at);
        // An invalid duration ends the loop without an error, and the references added so far are
        // kept.
        if (err == kErrInvalidDuration) {
            err = kErrNone;
            break;
        }
        if (err) break;
    }
    const TimeValue now = r->timeBase ? GetTimeBaseTime(r->timeBase, kTextTimeScale, nullptr) : 0;
    // The track ends at whichever comes first: media of 3000 units with the time base at 2400
    // gives 2400.
    const TimeValue length = std::min<TimeValue>(now, GetMediaDuration(media));
    if (!err && length <= 0) {
        // Nothing to show (no caption, or none before the stop): a track without samples or edit
        // would only make the movie unreadable to other readers, so there is none.
        DisposeMovieTrack(track);
    } else if (!err) {
        // Places the media from its start at the start of the track; 0x10000 is a rate of 1.0 in
        // fixed point.
        err = InsertMediaIntoTrack(track, 0, 0, length, 0x10000);
        MatrixRecord m{};
        RectMatrix(&m, &r->natural, &mapped);
        SetTrackMatrix(track, &m);
        if (r->clip) SetTrackClipRgn(track, r->clip);
    }
    DisposeHandle(description);
    return err;
}

// ---- the channel's pane of the settings dialog: the live caption preview ----

constexpr SInt16 kPaneID = -19191;
// The pane consists of one user item, built at compile time; TextPanelInstall takes its box as the
// channel's bounds.
constexpr auto kPaneItems = [] {
    DialogResourceBytes<64> b;
    b.I16(1);
    b.Item(kDialogItemUser, 0, 0, 120, 160, 0, 0, 0, 0, "");
    return b;
}();
constexpr ComponentResourceSpec kTextResources[] = {
    {FourCC("DITL"), kPaneID, kPaneItems.bytes.data(), kPaneItems.size},
};
// Stored sizes: nine 32-bit matrix elements and four 16-bit rectangle sides.
constexpr Size kMatrixBytes = 36, kRectBytes = 8;

VYStatus TextPanelGetDitl(TextChannelRecord* r, Handle* ditl) {
    if (!ditl) return kErrParam;
    return SGPanelDetachedResource(r->self, kSGItemListType, kPaneID, ditl);
}

VYStatus TextPanelCanRun(TextChannelRecord*, SGChannel) { return kErrNone; }

// Turns the pane into a live preview by pointing the channel at the dialog's port, with no clip
// and with the item's box as its bounds. The old usage has to be saved before it is replaced.
VYStatus TextPanelInstall(TextChannelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset) {
    SGSetGWorld(r->target, GetDialogPort(dialog), GetMainDevice());
    int32_t usage = 0;
    SGGetChannelUsage(r->target, &usage);
    r->savedUsage = static_cast<uint32_t>(usage);
    SGSetChannelUsage(r->target, kSGUsagePreview);
    SGSetChannelClip(channel, nullptr);
    Rect box{};
    // The pane's items follow those already in the dialog: with an offset of 7, the pane's item 1
    // is dialog item 8.
    VYGetDialogItem(dialog, static_cast<SInt16>(itemOffset + 1), nullptr, &box, nullptr);
    SGSetChannelBounds(channel, &box);
    SGStartPreview(r->target);
    return kErrNone;
}

VYStatus TextPanelEvent(TextChannelRecord* r, SGChannel, DialogRef, int16_t, EventRecord* event, int16_t*,
                        Boolean* handled) {
    if (handled) *handled = false;
    // Null events keep the preview running: each one gives the channel an idle step. The event is
    // left marked as not handled.
    if (event && event->what == kNullEvent) return StatusOf(SGIdle(r->target));
    return kErrNone;
}

VYStatus TextPanelItem(TextChannelRecord*, SGChannel, DialogRef, int16_t, int16_t) { return kErrNone; }

VYStatus TextPanelRemove(TextChannelRecord* r, SGChannel, DialogRef, int16_t) {
    // Stops and releases the preview before the earlier usage is restored.
    SGStop(r->target);
    SGRelease(r->target);
    SGSetChannelUsage(r->target, static_cast<int32_t>(r->savedUsage));
    return kErrNone;
}

// Collects the matrix, clip and bounds as user data items. Settings that cannot be built give a
// null result and no error, so callers must check the pointer.
VYStatus TextPanelGetSettings(TextChannelRecord*, SGChannel channel, UserData* settings, int32_t) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    UserData ud = nullptr;
    if (NewUserData(&ud) != kErrNone || !ud) return kErrNone;
    VYStatus err = kErrNone;
    MatrixRecord m{};
    if (StatusOf(SGGetChannelMatrix(channel, &m)) == kErrNone) {
        uint8_t b[kMatrixBytes];
        // Row by row, four bytes each: element 5 is matrix[1][2] and goes to offset 20.
        for (int i = 0; i < 9; ++i) StoreBE32(b + 4 * i, static_cast<uint32_t>(m.matrix[i / 3][i % 3]));
        err = SetUserDataItem(ud, b, kMatrixBytes, FourCC("mtrx"), 1);
    }
    RgnHandle clip = nullptr;
    if (!err && StatusOf(SGGetChannelClip(channel, &clip)) == kErrNone) {
        // The region's stored form is its flattened form; no clip is an empty item.
        err = SetUserDataItem(ud, clip ? *clip : nullptr, clip ? GetHandleSize(clip) : 0, FourCC("clip"), 1);
        if (clip) DisposeRgn(clip);
    }
    Rect bounds{};
    if (!err && StatusOf(SGGetChannelBounds(channel, &bounds)) == kErrNone) {
        uint8_t b[kRectBytes];
        StoreBE16(b, static_cast<uint16_t>(bounds.top));
        StoreBE16(b + 2, static_cast<uint16_t>(bounds.left));
        StoreBE16(b + 4, static_cast<uint16_t>(bounds.bottom));
        StoreBE16(b + 6, static_cast<uint16_t>(bounds.right));
        err = SetUserDataItem(ud, b, kRectBytes, FourCC("rEct"), 1);
    }
    // A list with an item that failed to store is discarded whole.
    if (err) {
        DisposeUserData(ud);
        return kErrNone;
    }
    *settings = ud;
    return kErrNone;
}

// Saved settings are outside input: the matrix and bounds are taken only at their sizes, a clip only
// when it holds a region.
VYStatus TextPanelSetSettings(TextChannelRecord*, SGChannel channel, UserData settings, int32_t) {
    if (!settings) return kErrNone;
    Handle h = NewHandle(0);
    if (!h) return kErrNone;
    if (GetUserData(settings, h, FourCC("clip"), 1) == kErrNone) {
        VYStatus err = kErrNone;
        // An empty item is how TextPanelGetSettings records that there was no clip, so it removes
        // the present one.
        if (GetHandleSize(h) == 0) {
            err = StatusOf(SGSetChannelClip(channel, nullptr));
        } else if ((err = VYCheckRgn(h)) == kErrNone) {
            err = StatusOf(SGSetChannelClip(channel, h));
        }
        // A bad or refused clip ends the restore here, leaving the matrix and bounds untouched.
        if (err) {
            DisposeHandle(h);
            return kErrNone;
        }
    }
    if (GetUserData(settings, h, FourCC("mtrx"), 1) == kErrNone && GetHandleSize(h) == kMatrixBytes) {
        MatrixRecord m{};
        const auto* p = reinterpret_cast<const uint8_t*>(*h);
        // The matrix is decoded completely before the same handle is reused for the bounds.
        for (int i = 0; i < 9; ++i) m.matrix[i / 3][i % 3] = static_cast<Fixed>(LoadBE32(p + 4 * i));
        if (StatusOf(SGSetChannelMatrix(channel, &m)) == kErrNone &&
            GetUserData(settings, h, FourCC("rEct"), 1) == kErrNone && GetHandleSize(h) == kRectBytes) {
            const auto* q = reinterpret_cast<const uint8_t*>(*h);
            const Rect bounds{static_cast<SInt16>(LoadBE16(q)), static_cast<SInt16>(LoadBE16(q + 2)),
                              static_cast<SInt16>(LoadBE16(q + 4)), static_cast<SInt16>(LoadBE16(q + 6))};
            // Comes after the matrix because setting bounds derives a matrix of its own; in the
            // other order the saved matrix would replace that result.
            SGSetChannelBounds(channel, &bounds);
        }
    }
    DisposeHandle(h);
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kTextSelectors[] = {
    ROW(ComponentTarget, TextTarget),
    ROW(ComponentVersion, TextVersion),
    CANDO,
    ROW(ComponentClose, TextClose),
    ROW(ComponentOpen, TextOpen),
    ROW(SGSetGWorld, TextSetGWorld),
    ROW(SGStartPreview, TextStartPreview),
    ROW(SGStartRecord, TextStartRecord),
    ROW(SGIdle, TextIdle),
    ROW(SGStop, TextStop),
    ROW(SGPause, TextPause),
    ROW(SGPrepare, TextPrepare),
    ROW(SGRelease, TextRelease),
    ROW(SGUpdate, TextUpdate),
    ROW(SGSetChannelUsage, TextSetChannelUsage),
    ROW(SGGetChannelUsage, TextGetChannelUsage),
    ROW(SGSetChannelBounds, TextSetChannelBounds),
    ROW(SGGetChannelBounds, TextGetChannelBounds),
    ROW(SGGetChannelInfo, TextGetChannelInfo),
    ROW(SGSetChannelClip, TextSetChannelClip),
    ROW(SGGetChannelClip, TextGetChannelClip),
    ROW(SGGetChannelSampleDescription, TextGetChannelSampleDescription),
    ROW(SGGetChannelDeviceList, TextGetChannelDeviceList),
    ROW(SGSetChannelDevice, TextSetChannelDevice),
    ROW(SGSetChannelMatrix, TextSetChannelMatrix),
    ROW(SGGetChannelMatrix, TextGetChannelMatrix),
    ROW(SGGetChannelTimeScale, TextGetChannelTimeScale),
    ROW(SGSetFontName, TextSetFontName),
    ROW(SGSetFontSize, TextSetFontSize),
    ROW(SGSetTextForeColor, TextSetTextForeColor),
    ROW(SGSetTextBackColor, TextSetTextBackColor),
    ROW(SGSetJustification, TextSetJustification),
    ROW(SGGetTextReturnToSpaceValue, TextGetReturnToSpace),
    ROW(SGSetTextReturnToSpaceValue, TextSetReturnToSpace),
    ROW(SGInitChannel, TextInitChannel),
    ROW(SGWriteSamples, TextWriteSamples),
    ROW(SGGetDataRate, TextGetDataRate),
    ROW(SGPanelGetDitl, TextPanelGetDitl),
    ROW(SGPanelCanRun, TextPanelCanRun),
    ROW(SGPanelInstall, TextPanelInstall),
    ROW(SGPanelEvent, TextPanelEvent),
    ROW(SGPanelItem, TextPanelItem),
    ROW(SGPanelRemove, TextPanelRemove),
    ROW(SGPanelGetSettings, TextPanelGetSettings),
    ROW(SGPanelSetSettings, TextPanelSetSettings),
};
// clang-format on
// Ranges of 128: the run-cycle calls, the channel calls, the text calls, grabber to channel, the panel
// calls of the channel's pane; every slot no row lists is refused.
constexpr SelectorRange kTextRanges[] = {
    {40, kSelectorRefuse}, {32, kSelectorRefuse}, {7, kSelectorRefuse}, {4, kSelectorRefuse}, {11, kSelectorRefuse}};
constexpr SelectorTable kTextTable{kTextSelectors, 6, kTextRanges, 128};

// TextInitChannel asks for string 1 of this list and uses its fallback name when that yields
// nothing.
const char* const kFontNames[] = {"DejaVu Sans Mono"};
constexpr ComponentStringListSpec kTextStrings[] = {{kSGTextFontNameStrings, kFontNames}};

}  // namespace

// Entry point for calls to the component: the table routes each selector to its handler, passing
// the instance's storage along.
VYStatus SGTextComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTextTable>(params, storage);
}

// constinit guarantees constant initialisation, so the registration is complete before dynamic
// initialisers run.
constinit const ComponentRegistration kSGTextChannelRegistration{
    .description = {kSeqGrabChannelType, kSGTextChannelSubType, kVistrelManufacturer, 0, 0},
    .entry = SGTextComponentDispatch,
    .name = "Text",
    .info = "Captures closed captions from a caption decoder",
    .version = kSGTextChannelVersion,
    .resources = kTextResources,
    .stringLists = kTextStrings,
    .sourceFolder = "SeqGrab/text",
};
