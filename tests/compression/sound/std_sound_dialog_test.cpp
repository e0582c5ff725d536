// The sound compression dialog, run by its modal loop and answered by scripts: the rate text's parsing as a table,
// the keys that beep, the rate pop-up for the standard rates and for a compressor's list, the
// compressors that force mono or 8-bit samples, the commit on OK (a foreign 'frma' dropped) and
// Cancel leaving the settings as they were.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/sound/std_sound_compression.h"
#include "compression/sound/std_sound_dialog.h"
#include "host/core/endian.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/bedrock/text_utils.h"
#include "host/memory/memory.h"
#include "host/text/port_text.h"
#include "tests/compression/sound/test_sound_compressor.h"

namespace {

using namespace stdsound;
using namespace stdsound_test;

constexpr UnsignedFixed Hz(UInt32 hz) {
    return hz << 16;
}

std::string PText(ConstStringPtr s) {
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

std::vector<uint8_t> PBytes(const std::string& s) {
    std::vector<uint8_t> b{static_cast<uint8_t>(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

TEST(StdSoundDialog, RateTexts) {
    struct Case {
        const char* text;
        bool parsed;
        UnsignedFixed rate;
    } cases[] = {
        {"44,1", true, Hz(44100)},
        {"44.1 kHz", true, Hz(44100)},
        {"44.1", true, Hz(44100)},
        {"8", true, Hz(8000)},
        {"0008", true, Hz(8000)},
        {"+22.05", true, Hz(22050)},
        {".5", true, Hz(500)},
        {"0.5", true, Hz(500)},
        {"11.025", true, Hz(11025)},
        {"", true, 0},
        {"000", true, 0},
        {"1.2.3", false, 0},
        {"44,1.0", false, 0},
        {"12a", false, 0},
        {"x8", false, 0},
        {"65.535", true, 0xFFFF0000u},
        {"65.536", false, 0},  // 65536 Hz does not fit 16.16
        {"123456789012345678", false, 0},
        {"1234567890123456789", false, 0},  // 19 digits
        {"0.00000000000000000001", false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const std::vector<uint8_t> text = PBytes(k.text);
        UnsignedFixed rate = 0xDEADBEEF;
        EXPECT_EQ(ParseRateText(text.data(), &rate), k.parsed);
        if (k.parsed) {
            EXPECT_EQ(rate, k.rate);
        }
    }
    UnsignedFixed negative = 0;
    ASSERT_TRUE(ParseRateText(PBytes("-8").data(), &negative));
    EXPECT_EQ(negative, 0u - Hz(8000));
}

// What the dialog showed once it was up (after the script's first step, a null event).
struct Seen {
    std::vector<std::string> rates, compressors;
    SInt16 rateItem = 0, compressorItem = 0;
    std::string rateText;
    bool stereoEnabled = true, eightEnabled = true, sixteenEnabled = true, optionsEnabled = false;
    SInt16 mono = 0, eight = 0;
    WindowRef sheetParent = nullptr;
};

// A script for the dialog's modal loop. Its first step is a null event after which the dialog is looked
// at; a text the keys cannot give (a comma, letters) is pasted into the rate field after a null event of
// its own. When the steps run out the loop ends as Cancel.
struct Script {
    std::string text = "ticks 1\n";
    size_t steps = 1;
    std::map<size_t, std::function<void(DialogRef)>> after;
    Seen seen;
    int beeps = 0;

    Script& Step(const std::string& line) {
        text += line + "\n";
        ++steps;
        return *this;
    }
    Script& Type(const std::string& typed) { return Step("type " + typed); }
    Script& Paste(const std::string& pasted) {
        Step("ticks 1");
        after[steps] = [pasted](DialogRef d) {
            const std::vector<uint8_t> t = PBytes(pasted);
            VYSetDialogItemText(d, kSoundItemRateText, t.data());
        };
        return *this;
    }
    Script& Click(SInt16 item) { return Step("down item " + std::to_string(item)).Step("up"); }
    Script& Choose(SInt16 popup, SInt16 value) {
        return Step("popup " + std::to_string(popup) + " " + std::to_string(value));
    }
    Script& OK() { return Step("ok"); }
    Script& Cancel() { return Step("cancel"); }
};

VYControlHandle ItemControl(DialogRef d, SInt16 item) {
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(d, item, &c);
    return c;
}

std::vector<std::string> PopupItems(DialogRef d, SInt16 item) {
    std::vector<std::string> items;
    VYMenuHandle m = GetControlPopupMenuHandle(ItemControl(d, item));
    for (SInt16 i = 1; i <= CountMenuItems(m); ++i) {
        Str255 t{};
        GetMenuItemText(m, i, t);
        items.push_back(PText(t));
    }
    return items;
}

Seen Look(DialogRef d) {
    Seen s;
    s.rates = PopupItems(d, kSoundItemRatePopup);
    s.compressors = PopupItems(d, kSoundItemCompressorPopup);
    s.rateItem = GetControlValue(ItemControl(d, kSoundItemRatePopup));
    s.compressorItem = GetControlValue(ItemControl(d, kSoundItemCompressorPopup));
    Str255 t{};
    VYGetDialogItemText(d, kSoundItemRateText, t);
    s.rateText = PText(t);
    s.stereoEnabled = IsControlActive(ItemControl(d, kSoundItemStereo));
    s.eightEnabled = IsControlActive(ItemControl(d, kSoundItem8Bit));
    s.sixteenEnabled = IsControlActive(ItemControl(d, kSoundItem16Bit));
    s.optionsEnabled = IsControlActive(ItemControl(d, kSoundItemOptions));
    s.mono = GetControlValue(ItemControl(d, kSoundItemMono));
    s.eight = GetControlValue(ItemControl(d, kSoundItem8Bit));
    s.sheetParent = VYGetSheetParent(GetDialogWindow(d));
    return s;
}

void Observe(DialogRef d, size_t step, void* refCon) {
    auto* script = static_cast<Script*>(refCon);
    if (step == 1) script->seen = Look(d);
    if (auto it = script->after.find(step); it != script->after.end()) it->second(d);
}

struct StdSound {
    ComponentInstance ci = nullptr;
    StdSound() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardSoundCompressionSubType, &ci), kErrNone);
    }
    ~StdSound() { CloseComponent(ci); }
    StdSound(const StdSound&) = delete;
    StdSound& operator=(const StdSound&) = delete;
    VYStatus Run(Script& script) const {
        VYDialogScript* steps = nullptr;
        std::string error;
        EXPECT_EQ(VYParseDialogScript(script.text, &steps, &error), kErrNone) << error;
        if (!steps) return kErrParam;
        VYSetDialogScript(steps);
        VYSetDialogScriptObserver(Observe, &script);
        const UInt32 before = VYAlertSoundCount();
        const VYStatus err = SCRequestImageSettings(ci);
        script.beeps = static_cast<int>(VYAlertSoundCount() - before);
        EXPECT_EQ(VYDialogScriptStepsTaken(steps), VYDialogScriptStepCount(steps)) << script.text;
        VYSetDialogScriptObserver(nullptr, nullptr);
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(steps);
        return err;
    }
    template <class T>
    T Get(OSType type) const {
        T v{};
        EXPECT_EQ(SCGetInfo(ci, type, &v), kErrNone);
        return v;
    }
    template <class T>
    VYStatus Set(OSType type, T v) const {
        return SCSetInfo(ci, type, &v);
    }
    std::vector<uint8_t> State() const {
        Handle h = nullptr;
        EXPECT_EQ(SCGetInfo(ci, kSCSettingsStateType, &h), kErrNone);
        std::vector<uint8_t> b(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
        DisposeHandle(h);
        return b;
    }
};

// A rate text padded with blanks at its front until it is at least as wide as the widest (by the
// host's StringWidth), and no wider by more than one blank.
void ExpectRightAligned(const std::string& text, const std::string& widest) {
    const std::vector<uint8_t> t = PBytes(text), w = PBytes(widest);
    const size_t blanks = text.find_first_not_of(' ');
    ASSERT_NE(blanks, std::string::npos);
    ASSERT_GT(blanks, 0u) << "'" << text << "'";
    EXPECT_GE(StringWidth(t.data()), StringWidth(w.data())) << "'" << text << "'";
    const std::vector<uint8_t> fewer = PBytes(text.substr(1));
    EXPECT_LT(StringWidth(fewer.data()), StringWidth(w.data())) << "'" << text << "'";
}

TEST(StdSoundDialog, TheStandardRatesAndARateInsertedAboveThem) {
    StdSound s;
    struct Case {
        UnsignedFixed rate;
        size_t items;
        SInt16 selected;
        std::string text;
    } cases[] = {
        {Hz(8000), 8, 1, "8.000"},
        {Hz(44100), 8, 7, "44.100"},
        {Hz(12000), 10, 1, "12.000"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        ASSERT_EQ(s.Set<UnsignedFixed>(kSCSoundSampleRateType, k.rate), kErrNone);
        Script script;
        EXPECT_EQ(s.Run(script), kErrUserCanceled);
        ASSERT_EQ(script.seen.rates.size(), k.items);
        EXPECT_EQ(script.seen.rateItem, k.selected);
        EXPECT_EQ(script.seen.rateText, k.text);
        // 8 kHz to 48 kHz from the top, right-aligned on the widest.
        EXPECT_EQ(script.seen.rates.back(), "48.000");
        if (k.items == 10) {
            EXPECT_EQ(script.seen.rates[1], "(-");
        }
        const std::string& eight = script.seen.rates[k.items == 10 ? 2 : 0];
        ExpectRightAligned(eight, "48.000");
    }
}

TEST(StdSoundDialog, ACompressorsRateListReplacesTheStandardRates) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    TestCompressorSpec spec = Spec(FourCC("tlst"), 0x4, "Listed Rates");
    spec.rates = {Hz(8000), Hz(16000), Hz(32000)};
    TestCompressor listed(spec);
    StdSound s;
    ASSERT_EQ(s.Set<OSType>(kSCSoundCompressionType, FourCC("tlst")), kErrNone);
    Script script;
    script.OK();
    EXPECT_EQ(s.Run(script), kErrNone);
    ASSERT_EQ(script.seen.rates.size(), 3u);
    EXPECT_EQ(script.seen.rates[0].substr(script.seen.rates[0].find_first_not_of(' ')), "8.000");
    EXPECT_EQ(script.seen.rates[1], "16.000");
    EXPECT_EQ(script.seen.rates[2], "32.000");
    ExpectRightAligned(script.seen.rates[0], "32.000");
    EXPECT_EQ(script.seen.rateItem, 1);
    EXPECT_EQ(script.seen.rateText, "8.000");
    EXPECT_EQ(s.Get<UnsignedFixed>(kSCSoundSampleRateType), Hz(8000));
    EXPECT_EQ(listed.spec().toldRate, Hz(8000));
    // A rate the list does not hold is refused with a beep and OK does nothing; a listed one is taken.
    Script typed;
    typed.Type("11.025").OK().Type("16").OK();
    EXPECT_EQ(s.Run(typed), kErrNone);
    EXPECT_EQ(typed.beeps, 1);
    EXPECT_EQ(s.Get<UnsignedFixed>(kSCSoundSampleRateType), Hz(16000));
    // A count past what the handle holds is bounded by it; a negative count with no rates keeps the rate.
    listed.spec().claimCount = true;
    listed.spec().rateCount = 400;
    Script bounded;
    EXPECT_EQ(s.Run(bounded), kErrUserCanceled);
    EXPECT_EQ(bounded.seen.rates.size(), 3u);
    listed.spec().rates.clear();
    listed.spec().rateCount = -1;
    Script empty;
    EXPECT_EQ(s.Run(empty), kErrUserCanceled);
    EXPECT_EQ(empty.seen.rateText, "16.000");
}

TEST(StdSoundDialog, TypedRatesAreTakenOrRefusedOnOK) {
    StdSound s;
    struct Case {
        const char* text;
        bool pasted;  // the keys refuse a comma, letters and blanks: such a text is pasted
        int beeps;
        UnsignedFixed rate;  // the settings' rate after OK
    } cases[] = {
        {"44,1", true, 0, Hz(44100)},  {"44.1 kHz", true, 0, Hz(44100)}, {"22.05", false, 0, Hz(22050)},
        {"0.5", false, 1, Hz(8000)},   {"1.2.3", false, 1, Hz(8000)},    {"99999999999999999999", false, 1, Hz(8000)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        ASSERT_EQ(s.Set<UnsignedFixed>(kSCSoundSampleRateType, Hz(8000)), kErrNone);
        Script script;
        if (k.pasted) {
            script.Paste(k.text);
        } else {
            script.Type(k.text);
        }
        script.OK();
        // A refused text keeps the dialog open, its text selected: 8 typed over it is confirmed.
        if (k.beeps) script.Type("8").OK();
        EXPECT_EQ(s.Run(script), kErrNone);
        EXPECT_EQ(script.beeps, k.beeps);
        EXPECT_EQ(s.Get<UnsignedFixed>(kSCSoundSampleRateType), k.rate);
        EXPECT_EQ(s.Get<UnsignedFixed>(kSCSoundInputSampleRateType), 0u);  // equal to the rate
    }
}

TEST(StdSoundDialog, LettersAndCommasBeepAsTheyAreTyped) {
    StdSound s;
    auto* g = static_cast<StdSoundGlobals*>(GetComponentInstanceStorage(s.ci));
    struct Case {
        char key;
        int beeps;
    } cases[] = {{'a', 1}, {',', 1}, {' ', 1}, {'5', 0}, {'.', 0}, {0x08, 0}};
    for (const Case& k : cases) {
        EventRecord e{};
        e.what = kKeyDown;
        e.message = static_cast<uint8_t>(k.key);
        OSType result = 0;
        const UInt32 before = VYAlertSoundCount();
        EXPECT_EQ(StdSound1EventProc(nullptr, &e, &result, g), kErrNone);
        EXPECT_EQ(static_cast<int>(VYAlertSoundCount() - before), k.beeps) << k.key;
        EXPECT_EQ(result, 0u);
    }
    // Typed into the dialog's rate field by its modal loop: the refused keys beep and are not taken.
    ASSERT_EQ(s.Set<UnsignedFixed>(kSCSoundSampleRateType, Hz(8000)), kErrNone);
    Script script;
    script.Type("1a2,").OK();
    EXPECT_EQ(s.Run(script), kErrNone);
    EXPECT_EQ(script.beeps, 2);
    EXPECT_EQ(s.Get<UnsignedFixed>(kSCSoundSampleRateType), Hz(12000));
}

TEST(StdSoundDialog, CompressorsThatTakeOnlyMonoOrEightBits) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    TestCompressorSpec monoSpec = Spec(FourCC("tmno"), 0, "Mono Only");
    monoSpec.componentFlags = 0;
    TestCompressor mono(monoSpec);
    TestCompressorSpec eightSpec = Spec(FourCC("t8bt"), 0, "Eight Bits");
    eightSpec.bytesPerSample = 1;
    eightSpec.optionsDialog = 1;
    TestCompressor eight(eightSpec);
    StdSound s;
    ASSERT_EQ(s.Set<OSType>(kSCSoundCompressionType, FourCC("tmno")), kErrNone);
    Script first;
    first.OK();
    EXPECT_EQ(s.Run(first), kErrNone);
    EXPECT_FALSE(first.seen.stereoEnabled);
    EXPECT_EQ(first.seen.mono, 1);
    EXPECT_FALSE(first.seen.optionsEnabled);
    EXPECT_EQ(s.Get<UInt16>(kSCSoundChannelCountType), 1);
    EXPECT_EQ(s.Get<UInt16>(kSCSoundSampleSizeType), 16);
    ASSERT_EQ(s.Set<OSType>(kSCSoundCompressionType, FourCC("t8bt")), kErrNone);
    Script second;
    second.OK();
    EXPECT_EQ(s.Run(second), kErrNone);
    EXPECT_TRUE(second.seen.eightEnabled);
    EXPECT_FALSE(second.seen.sixteenEnabled);
    EXPECT_EQ(second.seen.eight, 1);
    EXPECT_TRUE(second.seen.optionsEnabled);
    EXPECT_EQ(s.Get<UInt16>(kSCSoundSampleSizeType), 8);
    // 'ulaw' without a compressor's answer: the host's compression information (16-bit samples).
    ASSERT_EQ(s.Set<OSType>(kSCSoundCompressionType, FourCC("ulaw")), kErrNone);
    Script third;
    EXPECT_EQ(s.Run(third), kErrUserCanceled);
    EXPECT_FALSE(third.seen.eightEnabled);
}

// The host's own compressors take stereo: OK keeps two channels (the linear formats are the pop-up's
// uncompressed item).
TEST(StdSoundDialog, TheHostsCompressorsKeepStereo) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (const OSType format : {FourCC("ulaw"), FourCC("alaw"), FourCC("ima4")}) {
        SCOPED_TRACE(format);
        StdSound s;
        ASSERT_EQ(s.Set<OSType>(kSCSoundCompressionType, format), kErrNone);
        ASSERT_EQ(s.Set<UInt16>(kSCSoundChannelCountType, 2), kErrNone);
        Script script;
        script.OK();
        EXPECT_EQ(s.Run(script), kErrNone);
        EXPECT_TRUE(script.seen.stereoEnabled);
        EXPECT_EQ(script.seen.mono, 0);
        EXPECT_EQ(s.Get<UInt16>(kSCSoundChannelCountType), 2);
        EXPECT_EQ(s.Get<OSType>(kSCSoundCompressionType), format);
    }
}

TEST(StdSoundDialog, TheCompressorPopupListsTheUsableCompressorsByName) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    TestCompressor zed(Spec(FourCC("tzed"), 0, "Zed Codec"));
    TestCompressor vbr(Spec(FourCC("tvbr"), 0x2, "Variable"));
    StdSound s;
    Script script;
    EXPECT_EQ(s.Run(script), kErrUserCanceled);
    const std::vector<std::string>& items = script.seen.compressors;
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[0], "None");
    EXPECT_EQ(items[1], "(-");
    for (size_t i = 3; i < items.size(); ++i) {
        const std::vector<uint8_t> a = PBytes(items[i - 1]), b = PBytes(items[i]);
        EXPECT_LE(RelString(a.data(), b.data(), false, false), 0) << items[i - 1] << " / " << items[i];
    }
    EXPECT_NE(std::find(items.begin(), items.end(), "Zed Codec"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "Variable"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "16-bit Big Endian"), items.end());
    // Choosing a compressor makes it the proposed format; OK keeps it.
    const SInt16 at = static_cast<SInt16>(std::find(items.begin(), items.end(), "Zed Codec") - items.begin() + 1);
    Script choose;
    choose.Choose(kSoundItemCompressorPopup, at).OK();
    EXPECT_EQ(s.Run(choose), kErrNone);
    EXPECT_EQ(s.Get<OSType>(kSCSoundCompressionType), FourCC("tzed"));
    // A 'ctyl' without 'raw ' and with no installed compressor leaves the pop-up empty and the format.
    OSType none[] = {FourCC("nope")};
    Handle list = nullptr;
    ASSERT_EQ(PtrToHand(none, &list, sizeof none), kErrNone);
    ASSERT_EQ(SCSetInfo(s.ci, kSCCodecTypeListType, &list), kErrNone);
    DisposeHandle(list);
    Script empty;
    empty.OK();
    EXPECT_EQ(s.Run(empty), kErrNone);
    EXPECT_TRUE(empty.seen.compressors.empty());
    EXPECT_EQ(s.Get<OSType>(kSCSoundCompressionType), FourCC("tzed"));
}

TEST(StdSoundDialog, AsAskedTheDialogIsASheetOfTheClientsWindow) {
    StdSound s;
    const Rect bounds{100, 100, 500, 700};
    WindowRef parent = nullptr;
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &parent), kErrNone);
    SCSheetInfo sheet{static_cast<int32_t>(sizeof(SCSheetInfo)), 0, parent};
    ASSERT_EQ(s.Set(kSCSheetInfoType, sheet), kErrNone);
    Script script;
    script.OK();
    EXPECT_EQ(s.Run(script), kErrNone);
    EXPECT_EQ(script.seen.sheetParent, parent);
    DisposeWindow(parent);
}

