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
#include "host/interfaces/videodigitizer_glue.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/components/component_properties.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/movies/dv_import.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/sound/sound_description.h"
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

struct DVTrack;
VYStatus AddDVBatch(DVTrack* dv, Batch& b);

VYStatus AddBatch(Media media, Handle description, Batch& b, DVTrack* dv) {
    if (b.count == 0) return kErrNone;
    TimeValue64 at = 0;
    VYStatus err = AddMediaSampleReferences64(media, description, b.count, b.Data(), &at);
    if (err == kErrNone && dv) err = AddDVBatch(dv, b);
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


// ---- The sound inside DV frames ----

// The DV sound track beside the video track, while the walk adds to it.
struct DVTrack {
    SGVideoDVSound state;
    Track track = nullptr;
    Media media = nullptr;
    Handle description = nullptr;
    bool on = false;
    void Dispose() {
        DisposeHandle(description);
        description = nullptr;
        on = false;
    }
};

// True when another channel of the grabber reports bounds (channel information flag 1).
bool OtherChannelHasBounds(SGVideoRecord* r) {
    for (int16_t i = 1; i < 0x7FFF; ++i) {
        SGChannel c = nullptr;
        OSType type = 0;
        if (SGGetIndChannel(r->grabber, i, &c, &type) != kErrNone) return false;
        int32_t info = 0;
        if (c != r->self && c != r->target && SGGetChannelInfo(c, &info) == kErrNone && (info & 1)) return true;
    }
    return false;
}

// True when the grabber has a sound channel of its own ('soun' or 'audi'), which records the sound.
bool GrabberHasSoundChannel(ComponentInstance grabber) {
    for (int16_t i = 1; i < 0x7FFF; ++i) {
        SGChannel c = nullptr;
        OSType type = 0;
        if (SGGetIndChannel(grabber, i, &c, &type) != kErrNone) return false;
        if (type == FourCC("soun") || type == FourCC("audi")) return true;
    }
    return false;
}

// Step 5: the DV importer over the first ten frames tells the sound description and the cycle of
// per-frame sample counts; a sound track of the scratch media's time scale is made for it. Any step
// that cannot be taken leaves the recording without DV sound.
void MakeDVSound(SGVideoRecord* r, Movie movie, Handle dataRef, DVTrack* dv) {
    ComponentInstance importer = nullptr;
    if (VYRegisterDVMovieImporter() != kErrNone ||
        OpenADefaultComponent(kMovieImportType, kVYDVImporterSubType, &importer) != kErrNone || importer == nullptr)
        return;
    Movie scratch = nullptr;
    bool ok = false;
    do {
        SGExtendedFrameInfo frame{};
        frame.frameChannel = r->target;
        int32_t index = -1;
        TimeValue duration = 0;
        if (SGGetNextExtendedFrameReference(r->grabber, &frame, &duration, &index) != kErrNone || frame.frameSize <= 0)
            break;
        scratch = NewMovie(0);
        if (scratch == nullptr) break;
        const int64_t from = WideToInt64(frame.frameOffset);
        const int64_t to = from + 10 * int64_t(frame.frameSize);
        const wide offset = Int64ToWide(from), limit = Int64ToWide(to);
        if (MovieImportSetOffsetAndLimit64(importer, &offset, &limit) != kErrNone) break;
        if (MovieImportDataRef(importer, dataRef, FourCC("alis"), scratch, nullptr, nullptr, 0, nullptr, 0, nullptr) !=
            kErrNone)
            break;
        Track sound = GetMovieIndTrackType(scratch, 1, FourCC("soun"), kMovieTrackMediaType);
        Media soundMedia = sound ? GetTrackMedia(sound) : nullptr;
        if (soundMedia == nullptr) break;
        dv->description = NewHandle(0);
        if (dv->description == nullptr) break;
        GetMediaSampleDescription(soundMedia, 1, dv->description);
        if (GetMoviesError() != kErrNone || GetHandleSize(dv->description) == 0) break;
        AudioStreamBasicDescription asbd{};
        if (VYSoundDescriptionGetProperty(reinterpret_cast<SoundDescriptionHandle>(dv->description), FourCC("sdes"),
                                          FourCC("asbd"), sizeof asbd, &asbd, nullptr) != kErrNone ||
            !(asbd.mSampleRate > 0))
            break;
        SGVideoDVSound& st = dv->state;
        st.sampleRate = asbd.mSampleRate;
        UInt8 flag = 0;
        if (VYGetComponentProperty(importer, kVYDVImporterPropertyClass, kVYDVPropertyNTSC, 1, &flag, nullptr)) break;
        st.ntsc = flag != 0;
        if (VYGetComponentProperty(importer, kVYDVImporterPropertyClass, kVYDVPropertyLocked, 1, &flag, nullptr)) break;
        st.locked = flag != 0;
        ComponentValueType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        if (VYGetComponentPropertyInfo(importer, kVYDVImporterPropertyClass, kVYDVPropertySampleCycle, &type, &size,
                                       &flags) != kErrNone ||
            !(flags & kComponentPropertyFlagCanGetNow))
            break;
        // The cycle's size comes from the importer: a bounded block of whole entries, else no sound.
        if (size == 0 || size % 4 != 0 || size / 4 > kVYDVCycleLimit) break;
        st.cycle.assign(size / 4, 0);
        if (VYGetComponentProperty(importer, kVYDVImporterPropertyClass, kVYDVPropertySampleCycle, size,
                                   st.cycle.data(), nullptr) != kErrNone)
            break;
        UInt32 first = 0;
        if (VYGetComponentProperty(importer, kVYDVImporterPropertyClass, kVYDVPropertyFirstIndex, 4, &first, nullptr))
            break;
        st.position = first % st.cycle.size();
        st.channelScale = r->timeScale;
        st.movieScale = GetMovieTimeScale(movie);
        if (st.channelScale <= 0 || st.movieScale <= 0) break;
        dv->track = NewMovieTrack(movie, 0, 0, 0x100);
        if (dv->track == nullptr) break;
        dv->media = NewTrackMedia(dv->track, FourCC("soun"), GetMediaTimeScale(soundMedia), nullptr, 0);
        if (dv->media == nullptr) {
            DisposeMovieTrack(dv->track);
            dv->track = nullptr;
            break;
        }
        ok = true;
    } while (false);
    DisposeMovie(scratch);
    CloseComponent(importer);
    if (!ok) {
        dv->Dispose();
        dv->state = SGVideoDVSound{};
    }
    dv->on = ok;
}

// The DV sound track's end: as long as the recording (at most its media), with the gaps where
// frames were lost made empty, from the last.
VYStatus FinishDVSound(SGVideoRecord* r, DVTrack* dv) {
    const TimeValue64 have = GetMediaDuration(dv->media);
    TimeValue64 length = r->timeBase ? GetTimeBaseTime(r->timeBase, GetMediaTimeScale(dv->media), nullptr) : have;
    length = std::min(length, have);
    if (length <= 0) {
        DisposeMovieTrack(dv->track);
        dv->track = nullptr;
        return kErrNone;
    }
    if (VYStatus err = InsertMediaIntoTrack(dv->track, 0, 0, length, 0x10000)) return err;
    for (auto g = dv->state.gaps.rbegin(); g != dv->state.gaps.rend(); ++g)
        if (g->second > 0) InsertEmptyTrackSegment(dv->track, g->first, g->second);
    return kErrNone;
}

VYStatus AddDVBatch(DVTrack* dv, Batch& b) {
    if (!dv->on) return kErrNone;
    SGVideoFixUpSamples(&dv->state, b.count, b.Data());
    TimeValue64 at = 0;
    return AddMediaSampleReferences64(dv->media, dv->description, b.count, b.Data(), &at);
}

}  // namespace

