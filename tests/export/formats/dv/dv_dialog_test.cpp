// The DV exporter's settings dialog on the headless dialog layer, answered round by round: DVCPRO
// forcing locked 48 kHz audio and going back to DV giving the values shown before, the stored
// choices after OK, Cancel storing nothing, a stored DVCPRO format forcing at set-up, and the
// thread guard.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/dv/dv_exporter.h"
#include "export/formats/dv/dv_internal.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/movieexport_glue.h"
#include "tests/support/dialog_script.h"

using namespace dvexport;

namespace {

using dialog_script::Round;
using Script = dialog_script::Script<kDVItemCancel>;
using dialog_script::Control;

// Pop-up values here are item numbers, not settings: rate 2 stands for 44.1 kHz and rate 3 for 48
// kHz.
SInt16 Value(DialogRef d, SInt16 item) { return GetControlValue(Control(d, item)); }
bool Active(DialogRef d, SInt16 item) { return IsControlActive(Control(d, item)); }
// A pop-up chosen: its value set, then its item answered.
Round Choose(SInt16 item, SInt16 value) {
    // The arguments are captured by value because the round runs later, inside Run, when Choose
    // has long returned. The control is set first, since the dialog acts on the item only after
    // the round returns it.
    return [=](DialogRef d) {
        SetControlValue(Control(d, item), value);
        return item;
    };
}
// No control is changed here. A check box answered this way is flipped by the dialog's own
// handling, so two hits on the lock box turn it on and off again.
Round Hit(SInt16 item) {
    return [=](DialogRef) { return item; };
}

// What the controls show during a round, which may differ from the stored settings until OK.
struct Shown {
    SInt16 lock, rate;
    bool lockActive, rateActive;
};
// `out` is kept as a pointer, so the Shown must outlive Run. The snapshot is taken before `then`
// acts, so it shows what the previous round, or the set-up, left behind.
Round Look(Shown* out, Round then) {
    return [=](DialogRef d) {
        *out = {Value(d, kDVItemLock), Value(d, kDVItemRate), Active(d, kDVItemLock), Active(d, kDVItemRate)};
        return then(d);
    };
}

// The field order matters: the case table below fills this struct by position.
struct Stored {
    OSType system, format;
    double rate;
    UInt8 lock, progressive, wide;
};

class DVDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ASSERT_EQ(OpenADefaultComponent(kMovieExportType, kMovieExportDVSubType, exporter_.out()), kErrNone);
    }
    // The thread guard test ends with the interface refused on this thread; undoing it here keeps
    // that from reaching the next test in the process.
    void TearDown() override {
        VYSetDialogResponder(nullptr, 0);
        VYAllowUserInterfaceOnThisThread(-1);
    }
    // The script's address travels as the reference constant. The responder is taken off before
    // returning because the script is a local of the calling test and the pointer would dangle.
    VYStatus Run(Script& script, Boolean* cancelled) {
        VYSetDialogResponder(Script::Answer, reinterpret_cast<RefConType>(&script));
        const VYStatus err = MovieExportDoUserDialog(exporter_.get(), nullptr, nullptr, 0, 0, cancelled);
        VYSetDialogResponder(nullptr, 0);
        return err;
    }
    // The sizes passed must equal the widths of the fields: 4 for codes, 8 for the rate, 1 for
    // flags. The struct starts zeroed, so a field left unwritten reads 0.
    Stored Read() {
        Stored s{};
        ComponentInstance e = exporter_.get();
        VYGetComponentProperty(e, FourCC("vide"), FourCC("frmt"), 4, &s.system, nullptr);
        VYGetComponentProperty(e, FourCC("dvc!"), FourCC("frmt"), 4, &s.format, nullptr);
        VYGetComponentProperty(e, FourCC("soun"), FourCC("srat"), 8, &s.rate, nullptr);
        VYGetComponentProperty(e, FourCC("dvc!"), FourCC("lock"), 1, &s.lock, nullptr);
        VYGetComponentProperty(e, FourCC("dvco"), FourCC("prog"), 1, &s.progressive, nullptr);
        VYGetComponentProperty(e, FourCC("dvco"), FourCC("16x9"), 1, &s.wide, nullptr);
        return s;
    }
    // The scaling method is read from the settings container, as the data of its 'scam' atom with
    // ID 1.
    OSType Scaling() {
        OwnedAtomContainer c;
        EXPECT_EQ(MovieExportGetSettingsAsAtomContainer(exporter_.get(), c.out()), kErrNone);
        UInt8 v[4] = {};
        VYCopyAtomDataToPtr(c.get(), VYFindChildByID(c.get(), kParentAtomIsContainer, FourCC("scam"), 1, nullptr),
                            false, 4, v, nullptr);
        // The atom holds its code big-endian; shifting the bytes together gives the same OSType on
        // a host of either byte order.
        return static_cast<OSType>(v[0]) << 24 | v[1] << 16 | v[2] << 8 | v[3];
    }
    OwnedComponentInstance exporter_;
};

