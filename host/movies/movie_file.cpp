#include "host/movies/movie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <type_traits>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies_internal.h"
#include "host/movies/track_display.h"
#include "host/net/url_transfer.h"

namespace {

constexpr VYStatus kMalformed = kErrBadPublicMovieAtom;

// Containers nested deeper than this inside the movie atom are refused: no real movie comes
// near it (a sample description sits six levels down), while a hostile one may nest hundreds.
constexpr unsigned kMaxContainerDepth = 32;

// A malformed atom, recorded with what is wrong with it for the messages that say where.
VYStatus refuse(OSType atom, UInt32 entry, const char* meaning, ...) __attribute__((format(printf, 3, 4)));
VYStatus refuse(OSType atom, UInt32 entry, const char* meaning, ...) {
    char text[160];
    va_list args;
    va_start(args, meaning);
    std::vsnprintf(text, sizeof text, meaning, args);
    va_end(args);
    VYNoteMovieErrorPlace(atom, entry, "%s", text);
    return kMalformed;
}

// A walk over the children of `parent` that stopped on malformed bytes.
VYStatus walkFailed(const AtomCursor& c, OSType parent) {
    if (c.Error() == kMalformed) VYNoteMovieErrorPlace(parent, 0, "an atom inside it does not fit in it");
    return c.Error();
}

// Fixed part of each header atom's payload, after the version/flags word.
constexpr size_t kMvhdV0 = 96, kMvhdV1 = 108;
constexpr size_t kTkhdV0 = 80, kTkhdV1 = 92;
constexpr size_t kMdhdV0 = 20, kMdhdV1 = 32;
constexpr size_t kHdlrFixed = 24;  // version/flags + five words

struct Span {
    const uint8_t* p;
    size_t n;
};

// The payload of an atom found by a cursor over an in-memory source.
Span payloadOf(const AtomCursor& c, const AtomHeader& h) {
    return Span{c.Source().Data() + h.PayloadOffset(), static_cast<size_t>(h.PayloadSize())};
}
RawAtom rawOf(const AtomCursor& c, const AtomHeader& h) {
    Span s = payloadOf(c, h);
    return RawAtom{h.type, std::vector<uint8_t>(s.p, s.p + s.n)};
}
AtomSlot knownSlot(OSType type) {
    return AtomSlot{true, RawAtom{type, {}}};
}

// Reads big-endian fields in order from a span whose length was checked beforehand.
struct FieldReader {
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    uint16_t u16() { return LoadBE16((p += 2) - 2); }
    uint32_t u32() { return LoadBE32((p += 4) - 4); }
    uint64_t u64() { return LoadBE64((p += 8) - 8); }
    void bytes(void* dst, size_t n) {
        std::memcpy(dst, p, n);
        p += n;
    }
};

bool fitsSigned64(uint64_t v) {
    return v <= static_cast<uint64_t>(INT64_MAX);
}

// A 64-bit duration of all ones is the standard's "unknown" (smooth-streaming muxers write it);
// the duration is then taken from what the movie holds.
constexpr uint64_t kUnknownDuration64 = UINT64_MAX;

VYStatus readUserData(const AtomCursor& parent, const AtomHeader& h, UserDataRecord* ud) {
    AtomCursor c = parent.Enter(h);
    AtomHeader item;
    uint64_t lastEnd = h.PayloadOffset();
    while (c.Next(&item)) {
        ud->items.push_back(rawOf(c, item));
        lastEnd = item.End();
    }
    if (c.Error()) return walkFailed(c, h.type);
    const uint8_t* base = parent.Source().Data();
    ud->tail.assign(base + lastEnd, base + h.End());
    return kErrNone;
}

// The start 'mvhd' and 'mdhd' share: version and flags, dates, time scale and duration
// (the dates and duration 64-bit in version 1). The payload must hold the fixed part of its
// version: v0Size or v1Size bytes after the version and flags.
template <typename Record>
VYStatus readDatedHeader(OSType type, Span s, size_t v0Size, size_t v1Size, Record* m, FieldReader* r) {
    if (s.n < 4) return refuse(type, 0, "too short to hold its version");
    *r = FieldReader{s.p};
    m->version = r->u8();
    m->flags = (r->u16() << 8) | r->u8();
    if (m->version > 1) return refuse(type, 0, "version %u is not one this reader knows", m->version);
    if (s.n < 4 + (m->version ? v1Size : v0Size))
        return refuse(type, 0, "%zu bytes, too short for version %u", s.n, m->version);
    const bool wide = m->version == 1;
    m->creationTime = wide ? r->u64() : r->u32();
    m->modificationTime = wide ? r->u64() : r->u32();
    m->timeScale = static_cast<VYTimeScale>(r->u32());
    const uint64_t duration = wide ? r->u64() : r->u32();
    m->durationUnknown = wide && duration == kUnknownDuration64;
    if (m->timeScale <= 0) return refuse(type, 0, "time scale %d", m->timeScale);
    if (!fitsSigned64(duration) && !m->durationUnknown) return refuse(type, 0, "a duration past 2^63");
    m->duration = m->durationUnknown ? 0 : static_cast<TimeValue64>(duration);
    if constexpr (std::is_same_v<Record, MovieRecord>) m->durationIsLongest = false;
    return kErrNone;
}

VYStatus readMvhd(Span s, MovieRecord* m) {
    FieldReader r{s.p};
    if (VYStatus err = readDatedHeader(FourCC("mvhd"), s, kMvhdV0, kMvhdV1, m, &r)) return err;
    m->preferredRate = static_cast<Fixed>(r.u32());
    m->preferredVolume = static_cast<SInt16>(r.u16());
    r.bytes(m->reserved, sizeof m->reserved);
    for (auto& row : m->matrix.matrix)
        for (Fixed& v : row)
            v = static_cast<Fixed>(r.u32());
    m->previewTime = r.u32();
    m->previewDuration = r.u32();
    m->posterTime = r.u32();
    m->selectionTime = r.u32();
    m->selectionDuration = r.u32();
    m->currentTime = r.u32();
    m->nextTrackID = r.u32();
    m->mvhdTail.assign(r.p, s.p + s.n);
    return kErrNone;
}

VYStatus readTkhd(Span s, TrackRecord* t) {
    constexpr OSType kTkhd = FourCC("tkhd");
    if (s.n < 4) return refuse(kTkhd, 0, "too short to hold its version");
    FieldReader r{s.p};
    t->version = r.u8();
    t->flags = (r.u16() << 8) | r.u8();
    if (t->version > 1) return refuse(kTkhd, 0, "version %u is not one this reader knows", t->version);
    if (s.n < 4 + (t->version ? kTkhdV1 : kTkhdV0))
        return refuse(kTkhd, 0, "%zu bytes, too short for version %u", s.n, t->version);
    uint64_t duration;
    if (t->version == 1) {
        t->creationTime = r.u64();
        t->modificationTime = r.u64();
        t->trackID = r.u32();
        t->reserved1 = r.u32();
        duration = r.u64();
    } else {
        t->creationTime = r.u32();
        t->modificationTime = r.u32();
        t->trackID = r.u32();
        t->reserved1 = r.u32();
        duration = r.u32();
    }
    t->durationUnknown = t->version == 1 && duration == kUnknownDuration64;
    if (!fitsSigned64(duration) && !t->durationUnknown) return refuse(kTkhd, 0, "a duration past 2^63");
    t->duration = t->durationUnknown ? 0 : static_cast<TimeValue64>(duration);
    r.bytes(t->reserved2, sizeof t->reserved2);
    t->layer = static_cast<SInt16>(r.u16());
    t->alternateGroup = static_cast<SInt16>(r.u16());
    t->volume = static_cast<SInt16>(r.u16());
    t->reserved3 = r.u16();
    for (auto& row : t->matrix.matrix)
        for (Fixed& v : row)
            v = static_cast<Fixed>(r.u32());
    t->width = static_cast<Fixed>(r.u32());
    t->height = static_cast<Fixed>(r.u32());
    t->tkhdTail.assign(r.p, s.p + s.n);
    return kErrNone;
}

VYStatus readElst(Span s, TrackRecord* t) {
    constexpr OSType kElst = FourCC("elst");
    if (s.n < 8) return refuse(kElst, 0, "too short to hold an entry count");
    FieldReader r{s.p};
    t->elstVersion = r.u8();
    t->elstFlags = (r.u16() << 8) | r.u8();
    uint32_t count = r.u32();
    if (t->elstVersion > 1)
        return refuse(kElst, 0, "version %u is not one this reader knows", t->elstVersion);
    size_t entrySize = t->elstVersion ? 20 : 12;
    if (!AtomTableFits(count, entrySize, s.n - 8))
        return refuse(kElst, 0, "%u entries do not fit in its %zu bytes", count, s.n);
    t->edits.clear();
    // An edit list of no entries edits nothing: the track shows its media as it is, as without one.
    if (count == 0) return kErrNone;
    t->edits.reserve(count);
    TimeValue64 total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        EditRecord e;
        if (t->elstVersion == 1) {
            uint64_t d = r.u64();
            if (!fitsSigned64(d)) return refuse(kElst, i + 1, "a duration past 2^63");
            e.duration = static_cast<TimeValue64>(d);
            e.mediaTime = static_cast<TimeValue64>(r.u64());
        } else {
            e.duration = r.u32();
            e.mediaTime = static_cast<int32_t>(r.u32());
        }
        e.rate = static_cast<Fixed>(r.u32());
        // The track's length is the sum of its edits: it must fit too.
        if (e.mediaTime < -1)
            return refuse(kElst, i + 1, "media time %lld", static_cast<long long>(e.mediaTime));
        if (e.duration > INT64_MAX - total) return refuse(kElst, i + 1, "the edits together pass 2^63");
        total += e.duration;
        t->edits.push_back(e);
    }
    t->hasEditList = true;
    return kErrNone;
}

