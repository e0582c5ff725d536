#include "host/movies/movie_probe.h"

#include <cstring>

#include "host/atoms/atom_cursor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

constexpr OSErr kMalformed = kErrBadPublicMovieAtom;
constexpr uint32_t kDescriptionHeader = 16;  // size, format, 6 reserved bytes, data-ref index

double fixedToDouble(uint32_t v) {
    return static_cast<double>(v) / 65536.0;
}

double be64Double(const uint8_t* p) {
    uint64_t bits = LoadBE64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void readVideo(const uint8_t* e, uint32_t size, ProbeSampleDescription* d) {
    // version, revision, vendor, temporal and spatial quality, then width and height.
    if (size < kDescriptionHeader + 20) return;
    d->version = LoadBE16(e + 16);
    d->width = LoadBE16(e + 32);
    d->height = LoadBE16(e + 34);
}

void readSound(const uint8_t* e, uint32_t size, ProbeSampleDescription* d) {
    // version, revision, vendor, channels, sample size, compression id, packet size, rate.
    if (size < kDescriptionHeader + 20) return;
    d->version = LoadBE16(e + 16);
    if (d->version == 2) {
        // The rate and channel count moved to a 64-bit float and a 32-bit count.
        if (size < kDescriptionHeader + 20 + 24) return;
        d->sampleRate = be64Double(e + 40);
        d->channels = LoadBE32(e + 48);
        d->sampleSize = LoadBE32(e + 56);
        return;
    }
    d->channels = LoadBE16(e + 24);
    d->sampleSize = LoadBE16(e + 26);
    d->sampleRate = fixedToDouble(LoadBE32(e + 32));
}

OSErr readStsd(const uint8_t* p, uint64_t n, OSType mediaType, ProbeSampleTableView* out) {
    if (n < 8) return kMalformed;
    uint32_t count = LoadBE32(p + 4);
    if (!AtomTableFits(count, kDescriptionHeader, n - 8)) return kMalformed;
    uint64_t pos = 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (n - pos < kDescriptionHeader) return kMalformed;
        const uint8_t* e = p + pos;
        uint32_t size = LoadBE32(e);
        if (size < kDescriptionHeader || size > n - pos) return kMalformed;
        ProbeSampleDescription d;
        d.size = size;
        d.format = LoadBE32(e + 4);
        d.dataRefIndex = LoadBE16(e + 14);
        if (mediaType == FourCC("vide"))
            readVideo(e, size, &d);
        else if (mediaType == FourCC("soun"))
            readSound(e, size, &d);
        out->descriptions.push_back(d);
        pos += size;
    }
    return noErr;
}

// The entry count at `at` in a table atom's payload.
OSErr countAt(const AtomCursor& c, const AtomHeader& h, uint64_t at, uint32_t* count) {
    return c.ReadPayloadBE32(h, at, count) ? kMalformed : noErr;
}

}  // namespace

OSErr VYProbeMediaInfo(const uint8_t* minf, size_t size, OSType mediaType, ProbeSampleTableView* out) {
    *out = ProbeSampleTableView{};
    MemoryAtomSource src(minf, size);
    AtomCursor top(src);
    AtomHeader minfAtom, stbl;
    if (OSErr err = top.Find(FourCC("minf"), &minfAtom))
        return err == kErrAtomNotFound ? kErrInvalidSampleTable : err;
    AtomCursor inMinf = top.Enter(minfAtom);
    if (OSErr err = inMinf.Find(FourCC("stbl"), &stbl))
        return err == kErrAtomNotFound ? kErrInvalidSampleTable : err;
    AtomCursor c = inMinf.Enter(stbl);
    AtomHeader h;
    bool haveStsd = false;
    while (c.Next(&h)) {
        OSErr err = noErr;
        uint32_t count = 0;
        if (h.type == FourCC("stsd") && !haveStsd) {
            err = readStsd(minf + h.PayloadOffset(), h.PayloadSize(), mediaType, out);
            haveStsd = true;
        } else if (h.type == FourCC("stsz")) {
            // version/flags, constant size, count; entries only when the size is 0.
            uint32_t constant = 0;
            if (!(err = c.ReadPayloadBE32(h, 4, &constant)) && !(err = countAt(c, h, 8, &count))) {
                if (constant == 0 && !AtomTableFits(count, 4, h.PayloadSize() - 12)) err = kMalformed;
                out->sampleCount = count;
            }
        } else if (h.type == FourCC("stz2")) {
            if (!(err = countAt(c, h, 8, &count))) out->sampleCount = count;
        } else if (h.type == FourCC("stco") || h.type == FourCC("co64")) {
            bool wide = h.type == FourCC("co64");
            if (!(err = countAt(c, h, 4, &count)) && !AtomTableFits(count, wide ? 8 : 4, h.PayloadSize() - 8))
                err = kMalformed;
            out->chunkCount = count;
            out->chunkOffsets64 = wide;
        } else if (h.type == FourCC("stss")) {
            if (!(err = countAt(c, h, 4, &count)) && !AtomTableFits(count, 4, h.PayloadSize() - 8))
                err = kMalformed;
            out->hasSyncTable = true;
            out->syncSampleCount = count;
        } else if (h.type == FourCC("ctts")) {
            if (!(err = countAt(c, h, 4, &count)) && !AtomTableFits(count, 8, h.PayloadSize() - 8))
                err = kMalformed;
            out->hasDisplayOffsets = count > 0;
        }
        if (err) return err == kErrBadPublicMovieAtom ? err : kMalformed;
    }
    if (c.Error()) return c.Error();
    if (!haveStsd) return kErrInvalidSampleTable;
    if (!out->hasSyncTable) out->syncSampleCount = out->sampleCount;
    return noErr;
}
