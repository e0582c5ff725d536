// The parameter dialog's preview and picture watching.
#include "effects/dialog/previews.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/image_items.h"
#include "effects/dialog/parameter_values.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/alerts.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"

namespace {

using Rec = VYParameterDialogRecord;
using Preview = VYParamPreviewRecord;

constexpr int16_t kDitherCopyMode = 64;
constexpr CodecQ kNormalQuality = 0x200;
constexpr OSType kSourceAtom = FourCC("src ");
constexpr VYStatus kErrResourceNotFound = -192;

// The name is the first name plus the index: 0 gives 'srca', 1 gives 'srcb'. Build writes these
// names into the effect's source atoms and gives the same ones to the data sources, so both uses
// must go through here.
OSType SourceName(SInt32 i) { return FourCC("srca") + static_cast<OSType>(i); }

// A null picture or an unreadable frame comes back as an empty rectangle, so callers test the size
// rather than an error.
Rect Frame(PicHandle picture) {
    Rect f{};
    if (!picture || !VYGetPictureFrame(picture, &f)) return Rect{};
    return f;
}

// The watching state of the calling thread (one picture watched at a time on a thread).
struct WatchState {
    VYPictureWatch* watch = nullptr;
};
// The drawing procedures have no parameter for a context, so the watch reaches them through this
// variable. Being thread local, it keeps pictures watched on different threads apart.
thread_local WatchState tWatch;

// Plain bits rule out using the picture's data directly. Nothing is drawn here; the flag alone
// records them.
void WatchBits(const PixMap*, const Rect*, const Rect*, int16_t, RgnHandle) {
    if (tWatch.watch) tWatch.watch->otherDrawing = true;
}
// Takes copies of the one compressed image a picture draws. Whatever cannot be copied whole is
// marked as other drawing, which sends the caller back to rendering the picture.
void WatchPix(PixMapHandle src, const Rect*, const MatrixRecord*, int16_t, RgnHandle, PixMapHandle, const Rect*, int16_t) {
    VYPictureWatch* w = tWatch.watch;
    if (!w) return;
    const PixMap* pm = src ? *src : nullptr;
    // The extension is read as compressed-image information only when the pixel format says so;
    // for other pixel maps it stays null.
    const auto* info = pm && pm->pixelFormat == kVYCompressedPixelFormat
                           ? reinterpret_cast<const VYCompressedPixMapInfo*>(pm->pmExt)
                           : nullptr;
    if (!info || w->description) {
        w->otherDrawing = true;  // not a compressed image, or a second one
        return;
    }
    Handle description = info->imageDescription;
    const Size descriptionSize = description ? GetHandleSize(description) : 0;
    // The description must reach past its four-byte data size field before that field is read, and
    // the data must be at least as long as the size it states. With 500 bytes present and 600
    // stated, the image is refused.
    if (descriptionSize < static_cast<Size>(kIDDataSize + 4) || !info->data || info->dataSize <= 0 ||
        info->dataSize < static_cast<int32_t>(LoadBE32(reinterpret_cast<const uint8_t*>(*description) + kIDDataSize))) {
        w->otherDrawing = true;
        return;
    }
    // HandToHand replaces the handle it is given with a copy, so it works on a second variable and
    // the picture's own description is left alone.
    Handle d = description;
    if (HandToHand(&d) != kErrNone) {
        w->otherDrawing = true;
        return;
    }
    Handle data = nullptr;
    if (PtrToHand(info->data, &data, info->dataSize) != kErrNone) {
        DisposeHandle(d);
        w->otherDrawing = true;
        return;
    }
    // Both fields are set together, after both copies have succeeded, so a watch with a
    // description also has its data.
    w->description = d;
    w->data = data;
}

// A frame's completion, which may come from the codec's own thread.
struct Drawn {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    VYStatus status = kErrNone;
};
// Calls without the destination flag are ignored, since the waiting thread needs to know when the
// destination is finished.
void FrameDone(VYStatus err, int16_t flags, RefConType refCon) {
    if (!(flags & kVYDoneDestination)) return;
    auto* d = reinterpret_cast<Drawn*>(refCon);
    std::lock_guard<std::mutex> hold(d->lock);
    d->done = true;
    d->status = err;
    // Notified with the lock still held: the record is on the waiter's stack, and the waiter
    // cannot see done and leave until the lock is released.
    d->cv.notify_all();
}
// The limit on waiting for a codec that does not report completion.
constexpr auto kFrameWait = std::chrono::seconds(30);

}  // namespace

