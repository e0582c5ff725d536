// The sound source procedures.
#include "export/sources/source_sound.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "export/formats/sound/snd_resource.h"
#include "export/sources/source_properties.h"
#include "export/utils/export_utils.h"
#include "export/utils/track_surveys.h"
#include "host/core/endian.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_audio_extraction.h"
#include "host/movies/movie_playback.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/sound_description.h"

namespace {

constexpr UInt32 kReducedFrames = 1024;  // the reduced paths' fixed buffer
// Starting value of the quality setting. BeginExtraction lets the exporter's property procedure
// overwrite it before it goes to the extraction.
constexpr UInt32 kDefaultQuality = 0x40;
// Highest sample rate the general integer path and the reduced path put out: 96000 is lowered to
// 64000, while 48000 passes unchanged.
constexpr Float64 kIntegerRateLimit = 64000.0;
constexpr UInt32 kIntegerFlags = kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsSignedInteger |
                                 kSonorelFormatFlagIsPacked;  // 0xe
constexpr UInt32 kFloatFlags =
    kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;  // 0xb
constexpr OSType kLowestVersionKind = FourCC("mvlo");
constexpr UInt32 kDiscreteInOrderTagHigh = 147;
// Bound on a channel layout's size, checked before a buffer is allocated from a size that a
// property call reported.
constexpr UInt32 kMaxLayoutBytes = 1u << 20;
constexpr UInt32 kMaxBufferBytes = 0x7FFFFFFF;
// A request's buffer: a quarter second of a hostile time scale (2^31 units a second) would ask for
// gigabytes; larger requests are served in parts (the caller advances by the count given).
constexpr UInt64 kMaxRequestBytes = UInt64{64} << 20;

MovieAudioExtractionRef Extraction(SMGetDataRef* r) { return static_cast<MovieAudioExtractionRef>(r->audioExtraction); }

// Ends the extraction a failed set-up began, so that the next request sets up again from the start.
VYStatus Forget(SMGetDataRef* r, VYStatus err) {
    // The data procedures test audioExtraction for null to decide whether to set up, so ending the
    // extraction and clearing the pointer belong together. insertsRegistered is cleared too,
    // because AdjustLength reads it and the next BeginExtraction sets it anew.
    MovieAudioExtractionEnd(Extraction(r));
    r->audioExtraction = nullptr;
    r->insertsRegistered = 0;
    return err;
}

VYStatus SetXaud(MovieAudioExtractionRef x, OSType id, ByteCount size, const void* value) {
    return MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio, id, size, value);
}

// A layout of just a tag (12 bytes).
std::vector<UInt8> TagLayout(AudioChannelLayoutTag tag) {
    // The zero fill leaves the bitmap and the description count at 0, so the tag alone defines the
    // channels.
    std::vector<UInt8> out(SonorelChannelLayoutSize(0), 0);
    reinterpret_cast<AudioChannelLayout*>(out.data())->mChannelLayoutTag = tag;
    return out;
}

VYStatus MovieTimeScaleOf(SMGetDataRef* r, VYTimeScale* scale) {
    *scale = GetMovieTimeScale(r->sourceMovie);
    // A scale of zero or below fails here, so the data procedures convert to movie time with a
    // positive scale only.
    return *scale > 0 ? kErrNone : kErrInvalidMovie;
}

TimeValue64 SourceDuration(SMGetDataRef* r) {
    // Both calls answer in the movie's time scale, so the result compares directly with a
    // request's time once that has been converted to movie units.
    return r->sourceTrack ? GetTrackDuration64(r->sourceTrack) : GetMovieDuration64(r->sourceMovie);
}

// Begins the extraction at movie time m, limited to the track the caller named, with the inserts and
// the quality (steps shared by every extraction path: a reduced path asked for one track of several
// gives that track alone too, not the movie's mix).
VYStatus BeginExtraction(SMGetDataRef* r, TimeValue m, VYTimeScale movieScale) {
    MovieAudioExtractionRef x = nullptr;
    if (VYStatus err = MovieAudioExtractionBegin(r->sourceMovie, 0, &x)) return err;
    // Stored before the first property is set, so that Forget finds the extraction and can end it
    // when one of the later steps fails.
    r->audioExtraction = x;
    // Both fields are needed: a source without a named track may still carry a sourceTrack, with
    // singleSoundTrack off, and then the extraction must stay the whole movie's mix.
    if (r->singleSoundTrack && r->sourceTrack) {
        Track t = r->sourceTrack;
        if (VYStatus err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                                           kMovieAudioExtractionPropertyOneTrack, sizeof t, &t))
            return Forget(r, err);
    }
    const TimeRecord at{Int64ToWide(m), movieScale, nullptr};
    if (VYStatus err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                                       kMovieAudioExtractionPropertyCurrentTime, sizeof at, &at))
        return Forget(r, err);
    AudioTrackInsertInfo insert{};
    // The movie insert is the first registration of the context list alone, and it passes just the
    // info member. The track inserts below pass the whole registration record.
    if (r->contextInsert && getAudioInsertRegistration(r->contextInsert, 0, &insert) && insert.info.process) {
        if (VYStatus err = SetXaud(x, kMovieAudioExtractionPropertyMovieInsert, sizeof insert.info, &insert.info))
            return Forget(r, err);
        r->insertsRegistered = 1;
    }
    // Walks the registrations until the lookup reports no more. Entries without a process callback
    // are passed over and do not end the walk.
    for (UInt32 i = 0; r->trackInserts && getAudioInsertRegistration(r->trackInserts, i, &insert); ++i) {
        if (!insert.info.process) continue;
        if (VYStatus err = SetXaud(x, kMovieAudioExtractionPropertyTrackInsert, sizeof insert, &insert))
            return Forget(r, err);
        r->insertsRegistered = 1;
    }
    UInt32 quality = kDefaultQuality;
    // The procedure's result is not looked at: if it leaves the variable alone, the default
    // stands. Likewise, a failure to set the quality does not fail the set-up.
    if (r->defaultPropertyProc) r->defaultPropertyProc(r->exporterStorage, soundGetProperty, r, FourCC("qlty"), &quality);
    SetXaud(x, kMovieAudioExtractionPropertyQuality, 4, &quality);
    return kErrNone;
}

