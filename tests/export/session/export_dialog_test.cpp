// The export session's save dialog, answered by responders: the format list a movie (or a sound
// track) gets, the plain modes alone, the name's extension following the format (.MOV to .WAV,
// .mov to .wav), cancel handing the imposed exporter back with -128, the presets of a test
// exporter's 'stg#', remembered settings chosen again in the next run, settings equal to a preset
// remembered as the preset and equal to the defaults as the defaults, and exporters whose flags
// differ only in the top byte sharing one record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/session/session_dialog.h"
#include "export/session/session_internal.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/exportsession_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/nav_put_file.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using namespace exse;

// Slots leave out the exporter instance itself, so slot 0 is the first argument after it and the
// cancelled flag of the user dialog call is slot 4. The open call is different: there slot 0
// carries the new instance. T must be the argument's real type, since the slot is converted
// without a check.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

// ---- Test exporters: 'tWav' (sound, .wav, presets), 'tAvi' (video, .avi) ----------------------

constexpr OSType kWave = FourCC("tWav"), kAvi = FourCC("tAvi");

// One set of knobs for all instances of both test exporters. SetUp puts it back to its defaults,
// so a value set in one test does not reach the next.
struct DialogKnobs {
    std::string nextSettings = "custom";  // what the exporter's own dialog sets
    bool cancelDialog = false;
} gKnobs;

// Storage of one exporter instance, made by the open call and deleted by the close call. The
// settings are plain text standing in the place of an atom container's bytes. A newly opened
// instance holds "defaults", and that is the text the dialog has to recognise as the default
// settings.
struct ExporterGlobals {
    OSType subtype;
    std::string settings = "defaults";
};

// The one entry point of both test exporters. It keeps its state in the instance storage, so g
// means something once the open call has set that storage; the open case therefore works from the
// instance in slot 0 and leaves g alone.
VYStatus DialogExporter(ComponentParameters* p, void* storage) {
    auto* g = static_cast<ExporterGlobals*>(storage);
    switch (p->what) {
        case kComponentOpenSelect: {
            const ComponentInstance self = Arg<ComponentInstance>(p, 0);
            // The subtype is asked of the component manager because WAVE and AVI are registered
            // with the same entry point; it later decides between the two extensions.
            ComponentDescription d{};
            GetComponentInfo(self, &d, nullptr, nullptr, nullptr);
            SetComponentInstanceStorage(self, new ExporterGlobals{d.componentSubType});
            return kErrNone;
        }
        case kComponentCloseSelect:
            delete g;
            return kErrNone;
        case kComponentVersionSelect:
            return 0x00010000;
        case kComponentCanDoSelect: {
            // Slot 0 holds the selector being asked about, and the comparison's true or false goes
            // back as status 1 or 0.
            const SInt16 s = Arg<SInt16>(p, 0);
            return s == kMovieExportSetSettingsFromAtomContainerSelect || s == kMovieExportGetFileNameExtensionSelect ||
                   s == kMovieExportDoUserDialogSelect;
        }
        case kComponentSetComponentPropertySelect:
            return kErrNone;  // 'hrau', 'qtmv', 'ottr' taken
        case kMovieExportGetFileNameExtensionSelect:
            *Arg<OSType*>(p, 0) = g->subtype == kWave ? FourCC("wav ") : FourCC("avi ");
            return kErrNone;
        case kMovieExportGetCreatorTypeSelect:
            *Arg<OSType*>(p, 0) = FourCC("TVOD");
            return kErrNone;
        case kMovieExportGetSettingsAsAtomContainerSelect: {
            // The handle is exactly as long as the text, with no terminating zero, so equal
            // settings compare equal byte for byte. It passes to the caller, who has to dispose of
            // it.
            Handle h = NewHandle(static_cast<Size>(g->settings.size()));
            std::memcpy(*h, g->settings.data(), g->settings.size());
            *Arg<VYAtomContainer*>(p, 0) = h;
            return kErrNone;
        }
        case kMovieExportSetSettingsFromAtomContainerSelect: {
            // The bytes are copied out by the handle's size and the handle stays the caller's.
            // This is the way a preset or remembered settings reach the exporter.
            Handle h = Arg<VYAtomContainer>(p, 0);
            g->settings.assign(*h, static_cast<size_t>(GetHandleSize(h)));
            return kErrNone;
        }
        case kMovieExportDoUserDialogSelect:
            // A cancel is told twice, by the flag in slot 4 and by the returned status, and leaves
            // the settings as they were. Otherwise nextSettings takes their place, as if the user
            // had edited them and pressed OK.
            if (gKnobs.cancelDialog) {
                *Arg<Boolean*>(p, 4) = true;
                return kErrUserCanceled;
            }
            g->settings = gKnobs.nextSettings;
            return kErrNone;
        default:
            return kErrBadComponentSelector;
    }
}

// Stores big-endian and returns the position after the value, so that calls can be nested or
// chained to lay fields one behind the other.
UInt8* Put32(UInt8* p, UInt32 v) {
    StoreBE32(p, v);
    return p + 4;
}
UInt8* Put16(UInt8* p, UInt16 v) {
    StoreBE16(p, v);
    return p + 2;
}

