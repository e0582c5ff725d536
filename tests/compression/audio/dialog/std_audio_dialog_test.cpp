// The audio settings dialog run headless by scripts: its life (Cancel putting the settings state back
// byte for byte, OK keeping the changes, the title cut to 31, the preview's items hidden without a
// movie and 'byps' stored as 0), the event procedure (a consuming client filter, the rate field's key
// filter, a click committing the typed rate), the refresh (each part once per action), the format,
// channel and rate controls, the codec settings pane's linear-PCM, quality and parameter pop-ups, and
// vistrel dialog audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "compression/audio/dialog/std_audio_dialog.h"
#include "compression/audio/std_audio_compression.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/run_loop_timers.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/sound_preferences.h"
#include "host/threads/time.h"
#include "tests/support/legacy_options_codec.h"
#include "tests/support/requirements.h"
#include "tests/support/signal_compare.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace stdaudio;
using namespace stdaudio::dialog;

// The property class that Get and Set pass for each id, and that the tests calling the component
// property functions directly pass too.
constexpr OSType kScda = kStdAudioPropertyClass;
// A Pascal string: the length byte 4, then the four characters. The sound preference calls take it
// as the preference's name beside the four-character type.
constexpr UInt8 kSapa[] = {4, 's', 'a', 'p', 'a'};

// The first byte holds the length and the text follows it without a terminator, so the length has
// to come from s[0] and not from a search for a zero byte.
std::string Pascal(ConstStringPtr s) {
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

// Menu items count from 1 and the vector from 0, so the text at index i belongs to item i + 1;
// tests that look up a text add 1 before they use it in a "popup" step. A separator comes back as
// "-" whatever text it carries, and a null menu gives an empty list.
std::vector<std::string> MenuTexts(VYMenuHandle menu) {
    std::vector<std::string> out;
    for (SInt16 i = 1; menu && i <= CountMenuItems(menu); ++i) {
        Str255 s{};
        GetMenuItemText(menu, i, s);
        out.push_back(VYIsMenuItemSeparator(menu, i) ? std::string("-") : Pascal(s));
    }
    return out;
}

// Copies the contents, so the result outlives the handle. The handle itself stays the caller's to
// dispose; a null one gives an empty vector.
std::vector<uint8_t> Bytes(Handle h) {
    if (!h) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    return {p, p + GetHandleSize(h)};
}

// One audio component and the script its dialog runs, with a look at the dialog after each step.
struct Fixture {
    // Opened by the constructor and closed last in the destructor. PreviewFixture's own
    // constructor and destructor both use it, which works because the base is built first and torn
    // down last.
    ComponentInstance ci = nullptr;
    // Owned here: Run replaces it and the destructor disposes of it. A test that has to run
    // another dialog than the audio one parses its script straight into this field and leaves the
    // disposal to the fixture.
    VYDialogScript* script = nullptr;
    // Called after a step with the live dialog record. Tests copy what they need into locals here,
    // because the dialog is over by the time Run returns. It stays set between runs, so a second
    // Run on the same fixture calls the same function again.
    std::function<void(StdAudioDialogRecord*, size_t)> onStep;
    size_t steps = 0;

    // The tick count is put under manual control and the beep count cleared here, so a test that
    // builds one fixture per case counts just that case's beeps. The observer is given this
    // object's address, so a fixture must stay where it was built and not be copied or moved.
    Fixture() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        ci = OpenDefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType);
        EXPECT_NE(ci, nullptr);
        VYSetManualTickCount(true, 1000);
        VYResetBeepCount();
        // The observer is a plain function pointer, so the lambda captures nothing and finds the
        // fixture through refCon.
        VYSetDialogScriptObserver(
            [](DialogRef d, size_t step, void* refCon) {
                auto* f = static_cast<Fixture*>(refCon);
                f->steps = step;
                if (f->onStep) f->onStep(RecordOf(d), step);
            },
            this);
    }
    // The script and the observer are taken out of use before anything they point to goes away:
    // the script before its disposal, the observer because its refCon is this fixture. The clock
    // goes back to normal so that later tests are not left with a frozen tick count.
    ~Fixture() {
        VYSetDialogScript(nullptr);
        VYSetDialogScriptObserver(nullptr, nullptr);
        VYDisposeDialogScript(script);
        VYSetManualTickCount(false, 0);
        CloseComponent(ci);
    }
    // Runs the audio dialog under the script, one step to a line, and returns what the dialog call
    // returned: kErrNone after OK, kErrUserCanceled after Cancel. It can be called several times
    // on one fixture; the component keeps its settings in between, which is how a test looks
    // something up in a first run and uses it in a second.
    VYStatus Run(const std::string& text) {
        std::string error;
        // The old script is detached before it is disposed of, so the dialog code is not left
        // holding a freed one if the parse below fails.
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(script);
        script = nullptr;
        EXPECT_EQ(VYParseDialogScript(text, &script, &error), kErrNone) << error;
        VYSetDialogScript(script);
        return SCRequestImageSettings(ci);
    }
    // Reads a property whose size is exactly that of T. A failure is recorded but does not stop
    // the test, and the caller then goes on with v, which began zeroed. For a Handle or an array
    // reference the caller owns what comes back and has to release it, as State and CurrentValue
    // do.
    template <class T>
    T Get(OSType id) const {
        T v{};
        ByteCount used = 0;
        EXPECT_EQ(VYGetComponentProperty(ci, kScda, id, sizeof v, &v, &used), kErrNone) << FourCCString(id);
        return v;
    }
    // Returns the status and does not check it, so a caller can assert on it or, as the legacy
    // format test does, branch on a refusal. The size is sizeof v, so data of a run-time length,
    // such as a channel layout held in a vector, has to go through VYSetComponentProperty
    // directly.
    template <class T>
    VYStatus Set(OSType id, const T& v) const {
        return VYSetComponentProperty(ci, kScda, id, sizeof v, &v);
    }
    // Read from the component at each call, so it shows what the component made of a description
    // after a Set and not just what was asked for.
    AudioStreamBasicDescription Out() const { return Get<AudioStreamBasicDescription>(FourCC("osbd")); }
    // The component's whole settings state as bytes, for comparing before and after a dialog. The
    // handle is disposed of here and only the copy is returned.
    std::vector<uint8_t> State() const {
        Handle h = Get<Handle>(FourCC("ssta"));
        std::vector<uint8_t> b = Bytes(h);
        DisposeHandle(h);
        return b;
    }
    // Reads the current description, changes the rate and writes it all back, so format, channels
    // and depth stay as they were.
    VYStatus SetRate(Float64 rate) const {
        AudioStreamBasicDescription d = Out();
        d.mSampleRate = rate;
        return Set(FourCC("osbd"), d);
    }
};

// The text shown in the rate field, in kilohertz as the user sees it, for example "44.100" for
// 44100 Hz.
std::string Field(StdAudioDialogRecord* r) {
    Str255 s{};
    VYGetDialogItemText(r->dialog, kItemRateField, s);
    return Pascal(s);
}

// The 'sapa' preference's child byte, -1 when absent.
int StoredByte(OSType child) {
    // The preference is an atom container: a 'sapa' atom with id 1 at the root, and under it one
    // child for each setting. The value is taken only if the child is exactly one byte long. A
    // preference, root or child that is missing leaves -1, so a test can tell a stored 0 from
    // nothing stored.
    Handle h = NewHandle(0);
    int value = -1;
    if (GetSoundPreference(FourCC("sapa"), kSapa, h) == kErrNone) {
        VYAtomContainer c = nullptr;
        if (VYNewAtomContainerFromBytes(*h, static_cast<size_t>(GetHandleSize(h)), &c) == kErrNone) {
            const VYAtom root = VYFindChildByID(c, kParentAtomIsContainer, FourCC("sapa"), 1, nullptr);
            const VYAtom a = root ? VYFindChildByID(c, root, child, 1, nullptr) : 0;
            int32_t size = 0;
            Ptr data = nullptr;
            if (a && VYGetAtomDataPtr(c, a, &size, &data) == kErrNone && size == 1) value = static_cast<UInt8>(*data);
            VYDisposeAtomContainer(c);
        }
    }
    DisposeHandle(h);
    return value;
}

// Stores a 'sapa' preference of the two children.
void StorePreference(UInt8 advanced, UInt8 bypass) {
    // Builds the same layout that StoredByte reads: the 'sapa' root, then 'adva' and 'byps' with
    // one byte each. The preference lives outside the fixture, so a test that leaves a nonzero
    // value behind writes zeros again at its end. The ASSERTs leave just this helper; the calling
    // test goes on.
    VYAtomContainer c = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&c), kErrNone);
    VYAtom root = 0;
    ASSERT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("sapa"), 1, 0, 0, nullptr, &root), kErrNone);
    VYInsertChild(c, root, FourCC("adva"), 1, 0, 1, &advanced, nullptr);
    VYInsertChild(c, root, FourCC("byps"), 1, 0, 1, &bypass, nullptr);
    ASSERT_EQ(SetSoundPreference(FourCC("sapa"), kSapa, c), kErrNone);
    VYDisposeAtomContainer(c);
}

// ---- Life ----

