// The Standard MIDI file importer component: the settings, validation, and imports from a handle, a file
// and a data reference into a music track whose samples are the tune cut at sample breaks and sizes.
#include "music/midifile/import/midi_importer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/classic_files.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/music_types.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"
#include "music/common/music_events.h"
#include "music/midifile/import/karaoke_track.h"
#include "music/midifile/import/midi_import_dialog.h"
#include "music/midifile/import/smf_import.h"

namespace {

constexpr OSType kMusicMediaType = FourCC("musi");
constexpr OSType kNameUserData = 0xA96E616D;       // '(c)nam'
constexpr OSType kCopyrightUserData = 0xA9637079;  // '(c)cpy'
constexpr uint32_t kDefaultMaxSampleSize = 1024;
constexpr VYTimeScale kDefaultTimeScale = 600;
constexpr SInt16 kMIDIImportResourceID = -19038;

// The MIME types the importer takes ('mime' -19038): an atom container of one 'mime' atom per type.
constexpr UInt8 kMimeList[] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,                         // container header
    0,   0,   0,   82,  's', 'e', 'a', 'n', 0,   0,   0,   1, 0, 0, 0, 2, 0, 0, 0, 0,  // root, two children
    0,   0,   0,   30,  'm', 'i', 'm', 'e', 0,   0,   0,   1, 0, 0, 0, 0, 0, 0, 0, 0,  // 'mime' 1
    'a', 'u', 'd', 'i', 'o', '/', 'm', 'i', 'd', 'i',
    0,   0,   0,   32,  'm', 'i', 'm', 'e', 0,   0,   0,   2, 0, 0, 0, 0, 0, 0, 0, 0,  // 'mime' 2
    'a', 'u', 'd', 'i', 'o', '/', 'x', '-', 'm', 'i', 'd', 'i',
};
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("mime"), kMIDIImportResourceID, kMimeList, sizeof kMimeList, true},
    {FourCC("DLOG"), smf::kMIDIImportDialogID, smf::kMIDIImportDialogTemplate.bytes.data(),
     smf::kMIDIImportDialogTemplate.size},
    {FourCC("DITL"), smf::kMIDIImportDialogID, smf::kMIDIImportDialogItems.bytes.data(),
     smf::kMIDIImportDialogItems.size},
};

// One instance's state. status links the steps of an import: they do their work only while it is
// zero, so an early error reaches the end unchanged. After a successful conversion tuneData and
// description live until MusicHandlesToMovie disposes them. movie, track and media outlive an
// import so that a later data-reference import can copy from them; the movie is disposed with the
// instance only when madeHere is set.
struct G {
    ComponentInstance self;
    uint8_t leadIn, leadOut, plain, lyrics;
    uint8_t karaoke;
    // Cleared by the first data-reference import or dialog, which sets the lyrics from the kind of
    // file.
    uint8_t firstImport;
    // Its head holds a second handle with the text, so it is released through DisposeLyrics or
    // handed to the track builder.
    Handle lyricRecords;
    VYStatus status;
    // midiData is the caller's handle in a handle import and the importer's own in a
    // data-reference import; it is null between imports.
    Handle midiData, tuneData, description;
    uint32_t duration;
    VYTimeScale timeScale;
    int16_t partCount;
    uint32_t maxSampleSize;
    Handle mediaFile;
    Movie movie;
    Track track;
    Media media;
    uint8_t madeHere, useTarget;
    MovieImportProgressProcPtr progress;
    RefConType progressRef;
    // Pascal strings: the first byte is the length, and zero means there is nothing to add to the
    // movie.
    uint8_t name[256], copyright[256];
    smf::LyricTextSettings text;
    uint8_t textLoaded;
    Handle textSettings;  // the text importer's settings container, once it gave one
};

// Packs the settings into bits 0 to 3, the reverse of EatStdMIDISetSettings: lead-in and lyrics
// alone give 1 + 8 = 9.
uint32_t SettingsWord(const G* g) {
    return uint32_t{g->leadIn != 0} | uint32_t{g->leadOut != 0} << 1 | uint32_t{g->plain != 0} << 2 |
           uint32_t{g->lyrics != 0} << 3;
}

void DisposeLyrics(G* g) {
    if (!g->lyricRecords) return;
    // The text handle is stored inside the record block, so it has to go first.
    DisposeHandle(reinterpret_cast<smf::LyricHead*>(*g->lyricRecords)->text);
    DisposeHandle(g->lyricRecords);
    g->lyricRecords = nullptr;
}

VYStatus EatStdMIDIOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    ComponentDescription d{};
    // The subtype the instance was opened under gives the starting kind; if it cannot be read, the
    // instance starts as ordinary MIDI.
    const bool karaoke = GetComponentInfo(self, &d, nullptr, nullptr, nullptr) == kErrNone &&
                         d.componentSubType == kVYKaraokeSubType;
    g->karaoke = g->lyrics = karaoke ? 1 : 0;
    g->firstImport = 1;
    return kErrNone;
}

