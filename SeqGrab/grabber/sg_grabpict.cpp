// SGGrabPict: a still picture of what the visual channels show. Each visual channel previews a few
// frames into the drawing port (the offscreen world when asked), mapped from the channels' union onto
// the target rectangle, and the picture records the port's pixels over the region they drew; or, when
// the current image will do, each channel draws it into the picture itself.
#include <vector>

#include "SeqGrab/grabber/sg_internal.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"

namespace {

constexpr int32_t kGrabOffscreen = 0x1;
constexpr int32_t kGrabIgnoreClips = 0x2;
constexpr int32_t kGrabUseCurrentImage = 0x4;
constexpr GWorldFlags kGrabWorldFlags = 0x1008;
constexpr int16_t kDitherCopy = 64;
constexpr int32_t kGrabFrames = 2;
constexpr uint32_t kGrabTicks = 5;
constexpr OSType kVideoChannelSubType = FourCC("vide");

bool IsVisual(SGChannel c) {
    VYStatus err = kErrNone;
    return (ChannelInfo(c, &err) & kSGChannelInfoVisual) && !err;
}

// One channel's preview of a frame or two into the drawing port, its settings kept around it.
VYStatus GrabChannel(SGGlobals* g, SGChannel c, bool temporary, const Rect& r, const Rect& u, int32_t flags,
                     RgnHandle grabRegion, RgnHandle scratch) {
    UserData saved = nullptr;
    if (VYStatus err = SGGetChannelSettingsCall(g, c, &saved, 0)) return err;
    Rect rect = r;
    VYStatus err = kErrNone;
    if (!temporary) {
        err = StatusOf(SGGetChannelBounds(c, &rect));
        if (!err) MapRect(&rect, &u, &r);
    }
    if (err) {
        DisposeUserData(saved);
        return err;
    }
    StatusOf(SGSetChannelUsage(c, kSGUsagePreview));
    StatusOf(SGSetChannelPlayFlags(c, 2));
    err = StatusOf(SGSetChannelBounds(c, &rect));
    if (err) {
        SGSetChannelSettingsCall(g, c, saved, 0);
        DisposeUserData(saved);
        return err;
    }
    RectRgn(scratch, &rect);
    if (flags & kGrabIgnoreClips) {
        StatusOf(SGSetChannelClip(c, nullptr));
    } else {
        RgnHandle clip = nullptr;
        if (StatusOf(SGGetChannelClip(c, &clip)) == kErrNone && clip) {
            SectRgn(scratch, clip, scratch);
            DisposeRgn(clip);
        }
    }
    UnionRgn(grabRegion, scratch, grabRegion);

    err = StatusOf(SGPrepare(c, true, false));
    if (!err) {
        VYStatus infoErr = kErrNone;
        const bool discrete = (ChannelInfo(c, &infoErr) & kSGChannelInfoDiscreteSamples) && !infoErr;
        const bool limited = discrete && StatusOf(SGSetChannelMaxFrames(c, kGrabFrames)) == kErrNone;
        err = StatusOf(SGStartPreview(c));
        const uint32_t start = TickCount();
        while (!err) {
            if (limited) {
                int32_t left = 0;
                if (StatusOf(SGGetChannelMaxFrames(c, &left)) != kErrNone || left == 0) break;
            } else if (TickCount() - start >= kGrabTicks) {
                break;
            }
            err = StatusOf(SGIdle(c));
        }
        const VYStatus stop = StatusOf(SGStop(c));
        if (!err) err = stop;
    }
    SGSetChannelSettingsCall(g, c, saved, 0);
    DisposeUserData(saved);
    return err;
}

}  // namespace

