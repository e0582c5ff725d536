// The classic-sound sound file exporter ('spt1'/'AIFF', 'WAVE', 'ULAW', 'sfil', 'snd ', maker
// 'soun'): its selector table, registrations and dispatch entry, the data source, validation, the
// extension and type string, the sample description, the export entry points with the sound
// resource path, the settings through the standard sound compression component, and its dialog.
#include "export/formats/sound/classic/spit_sound_classic.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "export/formats/sound/classic/classic_sound_internal.h"
#include "export/formats/sound/sound_exporter_calls.h"
#include "export/formats/sound/sound_file_headers.h"
#include "export/formats/sound/std_sound_items.h"
#include "export/sources/source_movie.h"
#include "export/sources/source_properties.h"
#include "export/sources/source_sound.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/files/file_manager.h"
#include "host/files/resources.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_playback.h"
#include "host/sound/sound_manager.h"

namespace classicsound {

namespace {

constexpr OSType kStdSoundSubType = FourCC("soun");
constexpr OSType kAliasDataRef = FourCC("alis");

// Opens the sound subtype of the standard compression component for the settings calls and the
// dialog. The output is cleared first, so a caller can still test it after a failure. On success
// the caller owns the instance and must close it with CloseComponent.
VYStatus OpenStdSound(ComponentInstance* sc) {
    *sc = nullptr;
    VYStatus err = OpenADefaultComponent(kStandardCompressionType, kStdSoundSubType, sc);
    // An open that reports success but gives no instance counts as a failure, so callers may use
    // the instance whenever the status is zero.
    if (!err && !*sc) err = kErrCantOpenHandler;
    if (err) return err;
    SInt32 prefs = 0;
    // The result is ignored: a component that refuses this setting is still used.
    SCSetInfo(*sc, FourCC("pref"), &prefs);
    return kErrNone;
}

// The compression formats the dialog may offer for a file type. An empty list means no
// restriction: the dialog then leaves the component's own list alone, which is the case for
// 'AIFF'.
std::vector<OSType> OfferedTypes(OSType fileType) {
    switch (fileType) {
        case kFileTypeWAVE:
            return {kSoundFormatRaw};
        case kFileTypeULAW:
            return {kSoundFormatRaw, kSonorelFormatULaw, kSoundFormatFloat32, kSoundFormatFloat64, kSonorelFormatALaw};
        case kFileTypeSfil:
            return {kSoundFormatRaw,   kSonorelFormatULaw, kSonorelFormatALaw, kSoundFormat3to1,
                    kSoundFormat6to1, kSonorelFormatIMA4, kSoundFormatTwos};
        default:
            return {};
    }
}

// Drops the cached decoder together with the movie, track and scale it was made for. The four
// fields must change together, since DecodedSoundResource trusts the scale whenever the movie and
// track match. It also runs when nothing is cached.
void ForgetDecoded(ClassicSoundInstance* g) {
    SMGetDataRefDispose(g->decoded);
    g->decoded = nullptr;
    g->decodedMovie = nullptr;
    g->decodedTrack = nullptr;
    g->decodedScale = 0;
}

// The range as a 'snd ' resource of 16-bit 'twos' sound (at most two channels and 64 kHz) decoded through
// the audio converter by the export sources' decoded sound source. The source is kept for the movie (or
// track): a range that starts where the last ended continues its decoding (the classic sound source asks
// for its sound range after range), one elsewhere moves it there.
VYStatus DecodedSoundResource(ClassicSoundInstance* g, Handle sound, Movie movie, Track track, TimeValue start,
                              TimeValue duration) {
    if (!movie || start < 0 || duration < 0) return kErrParam;
    // The source is opened over the whole movie, not just this range, so that later calls for
    // other ranges of the same movie and track can reuse it.
    if (!g->decoded || g->decodedMovie != movie || g->decodedTrack != track) {
        ForgetDecoded(g);
        VYTimeScale scale = 0;
        SMGetDataRef* record = nullptr;
        if (VYStatus err = SMGetDataRefNewDecodedSound(movie, track, 0, GetMovieDuration(movie), &scale, &record))
            return err;
        // The record is not yet stored in the instance, so it has to be disposed of here. A scale
        // of zero or less would make the frame arithmetic below meaningless.
        if (scale <= 0) {
            SMGetDataRefDispose(record);
            return kErrParam;
        }
        g->decoded = record;
        g->decodedMovie = movie;
        g->decodedTrack = track;
        g->decodedScale = scale;
    }
    // Converts movie time to source frames. With a movie scale of 600 and a source scale of 44100,
    // the range 0 to 1 gives frames 0 to 73 (73.5 cut down), and the range 1 to 2 gives 73 to 147,
    // so no frame is lost or repeated between them.
    const SInt64 movieScale = GetMovieTimeScale(movie);
    if (movieScale <= 0) return kErrParam;
    // The same rounding at both ends, so that ranges that meet give frames that meet.
    const SInt64 from = SInt64{start} * g->decodedScale / movieScale;
    // The sum is made in 64 bits before scaling. The cap keeps each requested time within the
    // 32-bit TimeValue it is cast to in the loop.
    const SInt64 to = std::min<SInt64>((SInt64{start} + duration) * g->decodedScale / movieScale, INT32_MAX);
    std::vector<UInt8> samples;
    SInt16 channels = 0, bits = 0;
    UnsignedFixed rate = 0;
    OSType format = 0;
    // Asks for at most 65536 frames at a time and moves on by what arrived, so a short reply
    // simply leads to another request.
    for (SInt64 t = from; t < to;) {
        SourceDataRequest r{};
        r.recordSize = kSourceDataRequestShortSize;
        r.trackID = 1;
        r.sourceTimeScale = g->decodedScale;
        r.requestedTime = static_cast<TimeValue>(t);
        r.requestedSampleCount = static_cast<UInt32>(std::min<SInt64>(to - t, 0x10000));
        const VYStatus got = soundGetData(g->decoded, &r);
        // The end of the source is not an error: the resource is made from the frames gathered so
        // far, which may be fewer than the range asked for.
        if (got == kErrEOF) break;
        if (got) return got;
        // Refuses a reply that could not be copied as whole frames. The zero count must be caught
        // here, because it would divide by zero below and would also keep the loop from moving on.
        if (!r.description || GetHandleSize(r.description) < static_cast<Size>(kSoundDescriptionV0Size) ||
            r.actualSampleCount == 0 || !r.dataPtr || r.dataSize % r.actualSampleCount != 0)
            return kErrParam;
        // The description is read as big-endian bytes: format at 4, channels at 24, sample size at
        // 26 and the 16.16 rate at 32. These values later go into the resource header.
        const auto* p = reinterpret_cast<const UInt8*>(*r.description);
        format = LoadBE32(p + 4);
        channels = static_cast<SInt16>(LoadBE16(p + 24));
        bits = static_cast<SInt16>(LoadBE16(p + 26));
        rate = LoadBE32(p + 32);
        const UInt32 perFrame = r.dataSize / r.actualSampleCount;
        // A reply may hold more than was asked for. If 1000 frames remain and 1024 arrive at 4
        // bytes each, only the first 4000 bytes are kept, so the range ends where it should.
        const SInt64 frames = std::min<SInt64>(r.actualSampleCount, to - t);
        // Keeps the sample bytes at least 64 KB below 2^31, which leaves room for the header in
        // the final handle size.
        if (samples.size() + static_cast<size_t>(frames) * perFrame > 0x7FFF0000u) return kErrValueTooLargeFor32;
        samples.insert(samples.end(), reinterpret_cast<const UInt8*>(r.dataPtr),
                       reinterpret_cast<const UInt8*>(r.dataPtr) + static_cast<size_t>(frames) * perFrame);
        t += frames;
    }
    if (channels == 0) {
        // Nothing in the range: the header of the source's sound with no frames.
        channels = 2;
        bits = 16;
        format = FourCC("twos");
        // The rate is 16.16 fixed point, so its whole part must fit 16 bits: 48000 becomes
        // 0xBB800000, while 96000 is held at 65535.
        rate = static_cast<UnsignedFixed>(std::min<VYTimeScale>(g->decodedScale, 0xFFFF)) << 16;
    }
    // The handle is emptied, given its header, then grown by the size of the samples. The header
    // comes first because its length, reported by SetupSndHeader, decides where the samples start.
    if (VYStatus err = VYSetHandleSize(sound, 0)) return err;
    SInt16 length = 0;
    if (VYStatus err = SetupSndHeader(sound, channels, rate, bits, format, kSndBaseNote,
                                      static_cast<UInt32>(samples.size()), &length))
        return err;
    if (VYStatus err = VYSetHandleSize(sound, length + static_cast<Size>(samples.size()))) return err;
    // The handle is dereferenced only now, after the last resize, since resizing may move its
    // block.
    if (!samples.empty()) std::memcpy(*sound + length, samples.data(), samples.size());
    return kErrNone;
}

// A 'snd ' resource in `sound` through the mix-down chain, or, for sound it cannot read (-206), decoded
// through the audio converter.
VYStatus ToSoundResource(ClassicSoundInstance* g, Handle sound, Movie movie, Track track, TimeValue start,
                         TimeValue duration) {
    const Size before = GetHandleSize(sound);
    // With a sound handle and no data handler, the mix-down puts its result in the handle.
    // ToDataRef calls the same function the other way round.
    VYStatus err = spitSoundCommon(g, sound, nullptr, movie, track, start, duration);
    if (err == kErrFormatUnsupported) {
        // What the failed mix-down made goes.
        if (GetHandleSize(sound) != before) SetHandleSize(sound, before);
        err = DecodedSoundResource(g, sound, movie, track, start, duration);
    }
    return err;
}

// Writes the sound into a resource file named by an alias, for both the file and the data
// reference entry points. The source is checked before the file is created or opened, so an
// unreadable movie leaves the disk untouched.
VYStatus ToSoundResourceFile(ClassicSoundInstance* g, AliasHandle alias, Movie movie, Track track, TimeValue start,
                             TimeValue duration) {
    if (VYStatus err = ExportSourceReadable(movie, track, kSoundMediaType, SInt64{start} + duration)) return err;
    FSSpec spec{};
    Boolean changed = false;
    VYStatus err = ResolveAlias(nullptr, alias, &spec, &changed);
    if (err == kErrFileNotFound) {
        // A resource file of its own on this host: made when it is missing.
        FSpCreateResFile(&spec, kExporterCreator, kFileTypeSfil, 0);
        // FSpCreateResFile returns no status of its own; ResError tells whether the file was made.
        err = ResError();
    }
    if (err) return err;
    // Must be read before the open below, which makes the opened file the current resource file.
    const SInt16 previous = CurResFile();
    const SInt16 file = FSpOpenResFile(&spec, 3);
    // If the open failed but ResError reports nothing, a file-not-found error stands in, so that a
    // failed open is not returned as success.
    if (file == kResFileNotOpened) return ResError() ? ResError() : kErrFileNotFound;
    Handle sound = NewHandle(0);
    if (!sound) err = MemErrorOr(kErrMemFull);
    if (!err) err = ToSoundResource(g, sound, movie, track, start, duration);
    // From the open onward there is no early return: a failure travels in err to
    // StoreSoundResource, together with the open file, the previous resource file and the sound
    // handle, which may be null. None of these is released here.
    return StoreSoundResource(file, previous, alias, sound, err);
}

}  // namespace

// Replaces the chosen output format with a copy of the client's description; a null handle clears
// the choice. A wrong media type changes nothing. Past that check the old description and the
// sound world go first, so a handle that is too short returns an error and leaves no description
// set.
VYStatus SpitSoundSoundMgrSetSampleDescription(ClassicSoundInstance* g, Handle desc, OSType mediaType) {
    if (mediaType != kSoundMediaType) return kErrMediaTypesDontMatch;
    DisposeHandle(g->outputDescription);
    g->outputDescription = nullptr;
    disposeMySoundWorld(g);
    if (!desc) return kErrNone;
    if (GetHandleSize(desc) < static_cast<Size>(kSoundDescriptionV0Size)) return kErrParam;
    // HandToHand puts a new handle in place of the one it is given, so the copy belongs to the
    // instance and the caller keeps its own.
    Handle copy = desc;
    if (VYStatus err = HandToHand(&copy)) return err;
    // WAVE output is always chosen from the sample size.
    if (g->fileType == kFileTypeWAVE) StoreBE32(reinterpret_cast<UInt8*>(*copy) + 4, 0);
    g->outputDescription = copy;
    return kErrNone;
}

namespace {

// Creates the instance's globals and takes the file type from the subtype the component was
// registered under. That field is what the other calls branch on, so one implementation serves the
// five registrations.
VYStatus SpitSoundSoundMgrOpen(ClassicSoundInstance*, ComponentInstance self) {
    ClassicSoundInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    ComponentDescription d{};
    if (VYStatus err = GetComponentInfo(self, &d, nullptr, nullptr, nullptr)) return err;
    g->fileType = d.componentSubType;
    return kErrNone;
}

// The instance can be null when the open failed before its globals were made. Everything the
// globals point to must be released before the globals themselves.
VYStatus SpitSoundSoundMgrClose(ClassicSoundInstance* g, ComponentInstance self) {
    if (!g) return kErrNone;
    disposeMySoundWorld(g);
    ForgetDecoded(g);
    DisposeHandle(g->outputDescription);
    DisposeHandle(g->leftover);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SpitSoundSoundMgrVersion(ClassicSoundInstance*) {
    return kClassicSoundVersion;
}

VYStatus SpitSoundSoundMgrSetProgressProc(ClassicSoundInstance* g, MovieProgressProcPtr proc, RefConType refCon) {
    return SetExportProgressProc(g, proc, refCon);
}

VYStatus SpitSoundSoundMgrAddDataSource(ClassicSoundInstance* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                                        SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon) {
    return AddExportDataSource(g, trackType, scale, trackID, getPropertyProc, getDataProc, refCon);
}

// The answer comes back through the output; the returned status only tells whether the check could
// be made. A missing movie, a movie of no duration or one without enabled sound tracks is
// therefore not valid, but also not an error.
VYStatus SpitSoundSoundMgrValidate(ClassicSoundInstance*, Movie movie, Track track, Boolean* valid) {
    if (!valid) return kErrParam;
    *valid = false;
    if (!movie || GetMovieDuration(movie) == 0) return kErrNone;
    std::vector<Track> tracks;
    // A track named by the caller is examined as it is; otherwise the enabled sound tracks are
    // collected, with indices that start at 1 and a null track as the end.
    if (track) {
        tracks.push_back(track);
    } else {
        for (SInt32 i = 1;; ++i) {
            Track t = GetMovieIndTrackType(movie, i, kSoundMediaType, kSearchEnabledSound);
            if (!t) break;
            tracks.push_back(t);
        }
        if (tracks.empty()) return kErrNone;
    }
    Handle work = NewHandle(0);
    if (!work) return MemErrorOr(kErrMemFull);
    VYStatus err = kErrNone;
    bool ok = true;
    // One unsuitable track makes the whole movie invalid. Both kinds of early exit are breaks
    // rather than returns, so the work handle is still disposed of.
    for (Track t : tracks) {
        Media media = GetTrackMedia(t);
        OSType type = 0;
        if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type != kSoundMediaType) {
            ok = false;
            break;
        }
        // Only the first sample description of each media is looked at. The call returns no
        // status, so GetMoviesError has to be read straight after it.
        GetMediaSampleDescription(media, 1, work);
        if ((err = GetMoviesError())) break;
        // Version-2 descriptions (rates above 64 kHz, more than two channels) are valid too: their
        // sound is exported decoded through the audio converter.
        if (GetHandleSize(work) < static_cast<Size>(kSoundDescriptionV0Size) ||
            static_cast<SInt16>(LoadBE16(reinterpret_cast<const UInt8*>(*work) + 16)) < 0) {
            ok = false;
            break;
        }
    }
    DisposeHandle(work);
    if (err) return err;
    *valid = ok;
    return kErrNone;
}

VYStatus SpitSoundSoundMgrGetFileNameExtension(ClassicSoundInstance* g, OSType* extension) {
    return SoundFileNameExtension(g->fileType, extension);
}

VYStatus SpitSoundSoundMgrGetShortFileTypeString(ClassicSoundInstance* g, StringPtr typeString) {
    return SoundShortFileTypeString(g->self, g->fileType, kClassicSoundStringList, typeString);
}

VYStatus SpitSoundSoundMgrToHandle(ClassicSoundInstance* g, Handle h, Movie movie, Track track, TimeValue start,
                                   TimeValue duration) {
    // Only the 'snd ' type exports to a handle; in turn, the file and data reference entry points
    // refuse that type.
    if (g->fileType != kFileTypeSnd || !h) return kErrParam;
    if (VYStatus err = ExportSourceReadable(movie, track, kSoundMediaType, SInt64{start} + duration)) return err;
    return ToSoundResource(g, h, movie, track, start, duration);
}


// Sound the mix-down chain cannot read (-206: compressed formats whose packets vary in size, such as
// AAC, MP3, ALAC or AC-3): exported from the export sources' classic sound source, which decodes it
// through the audio converter, in the output description the movie export would have used.
VYStatus ToDataRefDecoded(ClassicSoundInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                          TimeValue start, TimeValue duration) {
    // Lends the decoded source to the export from procedures: the instance's data source fields
    // are pointed at this record, the export runs as if a client had supplied it, and the fields
    // are then put back.
    SMGetDataRef* record = nullptr;
    VYTimeScale scale = 0;
    if (VYStatus err = SMGetDataRefNewDecodedSound(movie, track, start, duration, &scale, &record)) return err;
    SoundDescriptionHandle made = nullptr;
    // Version-2 sources give no description this exporter can write (their 16.16 rate and channel
    // fields are placeholders): the decoded sound's own description serves then.
    const bool placeholders = SoundNeedsDecoding(movie, track);
    // A description the client has set takes precedence over both defaults made here. If neither
    // can be made, the export still runs, with no output description set.
    if (!g->outputDescription && !placeholders && GetDefaultSampleDescription(g, movie, track, &made) == kErrNone)
        g->outputDescription = made;
    if (!g->outputDescription && placeholders) {
        // 16-bit integers at the decoded rate, in the source's channels up to two.
        AudioStreamBasicDescription summary{};
        UInt16 channels = 2;
        // The movie may be null when only a track was given, so the track's own movie is asked.
        // Two channels stay the default unless the summary was read and says exactly one.
        if (VYGetMovieProperty(movie ? movie : GetTrackMovie(track), kMoviePropertyClassAudio,
                               kMoviePropertySoundSummary, sizeof summary, &summary, nullptr) == kErrNone &&
            summary.mChannelsPerFrame == 1)
            channels = 1;
        if (Handle d = NewHandleClear(static_cast<Size>(kSoundDescriptionV0Size))) {
            auto* p = reinterpret_cast<UInt8*>(*d);
            StoreBE32(p, static_cast<UInt32>(kSoundDescriptionV0Size));
            StoreBE32(p + 4, FourCC("twos"));
            StoreBE16(p + 24, channels);
            StoreBE16(p + 26, 16);
            // Rate in 16.16 form: a scale of 44100 is stored as 0xAC440000, and anything above
            // 65535 is held there so the shift cannot overflow 32 bits.
            StoreBE32(p + 32, static_cast<UInt32>(std::min<VYTimeScale>(scale, 0xFFFF)) << 16);
            made = reinterpret_cast<SoundDescriptionHandle>(d);
            g->outputDescription = made;
        }
    }
    // The client's own data source is saved so that it survives this export. Nothing between here
    // and the restoring lines may return early, or the instance would keep pointing at the
    // temporary record.
    const SourcePropertyProc property = g->sourcePropertyProc;
    const SourceDataProc data = g->sourceDataProc;
    void* const refCon = g->sourceRefCon;
    const VYTimeScale sourceScale = g->sourceTimeScale;
    const Boolean added = g->sourceAdded;
    g->sourcePropertyProc = soundGetProperty;
    g->sourceDataProc = soundGetData;
    g->sourceRefCon = record;
    g->sourceTimeScale = scale;
    g->sourceAdded = true;
    const VYStatus err = SpitSoundSoundMgrFromProceduresToDataRef(g, dataRef, dataRefType);
    g->sourcePropertyProc = property;
    g->sourceDataProc = data;
    g->sourceRefCon = refCon;
    g->sourceTimeScale = sourceScale;
    g->sourceAdded = added;
    // Only a description made here is removed. One set by the client leaves made null and stays in
    // place, and if the field no longer holds made, this handle is not touched again.
    if (made && g->outputDescription == made) {
        g->outputDescription = nullptr;
        DisposeHandle(reinterpret_cast<Handle>(made));
    }
    // Disposed of only after the instance's source fields have been restored, since sourceRefCon
    // pointed at this record during the export.
    SMGetDataRefDispose(record);
    return err;
}

VYStatus SpitSoundSoundMgrToDataRef(ClassicSoundInstance* g, Handle dataRef, OSType dataRefType, Movie movie,
                                    Track track, TimeValue start, TimeValue duration) {
    if (VYStatus err = ExportSourceReadable(movie, track, kSoundMediaType, SInt64{start} + duration)) return err;
    // Has to come before the file type test further down, which turns 'sfil' away: a resource file
    // is written through the resource calls and so needs an alias, not a data handler.
    if (g->fileType == kFileTypeSfil && dataRefType == kAliasDataRef)
        return ToSoundResourceFile(g, reinterpret_cast<AliasHandle>(dataRef), movie, track, start, duration);
    if (!dataRef) return kErrParam;
    // A sound resource (a handle) or a resource file (an alias) cannot be written through a data
    // handler: refused, since an export that wrote nothing is no export.
    if (g->fileType != kFileTypeAIFF && g->fileType != kFileTypeWAVE && g->fileType != kFileTypeULAW) return kErrParam;
    Component c = GetDataHandler(dataRef, dataRefType, kDataHCanWrite);
    if (!c) return kErrCantFindHandler;
    DataHandler dh = nullptr;
    if (VYStatus err = OpenAComponent(c, &dh)) return err;
    VYStatus err = DataHSetDataRef(dh, dataRef);
    // An unresolved reference is accepted here because the target file may not exist yet; the next
    // step creates it.
    if (err == kErrCouldNotResolveDataRef) err = kErrNone;
    // A target that does not exist yet is made, as every exporter makes its file.
    if (!err) {
        VYStatus made = DataHCreateFileWithFlags(dh, kExporterCreator, false, 1);
        // A handler that does not know the newer create call is asked through the older one. Only
        // the low 16 bits are compared, so the match does not depend on how the error was widened.
        if (static_cast<SInt16>(made) == static_cast<SInt16>(kErrBadComponentSelector))
            made = DataHCreateFile(dh, kExporterCreator, false);
        // A duplicate name means the file is already there; it is then opened and written as it
        // stands.
        if (made && made != kErrDuplicateName) err = made;
        if (!err) DataHSetOrvaneOSFileType(dh, g->fileType);
    }
    // The target's size before the export, kept so that a failed mix-down can be cut away again.
    SInt32 before = 0;
    if (!err) {
        err = DataHOpenForWrite(dh);
        if (!err) err = DataHGetFileSize(dh, &before);
        if (!err) {
            // If cutting the file back fails, that error replaces the unsupported-format one, and
            // so the decoded export below does not start on a file with leftover data.
            err = spitSoundCommon(g, nullptr, dh, movie, track, start, duration);
            // What the failed export wrote goes: the decoded export starts where it started.
            if (err == kErrFormatUnsupported)
                if (VYStatus cut = DataHSetFileSize(dh, before)) err = cut;
            DataHCloseForWrite(dh);
        }
    }
    CloseComponent(dh);
    // Runs only after the write access and the handler have been closed, because the decoded
    // export is given the data reference and not this handler.
    if (err == kErrFormatUnsupported) err = ToDataRefDecoded(g, dataRef, dataRefType, movie, track, start, duration);
    return err;
}

// Turns the file specification into an alias and passes it to the data reference export, or
// straight to the resource file export for 'sfil'. The alias is owned here and released on either
// path.
VYStatus SpitSoundSoundMgrToFile(ClassicSoundInstance* g, const FSSpec* file, Movie movie, Track track,
                                 TimeValue start, TimeValue duration) {
    if (!file) return kErrParam;
    AliasHandle alias = nullptr;
    VYStatus err = NewAliasMinimal(file, &alias);
    // The alias of a file that does not exist yet is still usable, as both export paths create a
    // missing file.
    if (err == kErrFileNotFound) err = kErrNone;
    if (err) return err;
    switch (g->fileType) {
        case kFileTypeULAW:
        case kFileTypeAIFF:
        case kFileTypeWAVE:
            err = SpitSoundSoundMgrToDataRef(g, reinterpret_cast<Handle>(alias), kAliasDataRef, movie, track, start,
                                             duration);
            break;
        case kFileTypeSfil:
            err = ToSoundResourceFile(g, alias, movie, track, start, duration);
            break;
        default:
            err = kErrParam;
    }
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return err;
}

// Lets the standard sound component write the settings, so their layout is the component's own.
// The current output description is handed over first; if none is set, the component's defaults
// are returned.
VYStatus SpitSoundSoundMgrGetSettingsAsAtomContainer(ClassicSoundInstance* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    ComponentInstance sc = nullptr;
    if (VYStatus err = OpenStdSound(&sc)) return err;
    VYStatus err = kErrNone;
    if (g->outputDescription) {
        SoundDescriptionHandle d = nullptr;
        err = GetDefaultSampleDescription(g, nullptr, nullptr, &d);
        if (!err) err = HandDescriptionToStdSound(sc, d);
        DisposeHandle(d);
    }
    if (!err) err = SCGetSettingsAsAtomContainer(sc, settings);
    // A container left by a failed call is released and cleared, so the caller gets either
    // settings or an error, not both.
    if (err && *settings) {
        VYDisposeAtomContainer(*settings);
        *settings = nullptr;
    }
    CloseComponent(sc);
    return err;
}

// The reverse path: the component reads the settings, a sound description is drawn from it, and
// that is set on the exporter through the usual component call. The description is copied there,
// so it is disposed of here.
VYStatus SpitSoundSoundMgrSetSettingsFromAtomContainer(ClassicSoundInstance* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    ComponentInstance sc = nullptr;
    if (VYStatus err = OpenStdSound(&sc)) return err;
    VYStatus err = SCSetSettingsFromAtomContainer(sc, settings);
    SoundDescriptionHandle d = nullptr;
    if (!err) err = DescriptionFromStdSound(sc, &d);
    CloseComponent(sc);
    if (err) return err;
    err = MovieExportSetSampleDescription(g->self, d, kSoundMediaType);
    DisposeHandle(d);
    return err;
}

// Shows the component's dialog, starting from the current or default description, and stores the
// result as the new output description. The time range plays no part.
VYStatus SpitSoundSoundMgrDoUserDialog(ClassicSoundInstance* g, Movie movie, Track track, TimeValue, TimeValue,
                                       Boolean* canceled) {
    if (canceled) *canceled = false;
    SoundDescriptionHandle d = nullptr;
    VYStatus err = GetDefaultSampleDescription(g, movie, track, &d);
    if (err) return err;
    ComponentInstance sc = nullptr;
    err = OpenStdSound(&sc);
    if (!err) err = HandDescriptionToStdSound(sc, d);
    const std::vector<OSType> offered = OfferedTypes(g->fileType);
    // An empty list skips this step, so the component offers its usual formats.
    if (!err && !offered.empty()) {
        Handle list = NewHandle(static_cast<Size>(offered.size() * sizeof(OSType)));
        if (!list) err = MemErrorOr(kErrMemFull);
        if (!err) {
            // Four-char codes as the component reads its list: in this machine's order.
            std::memcpy(*list, offered.data(), offered.size() * sizeof(OSType));
            err = SCSetInfo(sc, FourCC("ctyl"), &list);
            DisposeHandle(list);
        }
    }
    if (!err) err = SCRequestImageSettings(sc);
    if (!err) {
        SoundDescriptionHandle fresh = nullptr;
        err = DescriptionFromStdSound(sc, &fresh);
        if (!err) err = MovieExportSetSampleDescription(g->self, fresh, kSoundMediaType);
        DisposeHandle(fresh);
    } else if (err == kErrUserCanceled) {
        // Cancelling is reported through the flag with a success status, and the output
        // description stays as it was.
        if (canceled) *canceled = true;
        err = kErrNone;
    }
    // The instance is null if the component could not be opened, because OpenStdSound clears it
    // before trying.
    if (sc) CloseComponent(sc);
    DisposeHandle(d);
    return err;
}

// Clients come here after adding a data source; ToDataRefDecoded calls the same export with its
// own source swapped in.
VYStatus FromProcedures(ClassicSoundInstance* g, Handle dataRef, OSType dataRefType) {
    return SpitSoundSoundMgrFromProceduresToDataRef(g, dataRef, dataRefType);
}

// clang-format off
constexpr SelectorEntry kSelectors[] = {
    ROW(ComponentVersion, SpitSoundSoundMgrVersion),
    CANDO,
    ROW(ComponentClose, SpitSoundSoundMgrClose),
    ROW(ComponentOpen, SpitSoundSoundMgrOpen),
    ROW(MovieExportToHandle, SpitSoundSoundMgrToHandle),
    ROW(MovieExportToFile, SpitSoundSoundMgrToFile),
    ROW(MovieExportSetProgressProc, SpitSoundSoundMgrSetProgressProc),
    ROW(MovieExportSetSampleDescription, SpitSoundSoundMgrSetSampleDescription),
    ROW(MovieExportDoUserDialog, SpitSoundSoundMgrDoUserDialog),
    ROW(MovieExportToDataRef, SpitSoundSoundMgrToDataRef),
    ROW(MovieExportFromProceduresToDataRef, FromProcedures),
    ROW(MovieExportAddDataSource, SpitSoundSoundMgrAddDataSource),
    ROW(MovieExportValidate, SpitSoundSoundMgrValidate),
    ROW(MovieExportGetSettingsAsAtomContainer, SpitSoundSoundMgrGetSettingsAsAtomContainer),
    ROW(MovieExportSetSettingsFromAtomContainer, SpitSoundSoundMgrSetSettingsFromAtomContainer),
    ROW(MovieExportGetFileNameExtension, SpitSoundSoundMgrGetFileNameExtension),
    ROW(MovieExportGetShortFileTypeString, SpitSoundSoundMgrGetShortFileTypeString),
};
// clang-format on

// Negative selectors -4..-1; one range of 128 from 0x80 (to 0x8F).
constexpr SelectorRange kRanges[] = {{0x00}, {0x10}};
constexpr SelectorTable kTable{kSelectors, 4, kRanges, 128};

// Entries 1 to 4: 'sfil', 'WAVE', 'AIFF', 'ULAW'.
constexpr const char* kStrings[] = {"Sound Resource File", "Wave", "AIFF", "uLaw"};
constexpr ComponentStringListSpec kStringLists[] = {{kClassicSoundStringList, kStrings}};

constexpr UInt32 kClassicSoundFlags = 8;

// The registrations differ only in subtype, name and description and share one dispatch entry. The
// subtype is what the open call reads back as the file type, so it must be one that the rest of
// the code handles.
constexpr ComponentRegistration Registration(OSType subtype, const char* name, const char* info) {
    return {.description = {kClassicMovieExportType, subtype, FourCC("soun"), kClassicSoundFlags, 0},
            .entry = SpitSoundSoundMgrComponentDispatch,
            .name = name,
            .info = info,
            .version = static_cast<UInt32>(kClassicSoundVersion),
            .stringLists = kStringLists,
            .sourceFolder = "export/formats/sound/classic"};
}

}  // namespace

}  // namespace classicsound

VYStatus SpitSoundSoundMgrComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<classicsound::kTable>(params, storage);
}

// constinit makes the compiler build these records in advance, so they are complete before any
// start-up code runs, whatever the order of static initialisation.
constinit const ComponentRegistration kSpitSoundSoundMgrAIFFRegistration = classicsound::Registration(
    FourCC("AIFF"), "AIFF", "Exports a movie's sound as an AIFF or AIFF-C file on the classic sound path");
constinit const ComponentRegistration kSpitSoundSoundMgrWAVERegistration =
    classicsound::Registration(FourCC("WAVE"), "Wave", "Exports a movie's sound as a WAVE file on the classic sound path");
constinit const ComponentRegistration kSpitSoundSoundMgrULAWRegistration =
    classicsound::Registration(FourCC("ULAW"), "uLaw", "Exports a movie's sound as an AU file on the classic sound path");
constinit const ComponentRegistration kSpitSoundSoundMgrSfilRegistration = classicsound::Registration(
    FourCC("sfil"), "Sound Resource File", "Exports a movie's sound as a sound resource file on the classic sound path");
constinit const ComponentRegistration kSpitSoundSoundMgrSndRegistration = classicsound::Registration(
    FourCC("snd "), "Sound Resource", "Exports a movie's sound as a sound resource on the classic sound path");