// 'stg#' 1: Small (key 100, 'stgs' 1), a divider, Large (key 200, 'stgs' 2); names in list 500.
std::vector<UInt8> PresetList() {
    // The size has to match what is written below: a header of three 32-bit fields is 12 bytes,
    // and a row is 4 + 4 + 4 + 2 + 2 + 2 + 2 + 4 = 24, so three rows make 84 bytes in all. A new
    // field or row needs the size changed with it.
    std::vector<UInt8> b(12 + 3 * 24, 0);
    UInt8* p = b.data();
    // The innermost call runs first, so the header reads 0, 3, 0, with the row count in the
    // middle.
    p = Put32(Put32(Put32(p, 0), 3), 0);
    // The middle row is the divider: flags 1, and no key, resource id or name index. The name
    // index counts from 1, so 1 is "Small" and 2 is "Large" in kPresetNames.
    const struct {
        UInt32 key, flags;
        SInt16 id, index;
    } rows[] = {{100, 0, 1, 1}, {0, 1, 0, 0}, {200, 0, 2, 2}};
    for (const auto& r : rows) {
        p = Put32(p, r.key);
        p = Put32(p, r.flags);
        p = Put32(p, FourCC("stgs"));
        p = Put16(p, UInt16(r.id));
        p = Put16(p, 0);
        p = Put16(p, 500);
        p = Put16(p, UInt16(r.index));
        p = Put32(p, 0);
    }
    return b;
}

// Must stay defined before kWaveResources, which takes its data pointer and size. Both are set up
// at run time in the order of definition, and the other way round the table would record an empty
// vector.
const std::vector<UInt8> kPresetList = PresetList();
// Their sizes are given below as sizeof minus 1, which leaves out the terminating zero. With it
// the settings would be one byte longer than the same text put into gKnobs.nextSettings, and would
// not be found equal to the preset.
constexpr char kSmall[] = "preset small", kLarge[] = "preset large";
const ComponentResourceSpec kWaveResources[] = {
    {FourCC("stg#"), 1, kPresetList.data(), kPresetList.size(), true},
    {FourCC("stgs"), 1, kSmall, sizeof kSmall - 1, true},
    {FourCC("stgs"), 2, kLarge, sizeof kLarge - 1, true},
};
constexpr const char* kPresetNames[] = {"Small", "Large"};
const ComponentStringListSpec kWaveStrings[] = {{500, kPresetNames}};

// Shared by both exporters; IdentityRecords expects this same value in the flags field of WAVE's
// record.
constexpr UInt32 kDialogFlags = 0x10 | kMovieExportHasDialog;

// SetUp calls this for each test, but the components stay registered for the life of the process.
// The static initializer makes the registration happen once, so the format list does not gain a
// second WAVE and AVI. WAVE alone gets resources and names, hence presets.
void RegisterExporters() {
    static bool done = [] {
        RegisterComponentWithEntry({{kMovieExportType, kWave, FourCC("soun"), kDialogFlags, 0}, DialogExporter, "WAVE",
                                    nullptr, 0x00010000, kWaveResources, kWaveStrings});
        RegisterComponentWithEntry(
            {{kMovieExportType, kAvi, FourCC("vide"), kDialogFlags, 0}, DialogExporter, "AVI", nullptr, 0x00010000});
        return true;
    }();
    (void)done;
}

// ---- Responders ---------------------------------------------------------------------------

struct Script {
    // Plays the user: it works the dialog's controls, then returns true to save, having written
    // the folder through the second argument, or false to cancel.
    std::function<bool(SaveDialogControls*, std::string*)> run;
};

// The responder is a plain function with a refCon, so this passes the call on to the Script behind
// that pointer. The Script must still be alive whenever a dialog runs with the responder
// installed.
bool Respond(SaveDialogControls* dialog, std::string* folder, void* refCon) {
    return static_cast<Script*>(refCon)->run(dialog, folder);
}

// Gives the item number as the dialog counts, from 1: the second entry of the list is item 2. Text
// that is not in the list gives 0, which is no item, so the tests that depend on the number check
// it for being above 0.
SInt16 ItemOf(const std::vector<std::string>& items, const std::string& text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return static_cast<SInt16>(i + 1);
    return 0;
}

