// The grabber's settings dialog run headless through scripts: its life from the call to the return,
// the panel protocol each panel hears, switching with validation, Cancel restoring every visited
// panel, the remembered position, and the tabs built from the panels' groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SeqGrab/grabber/dialog/sg_dialog.h"
#include "SeqGrab/grabber/sg_internal.h"
#include "host/atoms/framework_preferences.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "tests/support/sg_fixture.h"
#include "tests/support/sg_test_panel.h"

namespace {

using Log = std::vector<std::string>;

// Gives a panel with two items in both layouts: bounds 100 x 50 in `ditl` and 300 x 60 in `dito`.
// The log tests look for the name as the start of the panel's lines, and the cached-size test
// counts on the width of 100.
SGTestDialogPanelSetup Panel(const std::string& name, OSType manufacturer, uint32_t flags = 0) {
    SGTestDialogPanelSetup s;
    s.name = name;
    s.manufacturer = manufacturer;
    s.flags = flags;
    s.ditl = SGTestItemList({{0, 0, 20, 100}, {30, 0, 50, 80}});
    s.dito = SGTestItemList({{0, 0, 20, 300}, {40, 0, 60, 280}});
    return s;
}

// `Str255` carries its length in the first byte and has no terminator to rely on, so the text is
// taken from `t + 1` with `t[0]` as the count.
std::string Text(VYMenuHandle menu, SInt16 item) {
    Str255 t{};
    GetMenuItemText(menu, item, t);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}
// Menu items count from 1. A null menu gives an empty list, because the loop condition tests
// `menu` before counting its items.
std::vector<std::string> Items(VYMenuHandle menu) {
    std::vector<std::string> out;
    for (SInt16 k = 1; menu && k <= CountMenuItems(menu); ++k) out.push_back(Text(menu, k));
    return out;
}
// Picks one speaker's lines out of the shared log, in order and with the prefix cut off. `rfind`
// from position 0 can match nowhere but at the start. Callers pass the name with its trailing
// space, so "Alpha Install 7" comes back as "Install 7".
Log Only(const Log& log, const std::string& prefix) {
    Log out;
    for (const std::string& s : log)
        if (s.rfind(prefix, 0) == 0) out.push_back(s.substr(prefix.size()));
    return out;
}

// Each test registers its panels with `Add`, then calls `Run`, which stays inside
// `SGSettingsDialog` until the script has closed the dialog. The observer is called from within
// that call, so lambdas may capture the test's locals by reference.
class SettingsDialog : public SGFixture {
  protected:
    void SetUp() override {
        SGFixture::SetUp();
        // The dialog's position is also kept in the host preferences, so one left by an earlier
        // test could decide where this test's dialog opens.
        VYResetVistrelPreferenceData();
        channel = AddChannel(&state);
        ASSERT_NE(state, nullptr);
        // The channel's list has exactly one item. With the 6 frame items before it, a panel's own
        // items start after 7, which is where every "Install 7" and "Remove 7" below comes from; a
        // second item here would change them all.
        state->ditl = SGTestItemList({{0, 0, 60, 80}});
        state->title = "Preview";
        state->settings = {'c', '0'};
    }
    void TearDown() override {
        // The observer holds `this` and the script is owned by the fixture, so both are unhooked
        // before the script is disposed. The panels go before the base class tears down the
        // environment they were registered in.
        VYSetDialogScriptObserver(nullptr, nullptr);
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(script);
        VYSetCurrentKeyModifiers(0);
        VYResetVistrelPreferenceData();
        panels.clear();
        SGFixture::TearDown();
    }
    // The vector owns the panel; the returned pointer stays good until `panels.clear()`, even when
    // later calls make the vector grow, because it holds pointers and not the panels themselves.
    RegisteredSGTestDialogPanel* Add(SGTestDialogPanelSetup setup, OSType subType = kSGTestChannelSubType) {
        panels.push_back(std::make_unique<RegisteredSGTestDialogPanel>(subType, std::move(setup), &log));
        return panels.back().get();
    }
    // Runs the dialog through the script; `each` sees the dialog after every step.
    VYStatus Run(const std::string& text, std::function<void(DialogRef, size_t)> each = {}) {
        std::string error;
        VYDisposeDialogScript(script);
        // Cleared at once, so that a failed parse does not leave a disposed script for `TearDown`
        // to dispose again.
        script = nullptr;
        EXPECT_EQ(VYParseDialogScript(text, &script, &error), kErrNone) << error;
        VYSetDialogScript(script);
        // Replaced on every run, also by an empty function when `each` is left out. A lambda from
        // an earlier run, whose captures may be gone, is therefore not called again.
        observer = std::move(each);
        VYSetDialogScriptObserver(
            [](DialogRef d, size_t step, void* refCon) {
                // The observer hook takes a plain function, so the lambda captures nothing and
                // gets the fixture through `refCon`.
                auto* self = static_cast<SettingsDialog*>(refCon);
                self->dialog = d;
                if (self->observer) self->observer(d, step);
            },
            this);
        return StatusOf(SGSettingsDialog(grabber, channel, 0, nullptr, 0, nullptr, 0));
    }
    SGGlobals* Globals() { return static_cast<SGGlobals*>(GetComponentInstanceStorage(grabber)); }
    // The fields belong to the grabber and stay after the dialog closes: tests read `records`,
    // `summary` and `channel` from them once `Run` has returned.
    SGDialogFields* Fields() { return Globals()->dialogFields; }
    VYMenuHandle TabMenu() { return Fields()->tabs->tabMenu; }
    // The window's content rectangle in global coordinates, so its left and top can be compared
    // with what `MoveWindow` was given. It needs a dialog that is up, so it is called from
    // observers.
    Rect Content() {
        Rect r{};
        GetWindowBounds(GetDialogWindow(Fields()->dialog), kWindowContentRgn, &r);
        return r;
    }

