// The records behind Movie, Track, Media and UserData, shared by the movie toolbox and the
// movie-file reader and writer. Only host/movies*.cpp and host/movies/movie_file.cpp include this.
//
// Atoms the toolbox does not interpret are kept with their payloads in file order, so that
// writing a movie back gives the atoms it was read from.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/atoms/metadata.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/visual_types.h"
#include "host/movies/movies.h"
#include "host/timebase/idle_manager.h"

// An atom kept as read: its type and payload (the header is rebuilt when written).
struct RawAtom {
    OSType type = 0;
    std::vector<uint8_t> payload;
};

// One child of a container in file order. Known children (mvhd, trak, ...) are written from
// the record's fields in their slot; the rest are written back from `raw`.
struct AtomSlot {
    bool known = false;
    RawAtom raw;  // type set for known slots too
};

struct UserDataRecord {
    std::vector<RawAtom> items;
    // Bytes after the last item (older writers close the list with a 32-bit zero).
    std::vector<uint8_t> tail;
};

// What the metadata storages' sink keeps for one movie (host/movies/movie_metadata.h): its user
// data and the 'ilst' children that are not items (written back as they are after the items).
struct MovieMetaDataStorages {
    UserDataRecord* userData = nullptr;
    std::vector<std::vector<uint8_t>> rawIlst;
};

struct EditRecord {
    TimeValue64 duration = 0;    // movie time scale
    TimeValue64 mediaTime = -1;  // media time scale, -1 = empty
    Fixed rate = 0x10000;
};

struct MediaRecord {
    TrackRecord* track = nullptr;
    // 'mdhd'
    uint8_t version = 0;
    uint32_t flags = 0;  // 24 bits
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    VYTimeScale timeScale = 600;
    TimeValue64 duration = 0;
    bool durationUnknown = false;  // the header said "unknown" (all ones): taken from the samples
    SInt16 language = 0;
    SInt16 quality = 0;
    std::vector<uint8_t> mdhdTail;  // bytes past the fields we know
    // 'hdlr' of the media: component type ('mhlr', or 0 in some files), media type,
    // manufacturer, flags, mask and the name bytes as stored (length-prefixed or C string).
    bool hasHandlerAtom = true;
    uint32_t hdlrVersionFlags = 0;
    OSType handlerComponentType = 0;
    OSType mediaType = 0;
    OSType handlerManufacturer = 0;
    uint32_t handlerFlags = 0;
    uint32_t handlerFlagsMask = 0;
    std::vector<uint8_t> handlerName;
    // The whole 'minf' atom, header included; empty when there is none.
    std::vector<uint8_t> mediaInfo;
    UserDataRecord userData;
    bool hasUserData = false;
    std::vector<AtomSlot> layout;  // children of 'mdia' in file order
    // Data reference given at creation (not from a file).
    Handle initialDataRef = nullptr;
    OSType initialDataRefType = 0;
    // The media handler component's instance (null: none registered).
    ComponentInstance handler = nullptr;
    // Child of the movie's idle manager, handed to the handler for its idle requests.
    IdleManager idleManager = nullptr;
    bool movieCompleteSent = false;
    // Boundary times as the handler reported them (SetMediaBoundaryTimes).
    bool boundaryTimesSet = false;
    TimeValue64 decodeDuration = 0;
    TimeValue64 displayStart = 0;
    TimeValue64 displayEnd = 0;
    TimeValue64 compositionShift = 0;
    bool hasDisplayOffsets = false;
    UInt32 seed = 1;
    SInt32 playHints = 0;  // SetMediaPlayHints
};

struct MovieVisualGraph;

// A metadata object a record holds: released with the record (records are never copied).
struct HeldMetaData {
    HeldMetaData() = default;
    HeldMetaData(const HeldMetaData&) = delete;
    HeldMetaData& operator=(const HeldMetaData&) = delete;
    ~HeldMetaData() { VYMetaDataRelease(ref); }
    VYMetaDataRef ref = nullptr;
};