void ScaleRectangleWithAspect(Rect* rect, const Rect* bounds) {
    if (rect && bounds) *rect = VYParamFitRect(*rect, *bounds);
}

// ---- Picture watching ----

VYStatus VYWatchPicture(PicHandle picture, VYPictureWatch* watch) {
    // The result is in the watch, not the status: kErrNone also covers pictures that turn out to
    // hold other drawing. Any handles left in the watch belong to the caller, even when
    // otherDrawing is set.
    if (!watch) return kErrParam;
    *watch = VYPictureWatch{};
    const Rect frame = Frame(picture);
    // The scratch world is between 1 and 256 pixels each way. A 640 by 480 picture is squeezed
    // into 256 by 256; the distortion does no harm, as the pixels are tested and then thrown away.
    const int16_t w = static_cast<int16_t>(std::clamp(frame.right - frame.left, 1, 256));
    const int16_t h = static_cast<int16_t>(std::clamp(frame.bottom - frame.top, 1, 256));
    // An empty frame has nothing to watch, so it is reported as other drawing and not as an error.
    if (frame.right <= frame.left || frame.bottom <= frame.top) {
        watch->otherDrawing = true;
        return kErrNone;
    }
    const Rect bounds{0, 0, h, w};
    GWorldPtr scratch = nullptr;
    if (const VYStatus err = NewGWorld(&scratch, 32, &bounds, nullptr, nullptr, 0)) return err;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(scratch, nullptr);
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&black);
    RGBBackColor(&white);
    EraseRect(&bounds);
    CQDProcs procs{};
    // The standard procedures are filled in first and two are then replaced, so the remaining
    // kinds of drawing still reach the pixels.
    SetStdCProcs(&procs);
    procs.bitsProc = WatchBits;
    procs.pixProc = WatchPix;
    SetPortGrafProcs(scratch, &procs);
    // The earlier watch is put back after drawing, so a nested call on the same thread does not
    // lose the outer one.
    const WatchState outer = tWatch;
    tWatch.watch = watch;
    DrawPicture(picture, &bounds);
    tWatch = outer;
    // The procedure table is a local variable, so the port must stop pointing at it before this
    // function returns.
    SetPortGrafProcs(scratch, nullptr);
    // Drawing the procedures do not hear of (fills, erases) shows in the pixels.
    PixMapHandle pm = GetGWorldPixMap(scratch);
    // The world was erased to white and the two watching procedures draw nothing, so a coloured
    // pixel comes from something else. Byte 0 of each pixel is not a colour component and is
    // skipped.
    for (int y = 0; y < h && !watch->otherDrawing; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>((*pm)->baseAddr) + static_cast<ptrdiff_t>(y) * (*pm)->rowBytes;
        for (int x = 0; x < w; ++x)
            if (row[4 * x + 1] != 0xFF || row[4 * x + 2] != 0xFF || row[4 * x + 3] != 0xFF) {
                watch->otherDrawing = true;
                break;
            }
    }
    // The caller's port is made current again before the scratch world goes, so the current port
    // is not left pointing at a disposed one.
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(scratch);
    return kErrNone;
}

void VYDisposePictureWatch(VYPictureWatch* watch) {
    if (!watch) return;
    DisposeHandle(watch->description);
    DisposeHandle(watch->data);
    *watch = VYPictureWatch{};
}

// ---- Preview records ----

void DisposePreviewRecord(Preview* p) {
    // Also takes a half-built record: it was allocated cleared, so the parts Build did not reach
    // are still zero.
    if (!p) return;
    // The sequence ends first because it uses the worlds, descriptions and source data released
    // below.
    if (p->sequence) CDSequenceEnd(p->sequence);
    for (int i = 0; i < kVYPreviewSlots; ++i) {
        DisposeGWorld(p->worlds[i]);
        DisposeHandle(reinterpret_cast<Handle>(p->sourceDescriptions[i]));
        DisposeHandle(p->extracted[i]);
    }
    DisposeHandle(reinterpret_cast<Handle>(p->effectDescription));
    VYDisposeAtomContainer(p->effect);
    if (p->timeBase) DisposeTimeBase(p->timeBase);
    DisposePtr(reinterpret_cast<Ptr>(p));
}

