// Movies of music tracks built in memory for the export tests: music sample descriptions of
// note-request parts, tune words written from a short list, and edits over the samples.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/music_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "music/common/music_events.h"
#include "tests/music/midifile/export/smf_export_fixtures.h"

namespace smf_export_test {

using Words = std::vector<uint32_t>;

inline Handle MemoryRef() {
    Handle ref = NewHandleClear(static_cast<Size>(sizeof(Handle) + 1 + 8));
    StoreBE32(reinterpret_cast<uint8_t*>(*ref) + sizeof(Handle) + 1, 8);
    StoreBE32(reinterpret_cast<uint8_t*>(*ref) + sizeof(Handle) + 5, FourCC("data"));
    return ref;
}

inline Handle Description(const Words& header) {
    Words h = header;
    h.push_back(music::kEndMarker);
    const size_t size = 20 + h.size() * 4;
    Handle d = NewHandleClear(static_cast<Size>(size));
    auto* b = reinterpret_cast<uint8_t*>(*d);
    StoreBE32(b, static_cast<uint32_t>(size));
    StoreBE32(b + 4, FourCC("musi"));
    StoreBE16(b + 14, 1);
    StoreBE32(b + 16, 1);
    for (size_t i = 0; i < h.size(); ++i) music::PutTuneWord(b + 20 + 4 * i, h[i]);
    return d;
}

// A header of note-request parts, each with its general MIDI instrument.
inline Words Parts(std::initializer_list<std::pair<int32_t, int32_t>> parts) {
    Words h;
    for (auto [part, gm] : parts) {
        const NoteRequest r = Request(0, gm);
        Words data(kNoteRequestSize / 4);
        for (size_t k = 0; k < data.size(); ++k) data[k] = LoadBE32(r.bytes + 4 * k);
        music::AppendGeneral(h, part, music::kGeneralNoteRequest, data);
    }
    return h;
}

struct Sample {
    Words tune;
    TimeValue duration;
    int description;  // index into the descriptions
};
struct Edit {
    TimeValue mediaTime;  // -1: empty
    TimeValue duration;   // media time (movie time for an empty edit)
    Fixed rate = 0x10000;
};

// A movie (600 a second) of one music track (600 a second unless given) held in memory.
struct TuneMovie {
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    VYTimeScale scale = 600;
    TuneMovie(const std::vector<Words>& headers, const std::vector<Sample>& samples, const std::vector<Edit>& edits,
              VYTimeScale mediaScale = 600)
        : scale(mediaScale) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        movie = NewMovie(0);
        track = Add(headers, samples, edits);
    }
    Track Add(const std::vector<Words>& headers, const std::vector<Sample>& samples, const std::vector<Edit>& edits) {
        Track t = NewMovieTrack(movie, 0, 0, 0x100);
        Handle ref = MemoryRef();
        Media m = NewTrackMedia(t, FourCC("musi"), scale, ref, kHandleDataRefType);
        DisposeHandle(ref);
        EXPECT_NE(m, nullptr);
        if (!media) media = m;
        std::vector<Handle> descriptions;
        for (const Words& h : headers) descriptions.push_back(Description(h));
        EXPECT_EQ(BeginMediaEdits(m), kErrNone);
        for (const Sample& s : samples) {
            Words w = s.tune;
            w.push_back(music::kEndMarker);
            Handle h = NewHandle(static_cast<Size>(w.size() * 4));
            for (size_t i = 0; i < w.size(); ++i) music::PutTuneWord(reinterpret_cast<uint8_t*>(*h) + 4 * i, w[i]);
            EXPECT_EQ(AddMediaSample(m, h, 0, static_cast<UInt32>(GetHandleSize(h)), s.duration,
                                     descriptions[static_cast<size_t>(s.description)], 1, 0, nullptr),
                      kErrNone);
            DisposeHandle(h);
        }
        EXPECT_EQ(EndMediaEdits(m), kErrNone);
        for (Handle d : descriptions) DisposeHandle(d);
        for (const Edit& e : edits)
            EXPECT_EQ(InsertMediaIntoTrack(t, -1, e.mediaTime, e.duration, e.rate), kErrNone);
        return t;
    }
    ~TuneMovie() { DisposeMovie(movie); }
};

// Tune words from (kind, part, a, b, c): 'n' note (pitch a, velocity b, duration c), 'r' rest of a,
// 'c' controller a = b, 'k' knob a = b.
inline Words Tune(std::initializer_list<std::tuple<char, int32_t, int32_t, int32_t, int32_t>> events) {
    Words w;
    for (auto [kind, part, a, b, c] : events) {
        switch (kind) {
            case 'n': music::AppendNote(w, part, a, b, c); break;
            case 'r': music::AppendRest(w, a); break;
            case 'c': music::AppendController(w, part, a, b); break;
            case 'k': music::AppendKnob(w, part, a, static_cast<uint32_t>(b)); break;
            default: break;
        }
    }
    return w;
}

}  // namespace smf_export_test