void SGVideoFixUpSamples(SGVideoDVSound* s, int32_t count, void* references) {
    if (s == nullptr || references == nullptr || s->cycle.empty() || s->channelScale <= 0) return;
    // One frame's length in the channel's time scale, from the cycle's mean sample count.
    double cycleSamples = 0;
    for (uint32_t n : s->cycle) cycleSamples += n;
    const double frame = s->sampleRate > 0 ? s->channelScale * cycleSamples / (double(s->cycle.size()) * s->sampleRate) : 0;
    for (int32_t i = 0; i < count; ++i) {
        STSampleReference ref = STLoadSampleReference64(references, static_cast<size_t>(i));
        // 1, 2.
        int64_t samples = s->cycle[s->position];
        s->position = (s->position + 1) % s->cycle.size();
        if (s->sampleRate == 44100 && s->ntsc && !s->locked) {
            if (++s->frameCounter > 300) {
                s->frameCounter = 0;
                ++samples;
            }
        }
        // 3. A frame shorter than one frame by more than a unit carries the sound of its length; one
        // longer by more than a unit stands for frames that were lost: a gap after one frame's sound.
        const int64_t duration = ref.durationPerSample;
        if (duration < frame - 1) {
            samples = static_cast<int64_t>(double(duration) * s->sampleRate / s->channelScale);
        } else if (duration > frame + 1) {
            const double start = s->accumulated == 0 ? 0 : (double(s->accumulated) + frame) * s->movieScale / s->channelScale;
            const double length = (double(duration) - frame) * s->movieScale / s->channelScale;
            s->gaps.emplace_back(static_cast<int64_t>(start), static_cast<int64_t>(length));
        }
        // 4.
        s->accumulated += duration;
        ref.numberOfSamples = 1;
        ref.durationPerSample = static_cast<int32_t>(std::max<int64_t>(samples, 1));
        STStoreSampleReference64(references, static_cast<size_t>(i), ref);
    }
}