VYStatus EatStdMIDIClose(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    DisposeHandle(g->tuneData);
    DisposeHandle(g->description);
    DisposeHandle(g->mediaFile);
    DisposeLyrics(g);
    DisposeHandle(g->textSettings);
    // A movie the importer made itself ends with the instance; a movie the caller passed is left
    // alone.
    if (g->madeHere && g->movie) DisposeMovie(g->movie);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus EatStdMIDIVersion(G*) { return static_cast<VYStatus>(kVYMIDIImporterVersion); }

// The scale governs the next conversion, unless a target track brings its own. The duration does
// not last, since ConvertData writes the converted length over it.
VYStatus EatStdMIDISetSampleDuration(G* g, TimeValue duration, VYTimeScale scale) {
    g->duration = static_cast<uint32_t>(duration);
    g->timeScale = scale;
    return kErrNone;
}

// The description itself is not used; the answer depends on the media type alone.
VYStatus EatStdMIDISetSampleDescription(G*, Handle, OSType mediaType) {
    return mediaType == kMusicMediaType ? kErrNone : kErrMediaTypesDontMatch;
}

VYStatus EatStdMIDISetMediaFile(G* g, Handle alias) {
    DisposeHandle(g->mediaFile);
    g->mediaFile = nullptr;
    if (!alias) return kErrNone;
    g->mediaFile = alias;
    return HandToHand(&g->mediaFile);
}

VYStatus EatStdMIDISetProgressProc(G* g, MovieImportProgressProcPtr proc, RefConType ref) {
    g->progress = proc;
    g->progressRef = ref;
    return kErrNone;
}

VYStatus EatStdMIDIGetSettings(G* g, SInt32* settings) {
    if (!settings) return kErrParam;
    *settings = static_cast<SInt32>(SettingsWord(g));
    return kErrNone;
}

// Bits above the fourth are ignored, and each field is stored as 0 or 1.
VYStatus EatStdMIDISetSettings(G* g, SInt32 settings) {
    g->leadIn = settings & 1 ? 1 : 0;
    g->leadOut = settings & 2 ? 1 : 0;
    g->plain = settings & 4 ? 1 : 0;
    g->lyrics = settings & 8 ? 1 : 0;
    return kErrNone;
}

// The settings as an atom container: the text importer's settings (its container copied), and 'MIDI'
// ID 1 holding 'sttg' ID 1, the settings word (big-endian).
VYStatus EatStdMIDIGetSettingsAsAtomContainer(G* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    // Called for its effect on textSettings, the container copied below. Its status is ignored:
    // without a container the MIDI settings go into a new, empty one.
    smf::GetUserTextSettings(&g->text, false, &g->textSettings);
    VYAtomContainer c = nullptr;
    VYStatus err = kErrNone;
    if (!g->textSettings || VYCopyAtom(g->textSettings, kParentAtomIsContainer, &c) != kErrNone || !c) {
        c = nullptr;
        err = VYNewAtomContainer(&c);
    }
    VYAtom midi = 0;
    if (!err) err = VYInsertChild(c, kParentAtomIsContainer, FourCC("MIDI"), 1, 0, 0, nullptr, &midi);
    uint8_t word[4];
    StoreBE32(word, SettingsWord(g));
    if (!err) err = VYInsertChild(c, midi, FourCC("sttg"), 1, 0, 4, word, nullptr);
    if (err) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *settings = c;
    return kErrNone;
}

VYStatus EatStdMIDISetSettingsFromAtomContainer(G* g, VYAtomContainer settings) {
    if (!settings) return kErrNone;
    const VYAtom midi = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("MIDI"), 1, nullptr);
    const VYAtom sttg = midi ? VYFindChildByID(settings, midi, FourCC("sttg"), 1, nullptr) : 0;
    // A container without these atoms leaves the four settings as they are, but still reaches the
    // text importer.
    if (sttg) {
        uint8_t word[4];
        if (VYStatus err = VYCopyAtomDataToPtr(settings, sttg, false, 4, word, nullptr)) return err;
        EatStdMIDISetSettings(g, static_cast<SInt32>(LoadBE32(word)));
    }
    // The whole container to the text importer: its text settings become the lyrics' style.
    smf::GetUserTextSettings(&g->text, false, &g->textSettings, settings);
    return kErrNone;
}

VYStatus EatStdMIDIGetMIMETypeList(G* g, VYAtomContainer* list) {
    if (!list) return kErrParam;
    *list = nullptr;
    return GetComponentResource(g->self, FourCC("mime"), kMIDIImportResourceID, list);
}

bool IsHeaderTag(const uint8_t* b) { return std::memcmp(b, "MThd", 4) == 0; }

// Answers through *valid and returns an error only when there is nowhere to put the answer: a file
// that is missing, unreadable or too short is simply not valid.
VYStatus EatStdMIDIValidate(G*, const FSSpec* file, Handle, Boolean* valid) {
    if (!valid) return kErrParam;
    *valid = false;
    SInt16 ref = 0;
    if (!file || FSpOpenDF(file, fsRdPerm, &ref) != kErrNone) return kErrNone;
    uint8_t tag[4] = {};
    SInt32 count = 4;
    if (FSRead(ref, &count, tag) == kErrNone && count == 4 && IsHeaderTag(tag)) *valid = true;
    FSClose(ref);
    return kErrNone;
}

