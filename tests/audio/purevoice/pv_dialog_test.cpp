// The PureVoice compressor's options dialog, clicked by a responder as a person would: the
// controls and texts each round shows, the format chosen, the preference remembered, Cancel,
// and the host's thread guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/purevoice/packet_layer.h"
#include "audio/purevoice/pv_options.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/sound_preferences.h"
#include "tests/support/sound_records.h"

namespace {

// One scripted user action: the item number Respond returns for a round, and whether the option
// key counts as held while the dialog handles that item.
struct Click {
    SInt16 item;
    bool option = false;
};

// What a round shows: radio 4, radio 6, checkbox 8, checkbox 3 (value, active, hidden), item 4's
// title.
struct Shown {
    // Control values as GetControlValue gives them, with -1 where the dialog has no such control.
    int even, odd, more, remember;
    bool rememberActive, rememberHidden;
    std::string evenTitle;
};

// Handed to the dialog by address as the responder's refCon. Here next counts the clicks already
// used, shown grows by one entry a round, and framed keeps only the latest round's answer.
struct Script {
    std::vector<Click> clicks;
    size_t next = 0;
    std::vector<Shown> shown;
    bool framed = false;
};

// Runs once a round and records the dialog before it picks a click, so shown[i] is the state that
// clicks[i] acts on, and the last entry is what stood there when OK or Cancel was clicked.
SInt16 Respond(DialogRef dialog, RefConType refCon) {
    auto* s = reinterpret_cast<Script*>(refCon);
    auto value = [&](SInt16 item) {
        VYControlHandle c = nullptr;
        GetDialogItemAsControl(dialog, item, &c);
        // A missing control gives -1, so that it can't pass for one that is switched off.
        return c ? GetControlValue(c) : -1;
    };
    VYControlHandle remember = nullptr;
    GetDialogItemAsControl(dialog, 3, &remember);
    Str255 title;
    VYGetDialogItemText(dialog, 4, title);
    // The title is a Pascal string: its first byte is the length and the text starts at the
    // second.
    s->shown.push_back({value(4), value(6), value(8), value(3), IsControlActive(remember),
                        VYIsDialogItemHidden(dialog, 3),
                        std::string(reinterpret_cast<const char*>(title + 1), title[0])});
    s->framed = VYIsDialogItemFramed(dialog, 10);
    // A script that has run out answers with Cancel (item 2) rather than reading past the end of
    // its clicks.
    if (s->next >= s->clicks.size()) return 2;
    const Click c = s->clicks[s->next++];
    // Set anew every round, so an option click doesn't leave the key held for the next one.
    VYSetCurrentKeyModifiers(c.option ? kOptionKeyModifier : 0);
    return c.item;
}

// The leading byte is the Pascal length: 0x11 is 17, the characters in the name that follows.
const Str255 kPreference = "\x11PureVoice Options";

// The preference outlives a single run of the dialog and decides the format a component opens
// with, so each test starts by removing it.
void ClearPreference() {
    VYRemoveUserDefault(VYSoundPreferenceKey(kPVPreferenceType, kPreference).c_str());
}

// Returns false and leaves the caller's record untouched when nothing is stored or the stored data
// is shorter than the 12 bytes of a record.
bool StoredPreference(tagPureVoiceOptions* o) {
    Handle h = NewHandle(0);
    const bool ok = GetSoundPreference(kPVPreferenceType, kPreference, h) == kErrNone && GetHandleSize(h) >= 12;
    if (ok) *o = LoadPureVoiceOptions(reinterpret_cast<const UInt8*>(*h));
    DisposeHandle(h);
    return ok;
}

// Gives 0 if the component doesn't answer, which matches none of the expected formats.
OSType FormatOf(ComponentInstance c) {
    OSType f = 0;
    SoundComponentGetInfo(c, nullptr, FourCC("comp"), &f);
    return f;
}

struct DialogRun {
    VYStatus err;
    OSType format;
    Script script;
};

// A start of 'Fclp' is not set on the component: it then keeps the format it opened with, which is
// the saved preference if there is one. Tests that pass no start rely on this.
DialogRun RunDialog(std::vector<Click> clicks, OSType start = kPVFormatFclp) {
    DialogRun r{};
    r.script.clicks = std::move(clicks);
    ComponentInstance com = OpenDefaultComponent(kSoundCompressorComponentType, kPVFormatQclp);
    EXPECT_NE(com, nullptr);
    OSType f = start;
    if (start != kPVFormatFclp) { EXPECT_EQ(SoundComponentSetInfo(com, nullptr, FourCC("comp"), &f), kErrNone); }
    // The responder holds the address of the local script, so it has to be taken out again before
    // this function returns. The key modifiers are cleared as well, since a last click with the
    // option key would otherwise leak into the next run.
    VYSetDialogResponder(Respond, reinterpret_cast<RefConType>(&r.script));
    r.err = static_cast<VYStatus>(SoundComponentSetInfo(com, nullptr, kSoundInfoOptionsDialog, nullptr));
    VYSetDialogResponder(nullptr, 0);
    VYSetCurrentKeyModifiers(0);
    r.format = FormatOf(com);
    CloseComponent(com);
    return r;
}

TEST(PureVoiceDialog, ClicksChooseTheFormat) {
    // For example "the option key walks on": item 8 moves from "Full rate" to "Half rate", item 8
    // with the option key moves on to "Variable, best", and the third round shows {1, 0, 1, 0},
    // with the checkbox inactive, before OK yields 'Qclp'.
    struct Case {
        const char* what;
        std::vector<Click> clicks;
        OSType start, chosen;
        Shown last;  // what the last round showed, before OK
    } cases[] = {
        {"the odd member", {{6}, {1}}, kPVFormatFclp, kPVFormatQclf, {0, 1, 0, 0, true, false, "Full rate"}},
        {"the half-rate pair",
         {{8}, {1}},
         kPVFormatFclp,
         kPVFormatHclp,
         {1, 0, 1, 0, true, false, "Half rate"}},
        {"its odd member",
         {{8}, {6}, {1}},
         kPVFormatFclp,
         kPVFormatHclf,
         {0, 1, 1, 0, true, false, "Half rate"}},
        {"the option key walks on",
         {{8}, {8, true}, {1}},
         kPVFormatFclp,
         kPVFormatQclp,
         {1, 0, 1, 0, false, false, "Variable, best"}},
        {"to the last pair",
         {{8}, {8, true}, {8, true}, {6}, {1}},
         kPVFormatFclp,
         kPVFormatQpkt,
         {0, 1, 1, 0, false, false, "Half, variable"}},
        {"no further pair: back to the first",
         {{8}, {8, true}, {8, true}, {8, true}, {1}},
         kPVFormatFclp,
         kPVFormatFclp,
         {1, 0, 0, 0, true, false, "Full rate"}},
        {"without the option key: back to the first",
         {{8}, {6}, {8}, {1}},
         kPVFormatFclp,
         kPVFormatQclf,
         {0, 1, 0, 0, true, false, "Full rate"}},
        {"opens on the current format",
         {{1}},
         kPVFormatQcls,
         kPVFormatQcls,
         {0, 1, 1, 0, false, false, "Variable, best"}},
        {"Cancel changes nothing",
         {{6}, {8}, {2}},
         kPVFormatHclf,
         kPVFormatHclf,
         {0, 1, 0, 0, true, false, "Full rate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearPreference();
        const DialogRun r = RunDialog(c.clicks, c.start);
        // Cancel reports no error either, so only the format tells it from OK.
        EXPECT_EQ(r.err, kErrNone);
        EXPECT_EQ(r.format, c.chosen) << FourCCString(r.format);
        EXPECT_TRUE(r.script.framed);  // no appearance manager: a plain frame
        // One round for each click, the closing one included. It must hold before back() is used,
        // which needs at least one entry.
        ASSERT_EQ(r.script.shown.size(), c.clicks.size());
        const Shown& s = r.script.shown.back();
        EXPECT_EQ(s.even, c.last.even);
        EXPECT_EQ(s.odd, c.last.odd);
        EXPECT_EQ(s.more, c.last.more);
        EXPECT_EQ(s.remember, c.last.remember);
        EXPECT_EQ(s.rememberActive, c.last.rememberActive);
        EXPECT_EQ(s.evenTitle, c.last.evenTitle);
        tagPureVoiceOptions o{};
        EXPECT_FALSE(StoredPreference(&o));  // nothing asked to be remembered
    }
}

// The steps build on each other: each run starts from the preference the one before it left
// stored.
TEST(PureVoiceDialog, RememberStoresThePreference) {
    ClearPreference();
    // Remember, the half-rate pair's odd member: 'Hclf', stored as 'Hclp' with 0x100.
    DialogRun r = RunDialog({{3}, {8}, {6}, {1}});
    ASSERT_EQ(r.err, kErrNone);
    EXPECT_EQ(r.format, kPVFormatHclf);
    tagPureVoiceOptions o{};
    ASSERT_TRUE(StoredPreference(&o));
    EXPECT_EQ(o.recordSize, 12u);
    EXPECT_EQ(o.format, kPVFormatHclp);
    EXPECT_EQ(o.optionFlags, kPVOptionVariable);
    // Both components open with it now.
    ComponentInstance com = OpenDefaultComponent(kSoundCompressorComponentType, kPVFormatQclp);
    ComponentInstance dec = OpenDefaultComponent(kSoundDecompressorComponentType, kPVFormatQclp);
    // Both were opened as 'Qclp', so the format they report comes from the stored record and not
    // from the subtype asked for.
    EXPECT_EQ(FormatOf(com), kPVFormatHclf);
    EXPECT_EQ(FormatOf(dec), kPVFormatHclp);  // the record as it stands, without 0x200: slots
    CloseComponent(com);
    CloseComponent(dec);
    // With the option key on OK, bit 0 takes the checkbox; the second run opens with it on.
    r = RunDialog({{3}, {4}, {1, true}}, kPVFormatHclf);
    ASSERT_EQ(r.err, kErrNone);
    ASSERT_EQ(r.script.shown.size(), 3u);
    // Still off, because the record stored by the first run carries only the 0x100 flag and not
    // bit 0.
    EXPECT_EQ(r.script.shown[0].remember, 0);
    ASSERT_TRUE(StoredPreference(&o));
    EXPECT_EQ(o.format, kPVFormatHclp);
    EXPECT_EQ(o.optionFlags & kPVOptionRemember, 1u);
    r = RunDialog({{1}}, kPVFormatHclp);
    EXPECT_EQ(r.script.shown[0].remember, 1);
    // A saved record with bit 1 hides the checkbox.
    Handle h = NewHandle(12);
    StorePureVoiceOptions({12, kPVFormatQclf, kPVOptionHideRemember}, reinterpret_cast<UInt8*>(*h));
    ASSERT_EQ(SetSoundPreference(kPVPreferenceType, kPreference, h), kErrNone);
    DisposeHandle(h);
    // No start format is given, so the component keeps the record just stored.
    r = RunDialog({{1}});
    EXPECT_TRUE(r.script.shown[0].rememberHidden);
    ClearPreference();
}

TEST(PureVoiceDialog, OffTheUserInterfaceThread) {
    ClearPreference();
    VYAllowUserInterfaceOnThisThread(0);
    const DialogRun r = RunDialog({{6}, {1}}, kPVFormatQclp);
    VYAllowUserInterfaceOnThisThread(-1);
    // The refusal comes before the first round: the responder is never called, and the format
    // stays as set although the script's first click would have picked the other member of the
    // pair.
    EXPECT_EQ(r.err, kErrExpressionKind);
    EXPECT_TRUE(r.script.shown.empty());
    EXPECT_EQ(r.format, kPVFormatQclp);
}

}  // namespace
