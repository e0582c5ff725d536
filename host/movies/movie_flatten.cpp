#include "host/movies/movie_flatten.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "host/atoms/atom_cursor.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/media_glue.h"
#include "host/interfaces/progress_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_progress.h"
#include "host/movies/movie_storage.h"

namespace {

constexpr size_t kCopyBlock = 1 << 20;
constexpr uint64_t kMediaHeaderSize = 16;  // 'wide' + 32-bit 'mdat', or one 64-bit 'mdat'
constexpr uint64_t kCmovOverhead = 40;     // 'moov', 'cmov', 'dcom' with its type, 'cmvd' with its size

Movie Fail(VYStatus err) {
    SetMoviesError(err);
    return nullptr;
}

// Reads bytes through a data handler: its 64-bit read, or the 32-bit one of handlers that have
// no other (the memory handlers).
VYStatus ReadThrough(DataHandler dh, uint64_t offset, void* dst, size_t len) {
    if (len > 0x7FFFFFFF) return kErrValueTooLargeFor32;
    const wide at = Int64ToWide(static_cast<SInt64>(offset));
    VYStatus err = DataHScheduleData64(dh, static_cast<Ptr>(dst), &at, static_cast<SInt32>(len), 0, nullptr, nullptr);
    if (err != kErrBadComponentSelector) return err;
    if (offset > 0x7FFFFFFF) return kErrValueTooLargeFor32;
    return DataHScheduleData(dh, static_cast<Ptr>(dst), static_cast<SInt32>(offset), static_cast<SInt32>(len), 0,
                             nullptr, nullptr);
}

// A data handler's bytes as an atom source: synchronous reads through the handler.
class HandlerSource final : public AtomSource {
  public:
    HandlerSource(DataHandler dh, uint64_t size) : dh_(dh), size_(size) {}
    uint64_t Size() const override { return size_; }
    VYStatus ReadAt(uint64_t offset, void* dst, size_t len) const override {
        if (offset > size_ || len > size_ - offset) return kErrBadPublicMovieAtom;
        return ReadThrough(dh_, offset, dst, len);
    }

  private:
    DataHandler dh_;
    uint64_t size_;
};

VYStatus FileSize(DataHandler dh, uint64_t* size) {
    wide w{};
    VYStatus err = DataHGetFileSize64(dh, &w);
    if (err == kErrNone) {
        *size = static_cast<uint64_t>(WideToInt64(w));
        return kErrNone;
    }
    SInt32 size32 = 0;
    err = DataHGetFileSize(dh, &size32);
    *size = static_cast<uint32_t>(size32);
    return err;
}

DataHandler OpenHandler(Handle dataRef, OSType dataRefType, SInt32 flags, bool toCreate, VYStatus* err) {
    Component c = GetDataHandler(dataRef, dataRefType, flags);
    if (!c) {
        *err = kErrNoDataHandler;
        return nullptr;
    }
    DataHandler dh = nullptr;
    if ((*err = OpenAComponent(c, &dh))) return nullptr;
    *err = DataHSetDataRef(dh, dataRef);
    if (toCreate && *err == kErrCouldNotResolveDataRef) *err = kErrNone;
    if (*err) {
        CloseComponent(dh);
        return nullptr;
    }
    return dh;
}

// Where media data lie other than the movie's own file: another file, a handle or a pointer in
// memory, any reference a data handler reads, as the media gives it.
struct OtherFile {
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
};

// The data of one track's media: for each of its data references (from 1), 0 the movie's own
// file (a self reference), k > 0 the k-th of the other sources; and whether any reference leaves
// the own file, so that the new file's references are all made self references.
struct TrackData {
    std::vector<int> refFiles;
    bool elsewhere = false;
};

// Each track's data references (in track order), the sources they name collected once each. A
// reference the movie's security policy refuses to follow is refused here too (kErrPermission):
// the flatten reads nothing a player of the movie would not.
VYStatus MediaFiles(Movie movie, std::vector<TrackData>* tracks, std::vector<OtherFile>* others) {
    VYSecurityPolicy policy = nullptr;
    if (VYStatus err = VYGetMovieSecurityPolicy(movie, &policy)) return err;
    struct Release {
        VYSecurityPolicy p;
        ~Release() { VYReleaseSecurityPolicy(p); }
    } release{policy};
    for (SInt32 t = 1, n = GetMovieTrackCount(movie); t <= n; ++t) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, t));
        ComponentInstance mh = media ? GetMediaHandler(media) : nullptr;
        TrackData data;
        if (media) {
            if (!mh) return kErrUnimplemented;
            UInt16 count = 0;
            if (MediaGetDataRefBlobCount(mh, &count) != kErrNone) return kErrUnimplemented;
            for (SInt16 i = 1; i <= static_cast<SInt16>(count); ++i) {
                OSType type = 0;
                SInt32 attributes = 0;
                Handle ref = nullptr;
                if (MediaGetDataRefBlob(mh, i, &ref, &type, &attributes) != kErrNone) return kErrUnimplemented;
                int which = 0;
                // A reference by name, even to the movie's own file, is another source: its data
                // are copied and the reference becomes a self reference of the new file.
                if (!(attributes & 1)) {
                    if (!ref) return kErrUnimplemented;
                    Handle resolved = nullptr;
                    VYStatus err = VYSecurityPolicyResolveDataRef(policy, ref, type, &resolved);
                    if (!err && resolved) {
                        DisposeHandle(ref);
                        ref = resolved;
                    }
                    if (!err) err = VYSecurityPolicyCanUseDataRef(policy, ref, type);
                    if (err) {
                        DisposeHandle(ref);
                        return err;
                    }
                    data.elsewhere = true;
                    which = -1;
                    for (size_t k = 0; k < others->size() && which < 0; ++k) {
                        const OtherFile& o = (*others)[k];
                        const Size size = GetHandleSize(ref);
                        if (o.dataRefType == type && GetHandleSize(o.dataRef) == size &&
                            std::memcmp(*o.dataRef, *ref, static_cast<size_t>(size)) == 0)
                            which = static_cast<int>(k) + 1;
                    }
                    if (which < 0) {
                        others->push_back(OtherFile{ref, type});
                        ref = nullptr;
                        which = static_cast<int>(others->size());
                    }
                }
                DisposeHandle(ref);
                data.refFiles.push_back(which);
            }
        }
        tracks->push_back(std::move(data));
    }
    return kErrNone;
}

