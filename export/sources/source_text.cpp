// The text source procedures.
#include "export/sources/source_text.h"

#include <algorithm>
#include <cstring>

#include "export/sources/source_properties.h"
#include "export/utils/export_utils.h"
#include "host/core/geometry.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"

namespace {

// Answers property and sample requests for one text track out of the record they are made on. A
// property request tries the track's size, then getTrackProperty, then getDefaultTextProperty,
// which ends at the record's default procedure. A data request takes its time from the record's
// scale to the movie's and on to the media's, then loads one sample into the record's own handles.
// What it hands out is therefore good only until the next data request on the same record.
constexpr SInt16 kNextSampleWholeTrack = static_cast<SInt16>(kNextTimeMediaSample | 0x8000);  // active segment ignored

}  // namespace

VYStatus getDefaultTextProperty(SMGetDataRef* r, SourcePropertyProc caller, OSType propertyType, void* value) {
    if (!r || !value) return kErrParam;
    switch (propertyType) {
        case FourCC("tlyr"): {
            const SInt16 layer = GetTrackLayer(r->sourceTrack);
            // Copied as bytes because value is untyped and need not be aligned for the type.
            std::memcpy(value, &layer, sizeof(layer));
            return kErrNone;
        }
        case FourCC("tmtx"): {
            MatrixRecord matrix{};
            GetTrackMatrix(r->sourceTrack, &matrix);
            std::memcpy(value, &matrix, sizeof(matrix));
            return kErrNone;
        }
        case FourCC("tlng"): {
            // A record without a media answers language 0 rather than an error.
            const SInt16 language = r->sourceMedia ? GetMediaLanguage(r->sourceMedia) : 0;
            std::memcpy(value, &language, sizeof(language));
            return kErrNone;
        }
        default:
            if (!r->defaultPropertyProc) return kErrParam;
            return r->defaultPropertyProc(r->exporterStorage, caller, r, propertyType, value);
    }
}

VYStatus textGetProperty(void* record, SInt32 trackID, OSType propertyType, void* value) {
    auto* r = static_cast<SMGetDataRef*>(record);
    if (!r || !value) return kErrParam;
    if (propertyType == FourCC("swid") || propertyType == FourCC("shgt")) {
        Fixed width = 0, height = 0;
        GetTrackDimensions(r->sourceTrack, &width, &height);
        const Fixed answer = propertyType == FourCC("swid") ? width : height;
        std::memcpy(value, &answer, sizeof(answer));
        return kErrNone;
    }
    // An error of whatever kind falls through to the text defaults, not only an unknown property.
    if (getTrackProperty(r, trackID, propertyType, value) == kErrNone) return kErrNone;
    return getDefaultTextProperty(r, textGetProperty, propertyType, value);
}

VYStatus textGetData(void* record, SourceDataRequest* request) {
    auto* r = static_cast<SMGetDataRef*>(record);
    if (!r || !request || !r->sourceTrack || !r->sourceMedia || !r->data || !r->description) return kErrParam;
    const VYTimeScale movieScale = GetMovieTimeScale(r->sourceMovie);
    const TimeValue offset = GetTrackOffset(r->sourceTrack);
    const TimeValue firstText = convertTimeScales(offset, movieScale, r->timeScale);
    if (request->requestedTime < firstText) {
        // The two times of this answer differ in scale: with an offset of 600 at movie scale 600
        // and a record scale of 1000, requestedTime becomes 1000 and actualTime 600.
        request->requestedTime = firstText;
        request->actualTime = offset;  // in movie time, as the movie gives it
        return kErrNoTextBeforeOffset;
    }
    const TimeValue at = r->startTime + request->requestedTime;
    if (at >= r->endTime) return kErrEOF;
    const TimeValue movieTime = convertTimeScales(at, r->timeScale, movieScale);
    const TimeValue mediaTime = TrackTimeToMediaTime(movieTime, r->sourceTrack);

    // An earlier request leaves the handle locked, and it must be free to move while it is
    // resized. Clearing dataPtr keeps a failed read from leaving a pointer to the old text.
    HUnlock(r->data);
    request->dataPtr = nullptr;
    SetHandleSize(r->data, 0);
    SInt32 size = 0;
    SInt16 flags = 0;
    if (VYStatus err = GetMediaSample(r->sourceMedia, r->data, 0, &size, mediaTime, nullptr, nullptr, r->description,
                                      nullptr, 1, nullptr, &flags))
        return err;
    HLock(r->data);
    request->actualTime = request->requestedTime;
    request->dataPtr = *r->data;
    request->dataSize = static_cast<UInt32>(size);
    request->description = r->description;
    request->descriptionType = FourCC("text");
    if (flags == 0) ++request->descriptionSeed;  // a sync sample
    request->actualSampleCount = 1;
    request->sampleFlags = flags;

    TimeValue64 next = -1;
    // Searches forward from this sample; when nothing follows, the text lasts to the track's end.
    if (GetTrackNextInterestingTime(r->sourceTrack, kNextSampleWholeTrack, movieTime, 0x10000, &next, nullptr) !=
            kErrNone ||
        next < 0)
        next = GetTrackDuration64(r->sourceTrack);
    // Held to the 32-bit maximum before narrowing, so a huge time cannot turn negative.
    const TimeValue nextTime = next > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<TimeValue>(next);
    // A text still showing when the range ends lasts only to the end, as a video frame does.
    request->durationPerSample = std::min(convertTimeScales(nextTime, movieScale, r->timeScale), r->endTime) - at;
    return kErrNone;
}
