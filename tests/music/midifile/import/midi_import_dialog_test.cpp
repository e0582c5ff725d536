// The MIDI importer's settings dialog on the headless dialog layer, scripted: the check boxes toggle
// the settings word's bits, Return and Enter press OK and Escape and Command-period Cancel (-128, the
// word kept), each flashing its button for 7 ticks; the lyrics box and the text settings button are
// there for a karaoke import only (the text importer is registered), the text button running the text
// importer's dialog; the line and the grey group boxes drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/ui_services.h"
#include "host/files/file_manager.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/threads/time.h"

namespace {

// The dialog's items (dialog -19028 of the importer).
constexpr SInt16 kLyrics = 8, kTextSettings = 9;

struct DialogRun {
    VYStatus status = 0;
    Boolean canceled = false;
    SInt32 word = -1;
    UInt32 ticks = 0;  // manual ticks that passed
    bool lyricsActive = true, textActive = true;
    int tuneFrames = 0, karaokeFrames = 0, otherFrames = 0;
};

bool Active(DialogRef d, SInt16 item) {
    VYControlHandle c = nullptr;
    return GetDialogItemAsControl(d, item, &c) == kErrNone && IsControlActive(c);
}

DialogRun* gRun = nullptr;
void Observe(DialogRef dialog, size_t, void*) {
    gRun->lyricsActive = Active(dialog, kLyrics);
    gRun->textActive = Active(dialog, kTextSettings);
}

DialogRun RunDialog(OSType subtype, const char* fileName, SInt32 before, const std::string& steps) {
    DialogRun r;
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    const ComponentDescription d{kMovieImportType, subtype, FourCC("musi"), 0, 0};
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &ci), kErrNone);
    if (!ci) return r;
    if (before >= 0) {
        EXPECT_EQ(MIDIImportSetSettings(ci, before), kErrNone);
    }
    FSSpec spec{};
    if (fileName) {
        spec.name[0] = static_cast<UInt8>(std::strlen(fileName));
        std::memcpy(spec.name + 1, fileName, spec.name[0]);
    }
    VYDialogScript* script = nullptr;
    std::string error;
    EXPECT_EQ(VYParseDialogScript(steps, &script, &error), kErrNone) << error;
    VYSetDialogScript(script);
    gRun = &r;
    VYSetDialogScriptObserver(Observe, nullptr);
    VYSetManualTickCount(true, 1000);
    VYClearDrawnRecords();
    r.status = MovieImportDoUserDialog(ci, fileName ? &spec : nullptr, nullptr, &r.canceled);
    r.ticks = TickCount() - 1000;
    for (const VYDrawnRecord& rec : VYGetDrawnRecords()) {
        if (rec.kind != VYDrawnRecord::kGrayFrame) continue;
        // The group boxes' rectangles: item 11 from (40, 14), item 13 from (124, 14).
        if (rec.box.top == 40 && rec.box.left == 14) ++r.tuneFrames;
        else if (rec.box.top == 124 && rec.box.left == 14) ++r.karaokeFrames;
        else ++r.otherFrames;
    }
    VYSetManualTickCount(false, 0);
    VYSetDialogScriptObserver(nullptr, nullptr);
    VYSetDialogScript(nullptr);
    VYDisposeDialogScript(script);
    gRun = nullptr;
    MIDIImportGetSettings(ci, &r.word);
    CloseComponent(ci);
    return r;
}

}  // namespace