// The bytes of one source the new file copies: an 'mdat' payload of a movie file, or the whole
// of a source that is no movie file (a handle of samples, a sound file referenced in place); and
// where it goes in the new file's media data.
struct Range {
    uint64_t start = 0, end = 0;  // the bytes in the source
    uint64_t placed = 0;          // its offset from the start of the new media data
    bool used = false;
};

struct Plan {
    // The ranges of each source, in source order: the movie's own file first, then the other
    // sources its tracks' media data lie in.
    std::vector<std::vector<Range>> files;
    bool ownMissing = false;        // the movie has no default data reference (made in memory)
    std::vector<TrackData> tracks;  // the data references of each 'trak', in order
    size_t track = 0;               // the next 'trak' of the walk
    const TrackData* current = nullptr;  // the 'trak' walked
    // The sample table walked: each description's data reference (from 1), and the first chunk
    // of each run of chunks with its description.
    std::vector<uint16_t> descriptionRefs;
    std::vector<std::pair<uint32_t, uint32_t>> chunkRuns;
    bool collect = true;     // the first walk marks the ranges chunks lie in
    bool wide = false;       // 'co64' for every table
    uint64_t dataStart = 0;  // the new media data's first byte in the new file

    // The source of chunk `chunk` (from 1) of the table walked.
    int ChunkFile(uint32_t chunk) const {
        if (!current || current->refFiles.empty()) return 0;
        uint32_t description = 1;
        auto it = std::upper_bound(chunkRuns.begin(), chunkRuns.end(), chunk,
                                   [](uint32_t c, const std::pair<uint32_t, uint32_t>& r) { return c < r.first; });
        if (it != chunkRuns.begin()) description = (it - 1)->second;
        uint16_t ref = description >= 1 && description <= descriptionRefs.size() ? descriptionRefs[description - 1] : 1;
        if (ref == 0) ref = 1;
        return ref <= current->refFiles.size() ? current->refFiles[ref - 1] : current->refFiles[0];
    }

