// The parameter dialog's preset panel over seven presets of one long parameter: the layout (rows,
// columns, the scroll bar's range and width, at least one cell in a small area), clicks (a cell applies its
// settings, the right margin the last column, an empty cell and the selected preset nothing), scrolling by
// rows and pages, and the preset the current values match.
#include "effects/dialog/presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/parameter_dialog.h"
#include "effects/dialog/parameter_events.h"
#include "effects/dialog/parameter_values.h"
#include "effects/framework/effect_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

using Bytes = std::vector<uint8_t>;
Bytes BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
constexpr OSType kValue = FourCC("lval");

VYAtom Add(VYAtomContainer c, VYAtom parent, OSType type, VYAtomID id, const Bytes& data = {}) {
    VYAtom a = 0;
    EXPECT_EQ(VYInsertChild(c, parent, type, id, 0, int32_t(data.size()), data.empty() ? nullptr : data.data(), &a),
              kErrNone);
    return a;
}

// One long field (0 to 100) and `presets` presets, preset i setting the value 10 i.
VYAtomContainer Describe(int presets) {
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    Bytes t = BE32(kValue);
    for (const Bytes& b : {BE32(1), BE32(kVYParamTypeNotInterpolated)}) t.insert(t.end(), b.begin(), b.end());
    t.push_back(5);
    for (char ch : std::string("Value")) t.push_back(uint8_t(ch));
    t.resize(kVYParamItemTypeBytes, 0);
    Add(c, 0, kVYParamTypeAtom, 1, t);
    Bytes b = BE32(kVYParamKindLong);
    b.resize(8, 0);
    Add(c, 0, kVYParamBehaviourAtom, 1, b);
    Add(c, 0, kVYParamDataAtom, 1, BE32(kVYParamDataLong));
    Bytes range = BE32(0);
    for (const Bytes& x : {BE32(100), BE32(1), BE32(0)}) range.insert(range.end(), x.begin(), x.end());
    Add(c, 0, kVYParamRangeAtom, 1, range);
    Add(c, 0, kVYParamDefaultAtom, 1, BE32(0));
    for (int i = 1; i <= presets; ++i) {
        const VYAtom p = Add(c, 0, kVYParamPresetAtom, i);
        const std::string name = "Preset " + std::to_string(i);
        Bytes n{uint8_t(name.size())};
        n.insert(n.end(), name.begin(), name.end());
        Add(c, p, kVYParamPresetNameAtom, 1, n);
        const VYAtom s = Add(c, p, kVYParamPresetSettingsAtom, 1);
        Add(c, s, kValue, 1, BE32(uint32_t(10 * i)));
    }
    return c;
}

