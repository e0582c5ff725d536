// Display state of tracks kept for media handlers, in tables keyed by object tokens.
#include "host/movies/track_display.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"

namespace {

// An entry comes into being with the first setter that needs it. The getters only search, so
// asking about a track adds nothing to the table.
struct TrackState {
    std::map<std::pair<OSType, OSType>, std::vector<uint8_t>> properties;
    UInt32 compositingSeed = 0;
    UInt32 precompositeFlags = 0;
    std::vector<uint8_t> clip;  // stored region bytes; empty: none
    std::vector<uint8_t> soundLocalization;
    // Tells an empty setting from no setting, since the bytes are empty in both cases.
    bool hasSoundLocalization = false;
};

struct MediaState {
    std::vector<uint8_t> inputMap;  // the container's bytes; empty: none
    // The container the media's handler was given: it keeps it until another replaces it.
    VYAtomContainer handed = nullptr;
};

// One lock guards both tables. It is not recursive, so a function here that takes it must not be
// called while it is held, and media handlers are called only after it is released.
struct Tables {
    std::mutex lock;
    std::map<UInt32, TrackState> tracks;
    std::map<UInt32, MediaState> media;
};

// Built on first use, so it does not depend on the order in which other statics start up.
Tables& tables() {
    static Tables t;
    return t;
}

std::atomic<UInt32> activityCount{0};

// Copies the contents, so the tables never hold on to a caller's handle. A null or emptied handle
// gives no bytes, which clip and inputMap read as none.
std::vector<uint8_t> handleBytes(Handle h) {
    if (!h || !*h) return {};
    const Size size = GetHandleSize(h);
    return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + size);
}

// Empty input still gives a valid handle of size zero, so null means only that memory ran out. The
// caller owns the handle.
Handle newHandleFrom(const std::vector<uint8_t>& bytes) {
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

}  // namespace

VYStatus VYSetTrackProperty(Track track, OSType propClass, OSType propID, UInt32 size, const void* value) {
    // Looking up the token doubles as the check of the track. The other functions here that use
    // tokens do the same, with 0 meaning not valid.
    const UInt32 token = VYGetTrackToken(track);
    if (!token) return kErrInvalidTrack;
    // Size 0 with no value is allowed and stores an empty property, which then counts as held.
    if (size && !value) return kErrParam;
    const auto* bytes = static_cast<const uint8_t*>(value);
    Tables& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    t.tracks[token].properties[{propClass, propID}].assign(bytes, bytes + size);
    return kErrNone;
}

namespace {

// 'trak'/'suff' for a track that was never given one.
VYStatus SamplesSuffice(Track track, UInt32* size, void* value) {
    Media media = GetTrackMedia(track);
    OSType type = 0;
    // Without media the type stays 0, so the answer below is no.
    if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    // Samples shown out of decode order cannot be handed over one display time at a time.
    bool suffice = type == FourCC("vide") && !MediaContainsDisplayOffsets(media);
    // Both regions are fetched before the loop body runs, so each one found has to be disposed of,
    // and the loop does not stop at the first. GetTrackClipRgn takes the table lock, so this
    // function must be entered with that lock released.
    for (RgnHandle clip : {suffice ? GetTrackClipRgn(track) : nullptr,
                           suffice ? GetMovieClipRgn(GetTrackMovie(track)) : nullptr})
        if (clip) {
            suffice = false;
            DisposeRgn(clip);
        }
    // The byte is written only when there is room for it, but the size is reported either way, so
    // a caller can pass 0 to ask how much is needed.
    if (*size >= 1 && value) *static_cast<UInt8*>(value) = suffice ? 1 : 0;
    *size = 1;
    return kErrNone;
}

}  // namespace

VYStatus VYGetTrackProperty(Track track, OSType propClass, OSType propID, UInt32* size, void* value) {
    const UInt32 token = VYGetTrackToken(track);
    if (!token) return kErrInvalidTrack;
    if (!size) return kErrParam;
    Tables& t = tables();
    std::unique_lock<std::mutex> g(t.lock);
    auto it = t.tracks.find(token);
    // A value that was set wins over the computed answer, even for the samples-suffice property.
    const bool held = it != t.tracks.end() && it->second.properties.count({propClass, propID});
    if (!held) {
        if (propClass != kTrackPropertyClassTrack || propID != kTrackPropertySamplesSuffice) return kErrAtomNotFound;
        g.unlock();  // the handler and the movie are asked outside the table lock
        return SamplesSuffice(track, size, value);
    }
    auto p = it->second.properties.find({propClass, propID});
    // Copies as much as fits and then reports the full size. With room for 4 bytes and 8 stored, 4
    // are copied, *size becomes 8 and the status is still kErrNone, so the caller compares sizes
    // to notice a partial copy.
    const size_t n = std::min<size_t>(*size, p->second.size());
    if (n && value) std::memcpy(value, p->second.data(), n);
    *size = static_cast<UInt32>(p->second.size());
    return kErrNone;
}

