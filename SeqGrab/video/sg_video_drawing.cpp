// Drawing over live video ("seqGrabVideoDrawing"): a client brackets its own drawing into graphics
// (where video must not show) and video (where it must). Three ways, by the digitizer: a 1-bit mask
// world over the video rectangle appended to the device list, so that what is painted on the screen is
// painted into the mask too (any digitizer); the digitizer's blending (blend digitizers); its key
// colour (key-colour digitizers).
#include <algorithm>
#include <climits>
#include <cstring>

#include "SeqGrab/video/sg_video_internal.h"
#include "host/dialogs/windows.h"
#include "host/graphics/color_lookup.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"

namespace {

constexpr VYStatus kErrSGRecording = -9402;

// The drawing record of the channel inside a blend or key-colour video bracket. The grabber's thread
// only, one channel at a time: a second channel's bracket takes the slot over.
SGVideoDrawingRecord* gDrawingSlot = nullptr;

// Returning false leaves the match to the next search procedure or to the default lookup, which
// then works on the replaced colour. Whatever is painted thus lands as black, the 1 bits of the
// mask, where video shows.
Boolean BlackSearch(RGBColor* rgb, int32_t*) {
    *rgb = RGBColor{0, 0, 0};
    return false;
}

// The counterpart for a graphics bracket: any colour becomes white, so painted areas turn into 0
// bits and drop out of the video region.
Boolean WhiteSearch(RGBColor* rgb, int32_t*) {
    *rgb = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    return false;
}

// Settles every colour itself, so it returns true on all paths and the default lookup is not
// reached. White gives index 0, black the highest index of the current device, and anything else
// the key colour's index, which lets video through wherever the client paints in a colour other
// than pure black or white.
Boolean KeyColorSearch(RGBColor* rgb, int32_t* position) {
    if (rgb->red == 0xFFFF && rgb->green == 0xFFFF && rgb->blue == 0xFFFF) {
        *position = 0;
        return true;
    }
    if (rgb->red == 0 && rgb->green == 0 && rgb->blue == 0) {
        GDHandle d = GetGDevice();
        // A device without a pixel map counts as 32 bits deep. Depth 8 gives black as 255 and
        // depth 16 as 65535; 32 is handled apart because shifting a 32-bit one by 32 is undefined.
        const int depth = (d && *d && (*d)->gdPMap && *(*d)->gdPMap) ? (*(*d)->gdPMap)->pixelSize : 32;
        *position = depth >= 32 ? static_cast<int32_t>(0xFFFFFFFFu) : static_cast<int32_t>((1u << depth) - 1);
        return true;
    }
    *position = gDrawingSlot != nullptr ? gDrawingSlot->keyColorIndex : 0;
    return true;
}

// Drops the cached colour matches of device after its search procedures changed.
void RenewSeed(GDHandle device) {
    if (device == nullptr || *device == nullptr || (*device)->gdPMap == nullptr || *(*device)->gdPMap == nullptr)
        return;
    CTabHandle table = (*(*device)->gdPMap)->pmTable;
    // The new seed no longer agrees with any inverse table built from the old one, so matches made
    // under the previous search procedures are not reused.
    if (table != nullptr && *table != nullptr) (*table)->ctSeed = GetCTSeed();
    DisposeHandle((*device)->gdITable);
    (*device)->gdITable = nullptr;
}

// AddSearch and DelSearch work on the current device, so the device is made current around them
// and the caller's device is put back at the end. Each add needs one matching removal with the
// same procedure, which the End functions make.
void WithDevice(GDHandle device, ColorSearchProcPtr proc, bool add) {
    GDHandle saved = GetGDevice();
    SetGDevice(device);
    if (add)
        AddSearch(proc);
    else
        DelSearch(proc);
    RenewSeed(device);
    SetGDevice(saved);
}

GDHandle MaskDevice(SGVideoRecord* r) {
    // Null as long as no mask world exists; the callers test for that before touching the device
    // list.
    return r->drawingMaskGWorld ? GetGWorldDevice(r->drawingMaskGWorld) : nullptr;
}

// Puts the device at the tail of the list. With an empty list, or with the device as its head,
// nothing is linked.
void AppendDevice(GDHandle device) {
    (*device)->gdNextGD = nullptr;
    GDHandle last = LMGetDeviceList();
    if (last == nullptr || last == device) return;
    while (GetNextDevice(last) != nullptr) {
        if (GetNextDevice(last) == device) return;  // already there
        last = GetNextDevice(last);
    }
    (*last)->gdNextGD = reinterpret_cast<Handle>(device);
}

// Looks only at successors, so the head of the list is never replaced. That is enough for the
// mask, which AppendDevice links behind at least one other device.
void UnlinkDevice(GDHandle device) {
    for (GDHandle d = LMGetDeviceList(); d != nullptr && *d != nullptr; d = GetNextDevice(d)) {
        if (GetNextDevice(d) == device) {
            (*d)->gdNextGD = (*device)->gdNextGD;
            break;
        }
    }
    (*device)->gdNextGD = nullptr;
}

// Gives attribute 15 back to the first count devices recorded in suspended.
void RestoreSuspended(Handle suspended, long count) {
    if (suspended == nullptr) return;
    // The count is cut to what the handle really holds, so LONG_MAX means all of them. With 8-byte
    // handles, a 24-byte block gives 3 devices.
    count = std::min(count, GetHandleSize(suspended) / static_cast<long>(sizeof(GDHandle)));
    for (long i = 0; i < count; ++i) {
        GDHandle d = nullptr;
        // The block is dereferenced afresh on each pass, so the loop holds no pointer into it
        // across SetDeviceAttribute.
        std::memcpy(&d, *suspended + i * static_cast<long>(sizeof d), sizeof d);
        SetDeviceAttribute(d, kVYDeviceAttrActive, true);
    }
}

// Pauses only a channel that is running, and notes that the pause is the bracket's own.
// SGVideoDrawingStop resumes on that note alone, so a pause that was there before the bracket
// survives it.
void PauseForBracket(SGVideoRecord* r) {
    if (r->paused) return;
    SGPause(r->self, 1);
    r->drawingPausedChannel = 1;
}

// The mask turned into a region in the destination port's coordinates; kept only when it changed.
VYStatus UpdateMaskRegion(SGVideoRecord* r) {
    if (r->drawingMaskGWorld == nullptr) return kErrNone;
    RgnHandle rgn = NewRgn();
    if (rgn == nullptr) return kErrMemFull;
    PixMapHandle pm = GetGWorldPixMap(r->drawingMaskGWorld);
    // Set-up leaves the mask's pixels locked for good, so the earlier lock state is kept rather
    // than unlocking unconditionally.
    const Boolean wasLocked = PixelsLocked(pm);
    LockPixels(pm);
    // Black pixels are the 1 bits, so the region covers exactly the part of the mask where video
    // may show.
    VYStatus status = BitMapToRegion(rgn, pm);
    if (!wasLocked) UnlockPixels(pm);
    if (status != kErrNone) {
        DisposeRgn(rgn);
        return status;
    }
    // Global to the port's own coordinates.
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(r->destPort, nullptr);
    // The port's origin in global coordinates is the distance to take off. With the origin at h
    // 100, v 50, a mask pixel at global h 130, v 70 ends up at h 30, v 20.
    Point origin{0, 0};
    LocalToGlobal(&origin);
    SetGWorld(savedPort, savedDevice);
    OffsetRgn(rgn, static_cast<int16_t>(-origin.h), static_cast<int16_t>(-origin.v));
    // An equal region leaves the stored handle in place, and the new one is freed. Otherwise the
    // record takes ownership of the new region and the old one is disposed of.
    if (r->drawingMaskRegion != nullptr && EqualRgn(r->drawingMaskRegion, rgn)) {
        DisposeRgn(rgn);
        return kErrNone;
    }
    if (r->drawingMaskRegion != nullptr) DisposeRgn(r->drawingMaskRegion);
    r->drawingMaskRegion = rgn;
    return kErrNone;
}

// Undoes what SGVideoDrawingVideo installed for the mode. The bracket flag is cleared first, so
// the bracket counts as closed even when a later step fails.
VYStatus EndVideoBracket(SGVideoRecord* r) {
    if (!r->drawingActive || !r->drawingVideo) return kErrParam;
    r->drawingVideo = 0;
    if (r->drawingMode == kSGVideoDrawingBlend) return kErrParam;
    if (r->drawingMode == kSGVideoDrawingKeyColor) {
        WithDevice(r->screenDevice, KeyColorSearch, false);
        // Cleared only if the slot is still this channel's, since another channel's bracket may
        // have taken it over. The search procedure reads the slot, so it is removed beforehand.
        if (gDrawingSlot == &r->drawingRecord) gDrawingSlot = nullptr;
        return kErrNone;
    }
    GDHandle mask = MaskDevice(r);
    // The mask leaves the device list before the screens become active again, so later drawing on
    // them no longer reaches it.
    if (mask != nullptr) {
        UnlinkDevice(mask);
        WithDevice(mask, BlackSearch, false);
    }
    RestoreSuspended(r->suspendedDevices, LONG_MAX);
    DisposeHandle(r->suspendedDevices);
    r->suspendedDevices = nullptr;
    // Must precede SGVideoReprepare, so that the channel is prepared again with the region as just
    // drawn.
    const VYStatus status = UpdateMaskRegion(r);
    if (status != kErrNone) return status;
    return SGVideoReprepare(r);
}

VYStatus EndGraphicsBracket(SGVideoRecord* r) {
    if (!r->drawingActive || !r->drawingGraphics) return kErrParam;
    r->drawingGraphics = 0;
    // A graphics bracket installs something only in mask mode, so the other modes have nothing to
    // undo.
    if (r->drawingMode != kSGVideoDrawingMask) return kErrNone;
    GDHandle mask = MaskDevice(r);
    if (mask != nullptr) {
        UnlinkDevice(mask);
        WithDevice(mask, WhiteSearch, false);
    }
    const VYStatus status = UpdateMaskRegion(r);
    if (status != kErrNone) return status;
    return SGVideoReprepare(r);
}

}  // namespace

