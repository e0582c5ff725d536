/*
 * Imports the sound of a DV file as a movie sound track whose samples are references to whole
 * frames in the file, so no audio is copied. A caller may first set a byte range; ImpDataRef then
 * walks the file frame by frame, using VYReadDVFrameAudio to learn each frame's size and sample
 * count, and builds the track from the result. What it learned stays in the component's globals,
 * where the property calls read it, so values are given only after a successful import. Calls to
 * the component arrive through ImpDispatch, which works from a selector table.
 */
#include "host/movies/dv_import.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/components/dispatch.h"
#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/sound/sound_description.h"

namespace {

constexpr UInt32 kBlock = 80;              // bytes of a DIF block
constexpr UInt32 kSequence = 150 * kBlock;  // 12000: a DIF sequence
constexpr UInt8 kSourcePack = 0x50;         // AAUX source pack

// A DIF header block: section type 0 in the top three bits of its first byte, the sequence
// number in the top four of the second; `channel` is the FSC bit (the second channel at 50 Mb/s).
bool IsHeaderBlock(const UInt8* b, int sequence, int channel) {
    return (b[0] >> 5) == 0 && (b[1] >> 4) == sequence && ((b[1] >> 3) & 1) == channel && b[2] == 0;
}

// The source pack among the audio blocks of the frame's first two sequences (audio block k of a
// sequence is its block 6 + 16k; its pack follows the 3-byte block ID).
const UInt8* FindSourcePack(const UInt8* frame, size_t length) {
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 9; ++k) {
            // Block 6 of the first sequence starts at byte 480, and its counterpart in the second
            // at 12480.
            const size_t at = size_t(s) * kSequence + (6 + 16 * size_t(k)) * kBlock;
            if (at + kBlock > length) return nullptr;
            const UInt8* b = frame + at;
            // The returned pointer is at the pack's own type byte, so its data bytes are at
            // indexes 1 to 4, still within the 80-byte block checked above.
            if ((b[0] >> 5) == 3 && b[3] == kSourcePack) return b + 3;
        }
    return nullptr;
}

struct Imported {
    bool ntsc = false;
    bool locked = false;
    std::vector<UInt32> cycle;
};

struct DVImportGlobals {
    ComponentInstance self = nullptr;
    SInt64 offset = 0;
    // An end position in the file, not a count from offset: offset 1000 with limit 5000 covers
    // 4000 bytes.
    SInt64 limit = 0;  // 0: to the end
    bool imported = false;
    Imported facts;
};
using G = DVImportGlobals;

