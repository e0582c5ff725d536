#include "host/movies/movie_probe.h"

#include <algorithm>
#include <cstring>

#include "host/atoms/atom_cursor.h"
#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

constexpr VYStatus kMalformed = kErrBadPublicMovieAtom;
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

using Kind = ProbeSampleDescription::SampleKind;

// The length of an MPEG-4 descriptor (1 to 4 bytes of 7 bits each, high bit "more"), or false
// when it runs past the end.
bool descriptorLength(const uint8_t*& p, const uint8_t* end, uint32_t* length) {
    *length = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= end) return false;
        const uint8_t b = *p++;
        *length = (*length << 7) | (b & 0x7F);
        if (!(b & 0x80)) return *length <= static_cast<uint32_t>(end - p);
    }
    return false;
}

// The channel count of an MPEG-4 audio decoder configuration ('esds' payload after its
// version/flags): the AudioSpecificConfig's channel configuration (1-6, 7 meaning 8); 0 when
// the payload says none (configuration 0: a program configuration element decides).
uint32_t esdsChannels(const uint8_t* p, const uint8_t* end) {
    uint32_t length = 0;
    if (p >= end || *p++ != 0x03 || !descriptorLength(p, end, &length)) return 0;  // ES descriptor
    end = p + length;
    auto skip = [&p, &end](ptrdiff_t n) {
        if (end - p < n) return false;
        p += n;
        return true;
    };
    if (end - p < 3) return 0;
    const uint8_t flags = p[2];
    p += 3;                                                                        // ES_ID, flags
    if ((flags & 0x80) && !skip(2)) return 0;                                      // depends on an ES
    if ((flags & 0x40) && (p >= end || !skip(1 + *p))) return 0;                   // a URL
    if ((flags & 0x20) && !skip(2)) return 0;                                      // OCR stream
    if (p >= end || *p++ != 0x04 || !descriptorLength(p, end, &length)) return 0;  // decoder configuration
    end = p + length;
    if (end - p < 13) return 0;
    const uint8_t objectType = p[0];
    // MPEG-4 audio, or MPEG-2 AAC: their decoder-specific information is an AudioSpecificConfig.
    if (objectType != 0x40 && (objectType < 0x66 || objectType > 0x68)) return 0;
    p += 13;
    if (p >= end || *p++ != 0x05 || !descriptorLength(p, end, &length) || length < 2) return 0;
    // audioObjectType (5 bits, 31: 6 more), samplingFrequencyIndex (4 bits, 15: 24 more),
    // channelConfiguration (4 bits).
    uint64_t bits = 0;
    const uint32_t have = std::min<uint32_t>(length, 8);
    for (uint32_t i = 0; i < 8; ++i)
        bits = (bits << 8) | (i < have ? p[i] : 0);
    unsigned at = 0;
    auto take = [&](unsigned n) {
        const uint32_t v = static_cast<uint32_t>((bits >> (64 - at - n)) & ((1u << n) - 1));
        at += n;
        return v;
    };
    if (take(5) == 31) take(6);
    if (take(4) == 15) take(24);
    if (at + 4 > have * 8) return 0;
    const uint32_t configuration = take(4);
    return configuration == 7 ? 8 : configuration <= 6 ? configuration : 0;
}

// The 'esds' atom among the extensions after a sound description's fixed fields (in movie
// files inside a 'wave' atom).
uint32_t extensionChannels(const uint8_t* e, uint32_t size, uint32_t fixed) {
    if (size <= fixed) return 0;
    MemoryAtomSource src(e + fixed, size - fixed);
    AtomCursor top(src);
    AtomHeader h;
    while (top.Next(&h)) {
        AtomCursor c = h.type == FourCC("wave") ? top.Enter(h) : AtomCursor(src, h.offset, h.End());
        AtomHeader x;
        while (c.Next(&x))
            if (x.type == FourCC("esds") && x.PayloadSize() > 4)
                return esdsChannels(e + fixed + x.PayloadOffset() + 4, e + fixed + x.End());
    }
    return 0;
}

