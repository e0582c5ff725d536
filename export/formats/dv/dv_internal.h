// What the DV exporter's files share: its instance and data-source records and the component's
// routines (dv_component.cpp), the settings dialog (dv_dialog.cpp). The stream writer, the frame
// audio, the sound source and the frame source are plain records in their own headers.
#pragma once

#include <memory>
#include <vector>

#include "export/formats/dv/dv_stream_writer.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/movieexport_types.h"

namespace dvexport {

inline constexpr UInt32 kSpitDVCVersion = 0x0003001E;
inline constexpr OSType kDVExtension = FourCC("dv  ");
inline constexpr SInt16 kSpitDVCStringList = -19174;  // string 5: the short file type name
inline constexpr SInt16 kSpitDVCShortTypeString = 5;
inline constexpr SInt16 kSpitDVCDialogID = -19174;
// The dialog's pop-up menus.
inline constexpr SInt16 kDVRateMenuID = -19174, kDVFormatMenuID = -19175, kDVScanMenuID = -19176,
                        kDVAspectMenuID = -19177, kDVScalingMenuID = -19178;

// Items of the settings dialog.
inline constexpr SInt16 kDVItemOK = 1, kDVItemCancel = 2, kDVItemNTSC = 4, kDVItemPAL = 5, kDVItemLock = 7,
                        kDVItemRate = 8, kDVItemFormat = 10, kDVItemScan = 12, kDVItemAspect = 13,
                        kDVItemScalingMethod = 14, kDVItemScale = 15;

inline constexpr OSType kScalingLetterbox = FourCC("lett");
inline constexpr OSType kScalingTrim = FourCC("trim");

struct SpitDVCInstance;

// One source added to the exporter. The stream writer's per-source export state follows the
// record's own fields.
struct SpitDVCDataSource {
    OSType trackType;
    SInt32 trackID;                    // sources added before it + 1
    SourcePropertyProc getPropertyProc;
    SourceDataProc getDataProc;
    void* refCon;
    VYTimeScale timeScale;             // of the source
    Boolean useSequences;              // video: the sequence path instead of the session path
    SpitDVCInstance* owner;
    DVStreamSource stream;             // the export state (video and sound)
};

struct SpitDVCInstance {
    ComponentInstance self;
    ComponentInstance helper;          // the standard movie exporter
    // The sources in the order added. Each record stays where it is while others are added.
    std::vector<std::unique_ptr<SpitDVCDataSource>> sources;
    MovieProgressProcPtr progressProc;
    RefConType progressRefCon;
    UnsignedFixed sampleRate;          // 16.16
    Boolean ntsc;                      // 525/60, else 625/50
    Boolean locked;                    // audio locked to video
    UInt32 frameCounter;               // the writer's 44.1 kHz counter
    OSType format;                     // 'dv  ', 'dvp ' or 'dvp5'
    Boolean progressive;
    Boolean wide;                      // 16:9
    OSType scalingMode;                // 0, 'lett' or 'trim'
    OSType defaultScalingMode;         // from the movie's aperture mode, for one export
    Movie sourceMovie;                 // 'pfsm'
    BKDictionaryRef interfaceDictionary;  // made once, released on Close
    BKDataRef propertyList;            // 'pnfo'/'list' for the interface dictionary
};

// Whether a DVCPRO50 compressor ('imco'/'dv5n'/'brnk') is installed.
bool HasDVCPRO50Compressor();

// ---- The component (dv_component.cpp) ----
VYStatus SpitDVCOpen(SpitDVCInstance* g, ComponentInstance self);
VYStatus SpitDVCClose(SpitDVCInstance* g, ComponentInstance self);
VYStatus SpitDVCVersion(SpitDVCInstance* g);
VYStatus SpitDVCToFile(SpitDVCInstance* g, const FSSpec* file, Movie movie, Track track, TimeValue start,
                       TimeValue duration);
VYStatus SpitDVCSetProgressProc(SpitDVCInstance* g, MovieProgressProcPtr proc, RefConType refCon);
VYStatus SpitDVCToDataRef(SpitDVCInstance* g, Handle dataRef, OSType dataRefType, Movie movie, Track track,
                          TimeValue start, TimeValue duration);
VYStatus SpitDVCFromProceduresToDataRef(SpitDVCInstance* g, Handle dataRef, OSType dataRefType);
VYStatus SpitDVCAddDataSource(SpitDVCInstance* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                              SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon);
VYStatus SpitDVCValidate(SpitDVCInstance* g, Movie movie, Track track, Boolean* valid);
VYStatus SpitDVCGetSettingsAsAtomContainer(SpitDVCInstance* g, VYAtomContainer* settings);
VYStatus SpitDVCSetSettingsFromAtomContainer(SpitDVCInstance* g, VYAtomContainer settings);
VYStatus SpitDVCGetFileNameExtension(SpitDVCInstance* g, OSType* extension);
VYStatus SpitDVCGetShortFileTypeString(SpitDVCInstance* g, StringPtr typeString);
VYStatus SpitDVCGetSourceMediaType(SpitDVCInstance* g, OSType* mediaType);
VYStatus SpitDVCNewGetDataAndPropertiesProcs(SpitDVCInstance* g, OSType trackType, VYTimeScale* scale, Movie movie,
                                             Track track, TimeValue start, TimeValue duration,
                                             SourcePropertyProc* getPropertyProc, SourceDataProc* getDataProc,
                                             void** refCon);
VYStatus SpitDVCDisposeGetDataAndPropertiesProcs(SpitDVCInstance* g, SourcePropertyProc getPropertyProc,
                                                 SourceDataProc getDataProc, void* refCon);
VYStatus SpitDVCGetComponentPropertyInfo(SpitDVCInstance* g, ComponentPropertyClass propClass,
                                         ComponentPropertyID propID, ComponentValueType* type, ByteCount* size,
                                         UInt32* flags);
VYStatus SpitDVCGetComponentProperty(SpitDVCInstance* g, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount size, void* value, ByteCount* sizeUsed);
VYStatus SpitDVCSetComponentProperty(SpitDVCInstance* g, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount size, const void* value);

// ---- The dialog (dv_dialog.cpp) ----
VYStatus SpitDVCDoUserDialog(SpitDVCInstance* g, Movie movie, Track track, TimeValue start, TimeValue duration,
                             Boolean* cancelled);
Boolean spitDVCDialogFilterProc(DialogRef dialog, EventRecord* event, int16_t* itemHit);

}  // namespace dvexport
