// Calls the standard and the classic-sound exporters answer alike, over their own instance
// records (both keep the progress procedure and the one data source under the same names).
#pragma once

#include "export/formats/sound/sound_converter_export.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/core/types.h"
#include "host/files/aliases.h"
#include "host/interfaces/movieexport_types.h"

namespace soundexport {

template <class Instance>
VYStatus SetExportProgressProc(Instance* g, MovieProgressProcPtr proc, RefConType refCon) {
    g->progressProc = proc;
    g->progressRefCon = refCon;
    return kErrNone;
}

// The one sound source an export from procedures takes: track 1 of a nonzero time scale.
template <class Instance>
VYStatus AddExportDataSource(Instance* g, OSType trackType, VYTimeScale scale, SInt32* trackID,
                             SourcePropertyProc getPropertyProc, SourceDataProc getDataProc, void* refCon) {
    if (g->sourceAdded || trackType != kSoundMediaType || scale == 0 || !getDataProc) return kErrParam;
    g->sourcePropertyProc = getPropertyProc;
    g->sourceDataProc = getDataProc;
    g->sourceRefCon = refCon;
    g->sourceTimeScale = scale;
    g->sourceAdded = true;
    if (trackID) *trackID = 1;
    return kErrNone;
}

// The file name extension of a file type (0 for one the exporters do not write).
VYStatus SoundFileNameExtension(OSType fileType, OSType* extension);

// The short name of a file type from the component's string list (entries 1 to 4: 'sfil',
// 'WAVE', 'AIFF', 'ULAW'); an empty string for another type.
VYStatus SoundShortFileTypeString(ComponentInstance self, OSType fileType, SInt16 stringList, StringPtr typeString);

// Stores `sound`, when `err` is none, as 'snd ' 128 of the open resource file `file`, named after
// the alias's target ('?' without one); then closes the file, makes `previous` current again and,
// on failure, disposes of the handle. Returns the first failure, or `err`.
VYStatus StoreSoundResource(SInt16 file, SInt16 previous, AliasHandle alias, Handle sound, VYStatus err);

}  // namespace soundexport
