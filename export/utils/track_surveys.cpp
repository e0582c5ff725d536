/*
 * Surveys the tracks of a source movie for an export and keeps lists of some of them. The surveys
 * look up each track's media type or its handler's characteristics and, when no track is named,
 * consider enabled tracks only. A list is filled while its tracks are still enabled, then used to
 * switch them off and on, and can be redirected to a copy of the movie. Lists hold tokens instead
 * of pointers, so each use turns a token back into a track and has to allow for none. The last
 * functions read sound descriptions, add a sample reference and detect sources without a duration.
 */
#include "export/utils/track_surveys.h"

#include <algorithm>
#include <cstring>

#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_types.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"
#include "host/movies/movie_import.h"

namespace {

constexpr OSType kVisualCharacteristic = FourCC("eyes");
constexpr OSType kSoundMedia = FourCC("soun");
constexpr OSType kTextMedia = FourCC("text");

// Answers 0 for a track without media, which matches none of the types compared here.
OSType MediaTypeOf(Track track) {
    OSType type = 0;
    if (Media m = GetTrackMedia(track)) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
    return type;
}

// A missing media or handler, or a failed query, counts as not visual.
Boolean IsVisual(Track track) {
    Media m = GetTrackMedia(track);
    ComponentInstance handler = m ? GetMediaHandler(m) : nullptr;
    Boolean has = 0;
    if (!handler || MediaHasCharacteristic(handler, kVisualCharacteristic, &has) != kErrNone) return 0;
    return has ? 1 : 0;
}

// Calls f(track) for each enabled track from index 1 until there is none; stops when f is true.
template <typename F>
void EachEnabledTrack(Movie movie, F f) {
    for (SInt32 i = 1;; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        if (!t) return;
        if (GetTrackEnabled(t) && f(t)) return;
    }
}

}  // namespace

void updateTempEnableVideoAndSound(Movie movie, Track track, Boolean* video, Boolean* sound) {
    if (!video || !sound) return;
    *video = 1;
    *sound = 1;
    // Without a movie even a given track is not looked at, and both answers stay 1.
    if (!movie) return;
    if (!track) {
        bool anyVideo = false, anySound = false;
        EachEnabledTrack(movie, [&](Track t) {
            const OSType type = MediaTypeOf(t);
            // Sound is tested first, so a sound track never counts as video. Text tracks are left
            // out here although their handler may be visual; a text track passed in as the single
            // track is judged by its handler alone.
            if (type == kSoundMedia) anySound = true;
            else if (type != kTextMedia && IsVisual(t)) anyVideo = true;
            return anyVideo && anySound;
        });
        *video = anyVideo;
        *sound = anySound;
    } else {
        *video = IsVisual(track);
        *sound = MediaTypeOf(track) == kSoundMedia;
    }
    // A visual track gives no picture when the movie's box has no area. The box starts zeroed,
    // which also counts as empty.
    if (*video) {
        Rect box{};
        GetMovieBox(movie, &box);
        if (box.right <= box.left || box.bottom <= box.top) *video = 0;
    }
}

void updateTempEnableText(Movie movie, Track track, Boolean* text, Boolean* multipleText) {
    if (!text || !multipleText) return;
    *text = 1;
    *multipleText = 0;
    if (!movie) return;
    if (track) {
        *text = MediaTypeOf(track) == kTextMedia;
        return;
    }
    int count = 0;
    // The count goes up only for text tracks, and the walk stops at the second, as more would not
    // change either answer.
    EachEnabledTrack(movie, [&](Track t) { return MediaTypeOf(t) == kTextMedia && ++count >= 2; });
    *text = count >= 1;
    *multipleText = count >= 2;
}

// The caller owns the new list. A handle already in *list is overwritten without being disposed
// of.
VYStatus rememberEnabledTracksOfType(Movie movie, OSType mediaType, Handle* list) {
    if (!list) return kErrParam;
    Handle found = nullptr;
    for (SInt32 i = GetMovieTrackCount(movie); i >= 1; --i) {
        Track t = GetMovieIndTrack(movie, i);
        if (!t) break;
        if (!GetTrackEnabled(t) || MediaTypeOf(t) != mediaType) continue;
        const UInt32 token = VYGetTrackToken(t);
        // The first match creates the handle and later ones are appended, so a movie without a
        // match yields a null list, not an empty handle.
        const VYStatus err = found ? PtrAndHand(&token, found, kTrackListEntrySize)
                                : PtrToHand(&token, &found, kTrackListEntrySize);
        if (err != kErrNone) {
            DisposeHandle(found);
            return err;
        }
    }
    *list = found;
    return kErrNone;
}

VYStatus rememberEnabledSubtitleTracks(Movie movie, Handle* list) {
    return rememberEnabledTracksOfType(movie, FourCC("sbtl"), list);
}
VYStatus rememberEnabledCaptionTracks(Movie movie, Handle* list) {
    return rememberEnabledTracksOfType(movie, FourCC("clcp"), list);
}
VYStatus rememberEnabledTextTracks(Movie movie, Handle* list) {
    return rememberEnabledTracksOfType(movie, kTextMedia, list);
}