void readSound(const uint8_t* e, uint32_t size, ProbeSampleDescription* d) {
    // version, revision, vendor, channels, sample size, compression id, packet size, rate.
    if (size < kDescriptionHeader + 20) return;
    d->version = LoadBE16(e + 16);
    uint32_t fixed = kDescriptionHeader + 20;
    uint32_t bytesPerPacket = 0;  // version 1: per channel
    uint32_t v2Flags = 0;
    if (d->version == 2) {
        // The rate and channel count moved to a 64-bit float and a 32-bit count; the sample
        // size and the format flags follow.
        if (size < kDescriptionHeader + 20 + 36) return;
        d->sampleRate = be64Double(e + 40);
        d->channels = LoadBE32(e + 48);
        d->sampleSize = LoadBE32(e + 56);
        v2Flags = LoadBE32(e + 60);
        fixed = kDescriptionHeader + 20 + 36;
    } else {
        d->channels = LoadBE16(e + 24);
        d->sampleSize = LoadBE16(e + 26);
        d->sampleRate = fixedToDouble(LoadBE32(e + 32));
        // Version 1 adds samples per packet, bytes per packet, bytes per frame and per sample.
        if (d->version == 1 && size >= kDescriptionHeader + 20 + 16) {
            bytesPerPacket = LoadBE32(e + 40);
            fixed = kDescriptionHeader + 20 + 16;
        }
    }
    d->storedChannels = d->channels;
    d->storedSampleSize = d->sampleSize;
    switch (d->format) {
        case FourCC("in24"):
            d->sampleSize = 24;
            break;
        case FourCC("in32"):
            d->sampleSize = 32;
            break;
        case FourCC("fl32"):
            d->sampleKind = Kind::kFloat;
            d->sampleSize = 32;
            break;
        case FourCC("fl64"):
            d->sampleKind = Kind::kFloat;
            d->sampleSize = 64;
            break;
        case FourCC("alaw"):
            d->sampleKind = Kind::kALaw;
            d->sampleSize = 8;
            break;
        case FourCC("ulaw"):
            d->sampleKind = Kind::kMuLaw;
            d->sampleSize = 8;
            break;
        case FourCC("lpcm"):
            if (v2Flags & 1) d->sampleKind = Kind::kFloat;  // the flags' first bit: floating point
            break;
        case FourCC("twos"):
        case FourCC("sowt"):
        case FourCC("raw "):
        case FourCC("NONE"):
            // Version 1 knows the size of a sample of one channel.
            if (bytesPerPacket >= 1 && bytesPerPacket <= 8) d->sampleSize = 8 * bytesPerPacket;
            break;
        default:
            d->sampleKind = Kind::kCompressed;
            break;
    }
    if (d->format == FourCC("mp4a"))
        if (uint32_t channels = extensionChannels(e, size, fixed)) d->channels = channels;
}

}  // namespace

const char* ProbeSampleKindName(ProbeSampleDescription::SampleKind kind) {
    switch (kind) {
        case Kind::kInteger:
            return "integer";
        case Kind::kFloat:
            return "float";
        case Kind::kALaw:
            return "alaw";
        case Kind::kMuLaw:
            return "ulaw";
        case Kind::kCompressed:
            return "compressed";
    }
    return "integer";
}

namespace {

VYStatus readStsd(const uint8_t* p, uint64_t n, OSType mediaType, ProbeSampleTableView* out) {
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
    return kErrNone;
}

// The entry count at `at` in a table atom's payload.
VYStatus countAt(const AtomCursor& c, const AtomHeader& h, uint64_t at, uint32_t* count) {
    return c.ReadPayloadBE32(h, at, count) ? kMalformed : kErrNone;
}

}  // namespace

VYStatus VYProbeMediaInfo(const uint8_t* minf, size_t size, OSType mediaType, ProbeSampleTableView* out) {
    *out = ProbeSampleTableView{};
    MemoryAtomSource src(minf, size);
    AtomCursor top(src);
    AtomHeader minfAtom, stbl;
    if (VYStatus err = top.Find(FourCC("minf"), &minfAtom))
        return err == kErrAtomNotFound ? kErrInvalidSampleTable : err;
    AtomCursor inMinf = top.Enter(minfAtom);
    if (VYStatus err = inMinf.Find(FourCC("stbl"), &stbl))
        return err == kErrAtomNotFound ? kErrInvalidSampleTable : err;
    AtomCursor c = inMinf.Enter(stbl);
    AtomHeader h;
    bool haveStsd = false;
    while (c.Next(&h)) {
        VYStatus err = kErrNone;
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
    return kErrNone;
}

bool VYMediaLanguageName(SInt16 language, char name[4]) {
    auto code = static_cast<uint16_t>(language);
    // A classic code is named by the ISO code the language table packs for it.
    if (code < 0x400 || code == 0x7FFF) {
        SInt16 packed = 0;
        if (VYGetLanguageCodeInfo(kVYLanguageInfoPackedFromClassic, language, &packed) != kErrNone) {
            std::memcpy(name, "und", 4);
            return false;
        }
        code = static_cast<uint16_t>(packed);
    }
    for (int i = 0; i < 3; ++i) {
        const unsigned letter = (code >> (10 - 5 * i)) & 0x1F;
        if (letter == 0 || letter > 26) {
            std::memcpy(name, "und", 4);
            return false;
        }
        name[i] = static_cast<char>(letter + 0x60);
    }
    name[3] = 0;
    return true;
}
