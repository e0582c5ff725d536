// Choosing a movie's alternate tracks by language.
#include <map>

#include "host/movies/movies.h"

// Each alternate group is handled by itself. The first pass picks a group's first track in the
// language; the second enables that track and disables the rest, those before it included. Group 0
// and groups with no match keep their state.
void SetMovieLanguage(Movie movie, SInt32 language) {
    if (!movie) return;
    const SInt32 n = GetMovieTrackCount(movie);
    std::map<SInt16, Track> chosen;  // group -> its first track in the language
    for (SInt32 i = 1; i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        const SInt16 group = t ? GetTrackAlternateGroup(t) : 0;
        Media m = t ? GetTrackMedia(t) : nullptr;
        if (group && m && GetMediaLanguage(m) == language && !chosen.count(group)) chosen[group] = t;
    }
    for (SInt32 i = 1; i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        const SInt16 group = t ? GetTrackAlternateGroup(t) : 0;
        auto it = group ? chosen.find(group) : chosen.end();
        if (it != chosen.end()) SetTrackEnabled(t, it->second == t);
    }
}
