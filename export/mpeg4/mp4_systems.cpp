#include "export/mpeg4/mp4_systems.h"

#include <cstring>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"

namespace {

// ES descriptors: scene description (object type 2, stream type 3) and object descriptor (object
// type 1, stream type 1), buffer size and bit rates 256, SL configuration predefined 2.
constexpr UInt8 kSceneDescriptor[28] = {0x03, 0x1A, 0x00, 0x00, 0x00, 0x04, 0x12, 0x02, 0x0D, 0x00,
                                        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                                        0x05, 0x03, 0x00, 0x00, 0x40, 0x06, 0x01, 0x02};
constexpr UInt8 kObjectDescriptor[23] = {0x03, 0x15, 0x00, 0x00, 0x00, 0x04, 0x0D, 0x01, 0x05, 0x00, 0x01, 0x00,
                                         0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x01, 0x02};

// Scene replacement commands by the media present.
constexpr UInt8 kSceneVideoSound[24] = {0xC0, 0x10, 0x12, 0x81, 0x93, 0x02, 0xA0, 0x57, 0x26, 0x10, 0x41, 0xFC,
                                        0x00, 0x00, 0x01, 0xFC, 0x00, 0x00, 0x04, 0x42, 0x82, 0x28, 0x29, 0xF8};
constexpr UInt8 kSceneVideo[19] = {0xC0, 0x10, 0x12, 0x61, 0x04, 0x1F, 0xC0, 0x00, 0x00, 0x1F,
                                   0xC0, 0x00, 0x00, 0x44, 0x28, 0x22, 0x82, 0x9F, 0x80};
constexpr UInt8 kSceneSound[9] = {0xC0, 0x10, 0x12, 0x81, 0x93, 0x02, 0xA0, 0x57, 0xC0};

// Object descriptor updates: ID 20 for the video (reference 1), ID 10 for the sound (the next
// reference).
constexpr UInt8 kObjectsVideoSound[18] = {0x01, 0x10, 0x11, 0x06, 0x05, 0x1F, 0x0F, 0x02, 0x00,
                                          0x01, 0x11, 0x06, 0x02, 0x9F, 0x0F, 0x02, 0x00, 0x02};
constexpr UInt8 kObjectsVideo[10] = {0x01, 0x08, 0x11, 0x06, 0x05, 0x1F, 0x0F, 0x02, 0x00, 0x01};
constexpr UInt8 kObjectsSound[10] = {0x01, 0x08, 0x11, 0x06, 0x02, 0x9F, 0x0F, 0x02, 0x00, 0x01};

struct SampleBytes {
    const UInt8* bytes;
    UInt32 size;
};

template <size_t N>
constexpr SampleBytes Of(const UInt8 (&b)[N]) {
    return {b, static_cast<UInt32>(N)};
}

// Whether the movie has an enabled track of the media type; its first in *track.
Track FirstEnabled(Movie movie, OSType mediaType) {
    return GetMovieIndTrackType(movie, 1, mediaType, kMovieTrackMediaType | kMovieTrackEnabledOnly);
}

VYStatus ErrorOr(VYStatus fallback) {
    const VYStatus err = GetMoviesError();
    return err ? err : fallback;
}

// A track and media of the type in the movie's time scale, holding the one sample for the whole
// movie, inserted at time 0.
VYStatus AddOneSampleTrack(Movie movie, OSType mediaType, Track* made, Media* madeMedia) {
    Track track = NewMovieTrack(movie, 0, 0, 0);
    if (!track) return ErrorOr(kErrParam);
    // The movie's default data reference (the storage the export writes) holds the sample; this
    // host's media take no implicit one.
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
    if (GetMovieDefaultDataRef(movie, &dataRef, &dataRefType) != kErrNone) dataRef = nullptr;
    Media media = NewTrackMedia(track, mediaType, GetMovieTimeScale(movie), dataRef, dataRefType);
    DisposeHandle(dataRef);
    if (!media) return ErrorOr(kErrParam);
    *made = track;
    *madeMedia = media;
    return kErrNone;
}

VYStatus AddTheSample(Movie movie, Track track, Media media, OSType mediaType, const SampleBytes& sample) {
    Handle description = nullptr;
    if (VYStatus err = SpitMP4_MakeSystemsDescription(mediaType, &description)) return err;
    Handle data = nullptr;
    VYStatus err = PtrToHand(sample.bytes, &data, static_cast<Size>(sample.size));
    if (!err) err = BeginMediaEdits(media);
    if (!err)
        err = AddMediaSample(media, data, 0, sample.size, GetMovieDuration(movie), description, 1, 0, nullptr);
    if (!err) err = EndMediaEdits(media);
    if (!err) err = InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x00010000);
    DisposeHandle(data);
    DisposeHandle(description);
    return err;
}

}  // namespace