void TrackCompositingChanged(Track track) {
    const UInt32 token = VYGetTrackToken(track);
    if (!token) return;
    {
        Tables& t = tables();
        std::lock_guard<std::mutex> g(t.lock);
        // Callers compare seeds to see that something changed. The number itself carries no
        // meaning.
        ++t.tracks[token].compositingSeed;
    }
    // Called after the lock's scope has ended, so whatever it sets off can use these tables.
    VYTrackMediaMatrixMayHaveChanged(track);
}

UInt32 VYGetTrackCompositingSeed(Track track) {
    const UInt32 token = VYGetTrackToken(track);
    Tables& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    // Token 0 never has an entry because the setters refuse it, so a bad track reads as 0 here.
    auto it = t.tracks.find(token);
    return it == t.tracks.end() ? 0 : it->second.compositingSeed;
}

void VYSetTrackPrecompositeFlags(Track track, UInt32 flags, UInt32 mask) {
    const UInt32 token = VYGetTrackToken(track);
    if (!token) return;
    Tables& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    UInt32& f = t.tracks[token].precompositeFlags;
    // Bits outside the mask keep their value, and a mask of 0 changes nothing.
    f = (f & ~mask) | (flags & mask);
}

UInt32 VYGetTrackPrecompositeFlags(Track track) {
    const UInt32 token = VYGetTrackToken(track);
    Tables& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.tracks.find(token);
    return it == t.tracks.end() ? 0 : it->second.precompositeFlags;
}

// Gives a new region that the caller disposes of. Null means no clip was set, or that memory ran
// out.
RgnHandle GetTrackClipRgn(Track track) {
    const UInt32 token = VYGetTrackToken(track);
    if (!token) return nullptr;
    std::vector<uint8_t> bytes;
    {
        Tables& t = tables();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.tracks.find(token);
        if (it == t.tracks.end() || it->second.clip.empty()) return nullptr;
        // Copied out so that the region is built without holding the lock.
        bytes = it->second.clip;
    }
    RgnHandle r = NewRgn();
    if (!r) return nullptr;
    Handle stored = newHandleFrom(bytes);
    if (!stored) {
        DisposeRgn(r);
        return nullptr;
    }
    CopyRgn(stored, r);  // checks the stored form
    DisposeHandle(stored);
    return r;
}

void SetTrackClipRgn(Track track, RgnHandle clip) {
    const UInt32 token = VYGetTrackToken(track);
    if (!token) return;
    // A null clip gives no bytes and so removes the track's clip.
    std::vector<uint8_t> bytes = handleBytes(clip);
    Tables& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    t.tracks[token].clip = std::move(bytes);
}

VYStatus GetMediaInputMap(Media media, VYAtomContainer* inputMap) {
    if (!inputMap) return kErrParam;
    *inputMap = nullptr;
    const UInt32 token = VYGetMediaToken(media);
    if (!token) return kErrInvalidMedia;
    std::vector<uint8_t> bytes;
    {
        Tables& t = tables();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.media.find(token);
        // Having no map is not an error: the status is kErrNone and the container stays null.
        if (it == t.media.end() || it->second.inputMap.empty()) return kErrNone;
        bytes = it->second.inputMap;
    }
    // Each call builds a new container for the caller, so changing it does not alter the stored
    // map.
    return VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), inputMap);
}

VYStatus SetMediaInputMap(Media media, VYAtomContainer inputMap) {
    const UInt32 token = VYGetMediaToken(media);
    if (!token) return kErrInvalidMedia;
    std::vector<uint8_t> bytes = handleBytes(reinterpret_cast<Handle>(inputMap));
    {
        Tables& t = tables();
        std::lock_guard<std::mutex> g(t.lock);
        // Stored before the handler is told, because VYGiveMediaInputMap reads the map from the
        // table. The scope also frees the lock, which that call takes itself.
        t.media[token].inputMap = std::move(bytes);
    }
    // Without a handler the map simply waits in the table until VYGiveMediaInputMap is called for
    // the media.
    if (GetMediaHandler(media)) return VYGiveMediaInputMap(media);
    return kErrNone;
}

