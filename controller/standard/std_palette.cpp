// The movie's palette for a controller that uses its window's palette (controller flag 0x8): the
// colour table of the colour-table track a visual track refers to ('ctab'), sample by sample, or
// else the movie's own table, handed to action 58. This platform installs no palette: action 58
// only notes that a palette is in use.
#include <vector>

#include "controller/standard/std_routines.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

// A stored colour table: seed (4), flags (2), entries - 1 (2), then (value, red, green, blue) of
// 2 bytes each per entry. Indexed palettes have at most 256 entries.
constexpr SInt32 kStoredTableHeader = 8;
constexpr SInt32 kStoredEntrySize = 8;
constexpr SInt32 kMostPaletteEntries = 256;
constexpr SInt32 kMostPaletteSample = kStoredTableHeader + kMostPaletteEntries * kStoredEntrySize;

// The first visual track's 'ctab' reference to an enabled track: that track's ID, or 0.
SInt32 FindPaletteTrack(Movie movie) {
    const SInt32 count = GetMovieTrackCount(movie);
    for (SInt32 i = 1; i <= count; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        Media media = t ? GetTrackMedia(t) : nullptr;
        ComponentInstance h = media ? GetMediaHandler(media) : nullptr;
        Boolean visual = false;
        if (!h || MediaHasCharacteristic(h, FourCC("eyes"), &visual) != kErrNone || !visual) continue;
        Track table = GetTrackReference(t, FourCC("ctab"), 1);
        if (table && GetTrackEnabled(table)) return static_cast<SInt32>(GetTrackID(table));
    }
    return 0;
}

// A colour table from a sample's stored bytes; null when they do not hold a whole one.
CTabHandle TableFromStored(const UInt8* p, SInt32 size) {
    if (size < kStoredTableHeader) return nullptr;
    const SInt32 entries = static_cast<SInt16>(LoadBE16(p + 6)) + 1;
    if (entries < 1 || entries > kMostPaletteEntries || entries > (size - kStoredTableHeader) / kStoredEntrySize)
        return nullptr;
    std::vector<RGBColor> colors(static_cast<size_t>(entries));
    for (SInt32 i = 0; i < entries; ++i) {
        const UInt8* e = p + kStoredTableHeader + i * kStoredEntrySize;
        colors[static_cast<size_t>(i)] = RGBColor{LoadBE16(e + 2), LoadBE16(e + 4), LoadBE16(e + 6)};
    }
    return NewColorTable(colors.data(), static_cast<int16_t>(entries));
}

// The colour-table track's table at the controller's time, remembering the sample's media range;
// null (and no sample held) when the track has no sample there.
CTabHandle TrackTable(StdPlayerInstance* r) {
    r->paletteSamplePresent = 0;
    Track track = GetMovieTrack(r->movie, r->paletteTrack);
    Media media = track ? GetTrackMedia(track) : nullptr;
    if (!media) return nullptr;
    TimeValue t = GetMovieTime(r->movie, nullptr);
    if (t == r->duration && t > 0) --t;
    const TimeValue mediaTime = TrackTimeToMediaTime(t, track);
    if (mediaTime < 0) return nullptr;
    // The sample's place first: its range is held even when its bytes are refused, so that the
    // idle work does not fetch it again until the time leaves it.
    SInt32 offset = 0, size = 0, count = 0;
    TimeValue sampleTime = 0, duration = 0;
    if (GetMediaSampleReference(media, &offset, &size, mediaTime, &sampleTime, &duration, nullptr, nullptr, 1, &count,
                                nullptr) != kErrNone ||
        count < 1)
        return nullptr;
    r->paletteSamplePresent = 1;
    r->paletteSampleStart = sampleTime;
    r->paletteSampleEnd = sampleTime + (duration > 0 ? duration : 1);
    if (size < kStoredTableHeader || size > kMostPaletteSample) return nullptr;
    Handle data = NewHandle(0);
    if (!data) return nullptr;
    CTabHandle table = nullptr;
    SInt32 got = 0;
    if (GetMediaSample(media, data, kMostPaletteSample, &got, mediaTime, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                       nullptr) == kErrNone &&
        got <= GetHandleSize(data))
        table = TableFromStored(reinterpret_cast<const UInt8*>(*data), got);
    DisposeHandle(data);
    return table;
}

}  // namespace

void updatePalette(StdPlayerInstance* r) {
    if (!(r->controllerFlags & kMCFlagsUseWindowPalette) || !r->movie) return;
    if (r->paletteTrack == -1) r->paletteTrack = FindPaletteTrack(r->movie);
    CTabHandle table = r->paletteTrack ? TrackTable(r) : nullptr;
    if (!table) GetMovieColorTable(r->movie, &table);
    // Action 58 takes the table over and frees it: it is not released here again.
    if (table) internalDoAction(r, kMCActionSetColorTable, table);
}

void removePalette(StdPlayerInstance* r) {
    internalDoAction(r, kMCActionSetColorTable, nullptr);
    if (!StdPlayerValid(r)) return;
    r->paletteSamplePresent = 0;
}

void doIdlePalette(StdPlayerInstance* r) {
    if (r->paletteTrack == 0 || r->paletteTrack == -1 || !r->movie) return;
    Track track = GetMovieTrack(r->movie, r->paletteTrack);
    const TimeValue t = r->lastTime == r->duration && r->lastTime > 0 ? r->lastTime - 1 : r->lastTime;
    const TimeValue mediaTime = track ? TrackTimeToMediaTime(t, track) : -1;
    const bool leftSample = mediaTime == -1 ? r->paletteSamplePresent != 0
                                            : !r->paletteSamplePresent || mediaTime < r->paletteSampleStart ||
                                                  mediaTime >= r->paletteSampleEnd;
    if (!leftSample) return;
    updatePalette(r);
    if (StdPlayerValid(r) && r->moviePortIsWindow) r->movieNeedsUpdate = 1;
}
