// The MPEG-4 exporter's export of a movie: which media pass through unchanged and which are
// encoded again. A movie whose exported media all pass ('past') is duplicated, the tracks that do
// not pass are removed from the duplicate, the export's range is cut out, and the duplicate is
// flattened into the destination as an MPEG-4 file of the instance's brand (the finishing stage:
// the file-type box, the translated 'moov' first, the media data after it). Media of the other
// modes get sources of their own over the export engine, which the export run
// (mp4_export_run.cpp) encodes into a new movie and finishes the same way.
//
#include <algorithm>
#include <cstring>
#include <vector>

#include "export/engine/video_internal.h"
#include "export/mpeg4/mp4_exporter_internal.h"
#include "export/sources/source_movie.h"
#include "export/sources/source_selection.h"
#include "export/spit/spit_movie_internal.h"
#include "export/utils/export_utils.h"
#include "export/utils/track_surveys.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/progress_types.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"

namespace {

constexpr OSType kSound = FourCC("soun");
constexpr OSType kVideo = FourCC("vide");
constexpr OSType kCaption = FourCC("clcp");
constexpr OSType kSubtitle = FourCC("sbtl");
constexpr OSType kSubtitleFormat = FourCC("tx3g");
constexpr OSType kSceneDescription = FourCC("sdsm");
constexpr OSType kObjectDescriptor = FourCC("odsm");
constexpr OSType kEyes = FourCC("eyes");
constexpr OSType kEars = FourCC("ears");
constexpr SInt32 kEnabledOnly = kMovieTrackEnabledOnly;

// Returns 0 when the track has no media. No branch in spitMP4_PassThroughCopy matches type 0, so a
// track without media is removed from the copy.
OSType MediaTypeOf(Track track) {
    Media media = GetTrackMedia(track);
    OSType type = 0;
    if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    return type;
}

// The format of a track's description (stored form: the format is the second big-endian word).
OSType DescriptionFormat(Media media, SInt32 index) {
    // The handle starts empty and GetMediaSampleDescription fills it. Its result is not checked: a
    // description shorter than 8 bytes gives format 0, which callers read as "cannot pass". For
    // stored bytes 00 00 00 56 61 76 63 31 the word at offset 4 is 'avc1'. Indexes count from 1.
    Handle description = NewHandle(0);
    if (!description) return 0;
    GetMediaSampleDescription(media, index, description);
    OSType format = 0;
    if (GetHandleSize(description) >= 8) format = LoadBE32(reinterpret_cast<const UInt8*>(*description) + 4);
    DisposeHandle(description);
    return format;
}

// The chapter-image tracks: the video tracks the movie's 'chap' references name.
std::vector<Track> ChapterImageTracks(Movie movie) {
    // Each track is asked for its 'chap' references, enabled or not, and the tracks referred to
    // are collected if their media is video. A chapter track named by both the sound and the video
    // track is listed once, so the size of the result is a true count of chapter-image tracks.
    std::vector<Track> found;
    const SInt32 count = GetMovieTrackCount(movie);
    for (SInt32 i = 1; i <= count; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        const SInt32 references = t ? GetTrackReferenceCount(t, FourCC("chap")) : 0;
        for (SInt32 r = 1; r <= references; ++r)
            if (Track chapter = GetTrackReference(t, FourCC("chap"), r);
                chapter && MediaTypeOf(chapter) == kVideo && std::find(found.begin(), found.end(), chapter) == found.end())
                found.push_back(chapter);
    }
    return found;
}

}  // namespace

// A result of kErrNone with *format 0 means the movie is readable but its sound cannot pass as it
// stands: there is no enabled sound track, there are two or more, or the format rule below gives
// 0. Errors are kept for null arguments.
VYStatus spitMP4_GetSoundTrackFormat(Movie movie, OSType* format) {
    if (!format) return kErrParam;
    *format = 0;
    if (!movie) return kErrParam;
    Track only = GetMovieIndTrackType(movie, 1, kSound, kMovieTrackMediaType | kEnabledOnly);
    // Exactly one enabled sound track passes; with two the movie's sound would be mixed.
    if (!only || GetMovieIndTrackType(movie, 2, kSound, kMovieTrackMediaType | kEnabledOnly)) return kErrNone;
    // Only the first description is read here, whereas TrackFormat compares all the descriptions
    // of a track.
    OSType f = DescriptionFormat(GetTrackMedia(only), 1);
    // The two codes are shifted by one step: a stored 'Qclp' becomes 0 and does not pass, and a
    // stored 'Qclq' is reported as 'Qclp'. The else matters, since a second separate test in the
    // other order would turn 'Qclq' into 'Qclp' and then into 0. SoundFormatRule applies the same
    // mapping to alternate groups, so the two must change together.
    if (f == FourCC("Qclp"))
        f = 0;
    else if (f == FourCC("Qclq"))
        f = FourCC("Qclp");
    *format = f;
    return kErrNone;
}

