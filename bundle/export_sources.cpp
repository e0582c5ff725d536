// The tools' text source: a source-movie record for 'text' made with the steps of the exporter's
// hand-out.
#include "bundle/export_sources.h"

#include "export/sources/source_movie.h"
#include "export/sources/source_selection.h"

VYStatus VistrelNewTextSource(Movie movie, Track track, TimeValue start, TimeValue duration, VYTimeScale* scale,
                              SourceDataProc* dataProc, void** refCon) {
    if (!movie || !scale || !dataProc || !refCon) return kErrParam;
    *scale = 0;
    *dataProc = nullptr;
    *refCon = nullptr;
    if (track) {
        OSType type = 0;
        Media media = GetTrackMedia(track);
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
    SMGetDataRefSaveMovieState(r);
    *scale = r->timeScale;
    *dataProc = data;
    *refCon = r;
    return kErrNone;
}

void VistrelDisposeTextSource(void* refCon) {
    SMGetDataRefDispose(static_cast<SMGetDataRef*>(refCon));
}