    SGChannel channel = nullptr;
    SGTestChannelState* state = nullptr;
    Log log;
    std::vector<std::unique_ptr<RegisteredSGTestDialogPanel>> panels;
    VYDialogScript* script = nullptr;
    std::function<void(DialogRef, size_t)> observer;
    DialogRef dialog = nullptr;
};

// The script picks entry 2 of item 4, which switches from Alpha to Beta, and then presses OK. Each
// panel's log is searched for its install, and the calls right after it are checked by position,
// so a call added in between fails the test.
TEST_F(SettingsDialog, OkSwitchAndProtocolInOrder) {
    auto* a = Add(Panel("Alpha", FourCC("alph")));
    auto* b = Add(Panel("Beta", FourCC("beta")));
    a->state.settings = {'a'};
    b->state.settings = {'b'};
    std::vector<std::string> tabs;
    const VYStatus err = Run("popup 4 2\nok", [&](DialogRef, size_t step) {
        if (step == 1) tabs = Items(TabMenu());
    });
    EXPECT_EQ(err, kErrNone);
    EXPECT_EQ(tabs, (std::vector<std::string>{"Alpha", "Beta"}));
    // Frame items 1-6, the channel's one item (7), then the panel's items from 8.
    const Log alpha = Only(log, "Alpha ");
    const Log expectAlpha{"GetDITLForSize -1,-1"};  // measured through an instance without the grabber
    ASSERT_GE(alpha.size(), 1u);
    EXPECT_EQ(alpha.front(), expectAlpha.front());
    // Shown: set the grabber, its list for the panel area, installed after the 7 items, its settings
    // kept; then on the switch validated and removed.
    const auto install = std::find(alpha.begin(), alpha.end(), "Install 7");
    ASSERT_NE(install, alpha.end());
    EXPECT_EQ(*(install + 1), "GetSettings");
    EXPECT_EQ(*(install + 2), "Validate");
    EXPECT_EQ(*(install + 3), "Remove 7");
    const Log beta = Only(log, "Beta ");
    const auto binst = std::find(beta.begin(), beta.end(), "Install 7");
    ASSERT_NE(binst, beta.end());
    EXPECT_EQ(*(binst + 1), "GetSettings");
    EXPECT_EQ(*(binst + 2), "Validate");  // OK validates the shown panel
    EXPECT_EQ(*(binst + 3), "Remove 7");
    // OK: the channel's settings restored with flags 1, the panels left as set.
    EXPECT_EQ(state->appliedFlags, (std::vector<int32_t>{1}));
    EXPECT_TRUE(a->state.applied.empty());
    EXPECT_TRUE(b->state.applied.empty());
    // The channel: its list, its settings read for the stored position and then kept, installed after
    // the 6 frame items; removed at the close and given its settings back.
    const Log channelCalls = state->panelCalls;
    // Guards the fixed indexes below: four calls from the opening and two from the close must be
    // there before they are read.
    ASSERT_GE(channelCalls.size(), 6u);
    EXPECT_EQ(channelCalls[0], "GetDitl");
    EXPECT_EQ(channelCalls[1], "GetSettings");
    EXPECT_EQ(channelCalls[2], "GetSettings");
    EXPECT_EQ(channelCalls[3], "Install 6");
    EXPECT_EQ(channelCalls[channelCalls.size() - 2], "Remove 6");
    EXPECT_EQ(channelCalls.back(), "SetSettings 1");
}

// The counterpart of the OK case: flags 0 instead of 1, and the panels get their settings back as
// well as the channel. Alpha is visited and left, Beta is showing at Cancel, and Gamma is not
// visited, which covers the three states a panel can be in.
TEST_F(SettingsDialog, CancelRestoresEveryVisitedPanelThroughAFreshInstance) {
    auto* a = Add(Panel("Alpha", FourCC("alph")));
    auto* b = Add(Panel("Beta", FourCC("beta")));
    auto* c = Add(Panel("Gamma", FourCC("gamm")));
    a->state.settings = {'a'};
    b->state.settings = {'b'};
    c->state.settings = {'g'};
    int opensBefore = 0;
    const VYStatus err = Run("popup 4 2\ncancel", [&](DialogRef, size_t step) {
        if (step == 1) {
            // Changed after the switch to Beta, when Alpha's settings have already been read. The
            // check for {'a'} below therefore proves that Cancel applies the bytes kept at the
            // install and not the current ones.
            a->state.settings = {'A', '2'};  // what the user changed
            // Taken after the switch, so opens from measuring and from showing Alpha are already
            // counted, and any increase comes from Cancel.
            opensBefore = a->state.opens;
        }
    });
    EXPECT_EQ(err, kErrUserCanceled);
    ASSERT_EQ(a->state.applied.size(), 1u);
    EXPECT_EQ(a->state.applied[0].first, (SGTestBytes{'a'}));
    EXPECT_EQ(a->state.applied[0].second, 0);
    EXPECT_GT(a->state.opens, opensBefore);  // a new instance, not the one shown
    ASSERT_EQ(b->state.applied.size(), 1u);
    EXPECT_EQ(b->state.applied[0].first, (SGTestBytes{'b'}));
    EXPECT_TRUE(c->state.applied.empty());  // never shown
    EXPECT_EQ(Only(log, "Alpha ").back(), "SetSettings 0");
    EXPECT_EQ(state->appliedFlags, (std::vector<int32_t>{0}));
    EXPECT_EQ(state->panelCalls.back(), "SetSettings 0");
}

// Three steps against a panel that refuses: the switch is undone, OK leaves the dialog up, and
// Cancel is what ends it.
TEST_F(SettingsDialog, RefusedValidationKeepsThePanelOnSwitchAndOk) {
    auto* a = Add(Panel("Alpha", FourCC("alph")));
    Add(Panel("Beta", FourCC("beta")));
    a->state.validates = false;
    SInt16 valueAfterSwitch = 0;
    bool upAfterOk = false;
    const VYStatus err = Run("popup 4 2\nok\ncancel", [&](DialogRef, size_t step) {
        if (step == 1) valueAfterSwitch = GetControlValue(Fields()->tabs->control);
        // Step 2 is seen after OK was pressed, so a dialog and a current panel still present mean
        // that the refusal kept it open.
        if (step == 2) upAfterOk = Fields()->dialog != nullptr && Fields()->currentPanel != nullptr;
    });
    EXPECT_EQ(err, kErrUserCanceled);
    EXPECT_EQ(valueAfterSwitch, 1);  // the tabs show the current panel again
    EXPECT_TRUE(upAfterOk);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Beta Install 7"), 0);
    // One validation from the switch and one from OK. Cancel adds none, which is why a panel that
    // refuses can still be left that way.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Alpha Validate"), 2);
}

// With no panel to show, the call returns as cancelled although the script says OK.
TEST_F(SettingsDialog, NoPanelsCancelsWithThePreviewRestored) {
    // The preview has to be running before the call, otherwise the mode read afterwards could not
    // show that it was brought back.
    ASSERT_EQ(StatusOf(SGStartPreview(grabber)), kErrNone);
    EXPECT_EQ(Run("ok"), kErrUserCanceled);
    Boolean preview = false, record = false;
    EXPECT_EQ(StatusOf(SGGetMode(grabber, &preview, &record)), kErrNone);
    EXPECT_TRUE(preview);
    EXPECT_FALSE(record);
    // The fields remain but no longer name a channel, so the early way out has cleaned up like a
    // normal close.
    EXPECT_EQ(Fields()->channel, nullptr);
}

TEST_F(SettingsDialog, SecondDialogRefusedAndUpdateEventsWithoutADialog) {
    Add(Panel("Alpha", FourCC("alph")));
    VYStatus second = 0;
    // Starts as true, so the false expected below must have been written by the call.
    Boolean handledKey = true;
    const VYStatus err = Run("ticks 1\nok", [&](DialogRef, size_t step) {
        if (step != 1) return;
        // Called from inside the first dialog's own run. The refusal must not disturb that dialog,
        // which goes on to its OK and returns no error.
        second = StatusOf(SGSettingsDialog(grabber, channel, 0, nullptr, 0, nullptr, 0));
        EventRecord key{kKeyDown, 'a', 0, {0, 0}, 0};
        EXPECT_EQ(StatusOf(SGHandleUpdateEvent(grabber, &key, &handledKey)), kErrNone);
    });
    EXPECT_EQ(err, kErrNone);
    EXPECT_EQ(second, -9402);
    EXPECT_FALSE(handledKey);
    // Here no dialog is up any more. The event is accepted without an error but reported as not
    // handled, again from a starting value of true.
    Boolean handled = true;
    EventRecord update{kUpdateEvt, 0, 0, {0, 0}, 0};
    EXPECT_EQ(StatusOf(SGHandleUpdateEvent(grabber, &update, &handled)), kErrNone);
    EXPECT_FALSE(handled);
}

// Both panels carry the flag that has them asked whether they can run. Zeta is registered before
// Alpha, so the expected values also show that menu and tabs follow the sorted order and not that
// of registration.
TEST_F(SettingsDialog, PanelsThatCannotRunAreListedDisabled) {
    struct Case {
        const char* what;
        VYStatus zetaCanRun, alphaCanRun;
        std::vector<bool> enabled;  // in sorted order: Alpha, Zeta
        const char* shown;
    };
    const Case cases[] = {
        {"one refuses", 0, -1, {false, true}, "Zeta"},
        {"every one refuses: the first in sorted order", -1, -1, {false, false}, "Alpha"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        log.clear();
        // The panels of the previous case have to go first, or both sets would be listed and
        // entries 1 and 2 would no longer be this case's Alpha and Zeta.
        panels.clear();
        auto* z = Add(Panel("Zeta", FourCC("zeta"), kSGPanelFlagAskCanRun));
        auto* a = Add(Panel("Alpha", FourCC("alph"), kSGPanelFlagAskCanRun));
        z->state.canRun = k.zetaCanRun;
        a->state.canRun = k.alphaCanRun;
        std::vector<bool> enabled, tabsEnabled;
        // The script has one step, so the observer runs once and each vector ends up with two
        // values, one a panel.
        EXPECT_EQ(Run("ok", [&](DialogRef, size_t) {
                      for (SInt16 i = 1; i <= 2; ++i) {
                          enabled.push_back(IsMenuItemEnabled(Fields()->panelMenu, i));
                          // Starts at a value that is neither on nor off, so a tab whose data was
                          // not written does not pass for an enabled one.
                          uint8_t on = 9;
                          GetControlData(Fields()->tabs->control, i, kSGTabEnabledTag, 1, &on, nullptr);
                          tabsEnabled.push_back(on == 1);
                      }
                  }),
                  kErrNone);
        EXPECT_EQ(enabled, k.enabled);
        EXPECT_EQ(tabsEnabled, k.enabled);  // the tabs, one a panel, in the same sorted order
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string(k.shown) + " Install 7"), 1);
    }
}