// The policy obtained here has to be given back, so the check's result is kept until after the
// release.
VYStatus PolicyAllows(Movie movie, Handle dataRef, OSType type) {
    VYSecurityPolicy policy = nullptr;
    if (VYStatus err = VYGetMovieSecurityPolicy(movie, &policy)) return err;
    const VYStatus err = VYSecurityPolicyCanUseDataRef(policy, dataRef, type);
    VYReleaseSecurityPolicy(policy);
    return err;
}

// A reading data handler for the reference, with the import's time hints.
VYStatus OpenReader(Handle dataRef, OSType type, ComponentInstance* dh) {
    *dh = nullptr;
    if (VYStatus err = OpenADataHandler(dataRef, type, nullptr, 0, nullptr, kDataHCanRead, dh)) return err;
    DataHSetTimeHints(*dh, 1, 30, kDefaultTimeScale, 0, 0x7FFFFFFF);
    return kErrNone;
}

void CloseReader(ComponentInstance dh) {
    if (!dh) return;
    DataHCloseForRead(dh);
    CloseComponent(dh);
}

VYStatus EatStdMIDIValidateDataRef(G*, Handle dataRef, OSType type, UInt8* valid) {
    if (!valid) return kErrParam;
    *valid = 0;
    // Validation is asked with no movie, so no movie's policy: the import asks its movie's.
    ComponentInstance dh = nullptr;
    if (!dataRef || OpenReader(dataRef, type, &dh) != kErrNone) return kErrNone;
    uint8_t tag[4] = {};
    const wide at{0, 0};
    // Asks by 64-bit offset first and falls back to the older call when the handler does not know
    // that selector; either way the four bytes come from the start of the data.
    VYStatus err = DataHScheduleData64(dh, reinterpret_cast<Ptr>(tag), &at, 4, 0, nullptr, nullptr);
    if (err == kErrBadComponentSelector) err = DataHScheduleData(dh, reinterpret_cast<Ptr>(tag), 0, 4, 0, nullptr, nullptr);
    if (err == kErrNone && IsHeaderTag(tag)) *valid = 1;
    CloseReader(dh);
    return kErrNone;
}

// ---- Building the music track ----

// A memory-handle reference to no handle: the address (zero), an empty name and an empty 'data' atom,
// so the data handler keeps the samples in memory of its own.
Handle MemoryRef() {
    // The layout follows the size of a Handle: with 4-byte handles the atom starts at byte 5 and
    // the reference is 13 bytes long, with 8-byte handles at byte 9 and 17 bytes.
    constexpr size_t kAddress = sizeof(Handle);
    Handle ref = NewHandleClear(static_cast<Size>(kAddress + 1 + 8));
    if (!ref) return nullptr;
    StoreBE32(*ref + kAddress + 1, 8);
    StoreBE32(*ref + kAddress + 5, FourCC("data"));
    return ref;
}

// Gives g a track and a media to add samples to, or sets status. A usable target track is kept
// along with its media; otherwise a track is made, and a media is made where none exists. Failure
// undoes only what this import made, so a target track and a caller's movie survive it.
void AddTrackAndMedia(G* g) {
    if (g->status) return;
    if (!g->movie) {
        g->status = -1;
        return;
    }
    bool newTrack = false;
    if (g->useTarget && g->track) {
        g->media = GetTrackMedia(g->track);
    } else {
        g->media = nullptr;
        // The track has no size, since it only sounds; 0x100 is full volume in 8.8 fixed point.
        g->track = NewMovieTrack(g->movie, 0, 0, 0x100);
        if (!g->track) {
            g->status = GetMoviesError() ? GetMoviesError() : -1;
            if (g->madeHere) {
                DisposeMovie(g->movie);
                g->movie = nullptr;
            }
            return;
        }
        SetTrackEnabled(g->track, true);
        newTrack = true;
    }
    if (!g->media) {
        Handle ref = nullptr;
        OSType type = 0;
        if (g->madeHere) {
            ref = MemoryRef();
            type = kHandleDataRefType;
        } else if (g->mediaFile) {
            // Copied because ref is disposed below, while g->mediaFile stays with the instance.
            ref = g->mediaFile;
            if (HandToHand(&ref) != kErrNone) ref = nullptr;
            type = kAliasDataRefType;
        } else {
            // The movie's default reference names the file being imported when the glue opens it:
            // the samples are never written there, but kept in memory.
            ref = MemoryRef();
            type = kHandleDataRefType;
        }
        if (ref) g->media = NewTrackMedia(g->track, kMusicMediaType, g->timeScale, ref, type);
        DisposeHandle(ref);
    }
    if (!g->media) {
        g->status = GetMoviesError() ? GetMoviesError() : kErrMemFull;
        // g->track is cleared in both cases, but only a track added above is disposed.
        if (newTrack) DisposeMovieTrack(g->track);
        g->track = nullptr;
        if (g->madeHere) {
            DisposeMovie(g->movie);
            g->movie = nullptr;
        }
    }
}

