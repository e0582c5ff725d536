// The standard parameter dialog built from parameter descriptions: every registered effect's in a window
// of its own and embedded (everything freed at dismissal), and generated descriptions of each kind: the
// items appended, their kinds and places, the bookkeeping atoms, pairs, skipped items, groups, columns,
// sub-panels and the errors that leave nothing behind.
#include "effects/dialog/parameter_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/dialog_items.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/parameter_dialog_resources.h"
#include "effects/dialog/parameter_panels.h"
#include "effects/dialog/parameter_values.h"
#include "effects/framework/effect_kit.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/support/description_bytes.h"

namespace {

// A generated parameter description.
struct Description {
    // Owned by this struct. A Description local to a test is disposed when the body ends, before
    // TearDown dismisses a dialog still open, so the dialog has to manage without it.
    VYAtomContainer c = nullptr;
    Description() { VYNewAtomContainer(&c); }
    ~Description() { VYDisposeAtomContainer(c); }
    // Parent 0 is the top level. Empty data inserts an atom of size 0 with a null pointer, which
    // is how a group's child holder is made. The returned atom serves as the parent of further
    // atoms.
    VYAtom Add(VYAtom parent, OSType type, VYAtomID id, const Bytes& data = {}) {
        VYAtom a = 0;
        EXPECT_EQ(VYInsertChild(c, parent, type, id, 0, static_cast<int32_t>(data.size()),
                                data.empty() ? nullptr : data.data(), &a),
                  kErrNone);
        return a;
    }
    // An item: its type record, behaviour and, unless it edits nothing, its data type and range.
    void Item(VYAtom parent, VYAtomID id, const char* valueType, const std::string& name, const char* kind,
              uint32_t kindFlags = 0, OSType dataType = 0, const Bytes& range = {}, uint32_t typeFlags = 0,
              OSType unit = 0) {
        // The record is value type, value ID and flags as three big-endian longs, then a length
        // byte and the name. The value ID is 1 for all items made here, whatever their item ID.
        Bytes t = Cat({BE32(FC(valueType)), BE32(1), BE32(typeFlags)});
        t.push_back(static_cast<uint8_t>(name.size()));
        t.insert(t.end(), name.begin(), name.end());
        // Brings the record to its fixed size, with zeros behind a short name.
        t.resize(kVYParamItemTypeBytes, 0);
        Add(parent, kVYParamTypeAtom, id, t);
        Add(parent, kVYParamBehaviourAtom, id, Cat({BE32(FC(kind)), BE32(kindFlags)}));
        // The atoms of one item share its ID and differ in type. Leaving the data type 0 or the
        // range empty leaves that atom out, which a "none" item may do.
        if (dataType) Add(parent, kVYParamDataAtom, id, BE32(dataType));
        if (!range.empty()) Add(parent, kVYParamRangeAtom, id, range);
        if (unit) Add(parent, kVYParamUnitAtom, id, BE32(unit));
    }
    // A group is a "divi" item whose data atom holds its items instead of a data type. Item is
    // therefore called with data type 0, and the data atom is added here and returned as the
    // parent for the group's items.
    VYAtom Group(VYAtom parent, VYAtomID id, const std::string& name, uint32_t flags, OSType unit = 0) {
        Item(parent, id, "none", name, "divi", flags, 0, {}, 0, unit);
        return Add(parent, kVYParamDataAtom, id);
    }
    // Writes a count, then per name its value, a length byte and the characters. Values run from
    // 1: {"One", "Two", "Three"} gives 3, then 1 3 "One", 2 3 "Two", 3 5 "Three". An item picks
    // the list by giving this ID as its range.
    void Enum(VYAtomID id, const std::vector<std::string>& names) {
        Bytes b = BE32(static_cast<uint32_t>(names.size()));
        for (size_t i = 0; i < names.size(); ++i) {
            const Bytes v = BE32(static_cast<uint32_t>(i + 1));
            b.insert(b.end(), v.begin(), v.end());
            b.push_back(static_cast<uint8_t>(names[i].size()));
            b.insert(b.end(), names[i].begin(), names[i].end());
        }
        Add(0, kVYParamEnumAtom, id, b);
    }
};

// Bounds go through uint32_t so that a negative one is stored in two's complement: -5 becomes FF
// FF FF FB.
Bytes LongRange(int32_t lo, int32_t hi) { return Cat({BE32(uint32_t(lo)), BE32(uint32_t(hi)), BE32(1), BE32(0)}); }

// A copy of what the dialog says about one item, taken by Appended, so it stays usable after the
// dialog is gone.
struct Item {
    uint8_t kind;
    Rect box;
    std::string text;
    bool hidden;
};

// Holds one open dialog record at a time and checks for leaks: the live handle and pointer counts
// taken at the end of SetUp must be back at TearDown. A test that keeps memory of its own across
// that point has to take the counts again.
class ParameterDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        VistrelInitialize();
        VYResetHostSettings();
        base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
        ASSERT_NE(base, nullptr);
        // The first dialog of a process loads the resources it is built from, which stay loaded: build and
        // dismiss one before counting, so that every test (each alone in its process) counts only itself.
        static const bool warmed = [this] {
            // A function-local static is initialised once, so this dialog is built for the first
            // test of a process and the result is remembered for later ones. One static label is
            // enough of a description, as it needs neither data nor range.
            Description d;
            d.Item(0, 1, "none", "Label", "stat");
            VYParameterDialog warm = nullptr;
            const bool built = ImageCodecCreateStandardParameterDialog(base, d.c, nullptr, 0, nullptr, 0, &warm) ==
                               kErrNone;
            if (warm) ImageCodecDismissStandardParameterDialog(base, warm);
            return built;
        }();
        ASSERT_TRUE(warmed);
        // Taken with the component open and the warm-up dialog dismissed. TearDown compares in
        // that same state, before it closes the component.
        handles = LiveHandleCount();
        ptrs = LivePtrCount();
    }
    void TearDown() override {
        // Dismisses what a test left open, including after a failed assertion. Tests that dismiss
        // for themselves set the record to null, or it would be dismissed twice here.
        if (record) ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
        EXPECT_EQ(LiveHandleCount(), handles);
        EXPECT_EQ(LivePtrCount(), ptrs);
        CloseComponent(base);
        VYResetHostSettings();
    }
    // Builds without a value set. The result goes into the fixture's record, so an earlier dialog
    // must be dismissed before the next call, or its record is lost and the counts no longer
    // match.
    VYStatus Build(VYAtomContainer description, uint32_t options = 0, DialogRef existing = nullptr,
                   SInt16 userItem = 0) {
        return ImageCodecCreateStandardParameterDialog(base, description, nullptr, options, existing, userItem,
                                                       &record);
    }
    // The items the build appended after the dialog's own.
    std::vector<Item> Appended() const {
        std::vector<Item> out;
        // Runs to the dialog's real end and not to lastItem, so the sub-panel selector's items are
        // included when there is one. With a baseItemCount of 4 the first item read is 5, which
        // becomes index 0 of the result.
        for (SInt16 i = static_cast<SInt16>(record->baseItemCount + 1); i <= CountDITL(record->dialog); ++i) {
            Item it{};
            Str255 text;
            VYGetDialogItem(record->dialog, i, &it.kind, &it.box, text);
            it.text = Str(text);
            it.hidden = VYIsDialogItemHidden(record->dialog, i);
            // The disabled flag shares the byte with the kind, so it is masked off to let the
            // tests compare plain kinds.
            it.kind &= static_cast<uint8_t>(~kDialogItemDisabled);
            out.push_back(it);
        }
        return out;
    }
    // Item lists are appended whole and the parts a parameter does not use are hidden, so the
    // default answers what a user sees. Passing false shows what was really appended.
    std::vector<uint8_t> Kinds(bool visibleOnly = true) const {
        std::vector<uint8_t> out;
        for (const Item& i : Appended())
            if (!visibleOnly || !i.hidden) out.push_back(i.kind);
        return out;
    }
    // The dialog item an item ID's 'atom' (or 'atm2') bookkeeping atom names; 0 without one.
    SInt16 Bookkept(OSType type, VYAtomID id) const {
        VYAtom a = VYFindChildByID(record->description, 0, type, id, nullptr);
        uint8_t b[4] = {};
        if (!a || VYCopyAtomDataToPtr(record->description, a, false, 4, b, nullptr) != kErrNone) return 0;
        // The number is a big-endian long and the cast keeps its low 16 bits: 0 0 0 7 gives item
        // 7. Since a missing atom gives 0 and items count from 1, the tests can use 0 as "none".
        return static_cast<SInt16>(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    }
    // Counts at the top level of the description, where the bookkeeping atoms stand, not inside
    // groups.
    int CountAtoms(OSType type) const { return VYCountChildrenOfType(record->description, 0, type); }

    ComponentInstance base = nullptr;
    VYParameterDialog record = nullptr;
    size_t handles = 0, ptrs = 0;
};