    // The new offset of a chunk of a source: kErrBadPublicMovieAtom when no range of that source
    // holds it, kErrNoDefaultDataRef for the own file of a movie that has none.
    VYStatus Map(int file, uint64_t offset, uint64_t* out) {
        if (file == 0 && ownMissing) return kErrNoDefaultDataRef;
        if (static_cast<size_t>(file) >= files.size()) return kErrBadPublicMovieAtom;
        std::vector<Range>& ranges = files[static_cast<size_t>(file)];
        auto it = std::upper_bound(ranges.begin(), ranges.end(), offset,
                                   [](uint64_t o, const Range& r) { return o < r.start; });
        if (it == ranges.begin()) return kErrBadPublicMovieAtom;
        Range& r = *(it - 1);
        if (offset > r.end) return kErrBadPublicMovieAtom;
        r.used = true;
        *out = dataStart + r.placed + (offset - r.start);
        return kErrNone;
    }
};

// The descriptions' data references and the chunk runs of a sample table's payload, for the
// chunk offset table read after them. Tables that do not hold together leave the defaults
// (every chunk read through the first reference).
void ReadChunkSources(const uint8_t* p, size_t n, Plan* plan) {
    plan->descriptionRefs.clear();
    plan->chunkRuns.clear();
    MemoryAtomSource bytes(p, n);
    AtomCursor cursor(bytes);
    AtomHeader h;
    while (cursor.Next(&h)) {
        const uint8_t* d = p + static_cast<size_t>(h.PayloadOffset());
        const uint64_t length = h.PayloadSize();
        if (h.type == FourCC("stsd") && length >= 8) {
            const uint32_t count = LoadBE32(d + 4);
            uint64_t at = 8;
            for (uint32_t i = 0; i < count && length - at >= 16; ++i) {
                const uint32_t size = LoadBE32(d + at);
                plan->descriptionRefs.push_back(LoadBE16(d + at + 14));
                if (size < 16 || size > length - at) break;
                at += size;
            }
        } else if (h.type == FourCC("stsc") && length >= 8) {
            const uint32_t count = LoadBE32(d + 4);
            if (count > (length - 8) / 12) continue;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* e = d + 8 + size_t{i} * 12;
                plan->chunkRuns.emplace_back(LoadBE32(e), LoadBE32(e + 8));
            }
            std::sort(plan->chunkRuns.begin(), plan->chunkRuns.end());
        }
    }
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t b[4];
    StoreBE32(b, v);
    out->insert(out->end(), b, b + 4);
}
void Put64(std::vector<uint8_t>* out, uint64_t v) {
    uint8_t b[8];
    StoreBE64(b, v);
    out->insert(out->end(), b, b + 8);
}

bool IsPath(OSType type) {
    return type == FourCC("trak") || type == FourCC("mdia") || type == FourCC("minf") || type == FourCC("stbl");
}