TEST_F(SettingsDialog, CommandArrowsStepOverDisabledPanels) {
    Add(Panel("Alpha", FourCC("alph")));
    auto* b = Add(Panel("Beta", FourCC("beta"), kSGPanelFlagAskCanRun));
    Add(Panel("Gamma", FourCC("gamm")));
    b->state.canRun = -1;
    std::vector<int32_t> index;
    // The observer also runs after the closing OK, so three keys give four entries. The indexes
    // count from 0 in sorted order: Alpha 0, Beta 1, Gamma 2.
    EXPECT_EQ(Run("key down cmd\nkey down cmd\nkey up cmd\nok",
                  [&](DialogRef, size_t) { index.push_back(Fields()->rec->currentIndex); }),
              kErrNone);
    // Down skips Beta; down again at the end stays; up skips Beta back to Alpha.
    EXPECT_EQ(index, (std::vector<int32_t>{2, 2, 0, 0}));
}

// Six panels make five tabs, since Brightness and Colour share a group code. The menus are checked
// while the dialog is up; the tab titles and the model are copied out and compared after it has
// closed.
TEST_F(SettingsDialog, GroupsMakeSharedTabsWithSubTabs) {
    auto grouped = [](const std::string& name, OSType id, const std::string& code, const std::string& title) {
        SGTestDialogPanelSetup s = Panel(name, id);
        s.group = SGTestPanelGroup(code, title);
        return s;
    };
    Add(grouped("Brightness", FourCC("brit"), "imag", "Image"));
    Add(grouped("Colour", FourCC("colr"), "imag", "Image"));
    Add(grouped("Source", FourCC("srce"), "srcx", "Devices"));
    Add(grouped("Input", FourCC("inpt"), "inpx", "Devices"));  // equal title, another code
    Add(Panel("Compression", FourCC("comp")));
    Add(Panel("Plain", FourCC("plan")));
    std::vector<std::string> tabs, infos;
    std::vector<SGTab> model;
    Rect strip{};
    EXPECT_EQ(Run("ok", [&](DialogRef, size_t) {
                  tabs = Items(TabMenu());
                  // The menus carry the model: the Image tab's code, its sub-menu, the sub-tabs'
                  // identifiers and panel indexes ("Colour" is the second panel in sorted order).
                  RefConType ref = 0;
                  // Item 3 is Image, after Compression and Devices in the sorted tabs. A grouped
                  // tab carries its group's code here, while a sub-tab carries its panel's own
                  // identifier.
                  EXPECT_EQ(GetMenuItemRefCon(TabMenu(), 3, &ref), kErrNone);
                  EXPECT_EQ(ref, FourCC("imag"));
                  SInt16 subID = 0;
                  EXPECT_EQ(GetMenuItemHierarchicalID(TabMenu(), 3, &subID), kErrNone);
                  VYMenuHandle sub = GetMenuHandle(subID);
                  EXPECT_EQ(Items(sub), (std::vector<std::string>{"Brightness", "Colour"}));
                  EXPECT_EQ(GetMenuItemRefCon(sub, 2, &ref), kErrNone);
                  EXPECT_EQ(ref, FourCC("colr"));
                  int32_t index = -1;
                  EXPECT_EQ(GetMenuItemProperty(sub, 2, FourCC("indx"), FourCC("indx"), 4, nullptr, &index), kErrNone);
                  // This index counts from 0 over all the panels in sorted order, unlike the menu
                  // item number 2 used to ask for it: Brightness is 0 and Colour is 1.
                  EXPECT_EQ(index, 1);
                  OSType valu = 0;
                  EXPECT_EQ(GetMenuItemProperty(TabMenu(), 3, FourCC("valu"), FourCC("valu"), 4, nullptr, &valu), kErrNone);
                  EXPECT_EQ(valu, FourCC("brit"));  // the shown panel's sub-tab chosen
                  VYControlHandle c = Fields()->tabs->control;
                  EXPECT_EQ(GetControlMaximum(c), 5);
                  for (SInt16 part = 1; part <= 5; ++part) {
                      uint8_t info[kSGTabInfoSize]{};
                      EXPECT_EQ(GetControlData(c, part, kSGTabInfoTag, kSGTabInfoSize, info, nullptr), kErrNone);
                      EXPECT_EQ(LoadBE16(info), 1);
                      // The title is a counted string inside the tab's data: its length in byte 4
                      // and its characters from byte 5.
                      infos.emplace_back(reinterpret_cast<const char*>(info + 5), info[4]);
                  }
                  model = Fields()->tabs->tabs;
                  strip = Fields()->tabs->strip;
              }),
              kErrNone);
    // "Devices" carries the code of the later panel in sorted order (Source's), so Input stands as a
    // tab of its own.
    EXPECT_EQ(tabs, (std::vector<std::string>{"Compression", "Devices", "Image", "Input", "Plain"}));
    EXPECT_EQ(infos, tabs);  // each tab titled through its 'tabi'
    ASSERT_EQ(model.size(), 5u);
    EXPECT_EQ(model[1].ref, FourCC("srcx"));
    // A group with a single member still gets a sub-tab, so Devices holds Source alone.
    ASSERT_EQ(model[1].subs.size(), 1u);
    EXPECT_EQ(model[1].subs[0].title, "Source");
    // Input's tab carries the panel's own identifier and not its group code "inpx", and has no
    // sub-tabs, just like a panel without a group.
    EXPECT_EQ(model[3].ref, FourCC("inpt"));
    EXPECT_TRUE(model[3].subs.empty());
    ASSERT_EQ(model[2].subs.size(), 2u);
    EXPECT_EQ(model[2].subs[0].title, "Brightness");
    EXPECT_EQ(model[2].subs[1].title, "Colour");
    EXPECT_EQ(model[2].subs[1].ref, FourCC("colr"));
    // The shown panel, Brightness, lies under a tab with sub-tabs, so the strip takes up room.
    EXPECT_GT(SGHeight(strip), 0);
}