// An application's dialog with the same four items as the dialog of its own window.
DialogRef ApplicationDialog() {
    // The same item bytes as the resource, so kVYParamDialogArea names the parameter area here too
    // and can be given as the user item to build into.
    const auto& items = paramdialog::kDialogItems;
    Handle h = NewHandle(static_cast<Size>(items.size));
    std::memcpy(*h, items.bytes.data(), items.size);
    DialogRef dialog = VYNewDialogFromItems(h);
    // The handle belongs to this function and goes once the dialog exists. The caller gets the
    // dialog and closes it with VYCloseDialog.
    DisposeHandle(h);
    return dialog;
}

// Whether every item has its behaviour and, unless it edits nothing, its range and data.
bool Complete(VYAtomContainer d) {
    // The callback's error for an incomplete item becomes the walk's result. A "stat" item of type
    // "none" passes with its behaviour alone; a "valu" item needs behaviour, range and data.
    return VYWalkParamItems(d, 0, [](VYAtomContainer c, const VYParamItem& it, int, void*) -> VYStatus {
               VYParamItemType t{};
               VYReadParamItemType(c, it, &t);
               const bool ok = it.behaviourAtom && (t.valueType == kVYParamNoValue || (it.rangeAtom && it.dataAtom));
               return ok ? kErrNone : kErrParam;
           }, nullptr) == kErrNone;
}

// The caller owns the containers returned and disposes of them. They outlive the component
// instances they came from, which are closed here.
std::vector<VYAtomContainer> RegisteredDescriptions() {
    std::vector<VYAtomContainer> out;
    // A subtype of 0 matches any, so the search walks through the registered decompressors, each
    // find continuing from the last.
    ComponentDescription want{kImageDecompressorComponentType, 0, 0, 0, 0};
    for (Component comp = FindNextComponent(nullptr, &want); comp; comp = FindNextComponent(comp, &want)) {
        ComponentInstance inst = OpenComponent(comp);
        if (!inst) continue;
        VYAtomContainer list = nullptr;
        // Asks first whether the component has a parameter list, since the search also meets
        // components that are no effects.
        if (CallComponentCanDo(inst, kImageCodecGetParameterListSelect) == 1 &&
            ImageCodecGetParameterList(inst, &list) == kErrNone && list)
            out.push_back(list);
        CloseComponent(inst);
    }
    return out;
}