// The tune header handed to the tune player that checks each sample: a copy with the note requests'
// synthesizer and instrument fields cleared and part changes turned into no-ops.
std::vector<uint8_t> InstantHeader(Handle description) {
    std::vector<uint8_t> h;
    const Size size = GetHandleSize(description);
    // Too short to hold a header word: the empty result tells the caller to set no header.
    if (size < static_cast<Size>(kMusicDescriptionHeaderOffset + 4)) return h;
    const auto* d = reinterpret_cast<const uint8_t*>(*description);
    // Only whole 32-bit words are taken; a size of 103 is cut to 100.
    h.assign(d + kMusicDescriptionHeaderOffset, d + (size & ~Size{3}));
    const size_t words = h.size() / 4;
    for (size_t i = 0; i < words;) {
        const uint32_t w = music::TuneWord(&h[4 * i]);
        if (w == music::kEndMarker) {
            h.resize(4 * (i + 1));
            break;
        }
        // The top two bits tell an event's length: 2 means two words, 3 means the length is in the
        // low 16 bits, anything else one word. If those 16 bits hold 0 or 1, the following word is
        // the length.
        size_t length = 1;
        if (w >> 30 == 2) length = 2;
        if (w >> 30 == 3) {
            length = w & 0xFFFF;
            if (length <= 1) length = i + 1 < words ? music::TuneWord(&h[4 * (i + 1)]) : 0;
            // A length that cannot be right ends the walk, and the words from here on stay as they
            // were.
            if (length < 2 || length > words - i) break;
            const uint32_t tail = music::TuneWord(&h[4 * (i + length - 1)]);
            const uint32_t subtype = (tail >> 16) & 0x3FFF;
            // The request lies between the event's first and last words, so the event must be long
            // enough to hold all of it before its fields are written.
            if (subtype == music::kGeneralNoteRequest && length >= 2 + kNoteRequestSize / 4) {
                uint8_t* tone = &h[4 * (i + 1)] + kNRTone;
                StoreBE32(tone + kTDSynthesizerType, 0);
                tone[kTDSynthesizerName] = 0;
                tone[kTDInstrumentName] = 0;
                StoreBE32(tone + kTDInstrumentNumber, 0);
                StoreBE32(tone + kTDGMNumber, 0);
            } else if (subtype == music::kGeneralPartChange) {
                music::PutTuneWord(&h[4 * i], (w & ~0x3FFF0000u) | (w & 0x0FFF0000u));
                // Only the subtype in bits 16-29 of the last word is replaced; the event keeps its
                // length, so the events after it stay in place.
                music::PutTuneWord(&h[4 * (i + length - 1)],
                                   (tail & ~(0x3FFFu << 16)) | uint32_t{music::kGeneralNoOp} << 16);
            }
        }
        i += length;
    }
    return h;
}

// The conversion is given the same progress procedure, and this phase reports the upper half: 250
// of 1000 words gives 0x8000 + 0x2000 = 0xA000. A nonzero answer from the procedure travels back
// as the import's status, which lets the procedure stop the import.
VYStatus ReportPhaseTwo(G* g, size_t done, size_t total, uint32_t* lastTick) {
    if (!g->progress) return kErrNone;
    const uint32_t now = TickCount();
    // At most one report every 5 ticks; the unsigned difference holds when the tick count wraps.
    if (now - *lastTick < 5) return kErrNone;
    *lastTick = now;
    const auto fraction = static_cast<Fixed>(0x8000 + (total ? uint64_t{done} * 0x8000 / total : 0));
    return g->progress(g->movie, kProgressUpdatePercent, kProgressOpImportMovie, fraction, g->progressRef);
}

