// The tools' text and sound sources: source-movie records made with the steps of the exporter's
// hand-out; the sound source's default property procedure answers for the shape asked.
#include "bundle/export_sources.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "export/sources/source_movie.h"
#include "export/sources/source_selection.h"
#include "export/sources/source_sound.h"
#include "host/interfaces/movieexport_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/sound/sound_description.h"

namespace {

// An asked rate above this is refused for integer samples, while one taken from the movie is
// lowered to it: a 96000 Hz track with no rate asked gives 64000.
constexpr UInt32 kIntegerRateLimit = 64000;

// What a sound source's default property procedure answers: the float path's switch and wanted
// description, and the shape both paths take.
struct SoundAsk {
    VistrelSoundShape shape;  // decided: rate and channels set
};

// storage is the SoundAsk handed to SMGetDataRefCreate. The property type alone decides what is
// written through value, so the buffer behind it must have the type of that case; a property not
// listed is answered with kErrParam and leaves value untouched.
VYStatus SoundDefaults(void* storage, SourcePropertyProc, void*, OSType propertyType, void* value) {
    const auto* ask = static_cast<const SoundAsk*>(storage);
    if (!ask || !value) return kErrParam;
    switch (propertyType) {
        case FourCC("hrau"):
            *static_cast<UInt8*>(value) = ask->shape.floats ? 1 : 0;
            return kErrNone;
        // Linear PCM has one frame to a packet, so both sizes are 4 bytes times the channels: 8
        // for stereo. The flags promise big-endian packed floats, and the sizes must stay in step
        // with the 32 bits a channel.
        case FourCC("osbd"): {
            AudioStreamBasicDescription d{};
            d.mSampleRate = ask->shape.sampleRate;
            d.mFormatID = kSonorelFormatLinearPCM;
            d.mFormatFlags = kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;
            d.mChannelsPerFrame = ask->shape.channels;
            d.mBitsPerChannel = 32;
            d.mFramesPerPacket = 1;
            d.mBytesPerFrame = d.mBytesPerPacket = 4 * ask->shape.channels;
            *static_cast<AudioStreamBasicDescription*>(value) = d;
            return kErrNone;
        }
        case FourCC("clsz"):
            *static_cast<UInt32*>(value) = 0;  // the layout of unmarked audio of that many channels
            return kErrNone;
        case kSourceSoundShapeProperty:
            *static_cast<SourceSoundShape*>(value) = {static_cast<Float64>(ask->shape.sampleRate), ask->shape.channels};
            return kErrNone;
        default:
            return kErrParam;
    }
}

// t in `from` units as `to` units: down for a start, up for an end (so the range covers the one given).
TimeValue Rescale(TimeValue t, SInt64 from, SInt64 to, bool up) {
    // The product is taken in 64 bits, and from must be above zero. One unit of 600 at 8000 is
    // 13.33, so a start becomes 13 and an end (8000 + 599) / 600 = 14. Results past the largest
    // 32-bit time are held there.
    const SInt64 scaled = (static_cast<SInt64>(t) * to + (up ? from - 1 : 0)) / from;
    return static_cast<TimeValue>(std::min<SInt64>(scaled, 0x7FFFFFFF));
}

}  // namespace

// Builds the record in a fixed order: create, procedures, buffer and description, time range, time
// scale. Each step runs only when those before it succeeded. The outputs are cleared first and
// filled last, so after a failed step the caller sees a zero scale and null pointers.
VYStatus VistrelNewTextSource(Movie movie, Track track, TimeValue start, TimeValue duration, VYTimeScale* scale,
                              SourceDataProc* dataProc, void** refCon) {
    if (!movie || !scale || !dataProc || !refCon) return kErrParam;
    *scale = 0;
    *dataProc = nullptr;
    *refCon = nullptr;
    if (track) {
        OSType type = 0;
        Media media = GetTrackMedia(track);
        // type stays 0 when the track has no media, so the comparison below turns that case into
        // kErrInvalidTrack too.
        if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type != FourCC("text")) return kErrInvalidTrack;
    }
    SMGetDataRef* r = nullptr;
    if (VYStatus err = SMGetDataRefCreate(FourCC("text"), movie, track, nullptr, nullptr, &r)) return err;
    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    UInt8 duplicate = 0;
    VYStatus err = SMGetDataRefGetProcedures(r, 0, &property, &data, &duplicate);
    if (!err) err = SMGetDataRefSetupBufferAndDescription(r);
    if (!err) err = SMGetDataRefSetupTime(r, start, duration);
    if (!err) err = SMGetDataRefUpdateTimeScale(r, GetMovieTimeScale(r->sourceMovie), 0, 0);
    if (err) {
        SMGetDataRefDispose(r);
        return err;
    }
    // Saved only after the last step that can fail, so the error path above disposes of a record
    // whose movie state was not yet saved.
    SMGetDataRefSaveMovieState(r);
    *scale = r->timeScale;
    *dataProc = data;
    *refCon = r;
    return kErrNone;
}

void VistrelDisposeTextSource(void* refCon) {
    SMGetDataRefDispose(static_cast<SMGetDataRef*>(refCon));
}

