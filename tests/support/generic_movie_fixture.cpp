/*
 * Builds a movie of two tracks in which the first feeds input 1 of the second, and exposes both
 * handlers with their recorded state. The constructor returns at the first failure, leaving
 * `source` or `consumer` null, so a test has to check ok() before using the rest. Task then idles
 * the source alone.
 */
#include "tests/support/generic_movie_fixture.h"

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/movies/track_display.h"
#include "tests/support/input_maps.h"

namespace vistrel::test {

GenericModifierMovie::GenericModifierMovie(OSType inputType) {
    if (VistrelInitialize() != kErrNone) return;
    movie = NewMovie(0);
    if (!movie) return;
    Media media[2] = {};
    Track tracks[2] = {};
    for (int i = 0; i < 2; ++i) {
        // Dimensions are 16.16 fixed point: 64 by 48 pixels at full volume, 0x100.
        tracks[i] = NewMovieTrack(movie, 64 << 16, 48 << 16, 0x100);
        if (!tracks[i]) return;
        media[i] = NewTrackMedia(tracks[i], kGenericTestSubType, 600, nullptr, 0);
        if (!media[i]) return;
        VYSetMediaDuration64(media[i], kSampleCount * kSampleDuration);
        if (InsertMediaIntoTrack(tracks[i], 0, 0, kSampleCount * kSampleDuration, 0x10000) != kErrNone) return;
    }
    sourceTrack = tracks[0];
    consumerTrack = tracks[1];
    // The consumer's input 1 reads the source.
    VYAtomContainer map = NewTrackInputMap({{1, inputType}});
    if (!map) return;
    SInt32 index = 0;
    const bool made =
        SetMediaInputMap(media[1], map) == kErrNone &&
        AddTrackReference(consumerTrack, sourceTrack, kTrackModifierReference, &index) == kErrNone && index == 1;
    VYDisposeAtomContainer(map);
    // The handler adds a state for each instance it opens, so exactly two states in creation order
    // match media[0] and media[1]. Another count would make the indexes below meaningless.
    if (!made || handler.states.size() != 2) return;
    sourceState = handler.states[0].get();
    consumerState = handler.states[1].get();
    source = GetMediaHandler(media[0]);
    consumer = GetMediaHandler(media[1]);
    // A null source makes ok() false although both handlers exist.
    if (MediaReferencesChanged(source) != kErrNone) source = nullptr;
}

GenericModifierMovie::~GenericModifierMovie() {
    // Runs before the `handler` member is destroyed, so the component is still registered and its
    // states still exist while the movie is disposed.
    DisposeMovie(movie);
}

GenericGlobals* GenericModifierMovie::sourceGlobals() const {
    return static_cast<GenericGlobals*>(GetComponentInstanceStorage(sourceState->generic));
}

VYStatus GenericModifierMovie::Task(TimeValue trackTime, SInt32 flags, SInt32* out) const {
    SInt32 local = 0;
    TimeRecord now{};
    return MediaMoviesTask(source, flags, out ? out : &local, trackTime, &now);
}

}  // namespace vistrel::test