class Presets : public ::testing::Test {
  protected:
    void SetUp() override {
        VistrelInitialize();
        VYResetHostSettings();
        base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
        ASSERT_NE(base, nullptr);
        static const bool warmed = [this] {
            VYAtomContainer d = Describe(1);
            VYParameterDialog warm = nullptr;
            const bool built = ImageCodecCreateStandardParameterDialog(base, d, nullptr, 0, nullptr, 0, &warm) == kErrNone;
            if (warm) ImageCodecDismissStandardParameterDialog(base, warm);
            VYDisposeAtomContainer(d);
            return built;
        }();
        ASSERT_TRUE(warmed);
        handles = LiveHandleCount();
        ptrs = LivePtrCount();
    }
    void TearDown() override {
        if (record) ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
        VYDisposeAtomContainer(description);
        EXPECT_EQ(LiveHandleCount(), handles);
        EXPECT_EQ(LivePtrCount(), ptrs);
        CloseComponent(base);
        VYResetHostSettings();
    }
    void Build(int presets) {
        if (record) ImageCodecDismissStandardParameterDialog(base, record);
        record = nullptr;
        VYDisposeAtomContainer(description);
        description = Describe(presets);
        ASSERT_EQ(ImageCodecCreateStandardParameterDialog(base, description, nullptr, 0, nullptr, 0, &record), kErrNone);
        HiliteWindow(GetDialogWindow(record->dialog), true);  // the active window: its scroll bar is not dimmed
        SetPortWindowPort(GetDialogWindow(record->dialog));
        GetFontInfo(&font);
        cellHeight = SInt16(2 * (font.ascent + font.descent) + 73);
    }
    // An area with room for rows x columns cells (and a scroll bar) and a little more.
    Rect Area(int rows, int columns) const {
        return Rect{10, 10, SInt16(10 + 2 + 6 + rows * cellHeight + 5), SInt16(10 + 6 + 16 + columns * 92 + 10)};
    }
    VYStatus Click(Point local) {
        SetPortWindowPort(GetDialogWindow(record->dialog));
        LocalToGlobal(&local);
        EventRecord e{1, 0, 0, local, 0};
        return ClickPresetPanel(&e, record);
    }
    Point CellMiddle(int row, int column) const {
        const Rect& p = record->presetPanelRect;
        return Point{SInt16(p.top + 3 + row * cellHeight + cellHeight / 2), SInt16(p.left + 3 + column * 92 + 46)};
    }
    std::string Field() const {
        Str255 t{};
        VYGetDialogItemText(record->dialog, SInt16(VYParamBookkept(record->description, FourCC("atom"), 1)), t);
        return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
    }

    ComponentInstance base = nullptr;
    VYParameterDialog record = nullptr;
    VYAtomContainer description = nullptr;
    FontInfo font{};
    SInt16 cellHeight = 0;
    size_t handles = 0, ptrs = 0;
};

TEST_F(Presets, LayoutAndTheScrollBar) {
    struct Case {
        int presets;
        Rect area;
        SInt16 rows, columns;
        bool scroll;
        SInt32 maximum;
    };
    Build(1);
    const std::vector<Case> cases = {
        {7, Area(2, 3), 2, 3, true, 1},   // seven in two rows of three: one more row
        {6, Area(2, 3), 2, 3, false, 0},  // six fit
        {20, Area(2, 3), 2, 3, true, 5},
        {3, Rect{0, 0, 20, 20}, 1, 1, true, 2},  // smaller than a cell: still one row and one column
    };
    SInt16 widthWithout = 0, widthWith = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.presets << " presets");
        Build(c.presets);
        EXPECT_EQ(record->presetCount, c.presets);
        VYLayOutPresetPanel(record, c.area, font);
        EXPECT_EQ(record->presetRows, c.rows);
        EXPECT_EQ(record->presetColumns, c.columns);
        EXPECT_EQ(record->presetScrollBar != 0, c.scroll);
        EXPECT_EQ(record->presetScrollMaximum, c.maximum);
        if (c.presets == 7) widthWith = SInt16(record->presetPanelRect.right - record->presetPanelRect.left);
        if (c.presets == 6) widthWithout = SInt16(record->presetPanelRect.right - record->presetPanelRect.left);
    }
    EXPECT_EQ(widthWith - widthWithout, 16);
}

