// SMGetDataRefGetProcedures and the reference-track walks.
#include "export/sources/source_selection.h"

#include <cstring>
#include <utility>
#include <vector>

#include "export/sources/source_properties.h"
#include "export/sources/source_sound.h"
#include "export/sources/source_text.h"
#include "export/sources/source_video.h"
#include "export/utils/export_utils.h"
#include "export/utils/track_surveys.h"
#include "host/core/fourcc.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/movies/track_display.h"
#include "host/visual/visual_context.h"

namespace {

constexpr OSType kVideoType = FourCC("vide");
constexpr OSType kSoundType = FourCC("soun");
constexpr OSType kTextType = FourCC("text");
// Type of the track reference through which an owner track points at its chapter text and chapter
// image tracks.
constexpr OSType kChapterReference = FourCC("chap");
// The visual-context test's formats, in order of preference.
constexpr OSType kPixelFormats[] = {FourCC("2vuy"), FourCC("yuvs"), 32};

OSType MediaTypeOf(Track track) {
    Media media = track ? GetTrackMedia(track) : nullptr;
    // Stays 0 when there is no track or media, so such a track equals no real media type.
    OSType type = 0;
    if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    return type;
}

bool Matches(Track referenced, OSType targetType, SInt32 matchMode) {
    // A target type of 0 accepts any track, before the match mode is even looked at.
    if (targetType == 0) return true;
    Media media = GetTrackMedia(referenced);
    if (!media) return false;
    // Mode 1 compares the media type itself; mode 2 asks the media handler whether it has the
    // target as a characteristic; any other mode matches nothing.
    if (matchMode == 1) return MediaTypeOf(referenced) == targetType;
    if (matchMode != 2) return false;
    ComponentInstance handler = GetMediaHandler(media);
    Boolean has = false;
    return handler && MediaHasCharacteristic(handler, targetType, &has) == kErrNone && has;
}

// Walks owners and their references; `visit` returns true to stop.
template <typename Visit>
void WalkReferences(Movie movie, OSType ownerType, SInt32 ownerFlags, OSType targetType, SInt32 matchMode,
                    OSType referenceType, bool mustBeDisabled, Visit visit) {
    // Neither loop has a count: a null owner ends the walk and a null reference ends that owner's
    // list. A track that two owners refer to is visited twice, so a visitor must bear repeats.
    for (SInt32 i = 1;; ++i) {
        // With owner type 0 every track of the movie is an owner, and the owner flags have no
        // effect.
        Track owner = ownerType == 0 ? GetMovieIndTrack(movie, i) : GetMovieIndTrackType(movie, i, ownerType, ownerFlags);
        if (!owner) return;
        for (SInt32 r = 1;; ++r) {
            Track referenced = GetTrackReference(owner, referenceType, r);
            if (!referenced) break;
            if (mustBeDisabled && GetTrackEnabled(referenced)) continue;
            if (Matches(referenced, targetType, matchMode) && visit(referenced)) return;
            // Only the first reference of each owner names a target-less match unless disabled is asked.
            if (targetType == 0 && !mustBeDisabled) break;
        }
    }
}

bool MatrixMovesOnly(Movie movie, Track track) {
    MatrixRecord trackMatrix{}, matrix{};
    GetTrackMatrix(track, &trackMatrix);
    GetMovieMatrix(movie, &matrix);
    // The product lands in the second matrix, so the test sees both transforms at once: a track at
    // double size inside a movie at half size can pass, while either alone fails.
    ConcatMatrix(&trackMatrix, &matrix);
    return GetMatrixType(&matrix) <= kTranslateMatrixType;
}

// The single-track test: the track's samples are its picture and, unless the geometry is kept,
// the movie and track matrices together move it at most.
bool SingleTrackFits(Movie movie, Track track, UInt32 flags) {
    // Starts at 0, and both the status and the returned size are checked, so an unanswered
    // property means the track does not fit.
    UInt8 suffices = 0;
    UInt32 size = sizeof suffices;
    if (VYGetTrackProperty(track, kTrackPropertyClassTrack, kTrackPropertySamplesSuffice, &size, &suffices) != kErrNone ||
        size != 1 || !suffices)
        return false;
    return (flags & kSourceKeepGeometry) || MatrixMovesOnly(movie, track);
}

// The tracks of the list switched off for the tests, each with the state it had.
using SwitchedTracks = std::vector<std::pair<Track, Boolean>>;

VYStatus Append(Handle* list, Handle more) {
    // A survey that found no tracks hands over null, which adds nothing and is not an error.
    if (!more) return kErrNone;
    VYStatus err = kErrNone;
    // The first list found becomes the result as it stands; later ones have their entries copied
    // behind it.
    if (!*list) {
        *list = more;
        return kErrNone;
    }
    err = HandAndHand(more, *list);
    DisposeHandle(more);
    return err;
}

VYStatus TextProcedures(SMGetDataRef* r, UInt32 flags, SourcePropertyProc* propertyProc, SourceDataProc* dataProc) {
    Track track = r->sourceTrack;
    if (!track) {
        // A chapter text track has to be disabled to qualify here, whereas ordinary text takes the
        // first enabled text track. A track named by the caller skips both searches.
        if (flags & kSourceChapterText)
            track = FindReferencedTrack(r->sourceMovie, 0, 0, kTextType, 1, kChapterReference, 1);
        else
            track = GetMovieIndTrackType(r->sourceMovie, 1, kTextType, kMovieTrackMediaType | kMovieTrackEnabledOnly);
        if (!track) return kErrInvalidTrack;
    }
    r->chapterText = (flags & kSourceChapterText) ? 1 : 0;
    r->sourceTrack = track;
    // Movie and media are read back from the chosen track, so the three fields agree whichever way
    // it was found.
    r->sourceMovie = GetTrackMovie(track);
    r->sourceMedia = GetTrackMedia(track);
    *propertyProc = textGetProperty;
    *dataProc = textGetData;
    return kErrNone;
}

VYStatus ChooseVideo(SMGetDataRef* r, UInt32 flags, SourcePropertyProc* propertyProc, SourceDataProc* dataProc,
                     UInt8* needsDuplicate, SwitchedTracks* switched) {
    Movie movie = r->sourceMovie;
    Handle list = nullptr;
    VYStatus err = kErrNone;
    Handle part = nullptr;
    if (flags & kSourceHideText) {
        if ((err = rememberEnabledTextTracks(movie, &part)) || (err = Append(&list, part))) goto failed;
        part = nullptr;
    }
    if (flags & kSourceHideCaptions) {
        if ((err = rememberEnabledCaptionTracks(movie, &part)) || (err = Append(&list, part))) goto failed;
        part = nullptr;
    }
    if (flags & kSourceHideSubtitles) {
        if ((err = rememberEnabledSubtitleTracks(movie, &part)) || (err = Append(&list, part))) goto failed;
        part = nullptr;
    }
    if (flags & kSourceHideChapterImages) {
        // The final 0 takes chapter image tracks whether enabled or not, so some that are already
        // off may enter the list.
        if ((err = CreateReferenceTrackList(movie, 0, 0, kVideoType, 1, kChapterReference, 0, &part)) ||
            (err = Append(&list, part)))
            goto failed;
        part = nullptr;
    }
    // A list from an earlier call is freed first. From here on the record owns the new one, so the
    // returns below need not free it.
    DisposeHandle(r->trackList);
    r->trackList = list;
    list = nullptr;
    {
        // These variables sit in an inner block because the jumps to the label above would
        // otherwise pass over their initialisation, which C++ forbids.
        Track track = r->sourceTrack;
        if (track) {
            // A named track that does not fit is no failure: the source falls back to rendering
            // the movie.
            if (!SingleTrackFits(movie, track, flags)) track = nullptr;
        } else if (flags & kSourceChapterImages) {
            track = FindReferencedTrack(movie, 0, 0, kVideoType, 1, kChapterReference, 0);
            // There is no such fallback for chapter images, since rendering the movie would show
            // its main picture instead of the chapter's.
            if (!track || !SingleTrackFits(movie, track, flags)) return kErrInvalidTrack;
        } else {
            // The tests below must see the movie as it will be exported, so the tracks to be
            // hidden are off while they run.
            for (SInt32 i = 0, n = TrackListCount(r->trackList); i < n; ++i)
                if (Track t = TrackListTrack(r->trackList, i)) {
                    // The state is read just before each switch. A track listed twice is stored as
                    // on, then as off; undoing the entries last to first ends with on, as it
                    // began.
                    switched->emplace_back(t, GetTrackEnabled(t));
                    SetTrackEnabled(t, false);
                }
            UInt8 oneTrack = 0;
            if (!(flags & kSourceNoSingleTrackShortcut) &&
                VYGetMovieProperty(movie, kMoviePropertyClassMovie, kMoviePropertyOneVideoTrackSuffices, 1, &oneTrack,
                                   nullptr) == kErrNone &&
                oneTrack) {
                // The movie vouches that one video track carries the whole picture, so the first
                // enabled one is taken. Scaling or rotation in the matrices still sends the source
                // to rendering.
                track = GetMovieIndTrackType(movie, 1, kVideoType, kMovieTrackMediaType | kMovieTrackEnabledOnly);
                if (!track) return kErrInvalidTrack;
                if (!(flags & kSourceKeepGeometry) && !MatrixMovesOnly(movie, track)) track = nullptr;
            } else if (!GetMovieIndTrackType(movie, 1, FourCC("eyes"),
                                             kMovieTrackCharacteristic | kMovieTrackEnabledOnly)) {
                // With the hidden tracks off, no enabled track with the 'eyes' characteristic is
                // left, so there would be nothing to render.
                return kErrInvalidTrack;
            }
        }
        r->keepGeometry = (flags & kSourceKeepGeometry) ? 1 : 0;
        if (!track) {
            // The offscreen path is the default; the visual context is chosen only when each step
            // of the trial below succeeds.
            bool visualContext = false;
            if (!(flags & kSourceOffscreenOnly)) {
                Rect box{};
                GetMovieBox(movie, &box);
                VYVisualContextRef context = nullptr;
                // Begins at 1 so that an answer which never arrives counts as a refusal.
                UInt32 refusals = 1;
                // Keeping the geometry passes no box; otherwise the trial context is set up with
                // the movie's current box.
                if (setupVisualContext(kPixelFormats, 3, (flags & kSourceKeepGeometry) ? nullptr : &box, &context) ==
                        kErrNone &&
                    context &&
                    VYGetMovieProperty(movie, kMoviePropertyClassVisual, kMoviePropertyVisualContextRefusals,
                                       sizeof refusals, &refusals, nullptr) == kErrNone)
                    visualContext = refusals == 0;
                // This context served the trial alone and is released whatever the outcome.
                VYVisualContextRelease(context);
            }
            // Clearing the track turns the record into a whole-movie source, so the later range
            // and duplication steps measure the movie instead of a track that did not fit.
            r->sourceTrack = nullptr;
            *propertyProc = videoGetProperty;
            *dataProc = visualContext ? videoGetDataVisualContext : videoGetData;
            return kErrNone;
        }
        // The single-track path starts with an empty description map; one left from an earlier
        // call is freed first.
        DisposeHandle(r->descriptionMap);
        r->descriptionMap = NewHandle(0);
        if (!r->descriptionMap) return MemErrorOr(kErrMemFull);
        r->descriptionMapLength = 0;
        // This path also asks for a private duplicate through needsDuplicate;
        // SMGetDataRefDuplicateSourceMovie then finds this track again in the copy by its ID.
        r->sourceTrack = track;
        r->sourceMovie = GetTrackMovie(track);
        r->sourceMedia = GetTrackMedia(track);
        *needsDuplicate = 1;
        *propertyProc = videoTrackGetProperty;
        *dataProc = videoTrackGetData;
        return kErrNone;
    }
failed:
    DisposeHandle(part);
    DisposeHandle(list);
    return err;
}

// A sound source: the movie (or the named track), validated for the path the flags choose.
VYStatus SoundProcedures(SMGetDataRef* r, UInt32 flags, SourcePropertyProc* propertyProc, SourceDataProc* dataProc) {
    // Held locally because sourceMovie may be replaced further down, while validation and the
    // decoding test use the movie the caller gave.
    Movie movie = r->sourceMovie;
    // Recorded before the search below can fill in a track, so it tells a track the caller named
    // from one that was merely the movie's only sound.
    r->singleSoundTrack = r->sourceTrack != nullptr;
    if (!r->sourceTrack) {
        constexpr SInt32 kEnabledSound = kMovieTrackMediaType | kMovieTrackEnabledOnly;
        // With two or more enabled sound tracks the source track stays null, and range and scale
        // are taken from the movie as a whole.
        Track first = GetMovieIndTrackType(movie, 1, kSoundType, kEnabledSound);
        if (!first) return kErrInvalidTrack;
        // One enabled sound track stands for the movie's sound (its scale, its duration); the
        // extraction still mixes the whole movie.
        if (!GetMovieIndTrackType(movie, 2, kSoundType, kEnabledSound)) r->sourceTrack = first;
    }
    // Movies are always active in this host: the movie itself is validated.
    if (!validateSourceSoundTrack(movie, r->sourceTrack, (flags & kSourceClassicSound) != 0)) return kErrInvalidTrack;
    if (r->sourceTrack) {
        r->sourceMovie = GetTrackMovie(r->sourceTrack);
        r->sourceMedia = GetTrackMedia(r->sourceTrack);
    }
    *propertyProc = soundGetProperty;
    // Sound of version-2 descriptions (rates above 64 kHz, more than two channels), which the classic
    // sound exporter's mix-down cannot read, is decoded from the start through the audio converter.
    if ((flags & kSourceClassicSound) && SoundNeedsDecoding(movie, r->sourceTrack)) r->decodedSound = 1;
    // The first matching flag wins: classic sound over stereo, stereo over 16-bit, and the plain
    // procedure when none is set.
    if (flags & kSourceClassicSound) *dataProc = soundGetData;
    else if (flags & kSourceSoundStereo) *dataProc = audioGetDataStereoOnly;
    else if (flags & kSourceSound16Bit) *dataProc = audioGetDataLoRes;
    else *dataProc = audioGetData;
    return kErrNone;
}

}  // namespace

