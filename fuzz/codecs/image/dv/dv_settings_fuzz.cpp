// libFuzzer target of the DV compressor's settings and properties: any bytes as a settings handle
// (SetSettings, then GetSettings and the settings text of what was kept), or as a property call.
//
// Input: byte 0 chooses the call (bits 0-1: 0 SetSettings with the rest as the handle, 1 SetComponentProperty,
// 2 GetComponentProperty, 3 GetComponentPropertyInfo; bits 2-4 the system); for the property calls bytes 1-4
// are the class, 5-8 the ID, byte 9 the size (value or buffer) and the rest the value. Every value and buffer
// is its own allocation of exactly the size passed, so a read or write past it shows under AddressSanitizer.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/dv_settings_fuzz -max_total_time=60 fuzz/corpus/dv_settings
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "bundle/bundle.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

ComponentInstance Compressor(int system) {
    static const OSType kSubtypes[5] = {FourCC("dvc "), FourCC("dvcp"), FourCC("dvpp"), FourCC("dv5n"),
                                        FourCC("dv5p")};
    static ComponentInstance instances[5] = {};
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready) return nullptr;
    ComponentInstance& ci = instances[system % 5];
    if (ci == nullptr) OpenADefaultComponent(FourCC("imco"), kSubtypes[system % 5], &ci);
    return ci;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ComponentInstance ci = Compressor((data[0] >> 2) & 7);
    if (ci == nullptr) return 0;
    const int call = data[0] & 3;
    if (call == 0) {
        Handle h = nullptr;
        if (PtrToHand(data + 1, &h, static_cast<Size>(size - 1)) != kErrNone) return 0;
        ImageCodecSetSettings(ci, h);
        ImageCodecGetSettings(ci, h);
        DisposeHandle(h);
        Handle text = nullptr;
        if (ImageCodecGetSettingsAsText(ci, &text) == kErrNone) DisposeHandle(text);
        return 0;
    }
    if (size < 10) return 0;
    const OSType propClass = LoadBE32(data + 1), propID = LoadBE32(data + 5);
    const ByteCount n = data[9];
    std::unique_ptr<UInt8[]> value(new UInt8[n > 0 ? n : 1]);
    std::memset(value.get(), 0, n > 0 ? n : 1);
    std::memcpy(value.get(), data + 10, std::min<size_t>(size - 10, n));
    if (call == 1) {
        VYSetComponentProperty(ci, propClass, propID, n, value.get());
    } else if (call == 2) {
        ByteCount used = 0;
        VYGetComponentProperty(ci, propClass, propID, n, value.get(), &used);
    } else {
        OSType type = 0;
        ByteCount bytes = 0;
        UInt32 flags = 0;
        VYGetComponentPropertyInfo(ci, propClass, propID, &type, &bytes, &flags);
    }
    return 0;
}