// Chooses blend, key colour or mask and readies the record for brackets. With reuse true, a mask
// world whose bounds still match is kept together with its painted content, and the function
// returns before the mode and the bracket flags are reset.
VYStatus SGVideoSetUpDrawing(SGVideoRecord* r, bool reuse) {
    // 1.
    if (!r->drawsToScreen) return kErrSGRecording;
    // 2.
    const PixMapHandle buffer0 = r->buffers[0].pixMap;
    // A missing buffer counts as depth 0, which rules out blending below.
    const int16_t depth0 = (buffer0 && *buffer0) ? (*buffer0)->pixelSize : 0;
    int16_t mode = kSGVideoDrawingMask;
    int32_t mask = 0, value = 0, key = 0;
    // The digitizer's own methods are considered only when it draws directly to a known screen;
    // everything else falls back to the mask.
    if (r->digitizer != nullptr && r->drawsDirect && r->screenDevice != nullptr) {
        // This call only probes whether the digitizer can supply a mask and value. The results are
        // dropped, because SGVideoDrawingVideo asks again for the client's level. If the probe
        // fails, mode stays at the mask.
        if (r->digitizerInfo.vdigType == 1 && depth0 >= 16 &&
            VDGetMaskandValue(r->digitizer, 0xFFFF, &mask, &value) == kErrNone)
            mode = kSGVideoDrawingBlend;
        else if (r->digitizerInfo.vdigType == 3 && VDGetKeyColor(r->digitizer, &key) == kErrNone)
            mode = kSGVideoDrawingKeyColor;
    }
    // 3.
    if (mode == kSGVideoDrawingBlend) {
        // The cast through 16 unsigned bits prevents sign extension: a blendLevels of -1 is
        // reported as 65535, not 0xFFFFFFFF.
        r->drawingFlags = static_cast<uint32_t>(static_cast<uint16_t>(r->digitizerInfo.blendLevels));
    } else if (mode == kSGVideoDrawingKeyColor) {
        r->drawingFlags = 2;
        r->drawingRecord.keyColorIndex = key;
    } else {
        // 4. The draw rectangle in global coordinates.
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(r->destPort, nullptr);
        Rect global = r->drawRect;
        // The two corners are converted while the destination port is current, as LocalToGlobal
        // works on the current port. Global bounds let the mask line up with the screens in the
        // device list.
        Point tl{global.top, global.left}, br{global.bottom, global.right};
        LocalToGlobal(&tl);
        LocalToGlobal(&br);
        SetGWorld(savedPort, savedDevice);
        global = Rect{tl.v, tl.h, br.v, br.h};
        if (r->drawingMaskGWorld != nullptr) {
            Rect bounds{};
            GetPortBounds(r->drawingMaskGWorld, &bounds);
            if (reuse && std::memcmp(&bounds, &global, sizeof bounds) == 0) return kErrNone;
            DisposeGWorld(r->drawingMaskGWorld);
            r->drawingMaskGWorld = nullptr;
        }
        GWorldPtr world = nullptr;
        VYStatus status = NewGWorld(&world, 1, &global, nullptr, nullptr, 4);
        // The world is one bit deep. A second attempt with no flags follows if the first
        // allocation fails, and only when both fail is set-up given up, with drawingFlags at 0.
        if (status != kErrNone) status = NewGWorld(&world, 1, &global, nullptr, nullptr, 0);
        if (status != kErrNone || world == nullptr) {
            r->drawingFlags = 0;
            return status != kErrNone ? status : kErrMemFull;
        }
        r->drawingMaskGWorld = world;
        r->drawingMaskChannelBounds = r->channelBounds;
        PixMapHandle pm = GetGWorldPixMap(world);
        // The pixels stay locked from here on: their address is copied into the device's pixel map
        // below and would go stale if the block moved.
        LockPixels(pm);
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(world, nullptr);
        GDHandle device = GetGWorldDevice(world);
        (*(*device)->gdPMap)->baseAddr = (*pm)->baseAddr;
        // Only an active device receives drawing that spans the device list. The other two
        // attributes mark the mask as having no driver and as not being a screen.
        SetDeviceAttribute(device, kVYDeviceAttrActive, true);
        SetDeviceAttribute(device, kVYDeviceAttrNoDriver, true);
        SetDeviceAttribute(device, kVYDeviceAttrScreenDevice, false);
        // All black: video everywhere.
        const RGBColor black{0, 0, 0};
        RGBForeColor(&black);
        // The world's bounds are the global rectangle itself, so this fills the whole mask.
        PaintRect(&global);
        SetGWorld(savedPort, savedDevice);
        r->drawingFlags = 2;
    }
    // 5.
    r->drawingMode = mode;
    r->drawingActive = 1;
    r->drawingVideo = r->drawingGraphics = 0;
    return kErrNone;
}