namespace {

// A 32-bit world of the size with the picture drawn into it fitted, over white; its pixels packed as the
// slot's data with a 'raw ' description.
VYStatus RenderSlot(Preview* p, int slot, PicHandle picture, SInt16 width, SInt16 height) {
    const Rect bounds{0, 0, height, width};
    if (const VYStatus err = NewGWorld(&p->worlds[slot], 32, &bounds, nullptr, nullptr, 0)) return err;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(p->worlds[slot], nullptr);
    const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&black);
    RGBBackColor(&white);
    EraseRect(&bounds);
    // The picture keeps its proportions, so one shaped differently from the first leaves white
    // margins.
    Rect fitted = Frame(picture);
    ScaleRectangleWithAspect(&fitted, &bounds);
    DrawPicture(picture, &fitted);
    SetGWorld(savedPort, savedDevice);
    // The packed rows have no padding: 100 pixels take 400 bytes. The world's rows may be longer,
    // so they are copied one at a time, each side stepping by its own row length.
    const size_t rowBytes = size_t(width) * 4;
    p->extracted[slot] = NewHandle(static_cast<Size>(rowBytes * size_t(height)));
    if (!p->extracted[slot]) return kErrMemFull;
    PixMapHandle pm = GetGWorldPixMap(p->worlds[slot]);
    for (int y = 0; y < height; ++y)
        std::memcpy(*p->extracted[slot] + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(rowBytes),
                    (*pm)->baseAddr + static_cast<ptrdiff_t>(y) * (*pm)->rowBytes, rowBytes);
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = width;
    f.height = height;
    f.depth = 32;
    // Resolution is fixed point, with 72 in the upper 16 bits.
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.dataSize = static_cast<int32_t>(rowBytes * size_t(height));
    f.clutID = -1;
    return NewImageDescription(f, &p->sourceDescriptions[slot]);
}

// The slot's picture: the application's, else the framework's samples by parity.
PicHandle SlotPicture(Rec* r, int slot) {
    // The samples come from the current resource file, so CreatePreviewRecord makes the
    // framework's file current before this runs. Slots 0 and 2 get A, slot 1 gets B.
    if (r->previewPictures[slot]) return reinterpret_cast<PicHandle>(r->previewPictures[slot]);
    return GetPicture(slot % 2 == 0 ? kVYPreviewPictureA : kVYPreviewPictureB);
}