// Gives a test a session, empty preferences and a temporary folder to save into, and keeps account
// of the sessions and movies opened through its helpers so that they are closed even when an
// assertion ends the test early.
class ExportDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        RegisterExporters();
        gKnobs = {};
        // The preferences in memory outlive a test, and a remembered exporter or settings choice
        // would change what the next dialog starts on.
        ASSERT_EQ(kErrNone, SetExportPreferences(nullptr));
        session = NewSession();
    }
    void TearDown() override {
        // The installed refCon points to a Script on the stack of the test that has just ended, so
        // it has to go before another dialog can run.
        SetSaveDialogResponder(nullptr, nullptr);
        // Sessions go first, because they were given the movies as a property and should not be
        // left with a disposed one.
        for (ComponentInstance s : sessions) CloseComponent(s);
        for (Movie m : movies) DisposeMovie(m);
    }
    // The session is closed by TearDown, so a test must not close it itself. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    ComponentInstance NewSession() {
        ComponentInstance s = nullptr;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kMovieExportSessionType, kMovieExportSessionSubType, &s));
        sessions.push_back(s);
        return s;
    }
    // Returns null when the movie does not open, having reported the failure; callers check with
    // ASSERT_TRUE before they go on. A movie that does open belongs to TearDown.
    Movie Open(const char* name) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, TestDataPath("/export/sources/", name).c_str(), kNewMovieActive));
        if (m) movies.push_back(m);
        return m;
    }
    // The value goes by address with the size of T, so T has to be exactly the property's type; a
    // bare nullptr, for example, needs a cast to ComponentInstance. A failed ASSERT here ends this
    // helper but not the test that called it.
    template <class T>
    void Set(ComponentInstance s, OSType id, const T& v) {
        ASSERT_EQ(kErrNone, VYSetComponentProperty(s, kMovieExportSessionPropertyClass, id, sizeof v, &v));
    }
    // Reaches into the session's own storage, both to set flags and file type directly and to look
    // at what the dialog left behind.
    VYMESInstance* G(ComponentInstance s) { return static_cast<VYMESInstance*>(GetComponentInstanceStorage(s)); }
    // Leaves the responder installed when it returns. A test that goes on to run the dialog
    // without one has to clear it first.
    VYStatus Run(ComponentInstance s, Script* script) {
        SetSaveDialogResponder(Respond, script);
        return VYMovieExportSessionDoUserDialog(s);
    }
    // Valid for instances of DialogExporter alone, since the storage is cast to that exporter's
    // globals unchecked.
    std::string ExporterSettings(ComponentInstance exporter) {
        return static_cast<ExporterGlobals*>(GetComponentInstanceStorage(exporter))->settings;
    }
    ScopedTempDir dir;
    ComponentInstance session = nullptr;
    std::vector<ComponentInstance> sessions;
    std::vector<Movie> movies;
};