VYStatus ReadFormat(MovieAudioExtractionRef x, AudioStreamBasicDescription* f) {
    return MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyFormat,
                                           sizeof *f, f, nullptr);
}

// Rewrites the format as interleaved PCM with one frame a packet, so 16-bit stereo gives 2 * (16 /
// 8) = 4 bytes for both frame and packet. The sample rate is left as it was; callers read and
// adjust it themselves.
void SetLinearPCM(AudioStreamBasicDescription* f, UInt32 flags, UInt32 bits, UInt32 channels) {
    f->mFormatID = kSonorelFormatLinearPCM;
    f->mFormatFlags = flags;
    f->mBitsPerChannel = bits;
    f->mChannelsPerFrame = channels;
    f->mFramesPerPacket = 1;
    f->mBytesPerFrame = f->mBytesPerPacket = channels * (bits / 8);
    f->mReserved = 0;
}

// Length adjustment: on the first request of the range, an extraction with inserts may last longer
// than the range (an insert's tail); the end moves to where the extraction ends.
VYStatus AdjustLength(SMGetDataRef* r, const SourceDataRequest* request) {
    // Without inserts there is no tail to allow for. The test is on the time relative to the
    // range's start, so it holds for the first request wherever the range begins.
    if (!r->insertsRegistered || request->requestedTime != 0) return kErrNone;
    TimeRecord dura{};
    const VYStatus err = MovieAudioExtractionGetProperty(Extraction(r), kMovieAudioExtractionClassAudio,
                                                         kMovieAudioExtractionPropertyDuration, sizeof dura, &dura,
                                                         nullptr);
    // A duration without a usable scale is no error: the end then stays where it is, and the
    // division below is not reached.
    if (err || dura.scale <= 0) return err;
    // Converts the extraction's duration to source units in 64 bits. For example, 1500 at scale
    // 600 is 2.5 seconds, which at a source scale of 44100 gives 1500 * 44100 / 600 = 110250.
    const SInt64 end = WideToInt64(dura.value) * request->sourceTimeScale / dura.scale;
    if (end > r->endTime) {
        // The end only moves later, and it is held to the largest 32-bit time value.
        r->endTime = static_cast<TimeValue>(std::min<SInt64>(end, 0x7FFFFFFF));
        // Switches off audioGetData's test against the source's own duration, which would
        // otherwise stop the requests before the tail is read.
        r->durationAdjusted = 1;
    }
    return kErrNone;
}

void FillCommon(SourceDataRequest* request) {
    // Fills the fields that the sound procedures share. One sample lasts one unit, so the source's
    // time scale counts sample frames. Data pointer, size, description, seed and sample count are
    // left to the caller.
    request->actualTime = request->requestedTime;
    request->descriptionType = FourCC("soun");
    request->durationPerSample = 1;
    request->sampleFlags = 0;
}