// Cuts the tune into samples, adds them to the media and plays each through the tune player.
VYStatus AddSamples(G* g, ComponentInstance tp, TimeValue* total) {
    // This pointer lasts only while the handle is not resized, so the end marker is added before
    // the call.
    const auto* data = reinterpret_cast<const uint8_t*>(*g->tuneData);
    const size_t words = static_cast<size_t>(GetHandleSize(g->tuneData)) / 4 - 1;  // without the added end marker
    const int64_t maxSize = g->maxSampleSize ? g->maxSampleSize : kDefaultMaxSampleSize;
    size_t start = 0;
    uint64_t running = 0;
    uint32_t lastTick = TickCount();
    std::vector<uint8_t> sample;
    for (size_t i = 0; i < words;) {
        const uint32_t w = music::TuneWord(data + 4 * i);
        size_t length = 1;
        if (w >> 30 == 2) length = 2;
        if (w >> 30 == 3) {
            length = w & 0xFFFF;
            if (length <= 1) length = i + 1 < words ? music::TuneWord(data + 4 * (i + 1)) : 0;
            // Without this check a length of 0 would leave i where it is and the loop would not
            // advance.
            if (length < 2) return smf::kVYErrBadMIDIFile;
        }
        if (length > words - i) return smf::kVYErrBadMIDIFile;
        // Top three bits of zero mark a rest, and its low 24 bits are the time that passes; only
        // rests move the sample's time forward.
        if (w >> 29 == 0) running += w & 0xFFFFFF;
        const bool isBreak = w == music::kSampleBreak;
        i += length;
        const int64_t bytes = static_cast<int64_t>(4 * (i - start));
        // A sample ends at a break, at the end of the tune, or 4 bytes short of the size limit:
        // with 1024, once 1020 bytes are gathered. Size alone does not cut while no time has
        // passed, so the events at a sample's very start stay together until a rest.
        if (!(isBreak || (bytes >= maxSize - 4 && running != 0) || i >= words)) continue;
        // The tune's own break is left out because one is appended to every sample just below.
        const size_t end = isBreak ? i - 1 : i;
        sample.assign(data + 4 * start, data + 4 * end);
        sample.resize(sample.size() + 8);
        music::PutTuneWord(&sample[sample.size() - 8], music::kSampleBreak);
        music::PutTuneWord(&sample[sample.size() - 4], music::kEndMarker);
        // A sample with no rest still gets a duration of 1, and a huge one is held to the largest
        // TimeValue.
        const auto duration = static_cast<TimeValue>(std::max<uint64_t>(std::min<uint64_t>(running, 0x7FFFFFFF), 1));
        Handle h = NewHandle(static_cast<Size>(sample.size()));
        if (!h) return MemError() ? MemError() : kErrMemFull;
        std::memcpy(*h, sample.data(), sample.size());
        VYStatus err = AddMediaSample(g->media, h, 0, static_cast<UInt32>(sample.size()), duration, g->description, 1,
                                      0, nullptr);
        DisposeHandle(h);
        if (err) return err;
        // When there is a tune player, each sample is played through it as soon as it is added,
        // and one the player refuses ends the import.
        if (tp && (err = TuneInstant(tp, sample.data(), duration)) != kErrNone) return err;
        *total += duration;
        running = 0;
        start = i;
        if ((err = ReportPhaseTwo(g, i, words, &lastTick)) != kErrNone) return err;
    }
    return kErrNone;
}

void AddUserText(UserData ud, const uint8_t* s, OSType type) {
    // An empty string adds no user data, and a failed allocation only loses the text, not the
    // import.
    if (!ud || s[0] == 0) return;
    Handle h = NewHandle(s[0]);
    if (!h) return;
    std::memcpy(*h, s + 1, s[0]);
    AddUserDataText(ud, h, type, 1, 0);
    DisposeHandle(h);
}

// Turns the converted tune into a music track and uses up its handles whatever the outcome. With
// no movie given it makes one, which belongs to the importer and is removed again on failure.
void MusicHandlesToMovie(G* g) {
    if (!g->status) {
        if (!g->movie) {
            g->movie = NewMovie(kNewMovieActive);
            g->madeHere = 1;
            if (!g->movie) g->status = GetMoviesError() ? GetMoviesError() : -1;
        } else {
            g->madeHere = 0;
        }
    }
    AddTrackAndMedia(g);
    ComponentInstance tp = nullptr;
    if (!g->status) {
        VYStatus err = BeginMediaEdits(g->media);
        const Size size = GetHandleSize(g->tuneData);
        // Room for the end marker, which AddSamples leaves out of its word count.
        if (!err) err = VYSetHandleSize(g->tuneData, size + 4);
        if (!err) {
            music::PutTuneWord(reinterpret_cast<uint8_t*>(*g->tuneData) + size, music::kEndMarker);
            // The player only checks the samples, so the import goes on without one.
            if (OpenADefaultComponent(FourCC("tune"), 0, &tp) != kErrNone) tp = nullptr;
            if (tp) {
                std::vector<uint8_t> header = InstantHeader(g->description);
                if (!header.empty()) TuneSetHeader(tp, header.data());
            }
            TimeValue total = 0;
            err = AddSamples(g, tp, &total);
            const VYStatus endErr = EndMediaEdits(g->media);
            if (!err) err = endErr;
            // Inserted at the start of the track, at normal rate, for the sum of the sample
            // durations.
            if (!err) err = InsertMediaIntoTrack(g->track, 0, 0, total, 0x10000);
            if (!err) {
                UserData ud = GetMovieUserData(g->movie);
                AddUserText(ud, g->name, kNameUserData);
                AddUserText(ud, g->copyright, kCopyrightUserData);
            }
        }
        g->status = err;
    }
    DisposeHandle(g->description);
    DisposeHandle(g->tuneData);
    g->description = g->tuneData = nullptr;
    if (tp) CloseComponent(tp);
    // The three fields are cleared together, so a later import does not try to copy from a movie
    // that is gone.
    if (g->status && g->madeHere && g->movie) {
        DisposeMovie(g->movie);
        g->movie = nullptr;
        g->track = nullptr;
        g->media = nullptr;
    }
}