namespace {
// The first enabled track of the media type when all its descriptions share one format (with
// `single`, only when it is the one enabled track of the type); else 0.
OSType TrackFormat(Movie movie, OSType mediaType, bool single) {
    Track track = GetMovieIndTrackType(movie, 1, mediaType, kMovieTrackMediaType | kEnabledOnly);
    if (!track) return 0;
    if (single && GetMovieIndTrackType(movie, 2, mediaType, kMovieTrackMediaType | kEnabledOnly)) return 0;
    Media media = GetTrackMedia(track);
    // A track without media or without descriptions gives 0. Otherwise the first format is
    // compared with the others, and the loop stops at the first difference: 'avc1', 'avc1', 'mp4v'
    // gives 0, while 'avc1', 'avc1' gives 'avc1'.
    const SInt32 count = media ? GetMediaSampleDescriptionCount(media) : 0;
    OSType first = count > 0 ? DescriptionFormat(media, 1) : 0;
    for (SInt32 i = 2; i <= count && first; ++i)
        if (DescriptionFormat(media, i) != first) first = 0;
    return first;
}
}  // namespace

// The list of chapter images is built again on each call by walking all the tracks, so the answer
// follows the movie's present references and nothing is cached.
bool spitMP4_IsChapterImageTrack(Movie movie, Track track) {
    const std::vector<Track> images = ChapterImageTracks(movie);
    return std::find(images.begin(), images.end(), track) != images.end();
}

// The list is filled only when the movie has exactly one chapter-image track. With none or several
// it stays empty and the status is still kErrNone, so callers must test for an empty list. Each
// format appears once, in the order first met, and a description that cannot be read adds a 0.
VYStatus spitMP4_GetChapterImageFormats(Movie movie, std::vector<OSType>* formats) {
    if (!formats) return kErrParam;
    formats->clear();
    if (!movie) return kErrParam;
    const std::vector<Track> images = ChapterImageTracks(movie);
    if (images.size() != 1) return kErrNone;
    Media media = GetTrackMedia(images[0]);
    const SInt32 count = media ? GetMediaSampleDescriptionCount(media) : 0;
    for (SInt32 i = 1; i <= count; ++i) {
        const OSType f = DescriptionFormat(media, i);
        if (std::find(formats->begin(), formats->end(), f) == formats->end()) formats->push_back(f);
    }
    return kErrNone;
}

VYStatus spitMP4_GetNonChapterVideoTrackFormat(Movie movie, OSType* format) {
    if (!format) return kErrParam;
    *format = 0;
    if (!movie) return kErrParam;
    const std::vector<Track> images = ChapterImageTracks(movie);
    // The first enabled video track that is not a chapter image decides the answer alone. The loop
    // ends either there or when the index runs past the last enabled video track, which leaves
    // *format at 0 with kErrNone.
    for (SInt32 i = 1;; ++i) {
        Track t = GetMovieIndTrackType(movie, i, kVideo, kMovieTrackMediaType | kEnabledOnly);
        if (!t) return kErrNone;
        if (std::find(images.begin(), images.end(), t) != images.end()) continue;
        Media media = GetTrackMedia(t);
        const SInt32 count = media ? GetMediaSampleDescriptionCount(media) : 0;
        OSType first = count > 0 ? DescriptionFormat(media, 1) : 0;
        for (SInt32 k = 2; k <= count && first; ++k)
            if (DescriptionFormat(media, k) != first) first = 0;
        *format = first;
        return kErrNone;
    }
}

// More than one enabled text track gives format 0, as does a track with mixed descriptions;
// neither is an error. Captions and subtitles follow the same rule.
VYStatus spitMP4_GetTextTrackFormat(Movie movie, OSType* format) {
    if (!format) return kErrParam;
    *format = movie ? TrackFormat(movie, FourCC("text"), true) : 0;
    return movie ? kErrNone : kErrParam;
}

// Unlike text, captions and subtitles, a second enabled video track does not turn the answer into
// 0: the first one decides.
VYStatus spitMP4_GetVideoTrackFormat(Movie movie, OSType* format) {
    if (!format) return kErrParam;
    *format = movie ? TrackFormat(movie, kVideo, false) : 0;
    return movie ? kErrNone : kErrParam;
}

VYStatus spitMP4_GetCaptionTrackFormat(Movie movie, OSType* format) {
    if (!format) return kErrParam;
    *format = movie ? TrackFormat(movie, kCaption, true) : 0;
    return movie ? kErrNone : kErrParam;
}

VYStatus spitMP4_GetSubtitleTrackFormat(Movie movie, OSType* format) {
    if (!format) return kErrParam;
    *format = movie ? TrackFormat(movie, kSubtitle, true) : 0;
    return movie ? kErrNone : kErrParam;
}

// ---- Group checks --------------------------------------------------------------------------------

namespace {

// A group member stored as 'Qclq' is checked as 'Qclp', and one stored as 'Qclp' becomes 0 and
// fails the group.
OSType SoundFormatRule(OSType f) {
    if (f == FourCC("Qclp")) return 0;
    if (f == FourCC("Qclq")) return FourCC("Qclp");
    return f;
}

// Tests whether all the tracks of a type can pass together as one alternate group. It needs
// exactly one enabled track, and each track in that track's group, enabled or not, must have a
// format the check accepts. kErrInvalidTrack means "does not pass" and SpitMP4_ToDataRef goes on
// without the medium; kErrParam is a real error and stops the export.
VYStatus CheckGroup(Movie movie, OSType mediaType, bool sound, SpitMP4FormatCheck check, const SpitMP4Globals* g) {
    if (!check) return kErrParam;
    if (!movie) return kErrParam;
    Track enabled = GetMovieIndTrackType(movie, 1, mediaType, kMovieTrackMediaType | kEnabledOnly);
    if (!enabled || GetMovieIndTrackType(movie, 2, mediaType, kMovieTrackMediaType | kEnabledOnly))
        return kErrInvalidTrack;
    const SInt16 group = GetTrackAlternateGroup(enabled);
    SInt32 members = 0, all = 0;
    for (SInt32 i = 1;; ++i) {
        Track t = GetMovieIndTrackType(movie, i, mediaType, kMovieTrackMediaType);
        if (!t) break;
        ++all;
        // Group 0 means "no group", so tracks that share the number 0 are not taken as alternates
        // of each other. In that case the enabled track is the only member.
        if (t != enabled && (group == 0 || GetTrackAlternateGroup(t) != group)) continue;
        ++members;
        OSType format = DescriptionFormat(GetTrackMedia(t), 1);
        if (sound) format = SoundFormatRule(format);
        if (!format || !check(g, format)) return kErrInvalidTrack;
    }
    // A track of the type outside the group makes the whole check fail. With three sound tracks,
    // two in group 1 and one in group 0, all is 3 and members is 2, so the result is
    // kErrInvalidTrack.
    return all > members ? kErrInvalidTrack : kErrNone;
}

}  // namespace

