// The video engine's routines shared between its files: the source request, the aligned writers, the
// encoded-frame callback and the chunk preferences.
#pragma once

#include "export/engine/output_track.h"

// Writes a sample at the position (read only) as the next sample of the record's chunk, or at the start
// of a new chunk aligned to chunkAlignment with zero fill; *sampleOffset (may be null) receives where it
// went. The caller advances its position. duration is not used.
VYStatus rDataHWriteVideoFrame(NuOutputTrack* track, DataHandler dataHandler, const void* data,
                               const wide* position, UInt32 size, TimeValue duration, SInt64* sampleOffset);
// The same through the record's dataHandler (compression-session path); kErrMemFull when the fill
// buffer cannot be made.
VYStatus writeAlignedSampleData(NuOutputTrack* track, const void* data, UInt32 size, const wide* position,
                                SInt64* sampleOffset);
// The compression session's encoded-frame callback (refCon: the record): writes the frame at the
// record's write position and indexes it into the current chunk's sample table.
VYStatus storeEncodedVideoFrame(void* refCon, ICMCompressionSessionRef session, VYStatus status,
                                ICMEncodedFrameRef frame, void* reserved);
// Adds the sample table's samples to the output media and starts an empty table.
VYStatus NuFlushVideoSampleTable(NuOutputTrack* track);
