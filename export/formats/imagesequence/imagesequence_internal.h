// The image sequence exporter's records and routines (imagesequence_component.cpp, the export in
// imagesequence_export.cpp).
#pragma once

#include <string>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/movieexport_types.h"

namespace imagesequence {

inline constexpr UInt32 kSpitImageSequenceVersion = 0x00030020;
inline constexpr OSType kSpitImageSequenceSubType = FourCC("imsq");
inline constexpr Fixed kFrameRateNotSet = -1;
inline constexpr OSType kSpaceBeforeNumberAtom = 0x2220223F;  // '" "?'
inline constexpr SInt16 kImageSequenceDialogID = -19171;
inline constexpr SInt16 kImageSequenceRateList = -19172;  // string 1: the source's own timing
inline constexpr SInt16 kImageSequenceFormatMenuID = -19171;
inline constexpr SInt16 kImageSequenceRateMenuID = -19172;
inline constexpr SInt16 kImageSequenceItemOK = 1, kImageSequenceItemCancel = 2, kImageSequenceItemFormat = 4,
                        kImageSequenceItemOptions = 5, kImageSequenceItemRate = 7, kImageSequenceItemRateMenu = 8,
                        kImageSequenceItemSpace = 9;

struct SpitImageSequenceSource;

struct SpitImageSequenceInstance {
    ComponentInstance self;
    MovieProgressProcPtr progressProc;
    RefConType progressRefCon;
    ComponentInstance helper;           // the standard movie exporter
    SpitImageSequenceSource* sources;   // newest first
    SInt32 sourceCount;
    Movie movie;                        // 'pfsm'
    Fixed frameRate;                    // kFrameRateNotSet, 0 for the source's own timing, else frames a second
    OSType graphicsExporterType;        // subtype of the graphics exporter, 'PNGf' by default
    VYAtomContainer graphicsSettings;   // the graphics exporter's settings, or none
    Boolean spaceBeforeNumber;
};

struct SpitImageSequenceSource {
    OSType mediaType;
    SInt32 trackID;
    SourcePropertyProc getPropertyProc;
    SourceDataProc getDataProc;
    void* refCon;
    VYTimeScale timeScale;
    SInt32 work;                        // cleared before and after every export
    Fixed width, height;
    SpitImageSequenceSource* next;
};

VYStatus SpitImageSequenceDoUserDialog(SpitImageSequenceInstance* g, Movie movie, Track track, TimeValue start,
                                       TimeValue duration, Boolean* cancelled);
Boolean spitImageSequenceDialogFilterProc(DialogRef dialog, EventRecord* event, int16_t* itemHit);

VYStatus SpitImageSequenceFromProceduresToDataRef(SpitImageSequenceInstance* g, Handle dataRef, OSType dataRefType);

// The name of frame n (from 1) of `count`: the base name (taken as it is), a space when asked, n padded
// with zeros to the count's digits, "." and the extension when there is one; a single frame has no
// number and no space. The base name is cut (at a character's start) so the name stays within 255 bytes.
std::string FrameFileName(const std::string& baseName, const std::string& extension, UInt32 count, UInt32 n,
                          bool space);

}  // namespace imagesequence