Boolean validateSourceSoundTrack(Movie movie, Track track, UInt8 classicPath) {
    if (!movie) return false;
    if (classicPath) {
        // The classic path leaves the judgement to the sound exporter itself, opened just for this
        // question and closed again; if it cannot be opened, the track is refused.
        ComponentInstance exporter = nullptr;
        openSoundExporter(&exporter);
        if (!exporter) return false;
        Boolean valid = false;
        // An error overrides whatever the exporter may have written to the flag.
        if (MovieExportValidate(exporter, movie, track, &valid) != kErrNone) valid = false;
        CloseComponent(exporter);
        return valid;
    }
    // The other path looks at the movie alone, not the track: it needs a duration and an audio
    // summary with at least one channel.
    AudioStreamBasicDescription summary{};
    return GetMovieDuration64(movie) != 0 &&
           VYGetMovieProperty(movie, kMoviePropertyClassAudio, kMoviePropertySoundSummary, sizeof summary, &summary,
                              nullptr) == kErrNone &&
           summary.mChannelsPerFrame != 0;
}

VYStatus SMGetDataRefGetProcedures(SMGetDataRef* r, UInt32 flags, SourcePropertyProc* propertyProc,
                                   SourceDataProc* dataProc, UInt8* needsDuplicate) {
    // needsDuplicate is set to 1 in the single-track video case and otherwise left alone, so the
    // caller must clear it beforehand. Run this before duplicating: it settles the track and the
    // track list that the duplication carries over.
    if (!r || !propertyProc || !dataProc || !needsDuplicate || !r->sourceMovie) return kErrParam;
    switch (r->trackType) {
        case kTextType:
            return TextProcedures(r, flags, propertyProc, dataProc);
        case kSoundType:
            return SoundProcedures(r, flags, propertyProc, dataProc);
        case kVideoType: {
            // Asking for chapter images as the source while also hiding them contradicts itself.
            if ((flags & kSourceChapterImages) && (flags & kSourceHideChapterImages)) return kErrParam;
            // Kept outside ChooseVideo so that all of its early returns pass through the one
            // restoring loop below.
            SwitchedTracks switched;
            const VYStatus err = ChooseVideo(r, flags, propertyProc, dataProc, needsDuplicate, &switched);
            // What was switched off for the tests gets its own state back (a chapter-image track
            // that was off stays off), the last switched first.
            for (auto it = switched.rbegin(); it != switched.rend(); ++it) SetTrackEnabled(it->first, it->second);
            return err;
        }
        default:
            return kErrParam;
    }
}