VYStatus readEdts(const AtomCursor& parent, const AtomHeader& h, TrackRecord* t) {
    AtomCursor c = parent.Enter(h);
    AtomHeader child;
    while (c.Next(&child)) {
        if (child.type == FourCC("elst") && !t->hasEditList) {
            if (VYStatus err = readElst(payloadOf(c, child), t)) return err;
            // A list of no entries is no edit list: it is kept as it stood, to be written back so.
            t->edtsLayout.push_back(t->hasEditList ? knownSlot(child.type) : AtomSlot{false, rawOf(c, child)});
        } else {
            t->edtsLayout.push_back(AtomSlot{false, rawOf(c, child)});
        }
    }
    return walkFailed(c, h.type);
}

VYStatus readMdhd(Span s, MediaRecord* m) {
    FieldReader r{s.p};
    if (VYStatus err = readDatedHeader(FourCC("mdhd"), s, kMdhdV0, kMdhdV1, m, &r)) return err;
    // A media whose header says 0 beside its samples lasts as they do, as with an unknown duration
    // (a media without samples lasts 0 either way).
    if (m->duration == 0) m->durationUnknown = true;
    m->language = static_cast<SInt16>(r.u16());
    m->quality = static_cast<SInt16>(r.u16());
    m->mdhdTail.assign(r.p, s.p + s.n);
    return kErrNone;
}

VYStatus readHdlr(Span s, MediaRecord* m) {
    if (s.n < kHdlrFixed) return refuse(FourCC("hdlr"), 0, "%zu bytes, too short for its fields", s.n);
    FieldReader r{s.p};
    m->hdlrVersionFlags = r.u32();
    m->handlerComponentType = r.u32();
    m->mediaType = r.u32();
    m->handlerManufacturer = r.u32();
    m->handlerFlags = r.u32();
    m->handlerFlagsMask = r.u32();
    m->handlerName.assign(r.p, s.p + s.n);
    m->hasHandlerAtom = true;
    return kErrNone;
}

// The 'minf' atom whole, with a header rebuilt in the plain 32-bit form where it fits.
void keepMediaInfo(const AtomCursor& c, const AtomHeader& h, MediaRecord* m) {
    Span s = payloadOf(c, h);
    uint64_t total = s.n + kAtomHeaderSize;
    m->mediaInfo.clear();
    if (total > UINT32_MAX) {
        total = s.n + kAtomExtendedHeaderSize;
        m->mediaInfo.resize(kAtomExtendedHeaderSize);
        StoreBE32(m->mediaInfo.data(), 1);
        StoreBE32(m->mediaInfo.data() + 4, h.type);
        StoreBE64(m->mediaInfo.data() + 8, total);
    } else {
        m->mediaInfo.resize(kAtomHeaderSize);
        StoreBE32(m->mediaInfo.data(), static_cast<uint32_t>(total));
        StoreBE32(m->mediaInfo.data() + 4, h.type);
    }
    m->mediaInfo.insert(m->mediaInfo.end(), s.p, s.p + s.n);
}

