// Adds the missing 'fiel', 'colr', 'pasp' and 'clap' extensions of DV and DVCPRO HD image
// descriptions: DV values from the first frame of each description, DVCPRO HD values as the
// host's image description properties compute them.
#include "media/video/dv_extensions.h"

#include <cstring>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/status.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"

namespace {

// A DIF sequence is 150 blocks of 80 bytes. Ten of them, 120,000 bytes, make up a 525-line frame
// at the basic DV rate.
constexpr size_t kDIFSequenceBytes = 12000;
constexpr int kMaxSequencesSearched = 10;
constexpr uint8_t kVideoSourcePack = 0x60;
constexpr uint8_t kVideoSourceControlPack = 0x61;
// The last field set in the template is the two-byte one at 84, so the fixed part of the
// description ends at 86.
constexpr Size kTemplateSize = 86;

// Fetches the first extension of the type and disposes of it at once. Any error counts as absent,
// not only a missing extension.
bool HasExtension(Handle description, OSType type) {
    Handle h = nullptr;
    const VYStatus err = GetImageDescriptionExtension(description, &h, type, 1);
    DisposeHandle(h);
    return err == kErrNone;
}

// A pack looked for in up to ten DIF sequences, at `even` in the first, third, ... and `odd` in the
// second, fourth, ...: its four bytes, when one starts with `id` and lies inside the frame.
const uint8_t* FindPack(const uint8_t* frame, size_t size, uint8_t id, size_t even, size_t odd) {
    for (int i = 0; i < kMaxSequencesSearched; ++i) {
        const size_t base = static_cast<size_t>(i) * kDIFSequenceBytes;
        // For the source pack, with offsets 448 and 243, the places tried are 448, 12243, 24448
        // and so on.
        const size_t at = base + ((i & 1) ? odd : even);
        // The first test keeps the unsigned subtraction from wrapping. The places only rise, so
        // once one lies outside the frame all later ones do too.
        if (at >= size || size - at < 4) break;
        if (frame[at] == id) return frame + at;
    }
    return nullptr;
}

// ---- The format table ----

bool DVCheckCodecType(OSType t) {
    return t == FourCC("dvc ") || t == FourCC("dvcp") || t == FourCC("dvpp") || t == FourCC("dv5n") ||
           t == FourCC("dv5p");
}

bool DVCPROHDCheckCodecType(OSType t) {
    return t == FourCC("dvhp") || t == FourCC("dvhq") || t == FourCC("dvh5") || t == FourCC("dvh6");
}

// Must agree with what DVAddImageDescriptionExtensions fills in: it writes 'pasp' and 'clap' as a
// pair and only when both are missing, so either of them is enough here.
bool DVHaveImageDescriptionExtensions(Handle d) {
    return (HasExtension(d, FourCC("pasp")) || HasExtension(d, FourCC("clap"))) &&
           HasExtension(d, FourCC("fiel")) && HasExtension(d, FourCC("colr"));
}

// Asks only for the two extensions that the DVCPRO HD procedure writes.
bool DVCPROHDHaveImageDescriptionExtensions(Handle d) {
    return HasExtension(d, FourCC("pasp")) || HasExtension(d, FourCC("clap"));
}

VYStatus DVAddProc(Handle data, Handle description) {
    return DVAddImageDescriptionExtensions(data, description);
}

// Its table entry leaves bit 0 clear, so no sample is read and the data handle arrives null.
VYStatus DVCPROHDAddProc(Handle, Handle description) {
    return DVCPROHDAddImageDescriptionExtensions(description);
}

// One row per family of formats. UpdateImageDescriptionsIfNecessary uses the first row whose test
// accepts the codec type, and calls add only when have says that something is missing.
struct FormatEntry {
    bool (*test)(OSType);
    bool (*have)(Handle);
    VYStatus (*add)(Handle data, Handle description);
    UInt32 flags;  // bit 0: the add procedure needs the first sample's data
};

constexpr FormatEntry kFormats[] = {
    {DVCheckCodecType, DVHaveImageDescriptionExtensions, DVAddProc, 1},
    {DVCPROHDCheckCodecType, DVCPROHDHaveImageDescriptionExtensions, DVCPROHDAddProc, 0},
};

// The whole first sample of a description, at its media time.
VYStatus ReadFirstSample(Media media, ComponentInstance handler, SInt32 sample, Handle data) {
    // Samples are fetched by media time, so the sample number has to be converted first. The
    // handle is filled with that one sample.
    TimeValue time = 0, duration = 0;
    if (VYStatus r = MediaSampleNumToMediaTime(handler, sample, &time, &duration)) return r;
    SInt32 size = 0;
    return GetMediaSample(media, data, 0, &size, time, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                          nullptr);
}

}  // namespace

