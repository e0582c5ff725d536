// What the bundle tells its tools of a track's MPEG-4 structures: the MPEG-4 audio sample entry a
// sound description maps to (its format, size and configuration atom), and the visual headers of
// an 'mp4v' image description as the MPEG-4 visual parser reads them, with the codes it reports.
#pragma once

#include <vector>

#include "host/core/status.h"
#include "host/core/types.h"

struct VistrelMP4AudioEntryFacts {
    OSType format = 0;
    UInt32 size = 0;          // the whole entry
    OSType configAtom = 0;    // the first atom after the fixed part ('esds', 'alac', 'dac3'); 0 for none
    UInt32 configSize = 0;
    UInt16 channels = 0, sampleSize = 0;
    UInt32 sampleRate = 0;    // 16.16, unsigned
    bool copied = false;      // linear sound: the description itself stands as the entry
};
// The entry of a sound description (a handle in its stored form); the mapping's status.
VYStatus VistrelMapSoundDescriptionToMP4Entry(Handle description, VistrelMP4AudioEntryFacts* facts);

struct VistrelMP4VisualFacts {
    VYStatus status = 0;       // of the parse (0, or kErrInvalidMovie after its reports)
    UInt32 profileLevel = 0;   // 0 without a visual object sequence header
    UInt32 width = 0, height = 0;
    bool hasSize = false;
    UInt32 aspectRatioInfo = 0, parWidth = 0, parHeight = 0;
    UInt32 verid = 0;
    std::vector<VYStatus> reports;  // in the order reported
};
// The visual headers of an 'mp4v' image description's 'esds': the status of reading them from the
// description (the parse's own outcome is in facts->status).
VYStatus VistrelReadMP4VisualHeaders(Handle imageDescription, VistrelMP4VisualFacts* facts);

// Rewrites a movie atom held in *atom into an MPEG-4 'moov' (toMP4, with the initial object
// descriptor) or an MPEG-4 'moov' into a movie atom, through the MPEG-4 atom translators; *atom is
// replaced only on success. `errorTarget` receives the reverse translation's reports (may be null).
VYStatus VistrelTranslateMovieAtom(Handle* atom, bool toMP4, const void* errorTarget);

// Flattens the movie file at inPath into an MPEG-4 file at outPath (replacing a file there) through
// the MPEG-4 exporter's flatten callback: the file-type box of the brand mode ('mp42', 'avc1', 'M4V ',
// 'M4VH', 'M4VP', 'M4A '), the translated 'moov' (with an initial object descriptor) before one 'mdat'.
// kErrParam for another brand; on failure nothing is left at outPath.
VYStatus VistrelFlattenToMP4(const char* inPath, const char* outPath, OSType brand);