VYStatus readMdia(const AtomCursor& parent, const AtomHeader& h, TrackRecord* t) {
    auto m = std::make_unique<MediaRecord>();
    m->hasHandlerAtom = false;
    m->handlerComponentType = 0;
    bool haveMdhd = false, haveHdlr = false, haveMinf = false;
    AtomCursor c = parent.Enter(h);
    AtomHeader child;
    while (c.Next(&child)) {
        // A second media information atom is a second sample table for the same media.
        if (child.type == FourCC("minf") && haveMinf)
            return refuse(child.type, 0, "a second 'minf' in one 'mdia'");
        if (child.type == FourCC("mdhd") && !haveMdhd) {
            if (VYStatus err = readMdhd(payloadOf(c, child), m.get())) return err;
            haveMdhd = true;
        } else if (child.type == FourCC("hdlr") && !haveHdlr) {
            if (VYStatus err = readHdlr(payloadOf(c, child), m.get())) return err;
            haveHdlr = true;
        } else if (child.type == FourCC("minf") && !haveMinf) {
            keepMediaInfo(c, child, m.get());
            haveMinf = true;
        } else {
            m->layout.push_back(AtomSlot{false, rawOf(c, child)});
            continue;
        }
        m->layout.push_back(knownSlot(child.type));
    }
    if (c.Error()) return walkFailed(c, h.type);
    if (!haveMdhd) return refuse(h.type, 0, "no 'mdhd': the media has no time scale");
    t->media = std::move(m);
    return kErrNone;
}

// index: the track's place among the movie's 'trak' atoms (1-based), for the messages.
VYStatus readTrak(const AtomCursor& parent, const AtomHeader& h, MovieRecord* movie, UInt32 index) {
    auto t = std::make_unique<TrackRecord>();
    t->hasEditList = false;
    bool haveTkhd = false, haveEdts = false, haveMdia = false;
    AtomCursor c = parent.Enter(h);
    AtomHeader child;
    auto failed = [&](VYStatus err) {
        VYNoteMovieErrorTrack(haveTkhd ? t->trackID : 0, index);
        return err;
    };
    while (c.Next(&child)) {
        VYStatus err = kErrNone;
        if (child.type == FourCC("mdia") && haveMdia)
            return failed(refuse(child.type, 0, "a second 'mdia' in one 'trak'"));
        if (child.type == FourCC("tkhd") && !haveTkhd) {
            err = readTkhd(payloadOf(c, child), t.get());
            haveTkhd = true;
        } else if (child.type == FourCC("edts") && !haveEdts) {
            err = readEdts(c, child, t.get());
            haveEdts = true;
        } else if (child.type == FourCC("mdia") && !haveMdia) {
            err = readMdia(c, child, t.get());
            haveMdia = true;
        } else if (child.type == FourCC("udta") && !t->hasUserData) {
            err = readUserData(c, child, &t->userData);
            t->hasUserData = true;
        } else {
            if (child.type == FourCC("tref")) movie->mayHaveTrackReferences = true;
            t->layout.push_back(AtomSlot{false, rawOf(c, child)});
            continue;
        }
        if (err) return failed(err);
        t->layout.push_back(knownSlot(child.type));
    }
    if (c.Error()) return failed(walkFailed(c, h.type));
    if (!haveTkhd) return failed(refuse(h.type, 0, "no 'tkhd'"));
    movie->largestTrackID = std::max(movie->largestTrackID, t->trackID);
    movie->tracks.push_back(std::move(t));
    return kErrNone;
}

// The atoms the standards define as plain containers of other atoms.
constexpr OSType kContainers[] = {
    FourCC("moov"), FourCC("trak"), FourCC("mdia"), FourCC("minf"), FourCC("stbl"), FourCC("edts"),
    FourCC("dinf"), FourCC("udta"), FourCC("mvex"), FourCC("moof"), FourCC("traf"), FourCC("tref"),
    FourCC("clip"), FourCC("matt"), FourCC("imap"), FourCC("tapt"), FourCC("gmhd"), FourCC("rmra"),
    FourCC("rmda"), FourCC("sinf"), FourCC("schi")};
bool isContainer(OSType type) {
    return std::find(std::begin(kContainers), std::end(kContainers), type) != std::end(kContainers);
}

// Refuses containers nested more than kMaxContainerDepth deep below the movie atom. Children
// that do not walk as atoms are left to the readers that read them.
VYStatus checkNesting(const AtomCursor& c0, unsigned depth) {
    AtomCursor c = c0;
    AtomHeader child;
    while (c.Next(&child)) {
        if (!isContainer(child.type)) continue;
        if (depth >= kMaxContainerDepth)
            return refuse(child.type, 0, "containers nested more than %u deep in the movie atom",
                          kMaxContainerDepth);
        if (VYStatus err = checkNesting(c.Enter(child), depth + 1)) return err;
    }
    return kErrNone;
}

VYStatus readMoovPayload(const AtomCursor& c0, MovieRecord* m) {
    if (VYStatus err = checkNesting(c0, 1)) return err;
    AtomCursor c = c0;
    bool haveMvhd = false;
    UInt32 tracks = 0;
    AtomHeader child;
    while (c.Next(&child)) {
        VYStatus err = kErrNone;
        if (child.type == FourCC("mvex")) m->hasMovieExtends = true;  // fragments follow; they are not read
        if (child.type == FourCC("mvhd") && !haveMvhd) {
            err = readMvhd(payloadOf(c, child), m);
            haveMvhd = true;
        } else if (child.type == FourCC("trak")) {
            err = readTrak(c, child, m, ++tracks);
        } else if (child.type == FourCC("udta") && !m->hasUserData) {
            err = readUserData(c, child, &m->userData);
            m->hasUserData = true;
        } else {
            m->layout.push_back(AtomSlot{false, rawOf(c, child)});
            continue;
        }
        if (err) return err;
        m->layout.push_back(knownSlot(child.type));
    }
    if (c.Error()) return walkFailed(c, FourCC("moov"));
    return haveMvhd ? kErrNone : refuse(FourCC("moov"), 0, "no 'mvhd'");
}

// Reads the payload of a 'moov' atom found in `source` and builds the movie.
// A track's input map is stored as its 'imap' atom: the input atoms of the map's container, as
// they stand below its root. These turn one into the other.
VYAtomContainer inputMapFromImap(const std::vector<uint8_t>& payload) {
    uint16_t count = 0;
    for (size_t at = 0; at < payload.size(); ++count) {
        if (payload.size() - at < 20 || count == UINT16_MAX) return nullptr;
        const uint32_t size = LoadBE32(payload.data() + at);
        if (size < 20 || size > payload.size() - at) return nullptr;
        at += size;
    }
    std::vector<uint8_t> bytes(12 + 20, 0);
    StoreBE32(bytes.data() + 12, static_cast<uint32_t>(20 + payload.size()));
    StoreBE32(bytes.data() + 16, FourCC("sean"));
    StoreBE32(bytes.data() + 20, 1);
    StoreBE16(bytes.data() + 26, count);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    VYAtomContainer map = nullptr;
    if (VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), &map) != kErrNone) return nullptr;
    return map;
}