Boolean spitMP4_IsAudioFormatPassable(const SpitMP4Globals* g, OSType format) {
    // The rows of the current file-format mode decide, except that 'ac-3' passes in the device and
    // music modes whatever the rows say. SpitMP4_ToDataRef repeats this condition for a single
    // passing sound track, so a change here belongs there too.
    const MP4Mode& mode = spitMP4_FindMode(g->fileFormatMode);
    return (format && spitMP4_IsAudioFormatEnabled(mode.audio.rows, mode.audio.itemCount, mode.audio.enable,
                                                   mode.audio.enable ? mode.audio.itemCount : 0, format)) ||
           (format == FourCC("ac-3") && (g->fileFormatMode == kMP4ModeDevice || g->fileFormatMode == kMP4ModeMusic));
}

Boolean spitMP4_IsSubtitleFormatPassable(const SpitMP4Globals* g, OSType format) {
    const MP4Mode& mode = spitMP4_FindMode(g->fileFormatMode);
    return format && spitMP4_IsTrackFormatEnabled(mode.subtitle.rows, mode.subtitle.itemCount, mode.subtitle.enable,
                                                  mode.subtitle.itemCount, format);
}

// Chapter text passes as 'tx3g' only, and only where the mode's text rows enable chapter text.
Boolean spitMP4_IsTextFormatPassable(const SpitMP4Globals* g, OSType format) {
    if (format != FourCC("tx3g")) return false;
    const MP4Mode& mode = spitMP4_FindMode(g->fileFormatMode);
    // A mode without an enable array counts every row as enabled; with one, the entry at the same
    // index must be set. The format of the track is not looked up in the rows, since 'tx3g' was
    // already required above.
    for (SInt32 i = 0; i < mode.text.itemCount && mode.text.rows; ++i)
        if (mode.text.rows[i].code == FourCC("zvqc") && (!mode.text.enable || mode.text.enable[i])) return true;
    return false;
}

VYStatus spitMP4_CheckSoundAlternateGroup(Movie movie, SpitMP4FormatCheck check, const SpitMP4Globals* g) {
    return CheckGroup(movie, kSound, true, check, g);
}

VYStatus spitMP4_CheckSubtitleAlternateGroup(Movie movie, SpitMP4FormatCheck check, const SpitMP4Globals* g) {
    return CheckGroup(movie, kSubtitle, false, check, g);
}

// Chapter text passes by this route only when all the movie's text tracks are disabled and each
// has an accepted format. One enabled text track, one bad format or no text track at all gives
// kErrInvalidTrack, which the caller treats as "leave the text out".
VYStatus spitMP4_CheckDisabledTextTracks(Movie movie, SpitMP4FormatCheck check, const SpitMP4Globals* g) {
    if (!check || !movie) return kErrParam;
    if (GetMovieIndTrackType(movie, 1, FourCC("text"), kMovieTrackMediaType | kEnabledOnly)) return kErrInvalidTrack;
    SInt32 count = 0;
    for (SInt32 i = 1;; ++i) {
        Track t = GetMovieIndTrackType(movie, i, FourCC("text"), kMovieTrackMediaType);
        if (!t) break;
        ++count;
        if (!check(g, DescriptionFormat(GetTrackMedia(t), 1))) return kErrInvalidTrack;
    }
    return count > 0 ? kErrNone : kErrInvalidTrack;
}

// Gathers the settings that finishing the file needs into a value of its own, so
// SpitMP4_FlattenMovieToDataRef works from this state and later changes to the fields of g do not
// reach it. It must therefore be taken after the settings are final.
SpitMP4ExportState spitMP4_ExportState(const SpitMP4Globals* g) {
    SpitMP4ExportState s;
    s.self = g->self;
    s.brandMode = g->brand;
    s.fileType = g->fileType;
    s.videoMode = g->videoMode;
    s.writeIODS = g->systemsTracks != 0;
    s.optionWord = g->textMode;
    s.videoCodec = g->videoMode;
    s.fragmentByte = g->finishingBytes[0];
    s.fragmentValues[0] = g->finishingWords[0];
    s.fragmentValues[1] = g->finishingWords[1];
    s.hintLevel = g->streamingType;
    s.maxPacketSize = g->packetSize;
    s.maxPacketDuration = g->packetDuration;
    s.hintBrand = g->conformance;
    s.progressProc = g->progressProc;
    s.progressRefCon = g->progressRefCon;
    return s;
}