TEST(AudioDialogLife, CancelPutsTheSavedStateBackByteForByteAndOkKeepsTheChanges) {
    // The first run changes the rate and cancels, the second makes the same choice and presses OK.
    // The final comparison with the saved state shows that the state bytes do change with the
    // rate, which gives the equality after Cancel its meaning.
    Fixture f;
    const std::vector<uint8_t> before = f.State();
    SInt16 rate48 = 0;
    // The item number is looked up from the text. The menu holds "Recommended", a separator and
    // then the rates, so "48.000" is at index 10 and is item 11, the number the first script
    // writes out.
    f.onStep = [&](StdAudioDialogRecord* r, size_t step) {
        if (step == 1) {
            const auto texts = MenuTexts(r->rateMenu);
            rate48 = static_cast<SInt16>(std::find(texts.begin(), texts.end(), "48.000") - texts.begin() + 1);
        }
    };
    // Two changes (a channel count and a rate), then Cancel.
    EXPECT_EQ(f.Run("update\npopup 9 11\nupdate\ncancel\n"), kErrUserCanceled);
    EXPECT_EQ(f.State(), before);
    EXPECT_EQ(f.Out().mSampleRate, 44100.0);
    // The same with OK keeps the rate chosen.
    ASSERT_GT(rate48, 0);
    EXPECT_EQ(f.Run("popup 9 " + std::to_string(rate48) + "\nok\n"), kErrNone);
    EXPECT_EQ(f.Out().mSampleRate, 48000.0);
    EXPECT_NE(f.State(), before);
}

// The preference is stored with bypass on, so the 0 found afterwards must have been written by the
// dialog and cannot be a leftover.
TEST(AudioDialogLife, WithoutAPreviewMovieItemsThreeAndFourAreHiddenAndBypassIsStoredAsZero) {
    Fixture f;
    StorePreference(0, 1);
    bool hidden = false;
    Rect okBox{};
    // Runs after both steps and overwrites its results, so the checks below see the dialog as it
    // was at the last step.
    f.onStep = [&](StdAudioDialogRecord* r, size_t) {
        hidden = VYIsDialogItemHidden(r->dialog, kItemPlay) && VYIsDialogItemHidden(r->dialog, kItemBypass);
        VYGetDialogItem(r->dialog, kItemOK, nullptr, &okBox, nullptr);
    };
    EXPECT_EQ(f.Run("update\nok\n"), kErrNone);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(okBox.top, 330);  // the window keeps its resource size: OK where the resource puts it
    EXPECT_EQ(StoredByte(FourCC("byps")), 0);
    EXPECT_EQ(StoredByte(FourCC("adva")), 0);
}

// Ends with Cancel, yet bypass goes from the stored 1 to 0: the preference is written however the
// dialog is left, unlike the settings state, which Cancel restores.
TEST(AudioDialogLife, TheStoredAdvancedStateIsShownAndKeptAndBypassIsZeroWithoutAPreview) {
    Fixture f;
    StorePreference(1, 1);
    UInt8 shown = 0;
    SInt16 checkbox = 0;
    f.onStep = [&](StdAudioDialogRecord* r, size_t) {
        shown = r->showAdvancedSettings;
        checkbox = GetControlValue(r->advancedCheckbox);
    };
    EXPECT_EQ(f.Run("update\ncancel\n"), kErrUserCanceled);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(checkbox, 1);
    EXPECT_EQ(StoredByte(FourCC("adva")), 1);
    EXPECT_EQ(StoredByte(FourCC("byps")), 0);
    // Puts both settings back to 0, because the preference outlasts this fixture and later dialogs
    // would otherwise open with the advanced part showing.
    StorePreference(0, 0);
}

TEST(AudioDialogLife, ACustomTitleIsCutTo31Characters) {
    Fixture f;
    ExtendedProcs procs{};
    const std::string name = "A custom name of more than thirty-one characters";
    // The name has 48 characters, so the length byte is set to 36, above the limit of 31, while 31
    // characters are copied in. The title has to come back with 31 characters, ending in "than
    // thir"; a dialog that believed the length byte would show 36.
    procs.customName[0] = static_cast<UInt8>(name.size() > 31 ? 31 + 5 : name.size());
    std::memcpy(procs.customName + 1, name.data(), 31);
    ASSERT_EQ(VYSetComponentProperty(f.ci, kScda, FourCC("xprc"), sizeof procs, &procs), kErrNone);
    std::string title;
    // The title is read from the live window in the step, before OK closes it.
    f.onStep = [&](StdAudioDialogRecord* r, size_t) {
        Str255 t{};
        GetWTitle(GetDialogWindow(r->dialog), t);
        title = Pascal(t);
    };
    EXPECT_EQ(f.Run("update\nok\n"), kErrNone);
    EXPECT_EQ(title, name.substr(0, 31));
}

// A client filter that handles every key: neither the standard filter nor the key filter sees them.
Boolean ConsumingFilter(DialogRef, EventRecord* event, int16_t* itemHit) {
    // Only key-down events are taken; the rest go on to the dialog's own handling.
    if (event->what != kKeyDown) return false;
    *itemHit = 0;
    return true;
}

// Both typed characters are ones the rate field refuses with a beep, as the next test shows. No
// beep and an unchanged field therefore mean the key filter never saw them.
TEST(AudioDialogEvents, AConsumingClientFilterKeepsTheKeyFilterFromSeeingTheEvent) {
    Fixture f;
    ExtendedProcs procs{};
    procs.filterProc = reinterpret_cast<void*>(&ConsumingFilter);
    ASSERT_EQ(VYSetComponentProperty(f.ci, kScda, FourCC("xprc"), sizeof procs, &procs), kErrNone);
    std::string text;
    f.onStep = [&](StdAudioDialogRecord* r, size_t) { text = Field(r); };
    EXPECT_EQ(f.Run("type x-\ncancel\n"), kErrUserCanceled);
    EXPECT_EQ(VYBeepCount(), 0);
    EXPECT_EQ(text, "44.100");
}

