// The classic-sound sound file exporter: movie exporters of type 'spt1' and maker 'soun' whose
// subtype is the file type they write ('AIFF', 'WAVE', 'ULAW', 'sfil', 'snd '). A movie's sound is
// mixed down through the host's mixer sound component, one source per sound track, and a
// compressor or format converter behind it; a client's data source is converted by the host's
// sound converter. The sound file exporter ('spit', same subtype) hands its calls to this
// exporter when the process property 'wplx'/'snda' has bit 0x2 set.
#pragma once

#include "host/components/components.h"
#include "host/core/status.h"

VYStatus SpitSoundSoundMgrComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kSpitSoundSoundMgrAIFFRegistration;
extern const ComponentRegistration kSpitSoundSoundMgrWAVERegistration;
extern const ComponentRegistration kSpitSoundSoundMgrULAWRegistration;
extern const ComponentRegistration kSpitSoundSoundMgrSfilRegistration;
extern const ComponentRegistration kSpitSoundSoundMgrSndRegistration;
