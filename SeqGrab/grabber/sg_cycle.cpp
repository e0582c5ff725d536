// The run cycle: prepare, release, preview, record, idle, pause, stop (with the stored movie) and
// update. Channels are called in list order; the first error is the call's. The disks' power level
// and the file-indexing suspension are platform facilities this host lacks: both steps are left out.
#include <cstring>

#include "SeqGrab/grabber/sg_internal.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/files/file_layer.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"

namespace {

constexpr int32_t kInitialReferences = 256;
constexpr int32_t kLookUpWriter = kDataHLookUpModifier | kDataHCanStreamingWrite;
constexpr Fixed kRateRunning = 0x10000;

void SetRate(SGGlobals* g, Fixed rate) {
    if (g->timeBase) SetTimeBaseRate(g->timeBase, rate);
}

// Every channel's outputs closed, then opened again.
VYStatus ReopenOutputs(SGGlobals* g) {
    for (int32_t i = 0; i < g->channelCount; ++i) PrepareToChangeOneOutput(Entries(g)[i].output);
    for (int32_t i = 0; i < g->channelCount; ++i)
        if (VYStatus err = ChangeOneOutput(g, Entries(g)[i].output)) return err;
    return kErrNone;
}

VYStatus PrepareSteps(SGGlobals* g, Boolean preview, Boolean record) {
    for (int32_t i = 0; i < g->channelCount; ++i)
        if (SGOutput o = Entries(g)[i].output) DisposeMemoryBuffer(o);
    g->lastMovieResIDValid = false;
    g->paused = 0;
    DisposeMovie(g->movie);
    g->movie = nullptr;
    VYStatus first = kErrNone;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        for (SGOutput o = Entries(g)[i].output; o; o = o->nextOutput) o->full = false;
        const VYStatus err = StatusOf(SGPrepare(Entries(g)[i].channel, preview, record));
        if (!first) first = err;
    }
    if (first) return first;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        ComponentInstance clock = nullptr;
        if (StatusOf(SGChannelGetPreferredClock(Entries(g)[i].channel, &clock)) == kErrNone) {
            if (clock && g->timeBase) SetTimeBaseMasterClock(g->timeBase, clock, nullptr);
            break;
        }
    }
    if (!record) return kErrNone;
    if (!(g->dataOutputFlags & kSGOutputDontMakeMovie)) {
        g->movie = NewMovie(0);
        if (!g->movie) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    if (VYStatus err = ReopenOutputs(g)) return err;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        const SGChannelEntry& e = Entries(g)[i];
        VYStatus infoErr = kErrNone;
        const int32_t info = ChannelInfo(e.channel, &infoErr);
        int32_t rate = 0;
        if ((info & kSGChannelInfoNoWriteBuffers) || StatusOf(SGGetDataRate(e.channel, &rate)) != kErrNone) continue;
        for (SGOutput o = e.output; o; o = o->nextOutput) o->dataRate += rate;
    }
    if (!(g->dataOutputFlags & kSGOutputDontMakeMovie)) {
        if (!g->frameReferences) {
            g->frameReferences = NewHandleClear(static_cast<Size>(sizeof(SGExtendedFrameInfo)) * kInitialReferences);
            if (!g->frameReferences) return MemErrorOr(kErrMemFull);
        }
        g->frameReferenceCount = 0;
        g->freeFrameReferenceSlots =
            static_cast<int32_t>(GetHandleSize(g->frameReferences) / static_cast<Size>(sizeof(SGExtendedFrameInfo)));
    }
    if (!(g->grabberFlags & kSGFlagNoWriteBuffers)) {
        for (int32_t i = 0; i < g->channelCount; ++i)
            AllocateOneChannelAsyncBuffers(g, Entries(g)[i].channel, Entries(g)[i].output);
    }
    return kErrNone;
}

void CommonEnd(SGGlobals* g) {
    StatusOf(SGPause(g->self, 0));
    g->previewing = g->recording = false;
    g->preparedForPreview = g->preparedForRecord = false;
}

