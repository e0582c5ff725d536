// The standard parameter dialog: creating and dismissing the dialog of a generated description of 200
// parameters (20 boxed, aligned groups of 10 long fields, so every item is measured before it is
// appended) and of the largest registered description, each beside the floor of the same dialog made
// from its resource with one text field item list appended per parameter and closed again. At work: one keystroke through the event filter into a number
// field, one slider drag step (the value set and the live action), and action 1 (every value read) of
// the largest registered effect's description (given behaviours by data type, as none carries them);
// action 18 compacting a 500-atom parameter set beside EqualAtoms alone over the same atoms (its floor); the
// preset panel of 30 presets drawn, and one preview frame of the dissolve at 160 x 120 beside the same
// frame asked of its sequence directly.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/parameter_description.h"
#include "common/dialogitems/dialog_items.h"
#include "effects/dialog/parameter_dialog.h"
#include "effects/dialog/parameter_dialog_resources.h"
#include "effects/dialog/parameter_events.h"
#include "effects/dialog/parameter_panels.h"
#include "effects/dialog/parameter_values.h"
#include "effects/dialog/presets.h"
#include "effects/dialog/previews.h"
#include "host/icm/decompression_sequence.h"
#include "host/dialogs/controls.h"
#include "effects/framework/effect_kit.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/files/resources.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// 20 groups of 10 give 200 fields. The group items come on top, making 220 items, while the floor
// appends one list for each of the 200 fields only.
constexpr int kGroups = 20, kPerGroup = 10;

using Bytes = std::vector<uint8_t>;
// Appends the word big-endian, the shifts running 24, 16, 8, 0.
void Put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

void Add(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id, const Bytes& data) {
    VYInsertChild(c, parent, type, id, 0, static_cast<int32_t>(data.size()), data.empty() ? nullptr : data.data(),
                  nullptr);
}

// Adds the two atoms that describe one item under the same ID: its type record and its behaviour
// (kind, then flags). The caller adds the data type and range under that ID itself, as these
// differ by item.
void Item(VYAtomContainer c, VYAtom parent, VYAtomID id, OSType value, OSType kind, uint32_t flags) {
    Bytes t;
    Put32(t, value);
    Put32(t, 1);
    // An item without a value, such as a group, gets no flags; the others are marked as not
    // interpolated.
    Put32(t, value == kVYParamNoValue ? 0 : kVYParamTypeNotInterpolated);
    const std::string name = "Value " + std::to_string(id);  // names of their own, measured one by one
    t.push_back(static_cast<uint8_t>(name.size()));
    for (char ch : name) t.push_back(static_cast<uint8_t>(ch));
    // Fills the record up to its fixed size with zeros after the length byte and name.
    t.resize(kVYParamItemTypeBytes, 0);
    Add(c, parent, kVYParamTypeAtom, id, t);
    Bytes d;
    Put32(d, kind);
    Put32(d, flags);
    Add(c, parent, kVYParamBehaviourAtom, id, d);
}