SInt32 TrackListCount(Handle list) {
    return list ? static_cast<SInt32>(GetHandleSize(list) / kTrackListEntrySize) : 0;
}

Track TrackListTrack(Handle list, SInt32 index) {
    // Keeps the copy below inside the handle; a null list has a count of 0, so every index is
    // refused.
    if (index < 0 || index >= TrackListCount(list)) return nullptr;
    UInt32 token = 0;
    std::memcpy(&token, *list + index * kTrackListEntrySize, sizeof token);
    return VYTrackFromToken(token);
}

// The list holds just the tracks that were enabled when it was made, so switching it back on
// leaves alone those that were already off.
void setTracksEnabledState(Handle list, Boolean enabled) {
    for (SInt32 i = 0, n = TrackListCount(list); i < n; ++i)
        if (Track t = TrackListTrack(list, i)) SetTrackEnabled(t, enabled);
}

void updateTrackList(Movie movie, Handle list) {
    for (SInt32 i = 0, n = TrackListCount(list); i < n; ++i) {
        Track old = TrackListTrack(list, i);
        // The ID is read from the old track, so this has to run while that track still exists. An
        // entry whose track is gone, or any entry when movie is null, becomes none; positions and
        // length stay the same.
        Track now = old && movie ? GetMovieTrack(movie, GetTrackID(old)) : nullptr;
        const UInt32 token = VYGetTrackToken(now);
        std::memcpy(*list + i * kTrackListEntrySize, &token, sizeof token);
    }
}

VYStatus GetBiggestSamplesPerPacket(Movie movie, UInt32* samplesPerPacket) {
    if (!samplesPerPacket) return kErrParam;
    *samplesPerPacket = 1;
    Handle desc = NewHandleClear(kSoundDescriptionV0Size);
    if (!desc) return kErrMemFull;
    VYStatus result = kErrNone;
    for (SInt32 i = 1;; ++i) {
        Track t = GetMovieIndTrackType(movie, i, kSoundMedia);
        if (!t) break;
        // The index counts disabled sound tracks too, so they are passed over here rather than
        // ending the walk.
        if (!GetTrackEnabled(t)) continue;
        GetMediaSampleDescription(GetTrackMedia(t), 1, desc);
        // The description call returns no status itself. On an error the walk ends, and the
        // largest value found so far stays in the output.
        if (VYStatus err = GetMoviesError(); err != kErrNone) {
            result = err;
            break;
        }
        const Size size = GetHandleSize(desc);
        if (size < Size(kSoundDescriptionV0Size)) continue;
        const auto* d = reinterpret_cast<const uint8_t*>(*desc);
        UInt32 value = 1;
        // The version is the big-endian field at offset 16. Only version 1 is read for its own
        // samples per packet at offset 36, and only if the handle is long enough to hold it.
        if (LoadBES16(d + 16) == 1 && size >= Size(kSoundDescriptionV1Size)) {
            value = LoadBE32(d + 36);
        } else {
            // Other versions are looked up by the description's format, channel count and sample
            // size.
            CompressionInfo info{};
            result = GetCompressionInfo(kSoundUseDefaultCompression, LoadBE32(d + 4), LoadBES16(d + 24),
                                        LoadBES16(d + 26), &info);
            value = result == kErrNone ? info.samplesPerPacket : 1;
        }
        *samplesPerPacket = std::max(*samplesPerPacket, value);
    }
    DisposeHandle(desc);
    return result;
}

VYStatus rAddMediaSampleReference(Media media, const wide* offset, UInt32 size, SInt32 durationPerSample,
                               Handle sampleDescription, UInt32 numberOfSamples, SInt16 sampleFlags,
                               TimeValue64* sampleTime) {
    if (!offset) return kErrParam;
    uint8_t record[kSTSampleReference64Size];
    STSampleReference r{};
    // Joins the two halves of the offset: hi 1 and lo 16 give 4294967312.
    r.dataOffset = (int64_t(offset->hi) << 32) | offset->lo;
    r.dataSize = size;
    r.durationPerSample = durationPerSample;
    r.numberOfSamples = numberOfSamples;
    // Going through the unsigned type keeps the 16 flag bits without extending the sign.
    r.sampleFlags = static_cast<uint16_t>(sampleFlags);
    STStoreSampleReference64(record, 0, r);
    return AddMediaSampleReferences64(media, sampleDescription, 1, record, sampleTime);
}

Boolean SourceIsUntimed(Movie movie, Track track) {
    constexpr OSType kNoDurationCharacteristic = FourCC("noti");
    // Finding a first enabled track with the characteristic is enough. A track passed in is tested
    // whether it is enabled or not.
    if (!track)
        return GetMovieIndTrackType(movie, 1, kNoDurationCharacteristic,
                                    kMovieTrackCharacteristic | kMovieTrackEnabledOnly) != nullptr;
    Media media = GetTrackMedia(track);
    ComponentInstance handler = media ? GetMediaHandler(media) : nullptr;
    if (!handler) return false;
    Boolean has = false;
    // A failed query counts as a source that has a duration.
    return MediaHasCharacteristic(handler, kNoDurationCharacteristic, &has) == kErrNone && has;
}