TEST(MIDIImportDialog, BoxesKeysAndCancel) {
    const struct {
        const char* what;
        OSType subtype;
        const char* file;
        SInt32 before;  // the settings word given first (-1: none)
        const char* steps;
        VYStatus status;
        SInt32 word;
        UInt32 ticks;        // the flash of the key that ends it: 7
        bool karaokeActive;  // items 8 and 9
    } cases[] = {
        {"plain and lead-in, Return", FourCC("MIDI"), nullptr, 0, "down item 5\ndown item 6\nkey return\n", kErrNone, 5, 7,
         false},
        {"lead-out twice and back, Enter", FourCC("MIDI"), nullptr, 0,
         "down item 7\ndown item 7\ndown item 7\nkey enter\n", kErrNone, 2, 7, false},
        {"a box turned off", FourCC("MIDI"), nullptr, 7, "down item 6\nkey return\n", kErrNone, 6, 7, false},
        {"Escape leaves the word", FourCC("MIDI"), nullptr, 3, "down item 5\nkey escape\n", kErrUserCanceled, 3, 7, false},
        {"Command-period leaves the word", FourCC("MIDI"), nullptr, 1, "down item 7\nkey . cmd\n", kErrUserCanceled, 1, 7,
         false},
        {"a period alone is no key of the dialog's", FourCC("MIDI"), nullptr, 0, "key .\ndown item 6\nok\n", kErrNone, 1,
         7, false},
        // The lyrics follow the karaoke byte on the first dialog ('KAR ', or a ".kar" name); the lyrics
        // box and the text button are there for a karaoke import only.
        {"a karaoke importer wants lyrics", FourCC("KAR "), nullptr, -1, "key return\n", kErrNone, 8, 7, true},
        {"the lyrics turned off", FourCC("KAR "), nullptr, -1, "down item 8\nkey return\n", kErrNone, 0, 7, true},
        {"a .kar name makes it karaoke", FourCC("MIDI"), "song.kar", -1, "down item 6\nkey return\n", kErrNone, 9, 7,
         true},
        {"a .mid name makes it not: the lyrics box dimmed", FourCC("KAR "), "song.mid", -1, "down item 8\nkey return\n",
         kErrNone, 0, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DialogRun r = RunDialog(c.subtype, c.file, c.before, c.steps);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.canceled != 0, c.status == kErrUserCanceled);
        EXPECT_EQ(r.word, c.word);
        EXPECT_EQ(r.ticks, c.ticks);
        EXPECT_EQ(r.lyricsActive, c.karaokeActive);
        EXPECT_EQ(r.textActive, c.karaokeActive);
    }
}

// Item 9 runs the text importer's own dialog (the script goes on in it): there the centred box goes
// off and the size becomes 18; the MIDI importer's settings container then holds that text style.
TEST(MIDIImportDialog, TextSettingsButton) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const ComponentDescription d{kMovieImportType, FourCC("KAR "), FourCC("musi"), 0, 0};
    ComponentInstance ci = nullptr;
    ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &ci), kErrNone);
    for (const auto& [steps, size, justification] :
         {std::tuple{"down item 9\ndown item 11\ndown item 6\nkey backspace\nkey backspace\ntype 18\nok\nkey return\n",
                     18, 0},
          std::tuple{"down item 9\ndown item 11\ncancel\nkey return\n", 18, 0}}) {
        SCOPED_TRACE(steps);
        VYDialogScript* script = nullptr;
        std::string error;
        ASSERT_EQ(VYParseDialogScript(steps, &script, &error), kErrNone) << error;
        VYSetDialogScript(script);
        Boolean canceled = true;
        EXPECT_EQ(MovieImportDoUserDialog(ci, nullptr, nullptr, &canceled), kErrNone);
        EXPECT_FALSE(canceled);
        EXPECT_EQ(VYDialogScriptStepsTaken(script), VYDialogScriptStepCount(script));
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(script);
        VYAtomContainer settings = nullptr;
        ASSERT_EQ(MovieImportGetSettingsAsAtomContainer(ci, &settings), kErrNone);
        const VYAtom text = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("text"), 1, nullptr);
        uint8_t b[34] = {};
        ASSERT_EQ(VYCopyAtomDataToPtr(settings, text, false, sizeof b, b, nullptr), kErrNone);
        EXPECT_EQ(LoadBE16(b + 4), size);
        EXPECT_EQ(static_cast<SInt32>(LoadBE32(b + 18)), justification);
        VYDisposeAtomContainer(settings);
    }
    CloseComponent(ci);
}

// The dialog draws its two group boxes grey (each with its title cut out of its frame) and nothing
// else as a grey frame.
TEST(MIDIImportDialog, GreyGroupBoxes) {
    const DialogRun r = RunDialog(FourCC("MIDI"), nullptr, 0, "update\nok\n");
    EXPECT_EQ(r.status, kErrNone);
    EXPECT_GT(r.tuneFrames, 0);
    EXPECT_GT(r.karaokeFrames, 0);
    EXPECT_EQ(r.otherFrames, 0);
}