// The 'imap' payload of a media's input map; false when it has none.
bool imapOfMedia(const MediaRecord& m, std::vector<uint8_t>* payload) {
    VYAtomContainer map = nullptr;
    if (GetMediaInputMap(const_cast<MediaRecord*>(&m), &map) != kErrNone || !map) return false;
    const Size size = GetHandleSize(map);
    const bool ok = size > 32;
    if (ok) payload->assign(reinterpret_cast<const uint8_t*>(*map) + 32, reinterpret_cast<const uint8_t*>(*map) + size);
    VYDisposeAtomContainer(map);
    return ok;
}

// Deflate turns one byte into at most 1032: a stated size past that cannot be true.
constexpr uint64_t kZlibMaxExpansion = 1032;

// A compressed movie atom: the payload of a 'moov' that holds a 'cmov' ('dcom' naming the
// compressor, 'cmvd' the atom's stated size and its compressed bytes) becomes the payload of the
// 'moov' the compressed bytes hold. Sizes are checked before anything is allocated, and the
// inflation is bounded by the stated size; a 'moov' without a 'cmov' is left as it is.
VYStatus expandCompressedMovie(std::vector<uint8_t>* bytes) {
    MemoryAtomSource mem(bytes->data(), bytes->size());
    AtomCursor top(mem);
    AtomHeader cmov;
    VYStatus err = top.Find(FourCC("cmov"), &cmov);
    // Malformed children are left to the walk of the 'moov' itself, which names where they are.
    if (err == kErrAtomNotFound || err == kMalformed) return kErrNone;
    if (err) return err;
    AtomCursor inside = top.Enter(cmov);
    AtomHeader dcom, cmvd;
    if (inside.Find(FourCC("dcom"), &dcom) || dcom.PayloadSize() != 4)
        return refuse(FourCC("cmov"), 0, "no 4-byte 'dcom'");
    inside = top.Enter(cmov);
    if (inside.Find(FourCC("cmvd"), &cmvd) || cmvd.PayloadSize() < 4) return refuse(FourCC("cmov"), 0, "no 'cmvd'");
    const uint8_t* d = bytes->data() + dcom.PayloadOffset();
    if (LoadBE32(d) != kZlibDataCodecSubType) return refuse(FourCC("dcom"), 0, "a compressor other than 'zlib'");
    const uint8_t* packed = bytes->data() + cmvd.PayloadOffset() + 4;
    const uint64_t packedSize = cmvd.PayloadSize() - 4;
    const uint64_t stated = LoadBE32(bytes->data() + cmvd.PayloadOffset());
    if (stated < 8 || stated > kMaxMovieAtomSize + 16 || stated > packedSize * kZlibMaxExpansion)
        return refuse(FourCC("cmvd"), 0, "a stated size of %llu from %llu compressed bytes",
                      static_cast<unsigned long long>(stated), static_cast<unsigned long long>(packedSize));
    // Inflated into a buffer that grows with what the stream gives (to the stated size at most), so
    // that a stream that lies about its size fails before the stated size is allocated.
    ComponentInstance codec = nullptr;
    if ((err = OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &codec))) return err;
    std::vector<uint8_t> movie;
    void* in = const_cast<uint8_t*>(packed);
    UInt32 inLeft = static_cast<UInt32>(packedSize), inTotal = 0, outTotal = 0;
    Boolean finished = false;
    try {
        movie.resize(static_cast<size_t>(std::min<uint64_t>(stated, 1 << 16)));
        while (!err && !finished) {
            if (outTotal == movie.size()) {
                if (movie.size() == stated) break;  // the stream goes on past the stated size
                movie.resize(static_cast<size_t>(std::min<uint64_t>(stated, uint64_t{outTotal} * 2)));
            }
            void* to = movie.data() + outTotal;
            UInt32 outLeft = static_cast<UInt32>(movie.size() - outTotal);
            const UInt32 inBefore = inTotal, outBefore = outTotal;
            err = DataCodecDecompressPartial(codec, &in, &inLeft, &inTotal, &to, &outLeft, &outTotal, &finished);
            if (!err && !finished && inTotal == inBefore && outTotal == outBefore) err = kMalformed;  // stuck
        }
    } catch (const std::bad_alloc&) {
        err = kErrMemFull;
    }
    CloseComponent(codec);
    if (err == kErrMemFull) return err;
    if (err || !finished || outTotal > movie.size())
        return refuse(FourCC("cmvd"), 0, "compressed bytes that do not inflate within the stated size");
    movie.resize(outTotal);
    // The inflated bytes are one 'moov' atom, itself never compressed again.
    MemoryAtomSource inflated(movie.data(), movie.size());
    AtomCursor again(inflated);
    AtomHeader h;
    if (!again.Next(&h) || h.type != FourCC("moov")) return refuse(FourCC("cmvd"), 0, "inflated bytes that are no 'moov'");
    std::vector<uint8_t> payload(movie.begin() + static_cast<std::ptrdiff_t>(h.PayloadOffset()),
                                 movie.begin() + static_cast<std::ptrdiff_t>(h.offset + h.size));
    MemoryAtomSource inner(payload.data(), payload.size());
    AtomCursor nested(inner);
    AtomHeader twice;
    if (nested.Find(FourCC("cmov"), &twice) == kErrNone) return refuse(FourCC("cmvd"), 0, "a 'cmov' inside a 'cmov'");
    bytes->swap(payload);
    return kErrNone;
}

VYStatus movieFromMoov(const AtomSource& source, const AtomHeader& moov, Movie* out) {
    if (moov.PayloadSize() > kMaxMovieAtomSize) return kErrMemFull;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(moov.PayloadSize()));
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    if (VYStatus err = source.ReadAt(moov.PayloadOffset(), bytes.data(), bytes.size())) return err;
    try {
        if (VYStatus err = expandCompressedMovie(&bytes)) return err;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    MemoryAtomSource mem(bytes.data(), bytes.size());
    auto m = std::make_unique<MovieRecord>();
    VYStatus err;
    try {
        err = readMoovPayload(AtomCursor(mem), m.get());
    } catch (const std::bad_alloc&) {
        err = kErrMemFull;
    }
    if (err) return err;
    MovieRecord* raw = m.release();
    VYRegisterMovieObjects(raw);
    for (const auto& t : raw->tracks) {
        if (!t->media) continue;
        for (const AtomSlot& slot : t->layout) {
            if (slot.known || slot.raw.type != FourCC("imap")) continue;
            if (VYAtomContainer map = inputMapFromImap(slot.raw.payload)) {
                SetMediaInputMap(t->media.get(), map);
                VYDisposeAtomContainer(map);
            }
            break;
        }
    }
    *out = raw;
    return kErrNone;
}