void ConvertData(G* g) {
    if (g->timeScale == 0) g->timeScale = kDefaultTimeScale;
    // Records from an earlier conversion that no track took are released before new ones can
    // replace them.
    DisposeLyrics(g);
    // Lyrics need both the setting and a karaoke file; otherwise the converter gets no place to
    // put them.
    const bool wantLyrics = g->lyrics && g->karaoke;
    uint32_t duration = 0;
    g->status = smf::ConvertStandardMIDIHandleToVistrel(
        g->midiData, &g->tuneData, &g->description, &g->partCount, static_cast<uint32_t>(g->timeScale), &duration,
        &g->maxSampleSize, g->progress, g->progressRef, wantLyrics ? &g->lyricRecords : nullptr, g->name,
        g->copyright, SettingsWord(g));
    g->duration = duration;
    // Success without both handles counts as failure, since the next step reads both without
    // asking.
    if (g->status == kErrNone && (!g->tuneData || !g->description)) g->status = -1;
}

VYStatus EatStdMIDIHandle(G* g, Handle data, Movie movie, Track target, Track* used, TimeValue, TimeValue* added,
                          SInt32 inFlags, SInt32* outFlags) {
    g->status = kErrNone;
    g->useTarget = 0;
    g->track = nullptr;
    g->media = nullptr;
    if (target) {
        Media m = GetTrackMedia(target);
        OSType type = 0;
        if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        // Only a music track can be the target, and it imposes its time scale on the conversion.
        // With any other track the import fails if that track was demanded, or else makes a new
        // one and reports the demand as dropped.
        if (m && type == kMusicMediaType) {
            g->track = target;
            g->useTarget = 1;
            g->timeScale = GetMediaTimeScale(m);
        } else if (inFlags & kMovieImportMustUseTrack) {
            return g->status = kErrInvalidTrack;
        } else if (outFlags) {
            *outFlags = inFlags & ~kMovieImportMustUseTrack;
        }
    }
    g->movie = movie;
    g->midiData = data;
    if (!data) g->status = kErrParam;
    if (!g->status) ConvertData(g);
    // The data stays the caller's, so it is forgotten here and not disposed.
    g->midiData = nullptr;
    if (!g->status) MusicHandlesToMovie(g);
    if (used) *used = g->status ? nullptr : g->track;
    if (added) *added = g->status ? 0 : static_cast<TimeValue>(g->duration);
    return g->status;
}