// A press on the sub-tab strip follows the mouse: released over a sub-tab it shows that panel;
// dragged far outside the strip the choice made before the press returns.
TEST_F(SettingsDialog, SubTabStripFollowsThePress) {
    auto grouped = [](const std::string& name, OSType id) {
        SGTestDialogPanelSetup s = Panel(name, id);
        s.group = SGTestPanelGroup("imag", "Image");
        return s;
    };
    Add(grouped("Brightness", FourCC("brit")));
    Add(grouped("Colour", FourCC("colr")));
    struct Case {
        const char* what;
        const char* script;
        const char* shown;  // the panel installed after the first
    } const cases[] = {
        {"dragged away and released", "down item 6 40 0\ndrag 900 900\nup 900 900\nok", nullptr},
        {"released over the second sub-tab", "down item 6 40 0\nup item 6 40 0\nok", "Colour"},
        // The panel shown last became the default of its kind: the next dialog opens on it.
        {"the next dialog", "ok", "first"},
    };
    // The order of the cases matters: the third opens on Colour because the second one left it as
    // the panel shown last.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        log.clear();
        // Drops what the previous case drew, so the titles counted below come from this dialog.
        VYClearDrawnRecords();
        EXPECT_EQ(Run(k.script), kErrNone);
        // "first" is a marker and not a panel's name: Colour is expected as the opening panel, so
        // Brightness is not installed at all.
        const bool colourFirst = k.shown && std::string(k.shown) == "first";
        EXPECT_EQ(std::count(log.begin(), log.end(), "Brightness Install 7"), colourFirst ? 0 : 1);
        // Any non-null `shown` means Colour is installed exactly once, whether by the press or as
        // the opening panel.
        EXPECT_EQ(std::count(log.begin(), log.end(), "Colour Install 7"), k.shown ? 1 : 0);
        // The strip's sub-tabs were drawn with their titles.
        int titles = 0;
        for (const VYDrawnRecord& r : VYGetDrawnRecords()) titles += r.text == "Colour";
        EXPECT_GT(titles, 0);
    }
}