TEST_F(ParameterDialog, EveryRegisteredEffectBuildsInItsOwnWindowAndEmbedded) {
    const std::vector<VYAtomContainer> descriptions = RegisteredDescriptions();
    // A floor on the number found, because the loops below would pass without checking anything if
    // the list were empty.
    ASSERT_GE(descriptions.size(), 20u);
    // Every item of every effect's own description has its behaviour, and its range and data where it edits
    // a value, so each builds as it comes.
    for (VYAtomContainer d : descriptions) {
        EXPECT_TRUE(Complete(d));
        // This first round also loads whatever resources the effects' dialogs need and keep, which
        // would otherwise look like leaks in the counted round below.
        ASSERT_EQ(Build(d), Complete(d) ? kErrNone : kErrParam);
        if (record) ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
    }
    // Taken again because the descriptions are now alive and the first round may have left
    // resources loaded. The check after the loop compares with these.
    handles = LiveHandleCount();
    ptrs = LivePtrCount();
    int bookkept = 0, incomplete = 0;
    for (size_t n = 0; n < descriptions.size(); ++n) {
        VYAtomContainer d = descriptions[n];
        SCOPED_TRACE(testing::Message() << "effect " << n);
        for (const bool embed : {false, true}) {
            DialogRef host = nullptr;
            if (embed) {
                host = ApplicationDialog();
                ASSERT_NE(host, nullptr);
            }
            const SInt16 hostCount = host ? CountDITL(host) : 0;
            // Embedded, the items go into the application's dialog at its area item; otherwise a
            // null dialog and item 0 ask for a window of its own.
            const VYStatus built = Build(d, 0, host, host ? kVYParamDialogArea : 0);
            if (!Complete(d)) {  // an item without its behaviour, range or data: nothing is built
                EXPECT_EQ(built, kErrParam);
                EXPECT_EQ(record, nullptr);
                // Counted once per mode, so one incomplete description adds 2.
                ++incomplete;
                if (host) {
                    EXPECT_EQ(CountDITL(host), hostCount);
                    VYCloseDialog(host);
                }
                continue;
            }
            EXPECT_EQ(built, kErrNone);
            // Handled with a branch instead of a fatal assertion, which would leave the test with
            // the application's dialog still open.
            if (built != kErrNone) {
                if (host) VYCloseDialog(host);
                continue;
            }
            ASSERT_NE(record, nullptr);
            // An embedded dialog has no OK or preview item of its own, so those fields are 0 and
            // hits on the application's buttons are not taken for them.
            EXPECT_EQ(record->ownWindow, embed ? 0 : 1);
            EXPECT_EQ(record->okItem, embed ? 0 : kVYParamDialogOK);
            EXPECT_EQ(record->previewItem, embed ? 0 : kVYParamDialogPreview);
            // Every parameter with a main item names it, and every 'item' atom names a real item.
            const int items = CountAtoms(kVYParamDialogItemAtom);
            bookkept += items;
            for (int i = 1; i <= items; ++i) {
                VYAtomID id = 0;
                // The atom's ID is the dialog item's number and its data the parameter's ID, so a
                // hit item leads to its parameter by one lookup.
                VYFindChildByIndex(record->description, 0, kVYParamDialogItemAtom, static_cast<int16_t>(i), &id);
                EXPECT_GT(id, record->baseItemCount);
                EXPECT_LE(id, record->lastItem);
                // The readers answer what the atoms hold: the parameter, its parent and its main item.
                VYAtomID param = 0;
                VYAtom parent = 0;
                ASSERT_EQ(DialogItemToAtomIDAndParent(record->description, SInt16(id), &param, &parent), kErrNone);
                EXPECT_EQ(param, Bookkept(kVYParamDialogItemAtom, id));
                // Compares the library's reader with this fixture's own decoding of the bytes.
                // Where a parameter has no such atom Bookkept gives 0, so the reader has to give 0
                // as well.
                EXPECT_EQ(VYParamBookkept(record->description, kVYParamDialogParentAtom, param),
                          Bookkept(kVYParamDialogParentAtom, param));
                EXPECT_EQ(VYParamBookkept(record->description, kVYParamDialogMainAtom, param),
                          Bookkept(kVYParamDialogMainAtom, param));
                EXPECT_EQ(VYParamBookkept(record->description, kVYParamDialogEndAtom, param),
                          Bookkept(kVYParamDialogEndAtom, param));
            }
            // Item 1 is one of the dialog's own and has no bookkeeping atom. The null outputs show
            // that a caller may ask without wanting the answers.
            EXPECT_EQ(DialogItemToAtomIDAndParent(record->description, 1, nullptr, nullptr), kErrParam);
            // Visible items lie within the parameter area's columns.
            for (const Item& it : Appended()) {
                // Hidden items and boxes that start below 3000 are passed over. The check is on
                // the left and right edges alone, as the height depends on the sub-panels.
                if (it.hidden || it.box.top > 3000) continue;
                EXPECT_GE(it.box.left, record->area.left);
                EXPECT_LE(it.box.right, record->area.right);
            }
            EXPECT_EQ(GenericEffectDismissStandardParameterDialog(VYParamDialogOwner{base, base, nullptr, 0}, record),
                      kErrNone);
            record = nullptr;
            if (host) {
                // Must be looked at before the host is closed: dismissal takes off the appended
                // items and leaves the application's own.
                EXPECT_EQ(CountDITL(host), hostCount);  // the embedded items are gone again
                VYCloseDialog(host);
            }
        }
    }
    // Shows that the inner loop had atoms to check; without any, its expectations would pass
    // unseen.
    EXPECT_GT(bookkept, 100);
    // With two modes per description, two incomplete ones give 4 and pass, while three give 6 and
    // fail.
    EXPECT_LT(incomplete, 6);
    EXPECT_EQ(LiveHandleCount(), handles);  // every build and dismissal left the counts where they were
    EXPECT_EQ(LivePtrCount(), ptrs);
    for (VYAtomContainer d : descriptions) VYDisposeAtomContainer(d);
    // Disposing of the descriptions lowers the counts below those taken at the start of the round,
    // so TearDown needs new ones.
    handles = LiveHandleCount();
    ptrs = LivePtrCount();
}

