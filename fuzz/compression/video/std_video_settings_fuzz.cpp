// Settings containers from outside, given to the standard video compression component (its 'isiz'
// block, old containers' repairs, then the image component's part); then every 'scdv' property is read
// and written back, and the settings are written out as a container, as text and as a string.
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/status.h"
#include "host/icm/compression_session.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size > (1 << 16)) return 0;
    ComponentInstance sc = nullptr;
    if (OpenADefaultComponent(kStandardCompressionType, kStandardVideoCompressionSubType, &sc) != kErrNone) return 0;
    Handle h = NewHandle(static_cast<Size>(size));
    if (h) {
        if (size) std::memcpy(*h, data, size);
        SCSetSettingsFromAtomContainer(sc, h);
        DisposeHandle(h);
    }
    const char* ids[] = {"clap", "dedh", "dedw", "derc", "derh", "derp", "derw", "dint", "drph", "drpw", "dscm",
                         "henf", "ihgt", "iwdt", "pasp", "phgt", "pwdt", "scam", "shgt", "swdt", "tmpd", "uenf"};
    // Room for the largest property: the multi-pass folder is a whole file reference.
    alignas(8) static uint8_t value[kSCMultiPassFolderSize + 64];
    for (const char* id : ids) {
        const OSType code = static_cast<OSType>(static_cast<uint8_t>(id[0])) << 24 |
                            static_cast<OSType>(static_cast<uint8_t>(id[1])) << 16 |
                            static_cast<OSType>(static_cast<uint8_t>(id[2])) << 8 | static_cast<uint8_t>(id[3]);
        ByteCount used = 0;
        if (VYGetComponentProperty(sc, FourCC("scdv"), code, sizeof value, value, &used) == kErrNone)
            VYSetComponentProperty(sc, FourCC("scdv"), code, used, value);
    }
    VYAtomContainer out = nullptr;
    if (SCGetSettingsAsAtomContainer(sc, &out) == kErrNone) VYDisposeAtomContainer(out);
    Handle text = nullptr;
    SCGetSettingsAsText(sc, &text);
    DisposeHandle(text);
    BKStringRef string = nullptr;
    if (SCCopySettingsAsBKString(sc, &string) == kErrNone) BKRelease(string);
    ICMCompressionSessionOptionsRef options = nullptr;
    if (SCCopyCompressionSessionOptions(sc, &options) == kErrNone) ICMCompressionSessionOptionsRelease(options);
    CloseComponent(sc);
    return 0;
}
