// The movie export session's instance record and routines (export_session.cpp holds the table).
#pragma once

#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/core/types.h"
#include "host/files/file_manager.h"
#include "host/interfaces/exportsession_types.h"
#include "host/movies/movies.h"

namespace exse {

inline constexpr SInt32 kMovieExportSessionVersion = 0x00010002;

struct VYMESInstance {
    ComponentInstance self;
    Handle targetDataRef;        // owned
    OSType targetDataRefType;
    ComponentInstance exporter;  // an exporter, or a save mode (values up to 3 are never instances)
    Boolean ownsExporter;        // opened here, closed in Close
    UInt32 flags;
    OSType creator;   // 0: chosen after the dialog
    OSType fileType;  // 0: chosen after the dialog
    Movie movie;      // never disposed here
    TimeValue startTime;
    TimeValue duration;
    Track onlyTrack;
    UInt32 searchFlags;
    UInt32 searchFlagsMask;
    BKStringRef defaultName;  // owned
    FSRef* defaultLocation;   // allocated at the first set
};

// Values up to 3 where an exporter is kept are save modes, not instances.
inline bool IsSaveMode(ComponentInstance exporter) {
    return reinterpret_cast<uintptr_t>(exporter) <= 3;
}
inline uintptr_t SaveMode(ComponentInstance exporter) {
    return reinterpret_cast<uintptr_t>(exporter);
}

VYStatus VYMES_Open(VYMESInstance* g, ComponentInstance self);
VYStatus VYMES_Close(VYMESInstance* g, ComponentInstance self);
VYStatus VYMES_Version(VYMESInstance* g);
VYStatus VYMES_GetComponentPropertyInfo(VYMESInstance* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                        ComponentValueType* type, ByteCount* size, UInt32* flags);
VYStatus VYMES_GetComponentProperty(VYMESInstance* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                    ByteCount size, void* value, ByteCount* sizeUsed);
VYStatus VYMES_SetComponentProperty(VYMESInstance* g, ComponentPropertyClass propClass, ComponentPropertyID propID,
                                    ByteCount size, const void* value);
VYStatus VYMES_InitializeFromSerializedState(VYMESInstance* g, UInt32 options, BKDataRef data);
VYStatus VYMES_CopySerializedState(VYMESInstance* g, UInt32 options, BKDataRef* data);
VYStatus VYMES_DoUserDialog(VYMESInstance* g);
VYStatus VYMES_Perform(VYMESInstance* g, UInt32 options, MovieProgressProcPtr progressProc, RefConType progressRefCon);
VYStatus VYMES_Task(VYMESInstance* g, SInt32 parameter);

// A new movie holding only the track of that ID (the others disposed); *copy null and 0 when the
// copy made nothing without an error.
VYStatus CopyOnlyOneTrackFromMovie(Movie movie, Track track, Movie* copy);
// The creator to stamp for the file type: from the framework's file-type map, else the exporter's.
OSType FindCreatorForFileType(ComponentInstance exporter, OSType fileType);

}  // namespace exse