// In "4a8" the 4 replaces the selected text, the a is refused with one beep and leaves the field
// alone, and the 8 is appended, which gives "48". A lone point is accepted as typed; the key
// filter looks at characters and not at whether the text is a number.
TEST(AudioDialogEvents, TheRateFieldTakesDigitsAndPointsAndRefusesLettersAndMinus) {
    const struct {
        const char* keys;
        int beeps;
        const char* field;
    } cases[] = {
        {"x", 1, "44.100"}, {"-", 1, "44.100"}, {"4", 0, "4"},
        {".", 0, "."},      {"4a8", 1, "48"},       {"22.05", 0, "22.05"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case clears the beep count and brings back the field's starting
        // text and selection.
        Fixture f;
        std::string text;
        f.onStep = [&](StdAudioDialogRecord* r, size_t) { text = Field(r); };
        EXPECT_EQ(f.Run(std::string("type ") + c.keys + "\ncancel\n"), kErrUserCanceled);
        // The field starts with its text selected: the first key typed replaces it, a refused one
        // leaves it as it was.
        EXPECT_EQ(VYBeepCount(), c.beeps) << c.keys;
        EXPECT_EQ(text, c.field) << c.keys;
    }
}

// Typed text is in kilohertz: "22.05" becomes 22050 Hz and the field is then rewritten as
// "22.050". "96" means 96000 Hz, above the 48000 Hz limit set below, so the dialog beeps once and
// returns to 44100.
TEST(AudioDialogEvents, AClickCommitsTheTypedRateAndARateOutsideEveryRangeIsRefused) {
    const struct {
        const char* typed;
        Float64 rate;
        int beeps;
    } cases[] = {
        {"48", 48000, 0},
        {"22.05", 22050, 0},
        {"96", 44100, 1},  // outside the client's range: the current rate comes back
    };
    for (const auto& c : cases) {
        Fixture f;
        // The client's allowed rates, given as one range with a lower and an upper end in hertz.
        const SonorelValueRange range{8000, 48000};
        ASSERT_EQ(f.Set(FourCC("crr#"), range), kErrNone);
        std::string text;
        f.onStep = [&](StdAudioDialogRecord* r, size_t) { text = Field(r); };
        // A click on the static text "Rate:" commits the field before anything else happens.
        ASSERT_EQ(f.Run(std::string("type ") + c.typed + "\ndown item 7\nup\nok\n"), kErrNone) << c.typed;
        EXPECT_EQ(f.Out().mSampleRate, c.rate) << c.typed;
        EXPECT_EQ(VYBeepCount(), c.beeps) << c.typed;
        EXPECT_EQ(text, FormatRate(c.rate)) << c.typed;
    }
}

// The first fixture shows only the end state, which would be the same if Tab did nothing. The
// second one watches the rate while the dialog is open and so shows that it was applied.
TEST(AudioDialogEvents, TabValidatesTheTypedRate) {
    Fixture f;
    ASSERT_EQ(f.Run("type 22.05\nkey tab\ncancel\n"), kErrUserCanceled);
    // Cancel put the rate back; the typed rate had been applied before it.
    EXPECT_EQ(f.Out().mSampleRate, 44100.0);
    Fixture g;
    Float64 during = 0;
    // Keeps the lowest rate seen. Zero marks the first step, where 1e9 stands in so that min takes
    // the real rate: min(1e9, 44100) gives 44100, then the Tab step lowers it to 22050. A later
    // return to 44100 cannot hide it.
    g.onStep = [&](StdAudioDialogRecord* r, size_t) { during = std::min(during == 0 ? 1e9 : during, r->globals->outDesc.mSampleRate); };
    ASSERT_EQ(g.Run("type 22.05\nkey tab\ncancel\n"), kErrUserCanceled);
    EXPECT_EQ(during, 22050.0);
}

// The record counts the rebuilds of five parts of the dialog. The counts are copied after the
// first step and again after the pop-up step, so building the dialog when it opens does not enter
// the difference. A part rebuilt twice for one action would show 2 here.
TEST(AudioDialogRefresh, OneActionRebuildsEachPartOnce) {
    Fixture f;
    UInt32 before[5]{}, after[5]{};
    SInt16 formatItem = 0;
    f.onStep = [&](StdAudioDialogRecord* r, size_t step) {
        if (step == 1) {
            std::copy(std::begin(r->rebuilds), std::end(r->rebuilds), before);
            // Any format but linear PCM: a change of the whole output description.
            for (size_t i = 0; i < r->formatList.size(); ++i)
                if (r->formatList[i] != kSonorelFormatLinearPCM) {
                    // Formats are listed in menu order, so the format at index i is pop-up item i
                    // + 1. The script's item 2 is the entry after linear PCM, which the legacy
                    // format test expects at the front.
                    formatItem = static_cast<SInt16>(i + 1);
                    break;
                }
        }
        if (step == 2) std::copy(std::begin(r->rebuilds), std::end(r->rebuilds), after);
    };
    // The first step only looks; the pop-up's item is known after it.
    ASSERT_EQ(f.Run("update\npopup 5 2\ncancel\n"), kErrUserCanceled);
    // Stays 0 when the list holds nothing but linear PCM; the pop-up step would then have had no
    // other format to choose.
    ASSERT_GT(formatItem, 0);
    for (int part = 0; part < 5; ++part) EXPECT_EQ(after[part] - before[part], 1u) << "part " << part;
}

// ---- Format, channels, rates ----

TEST(AudioDialogControls, TheRateMenuListsThe13RatesUnderTheRecommendedEntry) {
    Fixture f;
    std::vector<std::string> texts;
    f.onStep = [&](StdAudioDialogRecord* r, size_t) { texts = MenuTexts(r->rateMenu); };
    ASSERT_EQ(f.Run("update\ncancel\n"), kErrUserCanceled);
    // Checked before begin() + 2 is formed below, which would lie past the end of a shorter list.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Recommended");
    EXPECT_EQ(texts[1], "-");
    const std::vector<std::string> rates(texts.begin() + 2, texts.end());
    const std::vector<std::string> want = {"8.000",  "11.025", "12.000", "16.000", "22.050", "24.000", "32.000",
                                           "44.100", "48.000", "64.000", "88.200", "96.000", "192.000"};
    EXPECT_EQ(rates, want);
}

// 22254.545 Hz is 22.254545 kHz and is shown rounded to "22.255". It takes its own place after
// "Recommended" and the first separator, so it is item 3, the value the pop-up must have, and a
// second separator parts it from the usual rates.
TEST(AudioDialogControls, ARateThatIsNotListedStandsAtTheTopAboveASeparator) {
    Fixture f;
    ASSERT_EQ(f.SetRate(22254.545), kErrNone);
    std::vector<std::string> texts;
    std::string field;
    SInt16 value = 0;
    f.onStep = [&](StdAudioDialogRecord* r, size_t) {
        texts = MenuTexts(r->rateMenu);
        field = Field(r);
        value = GetControlValue(r->ratePopup);
    };
    ASSERT_EQ(f.Run("update\ncancel\n"), kErrUserCanceled);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Recommended");
    EXPECT_EQ(texts[2], "22.255");
    EXPECT_EQ(texts[3], "-");
    EXPECT_EQ(value, 3);
    EXPECT_EQ(field, "22.255");
}

// Item 1 of the rate pop-up is "Recommended". The choice may show as the flag in the dialog's
// globals or as a rate of 0 in the output description after OK; either one is accepted.
TEST(AudioDialogControls, ChoosingTheRecommendedEntryLeavesTheRateToTheCodec) {
    Fixture f;
    bool recommended = false;
    std::string field;
    f.onStep = [&](StdAudioDialogRecord* r, size_t step) {
        // Step 1 is the pop-up choice itself, so flag and field are read before OK is handled.
        if (step == 1) {
            recommended = r->globals->rateIsRecommended;
            field = Field(r);
        }
    };
    ASSERT_EQ(f.Run("popup 9 1\nok\n"), kErrNone);
    EXPECT_EQ(field, "Recommended");
    EXPECT_TRUE(recommended || f.Out().mSampleRate == 0);
}

TEST(AudioDialogControls, LegacyFormatsAreHiddenUnlessCurrent) {
    // Set before a fixture opens its component, and removed at the end of the test so that other
    // tests see the preference absent again.
    VYSetFrameworkPreference(FourCC("legc"), 0);
    {
        Fixture f;
        std::vector<UInt32> listed;
        f.onStep = [&](StdAudioDialogRecord* r, size_t) { listed = r->formatList; };
        ASSERT_EQ(f.Run("update\ncancel\n"), kErrUserCanceled);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), FourCC("alaw")), 0);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), FourCC("ulaw")), 0);
        EXPECT_EQ(listed.front(), kSonorelFormatLinearPCM);
    }
    {
        // The second half sets A-law as the output: 8 bits and one channel make one byte per frame
        // and per packet.
        Fixture f;
        AudioStreamBasicDescription d{};
        d.mSampleRate = 8000;
        d.mFormatID = FourCC("alaw");
        d.mChannelsPerFrame = 1;
        d.mFramesPerPacket = 1;
        d.mBytesPerFrame = d.mBytesPerPacket = 1;
        d.mBitsPerChannel = 8;
        // Checked only where the component takes A-law as its output. The format has to appear
        // exactly once, so it is neither hidden nor added a second time.
        if (f.Set(FourCC("osbd"), d) == kErrNone && f.Out().mFormatID == FourCC("alaw")) {
            std::vector<UInt32> listed;
            f.onStep = [&](StdAudioDialogRecord* r, size_t) { listed = r->formatList; };
            ASSERT_EQ(f.Run("update\ncancel\n"), kErrUserCanceled);
            EXPECT_EQ(std::count(listed.begin(), listed.end(), FourCC("alaw")), 1);
        }
    }
    VYRemoveFrameworkPreference(FourCC("legc"));
}

TEST(AudioDialogControls, TheChannelsMenuSeparatesSpecialEntriesAndAnotherCountChangesTheDescription) {
    Fixture f;
    std::vector<std::string> texts;
    std::vector<UInt32> commands;
    SInt16 mono = 0;
    // Collects at step 1 only, because it appends to commands; a second pass within the run would
    // list the menu twice. The mono item is kept for the second run below, which chooses it.
    f.onStep = [&](StdAudioDialogRecord* r, size_t step) {
        if (step != 1) return;
        texts = MenuTexts(r->channelsMenu);
        for (SInt16 i = 1; i <= CountMenuItems(r->channelsMenu); ++i) {
            UInt32 c = 0;
            GetMenuItemCommandID(r->channelsMenu, i, &c);
            commands.push_back(c);
            if (c == kSonorelChannelLayoutTag_Mono) mono = i;
        }
    };
    ASSERT_EQ(f.Run("update\ncancel\n"), kErrUserCanceled);
    ASSERT_FALSE(texts.empty());
    // No discrete layout without channels is listed; a separator stands between a special entry and
    // an ordinary one after it, never two in a row.
    for (size_t i = 0; i < commands.size(); ++i) {
        if (texts[i] == "-") continue;
        // A command id is a channel layout tag, with the kind of layout in the upper 16 bits and
        // the channel count in the lower 16. The masks split the two, so this refuses the discrete
        // kind with a count of 0.
        EXPECT_FALSE((commands[i] & 0xFFFF0000) == kSonorelChannelLayoutTag_DiscreteInOrder &&
                     (commands[i] & 0xFFFF) == 0);
        // Needs two entries before this one, hence the bound. The loop has already skipped
        // separators, so the check is made at each ordinary entry for the pair just above it.
        if (i > 1) {
            EXPECT_FALSE(texts[i - 1] == "-" && texts[i - 2] == "-");
        }
    }
    ASSERT_GT(mono, 0);
    ASSERT_EQ(f.Run("popup 6 " + std::to_string(mono) + "\nok\n"), kErrNone);
    EXPECT_EQ(f.Out().mChannelsPerFrame, 1u);
}

