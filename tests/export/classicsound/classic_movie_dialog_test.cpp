// The classic-sound movie exporter's settings dialog and the standard exporter's size dialog it
// opens, answered by scripts of what a person does: the working copies written back on OK only, what
// the movie lacks switched off, the save types without a hint exporter, the command keys, a filter
// that names no effect dropped, the size rows stored as the size dialog sets them, the refusals; the
// standard exporter hands its dialog to this one under 'snda' bit 0x2; and `vistrel dialog export`
// with `--process-property snda=2`, whose chosen size reaches the exported track as ffprobe reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/classicsound/classic_movie.h"
#include "export/classicsound/classic_movie_internal.h"
#include "export/spit/spit_dialog.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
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
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace classicmovie;

using vistrel::test::EffectsDouble;
using vistrel::test::HandleBytes;

// An image filter whose 'what' atom names the effect (0: a 'what' of 0).
VYAtomContainer Filter(OSType effect) {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(kErrNone, VYNewAtomContainer(&c));
    const UInt8 bytes[4] = {UInt8(effect >> 24), UInt8(effect >> 16), UInt8(effect >> 8), UInt8(effect)};
    EXPECT_EQ(kErrNone, VYInsertChild(c, kParentAtomIsContainer, FourCC("what"), 1, 0, 4, bytes, nullptr));
    return c;
}

class ClassicMovieDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kClassicMovieExportType, kMovieExportMovieSubType, &exporter));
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
        VYRemoveProcessProperty(kVYProcessPropertyClass, FourCC("snda"));
    }
    SpitMovieSoundMgrInstance* G() {
        return static_cast<SpitMovieSoundMgrInstance*>(GetComponentInstanceStorage(exporter));
    }
    Movie Open(const char* name) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, TestDataPath("/export/sources/", name).c_str(), kNewMovieActive));
        if (m) movies.push_back(m);
        return m;
    }
    // The settings dialog of `target` (this exporter by default) under a script; the status, with *canceled.
    VYStatus Run(const std::string& script, Boolean* canceled, Movie movie = nullptr,
                 ComponentInstance target = nullptr) {
        return vistrel::test::RunScriptedExportDialog(target ? target : exporter, script, canceled, movie);
    }
    Handle VideoSettings(OSType codec) {
        ComponentInstance v = nullptr;
        EXPECT_EQ(kErrNone, getConfigComponent(G(), FourCC("vide"), 0x1A4, nullptr, &v));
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

TEST_F(ClassicMovieDialog, RefusedThreadAndNoScript) {
    EXPECT_EQ(1, CallComponentCanDo(exporter, kMovieExportDoUserDialogSelect));
    Boolean canceled = false;
    VYAllowUserInterfaceOnThisThread(0);
    EXPECT_EQ(kErrExpressionKind, MovieExportDoUserDialog(exporter, nullptr, nullptr, 0, 0, &canceled));
    EXPECT_TRUE(canceled);
    EXPECT_EQ(nullptr, G()->dialogContext);
    VYAllowUserInterfaceOnThisThread(-1);
    EXPECT_EQ(kErrParam, MovieExportDoUserDialog(exporter, nullptr, nullptr, 0, 0, nullptr));
    // Nothing answers the dialog: it is cancelled and nothing is written back.
    G()->soundEnabled = true;
    canceled = false;
    EXPECT_EQ(kErrNone, Run("down item 8\n", &canceled));
    EXPECT_TRUE(canceled);
    EXPECT_TRUE(G()->soundEnabled);
    EXPECT_EQ(nullptr, G()->videoComponent);
    EXPECT_EQ(nullptr, G()->dialogVideoSettings);
    EXPECT_EQ(nullptr, G()->dialogContext);
}

// Item sequences over stored settings: what OK writes back, and that Cancel keeps them.
TEST_F(ClassicMovieDialog, ItemSequencesWriteBackOnOkOnly) {
    struct Case {
        const char* script;
        SInt16 storedSaveType;
        bool confirmed;
        Boolean video, sound, fastStart;
        SInt16 saveType;
    } const cases[] = {
        {"ok\n", 1, true, true, true, true, 1},
        {"down item 8\nok\n", 1, true, true, false, true, 1},
        {"down item 8\ncancel\n", 1, false, true, true, true, 1},
        {"down item 7\ndown item 14\nok\n", 1, true, false, true, false, 1},
        // Command-V and command-S press the check boxes; with both off OK is inactive and Return does nothing.
        {"key v cmd\nok\n", 1, true, false, true, true, 1},
        {"key V cmd\nkey s cmd\nok\ndown item 2\n", 1, false, true, true, true, 1},
        {"popup 15 2\nok\n", 1, true, true, true, true, 2},
        // No hint exporter here: the save type menu has two entries, the third cannot be chosen, and a
        // stored hinted save type becomes the first.
        {"popup 15 3\nok\n", 1, true, true, true, true, 2},
        {"ok\n", 3, true, true, true, true, 1},
        {"cancel\n", 3, false, true, true, true, 3},
        // Fast start off: the save type pop-up is inactive.
        {"down item 14\npopup 15 2\nok\n", 1, true, true, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        SpitMovieSoundMgrInstance* g = G();
        g->videoEnabled = g->soundEnabled = true;
        g->fastStart = true;
        g->saveType = c.storedSaveType;
        Boolean canceled = true;
        ASSERT_EQ(kErrNone, Run(c.script, &canceled));
        EXPECT_EQ(!c.confirmed, canceled != 0);
        EXPECT_EQ(c.video, g->videoEnabled);
        EXPECT_EQ(c.sound, g->soundEnabled);
        EXPECT_EQ(c.fastStart, g->fastStart);
        EXPECT_EQ(c.saveType, g->saveType);
        EXPECT_EQ(nullptr, g->dialogContext);
        EXPECT_EQ(nullptr, g->videoComponent);
    }
}

// What the movie has decides what can be exported: a kind it lacks is switched off, its check box
// inactive (its command key does nothing); OK stays active while the other kind is exported.
TEST_F(ClassicMovieDialog, AvailabilityFromTheMovie) {
    struct Case {
        const char* movie;
        const char* script;
        bool confirmed;
        Boolean video, sound;
    } const cases[] = {
        {"jpeg10.mov", "key s cmd\nok\n", true, true, false},
        {"jpeg10.mov", "down item 8\nkey v cmd\nok\ncancel\n", false, true, true},  // OK inactive: cancelled
        {"pcm16_48k.mov", "key v cmd\nok\n", true, false, true},
        {"av2s.mov", "key s cmd\nok\n", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + ": " + c.script);
        G()->videoEnabled = G()->soundEnabled = true;
        Boolean canceled = true;
        ASSERT_EQ(kErrNone, Run(c.script, &canceled, Open(c.movie)));
        EXPECT_EQ(!c.confirmed, canceled != 0);
        EXPECT_EQ(c.video, G()->videoEnabled);
        EXPECT_EQ(c.sound, G()->soundEnabled);
    }
}

// 'trnc' (item 11) is offered only for a codec an image transcoder takes.
TEST_F(ClassicMovieDialog, TranscodeOnlyWithATranscoder) {
    struct Case {
        OSType codec;
        UInt8 stored;
    } const cases[] = {{FourCC("raw "), 1}, {FourCC("jpeg"), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        DisposeHandle(G()->videoSettings);
        G()->videoSettings = VideoSettings(c.codec);
        G()->leaveVideoDisabled = 0;
        Boolean canceled = true;
        ASSERT_EQ(kErrNone, Run("down item 11\nok\n", &canceled));
        EXPECT_FALSE(canceled);
        EXPECT_EQ(c.stored, G()->leaveVideoDisabled);
    }
}

// The working copies: Cancel leaves the exporter's settings states byte for byte; OK replaces them by
// what the components hold.
TEST_F(ClassicMovieDialog, WorkingCopiesLeaveSettingsOnCancel) {
    SpitMovieSoundMgrInstance* g = G();
    const std::vector<UInt8> before = HandleBytes(g->videoSettings);
    const Handle original = g->videoSettings;
    Boolean canceled = false;
    // The video compression dialog confirmed, then this one cancelled.
    ASSERT_EQ(kErrNone, Run("down item 3\nok\ndown item 6\nok\ncancel\n", &canceled, Open("av2s.mov")));
    EXPECT_TRUE(canceled);
    EXPECT_EQ(original, g->videoSettings);
    EXPECT_EQ(before, HandleBytes(g->videoSettings));
    EXPECT_EQ(nullptr, g->soundSettings);
    EXPECT_EQ(nullptr, g->dialogVideoSettings);
    EXPECT_EQ(nullptr, g->dialogSoundSettings);

    ASSERT_EQ(kErrNone, Run("down item 6\nok\nok\n", &canceled, Open("av2s.mov")));
    EXPECT_FALSE(canceled);
    ASSERT_NE(nullptr, g->videoSettings);
    EXPECT_NE(nullptr, g->soundSettings);
    EXPECT_EQ(FourCC("jpeg"), getVideoCompressionType(g, g->videoSettings));
}

// The video summary shows the component's text, dimmed once video is switched off.
TEST_F(ClassicMovieDialog, SummariesDrawnFromTheComponents) {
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
}

// A stored filter that names no effect ('what' 0 or missing) is no filter after OK; one that names an
// effect is kept; the filter item without effect services leaves an empty one, which goes too.
TEST_F(ClassicMovieDialog, AFilterOfZeroIsDropped) {
    struct Case {
        const char* script;
        bool filterStored;  // a filter before the dialog
        OSType effect;
        bool kept;
    } const cases[] = {
        {"ok\n", true, 0, false},
        {"ok\n", true, FourCC("dslv"), true},
        {"cancel\n", true, 0, true},
        {"key f cmd\nok\n", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        SpitMovieSoundMgrInstance* g = G();
        VYDisposeAtomContainer(g->imageFilter);
        g->imageFilter = c.filterStored ? Filter(c.effect) : nullptr;
        Boolean canceled = true;
        ASSERT_EQ(kErrNone, Run(c.script, &canceled));
        EXPECT_EQ(c.kept, g->imageFilter != nullptr);
        EXPECT_EQ(nullptr, g->dialogImageFilter);
    }
}

// Item 4 through the effect services: the preview, the title, the sheet and the options saved; OK
// keeps the chosen effect, and the video summary names it with the parameter dialog's text.
TEST_F(ClassicMovieDialog, FilterThroughTheEffectServices) {
    const spit::SpitEffectServices services{EffectsDouble::List, EffectsDouble::Create, EffectsDouble::Action,
                                            EffectsDouble::Dismiss};
    SpitMovieSoundMgrSetEffectServices(&services);
    EffectsDouble::chosen = FourCC("dslv");
    EffectsDouble::actions.clear();
    VYClearDrawnRecords();
    Boolean canceled = true;
    ASSERT_EQ(kErrNone, Run("key f cmd\nok\n", &canceled, Open("jpeg10.mov")));
    SpitMovieSoundMgrSetEffectServices(nullptr);
    EXPECT_FALSE(canceled);
    EXPECT_EQ((std::vector<SInt32>{6, 8, 36, 15}), EffectsDouble::actions);
    ASSERT_NE(nullptr, G()->imageFilter);
    EXPECT_NE(nullptr, G()->filterDialogSettings);
    std::string last;
    for (const VYDrawnRecord& r : VYGetDrawnRecords())
        if (r.kind == VYDrawnRecord::kText) last = r.text;
    EXPECT_NE(std::string::npos, last.find("Dissolve Amount 50")) << last;
}

// Rows chosen in the standard exporter's size dialog and what its OK stores in this exporter: the
// row's size, aspect and aperture (entry 14: 720 x 480 at 40:33), the scaling mode only where
// scaling is allowed, the codec's own dimensions for row 2. A Cancel there keeps the exporter's size.
TEST_F(ClassicMovieDialog, SizeRowsFromTheSharedSizeDialog) {
    struct Case {
        const char* steps;  // inside the size dialog, up to its OK or Cancel
        SInt32 width, height;
        UInt32 aspect[2];
        SInt32 aperture[8];
        OSType scaling;
        UInt8 useDerived;
    } const cases[] = {
        {"popup 4 14\nok\n", 720, 480, {40, 33}, {704, 1, 480, 1, 0, 1, 0, 1}, 0, 0},
        {"popup 4 13\ndown item 7\npopup 8 3\nok\n", 720, 480, {10, 11}, {704, 1, 480, 1, 0, 1, 0, 1},
         FourCC("lett"), 0},
        {"popup 4 8\ndown item 7\npopup 8 3\nok\n", 640, 480, {0, 0}, {}, FourCC("fit "), 0},
        {"popup 4 23\ndown item 5\ntype 3a2x1\ndown item 6\ntype 2!41\nok\n", 321, 241, {0, 0}, {}, 0, 0},
        {"popup 4 2\nok\n", 0, 0, {0, 0}, {}, 0, 1},
        {"popup 4 14\ncancel\n", 0, 0, {0, 0}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        SpitMovieSoundMgrInstance* g = G();
        g->useDerivedSize = 0;
        g->scalingMode = 0;
        g->imageWidth = g->imageHeight = 0;
        std::memset(g->pixelAspectRatio, 0, sizeof g->pixelAspectRatio);
        std::memset(g->cleanAperture, 0, sizeof g->cleanAperture);
        Boolean canceled = true;
        ASSERT_EQ(kErrNone, Run(std::string("down item 5\n") + c.steps + "ok\n", &canceled));
        EXPECT_FALSE(canceled);
        EXPECT_EQ(c.width, g->imageWidth >> 16);
        EXPECT_EQ(c.height, g->imageHeight >> 16);
        EXPECT_EQ(c.aspect[0], g->pixelAspectRatio[0]);
        EXPECT_EQ(c.aspect[1], g->pixelAspectRatio[1]);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(c.aperture[k], g->cleanAperture[k]) << k;
        EXPECT_EQ(c.scaling, g->scalingMode);
        EXPECT_EQ(c.useDerived, g->useDerivedSize);
    }
}

// A size confirmed in the size dialog stays when this dialog is then cancelled (the size dialog
// applies it at once), while everything else goes back; the settings container carries it.
TEST_F(ClassicMovieDialog, CancelKeepsAConfirmedSize) {
    SpitMovieSoundMgrInstance* g = G();
    g->useDerivedSize = 0;
    Boolean canceled = false;
    ASSERT_EQ(kErrNone, Run("down item 8\ndown item 5\npopup 4 6\nok\ncancel\n", &canceled));
    EXPECT_TRUE(canceled);
    EXPECT_EQ(320, g->imageWidth >> 16);
    EXPECT_EQ(240, g->imageHeight >> 16);
    EXPECT_TRUE(g->soundEnabled);
    OwnedAtomContainer settings;
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter, settings.out()));
    const VYAtom video = VYFindChildByID(settings.get(), kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
    ASSERT_NE(0, video);
    UInt8 width[4] = {};
    ASSERT_EQ(kErrNone, VYCopyAtomDataToPtr(settings.get(),
                                            VYFindChildByID(settings.get(), video, FourCC("wdth"), 1, nullptr), false,
                                            4, width, nullptr));
    EXPECT_EQ((std::vector<UInt8>{0x01, 0x40, 0, 0}), std::vector<UInt8>(width, width + 4));
}

// Under 'snda' bit 0x2 the standard exporter's dialog is this one: the twin's record takes the answers.
TEST_F(ClassicMovieDialog, TheStandardExporterHandsItsDialogOver) {
    const UInt32 classic = 2;
    ASSERT_EQ(kErrNone, VYSetProcessProperty(kVYProcessPropertyClass, FourCC("snda"), 4, &classic));
    OwnedComponentInstance standard;
    ASSERT_EQ(kErrNone, OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, standard.out()));
    Boolean canceled = true;
    ASSERT_EQ(kErrNone, Run("down item 14\nok\n", &canceled, nullptr, standard.get()));
    EXPECT_FALSE(canceled);
    OwnedAtomContainer settings;
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(standard.get(), settings.out()));
    const VYAtom save = VYFindChildByID(settings.get(), kParentAtomIsContainer, FourCC("save"), 1, nullptr);
    ASSERT_NE(0, save);
    UInt8 fast = 1;
    ASSERT_EQ(kErrNone, VYCopyAtomDataToPtr(settings.get(), VYFindChildByID(settings.get(), save, FourCC("fast"), 1,
                                                                            nullptr),
                                            false, 1, &fast, nullptr));
    EXPECT_EQ(0, fast);
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// `vistrel dialog export-size` both ways over the standard exporter's JPEG settings: the size chosen
// reaches the exported track, as ffprobe reads it, the same through the twin as without it.
TEST(ClassicMovieDialogTool, ScriptedSizeReachesTheExportedTrack) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    const std::string base = dir.Join("base.bin"), script = dir.Join("size.txt");
    const std::string movie = TestDataPath("/export/sources/", "jpeg10.mov");
    ASSERT_EQ(0, RunVistrel("export --settings-only --dictionary " +
                            ShellQuoted(TestDataPath("/export/spit/", "jpeg_settings.plist")) + " --save-settings " +
                            ShellQuoted(base))
                     .status);
    struct Case {
        const char* steps;
        const char* stream;
    } const cases[] = {
        {"popup 4 8\ndown item 7\npopup 8 3\n", "width=640\nheight=480\nsample_aspect_ratio=1:1\n"},
        {"popup 4 14\n", "width=720\nheight=480\nsample_aspect_ratio=1:1\n"},
        {"popup 4 23\ndown item 5\ntype 1x60\ndown item 6\ntype 12q0\n", "width=160\nheight=120\nsample_aspect_ratio=1:1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        Write(script, std::string(c.steps) + "ok\n");
        for (const char* way : {"", "--process-property snda=2 "}) {
            SCOPED_TRACE(way);
            const std::string chosen = dir.Join("chosen.bin"), out = dir.Join("out.mov");
            std::remove(out.c_str());
            const ToolRun dialog = RunVistrel(std::string(way) + "dialog export-size --load-settings " +
                                              ShellQuoted(base) + " --movie " + ShellQuoted(movie) + " --script " +
                                              ShellQuoted(script) + " --save-settings " + ShellQuoted(chosen));
            ASSERT_EQ(0, dialog.status) << dialog.out;
            ASSERT_EQ(0, RunVistrel(std::string(way) + "export " + ShellQuoted(movie) + " " + ShellQuoted(out) +
                                    " --settings " + ShellQuoted(chosen) + " --video-path classic")
                             .status);
            const ToolRun probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                             "stream=width,height,sample_aspect_ratio -of default=noprint_wrappers=1 " +
                                             ShellQuoted(out));
            EXPECT_EQ(c.stream, probe.out);
        }
    }
}

}  // namespace