VYStatus SGVideoWriteSamples(SGVideoRecord* r, Movie movie, Handle dataRef) {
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
    // 5. The sound inside DV frames, when no channel of the grabber records sound.
    DVTrack dv;
    if ((f.cType == FourCC("dvc ") || f.cType == FourCC("dvcp")) && dataRef && !GrabberHasSoundChannel(r->grabber))
        MakeDVSound(r, movie, dataRef, &dv);
    DVTrack* dvp = dv.on ? &dv : nullptr;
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
            err = AddBatch(media, description, batch, dvp);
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
            if ((err = AddBatch(media, description, batch, dvp))) break;
            if ((err = SGAddOutputDataRefToMedia(r->grabber, frame.frameOutput, media, description))) break;
            if (dvp && (err = SGAddOutputDataRefToMedia(r->grabber, frame.frameOutput, dv.media, dv.description))) break;
            current = frame.frameOutput;
        }
        const int64_t offset = WideToInt64(frame.frameOffset);
        if (batch.count > 0 && (batch.end != offset || batch.count >= batch.capacity)) {
            err = AddBatch(media, description, batch, dvp);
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
    if (err) {
        dv.Dispose();
        return err;
    }
    // 7. Finishing the track.
    if (HasExtension(r->sampleDescription, FourCC("pasp")) || HasExtension(r->sampleDescription, FourCC("clap")))
        SetTrackApertureModeDimensionsUsingSampleDescription(track, r->sampleDescription);
    const TimeValue mediaDuration = GetMediaDuration(media);
    if (mediaDuration <= 0) {
        // No frame before the stop: a track without samples would only make the movie unreadable.
        DisposeMovieTrack(track);
        if (dv.track) DisposeMovieTrack(dv.track);
        dv.Dispose();
        r->recording = 0;
        return kErrNone;
    }
    {
        if ((err = InsertMediaIntoTrack(track, 0, 0, mediaDuration, 0x10000))) {
            dv.Dispose();
            return err;
        }
        const TimeValue end = r->timeBase ? GetTimeBaseTime(r->timeBase, GetMovieTimeScale(movie), nullptr) : 0;
        const TimeValue trackDuration = GetTrackDuration(track);
        if (end < trackDuration) DeleteTrackSegment(track, end, trackDuration - end);
        if (dvp) err = FinishDVSound(r, &dv);
        dv.Dispose();
        if (err) return err;
    }
    // d. The size the digitizer's pictures are best shown at, unless another channel has bounds.
    int32_t preferredWidth = 0, preferredHeight = 0;
    if (r->digitizer && VDGetPreferredImageDimensions(r->digitizer, &preferredWidth, &preferredHeight) == kErrNone &&
        preferredWidth > 0 && preferredWidth <= 32767 && preferredHeight > 0 && preferredHeight <= 32767 &&
        !OtherChannelHasBounds(r)) {
        dest.right = static_cast<int16_t>(std::min<int32_t>(dest.left + preferredWidth, 32767));
        dest.bottom = static_cast<int16_t>(std::min<int32_t>(dest.top + preferredHeight, 32767));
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
