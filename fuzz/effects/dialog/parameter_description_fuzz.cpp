// libFuzzer target for the parameter description readers: any bytes as a flattened atom container
// holding an effect's parameter description (the dialog's override can be any caller's, and effect XML
// makes descriptions too). Every item is walked and each of its records, its enumeration, its default and
// the value atom it names (the same container taken as the effect description) are read. Then the
// description is built into a headless standard parameter dialog of its own window over a copy of the
// container as its values, driven by events and actions the input's last bytes choose (keys, tabs, clicks
// on items and on the parameter area (the preset panel's cells), updates, value reads, reloads, sub-panels,
// tween collapsing, compacting, the preview item and previews drawn), and dismissed.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/parameter_description_fuzz -max_total_time=60 fuzz/corpus/parameter_description
//
// Every input must give a status without a crash, leak or out-of-bounds access.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/framework/effect_kit.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "effects/dialog/parameter_dialog.h"
#include "effects/dialog/parameter_events.h"
#include "effects/dialog/previews.h"
#include "host/graphics/graphics.h"
#include "host/dialogs/windows.h"
#include "host/threads/time.h"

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

// Events and actions from the input's last bytes, two bytes a step.
void Drive(ComponentInstance base, VYParameterDialog dialog, VYAtomContainer values, const uint8_t* data, size_t size) {
    const size_t steps = std::min<size_t>(size / 2, 48);
    const uint8_t* at = data + size - steps * 2;
    for (size_t i = 0; i < steps; ++i, at += 2) {
        const uint8_t op = at[0] % 8, arg = at[1];
        EventRecord e{};
        e.when = static_cast<uint32_t>(i);
        switch (op) {
            case 0: e.what = 3; e.message = arg; break;  // a key
            case 1: e.what = 3; e.message = 9 | 48 << 8; e.modifiers = arg & 1 ? 0x200 : 0; break;  // tab
            case 2:
            case 3: {  // a click (command-click for odd bytes) at an item's centre
                const SInt16 count = CountDITL(dialog->dialog);
                if (count < 1) break;
                Rect box{};
                VYGetDialogItem(dialog->dialog, static_cast<SInt16>(1 + arg % count), nullptr, &box, nullptr);
                Point p{static_cast<SInt16>((box.top + box.bottom) / 2), static_cast<SInt16>((box.left + box.right) / 2)};
                SetPortWindowPort(GetDialogWindow(dialog->dialog));
                LocalToGlobal(&p);
                e.what = 1;
                e.where = p;
                e.modifiers = op == 3 ? 0x100 : 0;
                break;
            }
            case 4: {
                if (arg & 1) {  // an update of the window: the preset panel is drawn on the first sub-panel
                    e.what = 6;
                    e.message = reinterpret_cast<uintptr_t>(dialog->dialog);
                    break;
                }
                // A click on a point of the parameter area (the preset panel's cells and scroll bar).
                const Rect& a = dialog->area;
                Point p{static_cast<SInt16>(a.top + (a.bottom - a.top) * (arg >> 4) / 16),
                        static_cast<SInt16>(a.left + (a.right - a.left) * ((arg >> 1) & 7) / 8)};
                SetPortWindowPort(GetDialogWindow(dialog->dialog));
                LocalToGlobal(&p);
                e.what = 1;
                e.where = p;
                break;
            }
            default: {
                static const SInt32 kActions[] = {1, 4, 10, 16, 17, 18, -2, 22, 9, 99, 5, 13};
                const SInt32 action = kActions[arg % 12];
                static GWorldPtr previewPort = [] {
                    GWorldPtr w = nullptr;
                    const Rect bounds{0, 0, 30, 40};
                    NewGWorld(&w, 32, &bounds, nullptr, nullptr, 0);
                    return w;
                }();
                VYParamPreviewRequest request{previewPort, static_cast<Fixed>(arg) << 8};
                SInt32 number = 0;
                VYMenuHandle menu = nullptr;
                void* parameter = nullptr;
                if (action == 4 || action == 16 || action == 17 || action == 18) parameter = values;
                if (action == 10) parameter = reinterpret_cast<void*>(static_cast<intptr_t>(arg % 4));
                if (action == 22) parameter = &number;
                if (action == 9) parameter = &menu;
                if (action == 5) parameter = reinterpret_cast<void*>(static_cast<intptr_t>(arg & 1 ? 4 : 0));
                if (action == 13) parameter = previewPort ? &request : nullptr;
                ImageCodecStandardParameterDialogDoAction(base, dialog, action, parameter);
                continue;
            }
        }
        ImageCodecIsStandardParameterDialogEvent(base, &e, dialog);
    }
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
        VYSetManualTickCount(true, 0);  // menu highlights wait on this clock, not on the wall's
        return OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    }();
    VYParameterDialog dialog = nullptr;
    VYAtomContainer values = nullptr;
    if (VYCopyAtom(c, kParentAtomIsContainer, &values) != kErrNone) values = nullptr;
    if (base && values && ImageCodecCreateStandardParameterDialog(base, c, values, 0, nullptr, 0, &dialog) == kErrNone) {
        Drive(base, dialog, values, data, size);
        ImageCodecDismissStandardParameterDialog(base, dialog);
    }
    VYDisposeAtomContainer(values);
    VYDisposeAtomContainer(c);
    return 0;
}
