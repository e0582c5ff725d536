// The two-source frame's Setup, Begin and refresh.
#include "effects/framework/source_frame.h"

#include "effects/framework/effect_kit.h"
#include "host/memory/memory.h"

namespace {
// Room for 33 OSType entries; SourceFrameSetup fills at most three, the closing 0 included.
constexpr Size kPixelTypeListBytes = 132;
}

VYStatus SourceFrameOpen(SourceFrame* f) {
    f->pixelTypes = NewHandleClear(kPixelTypeListBytes);
    if (f->pixelTypes == nullptr) return MemErrorOr(kErrMemFull);
    return kErrNone;
}

void SourceFrameClose(SourceFrame* f) {
    // Only the shared state goes here; an effect's own tween records are for the effect to dispose
    // of.
    DisposeTweenGlobals(&f->tweens);
    DisposeHandle(f->pixelTypes);
    f->pixelTypes = nullptr;
}

void SourceFrameSetup(SourceFrame* f, CodecDecompressParams* p) {
    // The list ends at the first 0, so each branch writes its own terminator over what an earlier
    // Setup left. A 32-bit destination gives {32, 0}, an 8-bit one {16, 32, 0}.
    auto* types = reinterpret_cast<OSType*>(*f->pixelTypes);
    const OSType format = EffectPixelFormatOf(p->dstPixMap);
    if (format == 16 || format == 32) {
        types[0] = format;
        types[1] = 0;
    } else {
        types[0] = 16;
        types[1] = 32;
        types[2] = 0;
    }
    p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(f->pixelTypes);
    if (p->capabilities != nullptr) {
        p->capabilities->wantedPixelSize = 0;
        p->capabilities->flags |= 1;
    }
    // Begin asks for source conversions at this size and the refresh divides by this height, so
    // Setup has to run before both.
    f->width = p->dstRect.right - p->dstRect.left;
    f->height = p->dstRect.bottom - p->dstRect.top;
}

VYStatus SourceFrameBeginSources(SourceFrame* f, ComponentInstance target, CodecDecompressParams* p,
                                 EffectFrameRecord* frame) {
    if (f->framesInFlight < 1) {
        // Counted before anything can fail, which is why the error returns below take the count
        // down again. After a successful Begin it is SourceFrameEndRender that lowers it.
        ++f->framesInFlight;
        frame->doAsync = 1;
    }
    if (EffectDestinationChanged(p)) {
        // The sources were converted to the old destination format. With the seed cleared, the
        // source check below no longer compares against the seed they were bound under.
        f->lastSourceSeed = 0;
        f->destinationRowBytes = p->dstPixMap.rowBytes;
        f->destinationFormat = EffectPixelFormatOf(p->dstPixMap);
        Ptr at = nullptr;
        if (VYStatus err = EffectDestinationPointer(p->dstPixMap, p->dstRect, &at)) {
            // A null destination makes SourceFrameRefresh return 0, so no pixels go through a
            // pointer from the previous destination.
            f->destination = nullptr;
            --f->framesInFlight;
            return err;
        }
        f->destination = at;
    }
    if (EffectSourcesChanged(p, f->lastSourceSeed)) {
        EffectSourceRecord* r = frame->source;
        for (int i = 0; i < 2 && r != nullptr; ++i, r = r->next) {
            if (VYStatus err =
                    EffectRequestSourceFormat(target, r, f->destinationFormat, f->width, f->height)) {
                --f->framesInFlight;
                return err;
            }
            f->sources[i].source = EffectRawSource(r);
        }
        // Stored only after the loop has finished. A conversion that fails leaves the old seed,
        // and the next Begin compares against that one again.
        f->lastSourceSeed = p->majorSourceChangeSeed;
    }
    return kErrNone;
}

VYStatus SourceFrameBeginFilter(SourceFrame* f, ComponentInstance target, CodecDecompressParams* p,
                                EffectFrameRecord* frame) {
    if (EffectDestinationChanged(p)) {
        // With 0 here, SourceFrameParametersReset sees a change for a frame number other than 0
        // and has the parameters loaded again.
        f->lastFrameNumber = 0;
        f->lastSourceSeed = 0;
        f->destinationRowBytes = p->dstPixMap.rowBytes;
        f->destinationFormat = EffectPixelFormatOf(p->dstPixMap);
        Ptr at = nullptr;
        if (VYStatus err = EffectDestinationPointer(p->dstPixMap, p->dstRect, &at)) {
            f->destination = nullptr;
            return err;
        }
        f->destination = at;
    }
    if (EffectSourcesChanged(p, f->lastSourceSeed)) {
        EffectSourceRecord* r = frame->source;
        if (r != nullptr) {
            if (VYStatus err =
                    EffectRequestSourceFormat(target, r, f->destinationFormat, f->width, f->height)) {
                // Unbinding the slot makes the refresh set its data to null, where
                // SourceFrameBeginSources leaves its slots as they stand on failure.
                f->sources[0].source = nullptr;
                return err;
            }
            f->sources[0].source = EffectRawSource(r);
        }
        f->lastSourceSeed = p->majorSourceChangeSeed;
    }
    return kErrNone;
}

bool SourceFrameParametersReset(SourceFrame* f, const EffectFrameRecord* frame) {
    if (frame->frameNumber == f->lastFrameNumber && frame->virtualDuration == f->lastVirtualDuration)
        return false;
    // The animated flag is cleared along with the globals, so the parameters loaded next decide it
    // afresh for SourceFrameEndBegin.
    DisposeTweenGlobals(&f->tweens);
    f->parametersLoaded = 0;
    f->lastFrameNumber = frame->frameNumber;
    f->lastVirtualDuration = frame->virtualDuration;
    return true;
}

VYStatus SourceFrameEndBegin(SourceFrame* f, CodecDecompressParams* p, VYStatus status) {
    // Read after the parameters are loaded, as creating the tween records is what sets the
    // animated flag. An animated effect asks to be redrawn as time passes, a constant one only
    // when a source changes.
    p->needUpdateOnTimeChange = f->tweens.animated ? 1 : 0;
    p->needUpdateOnSourceChange = f->tweens.animated ? 0 : 1;
    if (status != kErrNone) --f->framesInFlight;
    return status;
}

int SourceFrameRefresh(SourceFrame* f) {
    const int bytes = f->destinationFormat == 16 ? 2 : f->destinationFormat == 32 ? 4 : 0;
    const int32_t height = f->height;
    const int32_t width = f->width;
    for (SourceFrameSlot& s : f->sources) {
        if (s.source == nullptr) {
            s.data = nullptr;
            continue;
        }
        s.data = static_cast<Ptr>(s.source->dataPtr);
        // Row bytes are derived from the data size: 307200 bytes over 240 rows give 1280, just
        // enough for 320 pixels of 4 bytes. One byte less gives 1279 and the source is dropped for
        // this frame.
        s.rowBytes = height >= 1 ? s.source->dataSize / height : 0;
        // A source shorter than the rectangle is not read past its end.
        if (s.data == nullptr || width < 1 ||
            int64_t{s.rowBytes} < int64_t{width} * (bytes > 0 ? bytes : 4)) {
            s.data = nullptr;
        }
    }
    // Tested after the loop, so the slots are refreshed even when the frame cannot be drawn.
    if (bytes == 0 || f->destination == nullptr || height < 1 || width < 1) return 0;
    return bytes;
}