struct TrackRecord {
    MovieRecord* movie = nullptr;
    // 'tkhd'
    uint8_t version = 0;
    uint32_t flags = 0x000003;  // enabled, in movie
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    UInt32 trackID = 0;
    uint32_t reserved1 = 0;
    TimeValue64 duration = 0;      // movie time scale
    bool durationUnknown = false;  // the header said "unknown": taken from the edits or the media
    uint8_t reserved2[8] = {};
    SInt16 layer = 0;
    SInt16 alternateGroup = 0;
    SInt16 volume = 0;
    uint16_t reserved3 = 0;
    MatrixRecord matrix = {{{0x10000, 0, 0}, {0, 0x10000, 0}, {0, 0, 0x40000000}}};
    Fixed width = 0;
    Fixed height = 0;
    std::vector<uint8_t> tkhdTail;
    // Edit list. `hasEditList` false: the file had no 'elst' and the track plays its media
    // as one implicit edit (kept that way when written back).
    bool hasEditList = false;
    uint8_t elstVersion = 0;
    uint32_t elstFlags = 0;
    std::vector<EditRecord> edits;
    // Track time at which each edit starts, built on first use after the edits change, so
    // that time lookups are a binary search however long the list.
    std::vector<TimeValue64> editStarts;
    bool editStartsValid = false;
    std::vector<AtomSlot> edtsLayout;  // children of 'edts'
    std::unique_ptr<MediaRecord> media;
    UserDataRecord userData;
    bool hasUserData = false;
    std::vector<AtomSlot> layout;  // children of 'trak'
    // The track's metadata container, made on first use from the first 'meta' child of 'trak' (or
    // empty); written back in that child's place, or after the other children when the track had
    // none and items were added.
    HeldMetaData metaData;
    // The media matrix seed (MediaGetMediaMatrix) the handler's matrix was last made with.
    SInt32 mediaMatrixSeed = 0;
    bool mediaMatrixSeedKnown = false;
    // Active segment in track time; duration -1 = the whole track.
    TimeValue64 activeStart = -1;  // -1: the whole track plays
    TimeValue64 activeDuration = 0;
    // Changes whenever the track's edits change (GetTrackSeed); never 0.
    UInt32 seed = 1;
};

struct MovieRecord {
    // 'mvhd'
    uint8_t version = 0;
    uint32_t flags = 0;
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    VYTimeScale timeScale = 600;
    TimeValue64 duration = 0;
    bool durationUnknown = false;  // the header said "unknown": the longest track's
    bool durationIsLongest = true;  // duration is its longest track's (not the header's as read)
    Fixed preferredRate = 0x10000;
    SInt16 preferredVolume = 0x100;
    uint8_t reserved[10] = {};
    MatrixRecord matrix = {{{0x10000, 0, 0}, {0, 0x10000, 0}, {0, 0, 0x40000000}}};
    uint32_t previewTime = 0;
    uint32_t previewDuration = 0;
    uint32_t posterTime = 0;
    uint32_t selectionTime = 0;
    uint32_t selectionDuration = 0;
    uint32_t currentTime = 0;
    UInt32 nextTrackID = 1;
    UInt32 largestTrackID = 0;  // of the tracks it has had, so a new track's ID needs no walk
    std::vector<uint8_t> mvhdTail;
    std::vector<std::unique_ptr<TrackRecord>> tracks;
    // Whether any of its tracks has had a 'tref' (read from its file or added): without one no track
    // is referenced, which the media handlers ask of every track each time references change.
    bool mayHaveTrackReferences = false;
    UserDataRecord userData;
    bool hasUserData = false;
    std::vector<AtomSlot> layout;  // children of 'moov'
    Handle defaultDataRef = nullptr;
    OSType defaultDataRefType = 0;
    // Read from a file or from bytes in memory: its data references are judged as outside ones.
    bool fromOutside = false;
    // Made with kNewMovieActive, or set so by SetMovieActive.
    bool active = false;
    // The file it was opened from (an absolute path), empty otherwise: data references that
    // leave it are followed only when the movie's security policy says so.
    std::string ownFile;
    // The network URL it was read from, empty otherwise: judged as ownFile is.
    std::string ownURL;
    VYSecurityPolicy securityPolicy = nullptr;  // made on first use, released with the movie
    // The memory an importer that copies samples writes them into (the default data reference
    // of a movie imported from a file by its FSSpec), disposed with the movie.
    Handle importedData = nullptr;
    // Movie fragments: the movie atom announces them ('mvex'), and the file holds this many
    // 'moof' atoms. Their samples are not read.
    bool hasMovieExtends = false;
    UInt32 fragmentCount = 0;
    TimeBase timeBase = nullptr;  // made on first use
    // Parent of its media handlers' idle managers; the host idle loop tasks the movie
    // when one of them asks for time.
    IdleManager idleManager = nullptr;
    // What InvalidateMovieRegion marked since the drawing side last took it.
    bool hasInvalidBounds = false;
    Rect invalidBounds = {};
    // The movie's clip region in its stored form (SetMovieClipRgn); empty: none.
    std::vector<uint8_t> clip;
    // The display clip (SetMovieDisplayClipRgn), in the same form; empty: none.
    std::vector<uint8_t> displayClip;
    // The metadata container, made on first use from the first 'meta' child of 'moov' (or
    // empty); written back in that child's place, or after the other children when the
    // movie had none and items were added.
    VYMetaDataRef metaData = nullptr;
    MovieMetaDataStorages metaDataStorages;
    VYListRef vyList = nullptr;  // GetMovieVYList, made on first use
    // The importer of an import that goes on in idle time (movie_import.cpp); closed when
    // the import completes or the movie goes.
    ComponentInstance importer = nullptr;
    // Set by changes to tracks, edits and media; HasMovieChanged reads it.
    bool changed = false;
    std::vector<std::pair<OSType, SInt32>> privateInfo;  // VYSetMoviePrivateInfo
    TimeValue64 activeStart = -1;                        // -1: the whole movie
    TimeValue64 activeDuration = 0;
    // Where the movie draws (SetMovieGWorld): a port and its device, or none.
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // SetMovieColorTable's colours, in order; empty: none.
    std::vector<RGBColor> colorTable;
    // Or the visual context it plays into (retained; SetMovieVisualContext), and the track given
    // it, by track ID (0: none).
    VYVisualContextRef visualContext = nullptr;
    UInt32 visualContextTrack = 0;
    // With more than one enabled video track: the compositor between the tracks and the context
    // (host/movies/movie_visual_graph.h), or null.
    MovieVisualGraph* visualGraph = nullptr;
    // Tracks whose next task must draw (the destination or the box changed), by track ID.
    std::vector<UInt32> mustDraw;
    // Tracks whose handler drew in the last task, by track ID.
    std::vector<UInt32> drawnInLastTask;
    // A movie shown inside another (host/movies/movie_children.h): the parent's track, the
    // reference its relative references are taken from (owned; none: the default data
    // reference) and its composite buffer flags.
    Track parentTrack = nullptr;
    Handle anchorDataRef = nullptr;
    OSType anchorDataRefType = 0;
    UInt32 compositeBufferFlags = 0;
    // SetMovieCoverProcs: what is called when a track uncovers or covers part of the movie's
    // destination, with its reference (none: the host's own drawing).
    MovieRgnCoverProcPtr uncoverProc = nullptr;
    MovieRgnCoverProcPtr coverProc = nullptr;
    RefConType coverRefCon = 0;
};