// drawingEnabled records the request and drawingActive a successful set-up, so a failed set-up
// leaves the first on and the second off. The flags are handed back even then.
VYStatus SGVideoDrawingEnable(SGVideoRecord* r, int32_t request, int32_t* flags) {
    if (r->drawingActive) return kErrNone;
    if (r->recording) return kErrSGRecording;
    if (request == 0) return SGVideoDrawingDisable(r);
    r->drawingRequest = static_cast<uint32_t>(request);
    r->drawingEnabled = 1;
    const VYStatus status = SGVideoSetUpDrawing(r, false);
    if (flags != nullptr) *flags = static_cast<int32_t>(r->drawingFlags);
    return status;
}

VYStatus SGVideoDrawingDisable(SGVideoRecord* r) {
    if (!r->drawingEnabled || r->recording) return kErrSGRecording;
    r->drawingEnabled = 0;
    if (r->drawingActive) {
        // Closing a bracket needs drawing active; it ends inactive.
        SGVideoDrawingStop(r);
        r->drawingActive = 0;
        DisposeGWorld(r->drawingMaskGWorld);
        r->drawingMaskGWorld = nullptr;
        if (r->drawingMaskRegion != nullptr) DisposeRgn(r->drawingMaskRegion);
        r->drawingMaskRegion = nullptr;
    }
    // A channel that was prepared neither for preview nor for recording has nothing to prepare
    // again.
    if (r->lastPrepareForPreview || r->lastPrepareForRecord) return SGVideoReprepare(r);
    return kErrNone;
}