// Fills the record step by step and returns at the first error without cleaning up;
// CreatePreviewRecord then disposes of whatever was made. The parameters are read and copied, not
// consumed.
VYStatus Build(CGrafPtr destination, Rec* r, const Rect* previewRect, VYAtomContainer parameters, Preview* p) {
    UInt32 what = 0;
    VYReadParamWord(parameters, kVYParamWhatAtom, &what);
    if (const VYStatus err = ICMMakeImageDescriptionForEffect(what, &p->effectDescription)) return err;
    UInt32 sources = 2;
    // A description without a source count is treated as taking two sources; a larger count is cut
    // to the slots available.
    if (VYReadParamWord(r->description, kVYParamSourcesAtom, &sources) != kErrNone) sources = 2;
    p->sourceCount = static_cast<SInt32>(std::min<UInt32>(sources, kVYPreviewSlots));
    // An effect without sources still needs two slots: slot 0 holds the clean background and slot
    // 1 the copy it draws over.
    p->pictureCount = p->sourceCount == 0 ? 2 : p->sourceCount;
    // The preview's size: the first picture's frame fitted into the rectangle.
    PicHandle first = SlotPicture(r, 0);
    if (!first) return kErrResourceNotFound;
    Rect size = Frame(first);
    ScaleRectangleWithAspect(&size, previewRect);
    const SInt16 width = static_cast<SInt16>(size.right - size.left), height = static_cast<SInt16>(size.bottom - size.top);
    if (width <= 0 || height <= 0) return kErrParam;
    // The preview sits at the rectangle's top left and is not centred: a width of 80 at left 10
    // ends at 90.
    p->previewRect = Rect{previewRect->top, previewRect->left, static_cast<SInt16>(previewRect->top + height),
                          static_cast<SInt16>(previewRect->left + width)};
    // Image description fields are big-endian in memory, so the size is stored bytewise and not
    // assigned.
    StoreBE16(reinterpret_cast<uint8_t*>(*p->effectDescription) + kIDWidth, static_cast<uint16_t>(width));
    StoreBE16(reinterpret_cast<uint8_t*>(*p->effectDescription) + kIDHeight, static_cast<uint16_t>(height));
    for (int slot = 0; slot < p->pictureCount; ++slot) {
        PicHandle picture = SlotPicture(r, slot);
        if (!picture) return kErrResourceNotFound;
        // Generators skip the shortcut because DrawOnePreview copies between their two worlds,
        // which RenderSlot alone creates.
        if (p->sourceCount > 0) {
            VYPictureWatch watch;
            if (VYWatchPicture(picture, &watch) == kErrNone && watch.Direct()) {
                // One compressed image: used as it is.
                p->sourceDescriptions[slot] = reinterpret_cast<ImageDescriptionHandle>(watch.description);
                // Ownership of both handles passes from the watch to the record here, so this path
                // must not dispose of the watch.
                p->extracted[slot] = watch.data;
                HLockHi(p->extracted[slot]);
                continue;
            }
            // A picture that failed the test may still have left copies behind, for example one
            // image followed by a fill.
            VYDisposePictureWatch(&watch);
        }
        if (const VYStatus err = RenderSlot(p, slot, picture, width, height)) return err;
    }
    // The effect's description with its sources.
    if (const VYStatus err = VYCopyAtom(parameters, kParentAtomIsContainer, &p->effect)) return err;
    // Atom IDs count from 1 and names from 0: ID 1 carries 'srca', ID 2 'srcb'. An atom already
    // under that ID is removed first so the new one takes its place.
    for (SInt32 i = 1; i <= p->sourceCount; ++i) {
        uint8_t name[4];
        StoreBE32(name, SourceName(i - 1));
        if (VYAtom old = VYFindChildByID(p->effect, 0, kSourceAtom, i, nullptr)) VYRemoveAtom(p->effect, old);
        if (const VYStatus err = VYInsertChild(p->effect, 0, kSourceAtom, i, 0, 4, name, nullptr)) return err;
    }
    // A generator draws over a copy of its background in slot 1, then the slot goes to the port.
    CGrafPtr into = destination;
    Rect at = p->previewRect;
    if (p->sourceCount == 0) {
        into = p->worlds[1];
        // The world has its own origin, so a preview at left 10, top 20 in the port moves to 0, 0
        // here. Its size is unchanged.
        OffsetRect(&at, static_cast<int16_t>(-at.left), static_cast<int16_t>(-at.top));
    }
    MatrixRecord matrix{};
    SetIdentityMatrix(&matrix);
    TranslateMatrix(&matrix, static_cast<Fixed>(at.left) << 16, static_cast<Fixed>(at.top) << 16);
    // Locked because the sequence is given a pointer into the handle, which must not move during
    // the call.
    HLock(p->effect);
    VYStatus err = DecompressSequenceBeginS(&p->sequence, p->effectDescription, *p->effect,
                                            static_cast<int32_t>(GetHandleSize(p->effect)), into, nullptr, nullptr,
                                            &matrix, kDitherCopyMode, nullptr, 0, kNormalQuality, nullptr);
    HUnlock(p->effect);
    if (err != kErrNone) {
        // Zero tells DisposePreviewRecord that there is no sequence to end.
        p->sequence = 0;
        return err;
    }
    for (SInt32 i = 0; i < p->sourceCount; ++i) {
        CDSequenceDataSourcePtr source = nullptr;
        err = CDSequenceNewDataSource(p->sequence, &source, SourceName(i), i + 1,
                                      reinterpret_cast<Handle>(p->sourceDescriptions[i]), ICMStandardConvertDataFormat,
                                      nullptr);
        if (err == kErrNone) {
            // The sequence gets a raw pointer to the data, so the handle stays locked for as long
            // as the record lives.
            HLock(p->extracted[i]);
            err = CDSequenceSetSourceData(source, *p->extracted[i], static_cast<int32_t>(GetHandleSize(p->extracted[i])));
        }
        if (err != kErrNone) return err;
    }
    p->timeBase = NewTimeBase();
    if (!p->timeBase) return kErrMemFull;
    // At rate 0 time does not run by itself; DrawOnePreview places it at the frame it wants.
    SetTimeBaseRate(p->timeBase, 0);
    CDSequenceSetTimeBase(p->sequence, p->timeBase);
    p->frame = std::clamp<SInt32>(r->previewFrame, 0, kVYPreviewLastFrame);
    p->port = destination;
    return kErrNone;
}

}  // namespace