namespace {

// The procedures of the sources ToDataRef set up, disposed when it ends.
struct SourceProcedures {
    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    void* refCon = nullptr;
};

// The export of the sources with the passing tracks through the export run, which finishes the
// destination. Play hints of every medium are saved, set for the export and put back.
VYStatus ExportThroughSources(SpitMP4Globals* g, Handle dataRef, OSType dataRefType, Movie movie) {
    // These three fields are shared with the export run. They are reset before it starts, so that
    // progressOpened and finishingPhase, read after the run, tell about this export and not an
    // earlier one.
    g->twoPhaseProgress = g->progressProc != nullptr;
    g->progressOpened = 0;
    g->finishingPhase = 0;

    constexpr SInt32 kDeinterlaceHint = 0x4000000, kSingleFieldHint = 0x100000, kHighQualityHint = 0x100;
    const SInt32 tracks = GetMovieTrackCount(movie);
    // One slot per track, zero where a track has no media. Slot i - 1 belongs to track i, and the
    // loop after the export relies on the same numbering, so the caller's movie must keep its
    // track order during the run.
    std::vector<SInt32> hints(static_cast<size_t>(std::max<SInt32>(tracks, 0)));
    for (SInt32 i = 1; i <= tracks; ++i) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, i));
        if (!media) continue;
        // The hints are read before any is set, both the ones in this loop and the movie-wide one
        // after it; otherwise the export's own hints would be saved and left on the caller's
        // movie.
        hints[static_cast<size_t>(i - 1)] = GetMediaPlayHints(media);
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type != kVideo) continue;
        if (g->deinterlace) SetMediaPlayHints(media, kDeinterlaceHint, kDeinterlaceHint);
        // The first image description and the output size decide on single-field decoding. The
        // sizes are 16.16 fixed-point numbers, so shifting by 16 gives whole pixels: 0x02800000
        // becomes 640.
        if (g->opid && g->highDefinition) {
            Handle description = NewHandle(0);
            if (description) {
                GetMediaSampleDescription(media, 1, description);
                if (considerSingleFieldMode(reinterpret_cast<ImageDescriptionHandle>(description),
                                            g->videoWidth >> 16, g->videoHeight >> 16))
                    SetMediaPlayHints(media, kSingleFieldHint, kSingleFieldHint);
                DisposeHandle(description);
            }
        }
    }
    SetMoviePlayHints(movie, kHighQualityHint, kHighQualityHint);
    g->writeFinishedFile = 1;
    VYStatus err = SpitMP4_FromProceduresToDataRef(g, dataRef, dataRefType);
    // The mask of -1 covers every bit, so hints that were off are cleared as well as those that
    // were on being set. A video media saved with 0 and exported with 0x4000100 returns to 0. This
    // runs whether or not the export failed.
    for (SInt32 i = 1; i <= tracks; ++i)
        if (Media media = GetTrackMedia(GetMovieIndTrack(movie, i)))
            SetMediaPlayHints(media, hints[static_cast<size_t>(i - 1)], -1);
    // The close call goes out after a failure too, so a progress display that was opened is always
    // ended. The full-percent update is sent only on success, under the operation of the phase
    // that was reached.
    if (g->progressOpened && g->progressProc) {
        if (!err)
            g->progressProc(movie, kProgressUpdatePercent,
                            g->finishingPhase ? kProgressOpFlatten : kProgressOpExportMovie, kFixed1,
                            g->progressRefCon);
        g->progressProc(movie, kProgressClose, kProgressOpExportMovie, kFixed1, g->progressRefCon);
        g->progressOpened = 0;
    }
    g->twoPhaseProgress = 0;
    g->finishingPhase = 0;
    return err;
}

}  // namespace