// Opens the graphics bracket after closing a video bracket. In mask mode the screens stay active,
// so the client's drawing appears on them and at the same time turns the mask white.
VYStatus SGVideoDrawingGraphics(SGVideoRecord* r) {
    // 1.
    if (!r->drawingActive) return kErrParam;
    if (r->drawingVideo) {
        const VYStatus status = EndVideoBracket(r);
        if (status != kErrNone) return status;
    }
    // 2.
    if (r->drawingMode == kSGVideoDrawingMask) {
        GDHandle mask = MaskDevice(r);
        if (mask != nullptr) {
            AppendDevice(mask);
            WithDevice(mask, WhiteSearch, true);
        }
        PauseForBracket(r);
    }
    // 3.
    r->drawingGraphics = 1;
    return kErrNone;
}

VYStatus SGVideoDrawingVideo(SGVideoRecord* r, int32_t blendLevel) {
    // 1.
    if (!r->drawingActive) return kErrParam;
    if (r->drawingGraphics) {
        const VYStatus status = EndGraphicsBracket(r);
        if (status != kErrNone) return status;
    }
    if (r->drawingMode == kSGVideoDrawingBlend) {
        // 2.
        int32_t mask = 0, value = 0;
        // Only the low 16 bits of the level count, so 0x18000 is asked for as 0x8000.
        const VYStatus status =
            VDGetMaskandValue(r->digitizer, static_cast<uint16_t>(blendLevel & 0xFFFF), &mask, &value);
        if (status != kErrNone) return status;
        const PixMapHandle buffer0 = r->buffers[0].pixMap;
        // At 16 bits a 32-bit word spans two pixels, so both halves need the pattern: 0x7FFF
        // becomes 0x7FFF7FFF.
        if (buffer0 && *buffer0 && (*buffer0)->pixelSize == 16) {
            const auto repeat = [](int32_t x) {
                const uint32_t low = static_cast<uint32_t>(x) & 0xFFFF;
                return static_cast<int32_t>(low | low << 16);
            };
            mask = repeat(mask);
            value = repeat(value);
        }
        r->drawingRecord.port = r->destPort;
        r->drawingRecord.mask = mask;
        r->drawingRecord.value = value;
        gDrawingSlot = &r->drawingRecord;
    } else if (r->drawingMode == kSGVideoDrawingKeyColor) {
        // 3.
        r->drawingRecord.port = r->destPort;
        // Set before the search procedure goes in, since KeyColorSearch takes the key index from
        // the slot and would answer 0 without it.
        gDrawingSlot = &r->drawingRecord;
        WithDevice(r->screenDevice, KeyColorSearch, true);
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        // Index2Color resolves the index on the current device, so the screen device is selected
        // first. The destination port keeps the key colour as its foreground after the bracket has
        // opened.
        SetGWorld(r->destPort, r->screenDevice);
        RGBColor key{};
        Index2Color(r->drawingRecord.keyColorIndex, &key);
        RGBForeColor(&key);
        SetGWorld(savedPort, savedDevice);
    } else {
        // 4. Only the mask is drawn into while the bracket lasts.
        Handle suspended = NewHandle(0);
        if (suspended == nullptr) return kErrMemFull;
        long count = 0;
        bool failed = false;
        for (GDHandle d = LMGetDeviceList(); d != nullptr && *d != nullptr; d = GetNextDevice(d)) {
            // Devices already inactive are not recorded, so closing the bracket will not switch
            // them on.
            if (!TestDeviceAttribute(d, kVYDeviceAttrActive)) continue;
            SetHandleSize(suspended, (count + 1) * static_cast<long>(sizeof(GDHandle)));
            // Room for the entry is secured before the device is switched off, so each device
            // switched off can be recorded. On failure only the first count entries are valid, and
            // just those are restored.
            if (MemError() != kErrNone || GetHandleSize(suspended) != (count + 1) * static_cast<long>(sizeof d)) {
                failed = true;
                break;
            }
            SetDeviceAttribute(d, kVYDeviceAttrActive, false);
            std::memcpy(*suspended + count * static_cast<long>(sizeof d), &d, sizeof d);
            ++count;
        }
        if (failed) {
            RestoreSuspended(suspended, count);
            DisposeHandle(suspended);
            return kErrMemFull;
        }
        // The record now owns the list; EndVideoBracket or SGVideoDisposeDrawing gives the devices
        // back and frees it.
        r->suspendedDevices = suspended;
        GDHandle mask = MaskDevice(r);
        if (mask != nullptr) {
            // Added after the loop, otherwise the mask itself would be suspended with the screens.
            AppendDevice(mask);
            WithDevice(mask, BlackSearch, true);
        }
        PauseForBracket(r);
    }
    // 5.
    r->drawingVideo = 1;
    return kErrNone;
}