// One counter numbers groups and fields alike: the first group is 1 with fields 2 to 11, and the
// next group is 12. No two items therefore share an ID or a name.
VYAtomContainer Generated() {
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    VYAtomID id = 1;
    for (int g = 0; g < kGroups; ++g) {
        const VYAtomID groupID = id++;
        Item(c, 0, groupID, kVYParamNoValue, kVYParamKindGroup, kVYParamBehaviourBox | kVYParamBehaviourAlign);
        VYAtom group = 0;
        // The group's data atom carries no bytes; its fields are inserted beneath it. It has the
        // group's own ID, which ties it to the type atom at the top level.
        VYInsertChild(c, 0, kVYParamDataAtom, groupID, 0, 0, nullptr, &group);
        for (int i = 0; i < kPerGroup; ++i) {
            const VYAtomID itemID = id++;
            Item(c, group, itemID, FourCC("valu"), kVYParamKindLong, 0);
            Bytes data, range;
            Put32(data, kVYParamDataLong);
            for (uint32_t v : {0u, 1000u, 1u, 0u}) Put32(range, v);
            // Looked up again by ID, so the parent used for the next two atoms does not depend on
            // an offset taken before Item's insertions.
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
        // Inside the loop, so the measured time covers both building and dismissing, and no
        // dialogs pile up.
        ImageCodecDismissStandardParameterDialog(base, dialog);
    }
    VYDisposeAtomContainer(d);
    CloseComponent(base);
}
BENCHMARK(BM_CreateDismissGenerated200)->Unit(benchmark::kMillisecond);

void BM_FloorDialogAndAppends200(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    // Remembered because opening the component's resource file changes where GetResource looks; it
    // is put back once that file is closed.
    const SInt16 previous = CurResFile();
    const SInt16 file = OpenComponentResFile(base);
    for (auto _ : state) {
        DialogRef dialog = VYGetNewDialog(kVYParamDialogID, nullptr, nullptr, 0);
        for (int i = 0; i < kGroups * kPerGroup; ++i) {
            Handle list = GetResource(FourCC("DITL"), kVYParamItemsText);
            // A negative method number tells AppendDITL to place the new items relative to the
            // dialog item of that number, here the parameter area.
            AppendDITL(dialog, list, static_cast<SInt16>(-kVYParamDialogArea));
            // Released after every append, as the list is fetched anew for each parameter.
            ReleaseResource(list);
        }
        VYCloseDialog(dialog);
    }
    CloseComponentResFile(file);
    UseResFile(previous);
    CloseComponent(base);
}
BENCHMARK(BM_FloorDialogAndAppends200)->Unit(benchmark::kMillisecond);

// One parameter set of n long parameters, each with its default, and the set of those defaults.
void Defaults(int n, VYAtomContainer* description, VYAtomContainer* set) {
    VYNewAtomContainer(description);
    // The set is created empty and nothing is added to it here; Open passes it on to
    // DefaultMissingItems together with the description.
    VYNewAtomContainer(set);
    for (int i = 1; i <= n; ++i) {
        // A plain addition to the packed type, not a decimal name: i = 10 gives 'p00:', the
        // character after '9'. The types stay distinct, and subtracting 'p000' gives i back, which
        // BM_EqualAtomsFloor500 depends on.
        const OSType type = FourCC("p000") + static_cast<OSType>(i);
        Item(*description, 0, i, type, kVYParamKindLong, 0);
        Bytes data, range, dflt;
        Put32(data, kVYParamDataLong);
        for (uint32_t v : {0u, 1000u, 1u, 0u}) Put32(range, v);
        // The default of parameter i is i itself. CompactSet builds its equal and unequal values
        // on this.
        Put32(dflt, static_cast<uint32_t>(i));
        Add(*description, 0, kVYParamDataAtom, i, data);
        Add(*description, 0, kVYParamRangeAtom, i, range);
        Add(*description, 0, kVYParamDefaultAtom, i, dflt);
    }
}

// Owns everything a benchmark needs around one dialog of n number fields. No status is checked
// during construction, so a user tests dialog, which stays null if it could not be created.
struct Open {
    ComponentInstance base = nullptr;
    VYAtomContainer d = nullptr, values = nullptr;
    VYParameterDialog dialog = nullptr;
    explicit Open(int n) {
        VistrelInitialize();
        base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
        Defaults(n, &d, &values);
        // Run before the dialog is created, because the dialog is given these values to start
        // from.
        DefaultMissingItems(nullptr, d, values);
        ImageCodecCreateStandardParameterDialog(base, d, values, 0, nullptr, 0, &dialog);
    }
    // The dialog goes first, as it was built from the containers and through the base instance,
    // both of which are released after it.
    ~Open() {
        if (dialog) ImageCodecDismissStandardParameterDialog(base, dialog);
        VYDisposeAtomContainer(d);
        VYDisposeAtomContainer(values);
        CloseComponent(base);
    }
};

void BM_KeystrokeIntoNumberField(benchmark::State& state) {
    Open o(4);
    // Returning here still runs o's destructor, so the containers and the base are released.
    if (!o.dialog) return state.SkipWithError("the dialog was not built");
    // The description's bookkeeping for parameter 1 gives the dialog item number, so the benchmark
    // does not rely on where the build placed the field.
    const SInt16 field = static_cast<SInt16>(VYParamBookkept(o.dialog->description, FourCC("atom"), 1));
    // The range 0 to 32767 selects the whole text, so the typed character replaces it.
    SelectDialogItemText(o.dialog->dialog, field, 0, 32767);
    // Set by hand, as the field was selected directly on the dialog and not through the filter.
    o.dialog->lastFocusItem = field;
    for (auto _ : state) {
        // Event kind 3 is a key press, and its message carries the character '7'.
        EventRecord e{3, '7', 0, Point{0, 0}, 0};
        benchmark::DoNotOptimize(ImageCodecIsStandardParameterDialogEvent(o.base, &e, o.dialog));
        // Selects the text again so that the next key replaces it; otherwise the field would grow
        // by one digit per pass and later passes would measure longer text. This call is part of
        // the measured time.
        SelectDialogItemText(o.dialog->dialog, field, 0, 32767);
    }
}
BENCHMARK(BM_KeystrokeIntoNumberField)->Unit(benchmark::kMicrosecond);

void BM_SliderDragStep(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    VYAtomContainer d = nullptr, values = nullptr;
    VYNewAtomContainer(&d);
    VYNewAtomContainer(&values);
    Item(d, 0, 1, FourCC("slid"), kVYParamKindControl, 0);
    Bytes data, range;
    Put32(data, kVYParamDataLong);
    // The second word, 100000, is also the modulus of the drag loop below, so the stepped values
    // stay under it.
    for (uint32_t v : {0u, 100000u, 1u, 0u}) Put32(range, v);
    Add(d, 0, kVYParamDataAtom, 1, data);
    Add(d, 0, kVYParamRangeAtom, 1, range);
    VYParameterDialog dialog = nullptr;
    int calls = 0;
    // The callout receives the address of calls and only increments it, which keeps its own share
    // of the step small. Both locals outlive the dialog, which is dismissed further down in this
    // function.
    VYParamEditCalloutRecord callout{[](void* n) { ++*static_cast<int*>(n); }, &calls};
    if (ImageCodecCreateStandardParameterDialog(base, d, values, 0, nullptr, 0, &dialog) == kErrNone) {
        ImageCodecStandardParameterDialogDoAction(base, dialog, kVYParamActionSetEditCallout, &callout);
        VYControlHandle slider = nullptr;
        GetDialogItemAsControl(dialog->dialog, static_cast<SInt16>(VYParamBookkept(dialog->description, FourCC("atom"), 1)),
                               &slider);
        SInt32 v = 0;
        for (auto _ : state) {
            // Every pass moves the control, since 37 is not a multiple of 100000. After 99974 the
            // sum 100011 wraps to 11, and as the two numbers share no factor all 100000 values
            // come up before one repeats.
            SetExtendedControlValue(slider, v = (v + 37) % 100000);
            // Called directly after the value is set, so a step involves no mouse tracking.
            SliderLiveCallback(slider, dialog);
        }
        ImageCodecDismissStandardParameterDialog(base, dialog);
    } else {
        state.SkipWithError("the dialog was not built");
    }
    VYDisposeAtomContainer(d);
    VYDisposeAtomContainer(values);
    CloseComponent(base);
}
BENCHMARK(BM_SliderDragStep)->Unit(benchmark::kMicrosecond);

// The largest registered description, its items given behaviours by data type.
VYAtomContainer LargestRegistered() {
    VYAtomContainer best = nullptr;
    // Only the type is given; zero in the other fields matches any component, so every image
    // decompressor is visited.
    ComponentDescription want{kImageDecompressorComponentType, 0, 0, 0, 0};
    for (Component comp = FindNextComponent(nullptr, &want); comp; comp = FindNextComponent(comp, &want)) {
        ComponentInstance inst = OpenComponent(comp);
        // A component that cannot be opened is passed over.
        if (!inst) continue;
        VYAtomContainer list = nullptr;
        // Asked first whether it supports the selector, so the list is requested only from
        // components that answer 1.
        if (CallComponentCanDo(inst, kImageCodecGetParameterListSelect) == 1 &&
            ImageCodecGetParameterList(inst, &list) == kErrNone && list) {
            // Size here means bytes of the container, not number of parameters. After a swap list
            // holds the loser, so the next line disposes of whichever of the two is not kept; on
            // the first find that is null. A tie keeps the earlier one.
            if (!best || GetHandleSize(list) > GetHandleSize(best)) std::swap(best, list);
            VYDisposeAtomContainer(list);
        }
        CloseComponent(inst);
    }
    if (!best) return nullptr;
    // Each round walks from the start, notes the first item without a behaviour and inserts one
    // for it after the walk has ended. Inserting inside the callback would change the container
    // while it is being walked.
    for (bool added = true; added;) {
        added = false;
        // Carries the found item out of the callback, which has no captures. A kind of 0 means
        // that nothing was found.
        struct Missing {
            VYAtom parent;
            VYAtomID id;
            OSType kind;
        } m{0, 0, 0};
        VYWalkParamItems(best, 0, [](VYAtomContainer c, const VYParamItem& it, int, void* ctx) -> VYStatus {
            if (it.behaviourAtom) return kErrNone;
            // Stays 0 unless the read sets it, and 0 matches none of the tests below, so such an
            // item becomes static text.
            OSType dataType = 0;
            VYReadParamDataType(c, it, &dataType);
            OSType kind = kVYParamKindStatic;
            // Tested before the data types, so a group is a group whatever type was read for it.
            if (it.isGroup) kind = kVYParamKindGroup;
            else if (dataType == kVYParamDataLong) kind = kVYParamKindControl;
            else if (dataType == kVYParamDataFixed) kind = kVYParamKindFixed;
            else if (dataType == kVYParamDataDouble) kind = kVYParamKindDouble;
            else if (dataType == kVYParamDataColour) kind = kVYParamKindColour;
            else if (dataType == kVYParamDataEnum) kind = kVYParamKindPopUp;
            else if (dataType == kVYParamDataBool) kind = kVYParamKindCheckBox;
            else if (dataType == kVYParamDataText) kind = kVYParamKindText;
            else if (dataType == kVYParamDataImage) kind = kVYParamKindImage;
            *static_cast<Missing*>(ctx) = Missing{it.parent, it.itemID, kind};
            // The non-zero status ends the walk at this item, leaving its parent and ID in m for
            // the insertion.
            return 1;
        }, &m);
        // The walk found no item without a behaviour, so the description is complete.
        if (m.kind == 0) break;
        Bytes b;
        Put32(b, m.kind);
        Put32(b, 0);
        Add(best, m.parent, kVYParamBehaviourAtom, m.id, b);
        added = true;
    }
    return best;
}

void BM_ReadEveryValueOfTheLargestRegistered(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    VYAtomContainer d = LargestRegistered(), values = nullptr;
    VYNewAtomContainer(&values);
    VYParameterDialog dialog = nullptr;
    // The conditions run in order: without a description the other calls are not made, and the
    // values are filled in before the dialog is created from them.
    if (d && DefaultMissingItems(nullptr, d, values) == kErrNone &&
        ImageCodecCreateStandardParameterDialog(base, d, values, 0, nullptr, 0, &dialog) == kErrNone) {
        for (auto _ : state)
            benchmark::DoNotOptimize(ImageCodecStandardParameterDialogDoAction(base, dialog, kVYParamActionConfirm, nullptr));
        ImageCodecDismissStandardParameterDialog(base, dialog);
    } else {
        state.SkipWithError("the dialog was not built");
    }
    VYDisposeAtomContainer(d);
    VYDisposeAtomContainer(values);
    CloseComponent(base);
}
BENCHMARK(BM_ReadEveryValueOfTheLargestRegistered)->Unit(benchmark::kMicrosecond);

// Creating and dismissing the dialog of the largest registered description, beside its floor: the dialog
// from its resource with one text field item list appended per parameter of that description.
void BM_CreateDismissLargestRegistered(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    VYAtomContainer d = LargestRegistered();
    for (auto _ : state) {
        VYParameterDialog dialog = nullptr;
        // A missing description is reported as an error on the first pass and is not handed to the
        // dialog.
        if (!d || ImageCodecCreateStandardParameterDialog(base, d, nullptr, 0, nullptr, 0, &dialog) != kErrNone) {
            state.SkipWithError("the dialog was not built");
            break;
        }
        ImageCodecDismissStandardParameterDialog(base, dialog);
    }
    VYDisposeAtomContainer(d);
    CloseComponent(base);
}
BENCHMARK(BM_CreateDismissLargestRegistered)->Unit(benchmark::kMillisecond);

void BM_FloorLargestRegistered(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    VYAtomContainer d = LargestRegistered();
    // Counts every item the walk visits, groups included, unlike the generated floor, which leaves
    // its groups out.
    int parameters = 0;
    if (d)
        VYWalkParamItems(d, 0, [](VYAtomContainer, const VYParamItem&, int, void* n) -> VYStatus {
            ++*static_cast<int*>(n);
            return kErrNone;
        }, &parameters);
    // Reported beside the time, because the number of lists appended depends on which description
    // was the largest.
    state.counters["parameters"] = parameters;
    // As in the generated floor, the current resource file is saved here and restored after the
    // component's file is closed.
    const SInt16 previous = CurResFile();
    const SInt16 file = OpenComponentResFile(base);
    for (auto _ : state) {
        DialogRef dialog = VYGetNewDialog(kVYParamDialogID, nullptr, nullptr, 0);
        for (int i = 0; i < parameters; ++i) {
            Handle list = GetResource(FourCC("DITL"), kVYParamItemsText);
            AppendDITL(dialog, list, static_cast<SInt16>(-kVYParamDialogArea));
            ReleaseResource(list);
        }
        VYCloseDialog(dialog);
    }
    CloseComponentResFile(file);
    UseResFile(previous);
    VYDisposeAtomContainer(d);
    CloseComponent(base);
}
BENCHMARK(BM_FloorLargestRegistered)->Unit(benchmark::kMillisecond);

// Compacting 500 atoms, half of them equal to their defaults (removed), half not (kept).
void CompactSet(VYAtomContainer* set, int n) {
    VYNewAtomContainer(set);
    for (int i = 1; i <= n; ++i) {
        Bytes v;
        // Odd parameters get their default and even ones a value one higher: parameter 3 holds 3,
        // while parameter 4 holds 5 against a default of 4.
        Put32(v, static_cast<uint32_t>(i % 2 ? i : i + 1));
        Add(*set, 0, FourCC("p000") + static_cast<OSType>(i), 1, v);
    }
}

void BM_Compact500(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    VYAtomContainer d = nullptr, ignored = nullptr;
    Defaults(500, &d, &ignored);
    // Only the description is needed here; CompactSet makes the sets.
    VYDisposeAtomContainer(ignored);
    // The description reaches the base as its override, in the flat form of a parameter resource.
    Bytes flat;
    // The flat form opens with the number of top-level atoms. Defaults gives each parameter five,
    // so 500 parameters make 2500.
    Put32(flat, static_cast<uint32_t>(VYCountChildrenOfType(d, 0, 0)));
    // Only the top level is walked, which is enough because Defaults nests nothing. The walk
    // starts from atom 0 and ends on an error or when no further atom comes back.
    for (VYAtom a = 0; VYNextChildAnyType(d, 0, a, &a) == kErrNone && a;) {
        VYAtomType type = 0;
        VYAtomID id = 0;
        VYGetAtomTypeAndID(d, a, &type, &id);
        int32_t size = 0;
        Ptr p = nullptr;
        // The pointer leads into the container itself, so the bytes are copied out before anything
        // else is done with d.
        VYGetAtomDataPtr(d, a, &size, &p);
        // Six words, 24 bytes, stand before each atom's data, the last of them the size of that
        // data.
        for (uint32_t v : {type, static_cast<uint32_t>(id), 0u, 1u, FourCC("lstr"), static_cast<uint32_t>(size)})
            Put32(flat, v);
        flat.insert(flat.end(), reinterpret_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(p) + size);
    }
    Handle override = NewHandle(static_cast<Size>(flat.size()));
    std::memcpy(*override, flat.data(), flat.size());
    // The handle is kept until the override has been withdrawn after the loop, as the base works
    // with it in between.
    ImageCodecStandardParameterDialogDoAction(base, nullptr, kVYParamActionOverrideDescription, override);
    for (auto _ : state) {
        // Compacting removes atoms from the set it is given, so every pass needs a new one; used
        // again, the set would have nothing left to remove. Building and disposing of it are kept
        // off the clock.
        state.PauseTiming();
        VYAtomContainer set = nullptr;
        CompactSet(&set, 500);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ImageCodecStandardParameterDialogDoAction(base, nullptr, kVYParamActionCompact, set));
        state.PauseTiming();
        VYDisposeAtomContainer(set);
        state.ResumeTiming();
    }
    // Withdraws the override before its handle is disposed of, so the base is not left holding a
    // freed handle.
    ImageCodecStandardParameterDialogDoAction(base, nullptr, kVYParamActionOverrideDescription, nullptr);
    DisposeHandle(override);
    VYDisposeAtomContainer(d);
    CloseComponent(base);
}
BENCHMARK(BM_Compact500)->Unit(benchmark::kMillisecond);