// Makes a duplicate of the movie that holds only the passing tracks and the export's range. The
// pass flags in g must be set before the call. On success the caller owns *out and must dispose of
// it; on failure the duplicate is disposed of here and *out stays null.
VYStatus spitMP4_PassThroughCopy(SpitMP4Globals* g, Movie movie, Track track, TimeValue startTime,
                                 TimeValue duration, bool withoutSystems, Movie* out) {
    *out = nullptr;
    Movie made = nullptr;
    if (VYStatus err = VYDuplicateMovie(movie, &made)) return err;
    Movie copy = made;
    // The text tracks passing through were switched off in the caller's movie for the export (no
    // source shows them); their copies are on again.
    if (g->textTracks) {
        // HandToHand replaces the local handle with a duplicate, so translating the list to the
        // copy's tracks leaves g->textTracks naming the caller's own tracks. The cleanup in
        // SpitMP4_ToDataRef still needs that list to switch them on again.
        Handle list = g->textTracks;
        if (HandToHand(&list) == kErrNone) {
            updateTrackList(copy, list);
            setTracksEnabledState(list, true);
            DisposeHandle(list);
        }
    }
    const bool deviceOrMusic = IsDeviceOrMusicMode(g->fileFormatMode);
    // The images are found before any track is removed, because they are known only through the
    // 'chap' references of other tracks, and those tracks may go first. In the other modes the
    // list is empty and a chapter-image track is treated as ordinary video.
    const std::vector<Track> images = deviceOrMusic ? ChapterImageTracks(copy) : std::vector<Track>();
    const SInt32 count = GetMovieTrackCount(copy);
    // Counting down keeps the remaining indexes valid, since removing track 3 moves track 4 to its
    // place but leaves tracks 1 and 2 where they were.
    for (SInt32 i = count; i >= 1; --i) {
        Track t = GetMovieIndTrack(copy, i);
        if (!t) continue;
        const OSType type = MediaTypeOf(t);
        // Read before the chapter-image branch can switch the track off. The sound and subtitle
        // group flags let disabled alternates stay, while video and captions stay only when
        // enabled.
        const bool enabled = GetTrackEnabled(t);
        bool keep = false;
        if (type == kSound)
            keep = g->passAudio && (enabled || g->passAudioGroup);
        else if (type == kVideo && std::find(images.begin(), images.end(), t) != images.end()) {
            // The chapter images of the device and music brands pass with the thumbnails, off.
            keep = g->passThumbnail;
            if (keep) SetTrackEnabled(t, false);
        } else if (type == kVideo)
            keep = g->passVideo && enabled;
        else if (type == FourCC("text"))
            keep = g->passText;  // every text track: the passed one and the chapter text
        else if (type == kCaption)
            keep = g->passCaption && enabled;
        else if (type == kSubtitle)
            keep = g->passSubtitle && (enabled || g->passSubtitleGroup);
        else if (type == kSceneDescription || type == kObjectDescriptor)
            keep = !withoutSystems;
        // With one track to export, only its copy (same position) stays.
        if (keep && track) keep = GetTrackID(t) == GetTrackID(track);
        if (!keep) {
            DisposeMovieTrack(t);
            continue;
        }
        // Captions and subtitles refitted to the movie's box when their row says so.
        if (type == kCaption || type == kSubtitle) {
            const bool caption = type == kCaption;
            // Bit 0 of the row's flags asks for the refit. The box is taken from the caller's
            // movie, since the copy is losing tracks in this loop and its own box could change on
            // the way. A fit that yields zero width or height leaves the track's dimensions as
            // they are.
            if ((caption ? g->captionFlags : g->subtitleFlags) & 1) {
                Rect box{};
                GetMovieBox(movie, &box);
                SInt32 w = 0, h = 0;
                spitMP4_FitTrackDimensions(caption ? g->captionScalingMode : g->subtitleScalingMode,
                                           box.right - box.left, box.bottom - box.top,
                                           (caption ? g->captionWidth : g->subtitleWidth) >> 16,
                                           (caption ? g->captionHeight : g->subtitleHeight) >> 16, &w, &h);
                if (w > 0 && h > 0) SetTrackDimensions(t, Long2Fix(w), Long2Fix(h));
            }
            // The subtitles sit in front of the video.
            if (!caption && IsDeviceOrMusicMode(g->fileFormatMode)) SetTrackLayer(t, -1);
        }
    }
    // The export's range.
    const TimeValue total = GetMovieDuration(copy);
    VYStatus err = kErrNone;
    // The tail is cut before the head, because removing the head moves all later times. With a
    // total of 1000, a start of 200 and a duration of 300, 500 units go from time 500, then 200
    // from time 0, and 300 remain. A duration of 0 or less cuts no tail, and a range reaching the
    // end has none to cut.
    if (duration > 0 && startTime >= 0 && startTime + duration < total)
        err = DeleteMovieSegment(copy, startTime + duration, total - (startTime + duration));
    if (!err && startTime > 0 && startTime < total) err = DeleteMovieSegment(copy, 0, startTime);
    if (err) {
        DisposeMovie(made);
        return err;
    }
    *out = made;
    return kErrNone;
}