// Each kind alone: the item kinds it leaves visible, with and without start and end values.
TEST_F(ParameterDialog, EachKindAppendsItsItems) {
    struct Case {
        const char* name;
        const char* kind;
        OSType dataType;
        Bytes range;
        uint32_t typeFlags;
        std::vector<uint8_t> visible;
    };
    const uint8_t S = kDialogItemStaticText, E = kDialogItemEditText, U = kDialogItemUser, C = kDialogItemCheckBox,
                  L = kDialogItemSlider, P = kDialogItemPopUp, B = kDialogItemRadioButton;
    const std::vector<Case> cases = {
        {"line", "line", 0, {}, 0, {U}},
        {"static", "stat", 0, {}, 0, {S}},
        {"unknown kind", "zzzz", kVYParamDataLong, LongRange(0, 9), 0, {}},
        {"long field, one value", "long", kVYParamDataLong, LongRange(0, 100), kVYParamTypeNotInterpolated, {S, E}},
        {"long field, pair", "long", kVYParamDataLong, LongRange(0, 100), 0, {S, E, S, E}},
        {"check box, one value", "chex", kVYParamDataBool, BE32(1), kVYParamTypeNotInterpolated, {C}},
        {"check box, pair", "chex", kVYParamDataBool, BE32(1), 0, {C, C}},
        {"slider", "cntl", kVYParamDataLong, LongRange(0, 100), kVYParamTypeNotInterpolated, {S, L}},
        {"pop-up", "popu", kVYParamDataEnum, BE32(7), kVYParamTypeNotInterpolated, {P}},
        {"pop-up, pair", "popu", kVYParamDataEnum, BE32(7), 0, {P, S, P}},
        {"radio", "radi", kVYParamDataEnum, BE32(7), kVYParamTypeNotInterpolated, {B, B, B}},
        {"colour", "pick", kVYParamDataColour, Bytes(12, 0), kVYParamTypeNotInterpolated, {S, U}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Description d;
        // Made for all the cases, though just the pop-ups and radio buttons use it, by giving 7 as
        // their range.
        d.Enum(7, {"One", "Two", "Three"});
        const bool none = c.dataType == 0;
        d.Item(0, 1, none ? "none" : "valu", "Amount", c.kind, 0, c.dataType, c.range, c.typeFlags);
        ASSERT_EQ(Build(d.c), kErrNone);
        // The lists are longer than what shows: the text list has five items, and a field with one
        // value keeps a label and an edit field visible and hides the other three.
        EXPECT_EQ(Kinds(), c.visible);
        // A line has a visible item but no main item, as there is nothing in it to set, and an
        // unknown kind appends nothing at all. The remaining kinds must name a main item.
        const bool hasMain = !c.visible.empty() && std::strcmp(c.kind, "line") != 0;
        EXPECT_EQ(Bookkept(kVYParamDialogMainAtom, 1) != 0, hasMain);
        if (std::strcmp(c.kind, "zzzz") == 0) {
            EXPECT_EQ(CountAtoms(kVYParamDialogItemAtom), 0);
        }
        ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
    }
}

TEST_F(ParameterDialog, PairsFollowTheOptionsAndTheOptionKey) {
    Description d;
    d.Item(0, 1, "valu", "Soft", "long", 0, kVYParamDataLong, LongRange(0, 10), kVYParamTypeOptionallyInterpolated);
    // Without the key or the option, an optional parameter shows one value. Either of them alone
    // brings the pair, and the single-value option wins over both together.
    struct Case {
        uint32_t options;
        bool optionKey;
        bool pair;
    } cases[] = {{0, false, false}, {0, true, true}, {kVYParamDialogShowOptional, false, true},
                 {kVYParamDialogSingleValue | kVYParamDialogShowOptional, true, false}};
    for (const Case& c : cases) {
        // Set before the build, because the choice between one value and a pair is made while the
        // items are appended.
        VYSetCurrentKeyModifiers(c.optionKey ? 0x0800 : 0);
        ASSERT_EQ(Build(d.c, c.options), kErrNone);
        // The end atom is written just for a parameter with a second value, so its presence tells
        // whether a pair was built.
        EXPECT_EQ(Bookkept(kVYParamDialogEndAtom, 1) != 0, c.pair) << c.options << " " << c.optionKey;
        ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
    }
    // The modifiers are state outside the dialog, so the key is released again for later builds.
    VYSetCurrentKeyModifiers(0);
}

TEST_F(ParameterDialog, FieldsStackDownTheAreaWithLabelsBeforeThem) {
    Description d;
    d.Item(0, 1, "valu", "Width", "long", 0, kVYParamDataLong, LongRange(0, 100), kVYParamTypeNotInterpolated);
    d.Item(0, 2, "valu", "Height", "long", 0, kVYParamDataLong, LongRange(-5, 99999), kVYParamTypeNotInterpolated);
    ASSERT_EQ(Build(d.c), kErrNone);
    const std::vector<Item> items = Appended();
    // Two fields of five items each. The second list therefore starts at index 5 with its label,
    // and its edit field is index 6.
    ASSERT_EQ(items.size(), 10u);
    const Item& label1 = items[0];
    const Item& field1 = items[1];
    const Item& field2 = items[6];
    EXPECT_EQ(label1.text, "Width:");
    EXPECT_EQ(label1.box.left, record->area.left);
    EXPECT_EQ(label1.box.top, record->area.top + 5);  // the first item
    EXPECT_EQ(field1.box.left, label1.box.right + 1);
    EXPECT_GT(field2.box.top, field1.box.bottom);
    // Three digits for 0-100, six and a sign for -5-99999: the second field is wider.
    EXPECT_GT(field2.box.right - field2.box.left, field1.box.right - field1.box.left);
    // The label is baseItemCount + 1, so the first field that can take typing is the item behind
    // it.
    EXPECT_EQ(record->firstTextItem, record->baseItemCount + 2);
}

TEST_F(ParameterDialog, FiveRadioButtonsInTwoColumns) {
    Description d;
    d.Enum(3, {"A", "B", "C", "D", "E"});
    // The group has no name and no box; it is there to carry the two-column flag for the radio
    // buttons inside it.
    const VYAtom g = d.Group(0, 1, "", kVYParamBehaviourTwoColumns);
    d.Item(g, 2, "valu", "Mode", "radi", 0, kVYParamDataEnum, BE32(3), kVYParamTypeNotInterpolated);
    ASSERT_EQ(Build(d.c), kErrNone);
    std::vector<Rect> buttons;
    for (const Item& i : Appended())
        if (i.kind == kDialogItemRadioButton) buttons.push_back(i.box);
    ASSERT_EQ(buttons.size(), 5u);
    const SInt16 left0 = buttons[0].left;
    int first = 0, second = 0;
    // Sorts the buttons into columns by their left edge. Five buttons in two columns go 3 and 2,
    // the odd one to the first, so index 3 heads the second column.
    for (const Rect& b : buttons) (b.left == left0 ? first : second)++;
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(buttons[3].top, buttons[0].top);  // both columns start at the same top
    // One item atom per button, as a hit on any of the five has to lead to the same parameter.
    EXPECT_EQ(CountAtoms(kVYParamDialogItemAtom), 5);
}

TEST_F(ParameterDialog, GroupsBoxTheirItemsAndHideWhatTheyDoNotShow) {
    {
        Description d;  // no title, no box: nothing of the group
        const VYAtom g = d.Group(0, 1, "", 0);
        d.Item(g, 2, "none", "Note", "stat");
        ASSERT_EQ(Build(d.c), kErrNone);
        // Hidden items are included here, so this proves that the group appended nothing, not
        // merely that nothing of it shows.
        EXPECT_EQ(Kinds(false), (std::vector<uint8_t>{kDialogItemStaticText}));
        ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
    }
    Description d;
    const VYAtom g = d.Group(0, 1, "Edges", kVYParamBehaviourBox);
    d.Item(g, 2, "valu", "Size", "long", 0, kVYParamDataLong, LongRange(0, 9), kVYParamTypeNotInterpolated);
    ASSERT_EQ(Build(d.c), kErrNone);
    const std::vector<Item> items = Appended();
    // The group list gives four items (three lines and the title), the field inside it five, and
    // the closing bottom line one: 10 in all, in that order.
    ASSERT_GE(items.size(), 10u);
    const SInt16 first = static_cast<SInt16>(record->baseItemCount + 1);
    // A search and not an exact match, since the title item may carry other text around the name.
    EXPECT_NE(items[3].text.find("Edges"), std::string::npos);  // the title
    const Item& label = items[4];
    EXPECT_EQ(label.box.left, record->area.left + 10);  // inside the box
    const Item& bottom = items.back();
    EXPECT_EQ(bottom.kind, kDialogItemUser);
    EXPECT_GT(bottom.box.top, items[5].box.bottom);
    // The side line is appended before the height of the contents is known, so it has to be
    // stretched afterwards. The 1 is the overlap that closes the corner.
    EXPECT_EQ(items[1].box.bottom, bottom.box.top + 1);  // the side line reaches the bottom line
    // Filed under the number of the group's first item, so from that item the end of the group can
    // be found.
    VYAtom last = VYFindChildByID(record->description, 0, kVYParamDialogLastAtom, first, nullptr);
    ASSERT_NE(last, 0);
}

TEST_F(ParameterDialog, AnAtomImageSkipsTheItemsItCounts) {
    Description d;
    // The 2 at the end of the range is the number of following items the image takes over. Items 2
    // and 3 are therefore passed over and item 4 is built again.
    d.Item(0, 1, "valu", "Picture", "imag", 0, kVYParamDataImage, Cat({BE32(kVYParamImageAsAtoms), BE32(0), BE32(2)}),
           kVYParamTypeNotInterpolated);
    for (VYAtomID id = 2; id <= 4; ++id)
        d.Item(0, id, "none", "Note " + std::to_string(id), "stat");
    ASSERT_EQ(Build(d.c), kErrNone);
    EXPECT_EQ(Bookkept(kVYParamDialogMainAtom, 2), 0);
    EXPECT_EQ(Bookkept(kVYParamDialogMainAtom, 3), 0);
    EXPECT_NE(Bookkept(kVYParamDialogMainAtom, 4), 0);
    EXPECT_EQ(record->hasAtomImages, 1);
}

TEST_F(ParameterDialog, SliderCarriesItsRangeInItsExtendedData) {
    Description d;
    d.Item(0, 1, "valu", "Angle", "cntl", 0, kVYParamDataLong, LongRange(-20, 300), kVYParamTypeNotInterpolated,
           FC("degr"));
    ASSERT_EQ(Build(d.c), kErrNone);
    const SInt16 slider = Bookkept(kVYParamDialogMainAtom, 1);
    VYControlHandle control = nullptr;
    ASSERT_EQ(GetDialogItemAsControl(record->dialog, slider, &control), kErrNone);
    // Read through the extended calls, which carry the parameter's own bounds, including a
    // negative minimum.
    EXPECT_EQ(GetExtendedControlMin(control), -20);
    EXPECT_EQ(GetExtendedControlMax(control), 300);
    const std::vector<Item> items = Appended();
    // Index 4 is the last of the slider list's five items. Its text is found through the unit code
    // 'degr' in the unit table.
    EXPECT_EQ(items[4].text, "degrees");  // the unit label ends at the area's right edge
    EXPECT_EQ(items[4].box.right, record->area.right);
    // The slider gives up width to the unit label: it stops 5 short of the label, which itself
    // stands at the area's right edge.
    EXPECT_EQ(items[1].box.right, items[4].box.left - 5);
}

// A 'degc' range of whole turns is a knob with its number field (wider for a minus sign or four digits);
// any other range or unit a slider. The field shows the knob's value, and a number typed into it turns
// the knob (clamped to the range) and is written back as the knob holds it.
TEST_F(ParameterDialog, WholeTurnsOfCircularDegreesMakeAKnob) {
    const uint8_t S = kDialogItemStaticText, E = kDialogItemEditText, L = kDialogItemSlider, K = kDialogItemKnob;
    // The same single turn in 16.16 fixed point, where 360 degrees are stored as 360 << 16.
    Bytes fixedTurn = Cat({BE32(0), BE32(360u << 16), BE32(0), BE32(1)});
    struct Case {
        const char* name;
        OSType dataType;
        Bytes range;
        OSType unit;
        std::vector<uint8_t> visible;
    };
    // A knob needs 'degc', a span that is a multiple of 360 and bounds of at most four digits.
    // -360 to 360 spans 720, two turns; 300 is no whole turn; 10080 is 28 turns but has five
    // digits, so it gets a slider.
    const std::vector<Case> cases = {
        {"one turn", kVYParamDataLong, LongRange(0, 360), FC("degc"), {S, K, E, S}},
        {"two turns from -360", kVYParamDataLong, LongRange(-360, 360), FC("degc"), {S, K, E, S}},
        {"ten turns", kVYParamDataLong, LongRange(0, 3600), FC("degc"), {S, K, E, S}},
        {"fixed, one turn", kVYParamDataFixed, fixedTurn, FC("degc"), {S, K, E, S}},
        {"plain degrees", kVYParamDataLong, LongRange(0, 360), FC("degr"), {S, L, S}},
        {"part of a turn", kVYParamDataLong, LongRange(0, 300), FC("degc"), {S, L, S}},
        {"past 9999", kVYParamDataLong, LongRange(0, 10080), FC("degc"), {S, L, S}},
    };
    std::vector<int> fieldWidths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Description d;
        d.Item(0, 1, "valu", "Turn", "cntl", 0, c.dataType, c.range, kVYParamTypeNotInterpolated, c.unit);
        ASSERT_EQ(Build(d.c), kErrNone);
        EXPECT_EQ(Kinds(), c.visible);
        const bool knob = c.visible[1] == K;
        // The knob atom marks parameters whose main item is a knob, so a slider of the same
        // behaviour kind "cntl" must not have one.
        EXPECT_EQ(VYFindChildByID(record->description, 0, kVYParamDialogKnobAtom, 1, nullptr) != 0, knob);
        const SInt16 main = Bookkept(kVYParamDialogMainAtom, 1);
        Rect box{};
        VYGetDialogItem(record->dialog, main, nullptr, &box, nullptr);
        if (knob) {
            EXPECT_EQ(box.bottom - box.top, 40);
            EXPECT_EQ(box.right - box.left, 40);
            // The field is a parameter item of its own, with the knob as its extended data's field.
            EXPECT_EQ(Bookkept(kVYParamDialogItemAtom, SInt16(main + 1)), 1);
            VYControlHandle control = nullptr;
            ASSERT_EQ(GetDialogItemAsControl(record->dialog, main, &control), kErrNone);
            // The link runs both ways: the field's item atom names the parameter, and the knob's
            // extended record names the field, so a change in one can reach the other.
            EXPECT_EQ(VYGetSliderExtendedRecord(control)->fieldItem, main + 1);
            Rect field{};
            VYGetDialogItem(record->dialog, SInt16(main + 1), nullptr, &field, nullptr);
            fieldWidths.push_back(field.right - field.left);
        }
        ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
    }
    // Four of the seven cases are knobs, in table order: 0 to 360, -360 to 360, 0 to 3600 and the
    // fixed turn.
    ASSERT_EQ(fieldWidths.size(), 4u);
    EXPECT_GT(fieldWidths[1], fieldWidths[0]);  // the minus sign
    EXPECT_GT(fieldWidths[2], fieldWidths[0]);  // "3600"

    // Values through the knob and its field.
    Description d;
    d.Item(0, 1, "valu", "Turn", "cntl", 0, kVYParamDataLong, LongRange(0, 360), kVYParamTypeNotInterpolated,
           FC("degc"));
    VYAtomContainer values = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&values), kErrNone);
    const Bytes ninety = BE32(90);
    ASSERT_EQ(VYInsertChild(values, 0, FC("valu"), 1, 0, 4, ninety.data(), nullptr), kErrNone);
    // Called directly because Build passes no value set, and here the knob has to start from the
    // 90 stored under 'valu' 1.
    ASSERT_EQ(ImageCodecCreateStandardParameterDialog(base, d.c, values, 0, nullptr, 0, &record), kErrNone);
    const SInt16 knob = Bookkept(kVYParamDialogMainAtom, 1);
    VYControlHandle control = nullptr;
    ASSERT_EQ(GetDialogItemAsControl(record->dialog, knob, &control), kErrNone);
    EXPECT_EQ(GetExtendedControlValue(control), 90);
    Str255 text{};
    GetItemText(record->dialog, SInt16(knob + 1), text);
    EXPECT_EQ(Str(text), "90");
    // The indicator stands a quarter turn round: right of the dial's centre.
    Rect dial{};
    VYGetDialogItem(record->dialog, knob, nullptr, &dial, nullptr);
    const Point tip = VYGetKnobIndicatorPoint(control);
    // The dial is 40 wide, so its edge is 20 from the centre. At 90 the tip must be more than 10
    // to the right and within 1 of the centre's height.
    EXPECT_GT(tip.h, (dial.left + dial.right) / 2 + 10);
    EXPECT_NEAR(tip.v, (dial.top + dial.bottom) / 2, 1);
    // One number inside the range 0 to 360, one above it and one below it. The last leaves the
    // knob at 0, which the stored value is compared with further down.
    struct Typed {
        const char* text;
        SInt32 knob;
        const char* shown;
    } typed[] = {{"270", 270, "270"}, {"500", 360, "360"}, {"-5", 0, "0"}};
    for (const Typed& t : typed) {
        Str255 in{};
        in[0] = static_cast<uint8_t>(std::strlen(t.text));
        std::memcpy(in + 1, t.text, in[0]);
        VYSetDialogItemText(record->dialog, SInt16(knob + 1), in);
        // Setting the text alone does not move the knob; handling the item reads the field, clamps
        // the number, turns the knob and writes the result back into the field.
        EXPECT_EQ(DealWithAnItem(record->dialog, record, SInt16(knob + 1), nullptr, true, false, true), kErrNone) << t.text;
        EXPECT_EQ(GetExtendedControlValue(control), t.knob) << t.text;
        GetItemText(record->dialog, SInt16(knob + 1), text);
        EXPECT_EQ(Str(text), t.shown);
    }
    // Confirmed, the set holds the knob's value.
    record->lastHitItem = record->okItem;
    ImageCodecDismissStandardParameterDialog(base, record);
    record = nullptr;
    uint8_t got[4] = {};
    ASSERT_EQ(VYCopyAtomDataToPtr(values, VYFindChildByID(values, 0, FC("valu"), 1, nullptr), false, 4, got, nullptr),
              kErrNone);
    // The last typed value, -5 clamped to 0, has replaced the 90 the set started with.
    EXPECT_EQ(got[2] << 8 | got[3], 0);
    // The set stays the test's own. It has to live until the dismissal has written into it, and be
    // gone before TearDown compares the counts.
    VYDisposeAtomContainer(values);
}

