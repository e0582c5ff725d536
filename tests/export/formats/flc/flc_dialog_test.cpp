// The FLC exporter's settings dialog on the headless dialog layer, answered round by round: rates typed
// ("15" put at the head of the menu, "29,97" read as 29.97; "0", "600" and "1.2.3" refused with the
// dialog kept open), a rate chosen from the menu, a palette chosen, the key filter, cancel and the
// thread guard.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/flc/flc_internal.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/interfaces/movieexport_glue.h"
#include "tests/support/dialog_script.h"

namespace {

using namespace spitflc;
using dialog_script::Round;
using Script = dialog_script::Script<kFLCItemCancel>;
using dialog_script::Text;
using dialog_script::Control;

void Type(DialogRef dialog, const std::string& text) { dialog_script::TypeInto(dialog, kFLCItemRate, text); }
std::vector<std::string> MenuItems(DialogRef dialog) { return dialog_script::PopupItems(dialog, kFLCItemRateMenu); }

// Each test opens its own exporter, so its settings start out unset. Run plays a script against
// the dialog, and Settings then reads what the exporter kept, which shows whether a choice was
// really stored and not just displayed.
class FLCDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitFLCSubType, exporter.out()));
    }
    void TearDown() override { VYSetDialogResponder(nullptr, 0); }
    // The responder holds the address of the caller's script, so it is taken away again before
    // returning, whatever the dialog answered. A script's rounds run in turn, and the item a round
    // returns is the one the dialog treats as hit.
    VYStatus Run(Script& script, Boolean* cancelled) {
        VYSetDialogResponder(Script::Answer, reinterpret_cast<RefConType>(&script));
        const VYStatus err = MovieExportDoUserDialog(exporter.get(), nullptr, nullptr, 0, 0, cancelled);
        VYSetDialogResponder(nullptr, 0);
        return err;
    }
    // Reads the palette choice from `ctid` inside `colr` and the rate from `fps ` inside `time`.
    // Both are four big-endian bytes, and the rate is a 16.16 Fixed.
    void Settings(SInt32* choice, Fixed* rate) {
        OwnedAtomContainer c;
        ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter.get(), c.out()));
        UInt8 v[4];
        VYAtom colr = VYFindChildByID(c.get(), kParentAtomIsContainer, FourCC("colr"), 1, nullptr);
        VYCopyAtomDataToPtr(c.get(), VYFindChildByID(c.get(), colr, FourCC("ctid"), 1, nullptr), false, 4, v, nullptr);
        *choice = static_cast<SInt32>(LoadBE32(v));
        VYAtom time = VYFindChildByID(c.get(), kParentAtomIsContainer, FourCC("time"), 1, nullptr);
        VYCopyAtomDataToPtr(c.get(), VYFindChildByID(c.get(), time, FourCC("fps "), 1, nullptr), false, 4, v, nullptr);
        *rate = static_cast<Fixed>(LoadBE32(v));
    }
    OwnedComponentInstance exporter;
};

TEST_F(FLCDialog, TypedRatesAndTheMenu) {
    Script script;
    std::vector<std::string> startMenu, fifteenMenu;
    std::string opened;
    script.rounds = {
        [&](DialogRef d) {
            opened = Text(d, kFLCItemRate);
            startMenu = MenuItems(d);
            Type(d, "15");
            // The menu is adjusted by hand so that its new contents can be read within the same
            // round as the typing.
            AdjustFramesMenu(d);
            fifteenMenu = MenuItems(d);
            // Menu items count from 1, so this is the typed rate that was just put at the head.
            EXPECT_EQ(1, GetControlValue(Control(d, kFLCItemRateMenu)));
            return kFLCItemStored;
        },
        [](DialogRef) { return kFLCItemOK; },
    };
    // Starts as the opposite of the expected answer, so the check below proves that the call set
    // it.
    Boolean cancelled = true;
    ASSERT_EQ(kErrNone, Run(script, &cancelled));
    EXPECT_FALSE(cancelled);
    // The unset rate opens as 10, which the list holds.
    EXPECT_EQ("10", opened);
    const std::vector<std::string> list{"1", "5", "6", "8", "10", "12", "23.976", "24", "25", "29.97", "30"};
    EXPECT_EQ(list, startMenu);
    // A rate missing from the list goes in front of it with a separator, moving the listed rates
    // down by two places.
    std::vector<std::string> withFifteen{"15", "-"};
    withFifteen.insert(withFifteen.end(), list.begin(), list.end());
    EXPECT_EQ(withFifteen, fifteenMenu);
    SInt32 choice = 0;
    Fixed rate = 0;
    Settings(&choice, &rate);
    EXPECT_EQ(kPaletteStored, choice);
    EXPECT_EQ(Long2Fix(15), rate);
}