// The floor: each of the 500 atoms compared with its default once.
void BM_EqualAtomsFloor500(benchmark::State& state) {
    VistrelInitialize();
    VYAtomContainer d = nullptr, ignored = nullptr, set = nullptr;
    Defaults(500, &d, &ignored);
    VYDisposeAtomContainer(ignored);
    // Built once outside the loop, because comparing leaves the set unchanged.
    CompactSet(&set, 500);
    for (auto _ : state) {
        int equal = 0;
        for (VYAtom a = 0; VYNextChildAnyType(set, 0, a, &a) == kErrNone && a;) {
            VYAtomType type = 0;
            VYGetAtomTypeAndID(set, a, &type, nullptr);
            // Turns the type back into the parameter number, which is the ID of its default:
            // 'p000' + 7 leads to default 7.
            const VYAtom dflt = VYFindChildByID(d, 0, kVYParamDefaultAtom, static_cast<VYAtomID>(type - FourCC("p000")), nullptr);
            equal += EqualAtoms(set, a, d, dflt);
        }
        // Using the count keeps the comparisons from being optimised away.
        benchmark::DoNotOptimize(equal);
    }
    VYDisposeAtomContainer(d);
    VYDisposeAtomContainer(set);
}
BENCHMARK(BM_EqualAtomsFloor500)->Unit(benchmark::kMillisecond);