// Consumes the parameters on every path, failures included, so callers must not dispose of them
// afterwards. On failure the result is null, provided there was somewhere to store it.
VYStatus CreatePreviewRecord(CGrafPtr destination, Rec* r, const Rect* previewRect, VYAtomContainer parameters, bool,
                             Preview** result) {
    if (result) *result = nullptr;
    if (!destination || !r || !previewRect || !parameters || !result) {
        VYDisposeAtomContainer(parameters);
        return kErrParam;
    }
    auto* p = reinterpret_cast<Preview*>(NewPtrClear(sizeof(Preview)));
    if (!p) {
        VYDisposeAtomContainer(parameters);
        return kErrMemFull;
    }
    // The framework's resource file is current while the sample pictures are read.
    const SInt16 previousFile = CurResFile();
    const SInt16 file = r->baseInstance ? OpenComponentResFile(r->baseInstance) : 0;
    if (file > 0) UseResFile(file);
    const VYStatus err = Build(destination, r, previewRect, parameters, p);
    if (file > 0) CloseComponentResFile(file);
    // The earlier resource file is restored whether or not Build succeeded, so later resource
    // reads in the host find what they expect.
    UseResFile(previousFile);
    VYDisposeAtomContainer(parameters);  // the record holds its own copy, with the sources
    if (err != kErrNone) {
        DisposePreviewRecord(p);
        return err;
    }
    *result = p;
    return kErrNone;
}

// Draws the record's current frame and waits for it to finish, then moves on to the next. Unforced
// calls before the due time return without drawing.
VYStatus DrawOnePreview(Rec*, CGrafPtr port, Preview* p, bool force) {
    if (!p || !port || !p->sequence) return kErrParam;
    const UInt32 now = TickCount();
    // The signed difference survives the tick counter wrapping: with now at 0xFFFFFFFE and
    // nextDraw at 4 it is -6, so the draw still waits.
    if (!force && static_cast<SInt32>(now - p->nextDraw) < 0) return kErrNone;
    Rect bounds{};
    GetPortBounds(port, &bounds);
    Rect area{};
    // A preview outside the port or its clip counts as success. It returns early, so the frame
    // does not advance while nothing can be seen.
    if (!SectRect(&p->previewRect, &bounds, &area)) return kErrNone;
    if (RgnHandle clip = NewRgn()) {
        GetPortClipRegion(port, clip);
        Rect clipBox{};
        GetRegionBounds(clip, &clipBox);
        DisposeRgn(clip);
        if (!SectRect(&area, &clipBox, &area)) return kErrNone;
    }
    if (p->sourceCount == 0) {
        const Rect r0{0, 0, static_cast<SInt16>(p->previewRect.bottom - p->previewRect.top),
                      static_cast<SInt16>(p->previewRect.right - p->previewRect.left)};
        // The generator drew its last frame over slot 1, so the clean background is copied back
        // first; otherwise frames would pile up.
        CopyBits(GetGWorldPixMap(p->worlds[0]), GetGWorldPixMap(p->worlds[1]), &r0, &r0, kSrcCopyMode, nullptr);
    }
    SetTimeBaseValue(p->timeBase, p->frame, kVYPreviewFrames);
    // Drawn at once (unscheduled): the record's value is then the segment's start, and the frame is where the
    // stopped time base stands.
    ICMFrameTimeRecord t{};
    t.value = 0;
    t.scale = kVYPreviewFrames;
    t.base = p->timeBase;
    t.duration = kVYPreviewFrames;
    t.recordSize = kVYFrameTimeRecordBytes;
    t.frameNumber = 1;
    t.flags = kVYCodecTimeVirtualStart | kVYFrameTimeUnscheduled;
    t.virtualStartTime = 0;
    t.virtualDuration = kVYPreviewFrames;
    CodecFlags out = 0;
    // This lives on the stack while the codec may complete on another thread, so the function must
    // not return while a completion is still possible.
    Drawn drawn;
    ICMCompletionProcRecord completion{FrameDone, reinterpret_cast<RefConType>(&drawn)};
    HLock(p->effect);
    VYStatus err = DecompressSequenceFrameWhen(p->sequence, *p->effect, static_cast<int32_t>(GetHandleSize(p->effect)),
                                               0, &out, &completion, &t);
    // The wait is entered only when the frame was accepted; a refused one goes straight on with
    // its error.
    if (err == kErrNone) {
        std::unique_lock<std::mutex> hold(drawn.lock);
        if (drawn.cv.wait_for(hold, kFrameWait, [&] { return drawn.done; })) {
            err = drawn.status;
        } else {
            // Ending the sequence takes its frame back before the record of its completion goes.
            hold.unlock();
            CDSequenceEnd(p->sequence);
            // With the sequence gone, later draws of this record return kErrParam and disposal
            // does not end it twice.
            p->sequence = 0;
            err = kErrCodecCantWhen;
        }
    }
    HUnlock(p->effect);
    if (p->sourceCount == 0) {
        const Rect r1{0, 0, static_cast<SInt16>(p->previewRect.bottom - p->previewRect.top),
                      static_cast<SInt16>(p->previewRect.right - p->previewRect.left)};
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(port, nullptr);
        // CopyBits tints with the port's colours, so black and white are set to carry the pixels
        // over unchanged.
        const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
        RGBForeColor(&black);
        RGBBackColor(&white);
        CopyBits(GetGWorldPixMap(p->worlds[1]), GetPortPixMap(port), &r1, &p->previewRect, kSrcCopyMode, nullptr);
        SetGWorld(savedPort, savedDevice);
    }
    // A frame drawn without error and not reported as animating waits the longer still interval.
    // Animated or failed frames are due again after one tick.
    p->nextDraw = now + ((err == kErrNone && !(out & kVYPreviewOutputAnimates)) ? kVYPreviewStillTicks : 1);
    p->frame = p->frame >= kVYPreviewLastFrame ? 0 : p->frame + 1;
    return err;
}