// Rates are held in hertz and shown in kilohertz with three decimals. Reading takes the factor
// 1000 and stops at text after the number, so "44.1 kHz" gives 44100. Without a number the read
// returns false, and the value is then not looked at.
TEST(AudioDialogControls, RatesAreFormattedAndReadInKilohertz) {
    const struct {
        Float64 rate;
        const char* text;
    } shown[] = {{22254.545, "22.255"}, {44100, "44.100"}, {192000, "192.000"}, {0, "0.000"}};
    for (const auto& s : shown) EXPECT_EQ(FormatRate(s.rate), s.text);
    const struct {
        const char* text;
        bool read;
        Float64 value;
    } read[] = {{"44.1", true, 44100}, {"44.1 kHz", true, 44100}, {"kHz", false, 0}, {"", false, 0}};
    for (const auto& c : read) {
        Float64 v = 0;
        EXPECT_EQ(StringToFloat64(c.text, &v, 1000), c.read) << c.text;
        if (c.read) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

// ---- The codec settings pane ----

TEST(AudioDialogPane, LinearPcmControlsFollowTheDepthAndChannels) {
    // What the three linear PCM checkboxes look like: whether each can be clicked and, for the
    // first two, whether it is checked.
    struct State {
        bool floatEnabled, floatChecked, unsignedEnabled, unsignedChecked, nonInterleavedEnabled;
    };
    // Turns the live controls into plain values while the dialog is open; the controls are not
    // used after the run.
    auto look = [](StdAudioDialogRecord* r) {
        return State{IsControlActive(r->floatCheckbox), GetControlValue(r->floatCheckbox) != 0,
                     IsControlActive(r->unsignedCheckbox), GetControlValue(r->unsignedCheckbox) != 0,
                     IsControlActive(r->nonInterleavedCheckbox)};
    };
    // Floating point can be chosen at 32 bits and unsigned at 8 bits, while non-interleaved needs
    // more than one channel. The description set below is signed integer each time, so neither
    // checkbox may be checked in any row.
    const struct {
        UInt32 bits, channels;
        State want;
    } cases[] = {
        {24, 2, {false, false, false, false, true}},
        {32, 2, {true, false, false, false, true}},
        {8, 2, {false, false, true, false, true}},
        {16, 1, {false, false, false, false, false}},  // mono: nothing to interleave
    };
    for (const auto& c : cases) {
        Fixture f;
        // Open locks the non-interleaved bit; the client frees every bit here.
        const UInt32 unlocked[2] = {0, 0};
        ASSERT_EQ(VYSetComponentProperty(f.ci, kScda, FourCC("crlp"), sizeof unlocked, unlocked), kErrNone);
        AudioStreamBasicDescription d = f.Out();
        d.mBitsPerChannel = c.bits;
        d.mChannelsPerFrame = c.channels;
        d.mFormatFlags = kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsSignedInteger |
                         kSonorelFormatFlagIsPacked;
        // An interleaved, packed frame: 24 bits in stereo take 24 / 8 * 2 = 6 bytes, and 16 bits
        // in mono take 2. The frame size has to follow the depth and the channels, or the
        // description contradicts itself.
        d.mBytesPerFrame = d.mBytesPerPacket = c.bits / 8 * c.channels;
        if (c.channels == 1) {
            const UInt8 mono[32] = {0x00, 0x64, 0x00, 0x01};
            AudioChannelLayoutTag tag = kSonorelChannelLayoutTag_Mono;
            std::vector<uint8_t> layout(mono, mono + 32);
            // The tag goes over the first four bytes in the machine's own byte order; the other 28
            // bytes of the layout stay zero.
            std::memcpy(layout.data(), &tag, 4);
            ASSERT_EQ(f.Set(FourCC("osbd"), d), kErrNone);
            VYSetComponentProperty(f.ci, kScda, FourCC("clay"), layout.size(), layout.data());
        } else {
            ASSERT_EQ(f.Set(FourCC("osbd"), d), kErrNone);
        }
        // Makes sure the component took the depth. Otherwise the checkboxes would be compared with
        // the expectations for a depth that is not set.
        ASSERT_EQ(f.Out().mBitsPerChannel, c.bits);
        State got{};
        f.onStep = [&](StdAudioDialogRecord* r, size_t) { got = look(r); };
        ASSERT_EQ(f.Run("update\ncancel\n"), kErrUserCanceled);
        EXPECT_EQ(got.floatEnabled, c.want.floatEnabled) << c.bits;
        EXPECT_EQ(got.floatChecked, c.want.floatChecked) << c.bits;
        EXPECT_EQ(got.unsignedEnabled, c.want.unsignedEnabled) << c.bits;
        EXPECT_EQ(got.unsignedChecked, c.want.unsignedChecked) << c.bits;
        EXPECT_EQ(got.nonInterleavedEnabled, c.want.nonInterleavedEnabled) << c.bits << "/" << c.channels;
    }
}

// The output goes to 32 bits first, at 4 bytes for each of two channels, since the checkbox cannot
// be clicked at 16 bits. Checking it must set the float flag and clear the signed integer flag,
// because the two name different kinds of sample.
TEST(AudioDialogPane, CheckingFloatingPointAt32BitsMakesTheOutputFloat) {
    Fixture f;
    AudioStreamBasicDescription d = f.Out();
    d.mBitsPerChannel = 32;
    d.mBytesPerFrame = d.mBytesPerPacket = 8;
    ASSERT_EQ(f.Set(FourCC("osbd"), d), kErrNone);
    ASSERT_EQ(f.Run("down item 15\nup\nok\n"), kErrNone);
    EXPECT_NE(f.Out().mFormatFlags & kSonorelFormatFlagIsFloat, 0u);
    EXPECT_EQ(f.Out().mFormatFlags & kSonorelFormatFlagIsSignedInteger, 0u);
}

// Going down to 8 bits makes the unsigned checkbox available but does not check it: the samples
// stay signed until the user chooses otherwise.
TEST(AudioDialogPane, SixteenBitsSwitchedToEightStaySignedWithUnsignedEnabled) {
    Fixture f;
    SInt16 eight = 0;
    // Both start as the opposite of what is expected, so the test fails if step 2 never runs and
    // nothing is read.
    bool unsignedEnabled = false, unsignedChecked = true;
    f.onStep = [&](StdAudioDialogRecord* r, size_t step) {
        if (step == 1) {
            const auto texts = MenuTexts(r->sampleSizeMenu);
            // Looked up to confirm that item 1, which the script chooses by number, really is the
            // 8-bit entry.
            eight = static_cast<SInt16>(std::find(texts.begin(), texts.end(), "8") - texts.begin() + 1);
        }
        if (step == 2) {
            unsignedEnabled = IsControlActive(r->unsignedCheckbox);
            unsignedChecked = GetControlValue(r->unsignedCheckbox) != 0;
        }
    };
    ASSERT_EQ(f.Run("update\npopup 13 1\nok\n"), kErrNone);
    ASSERT_EQ(eight, 1);
    EXPECT_EQ(f.Out().mBitsPerChannel, 8u);
    EXPECT_NE(f.Out().mFormatFlags & kSonorelFormatFlagIsSignedInteger, 0u);
    EXPECT_TRUE(unsignedEnabled);
    EXPECT_FALSE(unsignedChecked);
}

// Items 1 to 4 stand for (item - 1) * 0x20, so item 3 gives 0x40; item 5 gives the maximum 0x7F
// and not 0x80. Each case starts from another quality than the one chosen, so the property has to
// change for the test to pass.
TEST(AudioDialogPane, TheQualityPopupSetsTheRenderQualityOfItsIndex) {
    const struct {
        UInt32 start;
        SInt16 chosen;
        UInt32 quality;
    } cases[] = {{0x7F, 3, 0x40}, {0x40, 1, 0}, {0x40, 2, 0x20}, {0x40, 4, 0x60}, {0, 5, 0x7F}};
    for (const auto& c : cases) {
        Fixture f;
        ASSERT_EQ(f.Set(FourCC("qlty"), c.start), kErrNone);
        SInt16 shown = 0;
        std::string converter, key;
        f.onStep = [&](StdAudioDialogRecord* r, size_t step) {
            VYControlHandle popup = nullptr;
            // Finds the first pop-up among the generated items. Titles and labels are items too
            // but not controls, so the lookup fails for them and the handle is set back to null to
            // keep the loop going.
            for (SInt16 item = kItemFirstGenerated; item <= CountDITL(r->dialog) && !popup; ++item)
                if (GetDialogItemAsControl(r->dialog, item, &popup) != kErrNone) popup = nullptr;
            if (!popup) return;
            VYGetControlTag(popup, &converter, &key);
            // Step 2 is the choice. The pop-up is searched for again at each step, because the
            // choice rebuilds the pane and a handle kept from step 1 could be gone.
            if (step == 2) shown = GetControlValue(popup);
        };
        // 19 the section title, 20 the label, 21 the pop-up.
        ASSERT_EQ(f.Run("update\npopup 21 " + std::to_string(c.chosen) + "\nok\n"), kErrNone);
        EXPECT_EQ(converter, "RenderQualitySettings");
        EXPECT_EQ(key, "RenderQuality");
        EXPECT_EQ(f.Get<UInt32>(FourCC("qlty")), c.quality) << c.chosen;
        EXPECT_EQ(shown, c.chosen);  // the rebuilt pane shows the index chosen
    }
}

}  // namespace

namespace {

// The key string is made for the lookup and released here. The value is borrowed from the
// dictionary: callers do not release it and use it only while the dictionary is alive.
BKTypeRef DictValue(BKTypeRef dict, const char* key) {
    BKStringRef k = BKStringCreateWithCString(nullptr, key, kBKStringEncodingUTF8);
    BKTypeRef v = BKDictionaryGetValue(static_cast<BKDictionaryRef>(dict), k);
    BKRelease(k);
    return v;
}

// Gives an empty string when the key is absent, the value is not a string or the text does not fit
// the 256-byte buffer. The type is checked before the cast, so a number under the key is not read
// as a string.
std::string DictText(BKTypeRef dict, const char* key) {
    BKTypeRef v = DictValue(dict, key);
    char buffer[256] = {};
    if (!v || BKGetTypeID(v) != BKStringGetTypeID() ||
        !BKStringGetCString(static_cast<BKStringRef>(v), buffer, sizeof buffer, kBKStringEncodingUTF8))
        return {};
    return buffer;
}

// A parameter's "current value" in the component's converter settings, -1 when not found.
SInt32 CurrentValue(const Fixture& f, const std::string& converter, const std::string& key) {
    // The settings are an array of dictionaries, one for each converter, with its name under
    // "converter" and an array of parameter dictionaries under "parameters". A match needs both
    // the converter and the key, since two converters may use the same key.
    BKArrayRef settings = f.Get<BKArrayRef>(FourCC("cdst"));
    SInt32 value = -1;
    for (BKIndex i = 0; settings && i < BKArrayGetCount(settings); ++i) {
        BKTypeRef conv = BKArrayGetValueAtIndex(settings, i);
        if (DictText(conv, "converter") != converter) continue;
        auto params = static_cast<BKArrayRef>(DictValue(conv, "parameters"));
        for (BKIndex j = 0; params && j < BKArrayGetCount(params); ++j) {
            BKTypeRef p = BKArrayGetValueAtIndex(params, j);
            if (DictText(p, "key") == key)
                BKNumberGetValue(static_cast<BKNumberRef>(DictValue(p, "current value")), kBKNumberSInt32Type, &value);
        }
    }
    // Released only after the last lookup, since the dictionaries and numbers used above belong to
    // this array.
    if (settings) BKRelease(settings);
    return value;
}

// The first run only looks: it lists the generated pop-ups and finds one codec parameter with a
// second value to choose. The second run chooses that value, and the test compares the converter
// settings before and after.
TEST(AudioDialogPane, ACodecParameterPopupWritesTheConverterSettings) {
    Fixture f;
    // A 16-bit stereo source: the chain then has its encoder.
    AudioStreamBasicDescription source = f.Out();
    ASSERT_EQ(f.Set(FourCC("isbd"), source), kErrNone);
    AudioStreamBasicDescription d{};
    d.mSampleRate = 44100;
    d.mFormatID = FourCC("aac ");
    d.mChannelsPerFrame = 2;
    ASSERT_EQ(f.Set(FourCC("osbd"), d), kErrNone);
    ASSERT_EQ(f.Out().mFormatID, FourCC("aac "));
    // One generated pop-up: its dialog item number, its current and highest values counted from 1,
    // and in other a neighbouring value that can be chosen, or 0 if there is none. The tag names
    // the converter and the parameter it sets.
    struct Popup {
        SInt16 item, value, count, other;
        std::string converter, key, help;
    };
    std::vector<Popup> popups;
    bool pcmHidden = false;
    f.onStep = [&](StdAudioDialogRecord* r, size_t) {
        // Starts afresh at each step, so what remains is the pane as seen at the last step.
        popups.clear();
        pcmHidden = VYIsDialogItemHidden(r->dialog, kItemSampleSize) && VYIsDialogItemHidden(r->dialog, kItemFloat);
        for (SInt16 item = kItemFirstGenerated; item <= CountDITL(r->dialog); ++item) {
            VYControlHandle c = nullptr;
            if (GetDialogItemAsControl(r->dialog, item, &c) != kErrNone) continue;
            Popup p{item, GetControlValue(c), GetControlMaximum(c), 0, {}, {}, VYGetControlHelpContent(c)};
            VYGetControlTag(c, &p.converter, &p.key);
            VYMenuHandle menu = GetControlPopupMenuHandle(c);
            // A neighbouring value (the next lower one first): one the encoder takes.
            for (SInt16 v : {static_cast<SInt16>(p.value - 1), static_cast<SInt16>(p.value + 1)})
                if (!p.other && v >= 1 && v <= CountMenuItems(menu) && IsMenuItemEnabled(menu, v)) p.other = v;
            popups.push_back(p);
        }
    };
    ASSERT_EQ(f.Run("update\ncancel\n"), kErrUserCanceled);
    EXPECT_TRUE(pcmHidden);
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ(popups.front().converter, "RenderQualitySettings");  // the quality section comes first
    const auto it = std::find_if(popups.begin(), popups.end(), [](const Popup& p) {
        return p.converter != "RenderQualitySettings" && p.other != 0;
    });
    std::string seen;
    for (const Popup& p : popups) seen += p.converter + "/" + p.key + " " + std::to_string(p.count) + "; ";
    ASSERT_NE(it, popups.end()) << "no codec parameter with a second value: " << seen;
    // A copy and not the iterator: onStep is still set during the next run and clears popups,
    // after which the iterator would point at nothing.
    const Popup chosen = *it;
    // The pop-up counts from 1 and the stored current value from 0, so a pop-up showing 3 belongs
    // to a stored 2. Checking this before the change proves that the parameter found in the
    // settings is the one behind the pop-up.
    ASSERT_EQ(CurrentValue(f, chosen.converter, chosen.key), chosen.value - 1);
    ASSERT_EQ(f.Run("popup " + std::to_string(chosen.item) + " " + std::to_string(chosen.other) + "\nok\n"),
              kErrNone);
    EXPECT_EQ(CurrentValue(f, chosen.converter, chosen.key), chosen.other - 1) << chosen.key;
}

}  // namespace

namespace {

// ---- The codec's own options dialog (selector 0x81) ----

// A component property of a size not known beforehand; none when it has none.
std::optional<std::vector<uint8_t>> VariableProperty(ComponentInstance ci, OSType id) {
    // Asks for the size first, then reads into a buffer of that size and cuts it to the bytes
    // actually written. A failed call and a size of 0 both give no value, so callers can assert on
    // has_value() before they compare bytes.
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    if (VYGetComponentPropertyInfo(ci, kScda, id, &type, &size, &flags) != kErrNone || size == 0) return std::nullopt;
    std::vector<uint8_t> b(size);
    ByteCount used = 0;
    if (VYGetComponentProperty(ci, kScda, id, size, b.data(), &used) != kErrNone) return std::nullopt;
    b.resize(std::min<size_t>(used, b.size()));
    return b;
}

// Records the id of each property notice it hears. The listener takes a plain function, so the
// object comes in through refcon and has to live until the listener is removed.
struct Notices {
    std::vector<OSType> ids;
    static void Heard(ComponentInstance, ComponentPropertyClass, ComponentPropertyID id, void* refcon) {
        static_cast<Notices*>(refcon)->ids.push_back(id);
    }
    size_t Count(OSType id) const { return static_cast<size_t>(std::count(ids.begin(), ids.end(), id)); }
};

// An 'aac ' output from a 16-bit stereo source: the chain has its encoder and a cookie.
void UseAacOutput(Fixture& f) {
    AudioStreamBasicDescription source = f.Out();
    ASSERT_EQ(f.Set(FourCC("isbd"), source), kErrNone);
    AudioStreamBasicDescription d{};
    d.mSampleRate = 44100;
    d.mFormatID = FourCC("aac ");
    d.mChannelsPerFrame = 2;
    ASSERT_EQ(f.Set(FourCC("osbd"), d), kErrNone);
    ASSERT_EQ(f.Out().mFormatID, FourCC("aac "));
}

TEST(AudioDialogOptions, TheCodecsDialogRunsOnceAndANewCookieBecomesTheOutputsWithOneNotice) {
    // What the codec holds after its dialog is answered OK: a changed cookie, the same bytes
    // again, or none.
    enum class Cookie { kNew, kSame, kNone };
    const struct {
        const char* answer;
        Cookie cookie;
        VYStatus dialogStatus;
        bool changed;
    } cases[] = {
        {"ok", Cookie::kNew, kErrNone, true},
        {"cancel", Cookie::kNew, kErrNone, false},  // the codec keeps its cookie
        {"ok", Cookie::kSame, kErrNone, false},     // compared byte for byte: no notice
        {"ok", Cookie::kNone, kErrNone, false},
        {"ok", Cookie::kNew, kErrParam, false},     // the dialog's failure is returned, nothing read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " " + std::to_string(static_cast<int>(c.cookie)));
        Fixture f;
        UseAacOutput(f);
        test_support::LegacyOptionsCodec codec;
        // Makes the codec's dialog call the options entry point for the same component while it is
        // still open. That inner call must return kErrNone without showing a second dialog, which
        // the count of 1 below confirms.
        codec.reenter = f.ci;
        codec.dialogStatus = c.dialogStatus;
        EXPECT_EQ(f.Get<UInt8>(FourCC("opn?")), 1);
        const auto before = VariableProperty(f.ci, FourCC("kuki"));
        ASSERT_TRUE(before.has_value());
        std::vector<uint8_t> next = *before;
        // One byte more is enough to make the cookie differ from the current one in a byte
        // comparison.
        next.push_back(0x5A);
        if (c.cookie == Cookie::kNew) codec.cookieOnOK = next;
        if (c.cookie == Cookie::kSame) codec.cookieOnOK = *before;
        Notices heard;
        // Added after the output has been set up, so the notices that setup causes are not
        // counted.
        ASSERT_EQ(VYAddComponentPropertyListener(f.ci, kScda, FourCC("kuki"), &Notices::Heard, &heard), kErrNone);
        std::string error;
        // Parsed here and not through Run, because Run would open the audio settings dialog, while
        // this script has to answer the codec's own one. The fixture still disposes of the script.
        ASSERT_EQ(VYParseDialogScript(std::string(c.answer) + "\n", &f.script, &error), kErrNone) << error;
        VYSetDialogScript(f.script);
        EXPECT_EQ(SCAudioInvokeLegacyCodecOptionsDialog(f.ci), c.dialogStatus);
        EXPECT_EQ(codec.shown, 1);  // the call from inside showed nothing
        EXPECT_EQ(codec.answer, std::string(c.answer) == "ok" ? 1 : 2);
        EXPECT_EQ(codec.reentered, std::vector<VYStatus>{kErrNone});
        // Only a successful dialog answered OK with different bytes replaces the cookie. In the
        // failing case the codec was answered OK and has a new cookie, yet the component keeps the
        // old one.
        EXPECT_EQ(VariableProperty(f.ci, FourCC("kuki")), c.changed ? next : *before);
        EXPECT_EQ(heard.Count(FourCC("kuki")), c.changed ? 1u : 0u);
        // Takes the listener off with the same function and refcon it was added with, before heard
        // goes out of scope.
        VYRemoveComponentPropertyListener(f.ci, kScda, FourCC("kuki"), &Notices::Heard, &heard);
    }
}

// Tries both ways of having no options dialog: first the encoder that is there anyway, then a test
// codec that says it has none. In both cases the 'opn?' property is 0 and the call succeeds
// without doing anything.
TEST(AudioDialogOptions, WithoutADialogOfItsOwnNothingIsShownAndTheCallAnswersZero) {
    Fixture f;
    UseAacOutput(f);
    EXPECT_EQ(f.Get<UInt8>(FourCC("opn?")), 0);  // the host's own encoder
    EXPECT_EQ(SCAudioInvokeLegacyCodecOptionsDialog(f.ci), kErrNone);
    test_support::LegacyOptionsCodec codec;
    codec.hasDialog = false;
    EXPECT_EQ(f.Get<UInt8>(FourCC("opn?")), 0);
    EXPECT_EQ(SCAudioInvokeLegacyCodecOptionsDialog(f.ci), kErrNone);
    EXPECT_EQ(codec.shown, 0);
}

TEST(AudioDialogOptions, TheOptionsButtonIsShownForACodecWithADialogAndRunsIt) {
    for (const bool has : {true, false}) {
        SCOPED_TRACE(has);
        Fixture f;
        UseAacOutput(f);
        test_support::LegacyOptionsCodec codec;
        codec.hasDialog = has;
        const auto before = VariableProperty(f.ci, FourCC("kuki"));
        ASSERT_TRUE(before.has_value());
        std::vector<uint8_t> next = *before;
        next.push_back(0x5A);
        // Set in both rounds. Without a dialog the codec is never asked, so the cookie has to stay
        // as it was although a new one stands ready.
        codec.cookieOnOK = next;
        bool hidden = false;
        f.onStep = [&](StdAudioDialogRecord* r, size_t step) {
            // Read at step 1, before the button is clicked and the codec's dialog takes the
            // following answer.
            if (step == 1) hidden = VYIsDialogItemHidden(r->dialog, kItemOptions);
        };
        // The click, the codec's dialog answered OK, then the audio dialog's OK.
        ASSERT_EQ(f.Run(has ? "update\ndown item 12\nup\nok\nok\n" : "update\nok\n"), kErrNone);
        EXPECT_EQ(hidden, !has);
        EXPECT_EQ(codec.shown, has ? 1 : 0);
        EXPECT_EQ(VariableProperty(f.ci, FourCC("kuki")), has ? next : *before);
    }
}

}  // namespace

namespace {

// vistrel dialog audio: the settings the script chose, printed and saved; the container loads in
// another process (vistrel audio-settings) with the same output.
TEST(AudioDialogTool, TheSavedSettingsLoadInAnotherProcess) {
    // The test runs the tool as a separate program and cannot do so where it has not been built.
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string script = dir.Join("steps.txt"), saved = dir.Join("settings.ac");
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Types 48 kHz, commits it with Tab and accepts. The file is closed before the tool starts, so
    // all the steps are on disk when it reads them.
    std::fputs("type 48\nkey tab\nok\n", f);
    std::fclose(f);
    const ToolRun ok = RunVistrel("dialog audio --script " + ShellQuoted(script) + " --save-settings " +
                                  ShellQuoted(saved));
    ASSERT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("48 kHz"), std::string::npos) << ok.out;
    // A second process shares nothing with the first except the saved file, so the 48000 Hz it
    // prints must have come from there.
    const ToolRun loaded = RunVistrel("audio-settings --load " + ShellQuoted(saved));
    ASSERT_EQ(loaded.status, 0) << loaded.out;
    EXPECT_NE(loaded.out.find("osbd 48000.000 Hz, 'lpcm'"), std::string::npos) << loaded.out;
    // Without a script the dialog is cancelled: exit 1, the settings as they were.
    const ToolRun cancelled = RunVistrel("dialog audio");
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_NE(cancelled.out.find("44.1 kHz"), std::string::npos) << cancelled.out;
}

// vistrel dialog audio --preview: the preview plays over the movie given, driven by the script's
// clock; a movie that cannot be opened is an error naming it.
TEST(AudioDialogTool, ThePreviewPlaysOverTheMovieGiven) {
    // The steps count from 1: update, Play, two waits, Stop, OK. Playing is therefore looked for
    // at step 4, after both waits, and stopped at step 5. The same script serves the later runs
    // with no preview and with a movie that does not exist.
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    const std::string script = dir.Join("steps.txt");
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("update\ndown item 3\nticks 31\nticks 31\ndown item 3\nok\n", f);
    std::fclose(f);
    const std::string movie = TestDataPath("/export/sources/", "pcm16_48k.mov");
    const ToolRun played = RunVistrel("dialog audio --script " + ShellQuoted(script) + " --preview " + ShellQuoted(movie));
    ASSERT_EQ(played.status, 0) << played.out;
    EXPECT_NE(played.out.find("preview playing at step 4"), std::string::npos) << played.out;
    EXPECT_NE(played.out.find("preview stopped at step 5"), std::string::npos) << played.out;
    // Without --preview items 3 and 4 are hidden: the click plays nothing.
    const ToolRun without = RunVistrel("dialog audio --script " + ShellQuoted(script));
    EXPECT_EQ(without.status, 0) << without.out;
    EXPECT_EQ(without.out.find("preview playing"), std::string::npos) << without.out;
    const ToolRun missing = RunVistrel("dialog audio --script " + ShellQuoted(script) + " --preview " +
                                           ShellQuoted(dir.Join("none.mov")),
                                       true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("none.mov"), std::string::npos) << missing.out;
    // Exit status 2 marks a wrong command line, as opposed to 1 for a movie that could not be
    // opened.
    EXPECT_EQ(RunVistrel("dialog sound --preview " + ShellQuoted(movie)).status, 2);  // a usage error
}

}  // namespace