// Edit list arithmetic shared with the reader: the media time an edit plays per track
// time, in the media's scale (rounded towards minus infinity).
TimeValue64 VYEditMediaDuration(const EditRecord& edit, VYTimeScale movieScale, VYTimeScale mediaScale);
// Lists a movie built by the reader (and its tracks, media and user data) as live objects.
void VYRegisterMovieObjects(MovieRecord* movie);
// Track and movie durations after the edits changed.
void VYRecomputeTrackDuration(TrackRecord* track);
// Opens the media handlers of a movie the reader built (HandlerInit, then the 'minf' atom to
// each), then hands each the movie-complete record. The first failure is returned; the movie
// then still owns whatever handlers opened, and DisposeMovie closes them.
VYStatus VYAttachMediaHandlers(MovieRecord* movie);
// Before writing: each handler writes its 'minf' atom (a derived handler writes the atom, its
// base only the children, which are then wrapped), which replaces the stored atom. A handler
// that does not answer the call keeps the atom as it was.
VYStatus VYCollectMediaInfoAtoms(MovieRecord* movie);

// Playback state of a movie (movie_playback.cpp): its audio context stops before the tracks'
// handlers close, and goes, with the movie's properties, after them.
void VYMoviePlaybackWillDispose(Movie movie);
void VYMoviePlaybackDidDispose(Movie movie);
// At each task, before the handlers': the time base of a looping movie that went round its loop
// since the last task (or time set) is a time jump the handlers hear of (MediaTimeChanged).
void VYMoviePlaybackTask(Movie movie);

// The controller's side of a movie (movie_control.cpp): the load state a test set (negative:
// none), and the movie's own execute-wired-actions procedures (false when it has none).
SInt32 VYMovieLoadStateOverride(Movie movie);
TimeValue VYMovieMaxLoadedTimeOverride(Movie movie);  // negative: none
bool VYRunMovieExecuteWiredActionsProcs(Movie movie, SInt32 flags, Handle actions);