// The set-up of audioGetData's first request (steps a to k), for n frames.
VYStatus SetUpGeneral(SMGetDataRef* r, TimeValue m, VYTimeScale movieScale, UInt32 n) {
    // BeginExtraction has already undone its own work when it fails; from here on, each failing
    // step goes through Forget itself.
    if (VYStatus err = BeginExtraction(r, m, movieScale)) return err;
    MovieAudioExtractionRef x = Extraction(r);
    UInt8 highResolution = 0;
    if (soundGetProperty(r, 0, FourCC("hrau"), &highResolution) != kErrNone) highResolution = 0;
    SourceSoundShape shape{};
    // A shape with zero rate and channels means no wish. The range test is written as a negated
    // conjunction so that a NaN rate fails it too and the whole shape is dropped.
    if (!r->defaultPropertyProc ||
        r->defaultPropertyProc(r->exporterStorage, soundGetProperty, r, kSourceSoundShapeProperty, &shape) != kErrNone ||
        !(shape.sampleRate >= 0 && shape.sampleRate <= 1e6))
        shape = {};
    AudioStreamBasicDescription out{};
    std::vector<UInt8> layout;  // the float path's, given to the description
    if (highResolution) {
        AudioStreamBasicDescription wanted{};
        // Of this format only the channel count is used. The rate comes from the extraction or the
        // shape, and the sample type is 32-bit float.
        if (VYStatus err = soundGetProperty(r, 0, FourCC("osbd"), &wanted)) return Forget(r, err);
        // The limit of 64 channels is also built into audioGetData's first frame count, which
        // assumes at most 64 * 4 bytes a frame. Both must change together.
        if (wanted.mChannelsPerFrame < 1 || wanted.mChannelsPerFrame > 64) return Forget(r, kErrParam);
        UInt32 size = 0;
        if (soundGetProperty(r, 0, FourCC("clsz"), &size) != kErrNone) size = 0;
        // Without a stated layout size the channels count as unmarked, and a layout of just a tag
        // is made from the channel count.
        if (size == 0) {
            layout = TagLayout(CreateChannelLayoutForUnmarkedAudio(wanted.mChannelsPerFrame));
        } else {
            if (size < kSonorelChannelLayoutHeaderSize || size > kMaxLayoutBytes) return Forget(r, kErrParam);
            layout.assign(size, 0);
            if (VYStatus err = soundGetProperty(r, 0, FourCC("clay"), layout.data())) return Forget(r, err);
            // Discrete channels in order: the tag's upper half is 147 (any channel count below).
            const AudioChannelLayoutTag tag = reinterpret_cast<const AudioChannelLayout*>(layout.data())->mChannelLayoutTag;
            // For example, the tag 0x930006 shifted right by 16 gives 0x93, which is 147; its low
            // half stands for six channels.
            if ((tag >> 16) == kDiscreteInOrderTagHigh) {
                const UInt8 on = 1;
                if (VYStatus err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                                                   kMovieAudioExtractionPropertyDiscrete, 1, &on))
                    return Forget(r, err);
            }
        }
        if (VYStatus err = SetXaud(x, kMovieAudioExtractionPropertyLayout, layout.size(), layout.data()))
            return Forget(r, err);
        // ReadFormat overwrites the whole structure, so the wished rate and the PCM fields have to
        // be filled in after it.
        if (VYStatus err = ReadFormat(x, &out)) return Forget(r, err);
        if (shape.sampleRate > 0) out.mSampleRate = shape.sampleRate;
        SetLinearPCM(&out, kFloatFlags, 32, wanted.mChannelsPerFrame);
    } else {
        UInt32 largest = 16;
        if (VYGetMovieProperty(r->sourceMovie, kMoviePropertyClassAudio, kMoviePropertyLargestSampleSize, 4, &largest,
                               nullptr) != kErrNone)
            largest = 16;
        if (VYStatus err = ReadFormat(x, &out)) return Forget(r, err);
        if (shape.sampleRate > 0) out.mSampleRate = shape.sampleRate;
        // The wished channel count wins over the extraction's, and either is held to one or two: a
        // movie with six channels and no wish gives 2.
        const UInt32 channels = std::clamp<UInt32>(shape.channels ? shape.channels : out.mChannelsPerFrame, 1, 2);
        const std::vector<UInt8> unmarked = TagLayout(CreateChannelLayoutForUnmarkedAudio(channels));
        // A refused layout is not an error here. The local layout vector stays empty on this path,
        // so the sound description below is made without one.
        SetXaud(x, kMovieAudioExtractionPropertyLayout, unmarked.size(), unmarked.data());
        // Applied after the wished rate, so a wish above the limit is lowered as well.
        out.mSampleRate = std::min(out.mSampleRate, kIntegerRateLimit);
        // 8 or 16 bits: the whole bytes of the movie's largest sample size, at most 16.
        const UInt32 bits = largest <= 8 ? 8 : 16;
        SetLinearPCM(&out, kIntegerFlags, bits, channels);
    }
    // The extraction's output format and the sound description are made from the same structure,
    // so the description matches the bytes that later fills deliver.
    if (VYStatus err = SetXaud(x, kMovieAudioExtractionPropertyFormat, sizeof out, &out)) return Forget(r, err);
    SoundDescriptionHandle description = nullptr;
    if (VYStatus err = VYSoundDescriptionCreate(
            &out, layout.empty() ? nullptr : reinterpret_cast<const AudioChannelLayout*>(layout.data()),
            static_cast<UInt32>(layout.size()), nullptr, 0, kLowestVersionKind, &description))
        return Forget(r, err);
    // The old description is released once its replacement exists; a failed creation leaves the
    // record with the old one.
    DisposeHandle(r->description);
    r->description = reinterpret_cast<Handle>(description);
    r->outputFormat = out;
    const UInt64 bytes = UInt64{n} * out.mBytesPerFrame;
    if (bytes > kMaxBufferBytes) return Forget(r, kErrParam);
    auto* list = reinterpret_cast<AudioBufferList*>(NewPtrClear(static_cast<Size>(SonorelBufferListSize(1))));
    // At least one byte is asked for, so a null pointer means that memory ran out and not that the
    // size was zero.
    Ptr data = list ? NewPtrClear(static_cast<Size>(std::max<UInt64>(bytes, 1))) : nullptr;
    if (!list || !data) {
        DisposePtr(reinterpret_cast<Ptr>(list));
        return Forget(r, kErrMemFull);
    }
    // An earlier buffer is released only after both new blocks were obtained, so running out of
    // memory leaves the record's list and capacity in agreement.
    if (r->bufferList) {
        DisposePtr(static_cast<Ptr>(r->bufferList->mBuffers[0].mData));
        DisposePtr(reinterpret_cast<Ptr>(r->bufferList));
    }
    list->mNumberBuffers = 1;
    // The samples are interleaved, so a single buffer carries all the channels.
    list->mBuffers[0] = {out.mChannelsPerFrame, static_cast<UInt32>(bytes), data};
    r->bufferList = list;
    r->bufferCapacity = static_cast<UInt32>(bytes);
    return kErrNone;
}