VYStatus SGGrabPictCall(SGGlobals* g, PicHandle* picture, const Rect* bounds, int16_t depth, int32_t flags) {
    if (g->recording) return kErrSGWrongMode;
    if (!picture) return kErrParam;
    *picture = nullptr;

    Rect u{0, 0, 0, 0};
    bool anyVisual = false;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        const SGChannel c = Entries(g)[i].channel;
        Rect b{};
        if (!IsVisual(c) || StatusOf(SGGetChannelBounds(c, &b)) != kErrNone) continue;
        if (anyVisual)
            UnionRect(&u, &b, &u);
        else
            u = b;
        anyVisual = true;
    }
    Rect r{};
    bool same = false;
    if (!bounds || EmptyRect(bounds)) {
        same = g->channelCount > 0;
        r = same ? u : Rect{0, 0, 120, 160};
    } else {
        r = *bounds;
        same = EqualRect(bounds, &u);
    }
    if (EmptyRect(&r)) return kErrParam;
    const bool reuse = same && (flags & kGrabUseCurrentImage) && !(flags & kGrabIgnoreClips) &&
                       !((flags & kGrabOffscreen) && depth != 0);

    CGrafPtr callerPort = nullptr;
    GDHandle callerDevice = nullptr;
    GetGWorld(&callerPort, &callerDevice);
    RgnHandle grabRegion = NewRgn(), scratch = NewRgn();
    if (!grabRegion || !scratch) {
        DisposeRgn(grabRegion);
        DisposeRgn(scratch);
        return kErrMemFull;
    }
    const CGrafPtr port = g->port;
    const GDHandle device = g->device;
    const Boolean wasPreviewing = g->previewing, wasPreparedPreview = g->preparedForPreview,
                  wasPreparedRecord = g->preparedForRecord;
    const uint8_t wasPaused = g->paused;
    const bool stopped = wasPreviewing && !reuse;
    if (stopped) {
        if (wasPaused) SGPauseCall(g, 0);
        SGStopCall(g);
    }

    VYStatus err = kErrNone;
    SGChannel temporary = nullptr;
    GWorldPtr world = nullptr;
    if (g->channelCount == 0) err = SGNewChannelCall(g, kVideoChannelSubType, &temporary);
    if (!err && (flags & kGrabOffscreen)) {
        int16_t d = depth == 0 || depth == 24 ? 32 : depth;
        for (;;) {
            if (NewGWorld(&world, d, &r, nullptr, nullptr, kGrabWorldFlags) == kErrNone && world) break;
            world = nullptr;
            if (d <= 1) break;
            d = static_cast<int16_t>(d / 2);
        }
        if (!world)
            err = kErrMemFull;
        else {
            LockPixels(GetGWorldPixMap(world));
            SetGWorld(world, nullptr);
            EraseRect(&r);
        }
    }
    const CGrafPtr drawing = world ? world : port;
    if (!err && !drawing) err = kErrParam;
    if (!err) {
        SetGWorld(drawing, world ? nullptr : device);
        if (!reuse) err = SGSetGWorldCall(g, drawing, world ? GetGWorldDevice(world) : device);
    }
    if (!err && !reuse) {
        for (int32_t i = g->channelCount - 1; i >= 0 && !err; --i) {
            const SGChannel c = Entries(g)[i].channel;
            if (!IsVisual(c)) continue;
            err = GrabChannel(g, c, c == temporary, r, u, flags, grabRegion, scratch);
        }
    }
    if (temporary) {
        SGDisposeChannelCall(g, temporary);
        temporary = nullptr;
    }
    PicHandle pict = nullptr;
    if (!err) {
        SetGWorld(drawing, world ? nullptr : device);
        RGBColor fore{}, back{};
        GetForeColor(&fore);
        GetBackColor(&back);
        const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
        RGBForeColor(&black);
        RGBBackColor(&white);
        const OpenCPicParams params{r, 72 << 16, 72 << 16, -2, 0, 0};
        pict = OpenCPicture(&params);
        if (pict) {
            if (!reuse) {
                PixMapHandle pixels = GetPortPixMap(drawing);
                CopyBits(pixels, pixels, &r, &r, kDitherCopy, grabRegion);
            } else {
                for (int32_t i = g->channelCount - 1; i >= 0; --i) {
                    const SGChannel c = Entries(g)[i].channel;
                    if (IsVisual(c)) StatusOf(SGChannelPutPicture(c));
                }
            }
            ClosePicture();
        } else {
            err = kErrMemFull;
        }
        RGBForeColor(&fore);
        RGBBackColor(&back);
        if (pict && LoadBE16((*pict)->picSize) == 0xFFFF) {
            KillPicture(pict);
            pict = nullptr;
            if (!err) err = kErrMemFull;
        }
    }

    SetGWorld(callerPort, callerDevice);
    if (!reuse) SGReleaseCall(g);
    DisposeRgn(grabRegion);
    DisposeRgn(scratch);
    if (!reuse) {
        SGSetGWorldCall(g, port, device);
        if (wasPreparedPreview || wasPreparedRecord) SGPrepareCall(g, wasPreparedPreview, wasPreparedRecord);
        if (stopped) {
            SGStartPreviewCall(g);
            if (wasPaused) SGPauseCall(g, 1);
        }
    }
    DisposeGWorld(world);
    *picture = pict;
    return err;
}