// The facts are cleared before the frame is checked, so after a bad or short frame they are all
// false and not left over from an earlier one.
VYStatus ReadDVFrameFacts(const uint8_t* frame, size_t size, DVFrameFacts* facts) {
    if (!facts) return kErrParam;
    *facts = {};
    if (!frame || size < 8) return kErrCodecBadData;
    // Only the low three bits count, so 0xF9 passes as 1. A single byte of the four that differs
    // makes the frame plain DV.
    facts->dvcpro = (frame[4] & 7) == 1 && (frame[5] & 7) == 1 && (frame[6] & 7) == 1 && (frame[7] & 7) == 1;
    if (const uint8_t* vs = FindPack(frame, size, kVideoSourcePack, 448, 243)) {
        facts->sourcePack = true;
        facts->pal = (vs[3] & 0x20) != 0;
        facts->fifty = (vs[3] & 0x1F) == 4;
    } else {
        // Without a source pack the system comes from the top bit of byte 3, and fifty stays
        // false, so such a frame never gets one of the 'dv5' types.
        facts->pal = (frame[3] & 0x80) != 0;
    }
    // Packs are five bytes long, and this one directly follows the source pack: 448 + 5 = 453 and
    // 243 + 5 = 248. When it is not found, the frame counts as 4:3 and progressive.
    if (const uint8_t* vsc = FindPack(frame, size, kVideoSourceControlPack, 453, 248)) {
        facts->controlPack = true;
        facts->wide = (vsc[2] & 7) == 2;
        facts->interlaced = (vsc[3] & 0x10) != 0;
    }
    return kErrNone;
}

// The fifty flag matters only together with dvcpro. In the 525-line system, DVCPRO at the basic
// rate shares 'dvc ' with plain DV, while the 625-line system tells 'dvpp' from 'dvcp'.
OSType DVCodecTypeForFacts(const DVFrameFacts& f) {
    if (f.pal) return f.dvcpro && f.fifty ? FourCC("dv5p") : f.dvcpro ? FourCC("dvpp") : FourCC("dvcp");
    return f.dvcpro && f.fifty ? FourCC("dv5n") : FourCC("dvc ");
}

// Builds a full description in a template, lets the host set the properties there, and copies over
// only the extensions that the caller's description lacks. Existing ones are kept, and so is the
// caller's codec type; the type found here is used for the template alone.
VYStatus DVAddImageDescriptionExtensions(Handle sampleData, Handle description) {
    if (!description) return kErrParam;
    DVFrameFacts f;
    const size_t size = sampleData && *sampleData ? static_cast<size_t>(GetHandleSize(sampleData)) : 0;
    if (VYStatus err =
            ReadDVFrameFacts(size ? reinterpret_cast<const uint8_t*>(*sampleData) : nullptr, size, &f))
        return err;
    const OSType codecType = DVCodecTypeForFacts(f);

    Handle tmpl = NewHandleClear(kTemplateSize);
    if (!tmpl) return MemErrorOr(kErrMemFull);
    auto* p = reinterpret_cast<uint8_t*>(*tmpl);
    StoreBE32(p, kTemplateSize);
    StoreBE32(p + 4, codecType);
    StoreBE32(p + 28, 0x200);
    StoreBE16(p + 32, 720);
    StoreBE16(p + 34, f.pal ? 576 : 480);
    // 72.0 dots per inch as a 16.16 number, for both directions.
    StoreBE32(p + 36, 0x00480000);
    StoreBE32(p + 40, 0x00480000);
    StoreBE16(p + 82, 24);
    StoreBE16(p + 84, 0xFFFF);
    CodecInfo info{};
    // A codec that is not found only leaves the name empty; the extensions do not depend on it.
    if (GetCodecInfo(&info, codecType, AnyCodec()) == kErrNone) {
        // The name is a length byte at 50 and at most 31 characters, so it ends at 81, just before
        // the depth at 82.
        const size_t n = std::min<size_t>(info.bytes[kCodecInfoTypeName], 31);
        p[50] = static_cast<uint8_t>(n);
        std::memcpy(p + 51, info.bytes + kCodecInfoTypeName + 1, n);
    }

    const ImageDescriptionFieldInfo fiel =
        f.interlaced ? ImageDescriptionFieldInfo{2, 14} : ImageDescriptionFieldInfo{1, 0};
    const ImageDescriptionPixelAspectRatio pasp = f.pal ? (f.wide ? ImageDescriptionPixelAspectRatio{118, 81}
                                                                  : ImageDescriptionPixelAspectRatio{59, 54})
                                                  : f.wide ? ImageDescriptionPixelAspectRatio{40, 33}
                                                           : ImageDescriptionPixelAspectRatio{10, 11};
    // Aperture and pixel shape together give the exact picture shape. For PAL, 41472/59 is about
    // 702.9 wide, times 59/54 is 768 (4:3 with 576 lines) and times 118/81 is 1024 (16:9). For
    // NTSC, 704 times 10/11 is 640, which is 4:3 with 480 lines.
    const ImageDescriptionCleanAperture clap =
        f.pal ? ImageDescriptionCleanAperture{41472, 59, 576, 1, 0, 1, 0, 1}
              : ImageDescriptionCleanAperture{704, 1, 480, 1, 0, 1, 0, 1};
    // Set as the 'nclc' property, but fetched from the template below as its 'colr' extension.
    const ImageDescriptionNCLCColor nclc{FourCC("nclc"), static_cast<uint16_t>(f.pal ? 5 : 6), 1, 6};
    constexpr OSType idsc = kImageDescriptionPropertyClass;
    VYStatus err = ICMImageDescriptionSetProperty(tmpl, idsc, FourCC("fiel"), sizeof fiel, &fiel);
    if (!err) err = ICMImageDescriptionSetProperty(tmpl, idsc, FourCC("pasp"), sizeof pasp, &pasp);
    if (!err) err = ICMImageDescriptionSetProperty(tmpl, idsc, FourCC("clap"), sizeof clap, &clap);
    if (!err) err = ICMImageDescriptionSetProperty(tmpl, idsc, FourCC("nclc"), sizeof nclc, &nclc);

    // Copies one extension of the template into the description.
    const auto copy = [&](OSType type) -> VYStatus {
        Handle ext = nullptr;
        VYStatus e = GetImageDescriptionExtension(tmpl, &ext, type, 1);
        if (!e) e = AddImageDescriptionExtension(description, ext, type);
        DisposeHandle(ext);
        return e;
    };
    // The pair is added only as a whole: this pixel shape is worked out for this aperture, and
    // beside an aperture from elsewhere it would give a different picture width.
    if (!err && !HasExtension(description, FourCC("pasp")) && !HasExtension(description, FourCC("clap"))) {
        err = copy(FourCC("pasp"));
        if (!err) err = copy(FourCC("clap"));
    }
    for (OSType type : {FourCC("fiel"), FourCC("colr")})
        if (!err && !HasExtension(description, type)) err = copy(type);
    DisposeHandle(tmpl);
    return err;
}