TEST_F(ExportDialog, FormatListsFollowTheMovie) {
    const std::vector<std::string> builtIns = {"Movie", "Movie, self-contained", "-"};
    struct Case {
        const char* what;
        const char* movie;
        bool soundTrackOnly;
        UInt32 flags;
        OSType fileType;
        std::vector<std::string> items;
    } cases[] = {
        {"a video movie", "jpeg10.mov", false, 0x80000002, 0,
         {"Movie", "Movie, self-contained", "-", "AVI (Video Media Handler)"}},
        {"a sound track", "pcm16_48k.mov", true, 0x80000002, 0,
         {"Movie", "Movie, self-contained", "-", "WAVE (Sound Media Handler)"}},
        {"exporters only (the default flags)", "pcm16_48k.mov", false, kMovieExportSessionDefaultFlags, 0,
         {"WAVE (Sound Media Handler)"}},
        {"nothing found, no movie modes", "jpeg10.mov", false, kMovieExportSessionNoSaveModes, FourCC("zzzz"),
         {"Movie", "Movie, self-contained"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComponentInstance s = NewSession();
        Movie m = Open(c.movie);
        ASSERT_TRUE(m);
        Set(s, kMovieExportSessionPropertyMovie, m);
        // Narrows the export to the movie's first track, so this case asks for the formats of a
        // track and not of the whole movie.
        if (c.soundTrackOnly) Set(s, kMovieExportSessionPropertyOnlyTrack, GetMovieIndTrack(m, 1));
        G(s)->flags = c.flags;
        G(s)->fileType = c.fileType;
        std::vector<std::string> seen;
        // Takes the list and cancels, so nothing is saved and no choice is made that could steer
        // the next case.
        Script script{[&](SaveDialogControls* d, std::string*) {
            seen = d->FormatItems();
            return false;
        }};
        EXPECT_EQ(kErrUserCanceled, Run(s, &script));
        // Other exporters registered in the process may join the list: ours and the built-ins are these.
        std::vector<std::string> ours;
        // rfind with position 0 can match at the very start only, which makes it a prefix test.
        // The order of the dialog's list is kept, so the comparison below checks the order as
        // well.
        for (const std::string& item : seen)
            if (item.rfind("WAVE (", 0) == 0 || item.rfind("AVI (", 0) == 0 ||
                std::find(builtIns.begin(), builtIns.end(), item) != builtIns.end())
                ours.push_back(item);
        EXPECT_EQ(c.items, ours);
        // With this file type the dialog is expected to find no exporter at all, so no foreign one
        // can join and the unfiltered list has to match too.
        if (c.fileType) {
            EXPECT_EQ(c.items, seen);
        }
    }
}

// The extension follows the format, in the case of the name's; the choice becomes the session's.
TEST_F(ExportDialog, NameFollowsTheFormat) {
    // In the long case the base is cut and not the extension: 251 letters and the 4 bytes of
    // ".wav" come to 255.
    struct Case {
        std::string given;
        std::string shown;
    } cases[] = {{"clip.MOV", "clip.WAV"},
                 {"clip.mov", "clip.wav"},
                 {"clip", "clip.wav"},
                 // The name field holds 255 bytes; the extension takes its place at the base's end.
                 {std::string(300, 'a') + ".mov", std::string(251, 'a') + ".wav"}};
    for (const Case& c : cases) {
        // Shortens the trace, as the longest name has 304 bytes.
        SCOPED_TRACE(c.given.substr(0, 12));
        ComponentInstance s = NewSession();
        Movie m = Open("pcm16_48k.mov");
        ASSERT_TRUE(m);
        Set(s, kMovieExportSessionPropertyMovie, m);
        BKStringRef name = BKStringCreateWithCString(nullptr, c.given.c_str(), kBKStringEncodingUTF8);
        Set(s, kMovieExportSessionPropertyFileName, name);
        // Released before the dialog runs, so the test also relies on the session holding on to
        // the name by itself.
        BKRelease(name);
        std::string shown;
        Script script{[&](SaveDialogControls* d, std::string* folder) {
            // The format is chosen before the name is read, because it is the choice that changes
            // the extension.
            d->ChooseFormat(ItemOf(d->FormatItems(), "WAVE (Sound Media Handler)"));
            shown = d->Name();
            *folder = dir.path();
            return true;
        }};
        ASSERT_EQ(kErrNone, Run(s, &script));
        EXPECT_EQ(c.shown, shown);
        VYMESInstance* g = G(s);
        ASSERT_TRUE(g->targetDataRef);
        EXPECT_EQ("file://" + dir.path() + "/" + c.shown, std::string(*g->targetDataRef));
        // The exporter field can hold a save mode in place of a component instance. This has to be
        // ruled out before the field is handed to GetComponentInfo.
        ASSERT_FALSE(IsSaveMode(g->exporter));
        // No exporter was imposed here, so the one in the field was opened for the session and is
        // the session's to close.
        EXPECT_TRUE(g->ownsExporter);
        ComponentDescription d{};
        ASSERT_EQ(kErrNone, GetComponentInfo(g->exporter, &d, nullptr, nullptr, nullptr));
        EXPECT_EQ(kWave, d.componentSubType);
        EXPECT_EQ(kWave, g->fileType);
        EXPECT_EQ(FourCC("TVOD"), g->creator);
    }
}

// The put-file dialog run by a dialog script alone: the format pop-up (the custom area's second
// item, after the dialog's own six) chosen, the folder typed, saved; the Options button follows the
// format's flag 0x20.
TEST_F(ExportDialog, PutFileDialogByScript) {
    Movie m = Open("pcm16_48k.mov");
    ASSERT_TRUE(m);
    Set(session, kMovieExportSessionPropertyMovie, m);
    G(session)->flags = 0x80000002;  // movie modes too
    BKStringRef name = BKStringCreateWithCString(nullptr, "take.mov", kBKStringEncodingUTF8);
    Set(session, kMovieExportSessionPropertyFileName, name);
    BKRelease(name);
    SInt16 wave = 0;
    std::vector<std::pair<SInt16, bool>> options;
    Script look{[&](SaveDialogControls* d, std::string*) {
        wave = ItemOf(d->FormatItems(), "WAVE (Sound Media Handler)");
        // The two movie modes come out with the Options button off, and WAVE, which carries the
        // dialog flag, with it on.
        for (SInt16 item : {SInt16(1), SInt16(2), wave}) {
            d->ChooseFormat(item);
            options.emplace_back(d->FormatItem(), d->OptionsEnabled());
        }
        // Item 3 leaves WAVE selected, so the fourth recorded pair repeats the third.
        d->ChooseFormat(3);  // the divider is no choice
        options.emplace_back(d->FormatItem(), d->OptionsEnabled());
        return false;
    }};
    ASSERT_EQ(kErrUserCanceled, Run(session, &look));
    // WAVE has to come after the two movie modes and the divider, which take items 1 to 3.
    ASSERT_GT(wave, 3);
    EXPECT_EQ((std::vector<std::pair<SInt16, bool>>{{1, false}, {2, false}, {wave, true}, {wave, true}}), options);
    // Takes out the responder left by Run, so that the dialog script is what answers the next
    // dialog.
    SetSaveDialogResponder(nullptr, nullptr);

    // The pop-up is item 8: the dialog's own 6 and then the second of the custom area. The steps
    // end in "ok", so the dialog saves where the run before it cancelled.
    const std::string steps = "popup 8 " + std::to_string(wave) + "\ndown item 6\ntype " + dir.path() + "\nok\n";
    VYDialogScript* script = nullptr;
    std::string error;
    ASSERT_EQ(kErrNone, VYParseDialogScript(steps, &script, &error)) << error;
    VYSetDialogScript(script);
    // The status is kept and checked after the script has been uninstalled and disposed of. An
    // ASSERT at this point would leave the script installed for later tests.
    const VYStatus err = VYMovieExportSessionDoUserDialog(session);
    VYSetDialogScript(nullptr);
    VYDisposeDialogScript(script);
    ASSERT_EQ(kErrNone, err);
    VYMESInstance* g = G(session);
    ASSERT_TRUE(g->targetDataRef);
    EXPECT_EQ("file://" + dir.path() + "/take.wav", std::string(*g->targetDataRef));
    EXPECT_EQ(kWave, g->fileType);
    // Without a script or a responder the dialog is cancelled.
    ComponentInstance other = NewSession();
    // The movie is set so that the cancel can be put down to nobody answering; without a movie the
    // call fails with kErrInvalidMovie instead.
    Set(other, kMovieExportSessionPropertyMovie, m);
    EXPECT_EQ(kErrUserCanceled, VYMovieExportSessionDoUserDialog(other));
}

// The standard movie exporter is registered as exporting to files: the dialog lists it and, with no
// exporter remembered, starts on it, its Options button enabled.
TEST_F(ExportDialog, TheStandardExporterIsListed) {
    Movie m = Open("jpeg10.mov");
    ASSERT_TRUE(m);
    Set(session, kMovieExportSessionPropertyMovie, m);
    std::vector<std::string> items;
    SInt16 first = 0;
    bool options = false;
    Script look{[&](SaveDialogControls* d, std::string*) {
        items = d->FormatItems();
        first = d->FormatItem();
        options = d->OptionsEnabled();
        return false;
    }};
    ASSERT_EQ(kErrUserCanceled, Run(session, &look));
    // ItemOf gives 0 for a missing item, so the check below fails and prints the whole list.
    const SInt16 standard = ItemOf(items, "Movie (Movie)");
    ASSERT_GT(standard, 0) << testing::PrintToString(items);
    EXPECT_EQ(standard, first);
    EXPECT_TRUE(options);
    // The last two fields are the flags wanted and the mask of bits compared. 0x20 is in the mask
    // but not in the flags, so this matches just a component with that bit clear, and none is
    // found. The second description wants the bit set and finds the exporter.
    const ComponentDescription d{kMovieExportType, kMovieExportMovieSubType, kVistrelManufacturer, 0x88010, 0x88030};
    EXPECT_FALSE(FindNextComponent(nullptr, &d));  // 0x20 is set too
    const ComponentDescription all{kMovieExportType, kMovieExportMovieSubType, kVistrelManufacturer, 0x88030, 0x88030};
    EXPECT_TRUE(FindNextComponent(nullptr, &all));
}

// The custom area is asked for at 500 x 55 at least; a smaller size the dialog keeps offering is
// then taken as it is.
TEST_F(ExportDialog, CustomAreaSize) {
    // One g serves all the cases, so their order matters: 400 x 50 follows 640 x 80 and is raised
    // as a size smaller than the one before. A new g per case would lose that.
    SaveAsGlobals g;
    struct Case {
        SInt16 width, height;
        SInt16 askedWidth, askedHeight;
    } cases[] = {
        {0, 0, 500, 55},      // no size: exactly the area
        {300, 40, 500, 55},   // smaller: raised
        {640, 80, 640, 80},   // larger: kept
        {400, 50, 500, 55},   // smaller than before: raised
        {500, 55, 500, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        NavCBRec rec{};
        // The order is top, left, bottom, right. For 300 x 40 this gives bottom 50 and right 320,
        // and the answer has to be bottom 65 and right 520, with the top left corner unmoved.
        rec.customRect = Rect{10, 20, SInt16(10 + c.height), SInt16(20 + c.width)};
        // The event procedure is called directly, with no dialog open; the record is both its
        // input and its answer.
        NavEventProc(kNavCBCustomize, &rec, &g);
        EXPECT_EQ(10, rec.customRect.top);
        EXPECT_EQ(20, rec.customRect.left);
        EXPECT_EQ(c.askedWidth, rec.customRect.right - rec.customRect.left);
        EXPECT_EQ(c.askedHeight, rec.customRect.bottom - rec.customRect.top);
    }
}

TEST_F(ExportDialog, CancelHandsTheImposedExporterBack) {
    Movie m = Open("jpeg10.mov");
    ASSERT_TRUE(m);
    // The test opens this instance and so has to close it; the session merely borrows it.
    ComponentInstance avi = nullptr;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kAvi, &avi));
    Set(session, kMovieExportSessionPropertyMovie, m);
    Set(session, kMovieExportSessionPropertyExporter, avi);
    std::vector<std::string> seen;
    Script script{[&](SaveDialogControls* d, std::string*) {
        seen = d->FormatItems();
        return false;
    }};
    EXPECT_EQ(kErrUserCanceled, Run(session, &script));
    // An imposed exporter leaves no choice of format: the list holds it alone, without movie modes
    // or divider.
    EXPECT_EQ((std::vector<std::string>{"AVI (Video Media Handler)"}), seen);
    // The very same instance has to come back, not another one of the same subtype.
    EXPECT_EQ(avi, G(session)->exporter);
    EXPECT_FALSE(G(session)->targetDataRef);
    // No movie, and no responder, are refused as the dialog would be.
    ComponentInstance empty = NewSession();
    EXPECT_EQ(kErrInvalidMovie, VYMovieExportSessionDoUserDialog(empty));
    // The session drops the exporter before it is closed. TearDown closes the session later, when
    // it would otherwise still refer to a closed instance.
    Set(session, kMovieExportSessionPropertyExporter, static_cast<ComponentInstance>(nullptr));
    CloseComponent(avi);
}

// The presets of 'stg#', the remembered settings of one run chosen again in the next, a preset's
// settings made in the exporter's dialog remembered as the preset, the defaults as the defaults.
TEST_F(ExportDialog, SettingsMemoryAndPresets) {
    Movie m = Open("pcm16_48k.mov");
    ASSERT_TRUE(m);
    // Each run takes a new session, so whatever one run finds of an earlier one has come through
    // the preferences. The optional outputs are read before act touches the dialog and so show
    // what it started with. The exporter returned belongs to its session and can be looked at
    // until TearDown.
    auto run = [&](const std::function<void(SaveDialogControls*)>& act, std::vector<std::string>* items = nullptr,
                   SInt16* item = nullptr, bool* remembered = nullptr) {
        ComponentInstance s = NewSession();
        Set(s, kMovieExportSessionPropertyMovie, m);
        BKStringRef name = BKStringCreateWithCString(nullptr, "a.wav", kBKStringEncodingUTF8);
        Set(s, kMovieExportSessionPropertyFileName, name);
        BKRelease(name);
        Script script{[&](SaveDialogControls* d, std::string* folder) {
            if (items) *items = d->SettingsItems();
            if (item) *item = d->SettingsItem();
            if (remembered) *remembered = d->RememberedSettingsEnabled();
            act(d);
            *folder = dir.path();
            return true;
        }};
        EXPECT_EQ(kErrNone, Run(s, &script));
        return G(s)->exporter;
    };
    // Needed in the first run, where nothing is remembered and the dialog may start on another
    // format.
    auto chooseWave = [](SaveDialogControls* d) { d->ChooseFormat(ItemOf(d->FormatItems(), "WAVE (Sound Media Handler)")); };

    // First time: no record, the defaults, item 2 disabled; the presets listed with their divider.
    std::vector<std::string> items;
    SInt16 item = 0;
    // Starts as true so that the false expected below can have come from the dialog alone.
    bool remembered = true;
    ComponentInstance e = run([&](SaveDialogControls* d) {
        chooseWave(d);
        items = d->SettingsItems();
        item = d->SettingsItem();
        remembered = d->RememberedSettingsEnabled();
        EXPECT_TRUE(d->OptionsEnabled());
        gKnobs.nextSettings = "custom";
        // Runs the exporter's own dialog, which sets "custom". That equals neither the defaults
        // nor a preset, so the choice moves to item 2, the most recent settings, and the item
        // becomes enabled.
        EXPECT_TRUE(d->PressOptions());
        EXPECT_EQ(2, d->SettingsItem());
        EXPECT_TRUE(d->RememberedSettingsEnabled());
    });
    // The presets start after the first divider: Small is item 4, the list's own divider 5 and
    // Large 6. The later checks rely on these numbers.
    EXPECT_EQ((std::vector<std::string>{"Default Settings", "Most Recent Settings", "-", "Small", "-", "Large"}), items);
    EXPECT_EQ(1, item);
    EXPECT_FALSE(remembered);
    EXPECT_EQ("custom", ExporterSettings(e));
    // Next run: WAVE comes first (the last exporter), with its remembered settings in force.
    e = run([](SaveDialogControls*) {}, &items, &item, &remembered);
    EXPECT_EQ(2, item);
    EXPECT_TRUE(remembered);
    EXPECT_EQ("custom", ExporterSettings(e));

    // Settings equal to a preset: remembered as that preset, and chosen again so.
    e = run([](SaveDialogControls* d) {
        gKnobs.nextSettings = kLarge;
        // The settings come from the exporter's dialog and not from the pop-up, so the dialog has
        // to find the preset by comparing the bytes.
        EXPECT_TRUE(d->PressOptions());
        EXPECT_EQ(6, d->SettingsItem());
    });
    EXPECT_EQ(kLarge, ExporterSettings(e));
    e = run([](SaveDialogControls*) {}, &items, &item);
    EXPECT_EQ(6, item);
    EXPECT_EQ(kLarge, ExporterSettings(e));

    // The defaults: remembered as the defaults, no settings kept.
    e = run([](SaveDialogControls* d) {
        gKnobs.nextSettings = "defaults";
        EXPECT_TRUE(d->PressOptions());
        EXPECT_EQ(1, d->SettingsItem());
    });
    e = run([](SaveDialogControls*) {}, &items, &item);
    EXPECT_EQ(1, item);
    EXPECT_EQ("defaults", ExporterSettings(e));
    VYAtomContainer prefs = nullptr;
    ASSERT_EQ(kErrNone, CopyExportPreferences(&prefs));
    const VYAtom list = VYFindChildByID(prefs, kParentAtomIsContainer, FourCC("exp#"), 1, nullptr);
    ASSERT_TRUE(list);
    // Six runs with the same exporter leave a single record: a later run replaces the earlier
    // one's and does not add its own.
    EXPECT_EQ(1, VYCountChildrenOfType(prefs, list, FourCC("expo")));
    const VYAtom expo = VYFindChildByIndex(prefs, list, FourCC("expo"), 1, nullptr);
    EXPECT_FALSE(VYFindChildByID(prefs, expo, FourCC("pset"), 1, nullptr));
    // Starts at 9, so the 0 checked below must have been read from the atom. That 0 is how the
    // choice of the defaults is stored.
    UInt8 which = 9;
    EXPECT_EQ(kErrNone, VYCopyAtomDataToPtr(prefs, VYFindChildByID(prefs, expo, FourCC("whic"), 1, nullptr), false, 1,
                                            &which, nullptr));
    EXPECT_EQ(0, which);
    VYDisposeAtomContainer(prefs);
}

// With the user default naming a file the preferences are kept there: the choice of one run is the
// start of the next; a file that is no atom container, or none, gives empty preferences.
TEST_F(ExportDialog, PreferencesKeptInAFile) {
    const std::string file = dir.Join("export.prefs");
    VYSetUserDefault(kExportPreferencesFileDefault, file.c_str());
    // Takes the user default away on every way out, including an ASSERT that returns early. Left
    // in place, it would send the preferences of later tests to a file in a deleted folder.
    struct Restore {
        ~Restore() { VYRemoveUserDefault(kExportPreferencesFileDefault); }
    } restore;
    VYAtomContainer prefs = nullptr;
    // The file does not exist yet, and this must give an empty container and not an error.
    ASSERT_EQ(kErrNone, CopyExportPreferences(&prefs));
    EXPECT_EQ(0, VYCountChildrenOfType(prefs, kParentAtomIsContainer, 0));
    VYDisposeAtomContainer(prefs);

    Movie m = Open("pcm16_48k.mov");
    ASSERT_TRUE(m);
    SInt16 started = 0, wave = 0;
    Script choose{[&](SaveDialogControls* d, std::string* folder) {
        // Read before the choice is made, to show what the dialog starts on by itself.
        started = d->FormatItem();
        wave = ItemOf(d->FormatItems(), "WAVE (Sound Media Handler)");
        d->ChooseFormat(wave);
        *folder = dir.path();
        return true;
    }};
    Set(session, kMovieExportSessionPropertyMovie, m);
    ASSERT_EQ(kErrNone, Run(session, &choose));
    ASSERT_GT(wave, 0);
    // The first dialog must not start on WAVE already, or finding it there in the next session
    // would prove nothing.
    EXPECT_NE(wave, started);
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_TRUE(f) << "the preferences were not written";
    std::fclose(f);
    // The memory of the process is not where they are: emptying it leaves the file's.
    VYRemoveUserDefault(kExportPreferencesFileDefault);
    ASSERT_EQ(kErrNone, SetExportPreferences(nullptr));
    VYSetUserDefault(kExportPreferencesFileDefault, file.c_str());
    ComponentInstance next = NewSession();
    Set(next, kMovieExportSessionPropertyMovie, m);
    Script look{[&](SaveDialogControls* d, std::string*) {
        started = d->FormatItem();
        return false;
    }};
    EXPECT_EQ(kErrUserCanceled, Run(next, &look));
    EXPECT_EQ(wave, started);

    // Sound containers of unsound records: short identity records, a settings choice out of range,
    // a short preset key, empty settings. The dialog starts as with none and records over them.
    {
        VYAtomContainer odd = nullptr;
        ASSERT_EQ(kErrNone, VYNewAtomContainer(&odd));
        const ComponentDescription wd{kMovieExportType, kWave, 0, 0, 0};
        IdentityRecord id;
        ASSERT_EQ(kErrNone, MakeIdentityRecord(FindNextComponent(nullptr, &wd), &id));
        VYAtom list = 0, expo = 0;
        const UInt8 bad = 200, shortKey[2] = {1, 2};
        // The record of the last exporter is cut to 10 of its 268 bytes, so it cannot name an
        // exporter to start on.
        ASSERT_EQ(kErrNone, VYInsertChild(odd, kParentAtomIsContainer, FourCC("expc"), 1, 0, 10, id.data(), nullptr));
        ASSERT_EQ(kErrNone, VYInsertChild(odd, kParentAtomIsContainer, FourCC("exp#"), 1, 0, 0, nullptr, &list));
        ASSERT_EQ(kErrNone, VYInsertChild(odd, list, FourCC("expo"), 1, 0, 0, nullptr, &expo));
        // One byte short of a full identity record, so this entry must not match although all the
        // bytes it has are right.
        ASSERT_EQ(kErrNone, VYInsertChild(odd, expo, FourCC("expc"), 1, 0, 267, id.data(), nullptr));
        ASSERT_EQ(kErrNone, VYInsertChild(odd, list, FourCC("expo"), 2, 0, 0, nullptr, &expo));
        // This record is whole and does match WAVE, so the damaged values that follow are really
        // read: choice 200, a preset key of 2 bytes and settings of no length.
        ASSERT_EQ(kErrNone, VYInsertChild(odd, expo, FourCC("expc"), 1, 0, 268, id.data(), nullptr));
        ASSERT_EQ(kErrNone, VYInsertChild(odd, expo, FourCC("whic"), 1, 0, 1, &bad, nullptr));
        ASSERT_EQ(kErrNone, VYInsertChild(odd, expo, FourCC("pset"), 1, 0, 2, shortKey, nullptr));
        ASSERT_EQ(kErrNone, VYInsertChild(odd, expo, FourCC("sttg"), 1, 0, 0, nullptr, nullptr));
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(out);
        // The handle's bytes are the file format itself; nothing is put before or after them.
        std::fwrite(*odd, 1, size_t(GetHandleSize(odd)), out);
        std::fclose(out);
        VYDisposeAtomContainer(odd);
        ComponentInstance third = NewSession();
        Set(third, kMovieExportSessionPropertyMovie, m);
        SInt16 settingsItem = 0;
        Script pick{[&](SaveDialogControls* d, std::string* folder) {
            // WAVE has to be chosen by hand, as the shortened record cannot bring it up.
            d->ChooseFormat(wave);
            settingsItem = d->SettingsItem();
            *folder = dir.path();
            return true;
        }};
        EXPECT_EQ(kErrNone, Run(third, &pick));
        EXPECT_EQ(1, settingsItem);  // the defaults: the choice out of range is none
        ASSERT_EQ(kErrNone, CopyExportPreferences(&prefs));
        EXPECT_TRUE(VYFindChildByID(prefs, kParentAtomIsContainer, FourCC("expc"), 1, nullptr));
        VYDisposeAtomContainer(prefs);
    }
    // Text, three bytes of 0xFF and an empty file: in each case the call has to succeed and give a
    // container without children.
    for (const std::string& bytes : {std::string("not an atom container"), std::string(3, '\xFF'), std::string()}) {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(out);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        ASSERT_EQ(kErrNone, CopyExportPreferences(&prefs));
        EXPECT_EQ(0, VYCountChildrenOfType(prefs, kParentAtomIsContainer, 0));
        VYDisposeAtomContainer(prefs);
    }
}

TEST_F(ExportDialog, IdentityRecords) {
    const ComponentDescription wave{kMovieExportType, kWave, 0, 0, 0};
    const Component c = FindNextComponent(nullptr, &wave);
    ASSERT_TRUE(c);
    IdentityRecord id;
    ASSERT_EQ(kErrNone, MakeIdentityRecord(c, &id));
    // The record is 12 bytes of subtype, manufacturer and flags, big-endian, then 256 bytes for
    // the name with its length in front. For WAVE, byte 12 is therefore 4 and the letters begin at
    // byte 13.
    ASSERT_EQ(268u, id.size());
    EXPECT_EQ(kWave, LoadBE32(id.data()));
    EXPECT_EQ(FourCC("soun"), LoadBE32(id.data() + 4));
    EXPECT_EQ(kDialogFlags, LoadBE32(id.data() + 8));
    EXPECT_EQ(4, id[12]);
    EXPECT_EQ(0, std::memcmp(&id[13], "WAVE", 4));
    // low24 is the answer expected when the top byte of the flags is left out of the comparison,
    // all32 the one when it counts. The flags are big-endian, so byte 8 of the record is their top
    // byte and byte 11 their lowest: a change in byte 8 still matches under low24, one in byte 11
    // under neither.
    struct Case {
        const char* what;
        std::function<void(IdentityRecord*)> change;
        size_t size;
        bool low24, all32;
    } cases[] = {
        {"the same", [](IdentityRecord*) {}, 268, true, true},
        {"flags differ in the top byte", [](IdentityRecord* r) { (*r)[8] ^= 0x01; }, 268, true, false},
        {"flags differ below", [](IdentityRecord* r) { (*r)[11] ^= 0x01; }, 268, false, false},
        {"name in another case", [](IdentityRecord* r) { std::memcpy(&(*r)[13], "wave", 4); }, 268, true, true},
        {"another name", [](IdentityRecord* r) { (*r)[13] = 'X'; }, 268, false, false},
        {"another subtype", [](IdentityRecord* r) { (*r)[0] ^= 1; }, 268, false, false},
        {"too short", [](IdentityRecord*) {}, 267, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh copy for each case, so the changes do not add up.
        IdentityRecord stored = id;
        k.change(&stored);
        // The size is passed apart from the bytes. The "too short" case is thus the unchanged
        // record announced as 267 bytes, and must be refused for its length alone.
        EXPECT_EQ(k.low24, IdentityMatches(stored.data(), k.size, id, false));
        EXPECT_EQ(k.all32, IdentityMatches(stored.data(), k.size, id, true));
    }
}

}  // namespace