VYStatus ImpOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus ImpClose(G* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus ImpVersion(G*) { return 0x00010000; }

VYStatus ImpSetOffsetAndLimit(G* g, UInt32 offset, UInt32 limit) {
    g->offset = offset;
    g->limit = limit;
    return kErrNone;
}

SInt64 WideValue(const wide* w) { return w ? static_cast<SInt64>((UInt64(UInt32(w->hi)) << 32) | w->lo) : 0; }

VYStatus ImpSetOffsetAndLimit64(G* g, const wide* offset, const wide* limit) {
    const SInt64 o = WideValue(offset), l = WideValue(limit);
    // Both values are checked before either is stored, so a refused call keeps the earlier range.
    if (o < 0 || l < 0) return kErrParam;
    g->offset = o;
    g->limit = l;
    return kErrNone;
}

// The shortest run of counts that the counts repeat, else all of them.
std::vector<UInt32> Cycle(const std::vector<UInt32>& counts) {
    // Lengths are tried from the shortest, and the last repeat may be cut short: 1600, 1602, 1602,
    // 1602, 1602, 1600, 1602 gives the first five, since the sixth and seventh match the first and
    // second. A single count comes back unchanged.
    for (size_t p = 1; p < counts.size(); ++p) {
        bool repeats = true;
        for (size_t i = p; i < counts.size() && repeats; ++i) repeats = counts[i] == counts[i % p];
        if (repeats) return std::vector<UInt32>(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(p));
    }
    return counts;
}

VYStatus ImpDataRef(G* g, Handle dataRef, OSType type, Movie movie, Track, Track* used, TimeValue atTime,
                    TimeValue* added, SInt32 inFlags, SInt32* outFlags) {
    if (outFlags) *outFlags = 0;
    if (used) *used = nullptr;
    if (added) *added = 0;
    // The import makes a track of its own, so it cannot honour a request to use a given one.
    if (inFlags & kMovieImportMustUseTrack) return kErrInvalidTrack;
    if (type != FourCC("alis") || dataRef == nullptr || movie == nullptr) return kErrParam;
    FSSpec spec{};
    if (!mightResolveToFSSpecIfAliasDataRef(dataRef, type, &spec)) return kErrFileNotFound;
    std::ifstream in(VYFSSpecPath(&spec), std::ios::binary);
    if (!in) return kErrFileNotFound;
    in.seekg(0, std::ios::end);
    const SInt64 fileSize = static_cast<SInt64>(in.tellg());
    const SInt64 end = g->limit > 0 ? std::min(g->limit, fileSize) : fileSize;
    // The frames: each read whole, checked, and counted; the first one that does not check out
    // (or does not fit before the end) ends the run.
    std::vector<UInt8> frame(2 * kVYDVFrameSize625);
    std::vector<STSampleReference> refs;
    std::vector<UInt32> counts;
    VYDVFrameAudio first{};
    for (SInt64 at = g->offset; at < end;) {
        // A frame that crosses the end reaches VYReadDVFrameAudio with too few bytes and is
        // refused, so a partial frame gets no reference.
        const size_t room = static_cast<size_t>(std::min<SInt64>(end - at, static_cast<SInt64>(frame.size())));
        // A read that came up short leaves the stream's fail bit set, and the next seek would fail
        // without this.
        in.clear();
        in.seekg(at);
        in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(room));
        const size_t got = static_cast<size_t>(in.gcount());
        VYDVFrameAudio a{};
        if (VYReadDVFrameAudio(frame.data(), got, &a) != kErrNone) break;
        // One sound description covers the whole track, so size, rate and channels must match the
        // first frame's, while sample counts may differ. A change ends the run and keeps the
        // frames before it.
        if (refs.empty()) first = a;
        else if (a.frameSize != first.frameSize || a.sampleRate != first.sampleRate || a.channels != first.channels)
            break;
        refs.push_back({at, a.frameSize, static_cast<int32_t>(a.samples), 1, 0});
        // Counts past the limit are left out, so the cycle is worked out from the opening frames
        // only, while refs holds every frame.
        if (counts.size() < kVYDVCycleLimit) counts.push_back(a.samples);
        at += a.frameSize;
    }
    if (refs.empty()) return kErrFormatUnsupported;
    AudioStreamBasicDescription asbd{};
    asbd.mSampleRate = first.sampleRate;
    asbd.mFormatID = FourCC("dvca");
    // A packet is a whole DV frame, because the audio blocks are spread through it.
    asbd.mBytesPerPacket = first.frameSize;
    asbd.mChannelsPerFrame = first.channels;
    SoundDescriptionHandle description = nullptr;
    VYStatus err = VYSoundDescriptionCreate(&asbd, nullptr, 0, nullptr, 0, kSoundDescriptionKindVersion1, &description);
    Track track = nullptr;
    Media media = nullptr;
    if (!err) {
        track = NewMovieTrack(movie, 0, 0, 0x100);
        if (!track) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    if (!err) {
        // With the sample rate as time scale, one media unit is one sample per channel, so a
        // frame's duration is simply its sample count.
        media = NewTrackMedia(track, FourCC("soun"), static_cast<VYTimeScale>(first.sampleRate), dataRef, type);
        if (!media) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    if (!err) {
        std::vector<UInt8> packed(refs.size() * kSTSampleReference64Size);
        for (size_t i = 0; i < refs.size(); ++i) STStoreSampleReference64(packed.data(), i, refs[i]);
        TimeValue64 t = 0;
        err = AddMediaSampleReferences64(media, reinterpret_cast<Handle>(description), static_cast<SInt32>(refs.size()),
                                         packed.data(), &t);
    }
    const TimeValue mediaDuration = media ? GetMediaDuration(media) : 0;
    if (!err && mediaDuration > 0) err = InsertMediaIntoTrack(track, atTime, 0, mediaDuration, 0x10000);
    DisposeHandle(reinterpret_cast<Handle>(description));
    if (err) {
        // Disposed so that a failed import leaves no half-built track in the movie.
        if (track) DisposeMovieTrack(track);
        return err;
    }
    g->facts.ntsc = first.ntsc;
    g->facts.locked = first.locked;
    g->facts.cycle = Cycle(counts);
    g->imported = true;
    if (used) *used = track;
    // Converts media units to movie units, with the product widened to 64 bits. Ten minutes at
    // 48000 Hz is 28800000 units; times a movie scale of 600 that is 17280000000, past 32 bits,
    // and the result is 360000.
    if (added) *added = static_cast<TimeValue>(SInt64(mediaDuration) * GetMovieTimeScale(movie) / first.sampleRate);
    if (outFlags) *outFlags = kMovieImportResultTrackCreated;
    return kErrNone;
}

bool OwnProperty(ComponentPropertyClass c, ComponentPropertyID id) {
    return c == kVYDVImporterPropertyClass && (id == kVYDVPropertyNTSC || id == kVYDVPropertyLocked ||
                                               id == kVYDVPropertySampleCycle || id == kVYDVPropertyFirstIndex);
}

ByteCount PropertySize(const G* g, ComponentPropertyID id) {
    if (id == kVYDVPropertyNTSC || id == kVYDVPropertyLocked) return 1;
    // Four bytes per count, and so 0 until an import has succeeded.
    if (id == kVYDVPropertySampleCycle) return static_cast<ByteCount>(g->facts.cycle.size() * 4);
    return 4;
}

VYStatus ImpPropertyInfo(G* g, ComponentPropertyClass c, ComponentPropertyID id, ComponentValueType* type,
                         ByteCount* size, UInt32* flags) {
    if (!OwnProperty(c, id)) return kErrPropertyNotSupported;
    if (type) *type = id == kVYDVPropertyNTSC || id == kVYDVPropertyLocked ? FourCC("bool") : FourCC("long");
    if (size) *size = PropertySize(g, id);
    if (flags) *flags = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanGetLater;
    return kErrNone;
}

VYStatus ImpGetProperty(G* g, ComponentPropertyClass c, ComponentPropertyID id, ByteCount size, void* value,
                        ByteCount* usedSize) {
    if (!OwnProperty(c, id)) return kErrPropertyNotSupported;
    if (!g->imported) return kErrPropertyNotGettable;
    const ByteCount need = PropertySize(g, id);
    // A larger buffer is accepted, and usedSize then tells how much of it was written.
    if (value == nullptr || size < need) return kErrPropertySizeMismatch;
    if (id == kVYDVPropertyNTSC || id == kVYDVPropertyLocked) {
        *static_cast<UInt8*>(value) = (id == kVYDVPropertyNTSC ? g->facts.ntsc : g->facts.locked) ? 1 : 0;
    } else if (id == kVYDVPropertySampleCycle) {
        if (need) std::memcpy(value, g->facts.cycle.data(), need);
    } else {
        // Counts are gathered from the first imported frame on, so that frame stands at index 0 of
        // the cycle.
        const UInt32 first = 0;
        std::memcpy(value, &first, 4);
    }
    if (usedSize) *usedSize = need;
    return kErrNone;
}

constexpr SelectorEntry kImpSelectors[] = {
    ROW(ComponentGetComponentProperty, ImpGetProperty),
    ROW(ComponentGetComponentPropertyInfo, ImpPropertyInfo),
    ROW(ComponentVersion, ImpVersion),
    CANDO,
    ROW(ComponentClose, ImpClose),
    ROW(ComponentOpen, ImpOpen),
    ROW(MovieImportDataRef, ImpDataRef),
    ROW(MovieImportSetOffsetAndLimit, ImpSetOffsetAndLimit),
    ROW(MovieImportSetOffsetAndLimit64, ImpSetOffsetAndLimit64),
};
constexpr SelectorRange kImpRanges[] = {{0x17}};
constexpr SelectorTable kImpTable{kImpSelectors, 12, kImpRanges};

VYStatus ImpDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kImpTable>(params, storage);
}

VYStatus Register() {
    ComponentRegistration r{};
    r.description = {kMovieImportType, kVYDVImporterSubType, kVistrelManufacturer, 0, 0};
    r.entry = ImpDispatch;
    r.name = "DV Importer";
    r.info = "The sound of DV frames as a sound track that refers to the frames";
    r.version = 0x00010000;
    r.sourceFolder = "host/movies";
    VYStatus err = kErrNone;
    if (!RegisterComponentWithEntry(r, &err)) return err;
    return kErrNone;
}

}  // namespace