// Has to run while the media still has its token, since that is the key to its entry. The
// container last given to the handler is freed here too, so the handler must be done with it.
void VYForgetMediaDisplay(Media media) {
    const UInt32 token = VYGetMediaToken(media);
    if (!token) return;
    VYAtomContainer handed = nullptr;
    {
        Tables& t = tables();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.media.find(token);
        if (it == t.media.end()) return;
        handed = it->second.handed;
        t.media.erase(it);
    }
    VYDisposeAtomContainer(handed);
}

void VYForgetTrackDisplay(Track track) {
    const UInt32 token = VYGetTrackToken(track);
    if (!token) return;
    Tables& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    // Track entries own only plain bytes, so erasing one frees everything it has.
    t.tracks.erase(token);
}

size_t VYTrackDisplayStateCount() {
    Tables& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    // Entries leave the tables only through the two forget calls above, so a count that keeps
    // growing points to objects that were never forgotten.
    return t.tracks.size() + t.media.size();
}

// Gives the handler a container of its own made from the stored map, and keeps track of it so it
// can be freed later.
VYStatus VYGiveMediaInputMap(Media media) {
    const UInt32 token = VYGetMediaToken(media);
    if (!token) return kErrInvalidMedia;
    ComponentInstance handler = GetMediaHandler(media);
    if (!handler) return kErrCantFindHandler;
    VYAtomContainer map = nullptr, before = nullptr;
    {
        Tables& t = tables();
        std::lock_guard<std::mutex> g(t.lock);
        MediaState& m = t.media[token];
        // With no map now and none given before, the handler has nothing to hear.
        if (m.inputMap.empty() && !m.handed) return kErrNone;
        // If the map was cleared after one had been given, map stays null and the handler is told
        // so. If building the container fails, the earlier one stays in place.
        if (!m.inputMap.empty())
            if (VYStatus err = VYNewAtomContainerFromBytes(m.inputMap.data(), m.inputMap.size(), &map)) return err;
        before = m.handed;
        m.handed = map;
    }
    // The handler may use its old container until it learns of the new one, so the old one is
    // freed only after this call.
    MediaTrackInputMapChanged(handler, map);
    VYDisposeAtomContainer(before);
    return kErrNone;
}

VYStatus GetTrackSoundLocalizationSettings(Track track, Handle* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    const UInt32 token = VYGetTrackToken(track);
    if (!token) return kErrInvalidTrack;
    std::vector<uint8_t> bytes;
    {
        Tables& t = tables();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.tracks.find(token);
        // A setting that was never made, or was removed with a null handle, gives kErrNone and a
        // null handle. An empty one gives a handle of size zero.
        if (it == t.tracks.end() || !it->second.hasSoundLocalization) return kErrNone;
        bytes = it->second.soundLocalization;
    }
    *settings = newHandleFrom(bytes);
    return *settings ? kErrNone : kErrMemFull;
}

VYStatus SetTrackSoundLocalizationSettings(Track track, Handle settings) {
    const UInt32 token = VYGetTrackToken(track);
    if (!token) return kErrInvalidTrack;
    std::vector<uint8_t> bytes = handleBytes(settings);
    Tables& t = tables();
    std::lock_guard<std::mutex> g(t.lock);
    TrackState& s = t.tracks[token];
    // Judged by the handle and not by the bytes, so an empty handle still counts as a setting.
    s.hasSoundLocalization = settings != nullptr;
    s.soundLocalization = std::move(bytes);
    return kErrNone;
}

// The movie and track play no part: the answer is the main device and its depth, or 32 when no
// pixel map is there to ask.
SInt16 GetMovieMaxBitDepth(Movie, Track, GDHandle* deepestDevice) {
    GDHandle device = GetMainDevice();
    if (deepestDevice) *deepestDevice = device;
    return device && (*device)->gdPMap ? GetPixDepth((*device)->gdPMap) : 32;
}