// The records (with each panel's measured size) outlive the dialog and are rebuilt from empty when the
// component list has changed since.
TEST_F(SettingsDialog, ANewComponentSeedRebuildsThePanelRecords) {
    auto* a = Add(Panel("Alpha", FourCC("alph")));
    // Looks the panel up by component and not by place, since the records may be rebuilt between
    // runs. The -1 for a missing record cannot be mistaken for a measured width.
    auto widthOfAlpha = [&] {
        for (const SGPanelRef& r : Fields()->records)
            if (r.component == a->component) return r.width;
        return SInt16{-1};
    };
    EXPECT_EQ(Run("ok"), kErrNone);
    EXPECT_EQ(widthOfAlpha(), 100);
    // Changes the list without touching the component list, so the next dialog has no reason to
    // measure again and keeps 100.
    a->setup.ditl = SGTestItemList({{0, 0, 20, 150}});
    EXPECT_EQ(Run("ok"), kErrNone);
    EXPECT_EQ(widthOfAlpha(), 100);  // the cached size
    // Registered under another subtype, so it is no panel for this channel; it is there to change
    // the component list. Alpha is then measured with its new list, 150 wide.
    Add(Panel("Other kind", FourCC("othr")), FourCC("othk"));
    EXPECT_EQ(Run("ok"), kErrNone);
    EXPECT_EQ(widthOfAlpha(), 150);  // measured again
}

