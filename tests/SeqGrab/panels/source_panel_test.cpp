// The source panels: rows from device lists (hidden single inputs, unavailable devices, lists that do
// not fit their handles) and, on sound channels over virtual sound input drivers, the list in a dialog
// stepped by arrows and clicks: device rows expand and collapse without moving the selection, the
// holder's collapse is refused, a re-install lists each input once, and the saved input source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "SeqGrab/panels/source/sg_source_panel.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/lists.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/sound/sound_input.h"
#include "tests/support/sg_fixture.h"

namespace {

struct Device {
    std::string name;
    int32_t flags;
    std::vector<std::string> inputs;  // empty: no input list
    int16_t selectedInput;
};

void Name(uint8_t* out, const std::string& s) {
    out[0] = static_cast<uint8_t>(s.size());
    std::memcpy(out + 1, s.data(), s.size());
}

// A device list as channels make it; `claimed` overrides the device count.
SGDeviceList MakeList(const std::vector<Device>& devices, int16_t selected, int claimed = -1) {
    auto list = reinterpret_cast<SGDeviceList>(
        NewHandleClear(kSGDeviceListHeaderSize + static_cast<Size>(devices.size() * sizeof(SGDeviceName))));
    (**list).count = static_cast<int16_t>(claimed >= 0 ? claimed : static_cast<int>(devices.size()));
    (**list).selectedIndex = selected;
    for (size_t i = 0; i < devices.size(); ++i) {
        SGDeviceName& e = (**list).entry[i];
        Name(e.name, devices[i].name);
        e.flags = devices[i].flags;
        if (devices[i].inputs.empty()) continue;
        const size_t n = devices[i].inputs.size();
        auto inputs = reinterpret_cast<SGDeviceInputList>(
            NewHandleClear(kSGDeviceInputListHeaderSize + static_cast<Size>(n * sizeof(SGDeviceInputName))));
        (**inputs).count = static_cast<int16_t>(n);
        (**inputs).selectedIndex = devices[i].selectedInput;
        for (size_t k = 0; k < n; ++k) Name((**inputs).entry[k].name, devices[i].inputs[k]);
        (**list).entry[i].inputs = inputs;
    }
    return list;
}
void DisposeList(SGDeviceList list, size_t devices) {
    for (size_t i = 0; i < devices; ++i) DisposeHandle(reinterpret_cast<Handle>((**list).entry[i].inputs));
    DisposeHandle(reinterpret_cast<Handle>(list));
}

std::string Rows(const std::vector<SourceListRow>& rows) {
    std::string s;
    for (const SourceListRow& r : rows)
        s += std::to_string(r.state) + (r.selectable ? "s" : "-") + (r.selected ? "*" : "") + r.text + "#" +
             std::to_string(r.inputNumber) + " ";
    return s;
}

TEST(SourceRows, FromDeviceLists) {
    struct Case {
        const char* what;
        std::vector<Device> devices;
        int16_t selected;
        std::string rows;
    };
    const Case cases[] = {
        {"one input of the device's own name is one plain row selecting input 1",
         {{"Camera", 0, {"CAMERA"}, 0}}, 0, "0s*CAMERA#1 "},
        {"an unavailable device is a plain row that cannot be chosen",
         {{"Gone", kSGDeviceNameUnavailable, {"A", "B"}, 0}}, -1, "0-Gone#0 "},
        {"an available device without inputs is plain too", {{"Bare", 0, {}, 0}}, -1, "0-Bare#0 "},
        {"inputs under their device, the list's selection marked",
         {{"Desk", 0, {"Line", "Mic"}, 1}, {"Dock", 0, {"Front"}, 0}}, 0,
         "3sDesk#0 1sLine#1 1s*Mic#2 3sDock#0 1sFront#1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SGDeviceList list = MakeList(c.devices, c.selected);
        std::vector<SourceListRow> rows;
        EXPECT_TRUE(SGSourceRowsFromDeviceList(list, &rows));
        EXPECT_EQ(Rows(rows), c.rows);
        DisposeList(list, c.devices.size());
    }
}

// Counts past their handles give no rows at all.
TEST(SourceRows, ListsThatDoNotFitTheirHandles) {
    const std::vector<Device> devices{{"Desk", 0, {"Line", "Mic"}, 0}};
    SGDeviceList list = MakeList(devices, 0, 2);
    std::vector<SourceListRow> rows{SourceListRow{}};
    EXPECT_FALSE(SGSourceRowsFromDeviceList(list, &rows));
    EXPECT_TRUE(rows.empty());
    (**list).count = 1;
    (**(**list).entry[0].inputs).count = 3;
    EXPECT_FALSE(SGSourceRowsFromDeviceList(list, &rows));
    (**(**list).entry[0].inputs).count = 2;
    EXPECT_TRUE(SGSourceRowsFromDeviceList(list, &rows));
    EXPECT_EQ(rows.size(), 3u);
    DisposeList(list, 1);
}

TEST(SourceRows, ShownRowsLeaveOutCollapsedInputs) {
    std::vector<SourceListRow> rows(6);
    rows[0].state = kSourceRowCollapsed;
    rows[0].childCount = 2;
    rows[3].state = kSourceRowExpanded;
    rows[3].childCount = 2;
    EXPECT_EQ(SGSourceShownRows(rows), (std::vector<int32_t>{0, 3, 4, 5}));
}

constexpr OSType kSoundChannelType = FourCC("soun");

class SoundSource : public SGFixture {
  protected:
    void TearDown() override {
        if (panel) {
            if (dialog) SGPanelRemove(panel, sound, dialog, 0);
            CloseComponent(panel);
        }
        if (dialog) VYCloseDialog(dialog);
        if (sound) SGDisposeChannel(grabber, sound);
        SGFixture::TearDown();
        VYRemoveVirtualSoundInputs();
    }
    void Open(OSType channelType = kSoundChannelType) {
        for (const char* d : {"name=Desk,sources=Line|Mic", "name=Dock,sources=Front|Back", "name=Gone,sources=-Dead"})
            ASSERT_EQ(VYAddVirtualSoundInput(std::string("classic:tone:440@22050/1,stepped=1,") + d), kErrNone);
        ASSERT_EQ(StatusOf(SGNewChannel(grabber, FourCC("soun"), &sound)), kErrNone);
        ComponentDescription looking{kSeqGrabPanelType, channelType, FourCC("ssrc"), 0, 0};
        Component c = FindNextComponent(nullptr, &looking);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(OpenAComponent(c, &panel), kErrNone);
        SGPanelSetGrabber(panel, grabber);
    }
    void Install() {
        Handle items = nullptr;
        ASSERT_EQ(StatusOf(SGPanelGetDitl(panel, &items)), kErrNone);
        if (!dialog) dialog = VYNewDialogFromItems(items);
        DisposeHandle(items);
        ASSERT_NE(dialog, nullptr);
        ShowWindow(GetDialogWindow(dialog));
        ASSERT_EQ(StatusOf(SGPanelInstall(panel, sound, dialog, 0)), kErrNone);
        list = SGSourcePanelInstalledList(false);
        ASSERT_NE(list, nullptr);
    }
    void Remove() {
        ASSERT_EQ(StatusOf(SGPanelRemove(panel, sound, dialog, 0)), kErrNone);
        EXPECT_EQ(SGSourcePanelInstalledList(false), nullptr);
        list = nullptr;
    }
    SInt16 Count() {
        Rect b{};
        GetListDataBounds(list, &b);
        return b.bottom;
    }
    SInt16 Selected() {
        Point cell{0, 0};
        return LGetSelect(true, &cell, list) ? cell.v : SInt16(-1);
    }
    void Send(uint16_t what, uintptr_t message, Point where = {}) {
        EventRecord e{};
        e.what = what;
        e.message = message;
        e.where = where;
        int16_t hit = 0;
        Boolean handled = true;
        EXPECT_EQ(StatusOf(SGPanelEvent(panel, sound, dialog, 0, &e, &hit, &handled)), kErrNone);
        EXPECT_FALSE(handled);
    }
    void Key(UInt8 code) { Send(kKeyDown, static_cast<uintptr_t>(code) << 8); }
    // A click on a row of the list: down here, the release waiting in the queue.
    void Click(SInt16 row) {
        Rect view{};
        GetListViewBounds(list, &view);
        Point cell{};
        GetListCellSize(list, &cell);
        Point p{static_cast<SInt16>(view.top + (row - VYGetListTop(list)) * cell.v + cell.v / 2),
                static_cast<SInt16>(view.left + 30)};
        GrafPtr saved = nullptr;
        GetPort(&saved);
        SetPort(reinterpret_cast<GrafPtr>(GetDialogPort(dialog)));
        LocalToGlobal(&p);
        SetPort(saved);
        EventRecord up{};
        up.what = kMouseUp;
        up.where = p;
        ASSERT_TRUE(VYPostEvent(up));
        Send(kMouseDown, 0, p);
    }
    std::string Driver() {
        Str255 name{};
        SGGetChannelDeviceAndInputNames(sound, name, nullptr, nullptr);
        return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
    }
    SInt16 Source() {
        SInt16 s = 0;
        SPBGetDeviceInfo(SGGetSoundInputDriver(sound), kVYSIInputSource, &s);
        return s;
    }

    SGChannel sound = nullptr;
    ComponentInstance panel = nullptr;
    DialogRef dialog = nullptr;
    ListHandle list = nullptr;
};

// Desk, Line, Mic, Dock, Front, Back, Gone (greyed).
TEST_F(SoundSource, ArrowsClicksAndReinstall) {
    Open();
    Install();
    EXPECT_EQ(Count(), 7);
    EXPECT_EQ(Selected(), 1);
    Key(125);
    EXPECT_EQ(Selected(), 2);
    EXPECT_EQ(Source(), 2);
    // Down again passes over the Dock device row.
    Key(125);
    EXPECT_EQ(Selected(), 4);
    EXPECT_EQ(Driver(), "Dock");
    EXPECT_EQ(Source(), 1);
    Key(125);
    EXPECT_EQ(Selected(), 5);
    // The greyed device is passed over and the list ends: the selection stays.
    Key(125);
    EXPECT_EQ(Selected(), 5);
    Key(126);
    EXPECT_EQ(Selected(), 4);
    // Collapsing Desk moves the selection up with its row; collapsing Dock, which holds it, is refused.
    Click(0);
    EXPECT_EQ(Count(), 5);
    EXPECT_EQ(Selected(), 2);
    Click(1);
    EXPECT_EQ(Count(), 5);
    EXPECT_EQ(Selected(), 2);
    EXPECT_EQ(Driver(), "Dock");
    // Installed again: Desk stays collapsed and its inputs are not listed; expanding lists them once.
    // A sound panel keeps the first install's marks, so the list selects Line, hidden now: nothing.
    Remove();
    Install();
    EXPECT_EQ(Count(), 5);
    EXPECT_EQ(Selected(), -1);
    Click(0);
    EXPECT_EQ(Count(), 7);
    EXPECT_EQ(Selected(), -1);
    Click(0);
    Click(0);
    EXPECT_EQ(Count(), 7);
    // A click on an input row chooses it.
    Click(1);
    EXPECT_EQ(Driver(), "Desk");
    EXPECT_EQ(Source(), 1);
    EXPECT_EQ(Selected(), 1);
}

TEST_F(SoundSource, SettingsOfTheInputSource) {
    Open();
    Install();
    Key(125);
    ASSERT_EQ(Source(), 2);
    UserData ud = nullptr;
    ASSERT_EQ(StatusOf(SGPanelGetSettings(panel, sound, &ud, 0)), kErrNone);
    Key(126);
    ASSERT_EQ(Source(), 1);
    EXPECT_EQ(StatusOf(SGPanelSetSettings(panel, sound, ud, 0)), kErrNone);
    EXPECT_EQ(Source(), 2);
    DisposeUserData(ud);
    // Without 'sinp' nothing is restored, and that is no error.
    ASSERT_EQ(NewUserData(&ud), kErrNone);
    EXPECT_EQ(StatusOf(SGPanelSetSettings(panel, sound, ud, 0)), kErrNone);
    EXPECT_EQ(Source(), 2);
    // A source the driver does not have is its error.
    uint8_t b[2];
    StoreBE16(b, 9);
    SetUserDataItem(ud, b, 2, FourCC("sinp"), 1);
    EXPECT_EQ(StatusOf(SGPanelSetSettings(panel, sound, ud, 0)), kErrParam);
    DisposeUserData(ud);
}

// The rows as the dialog layer records them: texts (greyed for rows that cannot be chosen), the list
// box frame, and with an appearance above 1.1 the theme's disclosure buttons with the state they turn
// from; without it, no theme buttons (the panel's own triangles).
TEST_F(SoundSource, RecordedRowsAndDisclosure) {
    Open();
    auto texts = [] {
        std::vector<std::string> out;
        for (const VYDrawnRecord& r : VYGetDrawnRecords())
            if (r.kind == VYDrawnRecord::kText) out.push_back(r.text + (r.dimmed ? " (dim)" : ""));
        return out;
    };
    auto buttons = [] {
        std::vector<std::pair<SInt16, SInt16>> out;
        for (const VYDrawnRecord& r : VYGetDrawnRecords())
            if (r.kind == VYDrawnRecord::kThemeButton) out.push_back({r.value, r.previous});
        return out;
    };
    VYClearDrawnRecords();
    Install();
    Send(kUpdateEvt, reinterpret_cast<uintptr_t>(GetDialogWindow(dialog)));
    const std::vector<std::string> shown = texts();
    for (const char* t : {"Desk", "Line", "Mic", "Dock", "Front", "Back"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), t), shown.end()) << t;
    EXPECT_TRUE(std::any_of(VYGetDrawnRecords().begin(), VYGetDrawnRecords().end(),
                            [](const VYDrawnRecord& r) { return r.kind == VYDrawnRecord::kListBoxFrame; }));
    // Without an appearance above 1.1 the panel draws its own triangles: no theme buttons. Collapsing
    // Dock brings the greyed row into view.
    VYClearDrawnRecords();
    Click(3);
    EXPECT_EQ(Count(), 5);
    EXPECT_TRUE(buttons().empty());
    const std::vector<std::string> after = texts();
    EXPECT_NE(std::find(after.begin(), after.end(), "Gone (dim)"), after.end());
    // With one, Dock's button is drawn expanded, turning from the collapsed state it was drawn in.
    VYSetGestalt(FourCC("apvr"), 0x0110);
    VYClearDrawnRecords();
    Click(3);
    EXPECT_EQ(Count(), 7);
    const auto drawn = buttons();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), std::pair<SInt16, SInt16>{6 * 256 + 1, 0}), drawn.end());
    VYUndefineGestalt(FourCC("apvr"));
}

