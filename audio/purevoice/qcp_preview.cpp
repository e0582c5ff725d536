// The QCP preview: for a QCP speech file it builds a small movie in memory that references the
// packets where they lie, and shows an icon and a play button centred in the given rectangle of
// the current port; a click on the button plays the speech from the start or stops it.
#include <algorithm>
#include <cstring>

#include "audio/purevoice/packet_layer.h"
#include "audio/purevoice/pv_components.h"
#include "audio/purevoice/pv_options.h"
#include "audio/purevoice/qcp_description.h"
#include "audio/purevoice/qcp_reader.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/files/aliases.h"
#include "host/files/classic_files.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/preview_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/movies_entry.h"

namespace {

constexpr UInt32 kSlot = 35;
constexpr SInt16 kFullVolume = 0x100;
constexpr Fixed kRateOne = 0x10000;
constexpr SInt16 kGroupWidth = 82;
constexpr SInt16 kGroupHeight = 54;

struct PVprvwGlobalsRecord {
    ComponentInstance self = nullptr;
    ComponentDescription own{};
    bool moviesEntered = false;
    Movie movie = nullptr;
    bool playing = false;
    Rect previewRect{};
    CGrafPtr port = nullptr;
    VYControlHandle button = nullptr;
    Rect iconRect{};
    Rect buttonRect{};
    Str255 title1{};  // "Play"
    Str255 title2{};  // "Stop"
    Handle icon = nullptr;
};
using G = PVprvwGlobalsRecord;

VYStatus PrvOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    GetComponentInfo(self, &g->own, nullptr, nullptr, nullptr);
    return kErrNone;
}

// What a shown file leaves: its movie, button and icon.
void ForgetShown(G* g) {
    DisposeMovie(g->movie);
    g->movie = nullptr;
    g->playing = false;
    DisposeControl(g->button);
    g->button = nullptr;
    DisposeHandle(g->icon);
    g->icon = nullptr;
}