namespace {

// ---- The preview ----

struct PreviewLook {
    // A copy of the preview's state at one step, kept because the dialog record is gone when the
    // checks are made. The track pointer is only good for a test against null afterwards; it must
    // not be followed.
    bool playing = false, timerAttached = false, sourceEnabled = false, compressedEnabled = false;
    UInt32 extractions = 0, compressions = 0, frames = 0;
    std::string title;
    Track compressed = nullptr;
    Fixed rate = 0;
};

// Takes the snapshot in the record's own terms, with a missing track counted as not enabled. Both
// tracks are absent until the preview is first built.
PreviewLook Look(StdAudioDialogRecord* r) {
    PreviewLook l;
    l.playing = r->playing;
    l.timerAttached = VYRunLoopContainsTimer(r->excerptTimer);
    l.sourceEnabled = r->sourceTrack && GetTrackEnabled(r->sourceTrack);
    l.compressedEnabled = r->compressedTrack && GetTrackEnabled(r->compressedTrack);
    l.extractions = r->extractions;
    l.compressions = r->compressions;
    l.frames = r->sourceFrames;
    Str255 t{};
    VYGetDialogItemText(r->dialog, kItemPlay, t);
    l.title = Pascal(t);
    l.compressed = r->compressedTrack;
    // Waits at most 400 * 5 ms = 2 seconds and returns as soon as the rate is no longer 0. A
    // stopped preview is not waited for, so a rate of 0 is then reported at once.
    if (r->excerptController) {
        // The controller prerolls on the host's callback thread before it plays: while the preview
        // plays, give it real time (as the timer would) until its rate is there.
        MCDoAction(r->excerptController, 42, &l.rate);
        for (int k = 0; k < 400 && r->playing && l.rate == 0; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            MCIdle(r->excerptController);
            MCDoAction(r->excerptController, 42, &l.rate);
        }
    }
    return l;
}

// Opens a movie and gives the component its token, which makes the dialog show the Play and bypass
// items. The movie stays this fixture's own and has to outlive the component's use of it.
struct PreviewFixture : Fixture {
    Movie movie = nullptr;
    PreviewFixture() {
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/export/sources/", "pcm16_48k.mov").c_str(), 0));
        const UInt32 token = VYGetMovieToken(movie);
        EXPECT_EQ(kErrNone, VYSetComponentProperty(ci, kScda, FourCC("prmv"), sizeof token, &token));
    }
    // The token is cleared before the movie is disposed of, so the component does not keep a
    // reference to a movie that is gone. The base destructor closes the component after this.
    ~PreviewFixture() {
        const UInt32 none = 0;
        VYSetComponentProperty(ci, kScda, FourCC("prmv"), sizeof none, &none);
        DisposeMovie(movie);
    }
};

// The look of the preview after each step of a script (the step numbers from 1).
std::vector<PreviewLook> RunLooks(PreviewFixture& f, const std::string& script, VYStatus want) {
    std::vector<PreviewLook> looks;
    f.onStep = [&](StdAudioDialogRecord* r, size_t step) {
        // Grows the vector to the step reached. If a step is reported more than once, its latest
        // look replaces the earlier one.
        if (looks.size() < step) looks.resize(step);
        looks[step - 1] = Look(r);
    };
    EXPECT_EQ(f.Run(script), want);
    return looks;
}

TEST(AudioDialogPreview, PlayBuildsTheExcerptAndStopStopsIt) {
    PreviewFixture f;
    // Clears the stored bypass before the dialog opens, since the preview would otherwise start on
    // the source track and the track checks below would be reversed.
    StorePreference(0, 0);
    // Play, half a second (the timer idles the controller, which prerolls and plays), Stop, OK.
    const auto looks = RunLooks(f, "update\ndown item 3\nticks 31\nticks 31\ndown item 3\nok\n", kErrNone);
    // Index 0 is the update, 1 Play, 2 and 3 the waits, 4 Stop and 5 OK; the checks below use 0, 3
    // and 4.
    ASSERT_EQ(looks.size(), 6u);
    EXPECT_EQ(looks[0].title, "Play");
    EXPECT_FALSE(looks[0].playing);
    const PreviewLook& playing = looks[3];
    EXPECT_TRUE(playing.playing);
    EXPECT_EQ(playing.title, "Stop");
    EXPECT_TRUE(playing.timerAttached);
    EXPECT_EQ(playing.rate, kFixed1);  // played once the timer gave the controller time
    EXPECT_EQ(playing.extractions, 1u);
    // A source shorter than ten seconds gives all it has.
    EXPECT_GT(playing.frames, 0u);
    // Ten seconds at 48 kHz would be 480,000 frames.
    EXPECT_LT(playing.frames, 48000u * 10);
    EXPECT_TRUE(playing.compressedEnabled);
    EXPECT_FALSE(playing.sourceEnabled);
    const PreviewLook& stopped = looks[4];
    EXPECT_FALSE(stopped.playing);
    EXPECT_EQ(stopped.title, "Play");
    EXPECT_FALSE(stopped.timerAttached);
    EXPECT_EQ(stopped.rate, 0);
    EXPECT_EQ(StoredByte(FourCC("byps")), 0);
}

// Bypass only changes which of the two tracks is enabled. Exactly one is enabled at each look, and
// the extraction count stays at 1 because both tracks are already built.
TEST(AudioDialogPreview, BypassSwitchesAtOnceAndIsStored) {
    PreviewFixture f;
    StorePreference(0, 0);
    const auto looks = RunLooks(f, "down item 3\ndown item 4\nok\n", kErrNone);
    ASSERT_EQ(looks.size(), 3u);
    EXPECT_TRUE(looks[0].compressedEnabled);
    EXPECT_FALSE(looks[0].sourceEnabled);
    EXPECT_TRUE(looks[1].sourceEnabled);
    EXPECT_FALSE(looks[1].compressedEnabled);
    EXPECT_EQ(looks[1].extractions, 1u);  // no rebuild for the bypass
    EXPECT_EQ(StoredByte(FourCC("byps")), 1);
    // Bypass was stored as 1 by the OK above; it is cleared so that later previews start with the
    // compressed track.
    StorePreference(0, 0);
}

// Two kinds of change are told apart by the record's counters. A codec setting raises only the
// number of compressions, while a new render quality also needs the source excerpt extracted
// again.
TEST(AudioDialogPreview, AChangeWhilePlayingRecompressesAndAQualityChangeReExtracts) {
    PreviewFixture f;
    StorePreference(0, 0);
    SInt16 mono = 0;
    {
        // The channels menu's mono entry, looked up first.
        f.onStep = [&](StdAudioDialogRecord* r, size_t) {
            for (SInt16 i = 1; i <= CountMenuItems(r->channelsMenu); ++i) {
                UInt32 c = 0;
                GetMenuItemCommandID(r->channelsMenu, i, &c);
                if (c == kSonorelChannelLayoutTag_Mono) mono = i;
            }
        };
        // This run is cancelled, so the mono item is known and the settings are still as they were
        // when the preview run starts.
        ASSERT_EQ(f.Run("update\ncancel\n"), kErrUserCanceled);
        ASSERT_GT(mono, 0);
    }
    // Play until playing, mono output (a codec setting: compressed again from the same excerpt),
    // some time, then the quality pop-up (the excerpt is extracted again); playback goes on.
    const auto looks = RunLooks(f,
                                "down item 3\nticks 31\nticks 31\npopup 6 " + std::to_string(mono) +
                                    "\nticks 31\nticks 31\npopup 21 5\nticks 31\nticks 31\nok\n",
                                kErrNone);
    // Index 3 is the look right after the channel change and 6 the one after the quality change; 5
    // and 8 come after the waits that let playback start again.
    ASSERT_EQ(looks.size(), 10u);
    EXPECT_EQ(looks[2].rate, kFixed1);
    EXPECT_TRUE(looks[3].playing);
    EXPECT_EQ(looks[3].extractions, 1u);
    // Track 2 made again (a new track may take the old one's freed memory, so it is counted).
    EXPECT_EQ(looks[3].compressions, looks[2].compressions + 1);
    EXPECT_NE(looks[3].compressed, nullptr);
    EXPECT_EQ(looks[5].rate, kFixed1);       // playing on
    EXPECT_EQ(f.Out().mChannelsPerFrame, 1u);
    EXPECT_EQ(looks[6].extractions, 2u);
    EXPECT_TRUE(looks[8].playing);
    EXPECT_EQ(looks[8].rate, kFixed1);
    EXPECT_TRUE(looks[8].timerAttached);
}

}  // namespace