TEST_F(SettingsDialog, NoSubTabsMakeAZeroHeightStrip) {
    // A panel without a group gives a plain tab, so there is nothing for the strip to show.
    Add(Panel("Alpha", FourCC("alph")));
    Rect strip{1, 1, 1, 1};
    EXPECT_EQ(Run("ok", [&](DialogRef, size_t) { strip = Fields()->tabs->strip; }), kErrNone);
    EXPECT_EQ(SGHeight(strip), 0);
}

// ---- The remembered position ----

class DialogPosition : public SettingsDialog {
  protected:
    // Two panels, because a stored position carries the panel count and its ratio is used when
    // that count matches; the cases below store 2 for a match.
    void SetUp() override {
        SettingsDialog::SetUp();
        Add(Panel("Alpha", FourCC("alph")));
        Add(Panel("Beta", FourCC("beta")));
    }
    // Runs a dialog that starts from this stored position; where its window opened.
    Rect OpenWith(const SGDialogPosition& p, UInt32 modifiers = 0) {
        uint8_t bytes[kSGDialogPositionSize];
        SGStoreDialogPosition(p, bytes);
        SGGlobals* g = Globals();
        if (!g->dialogPositions) {
            EXPECT_EQ(NewUserData(&g->dialogPositions), kErrNone);
        }
        // Stored under the channel's subtype as item 1 of the grabber's own record, the place the
        // dialog looks in before it turns to the host preference.
        EXPECT_EQ(SetUserDataItem(g->dialogPositions, bytes, kSGDialogPositionSize, kSGTestChannelSubType, 1),
                  kErrNone);
        VYSetCurrentKeyModifiers(modifiers);
        Rect opened{};
        EXPECT_EQ(Run("ticks 1\ncancel", [&](DialogRef, size_t step) {
                      // Read at the first tick, when the window is up and nothing has moved it
                      // yet.
                      if (step == 1) opened = Content();
                  }),
                  kErrUserCanceled);
        // Released again, or a held Option key would make later dialogs ignore their stored
        // position too.
        VYSetCurrentKeyModifiers(0);
        return opened;
    }
    // With Option held the stored record is ignored, so this gives the computed place and size
    // that the other cases are compared with.
    Rect Centred() { return OpenWith(SGDialogPosition{}, kOptionKeyModifier); }
};