// Copies the atoms of a container's payload into *out, descending along the path to the sample
// tables and writing each chunk offset table with its offsets moved.
VYStatus Rewrite(const uint8_t* p, size_t n, unsigned depth, Plan* plan, std::vector<uint8_t>* out) {
    if (depth > kMaxAtomDepth) return kErrBadPublicMovieAtom;
    size_t at = 0;
    while (at < n) {
        if (n - at < 8) return kErrBadPublicMovieAtom;
        uint64_t size = LoadBE32(p + at);
        const OSType type = LoadBE32(p + at + 4);
        size_t header = 8;
        if (size == 1) {
            if (n - at < 16) return kErrBadPublicMovieAtom;
            size = LoadBE64(p + at + 8);
            header = 16;
        } else if (size == 0) {
            size = n - at;
        }
        if (size < header || size > n - at) return kErrBadPublicMovieAtom;
        const uint8_t* payload = p + at + header;
        const size_t length = static_cast<size_t>(size) - header;
        const size_t begun = out->size();
        if (IsPath(type)) {
            if (type == FourCC("trak")) {
                plan->current = plan->track < plan->tracks.size() ? &plan->tracks[plan->track] : nullptr;
                ++plan->track;
            }
            if (type == FourCC("stbl")) ReadChunkSources(payload, length, plan);
            Put32(out, 0);
            Put32(out, type);
            if (VYStatus err = Rewrite(payload, length, depth + 1, plan, out)) return err;
        } else if (type == FourCC("dinf") && plan->current && plan->current->elsewhere) {
            // Media data brought in from another source: every reference of the media names the
            // new file itself (the descriptions keep their reference indexes).
            uint32_t count = 1;
            MemoryAtomSource bytes(payload, length);
            AtomCursor refs(bytes);
            AtomHeader h;
            while (refs.Next(&h))
                if (h.type == FourCC("dref")) {
                    if (h.PayloadSize() < 8) return kErrBadPublicMovieAtom;
                    const uint8_t* d = payload + static_cast<size_t>(h.PayloadOffset());
                    count = std::max<uint32_t>(1, LoadBE32(d + 4));
                    // Each entry takes at least 12 bytes in the atom read.
                    if (count > (h.PayloadSize() - 8) / 12) return kErrBadPublicMovieAtom;
                }
            if (refs.Error()) return refs.Error();
            Put32(out, 0);
            Put32(out, type);
            Put32(out, 16 + 12 * count);
            Put32(out, FourCC("dref"));
            Put32(out, 0);
            Put32(out, count);
            for (uint32_t i = 0; i < count; ++i) {
                Put32(out, 12);
                Put32(out, FourCC("url "));
                Put32(out, 1);  // self-contained
            }
        } else if (type == FourCC("stco") || type == FourCC("co64")) {
            const size_t entry = type == FourCC("co64") ? 8 : 4;
            if (length < 8) return kErrBadPublicMovieAtom;
            const uint32_t count = LoadBE32(payload + 4);
            if (count > (length - 8) / entry) return kErrBadPublicMovieAtom;
            Put32(out, 0);
            Put32(out, plan->wide ? FourCC("co64") : FourCC("stco"));
            Put32(out, LoadBE32(payload));  // version and flags
            Put32(out, count);
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* e = payload + 8 + size_t{i} * entry;
                const uint64_t offset = entry == 8 ? LoadBE64(e) : LoadBE32(e);
                uint64_t moved = 0;
                if (VYStatus err = plan->Map(plan->ChunkFile(i + 1), offset, &moved)) return err;
                if (plan->wide) {
                    Put64(out, moved);
                } else {
                    if (moved > 0xFFFFFFFFu) return kErrValueTooLargeFor32;
                    Put32(out, static_cast<uint32_t>(moved));
                }
            }
        } else {
            Put32(out, 0);
            Put32(out, type);
            out->insert(out->end(), payload, payload + length);
        }
        const uint64_t written = out->size() - begun;
        if (written > 0xFFFFFFFFu) return kErrValueTooLargeFor32;
        StoreBE32(out->data() + begun, static_cast<uint32_t>(written));
        at += static_cast<size_t>(size);
    }
    return kErrNone;
}

// The whole movie atom with its chunk offsets moved by the plan.
VYStatus MovedMovieAtom(const std::vector<uint8_t>& moov, Plan* plan, std::vector<uint8_t>* out) {
    out->clear();
    plan->track = 0;
    plan->current = nullptr;
    if (moov.size() < 8 || LoadBE32(moov.data() + 4) != FourCC("moov")) return kErrBadPublicMovieAtom;
    Put32(out, 0);
    Put32(out, FourCC("moov"));
    if (VYStatus err = Rewrite(moov.data() + 8, moov.size() - 8, 1, plan, out)) return err;
    if (out->size() > 0xFFFFFFFFu) return kErrValueTooLargeFor32;
    StoreBE32(out->data(), static_cast<uint32_t>(out->size()));
    return kErrNone;
}

