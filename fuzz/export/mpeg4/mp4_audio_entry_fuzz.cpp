// MPEG-4 audio sample entries and sound descriptions from untrusted bytes: mapped both ways, by the
// dispatcher and by each format's mapping, and the atom list searched, every handle exactly the
// input's size.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "export/mpeg4/mp4_structures.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h) return 0;
    if (size) std::memcpy(*h, data, size);
    using Map = VYStatus (*)(Handle, SoundDescriptionHandle*);
    for (Map map : {Map(MP4UtilsMapAudioSampleEntryToSoundDescription), Map(MP4UtilsMapMP4AAudioSampleEntryToSoundDescription),
                    Map(MP4UtilsMapALACSampleEntryToSoundDescription), Map(MP4UtilsMapAC3SampleEntryToSoundDescription),
                    Map(MP4UtilsMapSoundDescriptionToAudioSampleEntry)}) {
        Handle out = nullptr;
        if (map(h, &out) == kErrNone) {
            // What a mapping makes maps on.
            Handle again = nullptr;
            if (MP4UtilsMapSoundDescriptionToAudioSampleEntry(out, &again) == kErrNone) DisposeHandle(again);
            DisposeHandle(out);
        }
    }
    (void)FindAtomInAtomList(*h, size, FourCC("esds"));
    DisposeHandle(h);
    return 0;
}