// The classic path's sound when the classic sound exporter cannot read it (compressed formats whose
// packets vary in size, such as AAC, MP3, ALAC or AC-3, which its sound converter has no delimiting
// for): the movie's audio extraction decodes it, through the audio converters its tracks play
// through as on the default path, into 16-bit big-endian integers, at most two channels, one frame a
// unit of the source's time scale, described as 'twos' where a version-0 description holds it. The
// extraction is made by the first such request and kept; a request that does not start where the
// last one stopped moves it there. Where the extraction has no more sound before the range's end
// the rest of the request is silence, as the classic exporter gives a stretch without sound.
VYStatus ConvertedSoundGetData(SMGetDataRef* r, SourceDataRequest* request, TimeValue at, TimeValue m,
                               VYTimeScale movieScale, SInt64 n) {
    const VYTimeScale rate = request->sourceTimeScale;
    MovieAudioExtractionRef x = Extraction(r);
    if (!x) {
        if (VYStatus err = BeginExtraction(r, m, movieScale)) return err;
        x = Extraction(r);
        AudioStreamBasicDescription out{};
        if (VYStatus err = ReadFormat(x, &out)) return Forget(r, err);
        // The output rate is the source's time scale, so one frame is one unit and the frame
        // counts below can be added to source times directly.
        out.mSampleRate = rate;
        const UInt32 channels = std::clamp<UInt32>(out.mChannelsPerFrame, 1, 2);
        // More than two channels are mixed down to stereo, as the default path mixes them.
        const std::vector<UInt8> layout = TagLayout(out.mChannelsPerFrame > 2 ? kSonorelChannelLayoutTag_Stereo
                                                                             : CreateChannelLayoutForUnmarkedAudio(channels));
        SetLinearPCM(&out, kIntegerFlags, 16, channels);
        if (VYStatus err = SetXaud(x, kMovieAudioExtractionPropertyLayout, layout.size(), layout.data()))
            return Forget(r, err);
        if (VYStatus err = SetXaud(x, kMovieAudioExtractionPropertyFormat, sizeof out, &out)) return Forget(r, err);
        SoundDescriptionHandle description = nullptr;
        // Made without a layout, unlike the extraction's own setting above, and with the lowest
        // version that can hold the format.
        if (VYStatus err = VYSoundDescriptionCreate(&out, nullptr, 0, nullptr, 0, kLowestVersionKind, &description))
            return Forget(r, err);
        DisposeHandle(r->description);
        r->description = reinterpret_cast<Handle>(description);
        r->outputFormat = out;
        // BeginExtraction has already placed the extraction at this request's time, so the first
        // fill needs no further move.
        r->convertedSoundTime = at;
    } else if (r->outputFormat.mSampleRate != rate) {
        return kErrParam;  // the frames are units of the scale the extraction was made for
    } else if (at != r->convertedSoundTime) {
        const TimeRecord t{Int64ToWide(m), movieScale, nullptr};
        if (VYStatus err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                                           kMovieAudioExtractionPropertyCurrentTime, sizeof t, &t))
            return err;
        // Must be cleared with the move: after a jump back from the end, the flag would skip the
        // fill and turn the whole request into silence.
        r->extractionComplete = 0;
        r->convertedSoundTime = at;
    }
    const UInt32 bytesPerFrame = r->outputFormat.mBytesPerFrame;
    // At least one frame, and no more than fit the request limit: at 4 bytes a frame, 67108864 / 4
    // = 16777216 frames.
    const UInt32 frames = static_cast<UInt32>(std::clamp<SInt64>(n, 1, kMaxRequestBytes / bytesPerFrame));
    const UInt32 bytes = frames * bytesPerFrame;
    if (!r->bufferList || r->bufferCapacity < bytes) {
        auto* list = r->bufferList ? r->bufferList
                                   : reinterpret_cast<AudioBufferList*>(NewPtrClear(static_cast<Size>(SonorelBufferListSize(1))));
        if (!list) return kErrMemFull;
        // The list goes into the record before its data is allocated, so the record owns it even
        // if the next allocation fails. The capacity is raised only once the larger data block is
        // in place.
        r->bufferList = list;
        Ptr bigger = NewPtrClear(static_cast<Size>(bytes));
        if (!bigger) return kErrMemFull;
        DisposePtr(static_cast<Ptr>(list->mBuffers[0].mData));
        list->mNumberBuffers = 1;
        list->mBuffers[0] = {r->outputFormat.mChannelsPerFrame, bytes, bigger};
        r->bufferCapacity = bytes;
    }
    // The size is stated anew for each fill, since the buffer may be larger than this request
    // needs.
    r->bufferList->mBuffers[0].mDataByteSize = bytes;
    UInt32 got = 0;
    if (!r->extractionComplete) {
        got = frames;
        UInt32 flags = 0;
        if (VYStatus err = MovieAudioExtractionFillBuffer(x, &got, r->bufferList, &flags)) return err;
        // The count sets both the start of the silence and the reported size, so it may not exceed
        // the frames the buffer was sized for.
        got = std::min(got, frames);
        if (flags & kMovieAudioExtractionComplete) r->extractionComplete = 1;
    }
    auto* data = static_cast<UInt8*>(r->bufferList->mBuffers[0].mData);
    // Padding waits for the end of the extraction; a short fill before that is handed on with its
    // true count. With 300 of 1000 frames at 4 bytes, 2800 bytes from offset 1200 are cleared and
    // 1000 frames are reported.
    if (r->extractionComplete && got < frames) {
        std::memset(data + SInt64{got} * bytesPerFrame, 0, SInt64{frames - got} * bytesPerFrame);
        got = frames;
    }
    FillCommon(request);
    request->dataPtr = reinterpret_cast<Ptr>(data);
    request->dataSize = got * bytesPerFrame;
    request->description = r->description;
    request->descriptionSeed = 2;  // not the classic resources' 1: a change from them is seen
    request->actualSampleCount = got;
    // Where the next request is expected to start: after 1000 frames from 5000 it is 6000, and a
    // request at 6000 reads on without moving the extraction.
    r->convertedSoundTime = at + static_cast<TimeValue>(got);
    return kErrNone;
}

}  // namespace