// ---- Writing ----

struct AtomWriter {
    std::vector<uint8_t> out;
    size_t begin(OSType type) {
        size_t at = out.size();
        u32(0);
        u32(type);
        return at;
    }
    // Patches the size of the atom begun at `at`. Sizes above 32 bits are refused: no
    // movie atom comes near them.
    VYStatus end(size_t at) {
        uint64_t size = out.size() - at;
        if (size > UINT32_MAX) return kErrValueTooLargeFor32;
        StoreBE32(out.data() + at, static_cast<uint32_t>(size));
        return kErrNone;
    }
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v) {
        uint8_t b[2];
        StoreBE16(b, v);
        out.insert(out.end(), b, b + 2);
    }
    void u32(uint32_t v) {
        uint8_t b[4];
        StoreBE32(b, v);
        out.insert(out.end(), b, b + 4);
    }
    void u64(uint64_t v) {
        uint8_t b[8];
        StoreBE64(b, v);
        out.insert(out.end(), b, b + 8);
    }
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    void bytes(const std::vector<uint8_t>& v) { out.insert(out.end(), v.begin(), v.end()); }
    VYStatus raw(const RawAtom& a) {
        size_t at = begin(a.type);
        bytes(a.payload);
        return end(at);
    }
    void versionFlags(uint8_t version, uint32_t flags) {
        u32((static_cast<uint32_t>(version) << 24) | (flags & 0xFFFFFF));
    }
};

bool fits32(uint64_t v) {
    return v <= UINT32_MAX;
}

VYStatus writeUserData(AtomWriter& w, const UserDataRecord& ud) {
    size_t at = w.begin(FourCC("udta"));
    for (const RawAtom& item : ud.items)
        if (VYStatus err = w.raw(item)) return err;
    w.bytes(ud.tail);
    return w.end(at);
}

// Opens an 'mvhd' or 'mdhd' and writes the start they share, in version 1 when a date or
// the duration needs more than 32 bits. Returns the atom's position for AtomWriter::end.
template <typename Record>
size_t beginDatedHeader(AtomWriter& w, OSType type, const Record& m) {
    uint8_t version = m.version;
    if (!fits32(m.creationTime) || !fits32(m.modificationTime) || !fits32(static_cast<uint64_t>(m.duration)))
        version = 1;
    size_t at = w.begin(type);
    w.versionFlags(version, m.flags);
    if (version == 1) {
        w.u64(m.creationTime);
        w.u64(m.modificationTime);
        w.u32(static_cast<uint32_t>(m.timeScale));
        w.u64(static_cast<uint64_t>(m.duration));
    } else {
        w.u32(static_cast<uint32_t>(m.creationTime));
        w.u32(static_cast<uint32_t>(m.modificationTime));
        w.u32(static_cast<uint32_t>(m.timeScale));
        w.u32(static_cast<uint32_t>(m.duration));
    }
    return at;
}

VYStatus writeMvhd(AtomWriter& w, const MovieRecord& m) {
    size_t at = beginDatedHeader(w, FourCC("mvhd"), m);
    w.u32(static_cast<uint32_t>(m.preferredRate));
    w.u16(static_cast<uint16_t>(m.preferredVolume));
    w.bytes(m.reserved, sizeof m.reserved);
    for (const auto& row : m.matrix.matrix)
        for (Fixed v : row)
            w.u32(static_cast<uint32_t>(v));
    w.u32(m.previewTime);
    w.u32(m.previewDuration);
    w.u32(m.posterTime);
    w.u32(m.selectionTime);
    w.u32(m.selectionDuration);
    w.u32(m.currentTime);
    w.u32(m.nextTrackID);
    w.bytes(m.mvhdTail);
    return w.end(at);
}

VYStatus writeTkhd(AtomWriter& w, const TrackRecord& t) {
    uint8_t version = t.version;
    if (!fits32(t.creationTime) || !fits32(t.modificationTime) || !fits32(static_cast<uint64_t>(t.duration)))
        version = 1;
    size_t at = w.begin(FourCC("tkhd"));
    w.versionFlags(version, t.flags);
    if (version == 1) {
        w.u64(t.creationTime);
        w.u64(t.modificationTime);
        w.u32(t.trackID);
        w.u32(t.reserved1);
        w.u64(static_cast<uint64_t>(t.duration));
    } else {
        w.u32(static_cast<uint32_t>(t.creationTime));
        w.u32(static_cast<uint32_t>(t.modificationTime));
        w.u32(t.trackID);
        w.u32(t.reserved1);
        w.u32(static_cast<uint32_t>(t.duration));
    }
    w.bytes(t.reserved2, sizeof t.reserved2);
    w.u16(static_cast<uint16_t>(t.layer));
    w.u16(static_cast<uint16_t>(t.alternateGroup));
    w.u16(static_cast<uint16_t>(t.volume));
    w.u16(t.reserved3);
    for (const auto& row : t.matrix.matrix)
        for (Fixed v : row)
            w.u32(static_cast<uint32_t>(v));
    w.u32(static_cast<uint32_t>(t.width));
    w.u32(static_cast<uint32_t>(t.height));
    w.bytes(t.tkhdTail);
    return w.end(at);
}

VYStatus writeElst(AtomWriter& w, const TrackRecord& t) {
    uint8_t version = t.elstVersion;
    for (const EditRecord& e : t.edits)
        if (!fits32(static_cast<uint64_t>(e.duration)) || e.mediaTime > INT32_MAX) version = 1;
    size_t at = w.begin(FourCC("elst"));
    w.versionFlags(version, t.elstFlags);
    w.u32(static_cast<uint32_t>(t.edits.size()));
    for (const EditRecord& e : t.edits) {
        if (version == 1) {
            w.u64(static_cast<uint64_t>(e.duration));
            w.u64(static_cast<uint64_t>(e.mediaTime));
        } else {
            w.u32(static_cast<uint32_t>(e.duration));
            w.u32(static_cast<uint32_t>(static_cast<int32_t>(e.mediaTime)));
        }
        w.u32(static_cast<uint32_t>(e.rate));
    }
    return w.end(at);
}

