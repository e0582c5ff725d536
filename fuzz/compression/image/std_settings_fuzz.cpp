// Settings from outside: the first byte chooses whether the rest is handed to the standard image
// compression component as a settings state ('ssta', a chain) or as a settings container; either
// way the settings are then read back item by item and written out as a container and as text.
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 1 || size > (1 << 16)) return 0;
    ComponentInstance sc = nullptr;
    if (OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &sc) != kErrNone) return 0;
    Handle h = NewHandle(static_cast<Size>(size - 1));
    if (h) {
        if (size > 1) std::memcpy(*h, data + 1, size - 1);
        if (data[0] & 1) SCSetSettingsFromAtomContainer(sc, h);
        else SCSetInfo(sc, kSCSettingsStateType, &h);
        DisposeHandle(h);
    }
    const OSType items[] = {kSCSpatialSettingsType, kSCTemporalSettingsType, kSCDataRateSettingsType,
                            kSCDataRateLimitsType,  kSCCodecManufacturerType, kSCKeyFrameSimilarityType,
                            kSCMultiPassEncodingType, kSCMultiPassFolderType};
    // Room for the largest item: the multi-pass folder is a whole file reference.
    alignas(8) static uint8_t value[8192];
    static_assert(kSCMultiPassFolderSize <= sizeof value, "every item fits");
    for (OSType type : items) {
        SCGetInfo(sc, type, value);
        SCSetInfo(sc, type, value);
    }
    Handle copy = nullptr;
    if (SCGetInfo(sc, kSCCodecSettingsType, &copy) == kErrNone) DisposeHandle(copy);
    VYAtomContainer out = nullptr;
    if (SCGetSettingsAsAtomContainer(sc, &out) == kErrNone) VYDisposeAtomContainer(out);
    Handle text = nullptr;
    SCGetSettingsAsText(sc, &text);
    DisposeHandle(text);
    CloseComponent(sc);
    return 0;
}