// The first request sets up the extraction, format, description and buffer through SetUpGeneral;
// later ones just fill. The extraction is positioned during set-up alone, so requests have to
// follow one another in time: a later requestedTime is checked against the range but does not move
// the reading point.
VYStatus audioGetData(void* record, SourceDataRequest* request) {
    auto* r = static_cast<SMGetDataRef*>(record);
    if (!r || !request || request->sourceTimeScale <= 0) return kErrParam;
    const TimeValue at = r->startTime + request->requestedTime;
    // Completion ends the source even if the range is not used up, because the extraction has
    // nothing further to give.
    if (at >= r->endTime || r->extractionComplete) return kErrEOF;
    VYTimeScale movieScale = 0;
    if (VYStatus err = MovieTimeScaleOf(r, &movieScale)) return err;
    const TimeValue m = convertTimeScales(at, request->sourceTimeScale, movieScale);
    // Without a count, a quarter second rounded up is served: at 22050 units a second, (22050 + 3)
    // / 4 = 5513 frames.
    UInt32 n = request->requestedSampleCount ? request->requestedSampleCount
                                             : static_cast<UInt32>((request->sourceTimeScale + 3) / 4);
    // Added in 64 bits, so a large requested count cannot wrap past the end test. What remains of
    // the range is then the count.
    if (static_cast<SInt64>(at) + n > r->endTime) n = static_cast<UInt32>(r->endTime - at);
    // Once an insert's tail has extended the end, times past the movie's or track's own duration
    // are valid requests.
    if (!r->durationAdjusted && m >= SourceDuration(r)) return kErrEOF;
    if (!r->audioExtraction) {
        // The most any output can take a frame: 64 float channels.
        n = static_cast<UInt32>(std::min<UInt64>(n, kMaxRequestBytes / (64 * 4)));
        if (VYStatus err = SetUpGeneral(r, m, movieScale, n)) return err;
    }
    // This procedure works with outputFormat and bufferList, while the reduced one keeps
    // reducedFormat and bufferContainer. Both share the extraction, so a record has to stay with
    // the procedure that set it up.
    const UInt32 bytesPerFrame = r->outputFormat.mBytesPerFrame;
    if (bytesPerFrame == 0) return kErrParam;
    // Limited again now that the true frame size is known, since later requests do not pass
    // through the bound used before set-up.
    n = static_cast<UInt32>(std::min<UInt64>(n, std::max<UInt64>(1, kMaxRequestBytes / bytesPerFrame)));
    const UInt64 bytes = UInt64{n} * bytesPerFrame;
    if (bytes > kMaxBufferBytes) return kErrParam;
    // The buffer grows but does not shrink. The old block is released after the new one exists, so
    // a failure leaves the earlier buffer usable.
    if (r->bufferCapacity < bytes) {
        Ptr bigger = NewPtrClear(static_cast<Size>(bytes));
        if (!bigger) return kErrMemFull;
        DisposePtr(static_cast<Ptr>(r->bufferList->mBuffers[0].mData));
        r->bufferList->mBuffers[0].mData = bigger;
        r->bufferCapacity = static_cast<UInt32>(bytes);
    }
    r->bufferList->mBuffers[0].mDataByteSize = static_cast<UInt32>(bytes);
    UInt32 frames = n, flags = 0;
    if (VYStatus err = MovieAudioExtractionFillBuffer(Extraction(r), &frames, r->bufferList, &flags)) return err;
    // The status is kept, not returned at once: the samples are already read from the extraction,
    // so the request is filled in first.
    const VYStatus status = AdjustLength(r, request);
    // Frames that arrive together with the completion flag are still delivered, and the following
    // request gets the end-of-file result from the test at the top. Only an empty last fill
    // reports the end directly.
    if (flags & kMovieAudioExtractionComplete) {
        r->extractionComplete = 1;
        if (frames == 0) return kErrEOF;
    }
    FillCommon(request);
    request->dataPtr = static_cast<Ptr>(r->bufferList->mBuffers[0].mData);
    request->dataSize = frames * bytesPerFrame;
    request->description = r->description;
    request->descriptionSeed = 1;
    request->actualSampleCount = frames;
    return status;
}

