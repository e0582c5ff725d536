// The input as a music sample description and a sample: its first two bytes give the description's
// length, the rest is the sample. The description is cleaned as the music media handler cleans one
// (instrument records converted) and set as a tune player's header over a recording music device; the
// sample is loaded and queued forward, then reversed and queued backward, and the player's time callback
// run by hand. Then a movie of one music track holding the same description and sample is exported
// through the MIDI exporter to a handle, and the file it wrote is converted back by the importer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/movieexport_types.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "music/mediahandler/music_media.h"
#include "music/midifile/import/smf_import.h"
#include "music/noteallocator/music_config.h"
#include "music/tuneplayer/tune_player.h"
#include "tests/support/recording_music.h"

namespace {

// Builds a 112-byte configuration, 40 bytes followed by a 72-byte entry, zero wherever nothing is
// set. The words are big-endian whatever the host, so word(0, 6) stores 00 00 00 06. The type at
// 40 and the name from 44 (length 4, then "Fuzz") must match the device that Ready registers.
std::vector<uint8_t> Configuration() {
    std::vector<uint8_t> r(40 + 72, 0);
    auto word = [&](size_t at, uint32_t v) {
        r[at] = uint8_t(v >> 24), r[at + 1] = uint8_t(v >> 16), r[at + 2] = uint8_t(v >> 8), r[at + 3] = uint8_t(v);
    };
    word(0, 6);
    word(4 + 12, 1);
    word(36, 1);
    word(40, FourCC("ss  "));
    r[44] = 4;
    std::memcpy(&r[45], "Fuzz", 4);
    word(40 + 68, 1);
    return r;
}

// Runs once per process. The framework is initialised first, then the recorder takes the bundled
// device's place, and the configuration naming it is stored last.
bool Ready() {
    if (VistrelInitialize() != kErrNone) return false;
    vistrel::test::RecordingMusicSetup s;
    s.type = FourCC("ss  ");
    s.name = "Fuzz";
    // Removes the bundled devices of this type before the recorder is registered; done afterwards,
    // the loop would remove the recorder too. Each search starts again from null because the
    // component just found is gone.
    const ComponentDescription soft{FourCC("musi"), s.type, 0, 0, 0};
    while (Component bundled = FindNextComponent(nullptr, &soft)) UnregisterComponent(bundled);
    vistrel::test::RecordingMusic::Register(s);
    const std::vector<uint8_t> config = Configuration();
    VYSetFrameworkPreferenceData(music::kMusicConfigAtomType, config.data(), config.size());
    return true;
}

// Returns a handle the caller must dispose of, or null when allocation fails. Size zero gives an
// empty handle and copies nothing.
Handle HandleOf(const uint8_t* data, size_t size) {
    Handle h = NewHandle(static_cast<Size>(size));
    if (h && size) std::memcpy(*h, data, size);
    return h;
}

// Stands in for the timer by calling the callback directly, at most 16 times, so a tune that keeps
// asking for more time cannot hold up the run.
void Run(ComponentInstance tp) {
    music::TunePlayer* player = music::TunePlayerOf(tp);
    for (int i = 0; i < 16 && player; ++i)
        music::MyVYCallBackProc(nullptr, reinterpret_cast<RefConType>(player));
}

// The track exported as a Standard MIDI file, read back by the importer.
void ExportAndReimport(const uint8_t* description, size_t descriptionSize, const uint8_t* sample, size_t sampleSize) {
    Movie movie = NewMovie(0);
    if (!movie) return;
    Track track = NewMovieTrack(movie, 0, 0, 0x100);
    // A handle data reference: a null handle, an empty name (one zero byte), then an 8-byte atom
    // of type 'data'. With 8-byte handles that is 17 bytes: the atom's big-endian length fills
    // bytes 9 to 12, so only byte 12 is set, and the type fills 13 to 16.
    Handle ref = NewHandleClear(static_cast<Size>(sizeof(Handle) + 1 + 8));
    Media media = nullptr;
    if (track && ref) {
        reinterpret_cast<uint8_t*>(*ref)[sizeof(Handle) + 4] = 8;
        std::memcpy(*ref + sizeof(Handle) + 5, "data", 4);
        media = NewTrackMedia(track, FourCC("musi"), 600, ref, kHandleDataRefType);
    }
    DisposeHandle(ref);
    Handle d = HandleOf(description, descriptionSize), s = HandleOf(sample, sampleSize);
    // BeginMediaEdits is tested last, so it is called only when everything else is ready, and each
    // success is paired with the EndMediaEdits below.
    if (media && d && s && sampleSize > 0 && BeginMediaEdits(media) == kErrNone) {
        const bool added = AddMediaSample(media, s, 0, static_cast<UInt32>(sampleSize), 600, d, 1, 0, nullptr) == kErrNone;
        EndMediaEdits(media);
        // The sample lasts 600 units at a time scale of 600, one second, and is inserted at rate
        // 0x10000, which is 1.0 in 16.16 fixed point.
        if (added) InsertMediaIntoTrack(track, 0, 0, 600, 0x10000);
    }
    DisposeHandle(d);
    DisposeHandle(s);
    const ComponentDescription looking{FourCC("spit"), FourCC("Midi"), FourCC("musi"), 0, 0};
    ComponentInstance exporter = nullptr;
    Handle out = NewHandle(0);
    // Tried even when no sample was added, so the exporter also meets a track with nothing in it.
    if (out && OpenAComponent(FindNextComponent(nullptr, &looking), &exporter) == kErrNone &&
        MovieExportToHandle(exporter, out, movie, track, 0, 0) == kErrNone) {
        Handle tune = nullptr, header = nullptr;
        int16_t parts = 0;
        uint32_t duration = 0, maxSample = 0;
        uint8_t name[256], copyright[256];
        HLock(out);
        smf::ConvertStandardMIDIHandleToVistrel(out, &tune, &header, &parts, 600, &duration, &maxSample, nullptr, 0,
                                                nullptr, name, copyright, 0);
        DisposeHandle(tune);
        DisposeHandle(header);
    }
    if (exporter) CloseComponent(exporter);
    DisposeHandle(out);
    DisposeMovie(movie);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Ready();
    if (!ready || size < 2) return 0;
    vistrel::test::RecordingMusic::Clear();
    // A big-endian length, cut to the bytes that remain. In a 10-byte input starting 01 00 it asks
    // for 256 and gets 8, which leaves the sample empty.
    const size_t split = std::min<size_t>(size - 2, size_t{data[0]} << 8 | data[1]);
    ExportAndReimport(data + 2, split, data + 2 + split, size - 2 - split);
    Handle description = HandleOf(data + 2, split);
    Handle sample = HandleOf(data + 2 + split, size - 2 - split);
    if (!description || !sample) {
        DisposeHandle(description);
        DisposeHandle(sample);
        return 0;
    }
    ComponentInstance tp = nullptr;
    if (OpenADefaultComponent(FourCC("tune"), 0, &tp) != kErrNone) return 0;
    bool changed = false;
    if (musicmedia::CleanMusicDescription(description, &changed) == kErrNone) {
        const Size bytes = GetHandleSize(description);
        // The header begins 20 bytes into the description, so 60 bytes give the player 40. The
        // size is read after cleaning, since converting instrument records can change it. If
        // cleaning fails, the sample is still queued, without this header.
        TuneSetHeaderWithSize(tp, reinterpret_cast<const UInt8*>(*description) + 20, static_cast<UInt32>(bytes - 20));
    }
    musicmedia::MusicMediaInstance g{};
    g.lock = VYMLCreateMutex();
    if (g.lock && musicmedia::FinishLoadedTune(sample) == kErrNone) {
        // From here the table owns the sample handle, and cache slot 0 refers to it; ReverseTune
        // works on that slot and leaves its result there.
        musicmedia::EnterHandle(&g, sample);
        g.cache[0] = musicmedia::CachedSample{0, sample, 0};
        TuneQueueWithSize(tp, reinterpret_cast<const UInt8*>(*sample), static_cast<UInt32>(GetHandleSize(sample)),
                          0, 0, 600, 0x21, nullptr, 0);
        Run(tp);
        // The player was given a pointer into the sample's block, so it is stopped and flushed
        // before the tune is reversed.
        TuneStop(tp, 0);
        TuneFlush(tp);
        if (musicmedia::ReverseTune(&g, 0) == kErrNone) {
            Handle reversed = g.cache[0].tune;
            // The rate is -0x10000, or -1.0 in 16.16 fixed point, to play backward.
            TuneQueueWithSize(tp, reinterpret_cast<const UInt8*>(*reversed), static_cast<UInt32>(GetHandleSize(reversed)),
                              -0x10000, 0, 600, 0x21, nullptr, 0);
            Run(tp);
        }
        TuneStop(tp, 0);
        TuneFlush(tp);
        // The table loop below frees this handle; clearing the local keeps it from being disposed
        // of twice. When the branch is not taken, the local still owns it.
        sample = nullptr;
    }
    // Closed before the handles are freed, because the player was given pointers into them.
    CloseComponent(tp);
    for (musicmedia::TableEntry& e : g.table)
        DisposeHandle(e.handle);
    DisposeHandle(sample);
    DisposeHandle(description);
    VYMLDestroyMutex(g.lock);
    return 0;
}
