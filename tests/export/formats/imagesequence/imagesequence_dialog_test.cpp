// The image sequence exporter's settings dialog on the headless dialog layer, with the PNG graphics
// exporter: "29,97" and "29.97" read alike; "-5", "600" and "1.2.3" refused with the
// dialog kept open; the rate menu's first entry (the source's timing) empties the field; the space
// check box; the format menu by name with Options on for an exporter with a settings dialog (PNG); the
// thread guard.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/imagesequence/imagesequence_internal.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/movieexport_glue.h"
#include "tests/support/dialog_script.h"

namespace {

using namespace imagesequence;
using dialog_script::Round;
using Script = dialog_script::Script<kImageSequenceItemCancel>;
using dialog_script::Text;
using dialog_script::Control;

// Drives the exporter's settings dialog with scripted rounds and then reads the outcome back from
// the exporter's settings container. Each round is a function that works on the open dialog and
// returns the item to be hit; the dialog carries on with the next round until an accepted OK or a
// Cancel ends it. Run installs the script for one dialog, and Rate and Space look only at the
// exported settings, so they see what the exporter kept and not what the field shows.
void Type(DialogRef dialog, const std::string& text) { dialog_script::TypeInto(dialog, kImageSequenceItemRate, text); }

class ImageSequenceDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kSpitImageSequenceSubType, exporter.out()));
    }
    void TearDown() override { VYSetDialogResponder(nullptr, 0); }
    // The responder gets a bare pointer to the caller's script, so it is taken away again before
    // returning, while the script is still alive. The dialog's own status is saved across that
    // call.
    VYStatus Run(Script& script, Boolean* cancelled) {
        VYSetDialogResponder(Script::Answer, reinterpret_cast<RefConType>(&script));
        const VYStatus err = MovieExportDoUserDialog(exporter.get(), nullptr, nullptr, 0, 0, cancelled);
        VYSetDialogResponder(nullptr, 0);
        return err;
    }
    // The rate sits in the 'fps ' atom inside the 'time' atom as a big-endian 16.16 number: 10
    // frames a second would read as 0x000A0000.
    Fixed Rate() {
        OwnedAtomContainer c;
        EXPECT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter.get(), c.out()));
        UInt8 v[4] = {};
        VYAtom time = VYFindChildByID(c.get(), kParentAtomIsContainer, FourCC("time"), 1, nullptr);
        VYCopyAtomDataToPtr(c.get(), VYFindChildByID(c.get(), time, FourCC("fps "), 1, nullptr), false, 4, v, nullptr);
        return static_cast<Fixed>(LoadBE32(v));
    }
    bool Space() {
        OwnedAtomContainer c;
        EXPECT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter.get(), c.out()));
        UInt8 v = 0;
        VYCopyAtomDataToPtr(c.get(), VYFindChildByID(c.get(), kParentAtomIsContainer, kSpaceBeforeNumberAtom, 1, nullptr),
                            false, 1, &v, nullptr);
        return v != 0;
    }
    // GoogleTest builds a new fixture for each test, so settings left by one test do not reach the
    // next. Within a test the loops reuse this one instance, and its settings carry over from pass
    // to pass.
    OwnedComponentInstance exporter;
};

TEST_F(ImageSequenceDialog, RatesSpaceAndFormats) {
    for (const char* text : {"29,97", "29.97"}) {
        SCOPED_TRACE(text);
        Script script;
        std::string format;
        bool optionsActive = false;
        script.rounds = {
            [&](DialogRef d) {
                // A Pascal string: byte 0 holds the length and the text starts at byte 1, with no
                // terminator to rely on.
                Str255 name{};
                GetMenuItemText(GetControlPopupMenuHandle(Control(d, kImageSequenceItemFormat)),
                                GetControlValue(Control(d, kImageSequenceItemFormat)), name);
                format.assign(reinterpret_cast<const char*>(name + 1), name[0]);
                optionsActive = IsControlActive(Control(d, kImageSequenceItemOptions));
                Type(d, text);
                // Hitting the check box does not close the dialog, so the second round is needed
                // to press OK.
                return kImageSequenceItemSpace;
            },
            [](DialogRef) { return kImageSequenceItemOK; },
        };
        const bool spaceBefore = Space();
        // Starts as true, so the check for false below proves that the call wrote it.
        Boolean cancelled = true;
        ASSERT_EQ(kErrNone, Run(script, &cancelled));
        EXPECT_FALSE(cancelled);
        EXPECT_EQ("PNG", format);
        EXPECT_TRUE(optionsActive) << "the PNG exporter has a settings dialog";
        // 29.97 x 65536 is 1964113.92, and the fraction is dropped; a rounded conversion would
        // give 1964114.
        EXPECT_EQ(1964113, Rate());
        // Compared with the state before this dialog, not with a fixed value: the first pass flips
        // the box and the second flips it back.
        EXPECT_EQ(!spaceBefore, Space());
    }
    // The rate menu's first entry: the source's own timing, an empty field, rate 0.
    Script script;
    script.rounds = {
        [](DialogRef d) {
            // Setting the value alone does not tell the dialog of a choice; returning the menu's
            // item does. The exporter still holds 29.97 from the loop, so an empty field in the
            // next round shows that the choice cleared it.
            SetControlValue(Control(d, kImageSequenceItemRateMenu), 1);
            return kImageSequenceItemRateMenu;
        },
        [](DialogRef d) {
            EXPECT_EQ("", Text(d, kImageSequenceItemRate));
            return kImageSequenceItemOK;
        },
    };
    Boolean cancelled = true;
    ASSERT_EQ(kErrNone, Run(script, &cancelled));
    EXPECT_EQ(0, Rate());
}

TEST_F(ImageSequenceDialog, RefusedRatesKeepItOpen) {
    for (const char* text : {"-5", "600", "1.2.3"}) {
        SCOPED_TRACE(text);
        Script script;
        int rounds = 0;
        script.rounds = {
            [&](DialogRef d) {
                Type(d, text);
                return kImageSequenceItemOK;
            },
            [&](DialogRef) {
                // Reached only if the OK before it was refused; an accepted rate would end the
                // dialog with the count still 0.
                ++rounds;
                return kImageSequenceItemCancel;
            },
        };
        Boolean cancelled = false;
        ASSERT_EQ(kErrNone, Run(script, &cancelled));
        EXPECT_EQ(1, rounds);
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(0, Rate());  // the unset rate became 0 when the dialog opened
    }
    // With user interface refused on this thread, the call fails before any script is needed, and
    // it still reports the dialog as cancelled.
    VYAllowUserInterfaceOnThisThread(0);
    Boolean cancelled = false;
    EXPECT_EQ(kErrExpressionKind, MovieExportDoUserDialog(exporter.get(), nullptr, nullptr, 0, 0, &cancelled));
    EXPECT_TRUE(cancelled);
    VYAllowUserInterfaceOnThisThread(-1);
}

}  // namespace