TEST_F(DVDialogTest, DVCPROForcesLockedFortyEightAndDVGivesBack) {
    Shown forced{}, back{};
    // Both flags start at the opposite of what is expected, so a round that did not run fails the
    // test.
    bool scalingActiveAtStart = true, scalingActiveAfter = false;
    Script script;
    script.rounds = {
        Hit(kDVItemPAL),
        Hit(kDVItemLock),            // on
        Choose(kDVItemRate, 2),      // 44.1 kHz
        Choose(kDVItemFormat, 2),    // DVCPRO
        Look(&forced, Choose(kDVItemFormat, 1)),
        Look(&back, Hit(kDVItemLock)),  // off again
        [&](DialogRef d) {
            scalingActiveAtStart = Active(d, kDVItemScalingMethod);
            return kDVItemScale;
        },
        [&](DialogRef d) {
            scalingActiveAfter = Active(d, kDVItemScalingMethod);
            // Three controls change but only the scaling item is answered. Scan and aspect are
            // still expected in the store after OK, so their values must be taken from the
            // controls and not from hits.
            SetControlValue(Control(d, kDVItemScalingMethod), 2);  // trim
            SetControlValue(Control(d, kDVItemScan), 2);
            SetControlValue(Control(d, kDVItemAspect), 2);
            return kDVItemScalingMethod;
        },
        Hit(kDVItemOK),
    };
    Boolean cancelled = true;
    ASSERT_EQ(Run(script, &cancelled), kErrNone);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(forced.lock, 1);
    EXPECT_EQ(forced.rate, 3);
    EXPECT_FALSE(forced.lockActive);
    EXPECT_FALSE(forced.rateActive);
    EXPECT_EQ(back.lock, 1);  // as shown before DVCPRO was chosen
    EXPECT_EQ(back.rate, 2);
    EXPECT_TRUE(back.lockActive);
    EXPECT_TRUE(back.rateActive);
    EXPECT_FALSE(scalingActiveAtStart);
    EXPECT_TRUE(scalingActiveAfter);
    const Stored s = Read();
    EXPECT_EQ(s.system, FourCC("pal "));
    EXPECT_EQ(s.format, kFormatDV);
    EXPECT_EQ(s.rate, 44100.0);
    // DV gave the lock back as 1, and the hit in the Look(&back, ...) round then turned it off.
    EXPECT_EQ(s.lock, 0);
    EXPECT_EQ(s.progressive, 1);
    EXPECT_EQ(s.wide, 1);
    EXPECT_EQ(Scaling(), kScalingTrim);
}

TEST_F(DVDialogTest, ChoicesStoredOnOKAndNothingOnCancel) {
    struct Case {
        const char* name;
        std::vector<Round> rounds;
        bool cancelled;
        Stored want;
        OSType scaling;
    };
    // Each row starts from NTSC, DV, 32 kHz and unlocked. Choosing DVCPRO50 alone must store 48000
    // and lock 1, as the forced values count as choices on OK. Hitting the scale box without
    // touching its pop-up gives letterbox.
    const Case cases[] = {
        {"DVCPRO50", {Choose(kDVItemFormat, 3), Hit(kDVItemOK)}, false,
         {FourCC("ntsc"), kFormatDVCPRO50, 48000.0, 1, 0, 0}, 0},
        {"letterbox", {Hit(kDVItemScale), Choose(kDVItemRate, 3), Hit(kDVItemOK)}, false,
         {FourCC("ntsc"), kFormatDV, 48000.0, 0, 0, 0}, kScalingLetterbox},
        {"cancel", {Hit(kDVItemPAL), Choose(kDVItemFormat, 2), Hit(kDVItemScale), Hit(kDVItemCancel)}, true,
         {FourCC("ntsc"), kFormatDV, 32000.0, 0, 0, 0}, 0},
        // Forced while DVCPRO is shown, the lock box and the rate are no answers.
        {"forced items do not answer", {Choose(kDVItemFormat, 2), Hit(kDVItemLock), Hit(kDVItemOK)}, false,
         {FourCC("ntsc"), kFormatDVCPRO, 48000.0, 1, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh instance for each row, because an OK in an earlier row has stored its choices in
        // the old one.
        ASSERT_EQ(OpenADefaultComponent(kMovieExportType, kMovieExportDVSubType, exporter_.out()), kErrNone);
        Script script;
        script.rounds = c.rounds;
        Boolean cancelled = !c.cancelled;
        ASSERT_EQ(Run(script, &cancelled), kErrNone);
        EXPECT_EQ(cancelled, c.cancelled);
        const Stored s = Read();
        EXPECT_EQ(s.system, c.want.system);
        EXPECT_EQ(s.format, c.want.format);
        EXPECT_EQ(s.rate, c.want.rate);
        EXPECT_EQ(s.lock, c.want.lock);
        EXPECT_EQ(Scaling(), c.scaling);
    }
}

TEST_F(DVDialogTest, StoredDVCPROForcesAtSetUpAndTheGuard) {
    const OSType dvcpro = kFormatDVCPRO;
    // Only the format is stored. Lock and rate keep their defaults of 0 and 32000, so the 1 and 3
    // seen in the first round can come only from the dialog's set-up.
    ASSERT_EQ(VYSetComponentProperty(exporter_.get(), FourCC("dvc!"), FourCC("frmt"), 4, &dvcpro), kErrNone);
    Shown atStart{}, backToDV{};
    Script script;
    script.rounds = {Look(&atStart, Choose(kDVItemFormat, 1)), Look(&backToDV, Hit(kDVItemCancel))};
    Boolean cancelled = false;
    ASSERT_EQ(Run(script, &cancelled), kErrNone);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(atStart.lock, 1);
    EXPECT_EQ(atStart.rate, 3);
    EXPECT_FALSE(atStart.lockActive);
    // The values saved at set-up are those shown after its forcing.
    EXPECT_EQ(backToDV.lock, 1);
    EXPECT_EQ(backToDV.rate, 3);
    EXPECT_TRUE(backToDV.lockActive);
    EXPECT_EQ(Read().lock, 0);  // cancelled: the forcing stored nothing

    // With 0 the dialog must be refused with -2098 and report itself cancelled. `cancelled` is put
    // back to false first, so the true has to come from this call.
    VYAllowUserInterfaceOnThisThread(0);
    cancelled = false;
    EXPECT_EQ(MovieExportDoUserDialog(exporter_.get(), nullptr, nullptr, 0, 0, &cancelled), -2098);
    EXPECT_TRUE(cancelled);
}

}  // namespace
