// The standard sound compression component's settings from untrusted bytes: the first byte picks
// a settings atom container, a settings state or compressor data ('cdec'); the rest are its bytes,
// applied to an instance; then the settings are written both ways, as text, and the written state
// applied to a second instance. Every call must answer with a status and never read outside what it
// is given.
#include <cstdint>

#include "bundle/bundle.h"
#include "compression/sound/std_sound_compression.h"
#include "host/atoms/atom_container.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    VistrelInitialize();
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kStandardCompressionType, kStandardSoundCompressionSubType, &ci) != kErrNone) return 0;
    const int kind = data[0] % 3;
    if (kind == 0) {
        VYAtomContainer c = nullptr;
        if (VYNewAtomContainerFromBytes(data + 1, size - 1, &c) == kErrNone) {
            SCSetSettingsFromAtomContainer(ci, c);
            VYDisposeAtomContainer(c);
        }
    } else {
        Handle h = nullptr;
        if (PtrToHand(data + 1, &h, static_cast<Size>(size - 1)) == kErrNone) {
            SCSetInfo(ci, kind == 1 ? kSCSettingsStateType : kSCCodecSettingsType, &h);
            DisposeHandle(h);
        }
    }
    VYAtomContainer out = nullptr;
    if (SCGetSettingsAsAtomContainer(ci, &out) == kErrNone) {
        ComponentInstance again = nullptr;
        if (OpenADefaultComponent(kStandardCompressionType, kStandardSoundCompressionSubType, &again) == kErrNone) {
            SCSetSettingsFromAtomContainer(again, out);
            CloseComponent(again);
        }
        VYDisposeAtomContainer(out);
    }
    Handle state = nullptr;
    if (SCGetInfo(ci, kSCSettingsStateType, &state) == kErrNone && state) {
        ComponentInstance again = nullptr;
        if (OpenADefaultComponent(kStandardCompressionType, kStandardSoundCompressionSubType, &again) == kErrNone) {
            SCSetInfo(again, kSCSettingsStateType, &state);
            CloseComponent(again);
        }
    }
    DisposeHandle(state);
    Handle text = nullptr;
    if (SCGetSettingsAsText(ci, &text) == kErrNone) DisposeHandle(text);
    CloseComponent(ci);
    return 0;
}