TEST_F(Presets, ClicksApplyTheirSettings) {
    Build(7);
    record->area = Area(2, 3);
    DrawPresetPanel(record);
    ASSERT_EQ(record->presetColumns, 3);
    // A cell applies its preset's settings.
    EXPECT_EQ(Click(CellMiddle(0, 1)), 1);
    EXPECT_EQ(record->selectedPreset, 2);
    EXPECT_EQ(Field(), "20");
    // Clicking the selected preset again does not apply it again.
    VYSetDialogItemText(record->dialog, SInt16(VYParamBookkept(record->description, FourCC("atom"), 1)),
                        reinterpret_cast<ConstStringPtr>("\x02" "55"));
    EXPECT_EQ(Click(CellMiddle(0, 1)), 1);
    EXPECT_EQ(Field(), "55");
    // The scroll bar is a plain scroll bar control of range 0-1 at the panel's right edge.
    const Rect& s = record->presetScrollRect;
    VYControlHandle bar = record->presetScrollControl;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetControlMaximum(bar), 1);
    Rect bounds{};
    GetControlBounds(bar, &bounds);
    EXPECT_TRUE(EqualRect(&bounds, &s));
    // Dimmed with its window, a click on its arrow scrolls nothing.
    HiliteWindow(GetDialogWindow(record->dialog), false);
    DrawPresetPanel(record);
    EXPECT_EQ(Click(Point{SInt16(s.bottom - 4), SInt16(s.left + 8)}), 1);
    EXPECT_EQ(record->presetScrollValue, 0);
    HiliteWindow(GetDialogWindow(record->dialog), true);
    DrawPresetPanel(record);
    // Scrolled down a row (the down arrow), the second row shows presets 7, 8, 9: an empty cell does nothing.
    EXPECT_EQ(Click(Point{SInt16(s.bottom - 4), SInt16(s.left + 8)}), 1);
    EXPECT_EQ(record->presetScrollValue, 1);
    EXPECT_EQ(GetControlValue(bar), 1);
    EXPECT_EQ(Click(CellMiddle(1, 1)), 1);
    EXPECT_EQ(record->selectedPreset, 2);
    EXPECT_EQ(Click(CellMiddle(1, 0)), 1);
    EXPECT_EQ(record->selectedPreset, 7);
    EXPECT_EQ(Field(), "70");
    // Pages and arrows stay in the range.
    PresetScrollAction(record, kVYPresetPageDown);
    EXPECT_EQ(record->presetScrollValue, 1);
    PresetScrollAction(record, kVYPresetPageUp);
    EXPECT_EQ(record->presetScrollValue, 0);
    PresetScrollAction(record, kVYPresetUpArrow);
    EXPECT_EQ(record->presetScrollValue, 0);
    // A click outside the area is not the panel's.
    EXPECT_EQ(Click(Point{SInt16(record->area.bottom + 20), record->area.left}), 0);

    // Without a scroll bar, the right margin beside the last column is that column.
    Build(6);
    record->area = Area(2, 3);
    DrawPresetPanel(record);
    ASSERT_EQ(record->presetScrollBar, 0);
    const Rect& p = record->presetPanelRect;
    EXPECT_EQ(Click(Point{SInt16(p.top + 10), SInt16(p.right - 2)}), 1);
    EXPECT_EQ(record->selectedPreset, 3);
    EXPECT_EQ(Field(), "30");
}

// Themed, the scroll bar is the live kind with the rows as its view size, and the panel follows its thumb
// while it is dragged; the plain one's panel follows at the release. Hidden on another sub-panel.
TEST_F(Presets, TheThumbScrollsThePanel) {
    for (const bool themed : {false, true}) {
        SCOPED_TRACE(themed ? "themed" : "plain");
        VYSetGestalt(FourCC("appr"), themed ? 1 : 0);
        Build(13);
        record->area = Area(2, 3);
        DrawPresetPanel(record);
        ASSERT_EQ(record->presetScrollMaximum, 3);
        VYControlHandle bar = record->presetScrollControl;
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(GetControlViewSize(bar), themed ? 2 : 0);
        // Themed, it is embedded in the anchor item's pane; plain, the anchor has no control.
        VYControlHandle anchor = nullptr;
        EXPECT_EQ(GetDialogItemAsControl(record->dialog, SInt16(record->baseItem), &anchor) == kErrNone, themed);
        EXPECT_EQ(VYGetControlEmbedder(bar), anchor);
        const Rect thumb = VYGetScrollBarThumb(bar);
        const Rect& s = record->presetScrollRect;
        const SInt16 track = SInt16(s.bottom - s.top - 32);
        EXPECT_EQ(thumb.bottom - thumb.top, themed ? std::max<int>(16, track * 2 / 5) : 16);
        // Grabbed in its middle and let go past the track's end: the last row.
        Point release{SInt16(s.bottom + 40), SInt16(s.left + 8)};
        SetPortWindowPort(GetDialogWindow(record->dialog));
        LocalToGlobal(&release);
        ASSERT_TRUE(VYPostEvent({kMouseUp, 0, 0, release, 0}));
        EXPECT_EQ(Click(Point{SInt16((thumb.top + thumb.bottom) / 2), SInt16(s.left + 8)}), 1);
        EXPECT_EQ(GetControlValue(bar), 3);
        EXPECT_EQ(record->presetScrollValue, 3);
        // A page up goes back by the rows shown.
        EXPECT_EQ(Click(Point{SInt16(s.top + 20), SInt16(s.left + 8)}), 1);
        EXPECT_EQ(record->presetScrollValue, 1);
    }
    VYSetGestalt(FourCC("appr"), 0);
}