// On an 'audi' panel the choice moves the marks and no settings are kept.
TEST_F(SoundSource, AudioPanelKeepsNoSettings) {
    Open(FourCC("audi"));
    Install();
    Key(125);
    Key(125);
    EXPECT_EQ(Driver(), "Dock");
    UserData ud = nullptr;
    ASSERT_EQ(StatusOf(SGPanelGetSettings(panel, sound, &ud, 0)), kErrNone);
    EXPECT_EQ(GetNextUserDataType(ud, 0), 0u);
    EXPECT_EQ(StatusOf(SGPanelSetSettings(panel, sound, ud, 0)), kErrNone);
    DisposeUserData(ud);
    Str255 title{};
    EXPECT_EQ(StatusOf(SGPanelGetTitle(panel, title)), kErrParam);
}

}  // namespace

namespace {

// The video source panel on a pattern camera of two inputs: it has neither a phase-locked loop nor more
// than one standard, so the pop-up, the filter buttons and their labels are hidden.
class VideoSource : public SGFixture {
  protected:
    void TearDown() override {
        if (panel) {
            if (dialog) SGPanelRemove(panel, video, dialog, 0);
            CloseComponent(panel);
        }
        if (dialog) VYCloseDialog(dialog);
        SGFixture::TearDown();
    }
    void Install() {
        video = AddCameraChannel("pattern:320x240@30,inputs=2");
        ASSERT_NE(video, nullptr);
        ComponentDescription looking{kSeqGrabPanelType, FourCC("vide"), FourCC("vsrc"), 0, 0};
        Component c = FindNextComponent(nullptr, &looking);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(OpenAComponent(c, &panel), kErrNone);
        SGPanelSetGrabber(panel, grabber);
        Handle items = nullptr;
        ASSERT_EQ(StatusOf(SGPanelGetDitl(panel, &items)), kErrNone);
        dialog = VYNewDialogFromItems(items);
        DisposeHandle(items);
        ShowWindow(GetDialogWindow(dialog));
        ASSERT_EQ(StatusOf(SGPanelInstall(panel, video, dialog, 0)), kErrNone);
    }
    int16_t Input() {
        ComponentInstance vd = nullptr;
        SGGetVideoDigitizerComponent(video, &vd);
        int16_t input = -1;
        VDGetInput(vd, &input);
        return input;
    }