// Stores the movie in the main output's file: through its data handler, or through the movie-file
// calls (legacy storage, or an alias whose handler cannot).
VYStatus StoreMovie(SGGlobals* g) {
    SGOutput main = g->mainOutput;
    if (!g->legacyMovieStorage) {
        Component c = GetDataHandler(main->dataRef, main->dataRefType, kLookUpWriter);
        ComponentInstance dh = nullptr;
        if (!c) return kErrCantFindHandler;
        if (OpenAComponent(c, &dh) != kErrNone || !dh) return kErrCantOpenHandler;
        SInt16 id = 0;
        VYStatus err = StatusOf(DataHSetDataRef(dh, main->dataRef));
        if (!err) err = StatusOf(DataHAddMovie(dh, g->movie, &id));
        CloseComponent(dh);
        if (err == kErrNone) {
            g->lastMovieResID = id;
            g->lastMovieResIDValid = true;
            return kErrNone;
        }
        if (static_cast<int16_t>(err) != static_cast<int16_t>(kErrBadComponentSelector)) return err;
        if (main->dataRefType != kAliasDataRefType) return static_cast<int16_t>(kErrBadComponentSelector);
    }
    SInt16 ref = 0;
    VYStatus err = OpenMovieFile(&main->fileSpec, &ref, kKQPermReadWrite);
    if (err == kErrFileNotFound)
        err = CreateMovieFile(&main->fileSpec, FourCC("ZVRP"), -1, kCreateMovieFileDontCreateMovie, &ref, nullptr);
    if (err) return err;
    SInt16 id = 128;
    err = AddMovieResource(g->movie, ref, &id, nullptr);
    if (!err) {
        g->lastMovieResID = id;
        g->lastMovieResIDValid = true;
    }
    CloseMovieFile(ref);
    return err;
}

}  // namespace

VYStatus SGPrepareCall(SGGlobals* g, Boolean preview, Boolean record) {
    if (!preview && !record) return kErrParam;
    if ((record && !preview && g->preparedForPreview) || (preview && !record && g->preparedForRecord))
        StatusOf(SGRelease(g->self));
    if (g->earlyClient) record = false;
    if (!preview && !record) return kErrNone;
    const VYStatus err = PrepareSteps(g, preview, record);
    if (err) {
        g->preparedForPreview = g->preparedForRecord = false;
        StatusOf(SGRelease(g->self));
        return err;
    }
    g->preparedForPreview = preview;
    g->preparedForRecord = record;
    return kErrNone;
}

VYStatus SGReleaseCall(SGGlobals* g) {
    for (int32_t i = 0; i < g->channelCount; ++i) ReleaseOneDataChannel(Entries(g)[i].output);
    g->previewing = g->recording = false;
    g->preparedForPreview = g->preparedForRecord = false;
    DisposeHandle(g->frameReferences);
    g->frameReferences = nullptr;
    g->frameReferenceCount = g->freeFrameReferenceSlots = 0;
    AllChannels(g, 1);
    return kErrNone;
}

VYStatus SGStartPreviewCall(SGGlobals* g) {
    if (g->recording) return kErrSGWrongMode;
    if (g->previewing) return kErrNone;
    if (!g->preparedForPreview) {
        const Boolean record = g->preparedForRecord;
        StatusOf(SGRelease(g->self));
        if (VYStatus err = StatusOf(SGPrepare(g->self, true, record))) return err;
    }
    if (VYStatus err = AllChannels(g, 2)) return err;
    g->previewing = true;
    return kErrNone;
}

VYStatus SGStartRecordCall(SGGlobals* g) {
    g->previewing = false;
    if (g->recording) return kErrNone;
    if (!g->preparedForRecord) {
        StatusOf(SGRelease(g->self));
        if (VYStatus err = StatusOf(SGPrepare(g->self, false, true))) return err;
    }
    g->recordingToDisk = (g->dataOutputFlags & kSGOutputToDisk) != 0;
    for (int32_t i = 0; i < g->channelCount; ++i)
        if (Entries(g)[i].output && (Entries(g)[i].output->flags & kSGOutputToDisk)) g->recordingToDisk = true;
    if (g->timeBase) SetTimeBaseValue(g->timeBase, 0, 60);
    const VYStatus err = AllChannels(g, 3);
    SetRate(g, kRateRunning);
    if (!err) g->recording = true;
    return err;
}