VYStatus writeEdts(AtomWriter& w, const TrackRecord& t) {
    size_t at = w.begin(FourCC("edts"));
    bool wroteElst = false;
    for (const AtomSlot& slot : t.edtsLayout) {
        VYStatus err = kErrNone;
        // An edit list of no entries kept as read gives way to the track's edits once it has some.
        if (!slot.known && slot.raw.type == FourCC("elst") && t.hasEditList) continue;
        if (!slot.known)
            err = w.raw(slot.raw);
        else if (t.hasEditList && !wroteElst) {
            err = writeElst(w, t);
            wroteElst = true;
        }
        if (err) return err;
    }
    if (t.hasEditList && !wroteElst)
        if (VYStatus err = writeElst(w, t)) return err;
    return w.end(at);
}

VYStatus writeMdia(AtomWriter& w, const MediaRecord& m) {
    size_t at = w.begin(FourCC("mdia"));
    auto mdhd = [&]() -> VYStatus {
        size_t a = beginDatedHeader(w, FourCC("mdhd"), m);
        w.u16(static_cast<uint16_t>(m.language));
        w.u16(static_cast<uint16_t>(m.quality));
        w.bytes(m.mdhdTail);
        return w.end(a);
    };
    auto hdlr = [&]() -> VYStatus {
        size_t a = w.begin(FourCC("hdlr"));
        w.u32(m.hdlrVersionFlags);
        w.u32(m.handlerComponentType);
        w.u32(m.mediaType);
        w.u32(m.handlerManufacturer);
        w.u32(m.handlerFlags);
        w.u32(m.handlerFlagsMask);
        if (m.handlerName.empty()) w.u8(0);  // an empty length-prefixed name
        w.bytes(m.handlerName);
        return w.end(a);
    };
    bool wroteMdhd = false, wroteHdlr = false, wroteMinf = false;
    auto known = [&](OSType type) -> VYStatus {
        if (type == FourCC("mdhd") && !wroteMdhd) {
            wroteMdhd = true;
            return mdhd();
        }
        if (type == FourCC("hdlr") && !wroteHdlr && m.hasHandlerAtom) {
            wroteHdlr = true;
            return hdlr();
        }
        if (type == FourCC("minf") && !wroteMinf) {
            wroteMinf = true;
            w.bytes(m.mediaInfo);
        }
        return kErrNone;
    };
    for (const AtomSlot& slot : m.layout)
        if (VYStatus err = slot.known ? known(slot.raw.type) : w.raw(slot.raw)) return err;
    // A media made in memory: the atoms in their usual order.
    for (OSType type : {FourCC("mdhd"), FourCC("hdlr"), FourCC("minf")})
        if (VYStatus err = known(type)) return err;
    return w.end(at);
}

VYStatus writeTrak(AtomWriter& w, const TrackRecord& t) {
    size_t at = w.begin(FourCC("trak"));
    bool wroteTkhd = false, wroteEdts = false, wroteMdia = false, wroteUdta = false, wroteImap = false;
    bool wantEdts = t.hasEditList || !t.edtsLayout.empty();
    // The input map as the media has it now, in place of the one read.
    std::vector<uint8_t> imap;
    const bool wantImap = t.media && imapOfMedia(*t.media, &imap);
    auto writeImap = [&]() -> VYStatus {
        if (wroteImap) return kErrNone;
        wroteImap = true;
        if (!wantImap) return kErrNone;
        return w.raw(RawAtom{FourCC("imap"), imap});
    };
    bool wantUdta = t.hasUserData || !t.userData.items.empty();
    // The metadata container, when it was asked for, stands in for the first 'meta' child.
    bool wroteMeta = !t.metaData.ref;
    auto known = [&](OSType type) -> VYStatus {
        if (type == FourCC("tkhd") && !wroteTkhd) {
            wroteTkhd = true;
            return writeTkhd(w, t);
        }
        if (type == FourCC("edts") && !wroteEdts && wantEdts) {
            wroteEdts = true;
            return writeEdts(w, t);
        }
        if (type == FourCC("mdia") && !wroteMdia && t.media) {
            wroteMdia = true;
            if (VYStatus err = writeImap()) return err;
            return writeMdia(w, *t.media);
        }
        if (type == FourCC("udta") && !wroteUdta && wantUdta) {
            wroteUdta = true;
            return writeUserData(w, t.userData);
        }
        return kErrNone;
    };
    for (const AtomSlot& slot : t.layout) {
        VYStatus err = kErrNone;
        if (slot.known) {
            err = known(slot.raw.type);
        } else if (slot.raw.type == FourCC("imap")) {
            err = writeImap();
        } else if (slot.raw.type == FourCC("meta") && !wroteMeta) {
            w.bytes(VYMetaDataCopyAtom(t.metaData.ref));
            wroteMeta = true;
        } else {
            err = w.raw(slot.raw);
        }
        if (err) return err;
    }
    for (OSType type : {FourCC("tkhd"), FourCC("edts"), FourCC("mdia"), FourCC("udta")})
        if (VYStatus err = known(type)) return err;
    if (!wroteMeta && VYMetaDataGetItemCount(t.metaData.ref) > 0) w.bytes(VYMetaDataCopyAtom(t.metaData.ref));
    return w.end(at);
}

VYStatus writeMoov(AtomWriter& w, const MovieRecord& m) {
    size_t at = w.begin(FourCC("moov"));
    bool wroteMvhd = false, wroteUdta = false;
    size_t nextTrack = 0;
    bool wantUdta = m.hasUserData || !m.userData.items.empty();
    // The metadata container, when it was asked for, stands in for the first 'meta' child.
    bool wroteMeta = !m.metaData;
    for (const AtomSlot& slot : m.layout) {
        VYStatus err = kErrNone;
        if (!slot.known && slot.raw.type == FourCC("meta") && !wroteMeta) {
            w.bytes(VYMetaDataCopyAtom(m.metaData));
            wroteMeta = true;
        } else if (!slot.known) {
            err = w.raw(slot.raw);
        } else if (slot.raw.type == FourCC("mvhd") && !wroteMvhd) {
            err = writeMvhd(w, m);
            wroteMvhd = true;
        } else if (slot.raw.type == FourCC("trak")) {
            if (nextTrack < m.tracks.size()) err = writeTrak(w, *m.tracks[nextTrack++]);
        } else if (slot.raw.type == FourCC("udta") && !wroteUdta && wantUdta) {
            err = writeUserData(w, m.userData);
            wroteUdta = true;
        }
        if (err) return err;
    }
    if (!wroteMvhd)
        if (VYStatus err = writeMvhd(w, m)) return err;
    while (nextTrack < m.tracks.size())
        if (VYStatus err = writeTrak(w, *m.tracks[nextTrack++])) return err;
    if (!wroteUdta && wantUdta)
        if (VYStatus err = writeUserData(w, m.userData)) return err;
    if (!wroteMeta && VYMetaDataGetItemCount(m.metaData) > 0) w.bytes(VYMetaDataCopyAtom(m.metaData));
    return w.end(at);
}