// The movie atom compressed: 'moov' { 'cmov' { 'dcom' 'zlib', 'cmvd' size, data } }.
VYStatus CompressedMovieAtom(ComponentInstance codec, const std::vector<uint8_t>& moov, std::vector<uint8_t>* out) {
    if (moov.size() > 0x7FFFFFFF) return kErrValueTooLargeFor32;
    UInt32 room = 0;
    if (VYStatus err = DataCodecGetCompressBufferSize(codec, static_cast<UInt32>(moov.size()), &room)) return err;
    std::vector<uint8_t> packed;
    try {
        packed.resize(room);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    UInt32 actual = 0, slop = 0;
    if (VYStatus err = DataCodecCompress(codec, const_cast<uint8_t*>(moov.data()), static_cast<UInt32>(moov.size()),
                                         packed.data(), room, &actual, &slop))
        return err;
    if (actual > room) return kErrParam;
    out->clear();
    const uint32_t total = static_cast<uint32_t>(kCmovOverhead + actual);
    Put32(out, total);
    Put32(out, FourCC("moov"));
    Put32(out, total - 8);
    Put32(out, FourCC("cmov"));
    Put32(out, 12);
    Put32(out, FourCC("dcom"));
    Put32(out, kZlibDataCodecSubType);
    Put32(out, 12 + actual);
    Put32(out, FourCC("cmvd"));
    Put32(out, static_cast<uint32_t>(moov.size()));
    out->insert(out->end(), packed.begin(), packed.begin() + actual);
    return kErrNone;
}

// The movie atom the new file stores, with `room` its size (and a 'free' atom after a compressed
// atom that came out smaller than the room planned for it).
VYStatus MovieAtomFor(const std::vector<uint8_t>& moov, Plan* plan, ComponentInstance codec, uint64_t moviePlace,
                      bool movieFirst, std::vector<uint8_t>* atom) {
    std::vector<uint8_t> plain;
    if (!codec) {
        if (movieFirst) {
            // The plain atom's size does not depend on the offsets: measure it, then place the data.
            plan->dataStart = 0;
            if (VYStatus err = MovedMovieAtom(moov, plan, &plain)) return err;
            plan->dataStart = moviePlace + plain.size() + kMediaHeaderSize;
        }
        return MovedMovieAtom(moov, plan, atom);
    }
    if (!movieFirst) {
        if (VYStatus err = MovedMovieAtom(moov, plan, &plain)) return err;
        return CompressedMovieAtom(codec, plain, atom);
    }
    // The compressed size depends on the offsets it holds: settle on a room that holds it.
    plan->dataStart = moviePlace + kMediaHeaderSize;
    if (VYStatus err = MovedMovieAtom(moov, plan, &plain)) return err;
    if (VYStatus err = CompressedMovieAtom(codec, plain, atom)) return err;
    uint64_t room = atom->size() + 64;
    for (int tries = 0; tries < 16; ++tries) {
        plan->dataStart = moviePlace + room + kMediaHeaderSize;
        if (VYStatus err = MovedMovieAtom(moov, plan, &plain)) return err;
        if (VYStatus err = CompressedMovieAtom(codec, plain, atom)) return err;
        const uint64_t spare = room - std::min<uint64_t>(room, atom->size());
        if (atom->size() <= room && (spare == 0 || spare >= 8)) {
            if (spare) {
                Put32(atom, static_cast<uint32_t>(spare));
                Put32(atom, FourCC("free"));
                atom->resize(static_cast<size_t>(room), 0);
            }
            return kErrNone;
        }
        room = atom->size() + 64 + 64 * static_cast<uint64_t>(tries);
    }
    return kErrParam;  // no room settles: not seen with the zlib compressor
}

VYStatus WriteAt(DataHandler dh, const void* bytes, size_t size, uint64_t at) {
    if (size > 0x7FFFFFFF) return kErrValueTooLargeFor32;
    const wide offset = Int64ToWide(static_cast<SInt64>(at));
    return DataHWrite64(dh, static_cast<Ptr>(const_cast<void*>(bytes)), &offset, static_cast<SInt32>(size), nullptr,
                        0);
}

// The header of media data `total` bytes long: 'wide' and a 32-bit 'mdat', or a 64-bit 'mdat'.
void MediaHeader(uint64_t total, uint8_t bytes[kMediaHeaderSize]) {
    if (total + 8 <= 0xFFFFFFFFu) {
        StoreBE32(bytes, 8);
        StoreBE32(bytes + 4, FourCC("wide"));
        StoreBE32(bytes + 8, static_cast<uint32_t>(total + 8));
        StoreBE32(bytes + 12, FourCC("mdat"));
    } else {
        StoreBE32(bytes, 1);
        StoreBE32(bytes + 4, FourCC("mdat"));
        StoreBE64(bytes + 8, total + 16);
    }
}

struct Progress {
    Movie movie;
    MovieProgressProcPtr proc = nullptr;
    RefConType refCon = 0;
    bool opened = false;
    VYStatus Send(SInt16 message, Fixed percent) {
        if (!proc) return kErrNone;
        if (message == kProgressOpen) opened = true;
        if (message == kProgressClose) opened = false;
        return proc(movie, message, kProgressOpFlatten, percent, refCon);
    }
};

struct Flattening {
    Movie movie = nullptr;
    SInt32 flags = 0;
    std::vector<DataHandler> sources;  // the own file's, then the other files'
    std::vector<OtherFile> others;
    DataHandler target = nullptr;
    ComponentInstance codec = nullptr;
    bool created = false;
    Progress progress;
    FlattenPropertyProcPtr proc = nullptr;
    void* refCon = nullptr;

    // The callback's answer for the ID; any failure (or no callback) keeps the default.
    bool Ask(OSType id, void* value) {
        if (!proc) return false;
        UInt32 size = 0;
        return proc(kFlattenPropertyClass, id, value, &size, refCon) == kErrNone;
    }

    // The length the callback gives for the movie atom the plan makes now.
    VYStatus AskedLength(const std::vector<uint8_t>& moov, Plan* plan, UInt32* length) {
        std::vector<uint8_t> moved;
        if (VYStatus err = MovedMovieAtom(moov, plan, &moved)) return err;
        Handle h = nullptr;
        if (PtrToHand(moved.data(), &h, static_cast<Size>(moved.size())) != kErrNone) return MemErrorOr(kErrMemFull);
        FlattenMovieAtomLength record{h, static_cast<UInt32>(moved.size())};
        const bool answered = Ask(FourCC("cfml"), &record);
        DisposeHandle(h);
        if (!answered) return kErrPropertyNotSupported;
        *length = record.length;
        return kErrNone;
    }

    // The movie atom translated by the callback ('cfml', 'cfma'); kErrPropertyNotSupported when the
    // callback does not translate. With the movie first, the media data start after the length the
    // callback reports, asked again until it holds (it changes only with the offsets' width).
    VYStatus TranslatedMovieAtom(const std::vector<uint8_t>& moov, Plan* plan, uint64_t moviePlace, bool movieFirst,
                                 std::vector<uint8_t>* atom) {
        UInt32 length = 0;
        if (movieFirst) plan->dataStart = moviePlace + kMediaHeaderSize;
        if (VYStatus err = AskedLength(moov, plan, &length)) return err;
        if (movieFirst) {
            for (int tries = 0;; ++tries) {
                if (tries == 4) return kErrBadPublicMovieAtom;
                plan->dataStart = moviePlace + length + kMediaHeaderSize;
                UInt32 again = 0;
                if (VYStatus err = AskedLength(moov, plan, &again)) return err == kErrPropertyNotSupported ? kErrParam : err;
                if (again == length) break;
                length = again;
            }
        }
        std::vector<uint8_t> moved;
        if (VYStatus err = MovedMovieAtom(moov, plan, &moved)) return err;
        Handle h = nullptr;
        if (PtrToHand(moved.data(), &h, static_cast<Size>(moved.size())) != kErrNone) return MemErrorOr(kErrMemFull);
        UInt32 size = 0;
        VYStatus err = proc(kFlattenPropertyClass, FourCC("cfma"), &h, &size, refCon);
        if (!err && (!h || (movieFirst && static_cast<uint64_t>(GetHandleSize(h)) != length))) err = kErrBadPublicMovieAtom;
        if (!err) {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(*h);
            atom->assign(b, b + GetHandleSize(h));
        }
        DisposeHandle(h);
        return err;
    }

    ~Flattening() {
        for (DataHandler dh : sources) {
            if (!dh) continue;
            DataHCloseForRead(dh);
            CloseComponent(dh);
        }
        for (OtherFile& o : others) DisposeHandle(o.dataRef);
        if (codec) CloseComponent(codec);
    }

    VYStatus Run(Handle dataRef, OSType dataRefType, OSType creator, SInt32 createFlags) {
        Handle own = nullptr;
        OSType ownType = 0;
        Plan plan;
        // A movie made in memory has no file of its own; its media data lie in other sources.
        if (GetMovieDefaultDataRef(movie, &own, &ownType) != kErrNone || !own) {
            DisposeHandle(own);
            own = nullptr;
            plan.ownMissing = true;
        }
        VYStatus err = MediaFiles(movie, &plan.tracks, &others);
        // The media data of each source: the payload of every top-level 'mdat' of a movie file,
        // or the whole of a source that holds no movie file's atoms.
        for (size_t k = 0; !err && k <= others.size(); ++k) {
            if (k == 0 && !own) {
                sources.push_back(nullptr);
                plan.files.emplace_back();
                continue;
            }
            Handle ref = k == 0 ? own : others[k - 1].dataRef;
            const OSType type = k == 0 ? ownType : others[k - 1].dataRefType;
            DataHandler dh = OpenHandler(ref, type, kDataHCanRead, false, &err);
            if (!dh) break;
            err = DataHOpenForRead(dh);
            if (err) {
                CloseComponent(dh);
                break;
            }
            sources.push_back(dh);
            uint64_t size = 0;
            if ((err = FileSize(dh, &size))) break;
            HandlerSource bytes(dh, size);
            AtomCursor top(bytes);
            AtomHeader h;
            std::vector<Range> ranges;
            while (top.Next(&h))
                if (h.type == FourCC("mdat")) ranges.push_back({h.PayloadOffset(), h.offset + h.size, 0, false});
            if (top.Error() || ranges.empty()) ranges.assign(1, Range{0, size, 0, false});
            plan.files.push_back(std::move(ranges));
        }
        DisposeHandle(own);
        if (err) return err;
        Handle moovHandle = NewHandle(0);
        if (!moovHandle) return MemErrorOr(kErrMemFull);
        err = PutMovieIntoHandle(movie, moovHandle);
        std::vector<uint8_t> moov;
        if (!err) {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(*moovHandle);
            moov.assign(b, b + GetHandleSize(moovHandle));
        }
        DisposeHandle(moovHandle);
        if (err) return err;

        // Which media data are used, and where each goes.
        std::vector<uint8_t> atom;
        if ((err = MovedMovieAtom(moov, &plan, &atom))) return err;
        uint64_t total = 0;
        for (std::vector<Range>& file : plan.files)
            for (Range& r : file) {
                if (!r.used) continue;
                r.placed = total;
                total += r.end - r.start;
            }
        plan.collect = false;
        // What the file format asks for: a file-type box first, the movie atom first, its type and creator.
        std::vector<uint8_t> fileType;
        {
            Handle box = nullptr;
            if (Ask(FourCC("ftyp"), &box) && box) {
                const uint8_t* b = reinterpret_cast<const uint8_t*>(*box);
                fileType.assign(b, b + GetHandleSize(box));
            }
            DisposeHandle(box);
            if (!fileType.empty() && (fileType.size() < 8 || LoadBE32(fileType.data()) != fileType.size()))
                return kErrBadPublicMovieAtom;
        }
        UInt8 fastStart = 0;
        if (Ask(FourCC("frea"), &fastStart) && fastStart) flags |= kFlattenForceMovieResourceBeforeMovieData;
        OSType askedCreator = creator, askedType = FourCC("MooV");
        Ask(FourCC("fcrt"), &askedCreator);
        Ask(FourCC("mftp"), &askedType);
        creator = askedCreator;
        TimeRecord interleave{};
        Ask(FourCC("mfid"), &interleave);  // the source's own interleave is kept
        if ((flags & kFlattenCompressMovieResource) &&
            (err = OpenADefaultComponent(kDataCompressorComponentType, kZlibDataCodecSubType, &codec)))
            return err;

        target = OpenHandler(dataRef, dataRefType, kDataHCanWrite, true, &err);
        if (!target) return err;
        const Boolean deleteCurrent = (createFlags & kCreateMovieStorageDeleteCurrent) != 0;
        err = DataHCreateFileWithFlags(target, creator, deleteCurrent,
                                       (createFlags & kCreateMovieStorageNoResourceFork) ? 1 : 0);
        if (err == kErrBadComponentSelector) err = DataHCreateFile(target, creator, deleteCurrent);
        created = err == kErrNone;
        if (err == kErrDuplicateName && !deleteCurrent) err = kErrNone;  // kept: the movie follows its bytes
        if (!err) DataHSetOrvaneOSFileType(target, askedType);
        if (!err) err = DataHOpenForWrite(target);
        uint64_t place = 0;
        if (!err) err = FileSize(target, &place);
        if (err) return err;

        // 64-bit offsets when the new file could outgrow 32 bits (a compressed atom is never much
        // larger than the plain one).
        const bool movieFirst = (flags & kFlattenForceMovieResourceBeforeMovieData) != 0;
        plan.wide = place + fileType.size() + 2 * atom.size() + 1024 + kMediaHeaderSize + total > 0xFFFFFFFFu;
        const uint64_t moviePlace = place + fileType.size();
        if (!movieFirst) plan.dataStart = moviePlace + kMediaHeaderSize;
        err = TranslatedMovieAtom(moov, &plan, moviePlace, movieFirst, &atom);
        if (err == kErrPropertyNotSupported) err = MovieAtomFor(moov, &plan, codec, moviePlace, movieFirst, &atom);
        if (err) return err;

        if ((err = progress.Send(kProgressOpen, 0))) return err;
        if (!fileType.empty() && (err = WriteAt(target, fileType.data(), fileType.size(), place))) return err;
        uint8_t header[kMediaHeaderSize];
        MediaHeader(total, header);
        const uint64_t headerAt = movieFirst ? moviePlace + atom.size() : moviePlace;
        if (movieFirst && (err = WriteAt(target, atom.data(), atom.size(), moviePlace))) return err;
        if ((err = WriteAt(target, header, sizeof header, headerAt))) return err;
        std::vector<uint8_t> block;
        try {
            block.resize(kCopyBlock);
        } catch (const std::bad_alloc&) {
            return kErrMemFull;
        }
        uint64_t done = 0;
        const uint64_t dataAt = headerAt + kMediaHeaderSize;
        for (size_t k = 0; k < plan.files.size(); ++k)
        for (const Range& r : plan.files[k]) {
            if (!r.used) continue;
            DataHandler source = sources[k];
            for (uint64_t at = r.start; at < r.end;) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(kCopyBlock, r.end - at));
                if ((err = ReadThrough(source, at, block.data(), n))) return err;
                if ((err = WriteAt(target, block.data(), n, dataAt + done))) return err;
                at += n;
                done += n;
                const Fixed percent = static_cast<Fixed>(static_cast<double>(done) / static_cast<double>(total) * 65536.0);
                if ((err = progress.Send(kProgressUpdatePercent, percent))) return err;
            }
        }
        if (!movieFirst && (err = WriteAt(target, atom.data(), atom.size(), dataAt + total))) return err;
        err = DataHFlushData(target);
        if (err == kErrBadComponentSelector) err = kErrNone;
        return err;
    }
};

}  // namespace

