// The standard movie exporter's settings dialog and its size settings dialog, answered by scripts
// of what a person does: the working copies written back on OK only (and the size, which its own
// dialog applies at once, kept after a Cancel), the dimension rows and their scaling rules, the digit
// filter of the fields, the command keys, the audio path's channel layout lists, and the refusals
// (a thread that may not show user interface, no script).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/spit/spit_dialog.h"
#include "host/components/component_properties.h"
#include "host/components/dispatch.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/windows.h"
#include "host/dialogs/ui_services.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"
#include "tests/support/export_dialog_support.h"
#include "tests/support/test_data.h"

namespace {

using namespace spit;

SInt32 IntegerPart(Fixed value) {
    return value >> 16;
}

using vistrel::test::EffectsDouble;
using vistrel::test::HandleBytes;

class SpitDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &exporter));
        // A codec whose compressor is installed: the size dialog asks it for its own dimensions.
        G()->videoSettings = VideoSettings(FourCC("jpeg"));
        VYSetManualTickCount(true, 0);
    }
    void TearDown() override {
        VYSetDialogScriptObserver(nullptr, nullptr);
        VYSetDialogScript(nullptr);
        VYSetManualTickCount(false, 0);
        CloseComponent(exporter);
        for (Movie m : movies) DisposeMovie(m);
        VYAllowUserInterfaceOnThisThread(-1);
    }
    SpitMovieGlobals* G() { return static_cast<SpitMovieGlobals*>(GetComponentInstanceStorage(exporter)); }
    Movie Open(const char* name) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, TestDataPath("/export/sources/", name).c_str(), kNewMovieActive));
        if (m) movies.push_back(m);
        return m;
    }
    // Runs the settings dialog under a script; the status, with *canceled.
    VYStatus Run(const std::string& script, Boolean* canceled, Movie movie = nullptr,
                 VYDialogScriptObserverProcPtr observer = nullptr, void* refCon = nullptr) {
        return vistrel::test::RunScriptedExportDialog(exporter, script, canceled, movie, observer, refCon);
    }
    // The video settings a video configuration makes for a codec.
    static Handle VideoSettings(OSType codec) {
        ComponentInstance v = nullptr;
        EXPECT_EQ(kErrNone, getConfigComponent(FourCC("vide"), 0x1A4, nullptr, &v));
        SCSpatialSettings spatial{codec, nullptr, 24, 0x200};
        EXPECT_EQ(kErrNone, SCSetInfo(v, kSCSpatialSettingsType, &spatial));
        Handle state = nullptr;
        EXPECT_EQ(kErrNone, SCGetInfo(v, kSCSettingsStateType, &state));
        CloseComponent(v);
        return state;
    }
    ComponentInstance exporter = nullptr;
    std::vector<Movie> movies;
};

TEST_F(SpitDialog, RefusedThreadAndNoScript) {
    Boolean canceled = false;
    VYAllowUserInterfaceOnThisThread(0);
    EXPECT_EQ(kErrExpressionKind, MovieExportDoUserDialog(exporter, nullptr, nullptr, 0, 0, &canceled));
    EXPECT_TRUE(canceled);
    EXPECT_EQ(nullptr, G()->dialogState);
    VYAllowUserInterfaceOnThisThread(-1);
    // Nothing to answer the dialog: it is cancelled, and nothing is written back.
    canceled = false;
    EXPECT_EQ(kErrNone, MovieExportDoUserDialog(exporter, nullptr, nullptr, 0, 0, &canceled));
    EXPECT_TRUE(canceled);
    EXPECT_EQ(0, G()->settingsConfirmed);
    EXPECT_EQ(nullptr, G()->videoConfiguration);
    EXPECT_EQ(nullptr, G()->dialogVideoSettings);
}

