// The text exporter's settings dialog (-19178) on the headless dialog layer, answered round by round:
// the fraction shown (600 without a movie, the media's scale with one), the descriptor items hidden for
// text only, the preset menu following the typed fraction (a number it lacks added at its end, removed
// again), a preset chosen, 5000 refused, cancel, the key filter and a movie without a text track.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/text/text_exporter_internal.h"
#include "host/components/component_kit.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/textexport_glue.h"
#include "tests/export/sources/source_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/dialog_script.h"

namespace {

using namespace spit_text;
using dialog_script::Round;
using Script = dialog_script::Script<kTextItemCancel>;
using dialog_script::Text;
using dialog_script::Control;

void Type(DialogRef dialog, const std::string& text) { dialog_script::TypeInto(dialog, kTextItemFraction, text); }
std::vector<std::string> MenuItems(DialogRef dialog) { return dialog_script::PopupItems(dialog, kTextItemFractionMenu); }
// The chosen preset's text.
std::string Chosen(DialogRef dialog) {
    // Menu values count from 1. Zero or a value past the last item gives an empty string instead
    // of an index outside the list.
    const SInt16 v = GetControlValue(Control(dialog, kTextItemFractionMenu));
    const std::vector<std::string> items = MenuItems(dialog);
    return v >= 1 && v <= static_cast<SInt16>(items.size()) ? items[static_cast<size_t>(v - 1)] : "";
}
// Relies on the item numbers between the two ends being consecutive. One visible item makes it
// false, so false does not mean that they are all shown.
bool DescriptorItemsHidden(DialogRef dialog) {
    for (SInt16 i = kTextItemStampsTitle; i <= kTextItemFractionMenu; ++i)
        if (!VYIsDialogItemHidden(dialog, i)) return false;
    return true;
}

// In menu order, which matters because tests choose by position: value 4 is "30".
const std::vector<std::string> kPresets{"10", "24", "25", "30", "60", "100", "600", "1000"};

// Each test has one exporter, and what a dialog stores in it stays for the next Run. A test that
// runs several dialogs must therefore reset the settings itself.
class TextDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitTextSubType, exporter.out()));
    }
    // Clears the responder once more in case a test ended early, since it would point at a script
    // that lived in the test's body.
    void TearDown() override { VYSetDialogResponder(nullptr, 0); }
    VYStatus Run(Script& script, Boolean* cancelled, Movie movie = nullptr) {
        // The dialog layer gets only a pointer to the caller's script, so the responder is taken
        // away again before returning.
        VYSetDialogResponder(Script::Answer, reinterpret_cast<RefConType>(&script));
        const VYStatus err = MovieExportDoUserDialog(exporter.get(), movie, nullptr, 0, 0, cancelled);
        VYSetDialogResponder(nullptr, 0);
        return err;
    }
    SInt32 Settings() {
        // Starts at -1 so that a getter that writes nothing cannot pass for a stored setting.
        SInt32 s = -1;
        TextExportGetSettings(exporter.get(), &s);
        return s;
    }
    SInt32 Fraction() {
        SInt32 f = -1;
        TextExportGetTimeFraction(exporter.get(), &f);
        return f;
    }
    OwnedComponentInstance exporter;
};

TEST_F(TextDialog, DescriptorsRelativeAndAPreset) {
    Script script;
    std::string opened, openedChoice;
    bool hiddenAtFirst = false, shownAfter = false;
    std::vector<std::string> withOwn, afterRetype;
    std::string ownChoice, retypedChoice, fromMenu;
    // Each round sees the dialog as the previous answer left it, then returns the item to be hit.
    // The effect of an answer can thus be read only one round later: "42" is typed in the second
    // round and its menu is read in the third. Values are kept in locals and compared after Run.
    script.rounds = {
        [&](DialogRef d) {
            opened = Text(d, kTextItemFraction);
            openedChoice = Chosen(d);
            hiddenAtFirst = DescriptorItemsHidden(d);
            return kTextItemDescriptors;
        },
        [&](DialogRef d) {
            shownAfter = !VYIsDialogItemHidden(d, kTextItemFraction) && !VYIsDialogItemHidden(d, kTextItemRelative);
            Type(d, "42");
            return kTextItemFraction;
        },
        [&](DialogRef d) {
            withOwn = MenuItems(d);
            ownChoice = Chosen(d);
            Type(d, "25");
            return kTextItemFraction;
        },
        [&](DialogRef d) {
            afterRetype = MenuItems(d);
            retypedChoice = Chosen(d);
            return kTextItemRelative;
        },
        [&](DialogRef d) {
            // Setting the control only moves the menu; returning the menu's item is what makes the
            // dialog take the choice over into the text field.
            SetControlValue(Control(d, kTextItemFractionMenu), 4);  // "30"
            return kTextItemFractionMenu;
        },
        [&](DialogRef d) {
            fromMenu = Text(d, kTextItemFraction);
            return kTextItemOK;
        },
    };
    // Starts at the opposite of the expected value, so the check also proves that the dialog wrote
    // it.
    Boolean cancelled = true;
    ASSERT_EQ(kErrNone, Run(script, &cancelled));
    EXPECT_FALSE(cancelled);
    // Without a movie a fraction of 0 shows as 600, which the presets hold, and is stored.
    EXPECT_EQ("600", opened);
    EXPECT_EQ("600", openedChoice);
    EXPECT_TRUE(hiddenAtFirst);
    EXPECT_TRUE(shownAfter);
    std::vector<std::string> own = kPresets;
    // A fraction that is not a preset goes after a separator at the end. Typing "25" next must
    // take both items away again.
    own.insert(own.end(), {"-", "42"});
    EXPECT_EQ(own, withOwn);
    EXPECT_EQ("42", ownChoice);
    EXPECT_EQ(kPresets, afterRetype);
    EXPECT_EQ("25", retypedChoice);
    EXPECT_EQ("30", fromMenu);
    EXPECT_EQ(kTextSettingRelative, Settings());
    EXPECT_EQ(30, Fraction());
}