TEST_F(DialogPosition, OkStoresThePositionAndTheNextDialogOpensThere) {
    Rect first{};
    EXPECT_EQ(Run("ticks 1\nok",
                  [&](DialogRef d, size_t step) {
                      if (step != 1) return;
                      // Moved away from the computed place before OK, so that 50 and 70 can come
                      // from nothing but the stored rectangle.
                      MoveWindow(GetDialogWindow(d), 50, 70, false);
                      first = Content();
                  }),
              kErrNone);
    UserData settings = nullptr;
    ASSERT_EQ(StatusOf(SGGetChannelSettings(grabber, channel, &settings, 0)), kErrNone);
    Handle h = NewHandle(0);
    ASSERT_EQ(GetUserData(settings, h, FourCC("posn"), 1), kErrNone);
    ASSERT_EQ(GetHandleSize(h), kSGDialogPositionSize);
    // Decoded into a value before the handle is disposed, so the checks below do not read released
    // memory.
    const SGDialogPosition stored = SGLoadDialogPosition(reinterpret_cast<const uint8_t*>(*h));
    DisposeHandle(h);
    DisposeUserData(settings);
    EXPECT_EQ(stored.bounds.left, 50);
    EXPECT_EQ(stored.bounds.top, 70);
    EXPECT_EQ(stored.bounds.right - stored.bounds.left, first.right - first.left);
    EXPECT_EQ(stored.panelCount, 2);
    // The ratio is the panel area's share of the width in thousandths. Both areas have some width,
    // so it lies strictly between the ends.
    EXPECT_GT(stored.ratio, 0);
    EXPECT_LT(stored.ratio, 1000);
    // From the grabber's own record, then (a grabber that has none) from the host preference.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1) {
            DisposeUserData(Globals()->dialogPositions);
            // Set to null after disposing, so the dialog sees a grabber without a record and not a
            // pointer to a released one.
            Globals()->dialogPositions = nullptr;
        }
        Rect second{};
        EXPECT_EQ(Run("ticks 1\ncancel", [&](DialogRef, size_t step) {
                      if (step == 1) second = Content();
                  }),
                  kErrUserCanceled);
        EXPECT_EQ(second.left, 50);
        EXPECT_EQ(second.top, 70);
    }
}

