// Stores the input as the saved music configuration and opens a note allocator over it: the configured
// devices are registered from its entries, listed, saved again and unregistered at close.
#include <cstddef>
#include <cstdint>

#include "bundle/bundle.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/settings/settings.h"
#include "music/noteallocator/music_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) return 0;
    VYSetFrameworkPreferenceData(music::kMusicConfigAtomType, data, size);
    const ComponentDescription d{FourCC("nota"), 0, 0, 0, 0};
    ComponentInstance na = nullptr;
    if (OpenAComponent(FindNextComponent(nullptr, &d), &na) != kErrNone) return 0;
    const SInt32 count = NAGetRegisteredMusicDevice(na, 0, nullptr, nullptr, nullptr, nullptr);
    for (SInt32 i = 1; i <= count && i <= 64; ++i) {
        OSType type = 0;
        uint8_t name[32];
        SynthesizerConnections connections;
        NAGetRegisteredMusicDevice(na, i, &type, name, &connections, nullptr);
    }
    SInt32 preferred = 0;
    NAGetPreferredMusicDevice(na, &preferred, nullptr);
    NASaveMusicConfiguration(na);
    CloseComponent(na);
    return 0;
}
