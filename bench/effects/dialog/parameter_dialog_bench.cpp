// The standard parameter dialog: creating and dismissing the dialog of a generated description of 200
// parameters (20 boxed, aligned groups of 10 long fields, so every item is measured before it is
// appended), beside the floor of the same dialog made from its resource with one text field item list
// appended per parameter and closed again.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/parameter_dialog_resources.h"
#include "effects/framework/effect_kit.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/files/resources.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

constexpr int kGroups = 20, kPerGroup = 10;

using Bytes = std::vector<uint8_t>;
void Put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

void Add(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id, const Bytes& data) {
    VYInsertChild(c, parent, type, id, 0, static_cast<int32_t>(data.size()), data.empty() ? nullptr : data.data(),
                  nullptr);
}

void Item(VYAtomContainer c, VYAtom parent, VYAtomID id, OSType value, OSType kind, uint32_t flags) {
    Bytes t;
    Put32(t, value);
    Put32(t, 1);
    Put32(t, value == kVYParamNoValue ? 0 : kVYParamTypeNotInterpolated);
    const std::string name = "Value " + std::to_string(id);  // names of their own, measured one by one
    t.push_back(static_cast<uint8_t>(name.size()));
    for (char ch : name) t.push_back(static_cast<uint8_t>(ch));
    t.resize(kVYParamItemTypeBytes, 0);
    Add(c, parent, kVYParamTypeAtom, id, t);
    Bytes d;
    Put32(d, kind);
    Put32(d, flags);
    Add(c, parent, kVYParamBehaviourAtom, id, d);
}

VYAtomContainer Generated() {
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    VYAtomID id = 1;
    for (int g = 0; g < kGroups; ++g) {
        const VYAtomID groupID = id++;
        Item(c, 0, groupID, kVYParamNoValue, kVYParamKindGroup, kVYParamBehaviourBox | kVYParamBehaviourAlign);
        VYAtom group = 0;
        VYInsertChild(c, 0, kVYParamDataAtom, groupID, 0, 0, nullptr, &group);
        for (int i = 0; i < kPerGroup; ++i) {
            const VYAtomID itemID = id++;
            Item(c, group, itemID, FourCC("valu"), kVYParamKindLong, 0);
            Bytes data, range;
            Put32(data, kVYParamDataLong);
            for (uint32_t v : {0u, 1000u, 1u, 0u}) Put32(range, v);
            group = VYFindChildByID(c, 0, kVYParamDataAtom, groupID, nullptr);
            Add(c, group, kVYParamDataAtom, itemID, data);
            Add(c, group, kVYParamRangeAtom, itemID, range);
        }
    }
    return c;
}

void BM_CreateDismissGenerated200(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    VYAtomContainer d = Generated();
    for (auto _ : state) {
        VYParameterDialog dialog = nullptr;
        if (ImageCodecCreateStandardParameterDialog(base, d, nullptr, 0, nullptr, 0, &dialog) != kErrNone) {
            state.SkipWithError("the dialog was not built");
            break;
        }
        ImageCodecDismissStandardParameterDialog(base, dialog);
    }
    VYDisposeAtomContainer(d);
    CloseComponent(base);
}
BENCHMARK(BM_CreateDismissGenerated200)->Unit(benchmark::kMillisecond);

void BM_FloorDialogAndAppends200(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    const SInt16 previous = CurResFile();
    const SInt16 file = OpenComponentResFile(base);
    for (auto _ : state) {
        DialogRef dialog = VYGetNewDialog(kVYParamDialogID, nullptr, nullptr, 0);
        for (int i = 0; i < kGroups * kPerGroup; ++i) {
            Handle list = GetResource(FourCC("DITL"), kVYParamItemsText);
            AppendDITL(dialog, list, static_cast<SInt16>(-kVYParamDialogArea));
            ReleaseResource(list);
        }
        VYCloseDialog(dialog);
    }
    CloseComponentResFile(file);
    UseResFile(previous);
    CloseComponent(base);
}
BENCHMARK(BM_FloorDialogAndAppends200)->Unit(benchmark::kMillisecond);

}  // namespace