// The accepted range is tested at its edges: 1 and 4999 are taken, 0 and 5000 are not. A refused
// number does not cancel the dialog: the fraction stays at 600, yet the choice of descriptors is
// still stored.
TEST_F(TextDialog, TypedFractionsAndCancel) {
    struct Case {
        const char* typed;
        SInt16 answer;
        SInt32 fraction;  // afterwards, from 600
        bool cancelled;
    } cases[] = {
        {"5000", kTextItemOK, 600, false},  // out of range: the fraction stays
        {"0", kTextItemOK, 600, false},
        {"4999", kTextItemOK, 4999, false},
        {"1", kTextItemOK, 1, false},
        {"77", kTextItemCancel, 600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The exporter is shared by all cases, so both values go back to a known start; settings
        // of 0 mean text only.
        TextExportSetTimeFraction(exporter.get(), 600);
        TextExportSetSettings(exporter.get(), 0);
        Script script;
        // Descriptors have to be chosen first, because the fraction field is hidden while the
        // export is text only.
        script.rounds = {
            [](DialogRef) { return kTextItemDescriptors; },
            [&](DialogRef d) {
                Type(d, c.typed);
                return c.answer;
            },
        };
        Boolean cancelled = !c.cancelled;
        ASSERT_EQ(kErrNone, Run(script, &cancelled));
        EXPECT_EQ(c.cancelled, cancelled);
        EXPECT_EQ(c.fraction, Fraction());
        // Choosing descriptors without touching the relative item gives absolute times; cancelling
        // leaves the settings as they were before the dialog.
        EXPECT_EQ(c.cancelled ? kTextSettingTextOnly : kTextSettingAbsolute, Settings());
    }
}

TEST_F(TextDialog, FractionOfTheMovieAndNoTextTrack) {
    ScopedTempDir dir;
    Track track = nullptr;
    DataHandler storage = nullptr;
    Movie movie = source_fixtures::WriteTextMovie(dir.Join("t.mov"), {{"a", 600}}, 0, &track, &storage);
    ASSERT_NE(movie, nullptr);
    Script script;
    std::string opened;
    script.rounds = {[&](DialogRef d) {
        opened = Text(d, kTextItemFraction);
        return kTextItemCancel;
    }};
    Boolean cancelled = false;
    ASSERT_EQ(kErrNone, Run(script, &cancelled, movie));
    EXPECT_EQ("600", opened);
    // The fraction reads 600 although the dialog was cancelled.
    EXPECT_EQ(600, Fraction());
    CloseMovieStorage(storage);
    DisposeMovie(movie);
    Movie empty = NewMovie(0);
    // A new movie has no tracks at all, and the call reports that as its status, not as a
    // cancelled dialog.
    EXPECT_EQ(kErrInvalidTrack, Run(script, &cancelled, empty));
    DisposeMovie(empty);
}

// Key repeats are filtered like first presses. Backspace is not printable and passes, so typing
// can be corrected; a mouse event passes even though its message holds a letter's code.
TEST(TextDialogFilter, RefusesPrintableKeysButDigits) {
    struct Case {
        char key;
        UInt16 what;
        bool consumed;
    } cases[] = {{'a', kKeyDown, true}, {'.', kAutoKey, true}, {' ', kKeyDown, true},
                 {'7', kKeyDown, false}, {'\b', kKeyDown, false}, {'a', kMouseDown, false}};
    for (const Case& c : cases) {
        EventRecord e{};
        e.what = c.what;
        // The cast to an unsigned byte keeps a key code above 127 from spreading its sign into the
        // message's upper bits.
        e.message = static_cast<UInt8>(c.key);
        SInt16 item = 0;
        // The filter returns false either way, so the result says nothing about the key. A refused
        // key is told by the event itself, whose what is set to 0, making it a null event.
        EXPECT_FALSE(DialogBoneheadFilterSpit(nullptr, &e, &item));
        EXPECT_EQ(e.what == 0, c.consumed) << c.key;
    }
}

}  // namespace
