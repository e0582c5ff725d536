// The video channel's track: when a recording stops, the grabber's frame references of this channel
// become sample references of a new 'vide' track (no sample data is copied: the frames stay where
// the grabber wrote them), in batches of adjacent frames, cut at the stop time and placed by the
// channel's matrix and clip. When the digitizer told a time code at the first frame, a disabled
// 'tmcd' track beside it holds the time code of the recording's start.
#include <algorithm>
#include <cstring>

#include "SeqGrab/video/sg_video_internal.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/icm/image_description.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/timecode_glue.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/timebase/timebase.h"

namespace {

constexpr int kBatchLimit = 60;
constexpr Size kBatchMemoryFloor = 51200;
constexpr uint16_t kSampleNotSync = 1;

struct Batch {
    uint8_t* block = nullptr;
    int capacity = 1;
    int count = 0;
    int64_t end = 0;  // offset after the last reference's data
    uint8_t one[kSTSampleReference64Size] = {};
    uint8_t* Data() { return block ? block : one; }
};

VYStatus AddBatch(Media media, Handle description, Batch& b) {
    if (b.count == 0) return kErrNone;
    TimeValue64 at = 0;
    const VYStatus err = AddMediaSampleReferences64(media, description, b.count, b.Data(), &at);
    b.count = 0;
    return err;
}

bool HasExtension(ImageDescriptionHandle d, OSType type) {
    Handle ext = nullptr;
    if (GetImageDescriptionExtension(d, &ext, type, 1) != kErrNone || ext == nullptr) return false;
    DisposeHandle(ext);
    return true;
}

constexpr Size kTimeCodeDescriptionSize = 34;
constexpr size_t kTimeCodeDescriptionDefinition = 20;

// The time code track beside `video`: one sample with the frame number of the recording's start
// (the digitizer's code less the frames between the start and the time it was told at), lasting
// the whole recording. Nothing here fails the recording: a step that cannot be taken leaves the
// time code out (a half-made track is removed again).
void AddTimeCodeTrack(SGVideoRecord* r, Movie movie, Track video) {
    if (!r->timeBase) return;
    const TimeValue duration = GetTimeBaseTime(r->timeBase, r->timeScale, nullptr);
    const int32_t frameDuration = static_cast<int32_t>(TimeCodeDefFrameDuration(r->timeCodeDef));
    const VYTimeScale codeScale = static_cast<VYTimeScale>(TimeCodeDefTimeScale(r->timeCodeDef));
    if (duration <= 0 || frameDuration <= 0 || codeScale <= 0) return;
    Fixed width = 0, height = 0;
    GetTrackDimensions(video, &width, &height);
    Track track = NewMovieTrack(movie, width, height, 0);
    if (track == nullptr) return;
    bool done = false;
    Handle description = nullptr;
    UserData source = nullptr;
    Handle name = nullptr;
    if (Media media = NewTrackMedia(track, FourCC("tmcd"), r->timeScale, nullptr, 0)) {
        SetTrackEnabled(track, false);
        ComponentInstance handler = GetMediaHandler(media);
        SInt32 frameNumber = 0;
        description = NewHandleClear(kTimeCodeDescriptionSize);
        VYStatus err = handler && description ? TCTimeCodeToFrameNumber(handler, &r->timeCodeDef, &r->timeCodeRecord,
                                                                        &frameNumber)
                                              : kErrMemFull;
        if (!err) {
            UInt8* d = reinterpret_cast<UInt8*>(*description);
            StoreBE32(d, static_cast<UInt32>(kTimeCodeDescriptionSize));
            StoreBE32(d + 4, FourCC("tmcd"));
            std::memcpy(d + kTimeCodeDescriptionDefinition, &r->timeCodeDef, sizeof(TimeCodeDef));
        }
        if (!err && r->dataSourceName[0]) {
            err = NewUserData(&source);
            if (!err && !(name = NewHandle(r->dataSourceName[0]))) err = kErrMemFull;
            if (!err) {
                std::memcpy(*name, r->dataSourceName + 1, r->dataSourceName[0]);
                err = AddUserDataText(source, name, FourCC("name"), 1, r->dataSourceScript);
            }
            if (!err) err = TCSetSourceRef(handler, description, source);
        }
        if (!err) {
            // The start: the code's frame number less the whole frames (a part counts as one)
            // between time 0 and the time the code was told at.
            TimeRecord at = r->timeCodeTime;
            ConvertTimeScale(&at, codeScale);
            int32_t remainder = 0;
            const int32_t frames = CompDiv(&at.value, frameDuration, &remainder);
            frameNumber -= frames;
            if (remainder) --frameNumber;
            UInt8 sample[4];
            StoreBE32(sample, static_cast<UInt32>(frameNumber));
            wide offset{};
            SGOutput output = nullptr;
            err = SGWriteExtendedMovieData(r->grabber, r->self, reinterpret_cast<Ptr>(sample), 4, &offset, &output);
            if (!err) err = SGAddOutputDataRefToMedia(r->grabber, output, media, description);
            if (!err) {
                uint8_t reference[kSTSampleReference64Size];
                STStoreSampleReference64(reference, 0, {WideToInt64(offset), 4, duration, 1, 0});
                TimeValue64 added = 0;
                err = AddMediaSampleReferences64(media, description, 1, reference, &added);
            }
            if (!err) err = InsertMediaIntoTrack(track, 0, 0, duration, 0x10000);
            if (!err) err = AddTrackReference(video, track, FourCC("tmcd"), nullptr);
            done = err == kErrNone;
        }
    }
    if (!done) DisposeMovieTrack(track);
    DisposeHandle(name);
    if (source) DisposeUserData(source);
    DisposeHandle(description);
}

}  // namespace

