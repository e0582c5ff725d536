// Movie building from a parsed presentation: the movie-in-movie tracks of its media objects, the
// anchor and background picture tracks, the movie's user data and the media element array.
#include "smil/importer/smil_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "host/atoms/framework_preferences.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_links.h"
#include "host/movies/track_display.h"
#include "host/text/script_manager.h"
#include "smil/importer/smil_timing.h"
#include "smil/importer/smil_urls.h"
#include "smil/util/smil_utils.h"

namespace smil {

namespace {

constexpr OSType kURLType = FourCC("url ");
constexpr OSType kMovieMediaType = FourCC("moov");
// 1.0 in 16.16 fixed point: the media plays at its own speed in the track.
constexpr Fixed kRateOne = 0x10000;
constexpr SInt16 kFullVolume = 0x100;
constexpr SInt32 kPlayHintNoScrub = 0x80000;  // hint 0x80000 of the movie media tracks
constexpr RGBColor kRed{0xFFFF, 0, 0};
constexpr RGBColor kBlack{0, 0, 0};

// The region-code table: the user's language by the system's region code.
constexpr const char* kRegionLanguages[106] = {
    "en-us", "fr-fr", "en-gb", "de-de", "it-it", "nl-nl", "nl-be", "sv-se", "es-es", "da-dk", "pt-pt",
    "fr-ca", "no-no", "iw-il", "ja-jp", "en-au", "ar", "fi-fi", "fr-ch", "de-ch", "el-gr", "is-is", "mt-mt",
    "?\?-cyprus-unknown", "tr-tr", "?\?-yugocroatian-obsolete", "?\?-dutch-unused", "?\?-belgium-unused",
    "?\?-canada-iso", "?\?-canada-unused", "?\?-portugal-unused", "?\?-norway-unused", "?\?-denmark-unused",
    "hi-in", "ur-pk", "?\?-turkish-noISO", "it-ch", "?\?-international-english", "?\?-unassigned", "ro-ro",
    "?\?-polytonic-greek", "lt-lt", "pl-pl", "hu-hu", "et-ee", "lv-lv", "se", "fo-fo", "fa-ir", "ru-ru",
    "ga-ie", "ko-kr", "zh-cn", "zh-tw", "th-th", "?\?-generic-script", "cs-cz", "sk-sk", "?\?-generic-far-east",
    "?\?-magyar-unused", "bn", "be-by", "uk-ua", "?\?-unassigned", "?\?-alt-greece-unused", "sr-yu", "sl-si",
    "mk-mk", "hr-hr", "?\?-unassigned", "?\?-unassigned", "pt-br", "bg-bg", "ca-es", "?\?-multilingual", "gd",
    "gv", "br", "iu_ca", "cy", "?\?-canadian-csa", "ga-ie", "en-ca", "dz-bt", "hy-am", "ka-ge", "es",
    "?\?-spanish-iso", "to-to", "?\?-polish-modified", "?\?-catalan-iso", "?\?-french-generic", "de-at", "gu-in",
    "pa", "ur-in", "vi-vn", "fr-be", "uz-uz", "?\?-singapore", "?\?-nynorsk", "af-za", "eo", "xx-in", "bo",
    "ne-np",
};

// Seconds in movie time units (single precision, as stored), held to the unsigned 32-bit range:
// a negative or not-a-number product gives 0, a product past the range its largest value.
UInt32 UnsignedUnits(double seconds, VYTimeScale scale) {
    // Single precision keeps 24 significant bits, so a very long time lands on a nearby unit
    // instead of the exact one. Short times are unaffected: 2.5 seconds at a scale of 600 gives
    // exactly 1500.
    const float units = static_cast<float>(seconds) * static_cast<float>(scale);
    // Written as a negation because a comparison with not-a-number is false, so that value takes
    // this return together with zero and the negatives.
    if (!(units > 0)) return 0;
    // As a float this constant is 4294967296, so whatever reaches the cast below is under 2^32.
    // Converting a larger float to UInt32 would be undefined behaviour.
    if (units >= 4294967295.0f) return 0xFFFFFFFFu;
    return static_cast<UInt32>(units);
}

// A sample or track duration of at least one unit and at most the signed 32-bit range.
TimeValue DurationUnits(double seconds, VYTimeScale scale) {
    // The fraction is already cut off here: 0.001 seconds at a scale of 600 is 0.6 units, which
    // arrives as 0 and is returned as 1. Anything above 0x7FFFFFFF is held there because the
    // result is signed.
    const UInt32 units = UnsignedUnits(seconds, scale);
    if (units == 0) return 1;
    return units > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<TimeValue>(units);
}

// An absent clip time counts as zero seconds, and so does one whose scale is zero or less, which
// keeps the division defined. A value of 1500 at a scale of 600 gives 2.5.
double ClipSeconds(const SMILClipTime* clip) {
    return clip && clip->scale > 0 ? static_cast<double>(clip->value) / clip->scale : 0.0;
}

// The base URL and the 'next' text are made with their terminating zero; chapter and meta contents
// go without, since their length is the handle's size. An empty text without the zero gives an
// empty handle, while null means the allocation failed. The caller disposes of the handle.
Handle HandleOfText(const char* text, bool withZero) {
    const size_t length = std::strlen(text) + (withZero ? 1 : 0);
    Handle h = NewHandle(static_cast<Size>(length));
    if (h && length) std::memcpy(*h, text, length);
    return h;
}

VYStatus Insert(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id, const void* data, int32_t size,
                VYAtom* atom = nullptr) {
    return VYInsertChild(c, parent, type, id, 0, size, data, atom);
}

VYStatus InsertByte(VYAtomContainer c, OSType type, UInt8 value) {
    return Insert(c, kParentAtomIsContainer, type, 1, &value, 1);
}

// The terminating zero is left out, so a reader must take the length from the atom's size.
VYStatus InsertText(VYAtomContainer c, OSType type, const char* text) {
    return Insert(c, kParentAtomIsContainer, type, 1, text, static_cast<int32_t>(std::strlen(text)));
}

VYStatus InsertClip(VYAtomContainer c, OSType type, UInt32 units, VYTimeScale scale) {
    // Twelve big-endian bytes: the time as 64 bits, then its scale as 32. Storing the scale beside
    // the time keeps the value readable on its own: 3000 with 600 is five seconds, whatever scale
    // the reader uses.
    UInt8 data[12];
    StoreBE64(data, units);
    StoreBE32(data + 8, static_cast<UInt32>(scale));
    return Insert(c, kParentAtomIsContainer, type, 1, data, sizeof data);
}

// A media's property container (a new one when it has none), an atom of the type and ID 1 removed.
VYStatus PropertyContainer(Media media, OSType removing, VYAtomContainer* out) {
    *out = nullptr;
    // The container handed out is for editing: callers insert their atom, give it back with
    // SetMediaPropertyAtom and then dispose of it themselves.
    VYStatus err = GetMediaPropertyAtom(media, out);
    if (err == kErrNone && !*out) err = VYNewAtomContainer(out);
    if (err == kErrNone) {
        // Taking the old atom out first lets the caller insert ID 1 as new, so a second pass
        // replaces the value instead of colliding with it. Other properties in the container are
        // kept.
        if (VYAtom old = VYFindChildByID(*out, kParentAtomIsContainer, removing, 1, nullptr))
            err = VYRemoveAtom(*out, old);
    }
    if (err != kErrNone) {
        // After a failure the caller gets null and has nothing half-edited to hand back to the
        // media.
        VYDisposeAtomContainer(*out);
        *out = nullptr;
    }
    return err;
}

// Appends a media element record for the track (no times yet: the timing fills them). Sizes are
// worked out in 64 bits; an array that would pass 2^31 bytes is refused.
VYStatus AppendElementRecord(MediaElementArray array, Track track) {
    const SInt64 count = MediaElementCount(array);
    // Growing by one record at a time keeps the handle's size an exact multiple of the record,
    // with the new record at index 'count'.
    const SInt64 bytes = (count + 1) * static_cast<SInt64>(sizeof(MediaElement));
    if (bytes > std::numeric_limits<SInt32>::max()) return kErrMemFull;
    if (VYStatus err = VYSetHandleSize(array, static_cast<Size>(bytes))) return err;
    // The record's address is taken after the resize, because growing a handle may move its block;
    // an address taken earlier could point at the old place.
    MediaElement& e = MediaElements(array)[count];
    e = MediaElement{};
    e.trackID = GetTrackID(track);
    // This marker separates "not worked out yet" from a real time of zero. The repeat count of 1
    // stands until the timing step says otherwise.
    e.start = e.end = e.laidOutDuration = kMediaElementNotComputed;
    e.repeat = 1;
    return kErrNone;
}

VYStatus SetTrackHREFUserData(Track track, Handle text) {
    UserData ud = GetTrackUserData(track);
    if (!ud) return kErrParam;
    return AddUserData(ud, text, FourCC("href"));
}

// The region of a media object, or null.
const SMILRegion* RegionOf(const SMILBuildContext* context, const SMILMediaObject* object) {
    const SMILHead& head = context->file->head;
    // Null means the object has no region or names one outside the array. Callers then leave out
    // the region atoms, the layer and the anchor tracks, and do not treat it as an error.
    if (object->regionIndex < 0 || object->regionIndex >= head.regionCount || !head.regions) return nullptr;
    return &head.regions[object->regionIndex];
}

// Builds one region atom holding an optional rectangle atom, with a child for each side that was
// given, followed by the fit atom. The container 'c' stays the caller's, also after a failure,
// when it may hold part of this tree.
VYStatus AddRegionAtoms(VYAtomContainer c, const SMILRegion* region) {
    VYAtom regi = 0;
    VYStatus err = Insert(c, kParentAtomIsContainer, kMovieMediaRegionAtom, 1, nullptr, 0, &regi);
    if (err) return err;
    const struct {
        OSType type;
        const NumPercent* value;
    } sides[] = {{FourCC("top "), region->top},
                 {FourCC("left"), region->left},
                 {FourCC("ht  "), region->height},
                 {FourCC("wd  "), region->width}};
    bool any = false;
    // The rectangle atom is made when at least one side is present, so a region without any has no
    // empty rectangle in the sample.
    for (const auto& s : sides) any = any || s.value;
    if (any) {
        VYAtom rect = 0;
        err = Insert(c, regi, kMovieMediaFitRect, 1, nullptr, 0, &rect);
        for (const auto& s : sides) {
            // Skips the sides that were not given, and after a first failure skips the rest so
            // that its error is the one returned below.
            if (err || !s.value) continue;
            UInt8 v[4];
            StoreBE32(v, static_cast<UInt32>(s.value->value));
            err = Insert(c, rect, s.type, 1, v, 4);
        }
        if (err) return err;
        // The insertions moved 'regi'; find it again.
        regi = VYFindChildByID(c, kParentAtomIsContainer, kMovieMediaRegionAtom, 1, nullptr);
    }
    static constexpr OSType kFits[] = {FourCC("hidd"), FourCC("fill"), FourCC("meet"), FourCC("scro"),
                                       FourCC("slic")};
    // A missing fit and a value of 5 or more both select entry 0, 'hidd', so the index always
    // stays inside the five-entry table.
    const UInt32 fitIndex = region->fit && *region->fit < 5 ? *region->fit : 0;
    UInt8 fit[4];
    StoreBE32(fit, kFits[fitIndex]);
    return Insert(c, regi, kMovieMediaFit, 1, fit, 4);
}

}  // namespace

const char* SMILLanguageForRegionCode(SInt32 regionCode) {
    // A code outside 0 to 105 falls back to entry 0, "en-us". Inside the table an entry is
    // returned as it stands, placeholders included: code 3 gives "de-de" and code 23 the Cyprus
    // placeholder. Those are spelled ?\? in the source because two question marks and a dash form
    // a trigraph.
    return regionCode >= 0 && regionCode < 106 ? kRegionLanguages[regionCode] : kRegionLanguages[0];
}

// Turns the 'cspd' preference into bits per second by multiplying it by ten. With no preferences
// at all it returns kSMILDefaultBitrate. When the atom is missing or has the wrong size, the
// default connection speed goes through the same conversion.
SInt32 SMILAvailableBitrate() {
    VYAtomContainer prefs = nullptr;
    if (GetVistrelPreferences(&prefs) != kErrNone || !prefs) return kSMILDefaultBitrate;
    SInt32 speed = kSMILDefaultConnectionSpeed;
    if (VYAtom a = VYFindChildByID(prefs, kParentAtomIsContainer, FourCC("cspd"), 1, nullptr)) {
        UInt8 value[4];
        int32_t got = 0;
        if (VYCopyAtomDataToPtr(prefs, a, true, 4, value, &got) == kErrNone && got == 4) {
            int32_t size = 0;
            Ptr data = nullptr;
            VYLockContainer(prefs);
            // The copy above is limited to four bytes, so its count alone may not reveal a longer
            // atom. This second look accepts the value when the atom itself is exactly four bytes.
            // The container is locked because the call yields a pointer into it.
            const bool exact = VYGetAtomDataPtr(prefs, a, &size, &data) == kErrNone && size == 4;
            VYUnlockContainer(prefs);
            if (exact) speed = static_cast<SInt32>(LoadBE32(value));
        }
    }
    ReleaseVistrelPreferences(prefs);
    // The largest stored speed is a special value with its own result, tested before the
    // multiplication so that it does not merge with the ordinary capped speeds below.
    if (speed == 0x7FFFFFFF) return 0x7FFFFFF8;
    // Worked out in 64 bits because the product can pass the 32-bit range: 2880 gives 28800, while
    // 300000000 would give 3000000000 and is held to 0x7FFFFFFF.
    const SInt64 bits = static_cast<SInt64>(speed) * 10;
    return bits > 0x7FFFFFFF ? 0x7FFFFFFF : bits < std::numeric_limits<SInt32>::min() ? 0 : static_cast<SInt32>(bits);
}

// Lays out a data reference that points at no memory: a zeroed handle-sized field, one zero byte,
// then an empty 'data' atom of eight bytes, the size of its own header. With 8-byte handles that
// makes 17 bytes. MakeHandleDataRefToMovie later enlarges the same atom in place, so the two must
// agree on the offsets.
Handle CreateHandleDataRef() {
    constexpr size_t kAddress = sizeof(Handle);
    Handle ref = NewHandleClear(static_cast<Size>(kAddress + 1 + 8));
    if (!ref) return nullptr;
    auto* b = reinterpret_cast<UInt8*>(*ref);
    StoreBE32(b + kAddress + 1, 8);
    StoreBE32(b + kAddress + 5, FourCC("data"));
    return ref;
}

// Makes the two parts that AddMediaSample needs for a movie media sample: the atom container with
// its data and the description of that data. On success the caller owns both. On failure both
// outputs are null and nothing is left to dispose of. The data reference is copied, so it stays
// the caller's.
VYStatus CreateBaseMovieMediaSample(VYAtomContainer* outContainer, Handle* outDescription, Handle dataRef,
                                    OSType dataRefType, UInt8 slti, UInt8 slau, UInt8 slgr, UInt8 play, UInt8 loop,
                                    UInt8 sltr) {
    if (!outContainer || !outDescription || !dataRef) return kErrParam;
    *outContainer = nullptr;
    *outDescription = nullptr;
    Handle description = NewHandleClear(16);
    if (!description) return kErrMemFull;
    // The description is just its header: its own size, 16, and the media type, with the remaining
    // eight bytes zero.
    StoreBE32(*description, 16);
    StoreBE32(*description + 4, kMovieMediaType);
    VYAtomContainer c = nullptr;
    VYStatus err = VYNewAtomContainer(&c);
    const Size refSize = GetHandleSize(dataRef);
    if (err == kErrNone) {
        // The atom's data is the reference type in four bytes followed by the reference itself, so
        // a 50-byte reference makes a 54-byte atom.
        std::string ref(static_cast<size_t>(4 + refSize), '\0');
        StoreBE32(ref.data(), dataRefType);
        std::memcpy(ref.data() + 4, *dataRef, static_cast<size_t>(refSize));
        err = Insert(c, kParentAtomIsContainer, kMovieMediaDataReference, 2, ref.data(),
                     static_cast<int32_t>(ref.size()));
    }
    if (err == kErrNone) {
        UInt8 id[4];
        // Must match the ID of the data reference atom inserted above; it tells the sample which
        // reference to open by default.
        StoreBE32(id, 2);
        err = Insert(c, kParentAtomIsContainer, kMovieMediaDefaultDataRefID, 1, id, 4);
    }
    const std::pair<OSType, UInt8> flags[] = {{kMovieMediaSlaveTime, slti},        {kMovieMediaSlaveAudio, slau},
                                              {kMovieMediaSlaveGraphicsMode, slgr}, {kMovieMediaAutoPlay, play},
                                              {kMovieMediaLoop, loop},              {kMovieMediaSlaveTrackDuration, sltr}};
    // Each flag becomes a one-byte atom of its own. Once an insertion fails the rest are skipped,
    // and the cleanup below sees the first error.
    for (const auto& [type, value] : flags)
        if (err == kErrNone) err = InsertByte(c, type, value);
    if (err) {
        VYDisposeAtomContainer(c);
        DisposeHandle(description);
        return err;
    }
    *outContainer = c;
    *outDescription = description;
    return kErrNone;
}

// Records a picture that is one filled rectangle and writes the 86-byte image description that
// goes with it. On success the caller owns both handles. Sizes of zero or less are refused, and a
// null colour paints black.
VYStatus CreatePenwrightPicture(Handle* outDescription, PicHandle* outPicture, SInt16 height, SInt16 width,
                                const RGBColor* colour) {
    if (!outDescription || !outPicture) return kErrParam;
    *outDescription = nullptr;
    *outPicture = nullptr;
    if (height <= 0 || width <= 0) return kErrParam;
    const Rect frame{0, 0, height, width};
    GWorldPtr world = nullptr;
    if (VYStatus err = NewGWorld(&world, 32, &frame, nullptr, nullptr, 0)) return err;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // The current port and device are global drawing state, so they are saved here and put back on
    // the way out, whether or not the recording worked.
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    const OpenCPicParams params{frame, 72 << 16, 72 << 16, -2, 0, 0};
    PicHandle picture = OpenCPicture(&params);
    // A null picture must not look like success, so a missing drawing error is replaced by
    // kErrMemFull.
    VYStatus err = picture ? kErrNone : (PWError() ? PWError() : kErrMemFull);
    if (picture) {
        RGBForeColor(colour ? colour : &kBlack);
        PaintRect(&frame);
        ClosePicture();
        // Drawing calls return nothing themselves; an error during the recording shows up here,
        // after the picture is closed.
        err = PWError();
    }
    // The old port goes back before the offscreen world is disposed of, so the current port is
    // never one that no longer exists.
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    if (err) {
        KillPicture(picture);
        return err;
    }
    Handle description = NewHandleClear(86);
    if (!description) {
        KillPicture(picture);
        return kErrMemFull;
    }
    // The block was cleared when it was allocated, so the fields not written here are zero. Each
    // number is stored big-endian at a fixed offset; the first is the description's own length and
    // must equal the allocated size.
    auto* d = reinterpret_cast<UInt8*>(*description);
    StoreBE32(d + 0, 86);
    StoreBE32(d + 4, FourCC("pwrw"));
    StoreBE16(d + 16, 1);  // version
    StoreBE32(d + 20, FourCC("brnk"));
    StoreBE32(d + 24, 0x200);  // temporal quality
    StoreBE32(d + 28, 0x200);  // spatial quality
    StoreBE16(d + 32, static_cast<UInt16>(width));
    StoreBE16(d + 34, static_cast<UInt16>(height));
    // 72 pixels per inch in 16.16 fixed point, horizontally and then vertically, matching the
    // resolution the picture was recorded with.
    StoreBE32(d + 36, 0x00480000);
    StoreBE32(d + 40, 0x00480000);
    StoreBE16(d + 48, 1);  // frame count
    StoreBE16(d + 84, 0xFFFF);  // colour table ID -1; the name and depth stay 0
    *outDescription = description;
    *outPicture = picture;
    return kErrNone;
}

// Adds a video track that shows one filled picture for the given duration, in the movie's time
// scale. Each step runs when the previous ones succeeded, so 'err' holds the first failure. On
// failure the track is removed from the movie again and null is returned. The error pointer may be
// null.
Track CreatePWPictTrack(Movie movie, SInt16 height, SInt16 width, const RGBColor* colour, TimeValue duration,
                        VYStatus* error) {
    VYStatus scratch = kErrNone;
    VYStatus& err = error ? *error : scratch;
    err = kErrNone;
    Handle description = nullptr;
    PicHandle picture = nullptr;
    err = CreatePenwrightPicture(&description, &picture, height, width, colour);
    Track track = nullptr;
    Media media = nullptr;
    Handle ref = nullptr;
    if (err == kErrNone) {
        track = NewMovieTrack(movie, static_cast<Fixed>(width) << 16, static_cast<Fixed>(height) << 16, 0);
        if (!track) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    if (err == kErrNone) {
        // The media's own data reference is an empty in-memory one, so the sample is kept in
        // memory and no file is needed.
        ref = CreateHandleDataRef();
        if (!ref) err = kErrMemFull;
    }
    if (err == kErrNone) {
        // The media takes the movie's time scale, which is why the same 'duration' serves as
        // sample, media and track time below.
        media = NewTrackMedia(track, FourCC("vide"), GetMovieTimeScale(movie), ref, kHandleDataRefType);
        if (!media) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    if (err == kErrNone) err = BeginMediaEdits(media);
    if (err == kErrNone) {
        Handle data = reinterpret_cast<Handle>(picture);
        err = AddMediaSample(media, data, 0, static_cast<UInt32>(GetHandleSize(data)), duration, description, 1, 0,
                             nullptr);
        if (err == kErrNone) err = InsertMediaIntoTrack(track, 0, 0, duration, kRateOne);
        // Runs even when adding the sample failed, because each successful BeginMediaEdits must be
        // closed. Its result counts when nothing failed earlier.
        const VYStatus ended = EndMediaEdits(media);
        if (err == kErrNone) err = ended;
    }
    // The picture, its description and the reference were working copies for the calls above and
    // are released on success and failure alike.
    DisposeHandle(ref);
    DisposeHandle(description);
    KillPicture(picture);
    if (err != kErrNone) {
        if (track) DisposeMovieTrack(track);
        return nullptr;
    }
    return track;
}

Movie CreatePWPictMovie(SInt16 height, SInt16 width, const RGBColor* colour, TimeValue duration,
                        VYTimeScale timeScale) {
    Movie movie = NewMovie(0);
    if (!movie) return nullptr;
    // The scale has to be set before the track is made: the track's media copies it, and
    // 'duration' is counted in it. At a scale of 600, a duration of 1200 is two seconds. A scale
    // of zero or less leaves the movie's default.
    if (timeScale > 0) SetMovieTimeScale(movie, timeScale);
    if (!CreatePWPictTrack(movie, height, width, colour, duration)) {
        DisposeMovie(movie);
        return nullptr;
    }
    return movie;
}

// Makes one red picture track per anchor, placed over the region, and returns them in a track list
// that the caller owns. If an anchor fails, the tracks already made are taken out of the movie, so
// the result is the whole list or none of it.
VYStatus CreateAnchorTracks(SMILBuildContext* context, SInt32 anchorCount, const SMILAnchor* anchors, SInt32 top,
                            SInt32 left, const SInt32* height, const SInt32* width, SInt16 layer, Handle* outTracks) {
    if (!outTracks) return kErrParam;
    *outTracks = nullptr;
    Handle list = nullptr;
    VYStatus err = kErrNone;
    const VYTimeScale scale = GetMovieTimeScale(context->movie);
    for (SInt32 i = 0; i < anchorCount && err == kErrNone; ++i) {
        const SMILAnchor& a = anchors[i];
        Rect r{};
        bool has = true;
        if (a.coords) {
            r = *a.coords;
            // Anchor coordinates count from the region's corner, and the offset turns them into
            // movie coordinates. For a region at left 100, top 50, an anchor with left 20, top 10,
            // right 60, bottom 30 becomes left 120, top 60, right 160, bottom 80.
            OffsetRect(&r, static_cast<int16_t>(left), static_cast<int16_t>(top));
        } else if (height && width) {
            // An anchor without coordinates covers the whole region, which needs both the height
            // and the width; with either missing it gets no track.
            r = Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + *height),
                     static_cast<int16_t>(left + *width)};
        } else {
            has = false;
        }
        Track track = nullptr;
        if (has && r.bottom > r.top && r.right > r.left) {
            // The duration passed is the time scale itself, one second; CreatePWPictTrack reports
            // its failure through 'err', so leaving the loop still reaches the cleanup.
            track = CreatePWPictTrack(context->movie, static_cast<SInt16>(r.bottom - r.top),
                                      static_cast<SInt16>(r.right - r.left), &kRed, scale, &err);
            if (!track) break;
            SetTrackLayer(track, layer);
            MatrixRecord m;
            SetIdentityMatrix(&m);
            // The picture is drawn from 0,0, so its place comes from the matrix. In the example of
            // an anchor 40 wide and 20 high, the track is moved by 120 and 60.
            TranslateMatrix(&m, static_cast<Fixed>(r.left) << 16, static_cast<Fixed>(r.top) << 16);
            SetTrackMatrix(track, &m);
            if (a.href) {
                Handle link = nullptr;
                // Relative links are resolved against the base URL before the show and target are
                // worked in, since both steps change the link's text and the second builds on the
                // full address.
                err = ExpandURLIfRelative(a.href, context->baseURL, &link);
                if (err == kErrNone && a.show) err = interpretShowForHREF(link, *a.show, a.target);
                if (err == kErrNone) err = SetTrackHREFUserData(track, link);
                DisposeHandle(link);
            }
            VYAtomContainer props = nullptr;
            if (err == kErrNone) err = PropertyContainer(GetTrackMedia(track), kTrackOpacityAtomType, &props);
            if (err == kErrNone) {
                const UInt8 opaque = 0;
                err = Insert(props, kParentAtomIsContainer, kTrackOpacityAtomType, 1, &opaque, 1);
                if (err == kErrNone) err = SetMediaPropertyAtom(GetTrackMedia(track), props);
            }
            VYDisposeAtomContainer(props);
        } else if (has) {
            has = false;  // an empty rectangle makes no track
        }
        // Also called with a null track, so that list entry i goes on belonging to anchors[i].
        // Readers of the list must therefore test each entry for null.
        if (err == kErrNone) err = AddToTrackList(&list, track);
        // The list is cleaned up after the loop. A track that did not get into it would be missed
        // there, and a count of at most i shows that this one did not.
        if (err != kErrNone && track && GetTrackListCount(list) <= i) DisposeMovieTrack(track);
    }
    if (err != kErrNone) {
        const SInt32 made = list ? GetTrackListCount(list) : 0;
        for (SInt32 i = 0; i < made; ++i)
            if (Track t = GetTrackListTrack(list, i)) DisposeMovieTrack(t);
        DisposeHandle(list);
        return err;
    }
    *outTracks = list;
    return kErrNone;
}

// Builds one movie media track for a media object. The object's source is opened by the sample,
// not by the track: the track's media holds a small atom container, and the reference to the
// source lies inside it. On failure the track is removed and null returned; an error pointer may
// be null.
Track NewMovieTrackFromMediaObject(SMILBuildContext* context, SMILMediaObject* object, Boolean followsParentTime,
                                   Boolean slaveAudio, Boolean autoPlay, Boolean loop, Boolean useObjectDuration,
                                   VYStatus* error) {
    VYStatus scratch = kErrNone;
    VYStatus& err = error ? *error : scratch;
    err = kErrNone;
    Movie movie = context->movie;
    const VYTimeScale scale = GetMovieTimeScale(movie);
    const bool audio = object->element == kSMILElementAudio;
    Handle src = nullptr;
    OSType srcType = 0;
    err = CreateDataRefFromURL(object->src ? object->src : "", context->baseURL, kURLType, &src, &srcType);
    // The MIME type is attached to URL references alone. Its length must fit the one byte stored
    // in front of the text, so a type of 256 bytes or more is left out without an error.
    if (err == kErrNone && srcType == kURLType && object->type && std::strlen(object->type) < 256) {
        const size_t n = std::strlen(object->type);
        UInt8 atom[9 + 255];
        // The size counts the 8-byte header, the length byte and the text: "audio/mpeg" has 10
        // characters, which makes an atom of 19 bytes.
        StoreBE32(atom, static_cast<UInt32>(n + 9));
        StoreBE32(atom + 4, FourCC("mime"));
        atom[8] = static_cast<UInt8>(n);
        std::memcpy(atom + 9, object->type, n);
        err = PtrAndHand(atom, src, static_cast<Size>(n + 9));
    }
    Handle own = nullptr;
    if (err == kErrNone) {
        // Holds the sample itself. It is separate from 'src', which says where the presented media
        // is and goes into the sample as data.
        own = CreateHandleDataRef();
        if (!own) err = kErrMemFull;
    }
    Track track = nullptr;
    Media media = nullptr;
    if (err == kErrNone) {
        // Sound gets an empty frame. Other media start at 320 by 240, since the size of what the
        // source contains has not been read here.
        track = audio ? NewMovieTrack(movie, 0, 0, kFullVolume) : NewMovieTrack(movie, 320 << 16, 240 << 16, kFullVolume);
        if (!track) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    if (err == kErrNone) {
        media = NewTrackMedia(track, kMovieMediaType, scale, own, kHandleDataRefType);
        if (!media) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    if (err == kErrNone) SetMediaPlayHints(media, kPlayHintNoScrub, kPlayHintNoScrub);

    // The sample: the base atoms, then the optional ones in their order.
    VYAtomContainer sample = nullptr;
    Handle description = nullptr;
    // The last argument is the reverse of useObjectDuration: text and images, which bring their
    // own duration, do not tie the track's duration to the source.
    if (err == kErrNone)
        err = CreateBaseMovieMediaSample(&sample, &description, src, srcType, followsParentTime, slaveAudio, 1,
                                         autoPlay, loop, useObjectDuration ? 0 : 1);
    if (err == kErrNone && object->type) err = InsertText(sample, kMovieMediaUseMIMEType, object->type);
    if (err == kErrNone && object->title) err = InsertText(sample, kMovieMediaTitle, object->title);
    if (err == kErrNone && object->alt) err = InsertText(sample, kMovieMediaAltText, object->alt);
    if (err == kErrNone && object->preroll) {
        UInt8 v[4];
        StoreBE32(v, static_cast<UInt32>(*object->preroll));
        err = Insert(sample, kParentAtomIsContainer, kMovieMediaPrerollTime, 1, v, 4);
    }
    // Computed even without a clip begin, when it is 0, because the clip's length below is
    // measured from it.
    const double clipBegin = ClipSeconds(object->clipBegin);
    if (err == kErrNone && object->clipBegin)
        err = InsertClip(sample, kMovieMediaClipBegin, UnsignedUnits(clipBegin, scale), scale);
    // The sample stores a length, not an end time. A clip from 5 to 12 seconds at a scale of 600
    // is written as begin 3000 and duration 4200. Without a clip end no duration atom is written.
    if (err == kErrNone && object->clipEnd) {
        // A clip end before its begin leaves nothing to play.
        const double seconds = ClipSeconds(object->clipEnd) - clipBegin;
        err = InsertClip(sample, kMovieMediaClipDuration, UnsignedUnits(seconds > 0 ? seconds : 0, scale), scale);
    }
    // When the object does not say, frame stepping is on for everything but audio.
    if (err == kErrNone) err = InsertByte(sample, kMovieMediaEnableFrameStepping, object->step ? *object->step : !audio);
    // Audio has no place on the screen, so its region is ignored, and with it the background
    // colour.
    const SMILRegion* region = audio ? nullptr : RegionOf(context, object);
    if (err == kErrNone && region) err = AddRegionAtoms(sample, region);
    if (err == kErrNone && region && region->backgroundColor) {
        UInt8 rgb[6];
        StoreBE16(rgb, region->backgroundColor->red);
        StoreBE16(rgb + 2, region->backgroundColor->green);
        StoreBE16(rgb + 4, region->backgroundColor->blue);
        err = Insert(sample, kParentAtomIsContainer, kMovieMediaBackgroundColor, 1, rgb, 6);
    }

    // The media's 'inst' property.
    VYAtomContainer props = nullptr;
    if (err == kErrNone) err = PropertyContainer(media, kMovieMediaInstantiation, &props);
    if (err == kErrNone) {
        // Six bytes: the instantiation flag, a zero byte and a big-endian bit rate, which is 0
        // when the object gives none. The object's own flag wins over the one for the whole file.
        UInt8 inst[6] = {};
        inst[0] = object->immediateInstantiation ? *object->immediateInstantiation
                                                 : context->file->immediateInstantiation;
        StoreBE32(inst + 2, object->bitrate ? static_cast<UInt32>(*object->bitrate) : 0);
        err = Insert(props, kParentAtomIsContainer, kMovieMediaInstantiation, 1, inst, 6);
        if (err == kErrNone) err = SetMediaPropertyAtom(media, props);
    }

    // The sample's duration.
    TimeValue duration = 10 * scale;
    // Text and images use their stated duration first; otherwise a fixed end time is used. An end
    // that waits for an event has no known time, so the ten-second default stays. An image with a
    // duration of 5 seconds at a scale of 600 gets 3000.
    if (useObjectDuration && object->dur)
        duration = DurationUnits(*object->dur, scale);
    else if (object->end && !object->end->isEvent)
        duration = DurationUnits(object->end->seconds, scale);
    if (err == kErrNone) err = BeginMediaEdits(media);
    if (err == kErrNone) {
        err = AddMediaSample(media, sample, 0, static_cast<UInt32>(GetHandleSize(sample)), duration, description, 1,
                             0, nullptr);
        if (err == kErrNone) err = InsertMediaIntoTrack(track, 0, 0, duration, kRateOne);
        if (err == kErrNone && object->chapter) {
            Handle text = HandleOfText(object->chapter, false);
            // The literal is split after \xA9 because the 'c' that follows is itself a hexadecimal
            // digit and would be read as part of the escape.
            err = text ? AddUserDataText(GetTrackUserData(track), text, FourCC("\xA9" "chp"), 1, 0) : kErrMemFull;
            DisposeHandle(text);
        }
        const VYStatus ended = EndMediaEdits(media);
        if (err == kErrNone) err = ended;
    }
    VYDisposeAtomContainer(sample);
    VYDisposeAtomContainer(props);
    DisposeHandle(description);
    DisposeHandle(own);
    DisposeHandle(src);
    if (err != kErrNone) {
        // Disposing of the track also takes it out of the movie, so a failed object leaves no
        // empty track behind.
        if (track) DisposeMovieTrack(track);
        return nullptr;
    }
    return track;
}

// Adds a media object's track, then its link, graphics mode, layer and anchor tracks, and finally
// one element record for each track made. The object's own record comes before those of its
// anchors. An error in these later steps is returned and stops the build, unlike a track that
// could not be made at all.
VYStatus AddMediaObjectToMovie(SMILBuildContext* context, SMILContainer* container, MediaElementArray array) {
    SMILMediaObject* object = container->body.mediaObject;
    if (!object) return kErrNone;
    const bool indefinite = object->repeat == 0;
    const Boolean loop = indefinite;
    // An object that repeats without end is looped by the sample itself and runs on its own clock.
    // Others follow the parent's time unless attachTimebase says otherwise.
    const Boolean slti = indefinite ? 0 : (object->attachTimebase ? *object->attachTimebase : 1);
    const Boolean useObjectDuration = object->element == kSMILElementText || object->element == kSMILElementImg;
    Track track = NewMovieTrackFromMediaObject(context, object, slti, 1, 0, loop, useObjectDuration);
    if (!track) return kErrNone;  // the object adds nothing; the build goes on

    VYStatus err = kErrNone;
    if (object->href) {
        Handle link = nullptr;
        err = ExpandURLIfRelative(object->href, context->baseURL, &link);
        if (err == kErrNone) err = interpretShowForHREF(link, object->show, object->target);
        if (err == kErrNone) err = SetTrackHREFUserData(track, link);
        DisposeHandle(link);
    }
    if (err == kErrNone && object->compositeMode) {
        // -1 means "leave the track's mode alone". Blend and transparent colour need an operand,
        // so without a colour they too leave it unset.
        SInt32 mode = -1;
        const RGBColor* colour = object->compositeMode->color;
        switch (object->compositeMode->mode) {
            case kSMILCompositeBlend: mode = colour ? 0x20 : -1; break;
            case kSMILCompositeTransparentColor: mode = colour ? 0x24 : -1; break;
            case kSMILCompositeAlpha:
            case kSMILCompositeStraightAlpha: mode = 0x100; break;
            case kSMILCompositePremultipliedWhiteAlpha: mode = 0x101; break;
            case kSMILCompositePremultipliedBlackAlpha: mode = 0x102; break;
            case kSMILCompositeStraightAlphaBlend: mode = 0x104; break;
            default: break;  // copy, none and direct set nothing
        }
        if (mode >= 0) {
            if (ComponentInstance handler = GetMediaHandler(GetTrackMedia(track))) {
                const VYStatus r = MediaSetGraphicsMode(handler, mode, colour);
                // A handler that does not implement the call is accepted and the track keeps its
                // mode; other errors stop the object.
                if (r != kErrNone && r != kErrBadComponentSelector) err = r;
            }
        }
    }
    const SMILRegion* region = RegionOf(context, object);
    if (err == kErrNone && region) {
        // The z-index is negated to become the layer, so a z-index of 3 gives layer -3. The
        // anchors below are put one layer lower, here -4, and must be read from the track after
        // this line has set it.
        if (region->zIndex) SetTrackLayer(track, static_cast<SInt16>(-*region->zIndex));
        if (object->anchorCount > 0) {
            const SInt32 height = region->height ? region->height->value : 0;
            const SInt32 width = region->width ? region->width->value : 0;
            err = CreateAnchorTracks(context, object->anchorCount, object->anchors,
                                     region->top ? region->top->value : 0, region->left ? region->left->value : 0,
                                     region->height ? &height : nullptr, region->width ? &width : nullptr,
                                     static_cast<SInt16>(GetTrackLayer(track) - 1), &object->anchorTracks);
        }
    }
    if (err != kErrNone) {
        // Needed because the track is already in the movie. No element record refers to it yet, so
        // removing it leaves the array consistent.
        DisposeMovieTrack(track);
        return err;
    }
    // The ID is kept on the object so that later steps can find the track without holding a
    // pointer to it.
    object->trackID = static_cast<UInt32>(GetTrackID(track));
    err = AppendElementRecord(array, track);
    const SInt32 anchors = object->anchorTracks ? GetTrackListCount(object->anchorTracks) : 0;
    // The list may hold null entries for anchors that have no area; they get no record.
    for (SInt32 i = 0; i < anchors && err == kErrNone; ++i)
        if (Track a = GetTrackListTrack(object->anchorTracks, i)) err = AppendElementRecord(array, a);
    return err;
}

// Walks the container tree depth first, in document order, so tracks and element records are made
// in that order. A container that fails its system tests is left out with everything inside it,
// and this counts as success.
VYStatus AddContainerToMovie(SMILBuildContext* context, SMILContainer* container, MediaElementArray array) {
    if (!ContainerPassesSystemAttributeTests(context, container)) return kErrNone;
    auto children = [&](SMILContainer* list, SInt32 count) -> VYStatus {
        for (SInt32 i = 0; i < count; ++i)
            if (VYStatus err = AddContainerToMovie(context, &list[i], array)) return err;
        return kErrNone;
    };
    switch (container->element) {
        case kSMILElementSwitch: {
            SMILSwitch* s = container->body.switchElement;
            if (!s) return kErrNone;
            // A switch contributes at most one child. An index outside the children means that
            // none was suitable and nothing is added. The chosen child goes through this function
            // again, so it may itself be a group.
            const SInt32 selected = SelectSwitchChild(context, s);
            return selected >= 0 && selected < s->childCount ? AddContainerToMovie(context, &s->children[selected], array)
                                                             : kErrNone;
        }
        case kSMILElementPar: return container->body.par ? children(container->body.par->children, container->body.par->childCount) : kErrNone;
        case kSMILElementSeq: return container->body.seq ? children(container->body.seq->children, container->body.seq->childCount) : kErrNone;
        default:
            return IsSMILMediaElement(container->element) ? AddMediaObjectToMovie(context, container, array) : kErrNone;
    }
}

// Adds the filled picture behind the presentation and clips the movie to its layout. It must run
// after the media tracks exist, since a missing root size is taken from their natural bounds. An
// error can be reported after the track was made, so callers check the error before using the
// track.
Track AddBackgroundToMovie(Movie movie, const SMILHead* head, VYStatus* error) {
    Rect natural{};
    GetMovieNaturalBoundsRect(movie, &natural);
    const bool given = head->rootLayoutHeight && head->rootLayoutWidth;
    // Each side falls back separately: a layout giving just a width of 400, over tracks that reach
    // down to 240, gives a background of 400 by 240.
    const SInt32 height = head->rootLayoutHeight ? *head->rootLayoutHeight : natural.bottom;
    const SInt32 width = head->rootLayoutWidth ? *head->rootLayoutWidth : natural.right;
    VYStatus err = kErrNone;
    Track track = nullptr;
    // Picture sizes are 16-bit, so a side that is not between 1 and 32767 gives no background
    // track. That is not an error, and the clip is still set.
    if (height > 0 && width > 0 && height <= 0x7FFF && width <= 0x7FFF) {
        const RGBColor* colour = head->rootLayoutBackgroundColor ? head->rootLayoutBackgroundColor : &kBlack;
        track = CreatePWPictTrack(movie, static_cast<SInt16>(height), static_cast<SInt16>(width), colour,
                                  GetMovieTimeScale(movie), &err);
        if (track) SetTrackLayer(track, kSMILBackgroundLayer);
    }
    if (err == kErrNone) {
        Rect clip{0, 0, static_cast<int16_t>(std::min<SInt32>(height, 0x7FFF)),
                  static_cast<int16_t>(std::min<SInt32>(width, 0x7FFF))};
        if (!given) {
            // The bounds are read again because the background track just added may have changed
            // them.
            GetMovieNaturalBoundsRect(movie, &natural);
            clip = Rect{0, 0, natural.bottom, natural.right};
        }
        RgnHandle rgn = NewRgn();
        if (!rgn) {
            err = kErrMemFull;
        } else {
            RectRgn(rgn, &clip);
            if (RgnHandle existing = GetMovieClipRgn(movie)) {
                // The new clip is the overlap with the one the movie already has, so this step can
                // narrow the visible area but not widen it. The existing region was handed over as
                // a copy and is disposed of here.
                SectRgn(rgn, existing, rgn);
                DisposeRgn(existing);
            }
            SetMovieClipRgn(movie, rgn);
            DisposeRgn(rgn);
        }
    }
    if (error) *error = err;
    return track;
}

VYStatus CreateNextText(const char* next, Handle* outText) {
    if (!next || !outText) return kErrParam;
    *outText = nullptr;
    std::string text = next;
    VYAtomContainer parsed = nullptr;
    // A text that parses as a link but has no target gets the target "myself": "a.mov" becomes
    // "<a.mov> T<myself>". Text that does not parse, or that names its own target, is passed on
    // unchanged.
    if (VYParseTextHREF(next, static_cast<SInt32>(text.size()), nullptr, &parsed) == kErrNone && parsed &&
        !VYFindChildByID(parsed, kParentAtomIsContainer, kLinkTargetAtomType, 1, nullptr)) {
        text = text[0] == '<' ? text + "T<myself>" : "<" + text + "> T<myself>";
    }
    VYDisposeAtomContainer(parsed);
    *outText = HandleOfText(text.c_str(), true);
    return *outText ? kErrNone : kErrMemFull;
}

// Writes the head's meta entries and the file's playback settings into the movie's user data. It
// may also replace context->baseURL, so it has to run before any source or link is resolved. It
// stops at the first error, and items already written stay in the movie.
VYStatus ProcessMetaData(SMILBuildContext* context, Movie movie) {
    UserData ud = GetMovieUserData(movie);
    if (!ud) return kErrParam;
    const SMILFile* file = context->file;
    static constexpr struct {
        const char* name;
        OSType type;
        bool text;
    } kMetas[] = {
        {"title", FourCC("name"), false},
        {"name", FourCC("name"), false},
        {"full-name", FourCC("\xA9" "nam"), true},
        {"author", FourCC("\xA9" "aut"), true},
        {"copyright", FourCC("\xA9" "cpy"), true},
        {"information", FourCC("\xA9" "inf"), true},
        {"base", FourCC("burl"), false},
    };
    constexpr char kUserDataPrefix[] = "vy-userdata-";
    constexpr size_t kPrefix = sizeof kUserDataPrefix - 1;
    VYStatus err = kErrNone;
    for (SInt32 i = 0; i < file->head.metaCount && file->head.metas && err == kErrNone; ++i) {
        const SMILMeta& meta = file->head.metas[i];
        if (!meta.name || !meta.content) continue;
        const size_t n = std::strlen(meta.name);
        OSType type = 0;
        bool text = true;
        bool base = false;
        for (const auto& m : kMetas) {
            // The comparison covers the length of the document's name, so a shortened name also
            // matches: "info" selects "information". The first match wins, which makes the order
            // of the table matter.
            if (std::strncmp(m.name, meta.name, n) == 0 && std::strlen(m.name) >= n) {
                type = m.type;
                text = m.text;
                base = m.type == FourCC("burl");
                break;
            }
        }
        // Names that are not in the table can still choose their own type when exactly three bytes
        // follow the 12-byte prefix. "vy-userdata-wrt" gives the bytes A9 77 72 74, that is the
        // sign \xA9 followed by "wrt".
        if (!type && n == kPrefix + 3 && std::strncmp(meta.name, kUserDataPrefix, kPrefix) == 0) {
            const auto* c = reinterpret_cast<const UInt8*>(meta.name + kPrefix);
            type = (OSType{0xA9} << 24) | (OSType{c[0]} << 16) | (OSType{c[1]} << 8) | c[2];
        }
        if (!type) continue;
        Handle content = HandleOfText(meta.content, false);
        if (!content) {
            err = kErrMemFull;
            break;
        }
        // Entries marked as text are stored through the call that takes a language code, the
        // others as raw bytes.
        err = text ? AddUserDataText(ud, content, type, 1, 0) : AddUserData(ud, content, type);
        DisposeHandle(content);
        if (err == kErrNone && base) {
            Handle url = HandleOfText(meta.content, true);
            if (!url) {
                err = kErrMemFull;
            } else {
                // The new base is allocated before the old one is let go, so the context has a
                // valid base URL even when memory runs out. From here on relative addresses
                // resolve against this one.
                DisposeHandle(context->baseURL);
                context->baseURL = url;
            }
        }
    }
    if (err == kErrNone && file->fullscreen != kSMILFullscreenFalse) {
        UInt8 ptv[8] = {};
        // Eight bytes: the fullscreen setting minus one as a 16-bit big-endian number, zeros, and
        // a final byte of 1.
        StoreBE16(ptv, static_cast<UInt16>(static_cast<SInt16>(file->fullscreen) - 1));
        ptv[7] = 1;
        // An index one past the present count appends a new item instead of overwriting one that
        // is already there.
        err = SetUserDataItem(ud, ptv, sizeof ptv, FourCC("ptv "), CountUserDataType(ud, FourCC("ptv ")) + 1);
    }
    if (err == kErrNone && file->autoplay) {
        const UInt8 one = 1;
        err = SetUserDataItem(ud, &one, 1, FourCC("play"), CountUserDataType(ud, FourCC("play")) + 1);
    }
    if (err == kErrNone && file->next) {
        Handle next = nullptr;
        err = CreateNextText(file->next, &next);
        if (err == kErrNone) err = AddUserData(ud, next, FourCC("next"));
        DisposeHandle(next);
    }
    if (err == kErrNone) {
        const UInt8 mode = static_cast<UInt8>(file->chapterMode);
        err = SetUserDataItem(ud, &mode, 1, FourCC("chmd"), CountUserDataType(ud, FourCC("chmd")) + 1);
    }
    return err;
}

// Returns the MIME types as strings that each end in a zero, with one more zero closing the list,
// so a reader stops at the first empty string. The types of the 'hmov' importer come first, then
// those of the other importers. Duplicates are kept. The result is null if the handle cannot be
// allocated.
Handle BuildSupportedMIMETypeList() {
    std::string list;
    ComponentDescription hmov{kMovieImportType, FourCC("hmov"), 0, 0, 0};
    Handle strings = nullptr;
    Component first = FindNextComponent(nullptr, &hmov);
    bool fromImporter = false;
    if (first && GetComponentPublicResource(first, FourCC("STR#"), 10, &strings) == kErrNone && strings) {
        // A string list: a 16-bit count, then length-prefixed strings.
        const auto* b = reinterpret_cast<const UInt8*>(*strings);
        const size_t size = static_cast<size_t>(GetHandleSize(strings));
        const size_t count = size >= 2 ? LoadBE16(b) : 0;
        size_t at = 2;
        for (size_t i = 0; i < count && at < size; ++i) {
            const size_t n = b[at];
            // The string's length comes from the data, so it is checked against the handle's size
            // before it is read. The strings before a cut-off one are kept.
            if (at + 1 + n > size) break;
            list.append(reinterpret_cast<const char*>(b + at + 1), n).push_back('\0');
            at += 1 + n;
            fromImporter = true;
        }
    }
    DisposeHandle(strings);
    // Stands in when the importer is absent or its list yields no string, so the result names at
    // least one type.
    if (!fromImporter) list.append("video/vistrel").push_back('\0');
    ComponentDescription any{kMovieImportType, 0, 0, 0x4000, 0x4000};
    for (Component c = FindNextComponent(nullptr, &any); c; c = FindNextComponent(c, &any)) {
        VYAtomContainer mimes = nullptr;
        if (GetComponentPublicResource(c, FourCC("mime"), 1, &mimes) != kErrNone || !mimes) continue;
        if (VYValidateAtomContainer(mimes) == kErrNone) {
            const int16_t count = VYCountChildrenOfType(mimes, kParentAtomIsContainer, FourCC("mime"));
            for (int16_t i = 1; i <= count; ++i) {
                const VYAtom a = VYFindChildByIndex(mimes, kParentAtomIsContainer, FourCC("mime"), i, nullptr);
                int32_t size = 0;
                Ptr data = nullptr;
                VYLockContainer(mimes);
                if (a && VYGetAtomDataPtr(mimes, a, &size, &data) == kErrNone && size > 0) {
                    std::string_view v(data, static_cast<size_t>(size));
                    // The text ends at its first zero byte, if it has one; a zero kept inside
                    // would look like the end of an entry.
                    list.append(v.substr(0, v.find('\0'))).push_back('\0');
                }
                VYUnlockContainer(mimes);
            }
        }
        DisposeHandle(mimes);
    }
    list.push_back('\0');
    Handle h = NewHandle(static_cast<Size>(list.size()));
    if (h) std::memcpy(*h, list.data(), list.size());
    return h;
}

// Flattens the movie into memory and wraps the bytes in a handle data reference, so a sample can
// carry a whole movie inside itself. The caller owns the reference and the movie is left as it
// was.
VYStatus MakeHandleDataRefToMovie(Movie movie, Handle* outDataRef) {
    if (!movie || !outDataRef) return kErrParam;
    *outDataRef = nullptr;
    Handle bytes = NewHandle(0);
    if (!bytes) return kErrMemFull;
    VYStatus err = PutMovieIntoHandle(movie, bytes);
    Handle ref = err == kErrNone ? CreateHandleDataRef() : nullptr;
    if (err == kErrNone && !ref) err = kErrMemFull;
    if (err == kErrNone) {
        // The movie's bytes travel in the reference's 'data' atom.
        const Size size = GetHandleSize(bytes);
        const size_t at = sizeof(Handle) + 1;
        // The atom's size field has 32 bits and counts its 8-byte header, so the largest movie
        // that fits is 8 bytes short of the field's maximum.
        if (static_cast<UInt64>(size) > 0xFFFFFFFFull - 8) err = kErrValueTooLargeFor32;
        if (err == kErrNone) err = VYSetHandleSize(ref, static_cast<Size>(at + 8 + static_cast<size_t>(size)));
        if (err == kErrNone) {
            // The offset is that of the empty 'data' atom made by CreateHandleDataRef. Its type is
            // already in place, so just the size is rewritten. A movie of 1000 bytes gives 1008.
            StoreBE32(*ref + at, static_cast<UInt32>(size + 8));
            std::memcpy(*ref + at + 8, *bytes, static_cast<size_t>(size));
        }
    }
    DisposeHandle(bytes);
    if (err != kErrNone) {
        DisposeHandle(ref);
        return err;
    }
    *outDataRef = ref;
    return kErrNone;
}

// Embeds the child as a track at the start of the parent, with its data held in the sample itself.
// The child follows the parent's time, sound and graphics and neither starts by itself nor loops.
// Neither movie is disposed of here.
VYStatus PutMovieIntoMovieAsMovieTrack(Movie parentMovie, Movie childMovie) {
    if (!parentMovie || !childMovie) return kErrParam;
    Handle childRef = nullptr;
    VYStatus err = MakeHandleDataRefToMovie(childMovie, &childRef);
    VYAtomContainer sample = nullptr;
    Handle description = nullptr;
    if (err == kErrNone)
        err = CreateBaseMovieMediaSample(&sample, &description, childRef, kHandleDataRefType, 1, 1, 1, 0, 0, 1);
    Rect box{};
    GetMovieBox(childMovie, &box);
    const VYTimeScale scale = GetMovieTimeScale(parentMovie);
    const VYTimeScale childScale = GetMovieTimeScale(childMovie);
    // Converts through seconds, since the two movies may count time differently: 1200 units at a
    // child scale of 600 are two seconds, or 2000 units at a parent scale of 1000. A child scale
    // that is not positive gives one unit.
    TimeValue duration = childScale > 0 ? DurationUnits(static_cast<double>(GetMovieDuration(childMovie)) / childScale, scale) : 1;
    Track track = nullptr;
    Media media = nullptr;
    Handle own = nullptr;
    if (err == kErrNone) {
        track = NewMovieTrack(parentMovie, static_cast<Fixed>(box.right - box.left) << 16,
                              static_cast<Fixed>(box.bottom - box.top) << 16, kFullVolume);
        own = CreateHandleDataRef();
        if (!track || !own) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    if (err == kErrNone) {
        media = NewTrackMedia(track, kMovieMediaType, scale, own, kHandleDataRefType);
        if (!media) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    if (err == kErrNone) err = BeginMediaEdits(media);
    if (err == kErrNone) {
        err = AddMediaSample(media, sample, 0, static_cast<UInt32>(GetHandleSize(sample)), duration, description, 1,
                             0, nullptr);
        if (err == kErrNone) err = InsertMediaIntoTrack(track, 0, 0, duration, kRateOne);
        const VYStatus ended = EndMediaEdits(media);
        if (err == kErrNone) err = ended;
    }
    VYDisposeAtomContainer(sample);
    DisposeHandle(description);
    DisposeHandle(own);
    DisposeHandle(childRef);
    if (err != kErrNone && track) DisposeMovieTrack(track);
    return err;
}

namespace {

// The bytes of atoms a media object's tracks take before their element times: a track with its
// sample's atom container and the texts it copies (measured about 1.2 KB for a short src), and the
// same for each anchor's track.
constexpr SInt64 kTrackAtomBytes = 2048;

SInt64 TextBytes(const char* text) {
    return text ? static_cast<SInt64>(std::strlen(text)) : 0;
}

// What the presentation's tracks will take, summed over every media object in the body (switch
// children and those failing their tests included: an upper bound).
SInt64 TrackAtomBytes(const SMILContainer* containers, SInt32 count) {
    SInt64 bytes = 0;
    for (SInt32 i = 0; i < count && containers; ++i) {
        const SMILContainer& c = containers[i];
        // An empty body has nothing to count, and testing it once here lets the branches below use
        // their own member without another test.
        if (!c.body.any) continue;
        if (IsSMILMediaElement(c.element)) {
            const SMILMediaObject* m = c.body.mediaObject;
            bytes += kTrackAtomBytes + 2 * TextBytes(m->src) + TextBytes(m->href) + TextBytes(m->target) +
                     TextBytes(m->type) + TextBytes(m->title) + TextBytes(m->alt) + TextBytes(m->chapter);
            for (SInt32 a = 0; a < m->anchorCount && m->anchors; ++a)
                bytes += kTrackAtomBytes + TextBytes(m->anchors[a].href);
        } else if (c.element == kSMILElementPar) {
            bytes += TrackAtomBytes(c.body.par->children, c.body.par->childCount);
        } else if (c.element == kSMILElementSeq) {
            bytes += TrackAtomBytes(c.body.seq->children, c.body.seq->childCount);
        } else if (c.element == kSMILElementSwitch) {
            bytes += TrackAtomBytes(c.body.switchElement->children, c.body.switchElement->childCount);
        }
        // Once the bound is passed the exact total no longer matters. The sum goes back up through
        // the recursion, so the outer loops stop as well.
        if (bytes > kSMILMostAtomBytes) break;
    }
    return bytes;
}

}  // namespace

// Builds the whole presentation into the movie: base URL and limits, metadata, media tracks,
// timing, background, and last the element array, which is stored on a track. The order matters
// because each step uses what the one before it left in the context or the array. On an error the
// caller keeps the movie, which may then be partly built.
VYStatus BuildMovie(SMILFile* file, Movie movie, Handle dataRef, OSType dataRefType) {
    if (!file || !movie) return kErrParam;
    MediaElementArray array = NewHandle(0);
    if (!array) return kErrMemFull;
    SMILBuildContext context{};
    context.file = file;
    context.movie = movie;
    context.dataRef = dataRef;
    context.dataRefType = dataRefType;
    VYStatus err = dataRef ? CreateBaseURLFromBaseDataRef(dataRef, dataRefType, &context.baseURL) : kErrNone;
    // Without a base reference the context still gets a valid, empty text handle, so later code
    // can rely on baseURL not being null.
    if (err == kErrNone && !context.baseURL) {
        context.baseURL = HandleOfText("", true);
        if (!context.baseURL) err = kErrMemFull;
    }
    context.availableBitrate = SMILAvailableBitrate();
    context.userLanguage = SMILLanguageForRegionCode(GetScriptManagerVariable(40));
    context.supportedMIMETypes = BuildSupportedMIMETypeList();
    // A presentation whose movie would pass the bound is refused before anything is made; the
    // timing counts its entries' atoms on as it makes them.
    SInt64 atomBytes = TrackAtomBytes(file->containers, file->containerCount);
    // Points at a local variable, so the context must not be used after this function returns.
    context.timeAtomBytes = &atomBytes;
    if (err == kErrNone && atomBytes > kSMILMostAtomBytes) err = kErrSMILTooLarge;
    if (err == kErrNone) ProcessMetaData(&context, movie);  // its errors end that step only
    for (SInt32 i = 0; i < file->containerCount && file->containers && err == kErrNone; ++i)
        err = AddContainerToMovie(&context, &file->containers[i], array);
    // Runs after all media tracks are made, because it works out the times of the records they
    // appended.
    if (err == kErrNone) err = ProcessBodyDependencies(&context, file, array);
    if (err == kErrNone) {
        Track background = AddBackgroundToMovie(movie, &file->head, &err);
        if (err == kErrNone && background) {
            err = AppendElementRecord(array, background);
            // The background's record is the last in the array, hence count minus one. It comes
            // after the body's timing, when the other records already have their times.
            if (err == kErrNone) err = ProcessBackgroundDependencies(array, MediaElementCount(array) - 1);
        }
    }
    VYAtomContainer props = nullptr;
    if (err == kErrNone) {
        // The finished array is stored as a property of the first enabled movie media track. A
        // presentation without such a track succeeds and stores no array.
        if (Track first = GetMovieIndTrackType(movie, 1, kMovieMediaType, kMovieTrackMediaType | kMovieTrackEnabledOnly)) {
            Media media = GetTrackMedia(first);
            err = PropertyContainer(media, kMovieMediaElementArrayAtomType, &props);
            VYAtom mmdp = 0;
            if (err == kErrNone)
                err = VYInsertChild(props, kParentAtomIsContainer, kMovieMediaElementArrayAtomType, 1, 1, 0, nullptr,
                                    &mmdp);
            if (err == kErrNone) err = BuildAtomFromMediaElementArray(props, mmdp, array);
            if (err == kErrNone && file->timeSlider) err = InsertByte(props, FourCC("noti"), 0);
            if (err == kErrNone) err = SetMediaPropertyAtom(media, props);
        }
    }
    // Another step can return the same error code, so the count is tested as well, and the message
    // is given just when the atom bound was really passed. The shift by 20 turns bytes into
    // megabytes.
    if (err == kErrSMILTooLarge && atomBytes > kSMILMostAtomBytes)
        VYNoteRefusal(err, "the presentation's movie would take more than %lld MB of atoms",
                      static_cast<long long>(kSMILMostAtomBytes >> 20));
    VYDisposeAtomContainer(props);
    DisposeHandle(context.baseURL);
    DisposeHandle(context.supportedMIMETypes);
    // The array was a working copy; what the movie needs of it has been written into the track's
    // property by now.
    DisposeMediaElementArray(array);
    return err;
}

}  // namespace smil