TEST_F(Presets, TheSelectedPresetFollowsTheValues) {
    Build(7);
    record->selectedPreset = 0;
    const SInt16 field = SInt16(VYParamBookkept(record->description, FourCC("atom"), 1));
    VYSetDialogItemText(record->dialog, field, reinterpret_cast<ConstStringPtr>("\x02" "40"));
    DetermineSelectedPreset(record);
    EXPECT_EQ(record->selectedPreset, 4);
    // No preset of these values: the selection stays.
    VYSetDialogItemText(record->dialog, field, reinterpret_cast<ConstStringPtr>("\x02" "41"));
    DetermineSelectedPreset(record);
    EXPECT_EQ(record->selectedPreset, 4);
}

// The presets are the dialog's first sub-panel: its menu names it first, its items (none) hide the
// parameters, clicks through the event filter go to the panel, and the parameters' own sub-panel shows
// them with no preset selected.
TEST_F(Presets, TheFirstSubPanel) {
    Build(7);
    EXPECT_EQ(record->presetPanel, 1);
    VYMenuHandle menu = nullptr;
    ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(base, record, kVYParamActionGetSubPanelMenu, &menu), kErrNone);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(CountMenuItems(menu), 2);
    Str255 text{};
    GetMenuItemText(menu, 1, text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text + 1), text[0]), "Presets");
    SInt32 panel = 0;
    ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(base, record, kVYParamActionGetSubPanel, &panel), kErrNone);
    EXPECT_EQ(panel, 1);
    const SInt16 field = SInt16(VYParamBookkept(record->description, FourCC("atom"), 1));
    EXPECT_TRUE(VYIsDialogItemHidden(record->dialog, field));
    // An update draws the panel; a click in its second cell applies preset 2.
    EventRecord update{6, reinterpret_cast<uintptr_t>(record->dialog), 0, Point{0, 0}, 0};
    ImageCodecIsStandardParameterDialogEvent(base, &update, record);
    ASSERT_GT(record->presetColumns, 1);
    Point at = CellMiddle(0, 1);
    SetPortWindowPort(GetDialogWindow(record->dialog));
    LocalToGlobal(&at);
    EventRecord down{1, 0, 0, at, 0};
    EXPECT_EQ(ImageCodecIsStandardParameterDialogEvent(base, &down, record), kErrNone);
    EXPECT_EQ(record->selectedPreset, 2);
    EXPECT_EQ(Field(), "20");
    // The parameters' sub-panel.
    ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(base, record, kVYParamActionSelectSubPanel,
                                                        reinterpret_cast<void*>(intptr_t(2))),
              kErrNone);
    EXPECT_FALSE(VYIsDialogItemHidden(record->dialog, field));
    EXPECT_EQ(record->selectedPreset, 0);
    // Back on the presets, the selection follows the values again.
    ASSERT_EQ(ImageCodecStandardParameterDialogDoAction(base, record, kVYParamActionSelectSubPanel,
                                                        reinterpret_cast<void*>(intptr_t(1))),
              kErrNone);
    EXPECT_EQ(record->selectedPreset, 2);
}

}  // namespace