// Item sequences over stored settings: what each writes back after OK, and that Cancel keeps them.
TEST_F(SpitDialog, ItemSequencesWriteBackOnOkOnly) {
    struct Case {
        const char* script;
        bool confirmed;
        Boolean video, sound, internet, allowTranscode;
        SInt16 format;
    } const cases[] = {
        {"ok\n", true, true, true, true, false, 1},
        {"down item 8\nok\n", true, true, false, true, false, 1},
        {"down item 8\ncancel\n", false, true, true, true, false, 1},
        {"down item 7\ndown item 14\nok\n", true, false, true, false, false, 1},
        // Command-S and command-V press the check boxes; with both off OK is inactive and Return does nothing.
        {"key s cmd\nkey v cmd\nok\ndown item 2\n", false, true, true, true, false, 1},
        {"key s cmd\nok\n", true, true, false, true, false, 1},
        {"popup 15 2\nok\n", true, true, true, true, false, 2},
        // No hinter here: the format menu has two entries, the third cannot be chosen.
        {"popup 15 3\nok\n", true, true, true, true, false, 2},
        // Saving for the Internet off: the format pop-up is inactive.
        {"down item 14\npopup 15 2\nok\n", true, true, true, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        SpitMovieGlobals* g = G();
        g->exportVideo = g->exportSound = true;
        g->saveForInternet = true;
        g->internetFormat = 1;
        g->settingsConfirmed = 0;
        Boolean canceled = true;
        ASSERT_EQ(kErrNone, Run(c.script, &canceled));
        EXPECT_EQ(!c.confirmed, canceled != 0);
        EXPECT_EQ(c.confirmed ? 1 : 0, g->settingsConfirmed);
        EXPECT_EQ(c.video, g->exportVideo);
        EXPECT_EQ(c.sound, g->exportSound);
        EXPECT_EQ(c.internet, g->saveForInternet);
        EXPECT_EQ(c.format, g->internetFormat);
        EXPECT_EQ(c.allowTranscode, g->allowTranscode);
        EXPECT_EQ(nullptr, g->dialogState);
    }
}

// What the movie has decides what can be exported: a kind it lacks is switched off and its check box
// is inactive (its command key does nothing); OK stays active while the other kind is exported.
TEST_F(SpitDialog, AvailabilityFromTheMovie) {
    struct Case {
        const char* movie;
        const char* script;
        Boolean video, sound;
    } const cases[] = {
        {"jpeg10.mov", "key s cmd\nok\n", true, false},
        {"jpeg10.mov", "key s cmd\ndown item 8\nkey v cmd\nok\ncancel\n", true, true},  // OK inactive: cancelled
        {"aac51.mov", "key v cmd\nok\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        G()->exportVideo = G()->exportSound = true;
        Boolean canceled = false;
        ASSERT_EQ(kErrNone, Run(c.script, &canceled, Open(c.movie)));
        EXPECT_EQ(c.video, G()->exportVideo);
        EXPECT_EQ(c.sound, G()->exportSound);
    }
}

// The working copies: Cancel leaves the exporter's settings states byte for byte; OK replaces them by
// what the configuration holds, once.
TEST_F(SpitDialog, WorkingCopiesLeaveSettingsOnCancel) {
    SpitMovieGlobals* g = G();
    const std::vector<UInt8> before = HandleBytes(g->videoSettings);
    const Handle original = g->videoSettings;
    Boolean canceled = false;
    // The video settings dialog confirmed, then the exporter's dialog cancelled.
    ASSERT_EQ(kErrNone, Run("down item 3\nok\ncancel\n", &canceled));
    EXPECT_TRUE(canceled);
    EXPECT_EQ(original, g->videoSettings);
    EXPECT_EQ(before, HandleBytes(g->videoSettings));
    EXPECT_EQ(nullptr, g->dialogVideoSettings);

    ASSERT_EQ(kErrNone, Run("ok\n", &canceled));
    EXPECT_FALSE(canceled);
    ASSERT_NE(nullptr, g->videoSettings);
    EXPECT_NE(original, g->videoSettings);  // the working copy took its place
    EXPECT_EQ(nullptr, g->dialogVideoSettings);
    EXPECT_EQ(FourCC("jpeg"), getVideoCompressionType(g, g->videoSettings));
}

// The video summary shows the configuration's text, dimmed once video is switched off.
TEST_F(SpitDialog, SummariesDrawnFromTheConfigurations) {
    VYClearDrawnRecords();
    Boolean canceled = false;
    ASSERT_EQ(kErrNone, Run("down item 7\nok\n", &canceled));
    std::vector<VYDrawnRecord> texts;
    for (const VYDrawnRecord& r : VYGetDrawnRecords())
        if (r.kind == VYDrawnRecord::kText) texts.push_back(r);
    ASSERT_GE(texts.size(), 3u);  // both summaries at the start, the video one again after item 7
    EXPECT_NE(std::string::npos, texts.front().text.find("JPEG")) << texts.front().text;
    EXPECT_FALSE(texts.front().dimmed);
    EXPECT_TRUE(texts.back().dimmed);
    EXPECT_FALSE(G()->exportVideo);
}

struct SheetView {
    SpitMovieGlobals* g;
    WindowRef settings = nullptr;
    std::vector<WindowRef> parents;
    static void Observe(DialogRef dialog, size_t, void* self) {
        auto* v = static_cast<SheetView*>(self);
        if (CountDITL(dialog) == kSpitMovieDialogItemCount) {
            v->settings = GetDialogWindow(dialog);
            return;
        }
        SCSheetInfo sheet{};
        if (v->g->videoConfiguration && SCGetInfo(v->g->videoConfiguration, kSCSheetInfoType, &sheet) == kErrNone)
            v->parents.push_back(VYIsSheet(&sheet) ? static_cast<WindowRef>(sheet.parentWindow) : nullptr);
    }
};

// Item 3 asks for the video compression dialog as a sheet of this one, with the movie's picture as its
// test image (made, handed over, taken back and disposed; the configuration stays open for the next
// item), and OK there replaces the working copy only.
TEST_F(SpitDialog, VideoSettingsRunAsASheet) {
    SheetView view{G(), nullptr, {}};
    Boolean canceled = false;
    const std::vector<UInt8> before = HandleBytes(G()->videoSettings);
    ASSERT_EQ(kErrNone, Run("ticks 1\ndown item 3\nticks 1\nok\ndown item 3\nticks 1\ncancel\ncancel\n", &canceled,
                            Open("jpeg10.mov"), &SheetView::Observe, &view));
    EXPECT_TRUE(canceled);
    ASSERT_NE(nullptr, view.settings);
    ASSERT_EQ(2u, view.parents.size());  // each run's ticks step (the step that ends it is the loop's)
    for (WindowRef parent : view.parents) EXPECT_EQ(view.settings, parent);
    EXPECT_EQ(before, HandleBytes(G()->videoSettings));
}

struct SizeView {
    std::vector<SInt16> rows, scaling, scaleOn;
    std::vector<bool> fitEnabled, fieldsShown, noteShown, scaleActive;
    std::vector<std::string> width, name;
    static void Observe(DialogRef dialog, size_t, void* self) {
        if (CountDITL(dialog) != kSpitSizeDialogItemCount) return;
        auto* v = static_cast<SizeView*>(self);
        auto control = [&](SInt16 item) {
            VYControlHandle c = nullptr;
            GetDialogItemAsControl(dialog, item, &c);
            return c;
        };
        v->rows.push_back(GetControlValue(control(kSizeItemDimensions)));
        v->scaling.push_back(GetControlValue(control(kSizeItemScalingMode)));
        v->scaleOn.push_back(GetControlValue(control(kSizeItemScale)));
        v->scaleActive.push_back(IsControlActive(control(kSizeItemScale)));
        v->fitEnabled.push_back(IsMenuItemEnabled(GetControlPopupMenuHandle(control(kSizeItemScalingMode)), 3));
        v->fieldsShown.push_back(!VYIsDialogItemHidden(dialog, kSizeItemWidth));
        v->noteShown.push_back(!VYIsDialogItemHidden(dialog, kSizeItemNote));
        Str255 s{};
        VYGetDialogItemText(dialog, kSizeItemWidth, s);
        v->width.emplace_back(reinterpret_cast<const char*>(s + 1), s[0]);
        VYGetDialogItemText(dialog, kSizeItemFormatName, s);
        v->name.emplace_back(reinterpret_cast<const char*>(s + 1), s[0]);
    }
};

// Rows chosen in the size dialog and what OK stores: the row's size, aspect and aperture, the scaling
// mode only where scaling is allowed, 'fit ' never kept for the enforced and standard-format rows.
TEST_F(SpitDialog, SizeRowsAndScaling) {
    struct Case {
        const char* steps;  // inside the size dialog, before its OK
        SInt32 width, height;
        UInt32 aspect[2];
        SInt32 apertureWidth[2];
        OSType scaling;
        Boolean useEnforced;
    } const cases[] = {
        {"popup 4 8\ndown item 7\npopup 8 3\n", 640, 480, {0, 0}, {0, 0}, FourCC("fit "), false},
        {"popup 4 13\ndown item 7\npopup 8 3\n", 720, 480, {10, 11}, {704, 1}, FourCC("lett"), false},
        {"down item 7\npopup 8 3\npopup 4 13\n", 720, 480, {10, 11}, {704, 1}, FourCC("lett"), false},
        {"popup 4 18\n", 720, 576, {118, 81}, {41472, 59}, 0, false},
        {"popup 4 21\ndown item 7\npopup 8 2\n", 1920, 1080, {1, 1}, {1888, 1}, FourCC("trim"), false},
        // A separator cannot be chosen: the menu stays on the row it was on.
        {"popup 4 7\npopup 4 12\n", 352, 288, {0, 0}, {0, 0}, 0, false},
        // Row 2 without enforced dimensions: the source size greyed, and never a scaling mode.
        {"popup 4 2\ndown item 7\npopup 8 2\n", 0, 0, {0, 0}, {0, 0}, 0, true},
        // Row 1, the source's size: no scaling either.
        {"down item 7\npopup 4 1\n", 0, 0, {0, 0}, {0, 0}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        SpitMovieGlobals* g = G();
        g->useCodecEnforcedDimensions = false;
        g->scalingMode = 0;
        g->trackWidth = g->trackHeight = 0;
        Boolean canceled = true;
        ASSERT_EQ(kErrNone, Run(std::string("down item 5\n") + c.steps + "ok\nok\n", &canceled));
        EXPECT_FALSE(canceled);
        EXPECT_EQ(c.width, IntegerPart(g->trackWidth));
        EXPECT_EQ(c.height, IntegerPart(g->trackHeight));
        EXPECT_EQ(c.aspect[0], g->pixelAspectRatio[0]);
        EXPECT_EQ(c.aspect[1], g->pixelAspectRatio[1]);
        EXPECT_EQ(c.apertureWidth[0], g->cleanAperture[0]);
        EXPECT_EQ(c.apertureWidth[1], g->cleanAperture[1]);
        EXPECT_EQ(c.scaling, g->scalingMode);
        EXPECT_EQ(c.useEnforced, g->useCodecEnforcedDimensions);
    }
}

// The controls along the way: row 2's note and greyed source size, 'fit ' switched to 'lett' and taken
// away for row 13, given back for custom sizes.
TEST_F(SpitDialog, SizeDialogControlsFollowTheRow) {
    G()->useCodecEnforcedDimensions = false;
    SizeView view;
    Boolean canceled = false;
    ASSERT_EQ(kErrNone, Run("down item 5\npopup 4 8\ndown item 7\npopup 8 3\npopup 4 13\npopup 4 2\npopup 4 23\n"
                            "cancel\nok\n",
                            &canceled, Open("jpeg10.mov"), &SizeView::Observe, &view));
    // A step is seen once the dialog manager has taken it, before the dialog handles it: entry k shows
    // the handling of step k - 1.
    ASSERT_EQ(7u, view.rows.size());
    EXPECT_EQ((std::vector<SInt16>{8, 8, 8, 13, 2, 23, 23}), view.rows);
    EXPECT_EQ(1, view.scaleOn[2]);
    EXPECT_EQ(3, view.scaling[3]);
    EXPECT_FALSE(view.fieldsShown[3]);  // a size row shows no fields
    EXPECT_EQ(1, view.scaling[4]);      // row 13: 'fit ' moved to 'lett' and taken away
    EXPECT_FALSE(view.fitEnabled[4]);
    // Row 2 without enforced dimensions: the source's 64 x 48 greyed, with the note, no scaling.
    EXPECT_TRUE(view.fieldsShown[5]);
    EXPECT_EQ("64", view.width[5]);
    EXPECT_TRUE(view.noteShown[5]);
    EXPECT_FALSE(view.scaleActive[5]);
    EXPECT_TRUE(view.fitEnabled[6]);  // custom sizes may fit again
    // Cancel in the size dialog: the exporter keeps its size.
    EXPECT_EQ(0, IntegerPart(G()->trackWidth));
    EXPECT_EQ(0u, G()->pixelAspectRatio[0]);
}

// Custom sizes are typed: letters beep and are not taken; the typed values survive a trip to
// another row and back; an empty field stores 0.
TEST_F(SpitDialog, CustomSizeFieldsTakeDigitsOnly) {
    SpitMovieGlobals* g = G();
    g->useCodecEnforcedDimensions = false;
    Boolean canceled = false;
    ASSERT_EQ(kErrNone, Run("down item 5\npopup 4 23\ndown item 5\ntype 3a2x1\ndown item 6\ntype 2!41\n"
                            "key c cmd\npopup 4 6\npopup 4 23\nok\nok\n",
                            &canceled));
    EXPECT_FALSE(canceled);
    EXPECT_EQ(3, VYBeepCount());
    EXPECT_EQ(321, IntegerPart(g->trackWidth));
    EXPECT_EQ(241, IntegerPart(g->trackHeight));
    ASSERT_EQ(kErrNone, Run("down item 5\npopup 4 23\ndown item 6\nkey backspace\nkey backspace\nkey backspace\nok\nok\n",
                            &canceled));
    EXPECT_EQ(321, IntegerPart(g->trackWidth));
    EXPECT_EQ(0, IntegerPart(g->trackHeight));
}

// The default settings' codec (H.264) has no compressor to ask for its own dimensions: the size
// dialog opens all the same, as for a codec that enforces none.
TEST_F(SpitDialog, SizeDialogOpensForACodecWithoutCompressor) {
    SpitMovieGlobals* g = G();
    DisposeHandle(g->videoSettings);
    g->videoSettings = nullptr;
    g->useCodecEnforcedDimensions = false;
    SizeView view;
    Boolean canceled = true;
    ASSERT_EQ(kErrNone, Run("down item 5\npopup 4 2\npopup 4 10\nok\nok\n", &canceled, nullptr, &SizeView::Observe, &view));
    EXPECT_FALSE(canceled);
    ASSERT_EQ(3u, view.rows.size());
    EXPECT_TRUE(view.noteShown[1]);  // row 2 handled (seen at the next step)
    EXPECT_EQ(1280, IntegerPart(g->trackWidth));
    EXPECT_EQ(720, IntegerPart(g->trackHeight));
}

// A size confirmed in the size dialog stays applied when the settings dialog is then cancelled,
// while everything else goes back.
TEST_F(SpitDialog, CancelKeepsAConfirmedSize) {
    SpitMovieGlobals* g = G();
    g->useCodecEnforcedDimensions = false;
    Boolean canceled = false;
    ASSERT_EQ(kErrNone, Run("down item 8\ndown item 5\npopup 4 6\nok\ncancel\n", &canceled));
    EXPECT_TRUE(canceled);
    EXPECT_EQ(320, IntegerPart(g->trackWidth));
    EXPECT_EQ(240, IntegerPart(g->trackHeight));
    EXPECT_TRUE(g->exportSound);
    EXPECT_EQ(0, g->settingsConfirmed);
}

// A stored size selects its row: the format row when the aspect and aperture match, custom otherwise,
// and row 2 whenever the codec's dimensions are in use.
TEST_F(SpitDialog, StoredSizeSelectsItsRow) {
    struct Case {
        SInt32 width, height;
        UInt32 aspect[2];
        SInt32 aperture[8];
        Boolean useEnforced;
        SInt16 row;
        const char* field;
    } const cases[] = {
        {720, 480, {10, 11}, {704, 1, 480, 1, 0, 1, 0, 1}, false, 13, ""},
        {720, 480, {0, 0}, {}, false, 23, "720"},
        {640, 480, {0, 0}, {}, false, 8, ""},
        {640, 480, {0, 0}, {}, true, 2, ""},
        {0, 0, {0, 0}, {}, false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        SpitMovieGlobals* g = G();
        g->trackWidth = c.width << 16;
        g->trackHeight = c.height << 16;
        std::memcpy(g->pixelAspectRatio, c.aspect, sizeof c.aspect);
        std::memcpy(g->cleanAperture, c.aperture, sizeof c.aperture);
        g->useCodecEnforcedDimensions = c.useEnforced;
        SizeView view;
        Boolean canceled = false;
        ASSERT_EQ(kErrNone, Run("down item 5\nticks 1\ncancel\ncancel\n", &canceled, nullptr, &SizeView::Observe, &view));
        ASSERT_FALSE(view.rows.empty());
        EXPECT_EQ(c.row, view.rows[0]);
        if (c.row == 23) {
            EXPECT_EQ(c.field, view.width[0]);
        }
    }
}

struct TagView {
    SpitMovieGlobals* g;
    std::vector<UInt32> tags;
    static void Observe(DialogRef, size_t, void* self) {
        auto* v = static_cast<TagView*>(self);
        if (!v->g->audioConfiguration || !v->tags.empty()) return;
        ComponentValueType type = 0;
        ByteCount size = 0;
        UInt32 flags = 0;
        if (VYGetComponentPropertyInfo(v->g->audioConfiguration, FourCC("scda"), FourCC("crl#"), &type, &size,
                                       &flags) != kErrNone ||
            size == 0)
            return;
        v->tags.resize(size / 4);
        VYGetComponentProperty(v->g->audioConfiguration, FourCC("scda"), FourCC("crl#"), size, v->tags.data(),
                               nullptr);
    }
};

// Item 6 on the audio path offers the generous or the limited list after "OfferEightChannelLayouts",
// its first tag carrying the source's channel count.
TEST_F(SpitDialog, AudioPathOffersTheTagListOfTheDebugKey) {
    struct Case {
        const char* key;  // null: not set
        bool movie;
        size_t count;
        UInt32 first;
    } const cases[] = {
        {nullptr, false, kGenerousTagCount, 147u << 16},
        {"0", false, kLimitedTagCount, 147u << 16},
        {"1", true, kGenerousTagCount, 147u << 16 | 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key ? c.key : "unset");
        if (c.key) VYSetDebugKey(nullptr, "OfferEightChannelLayouts", c.key);
        else VYRemoveDebugKey(nullptr, "OfferEightChannelLayouts");
        G()->highResolutionAudio = true;
        TagView view{G(), {}};
        Boolean canceled = false;
        ASSERT_EQ(kErrNone, Run("down item 6\nticks 1\ncancel\ncancel\n", &canceled,
                                c.movie ? Open("aac51.mov") : nullptr, &TagView::Observe, &view));
        ASSERT_EQ(c.count, view.tags.size());
        EXPECT_EQ(c.first, view.tags[0]);
        EXPECT_EQ(c.count == kGenerousTagCount ? kGenerousTagList[24] : kLimitedTagList[8], view.tags.back());
    }
    VYRemoveDebugKey(nullptr, "OfferEightChannelLayouts");
}

// Item 4: the parameter dialog over the effects list edits the working filter; OK keeps a chosen
// effect and drops a filter without one; the video summary names the filter.
TEST_F(SpitDialog, VideoFilterThroughTheEffectServices) {
    const SpitEffectServices services{EffectsDouble::List, EffectsDouble::Create, EffectsDouble::Action,
                                      EffectsDouble::Dismiss};
    SpitMovieSetEffectServices(&services);
    struct Case {
        OSType chosen;
        bool stored;
        std::vector<SInt32> actions;  // the preview picture, the title, the options kept, the sheet run, the options
    } const cases[] = {{FourCC("dslv"), true, {6, 8, 36, 15}}, {0, false, {6, 8, 14, 36, 15}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EffectsDouble::chosen = c.chosen;
        EffectsDouble::actions.clear();
        VYDisposeAtomContainer(G()->videoFilter);
        G()->videoFilter = nullptr;
        VYClearDrawnRecords();
        Boolean canceled = true;
        ASSERT_EQ(kErrNone, Run("key f cmd\nok\n", &canceled, Open("jpeg10.mov")));
        EXPECT_FALSE(canceled);
        EXPECT_EQ(c.actions, EffectsDouble::actions);
        EXPECT_EQ(c.stored, G()->videoFilter != nullptr);
        if (c.stored) {
            std::string last;
            for (const VYDrawnRecord& r : VYGetDrawnRecords())
                if (r.kind == VYDrawnRecord::kText) last = r.text;
            EXPECT_NE(std::string::npos, last.find("Filter: Amount 50")) << last;
        }
    }
    SpitMovieSetEffectServices(nullptr);
    EXPECT_NE(nullptr, G()->effectOptions);
}

// With the appearance services the group titles take their best size (message 14); without them
// they keep the resource's rectangles.
TEST_F(SpitDialog, GroupTitlesTakeTheirBestSizeWithAppearance) {
    struct Widths {
        std::vector<SInt16> video;
        static void Observe(DialogRef dialog, size_t, void* self) {
            Rect box{};
            if (CountDITL(dialog) == kSpitMovieDialogItemCount && VYGetDialogItem(dialog, kItemExportVideo, nullptr, &box,
                                                                                  nullptr) == kErrNone)
                static_cast<Widths*>(self)->video.push_back(static_cast<SInt16>(box.right - box.left));
        }
    };
    Widths plain, themed;
    Boolean canceled = false;
    ASSERT_EQ(kErrNone, Run("ticks 1\ncancel\n", &canceled, nullptr, &Widths::Observe, &plain));
    VYSetGestalt(FourCC("appr"), 1);
    CloseComponent(exporter);
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &exporter));
    ASSERT_EQ(kErrNone, Run("ticks 1\ncancel\n", &canceled, nullptr, &Widths::Observe, &themed));
    VYUndefineGestalt(FourCC("appr"));
    ASSERT_FALSE(plain.video.empty());
    ASSERT_FALSE(themed.video.empty());
    EXPECT_EQ(60, plain.video[0]);  // the resource's
    EXPECT_NE(60, themed.video[0]);
    EXPECT_GT(themed.video[0], 16);  // the box, the gap and "Video"
}

// A stand-in hinter ('spit'/'MooV'/'hint'): it records the settings it is given, answers its dialog
// with `answer` and gives back settings holding one 'hset' atom.
struct HinterDouble {
    static inline VYStatus answer = kErrNone;
    static inline int dialogs = 0;
    static inline bool gotConfig = false, gotSheet = false;
    static VYStatus Entry(ComponentParameters* p, void*) {
        switch (p->what) {
            case kComponentOpenSelect:
            case kComponentCloseSelect:
                return kErrNone;
            case kMovieExportSetSettingsFromAtomContainerSelect: {
                auto c = FromComponentSlot<VYAtomContainer>(p->params[0]);
                gotConfig = VYFindChildByID(c, kParentAtomIsContainer, FourCC("fcon"), 1, nullptr) != 0;
                gotSheet = VYFindChildByID(c, kParentAtomIsContainer, FourCC("shee"), 1, nullptr) != 0;
                return kErrNone;
            }
            case kMovieExportDoUserDialogSelect:
                ++dialogs;
                return answer;
            case kMovieExportGetSettingsAsAtomContainerSelect: {
                auto* out = FromComponentSlot<VYAtomContainer*>(p->params[0]);
                VYNewAtomContainer(out);
                const UInt8 one = 1;
                VYInsertChild(*out, kParentAtomIsContainer, FourCC("hset"), 1, 0, 1, &one, nullptr);
                return kErrNone;
            }
            default:
                return kErrBadComponentSelector;
        }
    }
};

// Item 16: the hinter's own dialog over the working copy (given the 'fcon' and 'shee' atoms), active only
// for the hinted format; its settings replace the working copy unless it is cancelled, and reach the
// exporter on OK.
TEST_F(SpitDialog, HinterSettingsThroughTheHinter) {
    const ComponentRegistration hinter{
        .description = {kMovieExportType, kMovieExportMovieSubType, FourCC("hint"), 0, 0},
        .entry = HinterDouble::Entry,
        .name = "Test Hinter",
        .info = nullptr,
        .version = 1,
    };
    Component registered = RegisterComponentWithEntry(hinter);
    ASSERT_NE(nullptr, registered);
    struct Case {
        const char* script;
        VYStatus answer;
        int dialogs;
        OSType kept;  // the atom the exporter's hinter settings hold after OK (0: none)
    } const cases[] = {
        {"down item 16\nok\n", kErrNone, 0, 0},  // format 1: item 16 inactive
        {"popup 15 3\ndown item 16\nok\n", kErrNone, 1, FourCC("hset")},
        {"popup 15 3\ndown item 16\nok\n", kErrUserCanceled, 1, FourCC("fcon")},
        {"popup 15 3\ndown item 16\ncancel\n", kErrNone, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        SpitMovieGlobals* g = G();
        g->hinterComponent = registered;
        g->internetFormat = 1;
        VYDisposeAtomContainer(g->hinterSettings);
        g->hinterSettings = nullptr;
        HinterDouble::answer = c.answer;
        HinterDouble::dialogs = 0;
        HinterDouble::gotConfig = HinterDouble::gotSheet = false;
        Boolean canceled = false;
        ASSERT_EQ(kErrNone, Run(c.script, &canceled));
        EXPECT_EQ(c.dialogs, HinterDouble::dialogs);
        if (c.dialogs) {
            EXPECT_TRUE(HinterDouble::gotConfig);
            EXPECT_TRUE(HinterDouble::gotSheet);
        }
        if (c.kept) {
            ASSERT_NE(nullptr, g->hinterSettings);
            EXPECT_NE(0, VYFindChildByID(g->hinterSettings, kParentAtomIsContainer, c.kept, 1, nullptr));
            EXPECT_EQ(3, g->internetFormat);
        } else {
            EXPECT_EQ(nullptr, g->hinterSettings);
        }
    }
    G()->hinterComponent = nullptr;
    UnregisterComponent(registered);
}

}  // namespace