VYStatus SGIdleCall(SGGlobals* g) {
    if (!g->recording) {
        if (!g->previewing) return kErrSGWrongMode;
        VYStatus first = kErrNone;
        for (int32_t i = 0; i < g->channelCount; ++i) {
            const VYStatus err = StatusOf(SGIdle(Entries(g)[i].channel));
            if (!first) first = err;
        }
        return first;
    }
    if (g->timeBase && (GetTimeBaseStatus(g->timeBase, nullptr) & kTimeBaseAfterStopTime)) {
        SetRate(g, 0);
        return kErrSGMaxRecordTime;
    }
    VYStatus first = kErrNone;
    if (g->frameReferences && g->freeFrameReferenceSlots < 8 * g->channelCount) {
        VYStatus grow = kErrNone;
        int32_t n = kInitialReferences;
        for (int tries = 0; tries < 9; ++tries, n /= 2) {
            const int32_t slots = n + g->frameReferenceCount;
            const Size oldSize = GetHandleSize(g->frameReferences);
            SetHandleSize(g->frameReferences, static_cast<Size>(sizeof(SGExtendedFrameInfo)) * slots);
            const VYStatus err = MemError();
            if (!err) {
                const Size newSize = GetHandleSize(g->frameReferences);
                if (newSize > oldSize) std::memset(*g->frameReferences + oldSize, 0, static_cast<size_t>(newSize - oldSize));
                g->freeFrameReferenceSlots = slots - g->frameReferenceCount;
                grow = kErrNone;
                break;
            }
            if (!grow) grow = err;
        }
        first = grow;
    }
    if (!first) {
        for (int32_t i = 0; i < g->channelCount; ++i) {
            const VYStatus err = StatusOf(SGIdle(Entries(g)[i].channel));
            if (!first) first = err;
        }
    }
    if (first) SetRate(g, 0);
    return first;
}

VYStatus SGStopCall(SGGlobals* g) {
    if (!g->recording && !g->previewing) {
        CommonEnd(g);
        return kErrSGWrongMode;
    }
    if (!g->recording) {
        const VYStatus err = AllChannels(g, 4);
        StatusOf(SGRelease(g->self));
        CommonEnd(g);
        return err;
    }
    SetRate(g, 0);
    AllChannels(g, 4);
    if (!g->mainOutput && (g->dataOutputFlags & kSGOutputDontMakeMovie)) {
        StatusOf(SGRelease(g->self));
        CommonEnd(g);
        return kErrNone;
    }
    VYStatus err = kErrNone;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        const VYStatus e = StopOneChannelData(Entries(g)[i].output);
        if (!err) err = e;
    }
    if (!err) {
        for (int32_t i = 0; i < g->channelCount && !err; ++i) {
            const SGChannelEntry& e = Entries(g)[i];
            if (e.output && !(e.output->flags & kSGOutputDontMakeMovie))
                err = StatusOf(SGWriteSamples(e.channel, g->movie, e.output->dataRef));
        }
        const VYStatus released = AllChannels(g, 1);
        if (!err) err = released;
    }
    if (err) {
        StatusOf(SGRelease(g->self));
        CommonEnd(g);
        return err;
    }
    StatusOf(SGRelease(g->self));
    if (g->mainOutput && g->movie && !(g->dataOutputFlags & (kSGOutputDontStoreMovie | kSGOutputDontMakeMovie)))
        err = StoreMovie(g);
    CommonEnd(g);
    return err;
}

VYStatus SGPauseCall(SGGlobals* g, uint8_t pause) {
    if (pause == g->paused) return kErrNone;
    if (g->recording) {
        pause = pause ? 1 : 0;
        SetRate(g, pause ? 0 : kRateRunning);
    }
    g->paused = pause;
    VYStatus first = kErrNone;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        const SGChannel c = Entries(g)[i].channel;
        if ((pause & kSGPauseForMenu) == kSGPauseForMenu && !(ChannelInfo(c, nullptr) & kSGChannelInfoVisual)) continue;
        const VYStatus err = StatusOf(SGPause(c, pause));
        if (!first) first = err;
    }
    return first;
}

VYStatus SGUpdateCall(SGGlobals* g, RgnHandle region) {
    if (!g->port) return kErrParam;
    RgnHandle made = nullptr;
    if (!region) {
        made = NewRgn();
        if (!made || !GetPortVisibleRegion(g->port, made)) {
            DisposeRgn(made);
            return kErrParam;
        }
        region = made;
    } else if (!g->earlyClient) {
        made = NewRgn();
        if (!made) return kErrParam;
        CopyRgn(region, made);
        // The port's local origin in global coordinates.
        const Rect bounds = g->port->portPixMap ? (*g->port->portPixMap)->bounds : Rect{};
        OffsetRgn(made, static_cast<int16_t>(-bounds.left), static_cast<int16_t>(-bounds.top));
        region = made;
    }
    VYStatus first = kErrNone;
    for (int32_t i = 0; i < g->channelCount; ++i) {
        const SGChannel c = Entries(g)[i].channel;
        VYStatus infoErr = kErrNone;
        if (!(ChannelInfo(c, &infoErr) & kSGChannelInfoVisual) || infoErr) continue;
        const VYStatus err = StatusOf(SGUpdate(c, region));
        if (!first) first = err;
    }
    DisposeRgn(made);
    return first;
}
