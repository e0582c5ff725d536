// MPEG-4 file finishing: the second stage of an MPEG-4 export, after the export engine has written
// an ordinary movie file. The file-type box of the brand, the top-level atoms of a file written in
// place rewritten into their MPEG-4 form, the media data atom's size patched to reach the file's end,
// and the temporary movie re-flattened into the destination through the host's flattening with a
// property callback that supplies the file-type box, the translated 'moov' and the flatten options.
//
// The brand mode of an export (its 1-based position in gMP4MediaBrandIndexToModeTable) picks the
// file-type row.
#pragma once

#include <cstdint>

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/progress_types.h"
#include "host/core/timerecord.h"
#include "host/movies/movies.h"

// ---- File-type rows ------------------------------------------------------------------------

struct MP4FileTypeAtomInfo {
    OSType majorBrand;
    UInt32 minorVersion;
    UInt32 compatibleBrandCount;
    const OSType* compatibleBrands;
};

inline constexpr SInt32 kMP4MediaBrandModeCount = 6;
// 'mp42', 'avc1', 'M4V ', 'M4VH', 'M4VP', 'M4A '.
extern const OSType gMP4MediaBrandIndexToModeTable[kMP4MediaBrandModeCount];
// One row per brand mode, in the table's order.
extern const MP4FileTypeAtomInfo gMP4FileTypeAtomInfoList[kMP4MediaBrandModeCount];

// The placeholder's brand: the box the driver writes first has the final box's size.
inline constexpr OSType kMP4PlaceholderBrand = 0x76792020;  // 'vy  '

// Impossible atom sizes met while reading top-level headers.
inline constexpr VYStatus kErrMP4AtomSize = kErrNoMovieFound;  // -2048

// The 'ftyp' box of the row in a new handle (16 + 4 x count bytes). kErrParam without a row or output.
VYStatus SpitMP4_MakeFileTypeAtom(const MP4FileTypeAtomInfo* info, Handle* fileTypeAtom);
// A box of the same size: major brand 'vy  ', minor version 0, first compatible brand 'vy  ', the
// other brand slots zero.
VYStatus SpitMP4_MakePlaceholderFileTypeAtom(const MP4FileTypeAtomInfo* info, Handle* fileTypeAtom);
// The row of the mode's 1-based position among the table's `count` modes; null when the mode is not
// there. The count is the table's own (kMP4MediaBrandModeCount): never more than there are rows.
const MP4FileTypeAtomInfo* SpitMP4_FindFileTypeAtomInfo(OSType brandMode, const OSType* modes, SInt32 count,
                                                        const MP4FileTypeAtomInfo* rows);
// The 1-based position of the mode in gMP4MediaBrandIndexToModeTable; 0 when it is not there.
SInt32 SpitMP4_BrandModeIndex(OSType brandMode);

// ---- Top-level atoms -----------------------------------------------------------------------

// Reads the atom header at *offset (8 bytes, then the 64-bit size when the 32-bit size is 1) and
// advances *offset past the atom. kErrMP4AtomSize for a size of 0, a 32-bit size under 8 or a 64-bit
// size under 16 (or one that runs past 64 bits of offset); the data handler's read status as it is.
VYStatus SpitMP4_ReadAtomHeader(DataHandler dh, wide* offset, UInt64* atomSize, UInt8 header[8],
                                UInt32* headerLength);

// Rewrites the written file's top-level atoms in place: a file that starts "<?xm" is left alone and a
// 'text' atom ends the walk; 'ftyp' is rebuilt from the row (only over a box of exactly the new
// length: else kErrMP4AtomSize and nothing written); 'skip' becomes 'mdat' of the same size; an
// 8-byte 'wide' becomes an empty 'mdat'. A header that cannot be read ends the walk with kErrNone; an
// impossible size gives kErrMP4AtomSize; a write error ends it with that error.
VYStatus SpitMP4_FinishFileAtoms(DataHandler dh, const MP4FileTypeAtomInfo* info);

// Sets the media data atom at `location` (its second word the 32-bit offset; all ones: offset 8) to
// reach the end of the file. No location does nothing. Past 32 bits the 'wide' atom just before it
// and its header are rewritten as one 64-bit 'mdat' header; without an 8-byte 'wide' there,
// kErrValueTooLargeFor32. kErrParam for an atom header past the file's end.
VYStatus SpitMP4_PatchMediaDataSize(DataHandler dh, const wide* location);

// ---- Re-flattening -------------------------------------------------------------------------

// What the re-flattening needs of the MPEG-4 exporter: its brand, modes and format configuration.
struct SpitMP4ExportState {
    ComponentInstance self = nullptr;   // the exporter (MovieExportGetCreatorType); may be null
    OSType brandMode = 0;               // one of gMP4MediaBrandIndexToModeTable
    OSType fileType = 0;                // stamped on the destination
    OSType videoMode = 0;               // 'pro0': visual profile selector 0, else 1
    Boolean writeIODS = false;          // the format's 'iods' setting
    OSType optionWord = 0;              // 'zvqc': preload ('prld' 1)
    OSType videoCodec = 0;              // 'h264': hint settings brand 'ism2'
    UInt8 fragmentByte = 0;             // 'mfrg'
    UInt32 fragmentValues[2] = {0, 0};  // 'mfid', 'mffd' in milliseconds
    UInt32 hintLevel = 0;
    UInt32 maxPacketSize = 1450;
    UInt32 maxPacketDuration = 0;
    OSType hintBrand = 0;
    MovieProgressProcPtr progressProc = nullptr;
    RefConType progressRefCon = 0;
};

struct SpitMP4FlattenContext {
    SpitMP4ExportState* globals;
    Movie movie;             // the temporary movie
    OSType fileFormat;       // the brand mode
    OSType fileType;
    OSType fileCreator;
    UInt8 fastStart;         // 'frea'
    UInt8 fragmentByte;      // 'mfrg'
    UInt8 preload;           // 'prld'
    UInt32 fragmentValues[2];  // 'mfid', 'mffd'
};

// The flatten property callback (class 'flat'). See FlattenMovieDataWithProc for the IDs it answers.
VYStatus SpitMP4_FlattenCallback(OSType propClass, OSType propID, void* value, UInt32* size, void* context);

// Opens the temporary movie and flattens it into the destination through SpitMP4_FlattenCallback (movie atom first). With `hint`, the host's
// hinting exporter writes the destination; there is none on this host: kErrNoComponent. Any failure
// deletes the destination.
VYStatus SpitMP4_FlattenToDataRef(SpitMP4ExportState* globals, Movie movie, OSType fileFormat, Handle tempDataRef,
                                  OSType tempDataRefType, Handle destDataRef, OSType destDataRefType, Boolean hint);

// The same for a movie already open (its media wherever its references say): the exported movie's
// metadata converted into it, then flattened into the destination. Any failure deletes the destination.
VYStatus SpitMP4_FlattenMovieToDataRef(SpitMP4ExportState* globals, Movie movie, Movie temp, OSType fileFormat,
                                       Handle destDataRef, OSType destDataRefType, Boolean hint);

// The hint settings container for the hinting exporter (a new container the caller disposes).
VYStatus SpitMP4_MakeHintSettings(const SpitMP4ExportState* globals, OSType hintBrand, Handle* settings);

// The per-source step for text sources: marks the source finished.
VYStatus SpitMP4_TextSourceStep(Boolean* finished);