VYStatus PrvClose(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    ForgetShown(g);
    if (g->moviesEntered) ExitMovies();
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus PrvVersion(G*) {
    return static_cast<VYStatus>(kQCPPreviewVersion);
}

// The file an alias record names, resolved from a copy (the caller's record stays as it was).
bool ResolveCopy(Handle alias, FSSpec* spec) {
    Handle copy = alias;
    if (HandToHand(&copy) != kErrNone || !copy) return false;
    Boolean changed = false;
    const VYStatus err = ResolveAlias(nullptr, copy, spec, &changed);
    DisposeHandle(copy);
    return err == kErrNone;
}

// A movie of one sound track that references the file's packets in place, P bytes a packet on
// average (the packets lie back to back at their own sizes): the references declare whole
// packets of P bytes, and the track's last movie time unit lasts as long as the samples they
// leave out.
VYStatus BuildMovie(const FSSpec& file, Movie* out) {
    *out = nullptr;
    SInt16 ref = 0;
    if (VYStatus err = FSpOpenDF(&file, fsRdPerm, &ref)) return err;
    SoundComponentData header{};
    UInt32 packets = 0, dataOffset = 0, dataSize = 0;
    CompressionInfo info{};
    VYStatus err = ParseQCPHeader(ref, &header, &packets, &dataOffset, &dataSize, &info, nullptr);
    FSClose(ref);
    if (err) return err;
    const UInt32 spp = info.samplesPerPacket;
    // No packets leave the average size undefined: there is nothing to play.
    if (packets == 0 || dataSize == 0) return kErrBadSampleDescription;
    // As the importer in place: 'Qcp0' + P, packets back to back, P bytes each on average.
    // Declaring full-rate slots over variable-rate packets would leave the samples past
    // (data size / 35) packets unread, played as silence.
    const UInt32 slot = std::min<UInt32>((dataSize - 1) / packets + 1, kSlot);
    Movie movie = NewMovie(kNewMovieActive);
    if (!movie) return GetMoviesError() ? GetMoviesError() : kErrMemFull;
    Handle description = NewQCPSoundDescription(header, info, slot, kPVFormatQcp0 + slot, true);
    AliasHandle alias = nullptr;
    if (!description) err = MemErrorOr(kErrMemFull);
    if (!err) err = NewAliasMinimal(&file, &alias);
    Track track = nullptr;
    Media media = nullptr;
    if (!err) {
        track = NewMovieTrack(movie, 0, 0, kFullVolume);
        if (!track) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    if (!err) {
        media = NewTrackMedia(track, FourCC("soun"), static_cast<VYTimeScale>(header.sampleRate >> 16), alias,
                              FourCC("alis"));
        if (!media) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
    }
    if (!err) {
        TimeValue t = 0;
        err = AddMediaSampleReference(media, static_cast<SInt32>(dataOffset), dataSize, 1, description,
                                      static_cast<SInt32>(dataSize / slot * spp), 0, &t);
    }
    const TimeValue mediaDuration = media ? GetMediaDuration(media) : 0;
    if (!err) err = InsertMediaIntoTrack(track, 0, 0, mediaDuration, kRateOne);
    if (!err) {
        const VYTimeScale mediaScale = GetMediaTimeScale(media), movieScale = GetMovieTimeScale(movie);
        const UInt64 declared = static_cast<UInt64>(spp) * packets;
        if (static_cast<UInt64>(mediaDuration) < declared && mediaScale > 0) {
            const auto missing = static_cast<TimeValue>(
                static_cast<double>(declared - static_cast<UInt64>(mediaDuration)) * movieScale / mediaScale);
            const TimeValue end = GetTrackDuration(track);
            if (missing > 0 && end > 0) ScaleTrackSegment(track, end - 1, 1, 1 + missing);
        }
        const Rect empty{};
        SetMovieBox(movie, &empty);
        GoToBeginningOfMovie(movie);
    }
    DisposeHandle(description);
    DisposeHandle(alias);
    if (err) {
        DisposeMovie(movie);
        return err;
    }
    *out = movie;
    return kErrNone;
}

VYStatus PrvShowData(G* g, OSType dataType, Handle data, const Rect* inHere) {
    if (!VYUserInterfaceAllowed()) return kErrExpressionKind;
    // A new file replaces the one shown, even when it cannot be shown itself. Whatever cannot
    // be shown is simply not shown: the dialog goes on without a preview.
    ForgetShown(g);
    if (dataType != FourCC("alis") || !data || !*data || !inHere) return kErrNone;
    FSSpec file{};
    if (!ResolveCopy(data, &file)) return kErrNone;
    if (!g->moviesEntered) {
        if (EnterMovies() != kErrNone) return kErrNone;
        g->moviesEntered = true;
    }
    Movie movie = nullptr;
    if (BuildMovie(file, &movie) != kErrNone) return kErrNone;
    g->movie = movie;
    g->previewRect = *inHere;
    GetPort(&g->port);

    const SInt16 savedFile = CurResFile();
    const SInt16 resFile = OpenComponentResFile(g->self);
    const SInt16 top0 = static_cast<SInt16>(inHere->top + (inHere->bottom - inHere->top - kGroupHeight) / 2);
    const SInt16 left0 = static_cast<SInt16>(inHere->left + (inHere->right - inHere->left - kGroupWidth) / 2);
    GetComponentIndString(g->self, g->title1, kQCPPreviewResourceID, 1);
    GetComponentIndString(g->self, g->title2, kQCPPreviewResourceID, 2);
    g->icon = GetIcon(kQCPPreviewResourceID);
    if (g->icon) {
        DetachResource(g->icon);
        g->iconRect = Rect{static_cast<SInt16>(top0 - 4), static_cast<SInt16>(left0 + 25),
                           static_cast<SInt16>(top0 + 28), static_cast<SInt16>(left0 + 57)};
        PlotIcon(&g->iconRect, g->icon);
        g->buttonRect = Rect{static_cast<SInt16>(top0 + 33), left0, static_cast<SInt16>(top0 + kGroupHeight),
                             static_cast<SInt16>(left0 + kGroupWidth)};
        g->button = NewControl(g->port, &g->buttonRect, g->title1, true, 0, 0, 1, kPushButProc, 0);
    }
    if (resFile != kResFileNotOpened) CloseComponentResFile(resFile);
    UseResFile(savedFile);
    return kErrNone;
}

VYStatus PrvEvent(G* g, EventRecord* event, Boolean* handled) {
    if (handled) *handled = false;
    if (!VYUserInterfaceAllowed()) return kErrExpressionKind;
    if (!g->moviesEntered || !g->movie) return kErrNone;
    MoviesTask(g->movie, 0);
    if (g->playing && (GetMovieRate(g->movie) == 0 || IsMovieDone(g->movie))) {
        g->playing = false;
        StopMovie(g->movie);
        SetControlTitle(g->button, g->title1);
    }
    if (!event) return kErrNone;
    if (event->what == kMouseDown && g->button && PtInRect(event->where, &g->buttonRect)) {
        if (TrackControl(g->button, event->where, nullptr) == kControlButtonPart) {
            if (g->playing) {
                StopMovie(g->movie);
                SetControlTitle(g->button, g->title1);
                g->playing = false;
            } else {
                GoToBeginningOfMovie(g->movie);
                StartMovie(g->movie);
                SetControlTitle(g->button, g->title2);
                g->playing = true;
            }
        }
        if (handled) *handled = true;
    } else if (event->what == kUpdateEvt && g->icon) {
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        if (IsValidPort(g->port)) SetGWorld(g->port, nullptr);
        PlotIcon(&g->iconRect, g->icon);
        ValidRect(&g->iconRect);
        SetGWorld(savedPort, savedDevice);
    }
    return kErrNone;
}

constexpr SelectorEntry kPrvSelectors[] = {
    ROW(ComponentVersion, PrvVersion), CANDO,
    ROW(ComponentClose, PrvClose),     ROW(ComponentOpen, PrvOpen),
    ROW(PreviewShowData, PrvShowData), ROW(PreviewEvent, PrvEvent),
};
constexpr SelectorRange kPrvRanges[] = {{0x5}};
constexpr SelectorTable kPrvTable{kPrvSelectors, 4, kPrvRanges};

// The icon: a speaker sending out sound, 32 x 32, one bit a pixel.
constexpr const char* kIconArt[32] = {
    "................................", "................................",
    "................................", "................................",
    "..........................X.....", "...............XX..........X....",
    "..............XXX......X....X...", ".............XXXX.......X....X..",
    "............XXXXX...X....X...X..", "...........XXXXXX....X...X....X.",
    "..........XXXXXXX.....X...X...X.", "...XXXXXXXXXXXXXX.....X...X...X.",
    "...X.....XXXXXXXX..X...X...X...X", "...X.....XXXXXXXX...X..X...X...X",
    "...X.....XXXXXXXX...X..X...X...X", "...X.....XXXXXXXX...X..X...X...X",
    "...X.....XXXXXXXX...X..X...X...X", "...X.....XXXXXXXX...X..X...X...X",
    "...X.....XXXXXXXX..X...X...X...X", "...XXXXXXXXXXXXXX.....X...X...X.",
    "..........XXXXXXX.....X...X...X.", "...........XXXXXX....X...X....X.",
    "............XXXXX...X....X...X..", ".............XXXX.......X....X..",
    "..............XXX......X....X...", "...............XX..........X....",
    "..........................X.....", "................................",
    "................................", "................................",
    "................................", "................................",
};

struct IconBits {
    UInt8 bytes[kIconBytes];
};

constexpr IconBits MakeIcon() {
    IconBits icon{};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (kIconArt[y][x] == 'X') icon.bytes[y * 4 + x / 8] |= static_cast<UInt8>(0x80 >> (x % 8));
    return icon;
}
constexpr IconBits kIcon = MakeIcon();

constexpr const char* kTitles[] = {"Play", "Stop"};
constexpr ComponentStringListSpec kPrvStrings[] = {{kQCPPreviewResourceID, kTitles}};
constexpr ComponentResourceSpec kPrvResources[] = {
    {kIconResourceType, kQCPPreviewResourceID, kIcon.bytes, sizeof kIcon.bytes, false},
};

}  // namespace

VYStatus PVPnot__ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kPrvTable>(params, storage);
}

constinit const ComponentRegistration kQCPPreviewRegistration{
    {kPreviewComponentType, kQCPImporterSubType, kVistrelManufacturer, 0, 0},
    PVPnot__ComponentDispatch,
    "QCP Preview",
    "Shows a play button for QCP speech files",
    kQCPPreviewVersion,
    kPrvResources,
    kPrvStrings,
    "audio/purevoice",
};