TEST(StdSoundDialog, OKDropsAForeignFormatsDataAndCancelChangesNothing) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    TestCompressor tsc(Spec(FourCC("tsc1")));
    StdSound s;
    ASSERT_EQ(s.Set<OSType>(kSCSoundCompressionType, FourCC("tsc1")), kErrNone);
    std::vector<uint8_t> foreign(12);
    StoreBE32(foreign.data(), 12);
    StoreBE32(foreign.data() + 4, FourCC("frma"));
    StoreBE32(foreign.data() + 8, FourCC("mp4a"));
    Handle wave = nullptr;
    ASSERT_EQ(PtrToHand(foreign.data(), &wave, 12), kErrNone);
    ASSERT_EQ(SCSetInfo(s.ci, kSCCodecSettingsType, &wave), kErrNone);
    DisposeHandle(wave);
    const std::vector<uint8_t> before = s.State();
    Script cancel;
    cancel.Type("22.05").Click(kSoundItemStereo).Click(kSoundItemMono).Cancel();
    EXPECT_EQ(s.Run(cancel), kErrUserCanceled);
    EXPECT_EQ(s.State(), before);
    Script ok;
    ok.Click(kSoundItemMono).Click(kSoundItem8Bit).OK();
    EXPECT_EQ(s.Run(ok), kErrNone);
    Handle after = nullptr;
    ASSERT_EQ(SCGetInfo(s.ci, kSCCodecSettingsType, &after), kErrNone);
    EXPECT_EQ(after, nullptr);  // the 'mp4a' data is not this format's
    DisposeHandle(after);
    EXPECT_EQ(s.Get<UInt16>(kSCSoundChannelCountType), 1);
    // The compressor codes 16-bit samples: the 8-bit button is inactive and its click is no hit.
    EXPECT_EQ(s.Get<UInt16>(kSCSoundSampleSizeType), 16);
    // Data of the format itself, as the compressor answers it, is kept.
    tsc.spec().evaw = foreign;
    StoreBE32(tsc.spec().evaw.data() + 8, FourCC("tsc1"));
    Script again;
    again.OK();
    EXPECT_EQ(s.Run(again), kErrNone);
    ASSERT_EQ(SCGetInfo(s.ci, kSCCodecSettingsType, &after), kErrNone);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(LoadBE32(*after + 8), FourCC("tsc1"));
    DisposeHandle(after);
    // The compressor is handed exactly those atoms: 'evaw' carries no length, and the 12 bytes have no
    // terminator of their own, so the one handed is followed by one.
    tsc.spec().toldEvaw.clear();
    Script told;
    EXPECT_EQ(s.Run(told), kErrUserCanceled);
    EXPECT_EQ(tsc.spec().toldEvaw, tsc.spec().evaw);
}

}  // namespace