VYStatus VYReadDVFrameAudio(const UInt8* frame, size_t length, VYDVFrameAudio* audio) {
    if (frame == nullptr || audio == nullptr || length < kSequence) return kErrParam;
    if (!IsHeaderBlock(frame, 0, 0)) return kErrParam;
    // The header's DSF bit: 625/50 when set.
    const bool pal = (frame[3] & 0x80) != 0;
    const UInt32 single = pal ? kVYDVFrameSize625 : kVYDVFrameSize525;
    if (length < single) return kErrParam;
    // The second half of a 50 Mb/s frame opens with its own sequence 0 header, with the channel
    // bit set. Two 25 Mb/s frames in a row do not pass for one, as the next frame's header has
    // that bit clear.
    const bool fifty = length >= 2 * size_t(single) && IsHeaderBlock(frame + single, 0, 1);
    const UInt8* pack = FindSourcePack(frame, single);
    if (pack == nullptr) return kErrFormatUnsupported;
    const UInt8 pc1 = pack[1], pc2 = pack[2], pc3 = pack[3], pc4 = pack[4];
    // PC3 bit 5: 50 fields; it must agree with the header.
    if (((pc3 >> 5) & 1) != (pal ? 1 : 0)) return kErrFormatUnsupported;
    static constexpr UInt32 kRates[3] = {48000, 44100, 32000};
    static constexpr UInt32 kLeast[2][3] = {{1580, 1452, 1053}, {1896, 1742, 1264}};  // [pal][rate]
    // A pc4 of 0x11 gives smp 2 and qu 1, which is 32000 Hz at 12 bits. Larger values are refused
    // before smp indexes the tables.
    const UInt32 smp = (pc4 >> 3) & 7, qu = pc4 & 7;
    if (smp > 2 || qu > 1) return kErrFormatUnsupported;
    // Filled locally and copied out at the end, so a refused frame leaves the caller's record
    // untouched.
    VYDVFrameAudio a;
    a.frameSize = fifty ? 2 * single : single;
    a.ntsc = !pal;
    a.locked = (pc1 & 0x80) != 0;  // LF: set for audio locked to the video
    a.sampleRate = kRates[smp];
    a.bits = qu == 0 ? 16 : 12;
    const bool twoPerBlock = ((pc2 >> 5) & 3) == 1;
    a.channels = fifty || (a.bits == 12 && twoPerBlock) ? 4 : 2;
    // The low six bits count samples above the least for that system and rate: at 48000 Hz, 22
    // gives 1602 for a 525-line frame and 24 gives 1920 for a 625-line one.
    a.samples = kLeast[pal ? 1 : 0][smp] + (pc1 & 0x3F);
    *audio = a;
    return kErrNone;
}

VYStatus VYRegisterDVMovieImporter() {
    // The local static runs Register once, even when several threads call together, and a failure
    // is remembered, not retried.
    static const VYStatus once = Register();
    return once;
}