VYStatus errnoStatus(int e) {
    switch (e) {
        case ENOENT:
            return kErrFileNotFound;
        case EACCES:
        case EPERM:
            return kErrPermission;
        case EROFS:
            return kErrVolumeLocked;
        case ENOSPC:
            return kErrDiskFull;
        case EMFILE:
        case ENFILE:
            return kErrTooManyFiles;
        case EISDIR:
            return kErrNotADirectory;
        default:
            return kErrIO;
    }
}

VYStatus writeAll(int fd, const uint8_t* p, size_t n, off_t at) {
    while (n) {
        ssize_t done = pwrite(fd, p, n, at);
        if (done < 0) {
            if (errno == EINTR) continue;
            return errnoStatus(errno);
        }
        p += done;
        n -= static_cast<size_t>(done);
        at += done;
    }
    return kErrNone;
}

}  // namespace

namespace {

// The movie of a source, before its media handlers are opened.
VYStatus readMovie(Movie* movie, const AtomSource& source) {
    VYClearMovieErrorPlace();
    if (!movie) return kErrParam;
    *movie = nullptr;
    AtomCursor top(source);
    AtomHeader h;
    VYStatus err = top.Find(FourCC("moov"), &h);
    if (err == kErrAtomNotFound) err = kErrNoMovieFound;
    if (err == kMalformed) VYNoteMovieErrorPlace(0, 0, "an atom at the top of the file runs past its end");
    if (!err) err = movieFromMoov(source, h, movie);
    if (err) return err;
    (*movie)->fromOutside = true;
    // Fragments ('moof') hold samples the movie atom does not list; they are counted, not read.
    AtomCursor all(source);
    AtomHeader a;
    while (all.Next(&a))
        if (a.type == FourCC("moof")) ++(*movie)->fragmentCount;
    return kErrNone;
}

// Opens the handlers of a movie just read; on failure the movie is disposed.
VYStatus attachHandlers(Movie* movie) {
    VYStatus err = VYAttachMediaHandlers(*movie);
    if (err) {
        DisposeMovie(*movie);
        *movie = nullptr;
    }
    return err;
}

}  // namespace

VYStatus VYNewMovieFromAtomSource(Movie* movie, const AtomSource& source, SInt32 flags) {
    VYStatus err = readMovie(movie, source);
    if (!err) (*movie)->active = (flags & kNewMovieActive) != 0;
    if (!err) err = attachHandlers(movie);
    SetMoviesError(err);
    return err;
}

namespace {

// The path from the root: a relative one is taken from the working folder.
VYStatus absolutePath(const char* path, std::string* abs) {
    if (path[0] == '/') {
        *abs = path;
        return kErrNone;
    }
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return errnoStatus(errno);
    *abs = std::string(cwd) + "/" + path;
    std::free(cwd);
    return kErrNone;
}

}  // namespace

VYStatus VYNewFileURLDataRef(const char* path, Handle* dataRef) {
    if (!path || !dataRef || !*path) return kErrParam;
    *dataRef = nullptr;
    std::string abs;
    if (VYStatus err = absolutePath(path, &abs)) return err;
    std::string url = "file://";
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char ch : abs) {
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                     std::strchr("/-._~", ch);
        if (plain && ch) {
            url += static_cast<char>(ch);
        } else {
            url += '%';
            url += kHex[ch >> 4];
            url += kHex[ch & 15];
        }
    }
    return PtrToHand(url.c_str(), dataRef, static_cast<Size>(url.size() + 1));
}

VYStatus VYNewMovieFromPath(Movie* movie, const char* path, SInt32 flags) {
    if (movie) *movie = nullptr;
    if (!movie || !path) {
        SetMoviesError(kErrParam);
        return kErrParam;
    }
    FileAtomSource file;
    VYStatus err = file.Open(path);
    if (!err) err = readMovie(movie, file);
    if (err == kErrNoMovieFound || err == kMalformed) {
        // A file that holds no movie comes through the importer its name gives, if any.
        if (Component importer = VYFindMovieImporterForName(path)) {
            std::string own;
            Handle ref = nullptr;
            VYStatus imported = absolutePath(path, &own);
            if (!imported) imported = VYNewFileURLDataRef(path, &ref);
            if (!imported)
                imported = VYNewMovieFromImporter(movie, importer, ref, kURLDataRefType, own.c_str(), flags);
            DisposeHandle(ref);
            if (imported != kErrNoMovieFound) {
                SetMoviesError(imported);
                return imported;
            }
        }
    }
    if (!err) {
        (*movie)->active = (flags & kNewMovieActive) != 0;
        // Its security policy follows no reference that leaves this file unless asked.
        err = absolutePath(path, &(*movie)->ownFile);
        Handle ref = nullptr;
        if (!err) err = VYNewFileURLDataRef(path, &ref);
        if (!err) err = SetMovieDefaultDataRef(*movie, ref, kURLDataRefType);
        DisposeHandle(ref);
        if (err) {
            DisposeMovie(*movie);
            *movie = nullptr;
        }
    }
    // The handlers see the movie whole, its data reference included.
    if (!err) err = attachHandlers(movie);
    SetMoviesError(err);
    return err;
}

namespace {

// The bytes of a network data handler as an atom source: reads wait for their bytes (within the
// load's own limits).
class NetworkAtomSource final : public AtomSource {
  public:
    NetworkAtomSource(DataHandler dh, uint64_t size) : dh_(dh), size_(size) {}
    uint64_t Size() const override { return size_; }
    VYStatus ReadAt(uint64_t offset, void* dst, size_t len) const override {
        if (offset > size_ || len > size_ - offset) return kErrBadPublicMovieAtom;
        if (len > 0x7FFFFFFF) return kErrValueTooLargeFor32;
        const wide at = Int64ToWide(static_cast<SInt64>(offset));
        return DataHScheduleData64(dh_, static_cast<Ptr>(dst), &at, static_cast<SInt32>(len), 0, nullptr, nullptr);
    }