// Decides for each medium whether it passes, gets a source or is left out, then takes one of two
// routes. With sources or systems tracks the export run writes the file, taking passing tracks
// from g->passThroughCopy; otherwise a stripped copy of the movie is flattened directly. The pass
// flags, the source records and the text-track list in g hold these decisions and last only for
// this call.
VYStatus SpitMP4_ToDataRef(SpitMP4Globals* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                           TimeValue startTime, TimeValue duration) {
    const UInt8 savedPostProcess = g->postProcessFromProcedures;
    g->postProcessFromProcedures = 0;
    std::vector<SourceProcedures> made;
    // The destructor runs on every return below, including the early errors, so no exit has to
    // clean up by itself. Being declared after the vector, it also runs before that vector is
    // destroyed, which the loop over its entries needs.
    struct Restore {
        SpitMP4Globals* g;
        UInt8 saved;
        std::vector<SourceProcedures>* made;
        ~Restore() {
            g->postProcessFromProcedures = saved;
            // The caller's text tracks are switched on again while the list still exists; the
            // handle is disposed of only after that.
            setTracksEnabledState(g->textTracks, true);
            DisposeHandle(g->textTracks);
            g->textTracks = nullptr;
            for (const SourceProcedures& p : *made)
                SpitMP4_DisposeGetDataAndPropertiesProcs(g, p.property, p.data, p.refCon);
            SInt32 count = 0;
            SpitMP4SourceRecord* records = SpitMP4_Sources(g, &count);
            // Each record is emptied before the handle shrinks to nothing and the count goes to 0,
            // since after that the records can no longer be reached to release what they hold.
            for (SInt32 i = 0; i < count; ++i) spitMP4_EmptySource(&records[i]);
            SetHandleSize(g->sources, 0);
            g->sourceCount = 0;
            g->exportMovie = nullptr;
            g->passThroughMovie = nullptr;
            DisposeMovie(g->passThroughCopy);
            g->passThroughCopy = nullptr;
            g->passAudio = g->passVideo = g->passText = g->passThumbnail = 0;
            g->passCaption = g->passSubtitle = 0;
            g->passAudioGroup = g->passSubtitleGroup = 0;
        }
    } restore{g, savedPostProcess, &made};
    if (!movie && track) movie = GetTrackMovie(track);
    if (!movie) return kErrInvalidMovie;
    if (!dataRef) return kErrParam;
    g->exportMovie = movie;
    StopMovie(movie);
    // Source records left in g from earlier use are emptied here, because sourceCount later
    // chooses the route: a leftover record would send a pure pass-through movie into the export
    // run.
    SInt32 stale = 0;
    SpitMP4SourceRecord* staleRecords = SpitMP4_Sources(g, &stale);
    for (SInt32 i = 0; i < stale; ++i) spitMP4_EmptySource(&staleRecords[i]);
    SetHandleSize(g->sources, 0);
    g->sourceCount = 0;
    g->passAudio = g->passVideo = g->passText = g->passThumbnail = 0;
    g->passCaption = g->passSubtitle = 0;
    g->passAudioGroup = g->passSubtitleGroup = 0;

    // Sets up one source and notes its procedures for disposal, even when the setup then reports
    // an error. kErrInvalidTrack becomes success: a movie without a medium is exported without it,
    // and the check on sourceCount further down catches the case where nothing is left.
    auto setup = [&](OSType type, OSType characteristic) -> VYStatus {
        SourceProcedures p;
        VYTimeScale scale = 0;
        VYStatus err = SpitMP4_SetupExport(g, type, characteristic, startTime, duration, movie, track, &p.property,
                                           &p.data, &p.refCon, &scale);
        if (p.refCon) made.push_back(p);
        return err == kErrInvalidTrack ? kErrNone : err;
    };
    const MP4Mode& mode = spitMP4_FindMode(g->fileFormatMode);

    // Sound.
    OSType audioMode = g->audioMode;
    // Without an AAC encoder the sound is left out and the rest of the export goes on. Only the
    // local value changes, so the setting in g stays as the user chose it.
    if ((audioMode == kMP4AudioModeAAC || audioMode == FourCC("aacv")) && !checkIfSoundEncoderAvailable(kMP4AudioModeAAC))
        audioMode = 0;
    if (audioMode == kMP4ModePassThrough) {
        OSType format = 0;
        spitMP4_GetSoundTrackFormat(movie, &format);
        const bool passable =
            (format && spitMP4_IsAudioFormatEnabled(mode.audio.rows, mode.audio.itemCount, mode.audio.enable,
                                                    mode.audio.enable ? mode.audio.itemCount : 0, format)) ||
            (format == FourCC("ac-3") && (g->fileFormatMode == kMP4ModeDevice || g->fileFormatMode == kMP4ModeMusic));
        // Sound that was asked to pass but cannot is left out; this branch sets up no encoding
        // source in its place. Video in pass-through mode behaves the same way.
        if (passable) g->passAudio = 1;
    } else if (audioMode == FourCC("pasa")) {
        // Passes the enabled sound track together with its alternates. passAudioGroup is what
        // later keeps the disabled members of the group in the copy.
        const VYStatus err = spitMP4_CheckSoundAlternateGroup(movie, spitMP4_IsAudioFormatPassable, g);
        if (err == kErrNone)
            g->passAudio = g->passAudioGroup = 1;
        else if (err != kErrInvalidTrack)
            return err;
    } else if (audioMode) {
        if (VYStatus err = setup(kSound, kEars)) return err;
    }

    // Video (in the device and music modes the chapter images are not the video).
    if (g->videoMode == kMP4ModePassThrough) {
        OSType format = 0;
        if (IsDeviceOrMusicMode(g->fileFormatMode))
            spitMP4_GetNonChapterVideoTrackFormat(movie, &format);
        else
            spitMP4_GetVideoTrackFormat(movie, &format);
        if (format && spitMP4_IsFormatEnabled(mode.video.rows, mode.video.itemCount, mode.video.enable,
                                              mode.video.enable ? mode.video.itemCount : 0, format))
            g->passVideo = 1;
    } else if (g->videoMode) {
        if (VYStatus err = setup(kVideo, kEyes)) return err;
    }

    // Text, only in the device and music modes: the one enabled 'tx3g' text track passing through
    // ('past', switched off in the movie for the export and on again in the copy), the disabled
    // chapter text passing ('pasm'), or hyperlink sources of the text pass with the chapter source
    // first for chapter text. Then the chapter images: passed through ('past') when they are all
    // of the still-image formats, else encoded by a thumbnail source.
    DisposeHandle(g->textTracks);
    g->textTracks = nullptr;
    if (IsDeviceOrMusicMode(g->fileFormatMode)) {
        if (g->textMode == FourCC("pasm")) {
            const VYStatus err = spitMP4_CheckDisabledTextTracks(movie, spitMP4_IsTextFormatPassable, g);
            if (err == kErrNone)
                g->passText = 1;
            else if (err != kErrInvalidTrack)
                return err;
        } else if (g->textMode == kMP4ModePassThrough) {
            OSType format = 0;
            // The format has to be read before the tracks are switched off below, because only
            // enabled text tracks are looked at. The list is remembered first for the same reason:
            // after the switch-off nothing else tells which tracks were on.
            spitMP4_GetTextTrackFormat(movie, &format);
            if (spitMP4_IsTextFormatPassable(g, format)) {
                if (VYStatus err = rememberEnabledTextTracks(movie, &g->textTracks)) return err;
                setTracksEnabledState(g->textTracks, false);
                g->passText = 1;
            }
        } else if (g->textMode) {
            if (g->textMode == FourCC("zvqc"))
                if (VYStatus err = setup(FourCC("chap"), kEyes)) return err;
            if (VYStatus err = setup(FourCC("href"), kEyes)) return err;
        }
        if (g->thumbnailMode == kMP4ModePassThrough) {
            std::vector<OSType> formats;
            spitMP4_GetChapterImageFormats(movie, &formats);
            // Starts false for an empty list, so a movie with no chapter-image track, or with
            // several, does not pass. All the formats must be still images: 'jpeg' with 'png '
            // passes, 'jpeg' with 'avc1' does not.
            bool still = !formats.empty();
            for (OSType f : formats)
                still = still && (f == FourCC("jpeg") || f == FourCC("png ") || f == FourCC("tiff") ||
                                  f == FourCC("gif ") || f == FourCC("WRLE"));
            g->passThumbnail = still;
        } else if (g->thumbnailMode) {
            if (VYStatus err = setup(FourCC("thmb"), kEyes)) return err;
        }
    }

    // Captions and subtitles are only passed through, and only in the device and music modes.
    if (IsDeviceOrMusicMode(g->fileFormatMode)) {
        // Caption mode 0 leaves captions out, and any mode other than pass-through is refused with
        // kErrParam, as no source can encode captions here.
        if (g->captionMode == kMP4ModePassThrough) {
            OSType format = 0;
            spitMP4_GetCaptionTrackFormat(movie, &format);
            g->passCaption = format && spitMP4_IsTrackFormatEnabled(mode.caption.rows, mode.caption.itemCount,
                                                                    mode.caption.enable, mode.caption.itemCount,
                                                                    format);
        } else if (g->captionMode) {
            return kErrParam;
        }
        if (g->subtitleMode == kMP4ModePassThrough) {
            OSType format = 0;
            spitMP4_GetSubtitleTrackFormat(movie, &format);
            g->passSubtitle = format && spitMP4_IsTrackFormatEnabled(mode.subtitle.rows, mode.subtitle.itemCount,
                                                                     mode.subtitle.enable, mode.subtitle.itemCount,
                                                                     format);
        } else if (g->subtitleMode == FourCC("pasa")) {
            const VYStatus err = spitMP4_CheckSubtitleAlternateGroup(movie, spitMP4_IsSubtitleFormatPassable, g);
            if (err == kErrNone)
                g->passSubtitle = g->passSubtitleGroup = 1;
            else if (err != kErrInvalidTrack)
                return err;
        } else if (g->subtitleMode == kSubtitleFormat) {
            // Subtitles already in the mode's format pass as they are.
            OSType format = 0;
            // Stricter than pass-through mode: format 0, which stands for no enabled subtitle
            // track, several of them or mixed descriptions, ends the export with kErrParam, where
            // pass-through mode would just leave the subtitles out.
            spitMP4_GetSubtitleTrackFormat(movie, &format);
            if (format != kSubtitleFormat) return kErrParam;
            g->passSubtitle = 1;
        } else if (g->subtitleMode) {
            return kErrParam;
        }
    } else if (g->subtitleMode == kMP4ModePassThrough || g->subtitleMode == kSubtitleFormat) {
        // The other modes pass 'tx3g' subtitles, which every MPEG-4 reader takes (they were dropped).
        OSType format = 0;
        spitMP4_GetSubtitleTrackFormat(movie, &format);
        g->passSubtitle = format == kSubtitleFormat ? 1 : 0;
    }
    const bool passing =
        g->passAudio || g->passVideo || g->passCaption || g->passSubtitle || g->passText || g->passThumbnail;
    if (!passing && g->sourceCount == 0) return kErrInvalidTrack;  // nothing to export
    // Re-encoded media take the export run, and so do the systems tracks ('isma'): their samples go
    // into the run's own movie file, which a copy of the caller's movie has not. Tracks passing
    // through are copied now and added to the run's movie after its sources stop (a movie that only
    // passes through has none); the finishing copies their samples from the source file.
    if (g->sourceCount > 0 || g->systemsTracks) {
        if (passing) {
            // The copy is stored in g, not in a local, because the export run picks it up there;
            // the cleanup object disposes of it after the run. With systems tracks on, the scene
            // and object descriptor tracks are dropped from the copy, since the run makes its own.
            g->passThroughMovie = movie;
            if (VYStatus err = spitMP4_PassThroughCopy(g, movie, track, startTime, duration, g->systemsTracks != 0,
                                                       &g->passThroughCopy))
                return err;
        }
        return ExportThroughSources(g, dataRef, dataRefType, movie);
    }
    g->passThroughMovie = movie;
    Movie copy = nullptr;
    // On this route nothing creates systems tracks, so existing scene and object descriptor tracks
    // stay in the copy. The copy is local and is disposed of below, whether or not the flattening
    // succeeded.
    VYStatus err = spitMP4_PassThroughCopy(g, movie, track, startTime, duration, false, &copy);
    if (!err && IsDeviceOrMusicMode(g->fileFormatMode)) err = spitMP4_ArrangeDeviceTracks(g, copy);
    if (!err) {
        SpitMP4ExportState state = spitMP4_ExportState(g);
        err = SpitMP4_FlattenMovieToDataRef(&state, movie, copy, g->brand, dataRef, dataRefType,
                                            g->streamingType >= 2);
    }
    DisposeMovie(copy);
    return err;
}

