// The input as a Standard MIDI file, converted with lyrics wanted, at a time scale and with settings
// taken from its last bytes; every result handle is walked to its end, the lyric records are built
// into a text track of a movie in memory, and everything is freed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "music/midifile/import/karaoke_track.h"
#include "music/midifile/import/smf_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) return 0;
    uint32_t flags = 0, scale = 600;
    if (size >= 2) {
        flags = data[size - 1] & 7;
        scale = data[size - 2] & 1 ? 100000 : 600;
    }
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h) return 0;
    if (size) std::memcpy(*h, data, size);
    Handle tune = nullptr, description = nullptr, lyrics = nullptr;
    int16_t parts = 0;
    uint32_t duration = 0, maxSample = 0;
    uint8_t name[256], copyright[256];
    const VYStatus err = smf::ConvertStandardMIDIHandleToVistrel(h, &tune, &description, &parts, scale, &duration,
                                                                 &maxSample, nullptr, 0, &lyrics, name, copyright,
                                                                 flags);
    if (err == kErrNone) {
        // Touch every byte the results claim to hold.
        volatile uint32_t sum = 0;
        for (Handle r : {tune, description}) {
            const auto* p = reinterpret_cast<const uint8_t*>(*r);
            for (Size i = 0; i < GetHandleSize(r); ++i) sum = sum + p[i];
        }
        if (lyrics) {
            const auto* head = reinterpret_cast<const smf::LyricHead*>(*lyrics);
            const auto* rec = reinterpret_cast<const uint8_t*>(*lyrics) + smf::kLyricHeadSize;
            const auto* text = reinterpret_cast<const uint8_t*>(*head->text);
            for (uint32_t i = 0; i < head->count; ++i, rec += smf::kLyricRecordSize) {
                const uint32_t at = LoadBE32(rec + smf::kLROffset), n = LoadBE32(rec + smf::kLRLength);
                for (uint32_t k = 0; k < n; ++k) sum = sum + text[at + k];
            }
            // Then the lyric track, into a movie in memory (the builder takes the handles).
            Movie movie = NewMovie(1);
            smf::LyricTextSettings look;
            const smf::LyricTrackInput in{lyrics, movie, nullptr, static_cast<VYTimeScale>(scale), duration, &look};
            if (movie) {
                smf::LyricHandlesToMovie(in);
                DisposeMovie(movie);
            } else {
                DisposeHandle(head->text);
                DisposeHandle(lyrics);
            }
        }
    } else if (tune || description || lyrics || duration) {
        __builtin_trap();  // a failure hands out nothing
    }
    DisposeHandle(tune);
    DisposeHandle(description);
    DisposeHandle(h);
    return 0;
}