  private:
    DataHandler dh_;
    uint64_t size_;
};

// The size of the handler's data, once its server has said it or the data has ended: waited for
// while bytes keep arriving, given up after the loads' time limit (and five seconds) without any.
VYStatus networkSize(DataHandler dh, uint64_t* size) {
    uint32_t stall = 0;
    VYGetURLTransferLimits(nullptr, &stall);
    const auto patience = std::chrono::milliseconds(static_cast<int64_t>(stall) + 5000);
    auto lastProgress = std::chrono::steady_clock::now();
    SInt32 seen = -1;
    for (;;) {
        wide w{};
        const VYStatus err = DataHGetFileSize64(dh, &w);
        if (err == kErrNone) {
            *size = static_cast<uint64_t>(WideToInt64(w));
            return kErrNone;
        }
        if (err != kErrCouldNotResolveDataRef) return err;
        SInt32 available = 0;
        DataHGetAvailableFileSize(dh, &available);
        const auto now = std::chrono::steady_clock::now();
        if (available != seen) {
            seen = available;
            lastProgress = now;
        } else if (now - lastProgress > patience) {
            return kErrTimeout;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

VYStatus VYNewMovieFromURL(Movie* movie, const char* url, SInt32 flags) {
    if (movie) *movie = nullptr;
    if (!movie || !url) {
        SetMoviesError(kErrParam);
        return kErrParam;
    }
    Handle ref = nullptr;
    VYStatus err = PtrToHand(url, &ref, static_cast<Size>(std::strlen(url) + 1));
    DataHandler dh = nullptr;
    if (!err) err = OpenADataHandler(ref, kURLDataRefType, nullptr, 0, nullptr, kDataHCanRead, &dh);
    uint64_t size = 0;
    if (!err) err = networkSize(dh, &size);
    if (!err) {
        NetworkAtomSource source(dh, size);
        err = readMovie(movie, source);
    }
    CloseComponent(dh);
    if (!err) {
        (*movie)->active = (flags & kNewMovieActive) != 0;
        // Its security policy follows no reference that leaves this URL unless asked.
        (*movie)->ownURL = url;
        err = SetMovieDefaultDataRef(*movie, ref, kURLDataRefType);
        if (err) {
            DisposeMovie(*movie);
            *movie = nullptr;
        }
    }
    DisposeHandle(ref);
    if (!err) err = attachHandlers(movie);
    SetMoviesError(err);
    return err;
}

VYStatus NewMovieFromHandle(Movie* movie, Handle h, SInt16 flags, Boolean* dataRefWasChanged) {
    if (dataRefWasChanged) *dataRefWasChanged = 0;
    if (!IsValidHandle(h)) {
        if (movie) *movie = nullptr;
        SetMoviesError(kErrNilHandle);
        return kErrNilHandle;
    }
    HandleAtomSource source(h);
    return VYNewMovieFromAtomSource(movie, source, flags);
}

VYStatus VYDuplicateMovie(Movie movie, Movie* copy) {
    if (copy) *copy = nullptr;
    if (!copy || !movie) {
        SetMoviesError(kErrParam);
        return kErrParam;
    }
    Handle flattened = NewHandle(0);
    if (!flattened) return MemErrorOr(kErrMemFull);
    VYStatus err = PutMovieIntoHandle(movie, flattened);
    if (!err) {
        HandleAtomSource source(flattened);
        err = readMovie(copy, source);
    }
    DisposeHandle(flattened);
    if (!err) {
        // Media whose data lie in the movie's own file find them through the same anchor, under
        // the same security policy.
        (*copy)->ownFile = movie->ownFile;
        Handle anchor = nullptr;
        OSType anchorType = 0;
        if (GetMovieDefaultDataRef(movie, &anchor, &anchorType) == kErrNone && anchor) {
            err = SetMovieDefaultDataRef(*copy, anchor, anchorType);
            DisposeHandle(anchor);
        }
        if (err) {
            DisposeMovie(*copy);
            *copy = nullptr;
        }
    }
    if (!err) err = attachHandlers(copy);
    SetMoviesError(err);
    return err;
}

VYStatus PutMovieIntoHandle(Movie movie, Handle h) {
    if (GetMovieTimeScale(movie) == 0) return GetMoviesError();
    if (!IsValidHandle(h)) {
        SetMoviesError(kErrNilHandle);
        return kErrNilHandle;
    }
    AtomWriter w;
    VYStatus err = VYCollectMediaInfoAtoms(movie);
    try {
        if (!err) err = writeMoov(w, *movie);
    } catch (const std::bad_alloc&) {
        err = kErrMemFull;
    }
    if (!err) err = PtrToXHand(w.out.data(), h, static_cast<Size>(w.out.size()));
    SetMoviesError(err);
    return err;
}

VYStatus VYPutMovieIntoFile(Movie movie, const char* path) {
    if (GetMovieTimeScale(movie) == 0) return GetMoviesError();
    if (!path) {
        SetMoviesError(kErrParam);
        return kErrParam;
    }
    AtomWriter w;
    VYStatus err = VYCollectMediaInfoAtoms(movie);
    try {
        if (!err) err = writeMoov(w, *movie);
    } catch (const std::bad_alloc&) {
        err = kErrMemFull;
    }
    if (err) {
        SetMoviesError(err);
        return err;
    }
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        err = errnoStatus(errno);
        SetMoviesError(err);
        return err;
    }
    // The new movie goes after the last atom, and only then do the old movie atoms become
    // free space: at every moment the file holds a complete movie, and media data never
    // moves. The whole top level is read first: a file whose atoms cannot all be read is
    // left untouched.
    struct stat st;
    if (fstat(fd, &st) != 0) err = errnoStatus(errno);
    std::vector<AtomHeader> retire;
    uint64_t appendAt = 0;  // zero padding after the last atom is overwritten
    if (!err && st.st_size > 0) {
        FileAtomSource file;
        err = file.Open(path);
        AtomHeader last;
        bool any = false;
        if (!err) {
            AtomCursor top(file);
            AtomHeader h;
            while (top.Next(&h)) {
                if (h.type == FourCC("moov")) retire.push_back(h);
                last = h;
                any = true;
            }
            err = top.Error();
        }
        if (!err && any) appendAt = last.End();
        // A last atom sized "to the end of the file" gets its explicit size, or it would
        // swallow the appended movie.
        if (!err && any && last.toEnd) {
            if (last.size > UINT32_MAX) err = kErrValueTooLargeFor32;
            uint8_t size[4];
            StoreBE32(size, static_cast<uint32_t>(last.size));
            if (!err) err = writeAll(fd, size, 4, static_cast<off_t>(last.offset));
        }
    }
    if (!err) err = writeAll(fd, w.out.data(), w.out.size(), static_cast<off_t>(appendAt));
    if (!err && fsync(fd) != 0) err = errnoStatus(errno);
    for (const AtomHeader& h : retire) {
        if (err) break;
        uint8_t type[4];
        StoreBE32(type, FourCC("free"));
        err = writeAll(fd, type, 4, static_cast<off_t>(h.offset + 4));
    }
    if (!err && !retire.empty() && fsync(fd) != 0) err = errnoStatus(errno);
    if (close(fd) != 0 && !err) err = errnoStatus(errno);
    SetMoviesError(err);
    return err;
}