TEST_F(FLCDialog, RefusedRatesKeepTheDialogOpen) {
    struct Case {
        const char* typed;
        const char* after;  // the field's text after OK
    };
    for (const Case& c : {Case{"0", "0"}, Case{"600", "600"}, Case{"1.2.3", "1.2.3"}, Case{"-5", "-5"}}) {
        SCOPED_TRACE(c.typed);
        Script script;
        std::string after;
        int rounds = 0;
        // The second round is reached only if OK left the dialog open, so `rounds` is 1 exactly
        // when the rate was refused. Cancelling then ends the dialog with kErrNone, and the
        // refused rate must not turn up in the settings.
        script.rounds = {
            [&](DialogRef d) {
                Type(d, c.typed);
                return kFLCItemOK;
            },
            [&](DialogRef d) {
                ++rounds;  // still open
                after = Text(d, kFLCItemRate);
                return kFLCItemCancel;
            },
        };
        Boolean cancelled = false;
        ASSERT_EQ(kErrNone, Run(script, &cancelled));
        EXPECT_EQ(1, rounds);
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(c.after, after);
        SInt32 choice = 0;
        Fixed rate = 0;
        Settings(&choice, &rate);
        EXPECT_EQ(Long2Fix(10), rate);  // the unset rate became 10 when the dialog opened
        EXPECT_EQ(kPaletteSystem, choice);
    }
}

TEST_F(FLCDialog, CommaRateMenuChoiceAndKeys) {
    Script script;
    script.rounds = {
        [](DialogRef d) {
            // The comma counts as a decimal point, and the palette item hit in the same round must
            // not lose the typed rate.
            Type(d, "29,97");
            return kFLCItemFromMovie;
        },
        [](DialogRef) { return kFLCItemOK; },
    };
    Boolean cancelled = true;
    ASSERT_EQ(kErrNone, Run(script, &cancelled));
    SInt32 choice = 0;
    Fixed rate = 0;
    Settings(&choice, &rate);
    EXPECT_EQ(kPaletteFromMovie, choice);
    // 29.97 * 65536 is 1964113.92, and the fraction is cut off; rounding would give 1964114.
    EXPECT_EQ(1964113, rate);

    // A rate from the menu replaces the text; letters are refused by the key filter, digits pass.
    Script pick;
    Boolean letterSwallowed = false, digitPassed = false;
    pick.rounds = {
        [&](DialogRef d) {
            EventRecord e{};
            e.what = kKeyDown;
            e.message = 'a';
            SInt16 hit = 0;
            spitFLCDialogFilterProc(d, &e, &hit);
            // The filter refuses a key by changing the event itself, so `what` no longer says key
            // down. That is why the event is built anew before the digit is tried.
            letterSwallowed = e.what != kKeyDown;
            e = EventRecord{};
            e.what = kKeyDown;
            e.message = '7';
            spitFLCDialogFilterProc(d, &e, &hit);
            digitPassed = e.what == kKeyDown;
            // Item 9 is "25" only while nothing stands in front of the list. The exporter still
            // holds 29.97 from the first script, which the list contains; an unlisted rate would
            // move "25" to item 11.
            SetControlValue(Control(d, kFLCItemRateMenu), 9);  // "25"
            return kFLCItemRateMenu;
        },
        [](DialogRef d) {
            EXPECT_EQ("25", Text(d, kFLCItemRate));
            return kFLCItemOK;
        },
    };
    ASSERT_EQ(kErrNone, Run(pick, &cancelled));
    EXPECT_TRUE(letterSwallowed);
    EXPECT_TRUE(digitPassed);
    Settings(&choice, &rate);
    EXPECT_EQ(Long2Fix(25), rate);
}

// The setting belongs to the thread and would outlast the fixture, so the last call has to run or
// later tests could be refused their dialogs. The checks are EXPECTs for that reason: a failing
// one does not leave the test early.
TEST_F(FLCDialog, RefusedUnderTheThreadGuard) {
    VYAllowUserInterfaceOnThisThread(0);
    Boolean cancelled = false;
    EXPECT_EQ(kErrExpressionKind, MovieExportDoUserDialog(exporter.get(), nullptr, nullptr, 0, 0, &cancelled));
    EXPECT_TRUE(cancelled);
    VYAllowUserInterfaceOnThisThread(-1);
}

}  // namespace