Track FindReferencedTrack(Movie movie, OSType ownerType, SInt32 ownerFlags, OSType targetType, SInt32 matchMode,
                          OSType referenceType, UInt8 mustBeDisabled) {
    // The visitor stops the walk at once, so the result is the first match in owner order, then
    // reference order, or null when there is none.
    Track found = nullptr;
    if (!movie) return nullptr;
    WalkReferences(movie, ownerType, ownerFlags, targetType, matchMode, referenceType, mustBeDisabled != 0,
                   [&](Track t) {
                       found = t;
                       return true;
                   });
    return found;
}

VYStatus CreateReferenceTrackList(Movie movie, OSType ownerType, SInt32 ownerFlags, OSType targetType,
                                  SInt32 matchMode, OSType referenceType, UInt8 mustBeDisabled, Handle* list) {
    if (!list) return kErrParam;
    *list = nullptr;
    if (!movie) return kErrParam;
    // Stays null when nothing matches; the call then succeeds with a null list, which Append
    // accepts as nothing to add.
    Handle found = nullptr;
    VYStatus err = kErrNone;
    WalkReferences(movie, ownerType, ownerFlags, targetType, matchMode, referenceType, mustBeDisabled != 0,
                   [&](Track t) {
                       // Entries are the tracks' 32-bit tokens, not track references. The first
                       // one creates the handle and later ones are added at its end.
                       const UInt32 token = VYGetTrackToken(t);
                       err = found ? PtrAndHand(&token, found, kTrackListEntrySize)
                                   : PtrToHand(&token, &found, kTrackListEntrySize);
                       // Stopping on an error keeps it in err; otherwise the next successful
                       // addition would overwrite it.
                       return err != kErrNone;
                   });
    if (err) {
        // Entries gathered before the failure are dropped, so the caller gets a full list or null.
        DisposeHandle(found);
        return err;
    }
    *list = found;
    return kErrNone;
}

Boolean isTrackInList(Handle list, Track track) {
    const UInt32 token = VYGetTrackToken(track);
    for (SInt32 i = 0, n = TrackListCount(list); i < n; ++i) {
        UInt32 entry = 0;
        // The entry is copied out bytewise at its offset, so the handle's data need not be aligned
        // for a 32-bit read.
        std::memcpy(&entry, *list + i * kTrackListEntrySize, sizeof entry);
        // A token of 0 matches nothing, even if an entry of the list is 0.
        if (token && entry == token) return true;
    }
    return false;
}
