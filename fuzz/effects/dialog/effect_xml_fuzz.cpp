// libFuzzer target for the effect XML reader: any bytes as the XML text of the parameter dialog's action
// 40, parsed through the XML parser component into a new effect description, which is then written again
// as XML (action 37: the 'what' atom it holds names an effect, or none) and read once more.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/effect_xml_fuzz -max_total_time=60 fuzz/corpus/effect_xml
//
// Every input must give a status without a crash, leak or out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "effects/dialog/parameter_events.h"
#include "effects/framework/effect_kit.h"
#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

VYAtomContainer ReadXML(ComponentInstance base, Handle text) {
    Handle slot = text;
    if (ImageCodecStandardParameterDialogDoAction(base, nullptr, kVYParamActionReadXML, &slot) != kErrNone)
        return nullptr;
    return slot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ComponentInstance base = [] {
        VistrelInitialize();
        return OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    }();
    if (!base || size > (1u << 20)) return 0;
    Handle text = NewHandle(static_cast<Size>(size));
    if (!text) return 0;
    if (size) std::memcpy(*text, data, size);
    VYAtomContainer values = ReadXML(base, text);
    DisposeHandle(text);
    if (!values) return 0;
    Handle written = values;
    if (ImageCodecStandardParameterDialogDoAction(base, nullptr, kVYParamActionWriteXML, &written) ==
        kErrNone) {
        VYDisposeAtomContainer(ReadXML(base, written));
        DisposeHandle(written);
    }
    VYDisposeAtomContainer(values);
    return 0;
}
