// Drawing one frame on demand: MediaShowSample draws the frame of a media time into the current
// port, alone when it is a sync sample, else decoded offscreen from the sync sample before it
// through a private sequence and copied in.
#include <cstring>

#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/timebase/timebase.h"
#include "media/video/video_routines.h"
#include "media/video/video_schedule.h"
#include "media/video/video_sequences.h"

namespace video {

namespace {

// Offset of the description's data size field, patched for a single decode and read back for a
// picture made from a pixel map.
inline constexpr SInt32 kDescDataSizeOffset = 44;
// The index passed to clients with a decoded picture, which has no entry in the sample description
// table. Being negative, it cannot collide with a real index, which starts at 1.
inline constexpr SInt32 kClientDescIndex = -500;

// The mode and colour a frame is drawn with.
template <class G>
void DrawMode(G* g, SInt16* mode, RGBColor* color) {
    if (g->hasNonPrimaryMode) {
        *mode = static_cast<SInt16>(g->nonPrimaryGraphicsMode);
        *color = g->nonPrimaryOpColor;
    } else {
        *mode = g->graphicsMode;
        *color = g->opColor;
    }
}

// Sets the port's back colour (blend-free mode 0x24) or op colour to `color`, keeping the old one.
struct PortColor {
    bool back = false;
    RGBColor saved{};
    void Set(SInt16 mode, const RGBColor& color) {
        // Bit 0x40 is ignored in the test, so modes 0x24 and 0x64 both select the back colour. The
        // result is kept because Restore has to put back the same one of the two colours.
        back = (mode & ~0x40) == 0x24;
        if (back) {
            GetBackColor(&saved);
            RGBBackColor(&color);
        } else {
            CGrafPtr port = nullptr;
            GetGWorld(&port, nullptr);
            if (port) GetPortOpColor(port, &saved);
            OpColor(&color);
        }
    }
    void Restore() const {
        if (back)
            RGBBackColor(&saved);
        else
            OpColor(&saved);
    }
};

// The bytes of a fetched sample: the pointer (kinds 4, 5) or the handle's block (kinds 0..3) plus the
// offset; null for no data or another kind.
Ptr SampleAddress(void* buffer, UInt8 kind, SInt32 offset) {
    // The address points into the fetched buffer itself, so it holds no longer than the buffer
    // does. Callers finish decoding before they call ReleaseVideoData.
    if (!buffer) return nullptr;
    if (kind == kMemoryCodec || kind == kMemoryFakeCodec) return static_cast<Ptr>(buffer) + offset;
    if (kind <= 3) {
        Handle h = static_cast<Handle>(buffer);
        // A handle whose block is gone gives null, which callers report as kErrMemFull.
        return *h ? *h + offset : nullptr;
    }
    return nullptr;
}

// The sample's description: the table's own handle (not to be disposed).
template <class G>
VYStatus SampleDescription(G* g, SInt32 index, Handle* desc) {
    *desc = nullptr;
    const VYStatus err =
        static_cast<VYStatus>(MediaSTGetSampleDescription(g->target, static_cast<UInt32>(index), desc));
    if (err) return err;
    // A description below the minimum size is refused here, so callers can read its fixed fields
    // without checking the length again.
    if (!*desc || GetHandleSize(*desc) < kVideoMinimumDescriptionSize) return kErrBadSampleDescription;
    return kErrNone;
}

}  // namespace

// ---- One sample alone ----

template <class G>
VYStatus DisplayPictVideoSample(G* g, SInt32 sample, RgnHandle clip) {
    // Refused while a visual context is set, before any data is fetched, so there is nothing to
    // release.
    if constexpr (kIsVideo2<G>)
        if (g->visualContext) return -1;
    SInt16 mode = 0;
    RGBColor color{};
    DrawMode(g, &mode, &color);
    void* buffer = nullptr;
    SInt32 offset = 0, size = 0, descIndex = 0;
    UInt8 kind = 0;
    ImageSequence owner = 0;
    // From here on, each way out has to release the buffer. A failed fetch returns without doing
    // so.
    if (VYStatus err = GetVideoData(g, sample, &buffer, &offset, &size, &kind, &owner, &descIndex)) return err;
    Handle desc = nullptr;
    if (VYStatus err = SampleDescription(g, descIndex, &desc)) {
        ReleaseVideoData(g, buffer, kind, owner);
        return err;
    }
    Rect src{};
    DescriptionRect(desc, &src);
    // The matrix is brought up to date before the decode reads it. One variant derives the source
    // rectangle along with it and leaves it in `srcRect`; the other is handed the rectangle taken
    // from the description.
    if constexpr (kIsVideo2<G>) {
        UpdateMediaMatrix(g, desc);
        src = g->srcRect;
    } else {
        UpdateMediaMatrix(g, &src);
    }
    PortColor portColor;
    portColor.Set(mode, color);
    VYStatus err = kErrNone;
    const Ptr data = SampleAddress(buffer, kind, offset);
    // Missing data sets an error instead of returning, so the port colour is restored and the
    // buffer released below.
    if (!data) {
        err = kErrMemFull;
    } else if (g->clientCount > 0 && g->clientHandlers) {
        ICMFrameTimeRecord ft{};
        SendVideoData(g, descIndex, desc, data, size, &ft, nullptr);
    } else {
        // The description carries the sample's size for the one decode.
        auto* bytes = reinterpret_cast<uint8_t*>(*desc);
        // The description is the table's own handle, so the size written for this decode has to be
        // undone afterwards.
        const UInt32 savedSize = LoadBE32(bytes + kDescDataSizeOffset);
        StoreBE32(bytes + kDescDataSizeOffset, static_cast<UInt32>(size));
        CGrafPtr port = nullptr;
        GetGWorld(&port, nullptr);
        PixMapHandle dst = port ? GetPortPixMap(port) : nullptr;
        // Without a current port there is no destination and the result is kErrParam; the saved
        // size is still written back.
        err = dst ? FDecompressImage(data, reinterpret_cast<ImageDescriptionHandle>(desc), dst, &src,
                                     &g->mediaMatrix, static_cast<int16_t>(mode | 0x40), clip, g->matte,
                                     nullptr, 1023, reinterpret_cast<DecompressorComponent>(intptr_t{-2}),
                                     size, nullptr, nullptr)
                  : kErrParam;
        // The handle is dereferenced again instead of reusing `bytes`, since decoding can move the
        // block.
        StoreBE32(reinterpret_cast<uint8_t*>(*desc) + kDescDataSizeOffset, savedSize);
    }
    portColor.Restore();
    ReleaseVideoData(g, buffer, kind, owner);
    return err;
}

// ---- A run of samples through a private sequence into the current port (an offscreen world) ----

template <class G>
VYStatus DisplayPictVideoSamples(G* g, SInt32 first, SInt32 last, TimeValue time, GWorldPtr world) {
    if constexpr (kIsVideo2<G>) {
        if (g->allSamplesSyncStale) {
            UInt32 syncs = 0, count = 0;
            if (MediaSTNumSyncSamples(g->target, &syncs) == kErrNone &&
                MediaSTGetSampleCount(g->target, &count) == kErrNone)
                g->allSamplesSync = syncs == count;
            g->allSamplesSyncStale = false;
        }
    }
    const bool clients = g->clientCount > 0 && g->clientHandlers;
    ImageSequence seq = 0;
    TimeBase tb = nullptr;
    VYStatus err = kErrNone;
    bool sentCompressed = false;
    for (SInt32 s = first; s <= last; ++s) {
        void* buffer = nullptr;
        SInt32 offset = 0, size = 0, descIndex = 0;
        UInt8 kind = 0;
        ImageSequence owner = 0;
        // A failed fetch leaves the loop with no buffer to release; later failures in the pass
        // fall through to the release at its end.
        if ((err = GetVideoData(g, s, &buffer, &offset, &size, &kind, &owner, &descIndex))) break;
        Handle desc = nullptr;
        const Ptr data = SampleAddress(buffer, kind, offset);
        if ((err = SampleDescription(g, descIndex, &desc)) == kErrNone && !data) err = kErrMemFull;
        // The sequence is opened on the first sample, whose description and data it needs, and
        // reused for the rest of the run.
        if (err == kErrNone && !seq) {
            // When every sample stands alone, clients can take the compressed data as it is, so no
            // sequence is opened and no frame is decoded here.
            if (clients && g->allSamplesSync) {
                ICMFrameTimeRecord ft{};
                SendVideoData(g, descIndex, desc, data, size, &ft, nullptr);
                sentCompressed = true;
            } else {
                // A time base is made just for tracks with inputs. Without one, the frames below
                // are decoded with no frame time.
                if (g->inputEntries) {
                    tb = NewTimeBase();
                    if (!tb) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
                }
                Rect src{};
                DescriptionRect(desc, &src);
                CGrafPtr port = nullptr;
                GetGWorld(&port, nullptr);
                // The sequence gets no matrix, clip or matte and draws the plain picture;
                // ShowSample applies those when it copies the result out.
                if (err == kErrNone)
                    err = DecompressSequenceBeginS(&seq, reinterpret_cast<ImageDescriptionHandle>(desc), data,
                                                   size, port, nullptr, &src, nullptr, 0x40, nullptr, 1, 1023,
                                                   reinterpret_cast<DecompressorComponent>(intptr_t{-2}));
                if (err == kErrNone && tb) {
                    CDSequenceSetTimeBase(seq, tb);
                    // The time base is set to the requested time, in the media's scale, before the
                    // inputs are connected and the first frame is decoded.
                    SetTimeBaseValue(tb, time, g->mediaTimeScale);
                    ConnectInputsToSequence(g, seq, false);
                }
            }
        }
        // An error from opening the sequence skips the decode but still reaches the release below.
        if (err == kErrNone && seq) {
            TimeValue sampleTime = 0, duration = 0;
            if constexpr (kIsVideo2<G>) {
                TimeValue64 t64 = 0, d64 = 0;
                MediaSampleNumToDisplayTime(g->target, s, &t64, &d64);
                sampleTime = static_cast<TimeValue>(t64);
                duration = static_cast<TimeValue>(d64);
            } else {
                MediaSampleNumToMediaTime(g->target, s, &sampleTime, &duration);
            }
            ICMFrameTimeRecord ft{};
            ft.value = sampleTime;
            ft.scale = g->mediaTimeScale;
            ft.base = tb;
            ft.duration = duration;
            ft.rate = 0;
            ft.recordSize = kVYFrameTimeRecordBytes;
            ft.frameNumber = s;
            ft.flags = kVYFrameTimeVirtualStartValid;
            ft.virtualStartTime = sampleTime;
            ft.virtualDuration = duration;
            // The first frame is complete and those after it build on it. For samples 10 to 13,
            // sample 10 is passed 0 and 11, 12 and 13 are passed the difference flag.
            err = DecompressSequenceFrameWhen(seq, data, size, s == first ? 0 : kCodecFlagDifferenceFrame,
                                              nullptr, nullptr, tb ? &ft : nullptr);
        }
        // The decode reads the buffer directly, so it is released after the frame call, on success
        // and failure alike.
        ReleaseVideoData(g, buffer, kind, owner);
        if (err) break;
    }
    // Clients that were not sent compressed data get the final decoded picture, with a description
    // made from the world's pixel map. The pixels must still be locked, because their base address
    // is passed on.
    if (err == kErrNone && clients && !sentCompressed) {
        PixMapHandle pm = GetGWorldPixMap(world);
        Handle made = nullptr;
        if (pm && MakeImageDescriptionForPixMap(pm, &made) == kErrNone && made) {
            ICMFrameTimeRecord ft{};
            SendVideoData(
                g, kClientDescIndex, made, GetPixBaseAddr(pm),
                static_cast<SInt32>(LoadBE32(reinterpret_cast<uint8_t*>(*made) + kDescDataSizeOffset)), &ft,
                nullptr);
            DisposeHandle(made);
        }
    }
    // The sequence ends before its time base is disposed, because it refers to that time base
    // until then.
    if (seq) CDSequenceEnd(seq);
    if (tb) DisposeTimeBase(tb);
    return err;
}

// ---- MediaShowSample ----

template <class G>
VYStatus ShowSample(G* g, TimeValue mediaTime, const TimeRecord*) {
    SInt32 sample = 0, start = 0;
    bool sync = false;
    bool offsets = false;
    if constexpr (kIsVideo2<G>) {
        if (g->displayOffsetsStale) {
            g->hasDisplayOffsets = g->media && MediaContainsDisplayOffsets(g->media);
            g->displayOffsetsStale = false;
        }
        offsets = g->hasDisplayOffsets;
        // The media handler's own property can also call for the offset-aware search. That answer
        // stays in the local variable and is asked for again on each call, unlike the cached flag.
        if (!offsets) {
            UInt8 depf = 0;
            ByteCount used = 0;
            if (VYGetComponentProperty(g->target, FourCC("mhlr"), FourCC("depf"), 1, &depf, &used) == kErrNone &&
                depf)
                offsets = true;
        }
        const SInt64 display = mediaTime;
        STSampleTimeInfo found{};
        if (VYStatus err = static_cast<VYStatus>(
                MediaSTDisplayTimeToSampleNum(g->target, &display, &found, nullptr, nullptr)))
            return err;
        sample = static_cast<SInt32>(found.sampleNumber);
    } else {
        STSampleTimeInfo32 info{};
        if (VYStatus err = static_cast<VYStatus>(MediaSTMediaTimeToSampleNum(g->target, mediaTime, &info)))
            return err;
        sample = static_cast<SInt32>(info.sampleNumber);
    }
    // With display offsets, the frame shown at a time may depend on samples that come later in
    // display order, so the start is found from a copy boundary and not from the nearest earlier
    // sync sample. The frame stands alone when it is that boundary itself.
    if (offsets) {
        if constexpr (kIsVideo2<G>) {
            const SInt64 display = mediaTime;
            SInt64 boundary = 0;
            if (VYStatus err = static_cast<VYStatus>(
                    MediaSTFindPreviousCopyBoundarySampleDisplayTime(g->target, &display, &boundary)))
                return err;
            STSampleTimeInfo found{};
            if (VYStatus err = static_cast<VYStatus>(MediaSTDecodeTimeToSampleNum(g->target, &boundary, &found)))
                return err;
            start = static_cast<SInt32>(found.sampleNumber);
            sync = start == sample;
        }
    } else {
        UInt32 previous = 0, next = 0;
        UInt16 isSync = 0;
        if (VYStatus err = static_cast<VYStatus>(MediaSTSampleNumToSyncSamples(
                g->target, static_cast<UInt32>(sample), 1, &previous, &next, &isSync)))
            return err;
        sync = (isSync & 1) != 0;
        // If sample 17 is not sync and the sync sample before it is 10, samples 10 to 17 are
        // decoded.
        start = sync ? sample : static_cast<SInt32>(previous);
        // With no usable earlier sync sample, for instance 0, decoding starts at the wanted sample
        // itself.
        if (start <= 0 || start > sample) start = sample;
    }
    // The clip: the track's, within the source region, in the media's coordinates.
    RgnHandle clip = g->track ? GetTrackClipRgn(g->track) : nullptr;
    if (g->hasSrcSpatialRgn && g->srcSpatialRgn) {
        if (clip) {
            SectRgn(clip, g->srcSpatialRgn, clip);
        } else if ((clip = NewRgn())) {
            CopyRgn(g->srcSpatialRgn, clip);
        }
    }
    if (clip) TransformRgn(&g->mediaMatrix, clip);
    VYStatus err = kErrNone;
    // Inputs are connected to sequences alone, so a track with inputs takes the offscreen route
    // even for a sync sample.
    if (sync && !HasVideoInputEntry(g)) {
        err = DisplayPictVideoSample(g, sample, clip);
    } else {
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        STChunkInfo ci{};
        const SInt32 previousIndex = g->sequenceDescIndex;
        Handle previousDesc = g->sequenceDesc;
        GWorldPtr world = nullptr;
        err = static_cast<VYStatus>(MediaSTSampleNumToChunkInfo(g->target, static_cast<UInt32>(sample), &ci));
        // The offscreen world is sized from `sequenceDesc`, so it has to be the description of the
        // wanted sample. If the index already agrees, the stored handle is used as it is.
        if (err == kErrNone && static_cast<SInt32>(ci.sampleDescriptionIndex) != g->sequenceDescIndex) {
            Handle desc = nullptr;
            err = SampleDescription(g, static_cast<SInt32>(ci.sampleDescriptionIndex), &desc);
            if (err == kErrNone) {
                g->sequenceDesc = desc;
                g->sequenceDescIndex = static_cast<SInt32>(ci.sampleDescriptionIndex);
            }
        }
        if (err == kErrNone) {
            err = NewImageGWorld(&world, g->sequenceDesc, 4);
            // A second attempt with other flags follows if the first world cannot be made. A null
            // world without an error is turned into kErrMemFull.
            if (err != kErrNone || !world) err = NewImageGWorld(&world, g->sequenceDesc, 0);
            if (err == kErrNone && !world) err = kErrMemFull;
        }
        if (err == kErrNone) {
            SetGWorld(world, nullptr);
            PixMapHandle pm = GetGWorldPixMap(world);
            // The pixels have to stay in place while the run draws into them and while clients
            // read their address.
            LockPixels(pm);
            HLock(reinterpret_cast<Handle>(pm));
            err = DisplayPictVideoSamples(g, start, sample, mediaTime, world);
        }
        // The caller's port comes back on success and failure alike, and before the copy, which
        // draws into the current port.
        SetGWorld(savedPort, savedDevice);
        // With clients present nothing is copied to the port, since the run has already handed
        // them the frame.
        if (err == kErrNone && world && !(g->clientCount > 0 && g->clientHandlers)) {
            SInt16 mode = 0;
            RGBColor color{};
            DrawMode(g, &mode, &color);
            SInt8 matteState = 0;
            // The matte is locked for the copy and then returned to its former state, so a matte
            // that was already locked stays locked.
            if (g->matte) {
                matteState = HGetState(reinterpret_cast<Handle>(g->matte));
                HLock(reinterpret_cast<Handle>(g->matte));
            }
            PortColor portColor;
            portColor.Set(mode, color);
            Rect src{};
            if constexpr (kIsVideo2<G>) {
                UpdateMediaMatrix(g, g->sequenceDesc);
                src = g->srcRect;
            } else {
                DescriptionRect(g->sequenceDesc, &src);
                UpdateMediaMatrix(g, &src);
            }
            SInt16 drawMode = mode;
            // Mode 0x103 loses everything but bit 0x40, so with that bit added in the call below
            // the copy uses 0x40. Other modes keep their value.
            if ((drawMode & ~0x40) == 0x103) drawMode &= 0x40;
            Rect matteBounds{};
            if (g->matte && *g->matte) matteBounds = (*g->matte)->bounds;
            StdPix(GetGWorldPixMap(world), &src, &g->mediaMatrix, static_cast<int16_t>(drawMode | 0x40), clip,
                   g->matte, g->matte ? &matteBounds : nullptr, 1);
            err = PWError();
            if (g->matte) HSetState(reinterpret_cast<Handle>(g->matte), matteState);
            portColor.Restore();
        }
        // The world is disposed after the saved port has been set again, so it is not the current
        // port when it goes.
        if (world) DisposeGWorld(world);
        // This variant puts the previous description back, so drawing one frame leaves the track's
        // own sequence state as it was. The other keeps the description chosen above.
        if constexpr (kIsVideo2<G>) {
            g->sequenceDescIndex = previousIndex;
            g->sequenceDesc = previousDesc;
        }
    }
    if (clip) DisposeRgn(clip);
    return err;
}

VIDEO_TWINS(DisplayPictVideoSample)
VIDEO_TWINS(DisplayPictVideoSamples)
VIDEO_TWINS(ShowSample)

}  // namespace video