// ---- Presets and previews ----

// The preset panel of 30 presets (a 40 x 30 thumbnail picture and a name each) drawn over the dialog's
// parameter area, scroll bar and all.
void BM_PresetPanel30(benchmark::State& state) {
    VistrelInitialize();
    ComponentInstance base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    VYAtomContainer d = nullptr;
    VYNewAtomContainer(&d);
    // The description needs only this one parameter; its type 'long' and ID 1 are what the preset
    // settings below refer to.
    Item(d, 0, 1, FourCC("long"), kVYParamKindLong, 0);
    Bytes data, range, dflt;
    Put32(data, kVYParamDataLong);
    for (uint32_t v : {0u, 100u, 1u, 0u}) Put32(range, v);
    Put32(dflt, 0);
    Add(d, 0, kVYParamDataAtom, 1, data);
    Add(d, 0, kVYParamRangeAtom, 1, range);
    Add(d, 0, kVYParamDefaultAtom, 1, dflt);
    // A thumbnail: a version 2 picture painting its 40 x 30 frame.
    Bytes thumb = {0, 0, 0, 0, 0, 0, 0, 30, 0, 40, 0x00, 0x11, 0x02, 0xFF, 0x00, 0x1A, 0x80, 0x00, 0x20, 0x00,
                   0xC0, 0x00, 0x00, 0x31, 0, 0, 0, 0, 0, 30, 0, 40, 0x00, 0xFF};
    // The first two bytes hold the picture's length, known only once the array is complete: 34
    // bytes, stored high byte first.
    thumb[0] = static_cast<uint8_t>(thumb.size() >> 8);
    thumb[1] = static_cast<uint8_t>(thumb.size());
    for (int i = 1; i <= 30; ++i) {
        VYAtom p = 0;
        // The preset atom has no data of its own; p becomes the parent of its name, picture and
        // settings.
        VYInsertChild(d, 0, kVYParamPresetAtom, i, 0, 0, nullptr, &p);
        const std::string name = "Preset number " + std::to_string(i);
        // The length byte comes first, so "Preset number 30" takes 17 bytes.
        Bytes n{static_cast<uint8_t>(name.size())};
        n.insert(n.end(), name.begin(), name.end());
        Add(d, p, kVYParamPresetNameAtom, 1, n);
        Add(d, p, kVYParamPresetPictureAtom, 1, thumb);
        VYAtom s = 0;
        VYInsertChild(d, p, kVYParamPresetSettingsAtom, 1, 0, 0, nullptr, &s);
        Bytes v;
        // Preset i sets the parameter to i, so no two presets hold the same settings.
        Put32(v, static_cast<uint32_t>(i));
        Add(d, s, FourCC("long"), 1, v);
    }
    VYParameterDialog record = nullptr;
    if (ImageCodecCreateStandardParameterDialog(base, d, nullptr, 0, nullptr, 0, &record) != kErrNone) {
        state.SkipWithError("the dialog cannot be built");
        return;
    }
    // The dialog is built once, so a pass measures only the drawing of the panel.
    for (auto _ : state) DrawPresetPanel(record);
    ImageCodecDismissStandardParameterDialog(base, record);
    VYDisposeAtomContainer(d);
    CloseComponent(base);
}
BENCHMARK(BM_PresetPanel30)->Unit(benchmark::kMillisecond);

