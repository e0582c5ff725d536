// The MP3 movie importer's instance record, which the stream scan, the validation and the tag
// readers of this folder work on, and the importer's resources: the text-encoding table
// ('vyet' -18206) and the string list -18206 whose first string prefixes track numbers.
#pragma once

#include <cstdint>
#include <span>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_types.h"
#include "host/movies/movies.h"

inline constexpr SInt16 kMp3ImportResourceID = -18206;
inline constexpr OSType kMp3TextEncodingTableType = FourCC("vyet");
// The table's header before the 256 entries; a table resource of another size is not used.
inline constexpr size_t kMp3TextEncodingTableHeader = 20;
inline constexpr size_t kMp3TextEncodingTableSize = kMp3TextEncodingTableHeader + 256;
inline constexpr SInt32 kMp3ReadBufferSize = 8192;
inline constexpr SInt32 kMp3VariablePacketReadBufferSize = 16384;

// Fields in their documented order; allocated cleared when the importer opens.
struct MovieImportGlobalsRecord {
    ComponentInstance self = nullptr;
    SInt64 offset = 0;  // SetOffsetAndLimit
    SInt64 limit = 0;   // 0: none
    SInt64 fileSize = 0;
    SInt64 audioStart = 0;  // file offset of the first frame, after leading ID3v2 tags
    SInt64 dataSize = 0;    // bytes of audio from the audio start, less trailing tags
    Movie movie = nullptr;
    ComponentInstance dataHandler = nullptr;
    Handle soundDescription = nullptr;
    UInt32 sampleRate = 0;
    UInt32 samplesPerFrame = 0;  // 1152 above 24000 Hz, else 576
    SInt32 totalMediaTime = 0;   // the durations of every sample reference added
    SInt32 pendingMediaTime = 0;
    SInt32 insertedMediaTime = 0;
    Track track = nullptr;
    SInt64 scanPosition = 0;  // the frame walk
    SInt64 bytesScanned = 0;
    SInt64 bytesLeft = 0;
    UInt32 startTicks = 0;  // the completion estimate
    SInt32 insertedAtStart = 0;
    Track placeholderTrack = nullptr;
    TimeValue placeholderDuration = 0;
    SInt64 synchronousQuota = 0;
    SInt32 estimatedFrameCount = 0;
    Ptr sampleReferences = nullptr;  // the batch: packed 64-bit sample references (media_types.h)
    SInt32 sampleReferenceCapacity = 0;
    SInt32 sampleReferenceCount = 0;
    Ptr readBuffer = nullptr;  // readBufferStorage, or a larger block
    SInt32 readBufferSize = 0;
    UInt8 readBufferStorage[kMp3VariablePacketReadBufferSize] = {};
    Handle largeBuffer = nullptr;
    Ptr asyncBuffer = nullptr;
    SInt32 asyncBufferSize = 0;
    DataHCompletionUPP completion = nullptr;
    VYStatus completionResult = 0;
    SInt32 idleCalls = 0;
    SInt32 idleCallsSinceLook = 0;
    SInt32 newMovieFlags = 0;
    Boolean vbrCapable = 0;  // the sound manager is 3.6 or later
    Boolean readPending = 0;
    Boolean asyncReads = 0;
    Boolean wholeFileLocal = 0;
    Boolean dontBlock = 0;
    Boolean variablePacketOption = 0;
    // What the idle steps keep of the import call: its time, the bytes of the read in
    // flight, whether it was made with idle, and whether the walk is done.
    TimeValue atTime = 0;
    SInt32 asyncReadSize = 0;
    Boolean withIdle = 0;
    Boolean walkDone = 0;
    // Frames of one size that follow one another in the file join one reference up to this
    // count (the constant-rate table's packets per reference); 0 or 1: one per frame.
    SInt32 framesPerReference = 0;
    // The media time the track plays, from an info frame's encoder delay and padding: from
    // playStart up to playEnd (0: to the media's end).
    SInt32 playStart = 0;
    SInt32 playEnd = 0;
};

// The importer's resources, for its registration row: the 'vyet' table (ISO 8859-1 to the
// host's classic encoding, Orvane Roman) and the string list ("Track ").
std::span<const ComponentResourceSpec> Mp3ImportResources();
std::span<const ComponentStringListSpec> Mp3ImportStringLists();