VYStatus SpitMP4_MakeSystemsDescription(OSType mediaType, Handle* description) {
    if (!description) return kErrParam;
    const bool scene = mediaType == kMP4SceneDescriptionMediaType;
    if (!scene && mediaType != kMP4ObjectDescriptorMediaType) return kErrParam;
    const UInt32 size = scene ? kMP4SceneDescriptionEntrySize : kMP4ObjectDescriptorEntrySize;
    Handle h = NewHandleClear(static_cast<Size>(size));
    if (!h) return MemErrorOr(kErrMemFull);
    UInt8* p = reinterpret_cast<UInt8*>(*h);
    StoreBE32(p, size);
    StoreBE32(p + 4, FourCC("mp4s"));
    // Bytes 8 to 15: reserved and a data reference index of 0.
    StoreBE32(p + 16, size - 16);
    StoreBE32(p + 20, FourCC("esds"));
    // Version and flags 0, then the descriptor.
    if (scene)
        std::memcpy(p + 28, kSceneDescriptor, sizeof kSceneDescriptor);
    else
        std::memcpy(p + 28, kObjectDescriptor, sizeof kObjectDescriptor);
    *description = h;
    return kErrNone;
}

VYStatus SpitMP4_AddSystemsTracks(Movie movie, OSType brand) {
    if (brand != FourCC("mp42") && brand != FourCC("avc1")) return kErrNone;
    if (!movie) return kErrParam;
    Track video = FirstEnabled(movie, FourCC("vide"));
    Track sound = FirstEnabled(movie, FourCC("soun"));
    if (!video && !sound) return kErrParam;
    if (!FirstEnabled(movie, kMP4SceneDescriptionMediaType)) {
        const SampleBytes sample = video && sound ? Of(kSceneVideoSound) : video ? Of(kSceneVideo) : Of(kSceneSound);
        Track track = nullptr;
        Media media = nullptr;
        if (VYStatus err = AddOneSampleTrack(movie, kMP4SceneDescriptionMediaType, &track, &media)) return err;
        if (VYStatus err = AddTheSample(movie, track, media, kMP4SceneDescriptionMediaType, sample)) return err;
    }
    if (!FirstEnabled(movie, kMP4ObjectDescriptorMediaType)) {
        Track track = nullptr;
        Media media = nullptr;
        if (VYStatus err = AddOneSampleTrack(movie, kMP4ObjectDescriptorMediaType, &track, &media)) return err;
        SInt32 videoIndex = 0, soundIndex = 0;
        if (video)
            if (VYStatus err = AddTrackReference(track, video, FourCC("mpod"), &videoIndex)) return err;
        if (sound)
            if (VYStatus err = AddTrackReference(track, sound, FourCC("mpod"), &soundIndex)) return err;
        if (!videoIndex && !soundIndex) return kErrParam;
        const SampleBytes sample =
            videoIndex && soundIndex ? Of(kObjectsVideoSound) : videoIndex ? Of(kObjectsVideo) : Of(kObjectsSound);
        if (VYStatus err = AddTheSample(movie, track, media, kMP4ObjectDescriptorMediaType, sample)) return err;
    }
    return kErrNone;
}