namespace {

// Outside truth: track 1's excerpt is ffmpeg's 16-bit decode of the same source, sample for sample.
TEST(AudioDialogPreview, TheSourceExcerptEqualsFfmpegsDecode) {
    // The comparison needs an outside decoder; without one there is nothing to compare with.
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    PreviewFixture f;
    StorePreference(0, 0);
    std::vector<int16_t> ours;
    AudioStreamBasicDescription format{};
    f.onStep = [&](StdAudioDialogRecord* r, size_t step) {
        // Step 1 is Play, which extracts the source. The buffer belongs to the dialog, so the
        // samples are copied out here and Stop and OK follow.
        if (step != 1 || !r->sourceBuffer) return;
        format = r->sourceFormat;
        const auto* p = static_cast<const uint8_t*>(r->sourceBuffer);
        const size_t n = static_cast<size_t>(r->sourceFrames) * format.mChannelsPerFrame;
        const bool big = (format.mFormatFlags & kSonorelFormatFlagIsBigEndian) != 0;
        // Builds each 16-bit sample from two bytes according to the buffer's own byte order. With
        // little-endian data the bytes 0x34 0x12 give 0x1234; the cast then restores the sign.
        for (size_t i = 0; i < n; ++i)
            ours.push_back(static_cast<int16_t>(big ? LoadBE16(p + 2 * i) : (p[2 * i] | p[2 * i + 1] << 8)));
    };
    ASSERT_EQ(f.Run("down item 3\ndown item 3\nok\n"), kErrNone);
    // The reading above takes two bytes for each sample and runs through the channels in turn.
    // These two checks confirm that the buffer has that form, without which the comparison would
    // mean nothing.
    ASSERT_EQ(format.mBitsPerChannel, 16u);
    EXPECT_EQ(format.mFormatFlags & kSonorelFormatFlagIsNonInterleaved, 0u);
    const std::string path = TestDataPath("/export/sources/", "pcm16_48k.mov");
    // Cut to ten seconds, the longest excerpt the preview takes, and written as big-endian 16-bit
    // samples. Error text is dropped so that the output holds sample bytes only.
    const ToolRun decoded =
        RunCommand("ffmpeg -v error -nostdin -threads 1 -i " + ShellQuoted(path) + " -t 10 -f s16be - 2>/dev/null");
    ASSERT_EQ(decoded.status, 0);
    // Compares the lengths first: two bytes for each sample. The loop below reads the decoder's
    // output by our sample index and relies on this.
    ASSERT_EQ(decoded.out.size(), ours.size() * 2);
    // Counts the differences and does not check each sample by itself, so a mismatch gives one
    // failure with its extent and not thousands of messages.
    size_t differing = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        if (static_cast<int16_t>(LoadBE16(reinterpret_cast<const uint8_t*>(decoded.out.data()) + 2 * i)) != ours[i])
            ++differing;
    EXPECT_EQ(differing, 0u);
}

}  // namespace