    SGChannel video = nullptr;
    ComponentInstance panel = nullptr;
    DialogRef dialog = nullptr;
};

TEST_F(VideoSource, InputsStandardAndFilter) {
    Install();
    ListHandle list = SGSourcePanelInstalledList(true);
    ASSERT_NE(list, nullptr);
    Rect b{};
    GetListDataBounds(list, &b);
    EXPECT_EQ(b.bottom, 3);  // the camera and its two inputs
    // The standard is an input's: hidden on the camera's row. The camera's inputs have a filter type.
    for (SInt16 item = 2; item <= 3; ++item) EXPECT_TRUE(VYIsDialogItemHidden(dialog, item)) << item;
    for (SInt16 item = 4; item <= 6; ++item) EXPECT_FALSE(VYIsDialogItemHidden(dialog, item)) << item;
    EXPECT_FALSE(VYIsDialogItemHidden(dialog, 1));
    // Down: the second input.
    EventRecord key{};
    key.what = kKeyDown;
    key.message = static_cast<uintptr_t>(125) << 8;
    int16_t hit = 0;
    Boolean handled = true;
    SGPanelEvent(panel, video, dialog, 0, &key, &hit, &handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(Input(), 1);
    // The settings hold the input, the standard and the filter type.
    UserData ud = nullptr;
    ASSERT_EQ(StatusOf(SGPanelGetSettings(panel, video, &ud, 0)), kErrNone);
    EXPECT_EQ(CountUserDataType(ud, FourCC("vinp")), 1);
    EXPECT_EQ(CountUserDataType(ud, FourCC("vstd")), 1);
    EXPECT_EQ(CountUserDataType(ud, FourCC("vflt")), 1);
    key.message = static_cast<uintptr_t>(126) << 8;
    SGPanelEvent(panel, video, dialog, 0, &key, &hit, &handled);
    EXPECT_EQ(Input(), 0);
    EXPECT_EQ(StatusOf(SGPanelSetSettings(panel, video, ud, 0)), kErrNone);
    EXPECT_EQ(Input(), 1);
    DisposeUserData(ud);
    // Settings of the filter type alone leave the video rectangle where it is.
    const Rect part{10, 10, 110, 150};
    ASSERT_EQ(StatusOf(SGSetVideoRect(video, &part)), kErrNone);
    ASSERT_EQ(NewUserData(&ud), kErrNone);
    uint8_t one[2] = {0, 1};
    SetUserDataItem(ud, one, 2, FourCC("vflt"), 1);
    EXPECT_EQ(StatusOf(SGPanelSetSettings(panel, video, ud, 0)), kErrNone);
    Rect now{};
    SGGetVideoRect(video, &now);
    EXPECT_TRUE(EqualRect(&now, &part));
    DisposeUserData(ud);
}

// Two open panels share the standard menu: closing one leaves it for the other.
TEST_F(VideoSource, StandardMenuOutlivesAnotherPanel) {
    Install();
    ComponentInstance other = nullptr;
    ASSERT_EQ(OpenAComponent(GetComponentOfInstance(panel), &other), kErrNone);
    CloseComponent(other);
    VYControlHandle popup = nullptr;
    GetDialogItemAsControl(dialog, 3, &popup);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetControlPopupMenuHandle(popup), GetMenuHandle(-19191));
    EXPECT_NE(GetMenuHandle(-19191), nullptr);
    SGPanelItem(panel, video, dialog, 0, 3);
}

}  // namespace