TEST_F(DialogPosition, StoredPositionsThatAreNotUsed) {
    const Rect centred = Centred();
    struct Case {
        const char* what;
        SGDialogPosition p;
        UInt32 modifiers;
    };
    // Rectangles are top, left, bottom, right. The empty one has top and bottom at 60, so no
    // height; the last spans 60000 each way, more than the 32767 a 16-bit width can hold.
    const Case cases[] = {
        {"Option held", {{60, 60, 300, 500}, 400, 2}, kOptionKeyModifier},
        {"title strip off every screen", {{5000, 5000, 5200, 5400}, 400, 2}, 0},
        {"empty rectangle", {{60, 60, 60, 500}, 400, 2}, 0},
        {"rectangle past the 16-bit range", {{-30000, -30000, 30000, 30000}, 400, 2}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Centred (a window moved off the screens keeps the stored size).
        const Rect r = OpenWith(k.p, k.modifiers);
        // Left plus right is twice the middle, so windows of different sizes can be compared by
        // where they are centred. The tolerance of 1 is half a pixel of the middle, which rounding
        // an odd size can cost.
        EXPECT_NEAR(r.left + r.right, centred.left + centred.right, 1);
        EXPECT_NEAR(r.top + r.bottom, centred.top + centred.bottom, 1);
    }
}

// The same rectangle is opened three times with different ratios: first 0, which serves as the
// reference, then the two that must be ignored.
TEST_F(DialogPosition, AnotherPanelCountKeepsTheRectangleNotTheRatio) {
    const Rect centred = Centred();
    // A ratio that would give the panel area nearly everything, stored for another panel count, and
    // one outside 0..1000: both taken as no ratio, so the widths share the growth by proportion.
    const Rect wide{80, 40, static_cast<SInt16>(80 + SGHeight(centred)), static_cast<SInt16>(40 + SGWidth(centred) + 100)};
    Rect panelAreas[3]{};
    int n = 0;
    for (SGDialogPosition p : {SGDialogPosition{wide, 0, 2}, SGDialogPosition{wide, 990, 3},
                               SGDialogPosition{wide, 5000, 2}}) {
        uint8_t bytes[kSGDialogPositionSize];
        SGStoreDialogPosition(p, bytes);
        SGGlobals* g = Globals();
        if (!g->dialogPositions) {
            ASSERT_EQ(NewUserData(&g->dialogPositions), kErrNone);
        }
        ASSERT_EQ(SetUserDataItem(g->dialogPositions, bytes, kSGDialogPositionSize, kSGTestChannelSubType, 1), kErrNone);
        Rect opened{};
        EXPECT_EQ(Run("ticks 1\ncancel",
                      [&](DialogRef, size_t step) {
                          if (step != 1) return;
                          opened = Content();
                          // `n` is raised after the run has returned, so each run fills its own
                          // entry.
                          panelAreas[n] = Fields()->panelArea;
                      }),
                  kErrUserCanceled);
        EXPECT_EQ(opened.left, 40);
        EXPECT_EQ(opened.top, 80);
        EXPECT_EQ(SGWidth(opened), SGWidth(wide));
        ++n;
    }
    // Had the 990 been used, the panel area would differ from the reference, although the window
    // itself has the same size.
    EXPECT_EQ(SGWidth(panelAreas[1]), SGWidth(panelAreas[0]));
    EXPECT_EQ(SGWidth(panelAreas[2]), SGWidth(panelAreas[0]));
}

// Step 1 hands over the summary and marks the source as changed, step 2 looks at the menu after
// another tick, and the update step then draws.
TEST_F(SettingsDialog, SummaryIsCopiedAndStaleMarkReevaluatesPanels) {
    auto* a = Add(Panel("Alpha", FourCC("alph"), kSGPanelFlagAskCanRun));
    Add(Panel("Beta", FourCC("beta")));
    Handle text = nullptr;
    ASSERT_EQ(PtrToHand("30 fps", &text, 6), kErrNone);
    bool enabledAfter = true;
    VYClearDrawnRecords();
    EXPECT_EQ(Run("ticks 1\nticks 1\nupdate\nok",
                  [&](DialogRef, size_t step) {
                      if (step == 1) {
                          EXPECT_EQ(StatusOf(SGSetSettingsSummary(grabber, text)), kErrNone);
                          // Alpha could run when the dialog opened. Its new answer shows in the
                          // menu once `SGChangedSource` has made the dialog ask again.
                          a->state.canRun = -1;
                          EXPECT_EQ(StatusOf(SGChangedSource(grabber, channel)), kErrNone);
                      }
                      if (step == 2) enabledAfter = IsMenuItemEnabled(Fields()->panelMenu, 1);
                  }),
              kErrNone);
    // Disposed before the comparison, so the text read below must come from the grabber's copy.
    DisposeHandle(text);  // the grabber holds its own copy
    ASSERT_NE(Fields()->summary, nullptr);
    // The handle holds bare characters with no terminator, so the length is given.
    EXPECT_EQ(std::string(*Fields()->summary, 6), "30 fps");
    EXPECT_FALSE(enabledAfter);
    // The update drew the summary in item 5 and framed the preview area.
    bool summaryDrawn = false, framed = false;
    for (const VYDrawnRecord& r : VYGetDrawnRecords()) {
        summaryDrawn = summaryDrawn || (r.kind == VYDrawnRecord::kText && r.text == "30 fps");
        framed = framed || r.kind == VYDrawnRecord::kGrayFrame;
    }
    EXPECT_TRUE(summaryDrawn);
    EXPECT_TRUE(framed);
}

}  // namespace