// Reads each value as the host computes it and sets the same value on the same description, which
// turns a computed property into a stored one. If the second property fails, the first has already
// been written.
VYStatus DVCPROHDAddImageDescriptionExtensions(Handle description) {
    constexpr OSType idsc = kImageDescriptionPropertyClass;
    for (OSType id : {FourCC("pasp"), FourCC("clap")}) {
        ByteCount size = 0;
        if (VYStatus err = ICMImageDescriptionGetPropertyInfo(description, idsc, id, nullptr, &size, nullptr))
            return err;
        Ptr value = NewPtr(static_cast<Size>(size));
        if (!value) return kErrNone;
        VYStatus err = ICMImageDescriptionGetProperty(description, idsc, id, size, value, nullptr);
        if (!err) err = ICMImageDescriptionSetProperty(description, idsc, id, size, value);
        DisposePtr(value);
        if (err) return err;
    }
    return kErrNone;
}

VYStatus UpdateImageDescriptionsIfNecessary(Track track) {
    Media media = GetTrackMedia(track);
    // The call before returns no status of its own, so its failure is read from the movie
    // toolbox's error.
    if (VYStatus err = GetMoviesError()) return err;
    ComponentInstance handler = media ? GetMediaHandler(media) : nullptr;
    if (!handler) return kErrNone;
    Handle desc = NewHandle(0);
    if (!desc) return MemErrorOr(kErrMemFull);
    const SInt32 count = GetMediaSampleDescriptionCount(media);
    VYStatus err = kErrNone;
    // The first sample that uses the current description. It moves on by one change of description
    // per pass: if samples 1 to 100 use the first and the rest the second, it is 101 at index 2.
    UInt32 firstSample = 1;
    for (SInt32 index = 1; index <= count; ++index) {
        GetMediaSampleDescription(media, index, desc);
        if ((err = GetMoviesError())) break;
        // The codec type takes up bytes 4 to 7, so anything shorter cannot be classified and is
        // passed over.
        if (GetHandleSize(desc) >= 8) {
            const OSType codecType = LoadBE32(reinterpret_cast<const uint8_t*>(*desc) + 4);
            for (const FormatEntry& entry : kFormats) {
                if (!entry.test(codecType)) continue;
                // A description that has everything is not written back, so a second run over the
                // same track changes nothing there.
                if (!entry.have(desc)) {
                    Handle data = nullptr;
                    if (entry.flags & 1) {
                        data = NewHandle(0);
                        if (!data) err = MemErrorOr(kErrMemFull);
                        if (!err)
                            err = ReadFirstSample(media, handler, static_cast<SInt32>(firstSample), data);
                    }
                    // Each step runs only if the ones before it worked, so a description that
                    // could not be completed is never stored in the media.
                    if (!err) err = entry.add(data, desc);
                    if (!err) err = SetMediaSampleDescription(media, index, desc);
                    if (!err) err = TaskMovie(GetTrackMovie(track));
                    DisposeHandle(data);
                }
                // Ends the search of the format table; the walk over the descriptions goes on.
                break;
            }
        }
        // After the last description there is no further change to look up, so the search is not
        // made.
        if (err || index == count) break;
        UInt32 next = 0;
        if ((err = MediaSTSampleNumToNextDescription(handler, firstSample, 0, 1, &next))) break;
        firstSample = next;
    }
    DisposeHandle(desc);
    return err;
}
