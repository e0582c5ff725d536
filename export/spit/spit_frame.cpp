// The standard movie exporter's frame: Open (with the hand-over to the classic-sound exporter),
// Close, the small selectors and the progress relay of the export driver.
#include <cstdio>

#include "export/engine/output_track.h"
#include "export/spit/spit_movie_internal.h"
#include "export/utils/audio_inserts.h"
#include "export/utils/export_utils.h"
#include "export/utils/track_surveys.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/fixmath.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"

namespace spit {

namespace {

constexpr OSType kHinterManufacturer = FourCC("hint");
constexpr OSType kAppearanceSelector = FourCC("appr");
constexpr OSType kMovieFileExtension = FourCC("mov ");

}  // namespace

VYStatus SpitMovieOpen(SpitMovieGlobals*, ComponentInstance self) {
    SpitMovieGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;

    // The classic sound path: the instance only hands calls over to the classic-sound exporter.
    if (ISOUtils_CheckAudioArchitectureUseClassicExport()) {
        if (OpenADefaultComponent(kClassicMovieExportType, kMovieExportMovieSubType, &g->classicExporter) ==
                kErrNone &&
            g->classicExporter)
            return kErrNone;
        std::fputs("Vistrel: could not override Sound Movie Exporter\n", stdout);
        std::fflush(stdout);
        g->classicExporter = nullptr;
    }

    if (!(g->sources = NewHandle(0))) return MemErrorOr(kErrMemFull);
    g->allowTranscode = false;
    g->saveForInternet = true;
    g->compressionPreferences = kDefaultCompressionPreferences;
    g->exportVideo = true;
    g->exportSound = true;
    SInt32 appearance = 0;
    g->appearanceAvailable = Gestalt(kAppearanceSelector, &appearance) == kErrNone && (appearance & 1) != 0;
    const ComponentDescription hinter{kMovieExportType, kMovieExportMovieSubType, kHinterManufacturer, 0, 0};
    g->hinterComponent = FindNextComponent(nullptr, &hinter);
    g->highResolutionAudio = false;
    g->useCodecEnforcedDimensions = true;
    g->movieTimeScale = 0;
    g->internetFormat = 1;
    g->trackWidth = 0;
    g->trackHeight = 0;
    g->progressProc = nullptr;
    g->progressRefCon = 0;
    return kErrNone;
}

VYStatus SpitMovieClose(SpitMovieGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->classicExporter) {
        CloseComponent(g->classicExporter);
        DisposeComponentGlobals(g, self);
        return kErrNone;
    }
    // The export driver empties the records it ran; a client's sources that never ran hold none.
    NuEmptyOutputTracks(g->sources);
    if (g->videoConfiguration) CloseComponent(g->videoConfiguration);
    if (g->audioConfiguration) CloseComponent(g->audioConfiguration);
    setNewAudioContextInsert(&g->movieAudioInsert, nullptr);
    clearAudioTrackInserts(&g->trackAudioInserts);
    DisposeHandle(g->videoSettings);
    DisposeHandle(g->soundSettings);
    DisposeHandle(g->dialogVideoSettings);
    DisposeHandle(g->dialogSoundSettings);
    DisposeHandle(g->dialogVideoFilter);
    VYDisposeAtomContainer(g->videoFilter);
    VYDisposeAtomContainer(g->effectOptions);
    VYDisposeAtomContainer(g->effectsList);
    VYDisposeAtomContainer(g->hinterSettings);
    DisposeHandle(g->sources);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SpitMovieVersion(SpitMovieGlobals*) {
    return kSpitMovieVersion;
}

VYStatus SpitMovieSetProgressProc(SpitMovieGlobals* g, MovieProgressProcPtr proc, RefConType refCon) {
    g->progressProc = proc;
    g->progressRefCon = refCon;
    return kErrNone;
}

VYStatus SpitMovieSetGetMoviePropertyProc(SpitMovieGlobals* g, SourcePropertyProc proc, void* refCon) {
    g->getMoviePropertyProc = proc;
    g->getMoviePropertyRefCon = refCon;
    return kErrNone;
}

VYStatus SpitMovieGetFileNameExtension(SpitMovieGlobals*, OSType* extension) {
    if (!extension) return kErrParam;
    *extension = kMovieFileExtension;
    return kErrNone;
}

VYStatus SpitMovieGetShortFileTypeString(SpitMovieGlobals* g, StringPtr typeString) {
    if (!typeString) return kErrParam;
    return GetComponentIndString(g->self, typeString, kSpitMovieStringList, kSpitMovieShortTypeString);
}

VYStatus SpitMovieGetSourceMediaType(SpitMovieGlobals*, OSType* mediaType) {
    if (!mediaType) return kErrParam;
    *mediaType = 0;  // any media
    return kErrNone;
}

VYStatus SpitMovieValidate(SpitMovieGlobals*, Movie movie, Track onlyThisTrack, Boolean* valid) {
    if (!valid) return kErrParam;
    // Nothing to export: no movie and no track is not a valid source.
    if (!movie && !onlyThisTrack) return kErrParam;
    // A track without duration (such as a movie-in-movie or wired track) cannot be exported.
    if (SourceIsUntimed(movie, onlyThisTrack)) {
        *valid = false;
        return kErrNone;
    }
    Boolean video = true, sound = true;
    updateTempEnableVideoAndSound(movie, onlyThisTrack, &video, &sound);
    *valid = video || sound;
    return kErrNone;
}

VYStatus spitMovieProgress(Movie movie, SInt16 message, SInt16 operation, Fixed percent, SpitMovieGlobals* g) {
    if (!g || !g->progressProc) return kErrNone;
    if (!g->twoPhaseProgress)
        return g->progressProc(movie, message, operation, percent, g->progressRefCon);

    const Fixed exportShare = FixRatio(80, 100);
    if (!g->inPostProcess) {
        percent = FixMul(percent, exportShare);
        switch (message) {
            case kProgressOpen:
                g->progressOpen = true;
                break;
            case kProgressClose:
                // The sequence stays open for the post-processing phase.
                message = kProgressUpdatePercent;
                percent = exportShare;
                break;
            default:
                break;
        }
        return g->progressProc(movie, message, operation, percent, g->progressRefCon);
    }

    if (operation == kProgressOpExportMovie) operation = kProgressOpFlatten;
    percent = exportShare + FixMul(percent, FixRatio(20, 100));
    switch (message) {
        case kProgressOpen:
            if (g->progressOpen) return kErrNone;
            g->progressOpen = true;
            break;
        case kProgressClose:
            g->progressOpen = false;
            break;
        default:
            break;
    }
    return g->progressProc(movie, message, operation, percent, g->progressRefCon);
}

}  // namespace spit