TEST_F(ParameterDialog, OverflowingTheAreaMakesSubPanels) {
    Description d;
    // Items 1 to 20 are named texts and 21 to 40 unnamed lines, so the first panel has names to
    // list and the last has none.
    for (VYAtomID id = 1; id <= 40; ++id)
        d.Item(0, id, "none", id <= 20 ? "Line " + std::to_string(id) : "", id <= 20 ? "stat" : "line");
    ASSERT_EQ(Build(d.c), kErrNone);
    ASSERT_NE(record->subPanels, nullptr);
    // The handle holds one 16-bit entry per panel, so 6 bytes would mean three panels. The menu
    // must have as many items.
    const SInt16 panels = static_cast<SInt16>(GetHandleSize(record->subPanels) / 2);
    EXPECT_GE(panels, 2);
    ASSERT_NE(record->subPanelMenu, nullptr);
    EXPECT_EQ(CountMenuItems(record->subPanelMenu), panels);
    Str255 text;
    GetMenuItemText(record->subPanelMenu, 1, text);
    EXPECT_EQ(Str(text), "Line 1 / Line 2");  // the first two items' names
    GetMenuItemText(record->subPanelMenu, panels, text);
    // Unnamed panels are numbered from 0 while menu items count from 1: the third of three panels
    // is listed as "2".
    EXPECT_EQ(Str(text), std::to_string(panels - 1));  // lines only: listed by number
    // The selector is the last item list appended.
    EXPECT_EQ(CountDITL(record->dialog), record->lastItem + 3);
}