VYStatus MakeImageDescriptionForPixMap(PixMapHandle pixMap, Handle* description) {
    if (!description) return kErrParam;
    *description = nullptr;
    if (!pixMap || !*pixMap) return kErrParam;
    constexpr Size kSize = 86;
    // Cleared, so the fields not stored below are zero.
    Handle h = NewHandleClear(kSize);
    if (!h) return MemErrorOr(kErrMemFull);
    // The reference points into the pixel map's handle, so it is taken after the allocation above,
    // which could have moved that block.
    const PixMap& pm = **pixMap;
    const int32_t width = pm.bounds.right - pm.bounds.left;
    const int32_t height = pm.bounds.bottom - pm.bounds.top;
    auto* p = reinterpret_cast<uint8_t*>(*h);
    StoreBE32(p + 0, kSize);
    StoreBE32(p + 4, FourCC("raw "));
    StoreBE16(p + 14, 1);  // data reference index
    StoreBE32(p + 20, kVistrelManufacturer);
    StoreBE16(p + 32, static_cast<uint16_t>(width));
    StoreBE16(p + 34, static_cast<uint16_t>(height));
    // Resolutions are 16.16 fixed point. A pixel map that gives none gets 72 dpi, stored as
    // 0x00480000.
    StoreBE32(p + 36, static_cast<uint32_t>(pm.hRes ? pm.hRes : 72 << 16));
    StoreBE32(p + 40, static_cast<uint32_t>(pm.vRes ? pm.vRes : 72 << 16));
    // A bottom above the top counts as no rows. The product is made in 64 bits, so it cannot
    // overflow before it is cut to 32.
    StoreBE32(p + 44, static_cast<uint32_t>(int64_t{pm.rowBytes} * std::max(height, 0)));
    StoreBE16(p + 48, 1);  // frame count
    StoreBE16(p + 82, static_cast<uint16_t>(pm.pixelSize));
    StoreBE16(p + 84, 0xFFFF);  // no colour table id
    *description = h;
    return kErrNone;
}

void UpdateSystemActivity(UInt8) {
    // Relaxed order is enough, because no other data is published through this counter.
    activityCount.fetch_add(1, std::memory_order_relaxed);
}

UInt32 VYGetSystemActivityCount() {
    return activityCount.load(std::memory_order_relaxed);
}

VYStatus GetMediaPropertyAtom(Media media, VYAtomContainer* propertyAtom) {
    if (!propertyAtom) return kErrParam;
    *propertyAtom = nullptr;
    ComponentInstance handler = GetMediaHandler(media);
    if (!handler) return kErrCantFindHandler;
    Handle atoms = nullptr;
    const VYStatus r = MediaGetPropertyAtom(handler, &atoms);
    if (r != kErrNone) {
        // Whatever the handler left behind on failure is released. A handler that lacks the call
        // counts as having no property atom, which is success with a null result.
        DisposeHandle(atoms);
        return r == kErrBadComponentSelector ? kErrNone : r;
    }
    *propertyAtom = atoms;
    return kErrNone;
}

VYStatus SetMediaPropertyAtom(Media media, VYAtomContainer propertyAtom) {
    ComponentInstance handler = GetMediaHandler(media);
    if (!handler) return kErrCantFindHandler;
    return MediaSetPropertyAtom(handler, propertyAtom);
}

VYStatus SetTrackApertureModeDimensionsUsingSampleDescription(Track track, Handle description) {
    if (!VYGetTrackToken(track)) return kErrInvalidTrack;
    // Holds only a description fetched here, so the final dispose never touches one the caller
    // passed in.
    Handle own = nullptr;
    if (!description) {
        Media media = GetTrackMedia(track);
        // Without samples there is nothing to take dimensions from, and the properties stay as
        // they were.
        if (!media || GetMediaSampleDescriptionCount(media) < 1) return kErrNone;
        // Starts at size zero, and GetMediaSampleDescription sizes it to fit.
        own = NewHandle(0);
        if (!own) return MemErrorOr(kErrMemFull);
        GetMediaSampleDescription(media, 1, own);
        // The call above returns nothing, so its result is read from the movie error before
        // another call can change it.
        if (VYStatus err = GetMoviesError()) {
            DisposeHandle(own);
            return err;
        }
        description = own;
    }
    // Each dimension found is stored under the same ID as a track property, where
    // VYGetTrackProperty finds it. One the description lacks is skipped, and a value set earlier
    // for that ID remains.
    for (OSType id : {FourCC("cadi"), FourCC("prdi"), FourCC("endi")}) {
        uint8_t value[8];
        if (ICMImageDescriptionGetProperty(description, kImageDescriptionPropertyClass, id, sizeof value,
                                           value, nullptr) == kErrNone)
            VYSetTrackProperty(track, kTrackPropertyClassVisual, id, sizeof value, value);
    }
    DisposeHandle(own);
    return kErrNone;
}