// ---- Source procedures --------------------------------------------------------------------------

VYStatus SpitMP4_NewGetDataAndPropertiesProcs(SpitMP4Globals* g, OSType trackType, VYTimeScale* scale, Movie movie,
                                              Track track, TimeValue startTime, TimeValue duration,
                                              SourcePropertyProc* getPropertyProc, SourceDataProc* getDataProc,
                                              void** refCon) {
    if (!trackType || (!movie && !track) || !getPropertyProc || !getDataProc || !refCon) return kErrParam;
    *getPropertyProc = nullptr;
    *getDataProc = nullptr;
    *refCon = nullptr;
    if (!movie) movie = GetTrackMovie(track);
    const bool deviceOrMusic = IsDeviceOrMusicMode(g->fileFormatMode);
    DefaultPropertyProc settings = nullptr;
    OSType sourceType = trackType;
    UInt32 flags = 0;
    // The track type picks the settings procedure, the media type the source reads and the flags.
    // Several requests share one media type: 'thmb' reads video, and 'chap' and 'href' read text,
    // so below this switch only sourceType tells sound apart.
    switch (trackType) {
        case FourCC("soun"):
            settings = spitMP4_SoundSettingsProc;
            flags = spitMP4_GetBooleanProperty(g, FourCC("smsc")) ? kSourceClassicSound : kSourceSound16Bit;
            break;
        case FourCC("vide"):
        case FourCC("thmb"):
            sourceType = kVideo;
            settings = trackType == kVideo ? spitMP4_VideoSettingsProc : spitMP4_ThumbnailSettingsProc;
            // In the device and music modes text, captions and subtitles are hidden from the
            // picture, so that they are not drawn into the encoded frames as well as being
            // exported as tracks.
            if (deviceOrMusic) flags |= kSourceHideText | kSourceHideCaptions | kSourceHideSubtitles;
            if (trackType == kVideo && deviceOrMusic && g->fileFormatMode != kMP4ModeMusic)
                flags |= kSourceHideChapterImages;
            if (trackType == FourCC("thmb") && deviceOrMusic) flags |= kSourceChapterImages;
            if (g->videoWidth && g->videoHeight) flags |= kSourceKeepGeometry;
            if (spitMP4_GetBooleanProperty(g, FourCC("vcom"))) flags |= kSourceNoSingleTrackShortcut;
            if (spitMP4_GetBooleanProperty(g, FourCC("vgwr"))) flags |= kSourceOffscreenOnly;
            // A side effect on g: the default scaling mode follows the aperture mode of the movie
            // the latest video or thumbnail source was made for.
            g->defaultScalingMode = ISOUtils_GetDefaultScalingModeBasedOnApertureMode(spit::MovieApertureMode(movie));
            break;
        case FourCC("chap"):
            sourceType = FourCC("text");
            settings = spitMP4_ChapterSettingsProc;
            flags = kSourceChapterText;
            break;
        case FourCC("href"):
        case FourCC("text"):
            sourceType = FourCC("text");
            settings = spitMP4_TextSettingsProc;
            break;
        default:
            return kErrParam;
    }
    if (g->opid) flags |= kSourceKeepGeometry;

    SMGetDataRef* r = nullptr;
    if (VYStatus err = SMGetDataRefCreate(sourceType, movie, track, g, settings, &r)) return err;
    if (sourceType == kSound) {
        // The source keeps pointers into g for the audio inserts, so g must outlive it, and
        // inserts changed later are seen through them.
        r->contextInsert = &g->movieAudioInsert;
        r->trackInserts = &g->trackAudioInserts;
    }
    SourcePropertyProc property = nullptr;
    SourceDataProc data = nullptr;
    UInt8 duplicate = 0;
    // From here each step runs only if the one before succeeded, and one exit below disposes of
    // the half-built source. The order matters: the procedures call also reports whether the
    // source needs its own copy of the movie, and that copy is made only after the time range is
    // set.
    VYStatus err = SMGetDataRefGetProcedures(r, flags, &property, &data, &duplicate);
    if (!err) err = SMGetDataRefSetupBufferAndDescription(r);
    // Taken before the movie may be duplicated, so the time scale given to the last step is that
    // of the movie the source was created on, or 0 if it has none.
    const VYTimeScale movieScale = r->sourceMovie ? GetMovieTimeScale(r->sourceMovie) : 0;
    if (!err) err = SMGetDataRefSetupTime(r, startTime, duration);
    if (!err && duplicate) err = SMGetDataRefDuplicateSourceMovie(r, 0);
    if (!err) err = SMGetDataRefUpdateTimeScale(r, movieScale, 0, 0);
    if (err) {
        SMGetDataRefDispose(r);
        return err;
    }
    if (scale) *scale = r->timeScale;
    *getPropertyProc = property;
    *getDataProc = data;
    *refCon = r;
    // The caller's movie plays on when the source reads a copy; otherwise its time and rate come back.
    if (!r->duplicateMovie) SMGetDataRefSaveMovieState(r);
    return kErrNone;
}

// Only refCon matters here, as it owns everything the source holds; the two procedure pointers
// have nothing to release. A null refCon is accepted and does nothing.
VYStatus SpitMP4_DisposeGetDataAndPropertiesProcs(SpitMP4Globals*, SourcePropertyProc, SourceDataProc, void* refCon) {
    if (refCon) SMGetDataRefDispose(static_cast<SMGetDataRef*>(refCon));
    return kErrNone;
}