TEST_F(ParameterDialog, MissingRecordsFailWithNothingLeft) {
    struct Case {
        const char* name;
        bool range, data, ditl;
    } cases[] = {{"no range", false, true, true}, {"no data", true, false, true}, {"no behaviour", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Description d;
        d.Item(0, 1, "valu", "Fine", "long", 0, 0, {}, kVYParamTypeNotInterpolated);
        // Put together by hand, because Item adds a behaviour atom to whatever it makes and so
        // could not leave that one out.
        Description broken;
        Bytes t = Cat({BE32(FC("valu")), BE32(1), BE32(0)});
        t.resize(kVYParamItemTypeBytes, 0);
        broken.Add(0, kVYParamTypeAtom, 1, t);
        if (c.ditl) broken.Add(0, kVYParamBehaviourAtom, 1, Cat({BE32(FC("long")), BE32(0)}));
        if (c.data) broken.Add(0, kVYParamDataAtom, 1, BE32(kVYParamDataLong));
        if (c.range) broken.Add(0, kVYParamRangeAtom, 1, LongRange(0, 1));
        // Taken after the description exists, so the difference is what the failed build alone
        // left behind.
        const size_t h = LiveHandleCount(), p = LivePtrCount();
        EXPECT_EQ(Build(broken.c), kErrParam);
        // A failed build must hand back no record, or TearDown would dismiss one that was not
        // finished.
        EXPECT_EQ(record, nullptr);
        EXPECT_EQ(LiveHandleCount(), h);
        EXPECT_EQ(LivePtrCount(), p);
    }
    Description none;  // an item that edits nothing needs neither
    none.Item(0, 1, "none", "Only text", "stat");
    EXPECT_EQ(Build(none.c), kErrNone);
}

TEST_F(ParameterDialog, EmbeddedKeepsTheApplicationsDialog) {
    DialogRef host = ApplicationDialog();
    ASSERT_NE(host, nullptr);
    Rect before{};
    GetWindowBounds(GetDialogWindow(host), kWindowContentRgn, &before);
    // The reference constant belongs to the application. The number is just a mark to show that an
    // embedded build leaves it as it was.
    SetWRefCon(GetDialogWindow(host), 1234);
    Description d;
    d.Item(0, 1, "valu", "Level", "long", 0, kVYParamDataLong, LongRange(0, 9), kVYParamTypeNotInterpolated);
    ASSERT_EQ(Build(d.c, 0, host, kVYParamDialogArea), kErrNone);
    EXPECT_EQ(record->okItem, 0);
    EXPECT_EQ(record->cancelItem, 0);
    EXPECT_EQ(record->previewItem, 0);
    EXPECT_EQ(GetWRefCon(GetDialogWindow(host)), 1234u);
    Rect after{};
    GetWindowBounds(GetDialogWindow(host), kWindowContentRgn, &after);
    // An embedded build keeps the window's height, unlike one in its own window, which is fitted
    // to its items.
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    ImageCodecDismissStandardParameterDialog(base, record);
    record = nullptr;
    // Back to the application's four items, checked after dismissal and before the dialog itself
    // is closed.
    EXPECT_EQ(CountDITL(host), 4);
    VYCloseDialog(host);
}

TEST_F(ParameterDialog, OwnWindowShrinksToItsItems) {
    Description d;
    d.Item(0, 1, "valu", "Level", "long", 0, kVYParamDataLong, LongRange(0, 9), kVYParamTypeNotInterpolated);
    // A length byte and the characters. The name becomes the title of the dialog's own window.
    d.Add(0, kVYParamNameAtom, 1, {5, 'B', 'l', 'u', 'r', 's'});
    ASSERT_EQ(Build(d.c), kErrNone);
    Str255 title;
    GetWTitle(GetDialogWindow(record->dialog), title);
    EXPECT_EQ(Str(title), "Blurs");
    Rect content{};
    GetWindowBounds(GetDialogWindow(record->dialog), kWindowContentRgn, &content);
    EXPECT_LT(content.bottom - content.top, 360);  // the resource's height
    Rect ok{};
    VYGetDialogItem(record->dialog, kVYParamDialogOK, nullptr, &ok, nullptr);
    // Item boxes are in the window's own coordinates, so the button is compared with the content's
    // height. When the window shrinks the button has to move up with it.
    EXPECT_LE(ok.bottom, content.bottom - content.top);
}

}  // namespace