namespace {

VYStatus Flatten(Movie movie, SInt32 flattenFlags, Handle dataRef, OSType dataRefType, OSType creator,
                 SInt32 createMovieFileFlags, FlattenPropertyProcPtr proc, void* refCon, Movie* outMovie) {
    if (!movie || !IsValidHandle(dataRef) || !dataRefType) return kErrParam;
    Flattening f;
    f.movie = movie;
    f.flags = flattenFlags;
    f.proc = proc;
    f.refCon = refCon;
    f.progress.movie = movie;
    GetMovieProgressProc(movie, &f.progress.proc, &f.progress.refCon);
    VYStatus err = f.Run(dataRef, dataRefType, creator, createMovieFileFlags);
    if (f.progress.opened) {
        if (!err) f.progress.Send(kProgressUpdatePercent, kFixed1);
        f.progress.Send(kProgressClose, kFixed1);
    }
    if (f.target) {
        DataHCloseForWrite(f.target);
        if (err && f.created) DataHDeleteFile(f.target);
        CloseComponent(f.target);
        f.target = nullptr;
    }
    if (err || !outMovie) return err;
    return NewMovieFromDataRef(outMovie, 0, nullptr, dataRef, dataRefType);
}

}  // namespace

Movie FlattenMovieDataToDataRef(Movie movie, SInt32 flattenFlags, Handle dataRef, OSType dataRefType, OSType creator,
                                SInt16, SInt32 createMovieFileFlags) {
    Movie flat = nullptr;
    const VYStatus err =
        Flatten(movie, flattenFlags, dataRef, dataRefType, creator, createMovieFileFlags, nullptr, nullptr, &flat);
    if (err) return Fail(err);
    SetMoviesError(kErrNone);
    return flat;
}

VYStatus FlattenMovieDataWithProc(Movie movie, SInt32 flattenFlags, Handle dataRef, OSType dataRefType, OSType creator,
                                  SInt16, SInt32 createMovieFileFlags, FlattenPropertyProcPtr proc, void* refCon,
                                  Movie* outMovie) {
    if (outMovie) *outMovie = nullptr;
    const VYStatus err =
        Flatten(movie, flattenFlags, dataRef, dataRefType, creator, createMovieFileFlags, proc, refCon, outMovie);
    SetMoviesError(err);
    return err;
}