// The name's extension as a subtype ("x.kar" -> 'KAR ').
OSType ExtensionType(const uint8_t* name) {
    const std::string s(reinterpret_cast<const char*>(name + 1), name[0]);
    const size_t dot = s.rfind('.');
    // No dot, nothing after the dot or more than four characters gives 0; 'a.b.mid' uses the last
    // dot and gives 'MID '.
    if (dot == std::string::npos || s.size() - dot - 1 > 4 || s.size() - dot - 1 == 0) return 0;
    char t[4] = {' ', ' ', ' ', ' '};
    // toupper must not be given a negative value, which a plain char above 127 can be, hence the
    // cast.
    for (size_t i = dot + 1; i < s.size(); ++i)
        t[i - dot - 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    return static_cast<OSType>(uint32_t{static_cast<uint8_t>(t[0])} << 24 | uint32_t{static_cast<uint8_t>(t[1])} << 16 |
                               uint32_t{static_cast<uint8_t>(t[2])} << 8 | static_cast<uint8_t>(t[3]));
}

// A later data-reference import on the same instance copies the earlier music track's samples into a
// new track of the given movie instead of converting again. Each sample is read at its own size; a
// failed read other than the end of the media is the import's status.
VYStatus ReImport(G* g, Movie movie, Track* used, TimeValue* total) {
    // AddTrackAndMedia works on g, so the earlier import's fields are set aside, replaced for the
    // new movie and put back at the end whatever happens. Later imports then copy from the same
    // first track. madeHere is cleared meanwhile so that a failure does not dispose the caller's
    // movie.
    const Movie oldMovie = g->movie;
    const Track oldTrack = g->track;
    const Media oldMedia = g->media;
    const uint8_t oldMade = g->madeHere;
    g->movie = movie;
    g->madeHere = 0;
    g->useTarget = 0;
    g->track = nullptr;
    g->media = nullptr;
    g->status = kErrNone;
    AddTrackAndMedia(g);
    VYStatus err = g->status;
    if (!err && used) *used = g->track;
    if (!err) err = BeginMediaEdits(g->media);
    if (!err) {
        // Both handles are reused for each sample; GetMediaSample resizes them as it needs.
        Handle data = NewHandle(0), description = NewHandle(0);
        if (!data || !description) err = kErrMemFull;
        for (TimeValue t = 0; !err;) {
            SInt32 size = 0, count = 0;
            TimeValue at = 0, duration = 0;
            const VYStatus r =
                GetMediaSample(oldMedia, data, 0, &size, t, &at, &duration, description, nullptr, 1, &count, nullptr);
            if (r) {
                if (r != kErrInvalidTime) err = r;
                break;
            }
            // A sample that takes no time would keep t in place and be copied again and again.
            if (duration <= 0) break;
            err = AddMediaSample(g->media, data, 0, static_cast<UInt32>(size), duration, description, 1, 0, nullptr);
            *total += duration;
            t = at + duration;
        }
        DisposeHandle(data);
        DisposeHandle(description);
        const VYStatus endErr = EndMediaEdits(g->media);
        if (!err) err = endErr;
        if (!err) err = InsertMediaIntoTrack(g->track, 0, 0, *total, 0x10000);
    }
    g->movie = oldMovie;
    g->track = oldTrack;
    g->media = oldMedia;
    g->madeHere = oldMade;
    return g->status = err;
}

VYStatus EatStdMIDIDataRef(G* g, Handle dataRef, OSType type, Movie movie, Track, Track* used, TimeValue,
                           TimeValue* added, SInt32 inFlags, SInt32* outFlags) {
    g->status = kErrNone;
    // The movie's policy is asked before the reference is opened, so nothing is read from a
    // refused one.
    if (VYStatus err = PolicyAllows(movie, dataRef, type)) return g->status = err;
    ComponentInstance dh = nullptr;
    if (VYStatus err = OpenReader(dataRef, type, &dh)) return g->status = err;
    // This way of importing makes its own track, so a demand to use the caller's cannot be met.
    if (inFlags & kMovieImportMustUseTrack) {
        CloseReader(dh);
        return g->status = kErrInvalidTrack;
    }
    if (outFlags) *outFlags = inFlags & ~kMovieImportMustUseTrack;
    g->useTarget = 0;
    uint8_t name[256] = {};
    if (DataHGetFileName(dh, name) != kErrNone) name[0] = 0;
    // Five characters are the least that hold a name and '.kar'; a shorter name leaves the kind as
    // it was.
    if (name[0] > 4) g->karaoke = ExtensionType(name) == kVYKaraokeSubType ? 1 : 0;
    // Happens once per instance: afterwards the lyrics setting stays as the dialog or the caller
    // left it.
    if (g->firstImport) {
        g->lyrics = g->karaoke;
        g->firstImport = 0;
    }
    // An earlier import's track, while its movie lives, is copied rather than converted again.
    if (g->track && g->media && g->movie && g->movie != movie && GetMovieTimeScale(g->movie) != 0 &&
        GetTrackMovie(g->track) == g->movie && GetTrackMedia(g->track) == g->media) {
        TimeValue total = 0;
        // The samples come from the earlier media, so this path makes no progress calls and reads
        // none of the file's data.
        const VYStatus err = ReImport(g, movie, used, &total);
        if (added) *added = err ? 0 : total;
        CloseReader(dh);
        return err;
    }
    g->track = nullptr;
    g->media = nullptr;
    g->movie = movie;
    if (g->progress) g->progress(movie, kProgressOpen, kProgressOpImportMovie, 0, g->progressRef);
    wide size64{};
    SInt32 size = 0;
    if (DataHGetFileSize64(dh, &size64) == kErrNone) {
        // Handles are sized by a signed 32-bit number, so a file of 2 GB or more is refused as bad
        // MIDI.
        if (size64.hi != 0 || size64.lo > 0x7FFFFFFF) g->status = smf::kVYErrBadMIDIFile;
        size = static_cast<SInt32>(size64.lo);
    } else {
        g->status = DataHGetFileSize(dh, &size);
    }
    if (!g->status && size < 0) g->status = smf::kVYErrBadMIDIFile;
    if (!g->status) {
        g->midiData = NewHandle(size);
        if (!g->midiData) g->status = MemError() ? MemError() : kErrMemFull;
    }
    if (!g->status && size > 0) g->status = DataHGetData(dh, g->midiData, 0, 0, size);
    if (!g->status) ConvertData(g);
    // Unlike a handle import, this one read the data itself and so disposes it.
    DisposeHandle(g->midiData);
    g->midiData = nullptr;
    if (!g->status) {
        MusicHandlesToMovie(g);
        if (!g->status && g->progress)
            g->status = g->progress(movie, kProgressUpdatePercent, kProgressOpImportMovie, 0xFFFF, g->progressRef);
        // The lyric track, whatever the music's status; its own status is not the import's.
        if (g->lyricRecords && g->movie) {
            // Loaded once and then kept, so settings chosen in the dialog are not replaced.
            if (!g->textLoaded) {
                smf::GetUserTextSettings(&g->text, false, &g->textSettings);
                g->textLoaded = 1;
            }
            const smf::LyricTrackInput lyric{g->lyricRecords, g->movie, g->mediaFile, g->timeScale, g->duration, &g->text};
            g->lyricRecords = nullptr;  // taken by the track builder
            smf::LyricHandlesToMovie(lyric);
        }
    }
    if (used) *used = g->status ? nullptr : g->track;
    if (added) *added = g->status ? 0 : static_cast<TimeValue>(g->duration);
    CloseReader(dh);
    // Pairs with the open report above, after failure as well as success.
    if (g->progress) g->progress(movie, kProgressClose, kProgressOpImportMovie, 0, g->progressRef);
    return g->status;
}

// Imports through an alias made for this call; the kind of file is judged from the name the data
// handler gives, not from the FSSpec.
VYStatus EatStdMIDIFile(G* g, const FSSpec* file, Movie movie, Track target, Track* used, TimeValue atTime,
                        TimeValue* added, SInt32 inFlags, SInt32* outFlags) {
    if (!file) return kErrParam;
    AliasHandle alias = nullptr;
    if (VYStatus err = NewAliasMinimal(file, &alias)) return err;
    const VYStatus r = EatStdMIDIDataRef(g, alias, kAliasDataRefType, movie, target, used, atTime, added, inFlags,
                                         outFlags);
    DisposeHandle(alias);
    return r;
}

// The settings dialog: the four settings as check boxes, the lyrics and the text settings for a
// karaoke import when the text importer is there; OK keeps them, Cancel (-128) leaves them.
VYStatus EatStdMIDIDoUserDialog(G* g, const FSSpec* file, Handle, Boolean* canceled) {
    if (canceled) *canceled = false;
    g->status = kErrNone;
    const ComponentDescription d{kMovieImportType, FourCC("TEXT"), FourCC("text"), 0, 0};
    const Component textImporter = FindNextComponent(nullptr, &d);
    if (file && file->name[0] > 4) g->karaoke = ExtensionType(file->name) == kVYKaraokeSubType ? 1 : 0;
    // Opening the dialog counts as the first import, so the import that follows keeps the lyrics
    // choice made here.
    if (g->firstImport) {
        g->lyrics = g->karaoke;
        g->firstImport = 0;
    }
    smf::MIDIImportDialogChoices c{g->plain != 0, g->leadIn != 0, g->leadOut != 0, g->lyrics != 0};
    // The lambda captures nothing and so converts to a plain function pointer; the instance comes
    // in as refCon. What it loads takes effect at once and is kept even if this dialog is then
    // cancelled.
    const VYStatus err = smf::RunMIDIImportDialog(
        g->self, g->karaoke && textImporter, &c,
        [](void* r) {
            auto* gg = static_cast<G*>(r);
            smf::GetUserTextSettings(&gg->text, true, &gg->textSettings);
            gg->textLoaded = 1;
        },
        g);
    if (err == kErrUserCanceled && canceled) *canceled = true;
    if (err == kErrNone) {
        g->plain = c.plain;
        g->leadIn = c.leadIn;
        g->leadOut = c.leadOut;
        g->lyrics = c.lyrics;
    }
    return g->status = err;
}

// clang-format off
constexpr SelectorEntry kEatStdMIDISelectors[] = {
    ROW(ComponentVersion, EatStdMIDIVersion),
    CANDO,
    ROW(ComponentClose, EatStdMIDIClose),
    ROW(ComponentOpen, EatStdMIDIOpen),
    ROW(MovieImportHandle, EatStdMIDIHandle),
    ROW(MovieImportFile, EatStdMIDIFile),
    ROW(MovieImportSetSampleDuration, EatStdMIDISetSampleDuration),
    ROW(MovieImportSetSampleDescription, EatStdMIDISetSampleDescription),
    ROW(MovieImportSetMediaFile, EatStdMIDISetMediaFile),
    ROW(MovieImportSetProgressProc, EatStdMIDISetProgressProc),
    ROW(MovieImportDoUserDialog, EatStdMIDIDoUserDialog),
    ROW(MovieImportValidate, EatStdMIDIValidate),
    ROW(MovieImportDataRef, EatStdMIDIDataRef),
    ROW(MovieImportGetMIMETypeList, EatStdMIDIGetMIMETypeList),
    ROW(MovieImportGetSettingsAsAtomContainer, EatStdMIDIGetSettingsAsAtomContainer),
    ROW(MovieImportSetSettingsFromAtomContainer, EatStdMIDISetSettingsFromAtomContainer),
    ROW(MovieImportValidateDataRef, EatStdMIDIValidateDataRef),
    ROW(MIDIImportGetSettings, EatStdMIDIGetSettings),
    ROW(MIDIImportSetSettings, EatStdMIDISetSettings),
};
// clang-format on
constexpr SelectorRange kEatStdMIDIRanges[] = {{128}, {128}, {128}};
constexpr SelectorTable kEatStdMIDITable{kEatStdMIDISelectors, 4, kEatStdMIDIRanges, 128};

}  // namespace

VYStatus EatStdMIDIComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kEatStdMIDITable>(params, storage);
}

// The registrations differ only in subtype, which EatStdMIDIOpen reads back to decide whether the
// instance starts as karaoke.
#define VY_MIDI_IMPORTER(subtype)                                                                          \
    {{kMovieImportType, FourCC(subtype), kVYMIDIImporterManufacturer, 0, 0},                              \
     EatStdMIDIComponentDispatch,                                                                        \
     "Standard MIDI Importer",                                                                           \
     "Imports Standard MIDI and karaoke files as music tracks",                                          \
     kVYMIDIImporterVersion,                                                                             \
     kResources,                                                                                         \
     {},                                                                                                 \
     "music/midifile/import"}
const ComponentRegistration kMIDIImporterRegistration VY_MIDI_IMPORTER("MID ");
const ComponentRegistration kMIDIImporterMIDIRegistration VY_MIDI_IMPORTER("MIDI");
const ComponentRegistration kMIDIImporterSMFRegistration VY_MIDI_IMPORTER("SMF ");
const ComponentRegistration kMIDIImporterKaraokeRegistration VY_MIDI_IMPORTER("KAR ");
#undef VY_MIDI_IMPORTER