// ---- The dialog's preview ----

void VYDiscardPreview(Rec* r) {
    if (!r) return;
    DisposePreviewRecord(static_cast<Preview*>(r->preview));
    // Cleared because a null preview is what makes PreviewUserItem build a new one.
    r->preview = nullptr;
}

// Gathers what the effect would be run with: its type, then defaults for missing items, then the
// dialog's current values. On success the caller owns the container; on failure it is null.
VYStatus VYMakePreviewParameters(DialogRef dialog, Rec* r, VYAtomContainer* parameters) {
    *parameters = nullptr;
    VYAtomContainer c = nullptr;
    if (const VYStatus err = VYNewAtomContainer(&c)) return err;
    StoreWhatAtom(r->description, c);
    DefaultMissingItems(dialog, r->description, c);
    if (const VYStatus err = GetDialogValues(dialog, r, c)) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *parameters = c;
    return kErrNone;
}

namespace {

void RedrawPreviewItem(DialogRef dialog, Rec* r) {
    if (r->previewItem <= 0) return;
    Rect box{};
    VYGetDialogItem(dialog, r->previewItem, nullptr, &box, nullptr);
    // This only marks the area; the new preview is built when the item is next drawn.
    InvalWindowRect(GetDialogWindow(dialog), &box);
}

}  // namespace

// The edit callout runs even when there was no preview to drop, so the application hears of the
// change either way.
void ResetPreview(DialogRef dialog, Rec* r) {
    if (!r) return;
    if (r->preview) {
        VYDiscardPreview(r);
        r->previewChanged = 1;
        RedrawPreviewItem(dialog, r);
    }
    if (r->editCallout) reinterpret_cast<VYParamEditCalloutProc>(r->editCallout)(r->editCalloutRef);
}

