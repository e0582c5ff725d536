// The sound file exporter: 'spit' components of maker 'soun' whose subtype is the file type they
// write: 'AIFF' (AIFF, or AIFF-C for compressed formats), 'WAVE', 'ULAW' (AU), 'sfil' (a sound
// resource file holding 'snd ' 128) and 'snd ' (a 'snd ' handle). A movie's sound is taken from the
// host's movie audio extraction and converted to the exporter's output format; a client's sound
// data source added with MovieExportAddDataSource is exported by MovieExportFromProceduresToDataRef.
// With the process property 'wplx'/'snda' bit 0x2 an instance hands every call but Open and Close to
// the classic-sound exporter of its subtype ('spt1').
#pragma once

#include "host/components/components.h"
#include "host/core/status.h"

VYStatus SpitSoundComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kSpitSoundAIFFRegistration;
extern const ComponentRegistration kSpitSoundWAVERegistration;
extern const ComponentRegistration kSpitSoundULAWRegistration;
extern const ComponentRegistration kSpitSoundSfilRegistration;
extern const ComponentRegistration kSpitSoundSndRegistration;