VYStatus audioGetDataLoRes(void* record, SourceDataRequest* request) {
    return audioGetDataLoResStereo(record, request, false);
}

VYStatus audioGetDataStereoOnly(void* record, SourceDataRequest* request) {
    return audioGetDataLoResStereo(record, request, true);
}

// Both reduced procedures come here for 16-bit integers, at most 1024 frames a request. Set-up
// keeps one or two channels and folds more down to two; stereoOnly also raises mono to two. As in
// audioGetData, the first request alone sets the extraction's position, so requests must run in
// order.
VYStatus audioGetDataLoResStereo(void* record, SourceDataRequest* request, Boolean stereoOnly) {
    auto* r = static_cast<SMGetDataRef*>(record);
    if (!r || !request || request->sourceTimeScale <= 0) return kErrParam;
    const TimeValue at = r->startTime + request->requestedTime;
    if (at >= r->endTime || r->extractionComplete) return kErrEOF;
    if (!r->audioExtraction) {
        VYTimeScale movieScale = 0;
        if (VYStatus err = MovieTimeScaleOf(r, &movieScale)) return err;
        const TimeValue m = convertTimeScales(at, request->sourceTimeScale, movieScale);
        if (VYStatus err = BeginExtraction(r, m, movieScale)) return err;
        MovieAudioExtractionRef x = Extraction(r);
        AudioStreamBasicDescription f{};
        if (VYStatus err = ReadFormat(x, &f)) return Forget(r, err);
        f.mSampleRate = std::min(f.mSampleRate, kIntegerRateLimit);
        UInt32 channels = f.mChannelsPerFrame;
        if (channels > 2) channels = 2;
        if (stereoOnly && channels < 2) channels = 2;
        std::vector<UInt8> layout;
        // Compared with the extraction's own count, which SetLinearPCM replaces further down. A
        // changed count, such as 6 to 2 or a forced 1 to 2, needs the stereo tag; an unchanged one
        // keeps the extraction's layout.
        if (channels != f.mChannelsPerFrame) {
            layout.assign(SonorelChannelLayoutSize(1), 0);
            reinterpret_cast<AudioChannelLayout*>(layout.data())->mChannelLayoutTag = kSonorelChannelLayoutTag_Stereo;
        } else {
            // The layout's size varies, so it is asked for first. If it cannot be had or is out of
            // bounds, the vector stays empty, and both the description and the extraction go
            // without a layout.
            ByteCount size = 0;
            if (MovieAudioExtractionGetPropertyInfo(x, kMovieAudioExtractionClassAudio,
                                                    kMovieAudioExtractionPropertyLayout, nullptr, &size,
                                                    nullptr) == kErrNone &&
                size >= kSonorelChannelLayoutHeaderSize && size <= kMaxLayoutBytes) {
                layout.assign(size, 0);
                if (MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio,
                                                    kMovieAudioExtractionPropertyLayout, size, layout.data(),
                                                    nullptr) != kErrNone)
                    layout.clear();
            }
        }
        SetLinearPCM(&f, kIntegerFlags, 16, channels);
        SoundDescriptionHandle description = nullptr;
        if (VYStatus err = VYSoundDescriptionCreate(
                &f, layout.empty() ? nullptr : reinterpret_cast<const AudioChannelLayout*>(layout.data()),
                static_cast<UInt32>(layout.size()), nullptr, 0, kLowestVersionKind, &description))
            return Forget(r, err);
        DisposeHandle(r->reducedSoundDescription);
        r->reducedSoundDescription = reinterpret_cast<Handle>(description);
        r->reducedFormat = f;
        if (VYStatus err = SetXaud(x, kMovieAudioExtractionPropertyFormat, sizeof f, &f)) return Forget(r, err);
        if (!layout.empty())
            if (VYStatus err = SetXaud(x, kMovieAudioExtractionPropertyLayout, layout.size(), layout.data()))
                return Forget(r, err);
    }
    // Tested apart from the extraction, so if this allocation fails, the next request tries it
    // again without repeating the set-up above.
    if (!r->bufferContainer.bufferList) {
        r->framesPerFill = kReducedFrames;
        if (VYStatus err = SetupAudioBufferContainer(&r->reducedFormat, kReducedFrames * r->reducedFormat.mBytesPerFrame,
                                                     &r->bufferContainer))
            return err;
    }
    ReInitAudioBuffer(&r->bufferContainer);
    UInt32 frames = request->requestedSampleCount ? request->requestedSampleCount : kReducedFrames;
    // The container holds 1024 frames, so a request for 4000 gets at most 1024 and the caller goes
    // on from the count reported.
    frames = std::min(frames, kReducedFrames);
    UInt32 flags = 0;
    VYStatus status = MovieAudioExtractionFillBuffer(Extraction(r), &frames, r->bufferContainer.bufferList, &flags);
    // A failed fill does not return early: the request is still filled in, with no samples, and
    // the error is returned at the end.
    if (status) frames = 0;
    // Unlike in audioGetData, an empty last fill returns a request with zero samples here; the
    // end-of-file result comes with the next call.
    if (flags & kMovieAudioExtractionComplete) r->extractionComplete = 1;
    if (!status) status = AdjustLength(r, request);
    FillCommon(request);
    request->dataPtr = static_cast<Ptr>(r->bufferContainer.bufferList->mBuffers[0].mData);
    request->dataSize = frames * r->reducedFormat.mBytesPerFrame;
    request->description = r->reducedSoundDescription;
    request->descriptionSeed = 1;
    request->actualSampleCount = frames * std::max<UInt32>(r->reducedFormat.mFramesPerPacket, 1);
    return status;
}

