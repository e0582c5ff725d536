// The property procedures of video and sound sources, and the movie's frame step.
#include "export/sources/source_properties.h"

#include <cstring>

#include "export/utils/export_utils.h"
#include "export/utils/track_surveys.h"
#include "host/interfaces/media_types.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_playback.h"

namespace {

// Next-time flag: the whole track, whatever its active segment.
constexpr SInt16 kNextTimeIgnoreActiveSegment = static_cast<SInt16>(0x8000);
// Passed by address as a one-entry list of media types to GetMovieNextInterestingTime.
constexpr OSType kStepCharacteristic = FourCC("step");

// Each property procedure's own answers are wrapped so that the record's track list is off while
// the movie is asked and on again on every path.
class TracksOff {
  public:
    explicit TracksOff(SMGetDataRef* r) : list_(r->trackList) { setTracksEnabledState(list_, false); }
    ~TracksOff() { setTracksEnabledState(list_, true); }
    // A copied guard would run the destructor twice and switch the tracks on while the other guard
    // still needs them off.
    TracksOff(const TracksOff&) = delete;
    TracksOff& operator=(const TracksOff&) = delete;

  private:
    // Borrowed from the record, which frees it on disposal; the guard must not outlive the record.
    Handle list_;
};

VYStatus AskDefault(SMGetDataRef* r, SourcePropertyProc caller, OSType propertyType, void* value) {
    if (!r->defaultPropertyProc) return kErrParam;
    // The calling procedure is passed along with the record, so the exporter can tell which kind
    // of source is asking.
    return r->defaultPropertyProc(r->exporterStorage, caller, r, propertyType, value);
}

// The default procedure's answer, with data-rate limits turned back into rates where this process
// converts them.
VYStatus AskDefaultVideo(SMGetDataRef* r, SourcePropertyProc caller, OSType propertyType, void* value) {
    if (propertyType == FourCC("hard") && checkIfDataRateLimitNeedsConversion()) {
        const VYStatus err = AskDefault(r, caller, propertyType, value);
        if (err == kErrNone) {
            // The value is an untyped caller's buffer, so the limits are copied out, converted and
            // copied back. This happens only after a successful answer, as a failed one may have
            // left nothing to convert.
            DataRateLimits limits;
            std::memcpy(&limits, value, sizeof(limits));
            translateDataRateLimitToRate(&limits);
            std::memcpy(value, &limits, sizeof(limits));
        }
        return err;
    }
    return AskDefault(r, caller, propertyType, value);
}

void PutCount(void* value, UInt32 count) {
    // The count goes into the low word under a zero high word, so the caller's buffer must hold a
    // full wide, not just 32 bits.
    const wide w{0, count};
    std::memcpy(value, &w, sizeof(w));
}

// The answers a track and a movie source share; false for a property they do not answer.
bool CommonAnswer(SMGetDataRef* r, OSType propertyType, void* value) {
    switch (propertyType) {
        case FourCC("moov"):
            // Copies the movie reference itself, not the movie: the record stays responsible for
            // it, and after duplication it is the private copy.
            std::memcpy(value, &r->sourceMovie, sizeof(Movie));
            return true;
        case FourCC("dura"): {
            TimeRecord range{};
            // The record's end is kept at or after its start, so the cast cannot wrap. A range of
            // 600 to 1800 at scale 600 answers 1200 units, or two seconds.
            range.value = {0, static_cast<uint32_t>(r->endTime - r->startTime)};
            range.scale = r->timeScale;
            range.base = nullptr;
            std::memcpy(value, &range, sizeof(range));
            return true;
        }
        case FourCC("srap"): {
            // 'clas' stands unless the movie both reports modes and yields one, so this property
            // is answered even when either read fails.
            OSType mode = FourCC("clas");
            Boolean hasModes = false;
            if (VYGetMovieProperty(r->sourceMovie, FourCC("visu"), FourCC("hamd"), 1, &hasModes, nullptr) == kErrNone &&
                hasModes) {
                OSType read = 0;
                if (VYGetMovieProperty(r->sourceMovie, FourCC("visu"), FourCC("apmd"), 4, &read, nullptr) == kErrNone)
                    mode = read;
            }
            std::memcpy(value, &mode, sizeof(mode));
            return true;
        }
        case FourCC("swid"):
        case FourCC("shgt"): {
            Rect box{};
            GetMovieBox(r->sourceMovie, &box);
            const SInt32 size = propertyType == FourCC("swid") ? box.right - box.left : box.bottom - box.top;
            // Whole pixels move into the upper 16 bits: a width of 1920 becomes 0x07800000. The
            // shift is done unsigned.
            const Fixed fixed = static_cast<Fixed>(static_cast<UInt32>(size) << 16);
            std::memcpy(value, &fixed, sizeof(fixed));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

TimeValue getNextSampleDuration(Movie movie, TimeValue time, VYTimeScale scale, TimeValue end) {
    const VYTimeScale movieScale = GetMovieTimeScale(movie);
    // The search runs in the movie's own scale and the step is converted back. With movie scale
    // 600 and record scale 30, time 10 becomes 200; a next frame at 220 gives 20 units, returned
    // as 1.
    const TimeValue at = convertTimeScales(time, scale, movieScale);
    TimeValue next = -1;
    GetMovieNextInterestingTime(movie, kNextTimeStep | kNextTimeIgnoreActiveSegment, 1, &kStepCharacteristic, at,
                                0x10000, &next, nullptr);
    // -1 is the value set before the call, so it means no later frame was found; the last frame
    // then lasts to the movie's end.
    if (next == -1) next = GetMovieDuration(movie);
    const TimeValue d = next - at;
    // At or past the last point the step would be zero or negative, so the rest of the caller's
    // range is returned instead.
    if (d <= 0) return end - time;
    // A step shorter than one unit of the target scale can come out as 0; a caller that loops on
    // the result has to move on by itself.
    return convertTimeScales(d, movieScale, scale);
}

VYStatus getTrackProperty(SMGetDataRef* r, SInt32, OSType propertyType, void* value) {
    if (!r || !value) return kErrParam;
    if (CommonAnswer(r, propertyType, value)) return kErrNone;
    // Anything but the frame count is refused here, which sends videoTrackGetProperty on to the
    // default procedure.
    if (propertyType != FourCC("frco")) return kErrParam;
    // The track's samples in the range; record times are the duplicate's movie times.
    const TimeValue64 trackEnd = GetTrackDuration64(r->sourceTrack);
    UInt32 count = 0;
    // The sample already showing at the start counts as one. For a range of 0 to 300 with samples
    // at 0, 100 and 200, the loop visits those three times and answers 3; an empty range answers
    // 0.
    TimeValue64 t = r->startTime;
    while (t < r->endTime) {
        ++count;
        TimeValue64 next = -1;
        if (GetTrackNextInterestingTime(r->sourceTrack, kNextTimeMediaSample | kNextTimeIgnoreActiveSegment, t, 0x10000,
                                        &next, nullptr) != kErrNone)
            next = -1;
        // No later sample (or none past t, which would never end): on to the track's end, or the range's.
        if (next <= t) next = trackEnd > r->endTime ? trackEnd : r->endTime;
        t = next;
    }
    PutCount(value, count);
    return kErrNone;
}

VYStatus getMovieProperty(SMGetDataRef* r, SInt32, OSType propertyType, void* value) {
    if (!r || !value) return kErrParam;
    if (CommonAnswer(r, propertyType, value)) return kErrNone;
    if (propertyType != FourCC("frco")) return kErrPropertyNotSupported;
    // Counts the steps of the whole movie rather than one track's samples, so the result follows
    // whatever tracks are enabled at the time of the call.
    UInt32 count = 0;
    TimeValue t = r->startTime;
    while (t < r->endTime) {
        ++count;
        const TimeValue step = getNextSampleDuration(r->sourceMovie, t, r->timeScale, r->endTime);
        // A step shorter than one unit of the record's scale still moves on, so the count ends.
        t += step > 0 ? step : 1;
    }
    PutCount(value, count);
    return kErrNone;
}

VYStatus videoTrackGetProperty(void* record, SInt32 trackID, OSType propertyType, void* value) {
    auto* r = static_cast<SMGetDataRef*>(record);
    if (!r || !value) return kErrParam;
    // The guard lives until the return, so the default procedure is also called with the listed
    // tracks off.
    TracksOff off(r);
    if (getTrackProperty(r, trackID, propertyType, value) == kErrNone) return kErrNone;
    return AskDefaultVideo(r, videoTrackGetProperty, propertyType, value);
}

VYStatus videoGetProperty(void* record, SInt32 trackID, OSType propertyType, void* value) {
    auto* r = static_cast<SMGetDataRef*>(record);
    if (!r || !value) return kErrParam;
    TracksOff off(r);
    // An error of any kind here means "not answered", and the question passes to the exporter's
    // settings.
    if (getMovieProperty(r, trackID, propertyType, value) == kErrNone) return kErrNone;
    return AskDefaultVideo(r, videoGetProperty, propertyType, value);
}

VYStatus soundGetProperty(void* record, SInt32 trackID, OSType propertyType, void* value) {
    auto* r = static_cast<SMGetDataRef*>(record);
    if (!r || !value) return kErrParam;
    // These two are answered before the shared ones, and no track guard is used here: the record's
    // track list concerns rendered pictures.
    switch (propertyType) {
        case FourCC("apsr"): {
            // The whole movie's rule applies even when the record names a track, so a 48 kHz sound
            // track elsewhere in the movie still yields 48000.
            const UnsignedFixed rate = SMGetDataRefPreferredMovieAudioRate(r->sourceMovie);
            std::memcpy(value, &rate, sizeof(rate));
            return kErrNone;
        }
        case FourCC("adjd"):
            *static_cast<UInt8*>(value) = r->durationAdjusted;
            return kErrNone;
        default:
            break;
    }
    if (getMovieProperty(r, trackID, propertyType, value) == kErrNone) return kErrNone;
    return AskDefault(r, soundGetProperty, propertyType, value);
}