namespace {

// With the appearance services the box is one group box around the group's items, titled with the
// group's name (no prefix), and the lines and title item are hidden.
TEST_F(ParameterDialog, ThemedGroupsBecomeAGroupBox) {
    // Set before the build, which decides by it how groups are drawn, and put back to 0 at the end
    // because it lies outside the fixture.
    VYSetGestalt(FourCC("appr"), 1);
    Description d;
    const VYAtom g = d.Group(0, 1, "Edges", kVYParamBehaviourBox);
    d.Item(g, 2, "valu", "Soft", "chex", 0, kVYParamDataBool, BE32(1), kVYParamTypeNotInterpolated);
    ASSERT_EQ(Build(d.c), kErrNone);
    const SInt16 first = static_cast<SInt16>(record->baseItemCount + 1);
    uint8_t kind = 0;
    // The group's first item, otherwise its first line, is turned into the group box, so the item
    // numbers behind it stay as they are.
    ASSERT_EQ(VYGetDialogItem(record->dialog, first, &kind, nullptr, nullptr), kErrNone);
    EXPECT_EQ(kind & ~kDialogItemDisabled, kDialogItemGroupBox);
    Str255 title;
    VYGetDialogItemText(record->dialog, first, title);
    EXPECT_EQ(Str(title), "Edges:");
    // Items first + 1 and first + 3 are another line and the title, the places they have in the
    // four-item group list. The box draws both frame and title itself.
    EXPECT_TRUE(VYIsDialogItemHidden(record->dialog, static_cast<SInt16>(first + 1)));
    EXPECT_TRUE(VYIsDialogItemHidden(record->dialog, static_cast<SInt16>(first + 3)));  // the title item
    Rect box{}, check{};
    VYGetDialogItem(record->dialog, first, nullptr, &box, nullptr);
    VYGetDialogItem(record->dialog, Bookkept(kVYParamDialogMainAtom, 2), nullptr, &check, nullptr);
    EXPECT_TRUE(check.top > box.top && check.bottom < box.bottom && check.left > box.left && check.right <= box.right);
    // The check box is embedded in the group box, and the anchor item has a pane of its own.
    VYControlHandle boxControl = nullptr, checkControl = nullptr, anchor = nullptr;
    ASSERT_EQ(GetDialogItemAsControl(record->dialog, first, &boxControl), kErrNone);
    ASSERT_EQ(GetDialogItemAsControl(record->dialog, Bookkept(kVYParamDialogMainAtom, 2), &checkControl), kErrNone);
    // Embedding makes the check box a child of the group box control, so hiding or showing the box
    // carries its contents along.
    EXPECT_EQ(VYGetControlEmbedder(checkControl), boxControl);
    EXPECT_EQ(GetDialogItemAsControl(record->dialog, SInt16(record->baseItem), &anchor), kErrNone);
    VYSetGestalt(FourCC("appr"), 0);
}

// Themed, a boxed group on the second sub-panel is hidden and shown as one through its box: its items
// follow the box, and the group's own lines and title stay hidden when it is shown.
TEST_F(ParameterDialog, ThemedGroupBoxesCarryTheirItemsAcrossSubPanels) {
    VYSetGestalt(FourCC("appr"), 1);
    Description d;
    // Twenty texts ahead of the group fill the first sub-panel, so that the box comes to stand on
    // a later one.
    for (VYAtomID id = 1; id <= 20; ++id) d.Item(0, id, "none", "Line " + std::to_string(id), "stat");
    const VYAtom g = d.Group(0, 21, "Edges", kVYParamBehaviourBox);
    d.Item(g, 22, "valu", "Soft", "chex", 0, kVYParamDataBool, BE32(1), kVYParamTypeNotInterpolated);
    d.Item(g, 23, "valu", "Hard", "chex", 0, kVYParamDataBool, BE32(1), kVYParamTypeNotInterpolated);
    ASSERT_EQ(Build(d.c), kErrNone);
    ASSERT_NE(record->subPanels, nullptr);
    const SInt16 soft = Bookkept(kVYParamDialogMainAtom, 22), hard = Bookkept(kVYParamDialogMainAtom, 23);
    // The box is the item whose control both check boxes are embedded in.
    VYControlHandle softControl = nullptr, hardControl = nullptr, c = nullptr;
    ASSERT_EQ(GetDialogItemAsControl(record->dialog, soft, &softControl), kErrNone);
    ASSERT_EQ(GetDialogItemAsControl(record->dialog, hard, &hardControl), kErrNone);
    ASSERT_NE(VYGetControlEmbedder(softControl), nullptr);
    EXPECT_EQ(VYGetControlEmbedder(softControl), VYGetControlEmbedder(hardControl));
    SInt16 box = 0;
    // Looks for the item whose control is the one the check box is embedded in; the loop ends at
    // the first match and leaves 0 if there is none.
    for (SInt16 i = SInt16(record->baseItemCount + 1); i <= record->lastItem && box == 0; ++i)
        if (GetDialogItemAsControl(record->dialog, i, &c) == kErrNone && c == VYGetControlEmbedder(softControl)) box = i;
    ASSERT_GT(box, 0);
    uint8_t kind = 0;
    ASSERT_EQ(VYGetDialogItem(record->dialog, box, &kind, nullptr, nullptr), kErrNone);
    ASSERT_EQ(kind & ~kDialogItemDisabled, kDialogItemGroupBox);
    const SInt16 panels = static_cast<SInt16>(GetHandleSize(record->subPanels) / 2);
    // An entry is the number of its panel's last item, so the first entry not below the box is the
    // box's panel. With entries 104 and 120 and the box at 105, that is panel 1.
    SInt16 panel = -1;
    for (SInt16 p = 0; p < panels && panel < 0; ++p)
        if (reinterpret_cast<const SInt16*>(*record->subPanels)[p] >= box) panel = p;
    ASSERT_GT(panel, 0) << "the group starts a later sub-panel";
    for (SInt16 i : {box, soft, hard}) EXPECT_TRUE(VYIsDialogItemHidden(record->dialog, i)) << i;
    SelectSubGroup(record->dialog, record, panel);
    for (SInt16 i : {box, soft, hard}) EXPECT_FALSE(VYIsDialogItemHidden(record->dialog, i)) << i;
    // Showing the panel must not bring back the line at box + 1 or the title at box + 3, though
    // their numbers lie within the panel's range.
    for (SInt16 i : {SInt16(box + 1), SInt16(box + 3)}) EXPECT_TRUE(VYIsDialogItemHidden(record->dialog, i)) << i;
    Rect r{};
    VYGetDialogItem(record->dialog, soft, nullptr, &r, nullptr);
    // Hidden items are moved out past kVYHiddenItemEdge. A left edge below it shows that the check
    // box really came back to its place.
    EXPECT_LT(r.left, kVYHiddenItemEdge);
    // Going back to the first panel must hide the box together with its items again.
    SelectSubGroup(record->dialog, record, 0);
    for (SInt16 i : {box, soft, hard}) EXPECT_TRUE(VYIsDialogItemHidden(record->dialog, i)) << i;
    VYSetGestalt(FourCC("appr"), 0);
}

}  // namespace