namespace {

// Track 2 as stored: each sample's bytes and duration, and its sound description.
struct StoredTrack {
    // Sample i here belongs to entry i of durations, and the durations are in units of scale.
    // WriteTrack creates its media with the same scale, so they can be written back unchanged.
    std::vector<std::vector<uint8_t>> samples;
    std::vector<TimeValue64> durations;
    std::vector<uint8_t> description;
    VYTimeScale scale = 0;
};

StoredTrack ReadTrack(Track track) {
    StoredTrack t;
    // A track without media gives an empty result, which the caller notices by the empty sample
    // list.
    Media media = GetTrackMedia(track);
    if (!media) return t;
    t.scale = GetMediaTimeScale(media);
    // Only the first sample description is read, and WriteTrack gives that one to all the samples
    // it adds.
    Handle description = NewHandle(0);
    GetMediaSampleDescription(media, 1, description);
    t.description = Bytes(description);
    DisposeHandle(description);
    const TimeValue64 end = GetMediaDecodeDuration(media);
    std::vector<uint8_t> buffer(1 << 20);
    // Walks the media by decode time, one sample for each call. A sample starting at 0 and lasting
    // 1024 moves the next read to 1024. The loop ends at a failed read, an empty sample or one
    // that would not move the time forward, which would otherwise repeat without end.
    for (TimeValue64 at = 0; at < end;) {
        SInt64 size = 0;
        TimeValue64 start = 0, duration = 0;
        SInt32 count = 0;
        if (GetMediaSample2(media, buffer.data(), static_cast<SInt64>(buffer.size()), &size, at, &start, &duration,
                            nullptr, nullptr, nullptr, 1, &count, nullptr) != kErrNone ||
            duration <= 0 || size <= 0 || start + duration <= at)
            break;
        t.samples.emplace_back(buffer.begin(), buffer.begin() + size);
        t.durations.push_back(duration);
        at = start + duration;
    }
    return t;
}

// A movie file of one sound track holding the samples as they are.
VYStatus WriteTrack(const StoredTrack& t, const std::string& path) {
    // Each step runs only while err is still zero, so the first failure is the one returned, and
    // the cleanup at the end is reached from all the later steps.
    Handle ref = nullptr;
    if (VYStatus err = VYNewFileURLDataRef(path.c_str(), &ref)) return err;
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    VYStatus err = CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie);
    if (err) {
        DisposeHandle(ref);
        return err;
    }
    Track track = NewMovieTrack(movie, 0, 0, 0x100);
    // The media's data reference is the file that also receives the movie, so samples and movie
    // end up in one file that other programs can open by itself. The reference is needed up to
    // here and is disposed of on the next line.
    Media media = track ? NewTrackMedia(track, FourCC("soun"), t.scale, ref, FourCC("url ")) : nullptr;
    DisposeHandle(ref);
    Handle description = NewHandle(static_cast<Size>(t.description.size()));
    if (!media || !description) err = kErrMemFull;
    if (!err) {
        // The description is copied as stored, so the decoder sees the codec's setup data exactly
        // as the preview's track holds it.
        std::memcpy(*description, t.description.data(), t.description.size());
        err = BeginMediaEdits(media);
    }
    // Adds the samples one at a time with their own sizes and durations, because compressed
    // packets differ in length. The bytes are not decoded or changed on the way.
    for (size_t i = 0; !err && i < t.samples.size(); ++i) {
        Handle data = NewHandle(static_cast<Size>(t.samples[i].size()));
        std::memcpy(*data, t.samples[i].data(), t.samples[i].size());
        err = AddMediaSample(media, data, 0, static_cast<UInt32>(t.samples[i].size()),
                             static_cast<TimeValue>(t.durations[i]), description, 1, 0, nullptr);
        DisposeHandle(data);
    }
    // The order matters: the edit session is closed before the media's whole length is placed in
    // the track at time 0 and normal speed, and the movie is stored last, when it already contains
    // the track.
    if (!err) err = EndMediaEdits(media);
    if (!err) err = InsertMediaIntoTrack(track, 0, 0, GetMediaDuration64(media), kFixed1);
    if (!err) err = AddMovieToStorage(movie, storage);
    DisposeHandle(description);
    CloseMovieStorage(storage);
    DisposeMovie(movie);
    return err;
}