// Exports each stretch as a classic sound resource into the record's data handle and points the
// request at the samples inside it. If the exporter reports an unsupported format, or the record
// is marked decodedSound, ConvertedSoundGetData serves the request instead.
VYStatus soundGetData(void* record, SourceDataRequest* request) {
    auto* r = static_cast<SMGetDataRef*>(record);
    if (!r || !request || request->sourceTimeScale <= 0) return kErrParam;
    if (!r->soundExporter && !r->decodedSound) {
        openSoundExporter(&r->soundExporter);
        if (!r->soundExporter) return kErrCantFindHandler;
        // 36 bytes is the size of a version-0 sound description.
        SetHandleSize(r->description, 36);
        if (VYStatus err = MemError()) return err;
    }
    // The previous request left this handle locked so that its data pointer held. It is released
    // here because the exporter writes the next resource into it, so a delivered pointer is good
    // only until the next request.
    HUnlock(r->data);
    const TimeValue at = r->startTime + request->requestedTime;
    if (at >= r->endTime) return kErrEOF;
    VYTimeScale movieScale = 0;
    if (VYStatus err = MovieTimeScaleOf(r, &movieScale)) return err;
    const TimeValue m = convertTimeScales(at, request->sourceTimeScale, movieScale);
    SInt64 n = request->requestedSampleCount ? request->requestedSampleCount : (request->sourceTimeScale + 3) / 4;
    UInt32 perPacket = 1;
    // Rounds up to whole packets of the movie's largest packet size: 11025 units with 64 a packet
    // become 173 * 64 = 11072. The cut to the range's end follows, so the last stretch may end
    // inside a packet.
    if (GetBiggestSamplesPerPacket(r->sourceMovie, &perPacket) == kErrNone && perPacket > 1)
        n = (n + perPacket - 1) / perPacket * perPacket;
    if (at + n > r->endTime) n = r->endTime - at;
    // The silent case below allocates one byte a unit, so the count is bounded in bytes. It also
    // has to fit the 32-bit conversion that follows.
    n = std::min<SInt64>(n, static_cast<SInt64>(kMaxRequestBytes));
    const TimeValue chunk = convertTimeScales(static_cast<SInt32>(n), request->sourceTimeScale, movieScale);
    if (m >= SourceDuration(r)) return kErrEOF;
    // After one request has been converted, the extraction exists and later requests take the same
    // way, so the source does not switch back to the exporter midway.
    if (r->audioExtraction || r->decodedSound) return ConvertedSoundGetData(r, request, at, m, movieScale, n);
    if (VYStatus err = MovieExportToHandle(r->soundExporter, r->data, r->sourceMovie, r->sourceTrack, m, chunk)) {
        // A format the classic exporter cannot read: decoded as the default path decodes it.
        if (err == kErrFormatUnsupported) return ConvertedSoundGetData(r, request, at, m, movieScale, n);
        return err;
    }
    // The data stays locked on return because dataPtr points into it; the description is needed
    // locked just for the parsing.
    HLock(r->data);
    HLock(r->description);
    SInt32 offset = 0, frames = 0, bytesPerFrame = 0, samplesPerFrame = 0;
    // In the resource's own format: 16-bit little-endian ('sowt') sound is not big-endian 'twos'.
    const VYStatus parsed = ParseSnd(r->data, reinterpret_cast<SoundDescriptionHandle>(r->description), nullptr,
                                     &offset, &frames, &bytesPerFrame, &samplesPerFrame, true);
    HUnlock(r->description);
    if (parsed) return parsed;
    FillCommon(request);
    request->description = r->description;
    // The resource is replaced by one byte a unit, and the description is rebuilt as 8-bit mono to
    // match. The handle must be unlocked to be resized and is locked again before its address is
    // used.
    if (frames == 0) {
        // No sound in the stretch: unsigned 8-bit silence.
        HUnlock(r->data);
        SetHandleSize(r->data, static_cast<Size>(n));
        if (VYStatus err = MemError()) return err;
        HLock(r->data);
        std::memset(*r->data, 0x80, static_cast<size_t>(n));
        SetHandleSize(r->description, 36);
        if (VYStatus err = MemError()) return err;
        auto* p = reinterpret_cast<UInt8*>(*r->description);
        std::memset(p, 0, 36);
        StoreBE32(p, 36);
        StoreBE32(p + 4, FourCC("raw "));
        StoreBE16(p + 24, 1);  // channels
        StoreBE16(p + 26, 8);  // sample size
        // The rate as unsigned 16.16, held to what that can carry.
        StoreBE32(p + 32, static_cast<UInt32>(std::min<VYTimeScale>(request->sourceTimeScale, 0xFFFF)) << 16);
        request->dataPtr = *r->data;
        request->dataSize = static_cast<UInt32>(n);
        // Differs from the 1 of parsed resources and the 2 of converted sound, so the change of
        // description shows in the seed.
        request->descriptionSeed = -1;
        request->actualSampleCount = static_cast<UInt32>(n);
        return kErrNone;
    }
    // The samples must lie inside the resource.
    const SInt64 end = SInt64{offset} + SInt64{frames} * bytesPerFrame;
    // The end is computed in 64 bits because the product of two 32-bit counts may exceed 32 bits.
    // An offset of 100 with 500 frames of 4 bytes needs a resource of at least 2100 bytes.
    if (offset < 0 || frames < 0 || bytesPerFrame < 0 || end > GetHandleSize(r->data)) return kErrParam;
    request->dataPtr = *r->data + offset;
    request->dataSize = static_cast<UInt32>(SInt64{frames} * bytesPerFrame);
    request->descriptionSeed = 1;
    // A frame of compressed sound may stand for several samples, and the count is given in
    // samples: 100 frames of 64 samples report 6400.
    request->actualSampleCount = static_cast<UInt32>(SInt64{frames} * samplesPerFrame);
    return kErrNone;
}