// One preview frame of the dissolve at 160 x 120 (DrawOnePreview with force), beside the same frame of
// the same sequence asked for directly (the decompression alone: the preview's bookkeeping is the
// difference).
struct FrameDrawn {
    std::mutex lock;
    std::condition_variable cv;
    // Checked by the waiter under the lock, so a completion that arrives before the wait begins is
    // not missed and a spurious wake-up does not end it.
    bool done = false;
};
void FrameDoneProc(VYStatus, int16_t flags, RefConType refCon) {
    // Calls without the destination flag are ignored; only the one reporting that the destination
    // is done releases the waiter.
    if (!(flags & kVYDoneDestination)) return;
    auto* d = reinterpret_cast<FrameDrawn*>(refCon);
    // Held through notify_all. The waiter owns the FrameDrawn on its stack and cannot leave the
    // wait until this lock is released, so the condition variable still exists while it is
    // notified.
    std::lock_guard<std::mutex> hold(d->lock);
    d->done = true;
    d->cv.notify_all();
}

// Both benchmarks share this setup, so the two times differ only by the branch taken inside the
// loop.
void PreviewDissolve(benchmark::State& state, bool direct) {
    VistrelInitialize();
    ComponentInstance dissolve = OpenDefaultComponent(kImageDecompressorComponentType, FourCC("dslv"));
    VYAtomContainer d = nullptr;
    VYNewAtomContainer(&d);
    Bytes what, srcs;
    Put32(what, FourCC("dslv"));
    // A dissolve mixes two images, so the description states two sources.
    Put32(srcs, 2);
    Add(d, 0, kVYParamWhatAtom, 1, what);
    Add(d, 0, kVYParamSourcesAtom, 1, srcs);
    Item(d, 0, 1, kVYParamNoValue, kVYParamKindStatic, 0);
    VYParameterDialog record = nullptr;
    GWorldPtr port = nullptr;
    const Rect bounds{0, 0, 120, 160};
    VYParamPreviewRecord* p = nullptr;
    VYAtomContainer parameters = nullptr;
    // The order matters: each step takes what the earlier ones made, from the port and the dialog
    // to the preview parameters and at last the preview record. The first failure stops the chain.
    if (!dissolve || NewGWorld(&port, 32, &bounds, nullptr, nullptr, 0) != kErrNone ||
        ImageCodecCreateStandardParameterDialog(dissolve, d, nullptr, 0, nullptr, 0, &record) != kErrNone ||
        VYMakePreviewParameters(record->dialog, record, &parameters) != kErrNone ||
        CreatePreviewRecord(port, record, &bounds, parameters, false, &p) != kErrNone) {
        state.SkipWithError("the preview cannot be made");
        return;
    }
    for (auto _ : state) {
        if (direct) {
            ICMFrameTimeRecord t{};
            t.value = 0;
            // Scale and duration are both kVYPreviewFrames, so one time unit is one preview frame
            // and the transition spans the whole preview.
            t.scale = kVYPreviewFrames;
            t.duration = kVYPreviewFrames;
            t.recordSize = kVYFrameTimeRecordBytes;
            t.frameNumber = 1;
            t.flags = 0x1 | 0x2;
            t.virtualDuration = kVYPreviewFrames;
            t.base = p->timeBase;
            // Puts the time base at frame 60, the same frame the other branch selects through
            // p->frame. It is set in every pass so that each one asks for the same point of the
            // dissolve.
            SetTimeBaseValue(p->timeBase, 60, kVYPreviewFrames);
            // New for each pass, so done starts out false and an earlier completion cannot satisfy
            // this wait.
            FrameDrawn drawn;
            ICMCompletionProcRecord completion{FrameDoneProc, reinterpret_cast<RefConType>(&drawn)};
            // The call below is given the bare data pointer, so the handle is locked until the
            // frame has completed or the wait has run out.
            HLock(p->effect);
            if (DecompressSequenceFrameWhen(p->sequence, *p->effect, static_cast<int32_t>(GetHandleSize(p->effect)), 0,
                                            nullptr, &completion, &t) == kErrNone) {
                // Waits only when the request was accepted; after a refusal there may be no
                // completion, and the pass would sit out the full time limit.
                std::unique_lock<std::mutex> hold(drawn.lock);
                // The limit of 30 seconds keeps a completion that does not arrive from hanging the
                // run.
                drawn.cv.wait_for(hold, std::chrono::seconds(30), [&] { return drawn.done; });
            }
            HUnlock(p->effect);
        } else {
            // Set before every call so that each pass draws frame 60; the true argument forces the
            // drawing although the frame has not changed.
            p->frame = 60;
            DrawOnePreview(record, port, p, true);
        }
    }
    // Released in reverse order of creation: the preview record draws into the port and belongs to
    // the dialog, so it goes before both.
    DisposePreviewRecord(p);
    ImageCodecDismissStandardParameterDialog(dissolve, record);
    DisposeGWorld(port);
    VYDisposeAtomContainer(d);
    CloseComponent(dissolve);
}
void BM_PreviewFrameDissolve160(benchmark::State& state) { PreviewDissolve(state, false); }
void BM_SequenceFrameDissolve160(benchmark::State& state) { PreviewDissolve(state, true); }
// The difference between these two times is what the preview adds on top of the decompression.
BENCHMARK(BM_PreviewFrameDissolve160)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SequenceFrameDissolve160)->Unit(benchmark::kMicrosecond);

}  // namespace