// Succeeds with no bracket open. The resume comes after the bracket is closed and happens even if
// closing failed, while the closing status is still what is returned.
VYStatus SGVideoDrawingStop(SGVideoRecord* r) {
    VYStatus status = kErrNone;
    if (r->drawingVideo)
        status = EndVideoBracket(r);
    else if (r->drawingGraphics)
        status = EndGraphicsBracket(r);
    if (r->drawingPausedChannel) {
        SGPause(r->self, 0);
        r->drawingPausedChannel = 0;
    }
    return status;
}

// Gives back the shared state without updating the mask region or preparing the channel again.
void SGVideoDisposeDrawing(SGVideoRecord* r) {
    if (r->drawingVideo || r->drawingGraphics) {
        // Closing with a bracket open: the device list and the devices are given back.
        if (r->drawingVideo) {
            r->drawingVideo = 0;
            if (r->drawingMode == kSGVideoDrawingKeyColor) WithDevice(r->screenDevice, KeyColorSearch, false);
        }
        r->drawingGraphics = 0;
        if (GDHandle mask = MaskDevice(r)) UnlinkDevice(mask);
        RestoreSuspended(r->suspendedDevices, LONG_MAX);
    }
    // The slot points into this record, so it must not outlast it.
    if (gDrawingSlot == &r->drawingRecord) gDrawingSlot = nullptr;
    DisposeHandle(r->suspendedDevices);
    r->suspendedDevices = nullptr;
}
