// Images read through data references: a data handler opened on the reference (relative to the movie's
// anchor, or alone), the file's size asked asynchronously (synchronously when the handler cannot), the
// whole file read asynchronously into the image's data handle, and the graphics importer stand-in finding
// the image inside it. Reads complete in data-handler task time, given at each idle.
//
// A request in flight is known to a registry: closing an image's data handler takes its request out first,
// so a completion that still arrives (during the close or after it) finds nothing and touches nothing. The
// completions never close the handler they run inside; a handler whose read has ended, either way, is closed
// once its task call (or the call that started the read) has returned.
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_children.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"
#include "media/sprite/sprite_routines.h"

namespace sprite {
namespace {

// The most of a file an image read takes into memory.
constexpr UInt32 kMaxImageFileSize = 256u << 20;
constexpr SInt32 kImageReadPriority = 30;

// One read in flight: the size query, then the data read.
struct ImageRequest {
    G* handler;
    SInt16 image;
    ComponentInstance dataHandler;
    Boolean reading;  // the data read (else the size query)
    Boolean error;
    SInt16 errorCode;
    wide fileSize;
    Str255 mimeType;
};

struct Registry {
    std::mutex lock;
    std::set<ImageRequest*> live;
};
Registry& Requests() {
    static Registry* r = new Registry;
    return *r;
}
void Enlist(ImageRequest* r) {
    std::lock_guard<std::mutex> guard(Requests().lock);
    Requests().live.insert(r);
}
// True when the request was live: the caller now owns it.
bool Take(ImageRequest* r) {
    std::lock_guard<std::mutex> guard(Requests().lock);
    return Requests().live.erase(r) != 0;
}

void SizeDone(Ptr, RefConType refCon, VYStatus err);
void DataDone(Ptr, RefConType refCon, VYStatus err);

bool ValidImage(G* g, SInt16 i) { return g->imageDataHandlers && i >= 1 && i <= g->imageCount; }

// The read of image i has ended: its slot is free and nothing is pending.
void EndRead(G* g, SInt16 i) {
    g->imageRequests[i] = nullptr;
    g->imageReadPending[i] = false;
}

// Closes a handler whose read has ended, outside any call into it.
void CloseIfDone(G* g, SInt16 i) {
    if (ValidImage(g, i) && g->imageDataHandlers[i] && !g->imageReadPending[i] && g->imageRequests[i] == nullptr)
        CloseImageDataHandler(g, i);
}

void StartDataRead(ImageRequest* r) {
    G* g = r->handler;
    const SInt16 i = r->image;
    const UInt32 size = r->fileSize.lo;
    VYStatus err = r->fileSize.hi != 0 || size == 0 || size > kMaxImageFileSize ? kErrCodecBadData : kErrNone;
    Handle h = nullptr;
    if (!err) {
        h = NewHandle(static_cast<Size>(size));
        if (h == nullptr) err = MemErrorOr(kErrMemFull);
    }
    if (!err) {
        HLockHi(h);
        DisposeHandle(g->imageDataHandles[i]);
        g->imageDataHandles[i] = h;
        r->reading = true;
        g->imageRequests[i] = r;
        g->imageReadPending[i] = true;
        g->readPending = true;
        Enlist(r);
        const wide zero{0, 0};
        err = DataHReadAsync(r->dataHandler, *h, size, &zero, DataDone, reinterpret_cast<RefConType>(r));
        if ((err & 0xFFFF) == (kErrBadComponentSelector & 0xFFFF)) {
            // A handler that reads only synchronously (the memory handlers, "data:" URLs) reads the
            // whole file now, and the read completes at once, as a synchronous size query does.
            const VYStatus read =
                DataHScheduleData(r->dataHandler, *h, 0, static_cast<SInt32>(size), 0, nullptr, nullptr);
            DataDone(*h, reinterpret_cast<RefConType>(r), read);
            return;
        }
        if (err && !Take(r)) return;  // a completion already took it (and failed the image)
    }
    if (err) {
        EndRead(g, i);
        delete r;
    }
}

void SizeDone(Ptr, RefConType refCon, VYStatus err) {
    auto* r = reinterpret_cast<ImageRequest*>(refCon);
    if (!Take(r)) return;
    G* g = r->handler;
    const SInt16 i = r->image;
    r->error = err != kErrNone;
    r->errorCode = static_cast<SInt16>(err);
    g->imageRequests[i] = nullptr;
    if (err) {
        EndRead(g, i);
        delete r;
        return;
    }
    StartDataRead(r);
}

void DataDone(Ptr, RefConType refCon, VYStatus err) {
    auto* r = reinterpret_cast<ImageRequest*>(refCon);
    if (!Take(r)) return;
    G* g = r->handler;
    const SInt16 i = r->image;
    EndRead(g, i);
    Handle data = g->imageDataHandles[i];
    Handle ref = nullptr;
    GraphicsImportComponent importer = nullptr;
    ImageDescriptionHandle desc = nullptr;
    if (err == kErrNone) {
        // A handle reference over the data: the handle itself, the name, the MIME type as an extension.
        ref = NewHandle(sizeof(Handle));
        if (ref == nullptr) err = MemErrorOr(kErrMemFull);
    }
    if (err == kErrNone) {
        // The handle's address, big-endian, as the handle data handler reads it.
        if constexpr (sizeof(Handle) == 8)
            StoreBE64(*ref, reinterpret_cast<uintptr_t>(data));
        else
            StoreBE32(*ref, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
        const StringPtr name = g->imageNames[i];
        const UInt8 none = 0;
        err = name ? PtrAndHand(name, ref, Size{name[0]} + 1) : PtrAndHand(&none, ref, 1);
        if (err == kErrNone && r->mimeType[0] > 0) {
            UInt8 header[8];
            StoreBE32(header, static_cast<UInt32>(r->mimeType[0]) + 9);
            StoreBE32(header + 4, FourCC("mime"));
            err = PtrAndHand(header, ref, 8);
            if (err == kErrNone) err = PtrAndHand(r->mimeType, ref, Size{r->mimeType[0]} + 1);
        }
    }
    if (err == kErrNone)
        err = GetGraphicsImporterForDataRefWithFlags(ref, kHandleDataRefType, &importer, g->imageNames[i] ? 1 : 0);
    UInt32 offset = 0, size = 0;
    if (err == kErrNone) err = GraphicsImportGetImageDescription(importer, &desc);
    if (err == kErrNone) err = GraphicsImportGetDataOffsetAndSize(importer, &offset, &size);
    // The importer's stretch lies within the data read.
    const Size have = GetHandleSize(data);
    if (err == kErrNone && (Size{offset} > have || Size{size} > have - Size{offset})) err = kErrCodecBadData;
    if (err == kErrNone) {
        DisposeHandle(reinterpret_cast<Handle>(g->imageDescriptions[i]));
        g->imageDescriptions[i] = desc;
        desc = nullptr;
        g->imageData[i] = *data + offset;
        g->imageDataSizes[i] = static_cast<SInt32>(size);
        g->imageHasData[i] = true;
        SpriteEntry* e = Entries(g);
        for (SInt16 s = 1; e && s <= g->spriteCount; ++s) {
            if (Entries(g)[s].imageIndex != i) continue;
            if (SetSpriteImageIndex(g, s, i, false) != kErrNone) break;
        }
    } else {
        DisposeHandle(g->imageDataHandles[i]);
        g->imageDataHandles[i] = nullptr;
        DisposeHandle(reinterpret_cast<Handle>(g->imageDescriptions[i]));
        g->imageDescriptions[i] = nullptr;
        g->imageData[i] = nullptr;
        g->imageHasData[i] = false;
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseGraphicsImporter(importer);
    DisposeHandle(ref);
    delete r;
}

// The data handler for the reference: relative to the anchor when there is one, else (or when the anchor's
// handler cannot resolve it, or the reference is of another type) for the reference's own type.
VYStatus OpenHandlerFor(G* g, Handle dataRef, OSType type, ComponentInstance* out) {
    *out = nullptr;
    Handle anchor = nullptr;
    OSType anchorType = 0;
    if (g->movie && GetMovieAnchorDataRef(g->movie, &anchor, &anchorType) != kErrNone) anchor = nullptr;
    VYStatus err = kErrCouldNotResolveDataRef;
    ComponentInstance dh = nullptr;
    if (anchor) {
        Component c = GetDataHandler(anchor, anchorType, kDataHCanRead);
        if (c == nullptr) {
            DisposeHandle(anchor);
            return kErrCantFindHandler;
        }
        if ((err = OpenAComponent(c, &dh))) dh = nullptr;
        if (dh) {
            err = DataHSetDataRefWithAnchor(dh, anchor, type, dataRef);
            if (err) {
                CloseComponent(dh);
                dh = nullptr;
            }
        }
        DisposeHandle(anchor);
        // A reference of another type than the anchor's is not the anchor handler's to resolve: it is tried
        // alone, as one the anchor cannot resolve is.
        if (err && err != kErrCouldNotResolveDataRef && type == anchorType) return err;
    }
    if (dh == nullptr) {
        Component c = GetDataHandler(dataRef, type, kDataHCanRead);
        if (c == nullptr) return kErrCantFindHandler;
        if ((err = OpenAComponent(c, &dh))) return err;
        if ((err = DataHSetDataRef(dh, dataRef))) {
            CloseComponent(dh);
            return err;
        }
    }
    *out = dh;
    return kErrNone;
}

void GiveTimeHints(G* g, ComponentInstance dh) {
    if (g->movie == nullptr) return;
    const VYTimeScale movieScale = GetMovieTimeScale(g->movie);
    TimeBase tb = GetMovieTimeBase(g->movie);
    const TimeValue now = tb ? GetTimeBaseTime(tb, movieScale, nullptr) : 0;
    TimeValue duration = 0;
    if (g->media && g->displayedTime >= 0) {
        UInt8 record[kSTSampleReference64Size];
        SInt32 n = 0;
        TimeValue start = 0;
        if (GetMediaSampleReferences64(g->media, g->displayedTime, &start, nullptr, nullptr, 1, &n, record) ==
                kErrNone &&
            n == 1) {
            TimeRecord d{Int64ToWide(STLoadSampleReference64(record, 0).durationPerSample), GetMediaTimeScale(g->media),
                         nullptr};
            ConvertTimeScale(&d, movieScale);
            duration = static_cast<TimeValue>(WideToInt64(d.value));
        }
    }
    DataHSetTimeBase(dh, tb);
    DataHSetTimeHints(dh, 0, kImageReadPriority, movieScale, now, now + duration);
}

}  // namespace

void CloseImageDataHandler(G* g, SInt16 i) {
    if (!ValidImage(g, i)) return;
    // The request goes first: a completion the close still delivers finds nothing.
    if (auto* r = static_cast<ImageRequest*>(g->imageRequests[i])) {
        if (Take(r)) delete r;
        g->imageRequests[i] = nullptr;
    }
    ComponentInstance dh = g->imageDataHandlers[i];
    g->imageDataHandlers[i] = nullptr;
    g->imageReadPending[i] = false;
    CloseComponent(dh);
}

void TaskDataHandlers(G* g) {
    g->readPending = false;
    for (SInt16 i = 1; i <= g->imageCount && g->imageDataHandlers; ++i) {
        ComponentInstance dh = g->imageDataHandlers[i];
        if (dh == nullptr) continue;
        if (g->imageReadPending[i]) DataHTask(dh);
        CloseIfDone(g, i);
        if (g->imageReadPending && g->imageReadPending[i]) g->readPending = true;
    }
}

VYStatus ScheduleReadForDataRefImage(G* g, SInt16 i, Handle dataRef, OSType type) {
    if (!ValidImage(g, i) || dataRef == nullptr) return kErrParam;
    auto* r = new (std::nothrow) ImageRequest{};
    if (r == nullptr) return kErrMemFull;
    r->handler = g;
    r->image = i;
    CloseImageDataHandler(g, i);
    ComponentInstance dh = nullptr;
    VYStatus err = kErrNone;
    do {
        // The movie's policy: a reference it does not allow is never opened.
        VYSecurityPolicy policy = nullptr;
        if (g->movie && VYGetMovieSecurityPolicy(g->movie, &policy) == kErrNone && policy) {
            err = VYSecurityPolicyCanUseDataRef(policy, dataRef, type);
            VYReleaseSecurityPolicy(policy);
            if (err) break;
        }
        if ((err = OpenHandlerFor(g, dataRef, type, &dh))) break;
        GiveTimeHints(g, dh);
        if ((err = DataHOpenForRead(dh))) break;
        g->imageDataHandlers[i] = dh;
        Str255 name{};
        if (DataHGetFileName(dh, name) == kErrNone && name[0] > 0) {
            // A run-time image records its file's name once.
            VYAtomContainer c = g->runtimeImageContainer;
            const VYAtom imct =
                c ? VYFindChildByIndex(c, kParentAtomIsContainer, kSpriteImagesContainerAtomType, 1, nullptr) : 0;
            const VYAtom imag = imct ? VYFindChildByID(c, imct, kSpriteImageAtomType, g->imageIDs[i], nullptr) : 0;
            if (imag) {
                if (VYFindChildByIndex(c, imag, kSpriteNameAtomType, 1, nullptr) == 0)
                    VYInsertChild(c, imag, kSpriteNameAtomType, 1, 0, name[0] + 1, name, nullptr);
                if (g->imageNames[i] == nullptr) {
                    auto copy = reinterpret_cast<StringPtr>(NewPtrClear(256));
                    if (copy) std::memcpy(copy, name, Size{name[0]} + 1);
                    g->imageNames[i] = copy;
                }
            }
        }
        DataHGetMIMEType(dh, r->mimeType);
        if (r->mimeType[0] > 200) r->mimeType[0] = 0;  // no room beside the name in an extension of its own
        r->dataHandler = dh;
        g->imageReadPending[i] = true;
        g->readPending = true;
        g->imageRequests[i] = r;
        Enlist(r);
        err = DataHGetFileSizeAsync(dh, &r->fileSize, SizeDone, reinterpret_cast<RefConType>(r));
        if ((err & 0xFFFF) == (kErrBadComponentSelector & 0xFFFF)) {
            SInt32 size = 0;
            err = DataHGetFileSize(dh, &size);
            if (err == kErrNone) {
                r->fileSize = {0, static_cast<UInt32>(size)};
                SizeDone(nullptr, reinterpret_cast<RefConType>(r), kErrNone);
            }
        }
        if (err) {
            if (Take(r)) {
                EndRead(g, i);
            } else {
                r = nullptr;  // its completion has it
            }
        } else {
            r = nullptr;
        }
    } while (false);
    if (err) {
        delete r;
        if (g->imageDataHandlers[i] == dh) {
            CloseImageDataHandler(g, i);
        } else {
            CloseComponent(dh);
        }
        return err;
    }
    // A read that ended at once (a synchronous size, a failing start) leaves its handler to close now.
    CloseIfDone(g, i);
    return kErrNone;
}

}  // namespace sprite