// Every registered effect's parameter set (its defaults), shown in its dialog and confirmed without a
// change, comes back equal. (Colour defaults shorter than a colour come back in the 6-byte form.)
TEST_F(ParameterDialog, EveryRegisteredEffectsParametersComeBackUnchanged) {
    std::vector<VYAtomContainer> descriptions = RegisteredDescriptions();
    ASSERT_GE(descriptions.size(), 20u);
    handles = LiveHandleCount();  // opening the effects loaded resources that stay loaded
    ptrs = LivePtrCount();
    int compared = 0;
    for (size_t n = 0; n < descriptions.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "effect " << n);
        VYAtomContainer d = descriptions[n];
        if (!Complete(d)) continue;
        VYAtomContainer values = nullptr, before = nullptr;
        VYNewAtomContainer(&values);
        // Fills the empty set with the description's defaults, so the dialog starts from a value
        // for each parameter that has one.
        ASSERT_EQ(DefaultMissingItems(nullptr, d, values), kErrNone);
        // The copy is what the result is compared with. It has to be made before the dialog opens,
        // as the dialog writes into the original.
        ASSERT_EQ(VYCopyAtom(values, 0, &before), kErrNone);
        // Adjusts the copy and not the set the dialog gets: a colour default of 4 bytes is
        // lengthened to 6 with zeros, the form in which the dialog gives it back.
        VYWalkParamItems(d, 0, [](VYAtomContainer c, const VYParamItem& it, int, void* ctx) -> VYStatus {
            OSType dataType = 0;
            VYParamItemType t{};
            VYReadParamItemType(c, it, &t);
            if (VYReadParamDataType(c, it, &dataType) != kErrNone || dataType != kVYParamDataColour) return kErrNone;
            auto set = static_cast<VYAtomContainer>(ctx);
            const VYAtom v = VYFindChildByID(set, 0, t.valueType, t.valueID, nullptr);
            int32_t size = 0;
            Ptr p = nullptr;
            if (v && VYGetAtomDataPtr(set, v, &size, &p) == kErrNone && size < 6) {
                // The bytes are copied out first, because p points into the container and the atom
                // is about to be resized there.
                Bytes b(p, p + size);
                b.resize(6, 0);
                VYSetAtomData(set, v, 6, b.data());
            }
            return kErrNone;
        }, before);
        ASSERT_EQ(ImageCodecCreateStandardParameterDialog(base, d, values, 0, nullptr, 0, &record), kErrNone);
        // Makes the dialog write its values into the set while it is still open, so the comparison
        // does not depend on the dismissal.
        EXPECT_EQ(ImageCodecStandardParameterDialogDoAction(base, record, 1, nullptr), kErrNone);
        EXPECT_EQ(EqualAtoms(before, 0, values, 0), 1);
        ++compared;
        ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
        VYDisposeAtomContainer(values);
        VYDisposeAtomContainer(before);
    }
    // Incomplete descriptions are skipped above, so this makes sure enough of them really went
    // through the comparison.
    EXPECT_GT(compared, 15);
    EXPECT_EQ(LiveHandleCount(), handles);
    EXPECT_EQ(LivePtrCount(), ptrs);
    for (VYAtomContainer d : descriptions) VYDisposeAtomContainer(d);
    // The descriptions counted at the top of the test are gone now, so TearDown gets counts
    // without them.
    handles = LiveHandleCount();
    ptrs = LivePtrCount();
}
