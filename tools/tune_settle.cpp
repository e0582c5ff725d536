/*
 * Gathers the tune players behind a movie's enabled music tracks, then drives the hand clock until
 * their time callbacks have caught up. Players are settled one after another, each pass either
 * moving the clock or sleeping while a callback is awaited. An empty list counts as settled.
 */
#include "tools/tune_settle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "bundle/tune_tools.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/musicmedia_glue.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "host/movies/hand_clock.h"
#include "host/timebase/timebase.h"

std::vector<ComponentInstance> MovieMusicHandlers(Movie movie) {
    std::vector<ComponentInstance> handlers;
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Track track = GetMovieIndTrack(movie, i);
        Media media = track ? GetTrackMedia(track) : nullptr;
        // Stays zero for a track without media, so the type test below skips it.
        OSType type = 0;
        if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type == FourCC("musi") && GetTrackEnabled(track))
            if (ComponentInstance h = GetMediaHandler(media)) handlers.push_back(h);
    }
    return handlers;
}

std::vector<ComponentInstance> MovieTunePlayers(Movie movie) {
    std::vector<ComponentInstance> players;
    for (ComponentInstance h : MovieMusicHandlers(movie))
        for (SInt32 k = 1;; ++k) {
            ComponentInstance p = nullptr;
            if (MusicMediaGetIndexedTunePlayer(h, k, &p) != kErrNone || !p) break;
            players.push_back(p);
        }
    return players;
}

bool SettleTunePlayers(const std::vector<ComponentInstance>& players) {
    // One deadline covers the whole list: a slow player leaves less time for those after it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (ComponentInstance p : players) {
        int32_t nudges = 0;
        while (!VistrelTuneSettled(p)) {
            const auto now = std::chrono::steady_clock::now();
            if (now > until) return false;
            // Short of the callback's time by a fraction of a unit: the clock moves on by it at once.
            VYTimeScale unitScale = 0;
            TimeBase tb = nullptr;
            const int32_t next = VistrelTuneNextTime(p);
            // The upper bound on unitScale keeps unitScale * 16 within 32 bits.
            if (next >= 0 && TuneGetTimeScale(p, &unitScale) == kErrNone && TuneGetTimeBase(p, &tb) == kErrNone &&
                tb && unitScale > 0 && unitScale <= 0x7FFFFFFF / 16 && GetTimeBaseTime(tb, unitScale, nullptr) >= next) {
                const int64_t fine = GetTimeBaseTime(tb, unitScale * 16, nullptr);
                // With next 100, unitScale 600 and fine 1599, shortBy is 1 and the clock moves
                // ceil(1000000 / 9600) = 105 microseconds; rounding down could leave it short
                // again.
                const int64_t shortBy = int64_t{next} * 16 - fine;
                if (shortBy > 0) {
                    VYHandClockAdvance(std::max<int64_t>(
                        1, static_cast<int64_t>(std::ceil(static_cast<double>(shortBy) * 1e6 / (unitScale * 16.0)))));
                    continue;
                }
            }
            // Once a callback is due or 1000 nudges are spent, only real time passes, up to the
            // deadline.
            if (!VistrelTuneCallBackDue(p) && nudges < 1000) {
                ++nudges;
                VYHandClockAdvance(1);
                continue;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    return true;
}