// Builds a sound record whose decodedSound mark makes soundGetData skip the classic exporter and
// decode from the first request on. On success the caller owns the record and releases it with
// SMGetDataRefDispose; if creation or set-up fails, the outputs stay null and 0.
VYStatus SMGetDataRefNewDecodedSound(Movie movie, Track track, TimeValue start, TimeValue duration,
                                     VYTimeScale* scale, SMGetDataRef** record) {
    if (!record || !scale || (!movie && !track)) return kErrParam;
    *record = nullptr;
    *scale = 0;
    // A named track decides the movie, whatever movie was passed with it.
    if (track) movie = GetTrackMovie(track);
    SMGetDataRef* r = nullptr;
    if (VYStatus err = SMGetDataRefCreate(FourCC("soun"), movie, track, nullptr, nullptr, &r)) return err;
    // Set for a named track only, so that BeginExtraction limits the extraction to it; otherwise
    // the movie's mix is read.
    r->singleSoundTrack = track != nullptr;
    r->decodedSound = 1;
    const VYTimeScale movieScale = GetMovieTimeScale(movie);
    // Each step runs only if the ones before it succeeded, and one dispose covers a failure in any
    // of them. The scale is handed back from the record, since the update settles it and it need
    // not equal the movie's.
    VYStatus err = SMGetDataRefSetupBufferAndDescription(r);
    if (!err) err = SMGetDataRefSetupTime(r, start, duration);
    if (!err) err = SMGetDataRefUpdateTimeScale(r, movieScale, 0, 0);
    if (err) {
        SMGetDataRefDispose(r);
        return err;
    }
    *scale = r->timeScale;
    *record = r;
    return kErrNone;
}

// Answers true if at least one examined track has a first sample description above version 1, too
// short to hold a channel count, or with more than two channels. A named track is examined even if
// disabled; without one, the movie's enabled sound tracks are.
Boolean SoundNeedsDecoding(Movie movie, Track track) {
    if (!movie && !track) return false;
    std::vector<Track> tracks;
    if (track) {
        tracks.push_back(track);
    } else {
        // Track indexes start at 1, and a null track ends the walk.
        for (SInt32 i = 1;; ++i) {
            Track t = GetMovieIndTrackType(movie, i, FourCC("soun"), kMovieTrackMediaType | kMovieTrackEnabledOnly);
            if (!t) break;
            tracks.push_back(t);
        }
    }
    Handle work = NewHandle(0);
    if (!work) return false;
    bool decode = false;
    for (Track t : tracks) {
        Media media = GetTrackMedia(t);
        if (!media) continue;
        GetMediaSampleDescription(media, 1, work);
        // The version occupies bytes 16 and 17, so 18 bytes are the least that can be judged. A
        // track that cannot be read is passed over and does not count as needing decoding.
        if (GetMoviesError() != kErrNone || GetHandleSize(work) < 18) continue;  // the version's field
        const auto* p = reinterpret_cast<const UInt8*>(*work);
        // The channel count at bytes 24 and 25 is read only when the version is at most 1 and the
        // description reaches that far. Version 0 with six channels gives true, version 1 with two
        // gives false.
        if (static_cast<SInt16>(LoadBE16(p + 16)) > 1 || GetHandleSize(work) < 26 || LoadBE16(p + 24) > 2)
            decode = true;
    }
    DisposeHandle(work);
    return decode;
}