// Settles the shape first, from the caller's wishes and then the sound's own summary, and only
// then makes the record, because the default property procedure must be able to answer with the
// final shape while the steps run.
VYStatus VistrelNewSoundSource(Movie movie, Track track, TimeValue start, TimeValue duration,
                               const VistrelSoundShape& shape, VYTimeScale* scale, VistrelSoundShape* format,
                               SourceDataProc* dataProc, void** refCon) {
    if (!movie || !scale || !format || !dataProc || !refCon) return kErrParam;
    *scale = 0;
    *dataProc = nullptr;
    *refCon = nullptr;
    // The default shape: the track's sound as its first description decodes, or the movie's summary.
    AudioStreamBasicDescription summary{};
    if (track) {
        Handle description = NewHandle(0);
        Media media = GetTrackMedia(track);
        OSType type = 0;
        if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        VYStatus err = type == FourCC("soun") && description ? kErrNone : kErrInvalidTrack;
        if (!err) GetMediaSampleDescription(media, 1, description);
        if (!err)
            err = VYSoundDescriptionGetProperty(reinterpret_cast<SoundDescriptionHandle>(description),
                                                kSoundDescriptionPropertyClass,
                                                kVYSoundDescDecodeStreamDescription, sizeof summary,
                                                &summary, nullptr);
        // Freed before the error is looked at, so that both outcomes release it. Whatever went
        // wrong with the description, the caller gets kErrInvalidTrack.
        DisposeHandle(description);
        if (err) return kErrInvalidTrack;
    } else if (VYGetMovieProperty(movie, kMoviePropertyClassAudio, FourCC("sasd"), sizeof summary, &summary,
                                  nullptr) != kErrNone) {
        return kErrInvalidTrack;
    }
    // Written as a negated range so that a NaN rate fails as well. The upper bound also keeps the
    // rounding below within 32 bits.
    if (!(summary.mSampleRate >= 1 && summary.mSampleRate < 1e6) || summary.mChannelsPerFrame == 0)
        return kErrInvalidTrack;
    auto ask = std::make_unique<SoundAsk>();
    VistrelSoundShape& s = ask->shape;
    s.floats = shape.floats;
    s.sampleRate = shape.sampleRate ? shape.sampleRate : static_cast<UInt32>(std::lround(summary.mSampleRate));
    // Only the default is held to 1 or 2 channels: a six-channel movie gives 2 when nothing is
    // asked. An asked count is kept as it is, and with floats may go up to the 64 tested below.
    s.channels = shape.channels ? shape.channels : std::clamp<UInt32>(summary.mChannelsPerFrame, 1, 2);
    if (!s.floats) {
        if (shape.sampleRate > kIntegerRateLimit || shape.channels > 2) return kErrParam;
        s.sampleRate = std::min(s.sampleRate, kIntegerRateLimit);
    }
    if (s.sampleRate == 0 || s.channels == 0 || s.channels > 64) return kErrParam;

    SMGetDataRef* r = nullptr;
    // The record gets a plain pointer while ask still owns the shape. An early return therefore
    // frees it, and in the error path below the record is disposed of before the shape it points
    // to.
    if (VYStatus err = SMGetDataRefCreate(FourCC("soun"), movie, track, ask.get(), SoundDefaults, &r)) return err;
    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    UInt8 duplicate = 0;
    VYStatus err = SMGetDataRefGetProcedures(r, 0, &property, &data, &duplicate);
    if (!err) err = SMGetDataRefSetupBufferAndDescription(r);
    const VYTimeScale movieScale = r->sourceMovie ? GetMovieTimeScale(r->sourceMovie) : 0;
    if (!err) err = SMGetDataRefSetupTime(r, start, duration);
    if (!err) err = SMGetDataRefUpdateTimeScale(r, movieScale, 0, 0);
    if (err) {
        SMGetDataRefDispose(r);
        return err;
    }
    // The record counts in output frames: its range moves to the rate asked.
    if (r->timeScale != static_cast<VYTimeScale>(s.sampleRate)) {
        // Both ends must be converted before timeScale is overwritten, since they are still in its
        // units. From 600 to 44100, a range of 1 to 3 becomes 73 to 221 (73.5 down, 220.5 up); the
        // max keeps the end from falling before the start.
        r->startTime = Rescale(r->startTime, r->timeScale, s.sampleRate, false);
        r->endTime = std::max(r->startTime, Rescale(r->endTime, r->timeScale, s.sampleRate, true));
        r->timeScale = static_cast<VYTimeScale>(s.sampleRate);
    }
    SMGetDataRefSaveMovieState(r);
    *scale = r->timeScale;
    *format = s;
    *dataProc = data;
    *refCon = r;
    ask.release();  // the record's storage until disposal
    return kErrNone;
}

void VistrelDisposeSoundSource(void* refCon) {
    auto* r = static_cast<SMGetDataRef*>(refCon);
    if (!r) return;
    // The storage pointer is taken out while the record still exists. The shape itself is freed at
    // the end of the function, after the record that refers to it has been disposed of.
    std::unique_ptr<SoundAsk> ask(static_cast<SoundAsk*>(r->exporterStorage));
    SMGetDataRefDispose(r);
}
