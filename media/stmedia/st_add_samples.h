// Adding samples to a media's sample table: registering sample descriptions, appending sample
// references (runs of samples already stored in a data reference) and entries of host sample
// tables, the shadow-sync edits, and the grout and seal of a media with display offsets.
//
// Appending builds every table of the sample table at once (sizes, sync, partial-sync and
// dependency samples, chunks and their offsets, time runs) and groups neighbouring runs into
// chunks by contiguity, size and duration. Before appending, the samples may be looked for
// among those the media already has; when found, their time is handed back instead and the
// media does not grow.
//
// An add either completes or leaves the sample table as it was: every table is grown to its
// final size before the first entry is written, so an allocation failure can only happen
// while nothing has changed yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/atoms/sample_table_object.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "media/stmedia/stmedia_globals.h"

// Bytes 8-13 of a sample description registered with a table: the table's identity (32 bits)
// and the index the description got there (16 bits). The atom writer stores them as zero.
inline constexpr size_t kSTDescriptionTableIDOffset = 8;
inline constexpr size_t kSTDescriptionIndexOffset = 12;
inline constexpr size_t kSTDescriptionDataRefOffset = 14;

// Media of this type keep their references' sizes as given (no size adjustment).
inline constexpr OSType kSTVideoMediaType = FourCC("vide");

namespace stmedia {

VYStatus STAddSampleDescription(STMediaGlobals* g, Handle description, SInt32* index,
                                       SInt16* dataRefIndex);
// The single-reference form is kept for old callers and refused.
VYStatus STAddSampleReference(STMediaGlobals* g);
// References first .. last (0-based) of an array of 64-bit references.
VYStatus STAddSampleReferencesS64(STMediaGlobals* g, Handle description, SInt16 flags,
                                         TimeValue* sampleTime, TimeValue* duration, SInt32 first,
                                         SInt32 last, void* references, SInt32* used);
VYStatus STAddSampleReferences64(STMediaGlobals* g, Handle description, SInt32 count, void* references,
                                        TimeValue* sampleTime);
VYStatus SetShadowSync(STMediaGlobals* g, SInt32 shadowedSample, SInt32 syncSample);
VYStatus GetShadowSync(STMediaGlobals* g, SInt32 shadowedSample, SInt32* syncSample);

// Entries first .. last (1-based) of a host sample table.
VYStatus STAddSampleTable(STMediaGlobals* g, Handle description, SInt16 flags, SInt64* sampleTime,
                                 SInt64* durationAdded, SInt64 first, SInt64 last, VYSampleTableRef table,
                                 SInt64* entriesUsed);
VYStatus STPreflightAddSampleTable(STMediaGlobals* g, SInt64 first, SInt64 count,
                                          VYSampleTableRef table, UInt8* ok);
VYStatus STGrout(STMediaGlobals* g, const SInt64* amount, UInt8* changed);
VYStatus STSeal(STMediaGlobals* g, UInt32 flags, UInt8* changed);

}  // namespace stmedia