VYStatus SGVideoWriteSamples(SGVideoRecord* r, Movie movie, Handle) {
    // 1.
    if (!(r->usage & kSGUsageRecord)) return kErrNone;
    if (movie == nullptr || r->sampleDescription == nullptr) return kErrParam;
    // 2. The frames still outstanding are completed and added.
    r->recording = 1;
    SGIdle(r->target);
    if (r->bufferCount > 1) SGIdle(r->target);
    while (r->cursorHideCount) {
        SGVideoShowCursor();
        --r->cursorHideCount;
    }
    r->recording = 0;
    // 3. Rectangles.
    ImageDescriptionFields f{};
    GetImageDescriptionFields(r->sampleDescription, &f);
    Rect source = r->useCompressBuffer ? r->compressBufferRect
                  : r->digitizerCompresses ? Rect{0, 0, f.height, f.width}
                                           : r->bufferBounds;
    OffsetRect(&source, static_cast<int16_t>(-source.left), static_cast<int16_t>(-source.top));
    Rect dest = r->useCompressBuffer ? source : r->channelBounds;
    // 4. Track and media.
    Handle description = reinterpret_cast<Handle>(r->sampleDescription);
    Track track = NewMovieTrack(movie, static_cast<Fixed>(source.right) << 16, static_cast<Fixed>(source.bottom) << 16, 0);
    if (track == nullptr) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    Media media = NewTrackMedia(track, FourCC("vide"), r->timeScale, nullptr, 0);
    if (media == nullptr) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    if (r->preferredChunkSize) SetMediaPreferredChunkSize(media, r->preferredChunkSize);
    // 6. The references.
    const TimeValue stop = r->timeBase ? GetTimeBaseTime(r->timeBase, r->timeScale, nullptr) : 0;
    int32_t grabberFlags = 0;
    if (SGGetFlags(r->grabber, &grabberFlags) != kErrNone) grabberFlags = 0;
    Batch batch;
    Size total = 0, contiguous = 0;
    PurgeSpace(&total, &contiguous);
    if (contiguous > kBatchMemoryFloor) {
        batch.block = static_cast<uint8_t*>(static_cast<void*>(NewPtrClear(kBatchLimit * kSTSampleReference64Size)));
        if (batch.block) batch.capacity = kBatchLimit;
    }
    SGExtendedFrameInfo frame{};
    frame.frameChannel = r->target;
    int32_t index = -1;
    bool first = true;
    bool borrowed = false;
    TimeValue previousDuration = 1;
    SGOutput current = nullptr;
    VYStatus err = kErrNone;
    for (;;) {
        TimeValue duration = 0;
        const VYStatus step = SGGetNextExtendedFrameReference(r->grabber, &frame, &duration, &index);
        if (step == kErrParam || (step == kErrNone && frame.frameTime >= stop)) {
            err = AddBatch(media, description, batch);
            break;
        }
        if (step != kErrNone) {
            err = step;
            break;
        }
        if (first && duration != -1) duration += frame.frameTime;
        if (duration == -1) {
            if (grabberFlags & kSGFlagControlledGrab) {
                duration = previousDuration;
            } else {
                duration = stop - frame.frameTime + 1;
                if (duration == 0) duration = 1;
            }
            if (first) duration += frame.frameTime;
        }
        if (first) {
            if (duration <= 0) {
                duration = 1;
                borrowed = true;
            }
        } else if (duration == 0) {
            continue;
        } else if (duration > 1 && borrowed) {
            --duration;
            borrowed = false;
        }
        first = false;
        previousDuration = duration;
        if (frame.frameOutput != current) {
            if ((err = AddBatch(media, description, batch))) break;
            if ((err = SGAddOutputDataRefToMedia(r->grabber, frame.frameOutput, media, description))) break;
            current = frame.frameOutput;
        }
        const int64_t offset = WideToInt64(frame.frameOffset);
        if (batch.count > 0 && (batch.end != offset || batch.count >= batch.capacity)) {
            err = AddBatch(media, description, batch);
            if (err == kErrInvalidDuration) {
                err = kErrNone;
                break;
            }
            if (err) break;
        }
        STStoreSampleReference64(batch.Data(), static_cast<size_t>(batch.count),
                                 {offset, static_cast<uint32_t>(std::max(frame.frameSize, 0)), duration, 1,
                                  static_cast<uint16_t>(frame.frameRefCon ? kSampleNotSync : 0)});
        ++batch.count;
        batch.end = offset + std::max(frame.frameSize, 0);
    }
    DisposePtr(reinterpret_cast<Ptr>(batch.block));
    if (err) return err;
    // 7. Finishing the track.
    if (HasExtension(r->sampleDescription, FourCC("pasp")) || HasExtension(r->sampleDescription, FourCC("clap")))
        SetTrackApertureModeDimensionsUsingSampleDescription(track, r->sampleDescription);
    const TimeValue mediaDuration = GetMediaDuration(media);
    if (mediaDuration <= 0) {
        // No frame before the stop: a track without samples would only make the movie unreadable.
        DisposeMovieTrack(track);
        r->recording = 0;
        return kErrNone;
    }
    {
        if ((err = InsertMediaIntoTrack(track, 0, 0, mediaDuration, 0x10000))) return err;
        const TimeValue end = r->timeBase ? GetTimeBaseTime(r->timeBase, GetMovieTimeScale(movie), nullptr) : 0;
        const TimeValue trackDuration = GetTrackDuration(track);
        if (end < trackDuration) DeleteTrackSegment(track, end, trackDuration - end);
    }
    MatrixRecord m;
    RectMatrix(&m, &source, &dest);
    SetTrackMatrix(track, &m);
    if (r->trackClip && !r->useCompressBuffer) {
        MatrixRecord inverse;
        RgnHandle clip = NewRgn();
        if (clip && InverseMatrix(&m, &inverse)) {
            CopyRgn(r->trackClip, clip);
            TransformRgn(&inverse, clip);
            SetTrackClipRgn(track, clip);
        }
        if (clip) DisposeRgn(clip);
    }
    // 8.
    if (r->hasTimeCode) AddTimeCodeTrack(r, movie, track);
    // 9.
    r->recording = 0;
    return kErrNone;
}
