// libFuzzer target for the parameter description readers: any bytes as a flattened atom container
// holding an effect's parameter description (the dialog's override can be any caller's, and effect XML
// makes descriptions too). Every item is walked and each of its records, its enumeration, its default and
// the value atom it names (the same container taken as the effect description) are read. Then the
// description is built into a headless standard parameter dialog of its own window and dismissed.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/parameter_description_fuzz -max_total_time=60 fuzz/corpus/parameter_description
//
// Every input must give a status without a crash, leak or out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/framework/effect_kit.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/atoms/atom_container.h"
#include "host/core/status.h"

namespace {

VYStatus ReadItem(VYAtomContainer c, const VYParamItem& item, int, void* context) {
    auto* sum = static_cast<uint32_t*>(context);
    VYParamItemType type;
    VYReadParamItemType(c, item, &type);
    OSType dataType = 0;
    VYReadParamDataType(c, item, &dataType);
    VYParamBehaviour behaviour;
    VYReadParamBehaviour(c, item, &behaviour);
    VYParamRange range;
    VYReadParamRange(c, item, dataType, &range);
    OSType unit = 0;
    VYReadParamUnit(c, item, &unit);
    VYParamProperty property;
    VYReadParamProperty(c, item, &property);
    std::vector<VYParamEnumEntry> entries;
    VYReadParamEnumeration(c, range.enumID, &entries);
    VYParamValue value;
    VYReadParamValueAtom(c, item.defaultAtom, dataType, &value);
    VYReadParamValueAtom(c, VYFindParamValueAtom(c, type), dataType, &value);
    VYParamItem again;
    VYFindParamItem(c, item.parent, behaviour.dependentID, &again);
    *sum += type.name[0] + static_cast<uint32_t>(entries.size()) + static_cast<uint32_t>(value.end.size());
    return kErrNone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerFromBytes(data, size, &c) != kErrNone) return 0;
    Str255 text;
    VYReadParamName(c, text);
    VYReadParamText(c, kVYParamInfoAtom, text);
    UInt32 word = 0;
    VYReadParamWord(c, kVYParamSourcesAtom, &word);
    for (int16_t i = 1; i <= VYCountParamPresets(c); ++i) {
        VYParamPreset preset;
        VYGetParamPreset(c, i, &preset);
    }
    uint32_t sum = 0;
    VYWalkParamItems(c, kParentAtomIsContainer, ReadItem, &sum);
    static ComponentInstance base = [] {
        VistrelInitialize();
        return OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    }();
    VYParameterDialog dialog = nullptr;
    if (base && ImageCodecCreateStandardParameterDialog(base, c, c, 0, nullptr, 0, &dialog) == kErrNone)
        ImageCodecDismissStandardParameterDialog(base, dialog);
    VYDisposeAtomContainer(c);
    return 0;
}