// Outside truth for track 2: written to a movie file as it stands, it opens in ffprobe with the codec,
// rate and channels chosen, and ffmpeg's decode of it is the source excerpt (at the encoder's delay)
// within the host AAC encoder's floor (15 dB, measured on a sweep in the host's own tests), or the
// source itself for the lossless format.
TEST(AudioDialogPreview, TheCompressedTrackWrittenToAMovieIsWhatFfprobeAndFfmpegRead) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg or ffprobe on the PATH");
    const struct {
        const char* format;
        OSType id;
        UInt32 flags;  // the lossless format's source depth (1: 16 bits)
        Float64 rate;
        UInt32 channels;
        const char* codec;  // ffprobe's name
        double snr;
    } cases[] = {
        {"aac", FourCC("aac "), 0, 48000, 2, "aac", 15.0},
        {"alac", FourCC("alac"), 1, 48000, 2, "alac", 200.0},  // lossless: the source itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        PreviewFixture f;
        StorePreference(0, 0);
        // Only the fields a client chooses are filled in; the packet and frame sizes stay zero
        // because they depend on the codec.
        AudioStreamBasicDescription d{};
        d.mSampleRate = c.rate;
        d.mFormatID = c.id;
        d.mFormatFlags = c.flags;
        d.mChannelsPerFrame = c.channels;
        ASSERT_EQ(f.Set(FourCC("osbd"), d), kErrNone);
        ASSERT_EQ(f.Out().mFormatID, c.id);
        StoredTrack track;
        std::vector<int16_t> source;
        // Copies both sides during the Play step: track 2 as stored packets and the source excerpt
        // it was made from. Neither can be read after the dialog closes.
        f.onStep = [&](StdAudioDialogRecord* r, size_t step) {
            if (step != 1 || !r->compressedTrack || !r->sourceBuffer) return;
            track = ReadTrack(r->compressedTrack);
            const auto* p = static_cast<const uint8_t*>(r->sourceBuffer);
            const bool big = (r->sourceFormat.mFormatFlags & kSonorelFormatFlagIsBigEndian) != 0;
            for (size_t i = 0; i < static_cast<size_t>(r->sourceFrames) * r->sourceFormat.mChannelsPerFrame; ++i)
                source.push_back(static_cast<int16_t>(big ? LoadBE16(p + 2 * i) : (p[2 * i] | p[2 * i + 1] << 8)));
        };
        ASSERT_EQ(f.Run("down item 3\ndown item 3\nok\n"), kErrNone);
        ASSERT_FALSE(track.samples.empty());
        ASSERT_FALSE(source.empty());
        ScopedTempDir dir;
        const std::string movie = dir.Join("track2.mov");
        ASSERT_EQ(WriteTrack(track, movie), kErrNone);
        // Prints plain name=value lines. The checks below include the line end, so that
        // "channels=2" does not also match a longer number.
        const ToolRun probe = RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                                         "stream=codec_name,sample_rate,channels -of default=nw=1 " +
                                         ShellQuoted(movie));
        ASSERT_EQ(probe.status, 0) << probe.out;
        EXPECT_NE(probe.out.find(std::string("codec_name=") + c.codec + "\n"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("sample_rate=" + std::to_string(static_cast<int>(c.rate)) + "\n"),
                  std::string::npos)
            << probe.out;
        EXPECT_NE(probe.out.find("channels=" + std::to_string(c.channels) + "\n"), std::string::npos) << probe.out;
        const ToolRun decoded = RunCommand("ffmpeg -v error -nostdin -threads 1 -i " + ShellQuoted(movie) +
                                           " -f s16le - 2>/dev/null");
        ASSERT_EQ(decoded.status, 0);
        std::vector<int16_t> theirs(decoded.out.size() / 2);
        // The decoder is asked for little-endian samples here: the first byte is the low half and
        // the second the high half.
        for (size_t i = 0; i < theirs.size(); ++i)
            theirs[i] = static_cast<int16_t>(static_cast<uint8_t>(decoded.out[2 * i]) |
                                             static_cast<uint8_t>(decoded.out[2 * i + 1]) << 8);
        // The best lag up to two AAC frames: the encoder's priming is not cut by an edit here.
        double best = -1e9;
        // The lag counts frames, so it is multiplied by the channel count to keep left against
        // left: a lag of 3 in stereo drops 6 values. Only as many values are compared as both
        // sides have, and the best result over all lags is kept.
        for (size_t lag = 0; lag <= 2048 && lag * c.channels < theirs.size(); ++lag) {
            const std::vector<int16_t> shifted(theirs.begin() + static_cast<std::ptrdiff_t>(lag * c.channels),
                                               theirs.end());
            best = std::max(best, SNR(source, shifted, 0, std::min(source.size(), shifted.size())));
        }
        // For the lossless format 200 dB leaves no room for a difference: over the at most 960,000
        // values of the excerpt, a single sample wrong by one step already limits the ratio to
        // about 150 dB. The AAC case asks for 15 dB only, as its samples are not meant to come
        // back exactly.
        EXPECT_GE(best, c.snr);
    }
}

}  // namespace