// The item's drawing procedure, which also builds the preview on demand. Discarding a preview and
// invalidating the item is therefore enough to refresh it.
void PreviewUserItem(DialogRef dialog, SInt16 item) {
    Rec* r = VYParamRecordOfDialog(dialog);
    if (!r) return;
    Rect box{};
    VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
    VYFrameGrayRect(&box);
    // Inset by one pixel on each side so the preview does not cover the grey frame: a box from 0
    // to 100 leaves 1 to 99.
    const Rect inner{static_cast<SInt16>(box.top + 1), static_cast<SInt16>(box.left + 1),
                     static_cast<SInt16>(box.bottom - 1), static_cast<SInt16>(box.right - 1)};
    // A change since the preview was made drops it.
    if (r->preview && r->previewChanged) VYDiscardPreview(r);
    if (!r->preview) {
        VYAtomContainer parameters = nullptr;
        if (VYMakePreviewParameters(dialog, r, &parameters) != kErrNone) return;
        // Validation runs only after a change, so ordinary redraws do not ask the effect again.
        if (r->previewChanged && r->effect) {
            Str255 message{};
            const VYStatus valid = ImageCodecValidateParameters(r->effect, parameters, 0, message);
            // Only a parameter error with a non-empty message stops here; message[0] is the Pascal
            // string's length. Other results go on to build the preview.
            if (valid == kErrParam && message[0]) {
                // The effect's message is the person's to read, in a stop alert; no preview is made.
                VYDisposeAtomContainer(parameters);
                VYStopAlert(message);
                // Cleared so that the redraw after the alert closes does not raise the same alert
                // again.
                r->previewChanged = 0;
                return;
            }
        }
        Preview* p = nullptr;
        // The status can be ignored: on failure p is null, so nothing is drawn, and the parameters
        // have been consumed either way.
        CreatePreviewRecord(GetWindowPort(GetDialogWindow(dialog)), r, &inner, parameters, true, &p);
        r->preview = p;
        r->previewChanged = 0;
    }
    if (r->preview) DrawOnePreview(r, GetWindowPort(GetDialogWindow(dialog)), static_cast<Preview*>(r->preview), true);
}

// The item number doubles as a command: 0 removes the preview, -1 drops it for rebuilding, and a
// positive number sets the item while keeping any preview. A number below -1 drops the preview
// first, so -5 means item 5 afresh.
VYStatus SetDialogPreview(DialogRef dialog, Rec* r, SInt32 item) {
    if (!r) return kErrParam;
    if (item == 0) {
        VYDiscardPreview(r);
        if (r->previewItem > 0) VYSetDialogItemUserProc(dialog, r->previewItem, nullptr);
        r->previewItem = 0;
        return kErrNone;
    }
    if (item == -1) {
        if (r->preview) {
            VYDiscardPreview(r);
            r->previewChanged = 1;
            RedrawPreviewItem(dialog, r);
        }
        return kErrNone;
    }
    if (item < -1) {
        VYDiscardPreview(r);
        item = -item;
    }
    if (item > CountDITL(dialog)) return kErrParam;
    r->previewItem = static_cast<SInt16>(item);
    VYSetDialogItemUserProc(dialog, r->previewItem, PreviewUserItem);
    GrafPtr saved = nullptr;
    GetPort(&saved);
    // PreviewUserItem draws its frame in the current port, so the dialog's window is made current
    // for a call outside normal updating.
    SetPortWindowPort(GetDialogWindow(dialog));
    PreviewUserItem(dialog, r->previewItem);
    SetPort(saved);
    return kErrNone;
}

// Draws a single frame into the caller's port with a temporary record. The dialog's own preview is
// dropped and is rebuilt when its item is next drawn.
VYStatus GetDialogPreview(DialogRef dialog, Rec* r, const VYParamPreviewRequest* request) {
    if (!r || !request || !request->port) return kErrParam;
    VYDiscardPreview(r);
    // The fraction is 16.16 fixed point: 0x10000 gives the last frame and 0x8000 half of it,
    // rounded down. The 64-bit product avoids overflow, and the clamp below handles fractions
    // outside 0 to 1.
    r->previewFrame = static_cast<SInt32>((int64_t{request->fraction} * kVYPreviewLastFrame) >> 16);
    r->previewFrame = std::clamp<SInt32>(r->previewFrame, 0, kVYPreviewLastFrame);
    VYAtomContainer parameters = nullptr;
    VYStatus err = VYMakePreviewParameters(dialog, r, &parameters);
    Preview* p = nullptr;
    Rect bounds{};
    GetPortBounds(request->port, &bounds);
    if (err == kErrNone) err = CreatePreviewRecord(request->port, r, &bounds, parameters, false, &p);
    if (err == kErrNone) err = DrawOnePreview(r, request->port, p, true);
    DisposePreviewRecord(p);
    // Build takes its starting frame from this field, so it goes back to 0 for the dialog's next
    // preview.
    r->previewFrame = 0;
    r->previewChanged = 0;
    return err;
}

// Meant to be called repeatedly: the draw is not forced, so nextDraw sets the pace and early calls
// cost little.
void VYIdlePreview(Rec* r) {
    if (!r || !r->preview || !r->dialog) return;
    DrawOnePreview(r, GetWindowPort(GetDialogWindow(r->dialog)), static_cast<Preview*>(r->preview), false);
}
