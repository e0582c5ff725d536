// The atom translators between the framework's movie atom and the MPEG-4 'moov' box, in both
// directions: the movie atom an exporter wrote, rewritten in memory into an MPEG-4 'moov'
// (moov_TranslateMovieAtom), and the 'moov' of an MPEG-4 or 3GPP file rewritten into a movie
// atom the movie toolbox opens (mp4_TranslateMovieAtom). Both are table driven: one walker visits
// the children of every container and hands each child to the handler its row names; children
// without a row are skipped (at the top level) or copied unchanged.
//
// Every atom stays in its stored big-endian form. Every size and count read from the source is
// checked against the atom that holds it before it is used; a malformed tree gives -2002 and the
// caller's handle is left as it was.
#pragma once

#include <cstdint>

#include "host/core/status.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/movies/movie_errors.h"

// ---- The walker's rows ---------------------------------------------------------------------

inline constexpr UInt16 kAtomRowOnce = 0x1;      // the atom may appear once in its container
inline constexpr UInt16 kAtomRowRequired = 0x4;  // the container must hold it
inline constexpr UInt16 kAtomRowSeen = 0x8;      // set by the walker
inline constexpr UInt32 kAtomWalkSkipUnknown = 0x1;  // atoms without a row are passed over (wins)
inline constexpr UInt32 kAtomWalkCopyUnknown = 0x2;  // atoms without a row are copied unchanged

// A handler consumes the atom that starts at the context's source offset (size bytes, ending at
// `end`), appends what it produces at the destination length and leaves the source offset at the
// atom's end (or further).
template <class Context>
struct AtomHandlerEntryOf {
    OSType type;
    UInt16 flags;
    VYStatus (*handler)(Context* context, OSType type, UInt32 size, void* slot, UInt32 end);
    void* slot;  // the state record of the container whose walk owns the row
};

// ---- Movie atom to MPEG-4 ------------------------------------------------------------------

struct MoovTranslationContext {
    Handle source;                 // the movie atom (read only)
    UInt32 sourceLength;
    UInt32 sourceOffset;           // the read position
    Handle destination;            // the MPEG-4 output
    UInt32 destinationCapacity;    // bytes allocated in the destination
    UInt32 destinationLength;      // bytes written
    UInt32 refCon;                 // the caller's word, not used
    UInt32 visualProfileSelector;  // 0: 'iods' visual level 0x01, 1: 0xF7, other: 0x03
    UInt8 writeIODS;
};
using AtomHandlerEntry = AtomHandlerEntryOf<MoovTranslationContext>;

// The 'moov' record: the last track ID of each media type.
struct TrackIDsByMediaType {
    UInt32 video;
    UInt32 sound;
    UInt32 sceneDescription;  // 'sdsm'
    UInt32 objectDescriptor;  // 'odsm'
};

struct TrackTranslationState {
    TrackIDsByMediaType* movie;
    UInt32 trackHeaderOffset;    // destination offset of the 'tkhd' (0: none yet)
    OSType mediaType;            // the media handler's subtype
    UInt32 trackID;
    UInt32 editListOffset;       // destination offset of the first child of 'edts' (0: none)
    SInt32 compositionShift;     // from 'cslg'
};

struct MoovMediaState {
    TrackTranslationState* track;
    UInt32 timeScale;            // from 'mdhd'
};

struct MoovMediaInfoState {
    MoovMediaState* media;
};

struct MoovSampleTableState {
    MoovMediaInfoState* mediaInfo;
    UInt32 compositionOffsetsOffset;  // destination offset of the 'ctts' (0: none)
};

// Rewrites *movieAtom (a 'moov' atom and possibly other top-level atoms, which are dropped) into an
// MPEG-4 'moov'. With a media data location (its second word the offset of an 'mdat' in the data
// handler's file; all ones: offset 8), that atom's 32-bit size is first set to the file's size
// less the offset (MP4PatchMediaDataAtomSize). On success *movieAtom is replaced by the new 'moov'
// (the old handle disposed); on failure it is left as it was. kErrParam for no handle.
VYStatus moov_TranslateMovieAtom(Handle* movieAtom, DataHandler dataHandler, const wide* mediaDataLocation,
                                 UInt32 refCon, UInt32 visualProfileSelector, Boolean writeIODS);
VYStatus moov_ProcessAtomContainer(MoovTranslationContext* context, UInt32 end, UInt32 rowCount,
                                   AtomHandlerEntry* rows, UInt32 walkFlags);

// Sets the size of the media data atom at `location` (see above) to the file's size less its
// offset, through the data handler (SpitMP4_PatchMediaDataSize: past 32 bits a 64-bit header over
// the 'wide' atom before it). kErrParam for no location.
VYStatus MP4PatchMediaDataAtomSize(DataHandler dataHandler, const wide* location);

// The 33-byte initial object descriptor box.
inline constexpr UInt32 kIODSAtomSize = 33;

// ---- MPEG-4 to movie atom ------------------------------------------------------------------

struct MP4TranslationContext {
    VYMovieErrorTarget errorTarget;  // for the visual header parser and the copyright reports
    Str255 name;                     // kept, not used
    Handle source;
    UInt32 sourceLength;
    UInt32 sourceOffset;
    Handle destination;
    UInt32 destinationCapacity;
    UInt32 destinationLength;
    UInt32 keepDimensions;           // 0: a 320 by 240 'tkhd' takes the sample entries' size
};
using MP4AtomHandlerEntry = AtomHandlerEntryOf<MP4TranslationContext>;

struct MP4MovieState {
    UInt32 timeScale;  // from 'mvhd'
};

struct MP4TrackState {
    MP4MovieState* movie;
    UInt32 trackHeaderOffset;  // destination offset of the 'tkhd' (0: none)
    Fixed width, height;       // from 'tkhd', then from the sample entries
    Boolean hide;
};

struct MP4MediaState {
    MP4TrackState* track;
    OSType mediaType;
    UInt32 deferredMediaInfoOffset;  // a 'minf' met before the media 'hdlr' (size 0: none)
    UInt32 deferredMediaInfoSize;
    OSType deferredMediaInfoType;
    Boolean handlerSeen;
    Boolean headerSeen;
    UInt32 mediaHeaderOffset;        // destination offset of the 'mdhd'
    Boolean systemsStream;           // 'odsm' or 'sdsm'
};

// The copyright reports of mp4_TranslateMovieAtom.
inline constexpr VYStatus kMP4CopyrightReportLanguage = -100;   // no classic language or no conversion
inline constexpr VYStatus kMP4CopyrightReportDuplicate = -101;  // a language met before
inline constexpr VYStatus kMP4CopyrightReportVersion = -102;    // version or flags not 0

// Rewrites *moovAtom (an MPEG-4 'moov' box; other top-level atoms are dropped) into a movie atom.
// On success *moovAtom is replaced (the old handle disposed); on failure it is left as it was.
// kErrParam for no handle or an empty one. `name` (a length-prefixed string, may be null) is kept.
VYStatus mp4_TranslateMovieAtom(Handle* moovAtom, VYMovieErrorTarget errorTarget, ConstStringPtr name,
                                UInt32 keepDimensions);
VYStatus mp4_ProcessAtomContainer(MP4TranslationContext* context, UInt32 end, UInt32 rowCount,
                                  MP4AtomHandlerEntry* rows, UInt32 walkFlags);
