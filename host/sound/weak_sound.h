// The sound calls the MPEG-4 audio sample-entry conversion and the MPEG-4 exporter
// reach through "weak" entry points. Here the host's functions are always present, so
// each entry point calls its function directly: nothing is loaded by path or looked up
// by name.
#pragma once

#include "host/interfaces/sound_component_glue.h"
#include "host/sound/sound_description.h"

inline VYStatus WeakAddSoundDescriptionExtension(SoundDescriptionHandle description, Handle extension,
                                              OSType idType) {
    return AddSoundDescriptionExtension(description, extension, idType);
}
inline VYStatus WeakSoundComponentGetInfo(ComponentInstance component, SoundSource source,
                                                 OSType selector, void* info) {
    return SoundComponentGetInfo(component, source, selector, info);
}
inline VYStatus WeakSoundComponentSetInfo(ComponentInstance component, SoundSource source,
                                                 OSType selector, void* info) {
    return SoundComponentSetInfo(component, source, selector, info);
}
