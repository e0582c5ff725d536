// The media-link exporter's settings dialog (-19167) on the headless dialog layer: rounds that
// look at the items and change them, and a typed script for the movie-ID field's key filter.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "misc/medialink/eat_embed.h"
#include "misc/medialink/spit_embed.h"
#include "tests/support/dialog_script.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

using namespace misc;

namespace {

using dialog_script::Control;
using dialog_script::Round;
using dialog_script::Text;
using dialog_script::TypeInto;
using Script = dialog_script::Script<2>;

// The settings as a map of atom type to bytes.
std::map<std::string, std::string> SettingsOf(ComponentInstance ci) {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(MovieExportGetSettingsAsAtomContainer(ci, &c), kErrNone);
    std::map<std::string, std::string> out;
    // The walk starts at atom 0, and each call puts the next child in a. It stops on an error or
    // when a comes back as 0.
    for (VYAtom a = 0; VYNextChildAnyType(c, kParentAtomIsContainer, a, &a) == kErrNone && a;) {
        VYAtomType type = 0;
        VYGetAtomTypeAndID(c, a, &type, nullptr);
        int32_t size = 0;
        Ptr data = nullptr;
        VYGetAtomDataPtr(c, a, &size, &data);
        // The bytes are copied out because the container is disposed below. The key is the type
        // alone, so of two atoms with the same type the later one would win.
        out[FourCCString(type)] = std::string(data, static_cast<size_t>(size));
    }
    VYDisposeAtomContainer(c);
    return out;
}

// Gives each test an exporter whose record is already known, so that both the values shown and the
// values stored can be checked. The responder and the script are set on the dialog layer, not on
// the exporter, and have to be cleared separately.
class MediaLinkDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ASSERT_EQ(OpenADefaultComponent(kMovieExportType, kVYMediaLinkSubType, exporter.out()), kErrNone);
        // A record with strings set, loop -1 and full-screen mode 0.
        VYAtomContainer c = nullptr;
        ASSERT_EQ(VYNewAtomContainer(&c), kErrNone);
        // LoadBE32 takes four characters as the type, so "src " needs its trailing blank. Naming
        // the first pair's type lets the braced pairs after it take the same one.
        for (const auto& [type, text] : {std::pair{"src ", "file:///m.mov"}, {"href", "#h"}, {"mvid", "77"}}) {
            ASSERT_EQ(VYInsertChild(c, kParentAtomIsContainer, LoadBE32(type), 1, 0, static_cast<int32_t>(strlen(text)),
                                    text, nullptr),
                      kErrNone);
        }
        // Big-endian -1 in two bytes, which the dialog shows as item 1 of the loop menu.
        const UInt8 loop[2] = {0xFF, 0xFF};
        ASSERT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("LOOP"), 1, 0, 2, loop, nullptr), kErrNone);
        ASSERT_EQ(MovieExportSetSettingsFromAtomContainer(exporter.get(), c), kErrNone);
        VYDisposeAtomContainer(c);
    }
    // An ASSERT that fails returns from the test at once, possibly before its own cleanup.
    // Clearing both here keeps the dialog layer from holding a script of a test that has ended.
    void TearDown() override {
        VYSetDialogResponder(nullptr, 0);
        VYSetDialogScript(nullptr);
    }
    // Runs the dialog on the fixture's exporter, with the script's address as the responder's
    // reference. The script must therefore live through the call, and the responder is taken out
    // again before the caller's script can go away.
    VYStatus Run(Script& script, Boolean* cancelled, Movie movie = nullptr) {
        VYSetDialogResponder(Script::Answer, reinterpret_cast<RefConType>(&script));
        const VYStatus err = MovieExportDoUserDialog(exporter.get(), movie, nullptr, 0, 0, cancelled);
        VYSetDialogResponder(nullptr, 0);
        return err;
    }
    OwnedComponentInstance exporter;
};

// Round one reads the shown values and edits, and each round ends by returning the number of the
// item hit. Menu values are offset from the stored ones: full-screen item 4 is stored as 3, and
// loop item 3 as 1, just as loop -1 shows as item 1.
TEST_F(MediaLinkDialog, ShowsTheRecordAndStoresOK) {
    Script script;
    // Starting at -1, which no expectation below accepts, makes a first round that did not run
    // show up as a failure.
    SInt16 fullScreenShown = -1, loopShown = -1, fullScreenMax = -1;
    std::string hrefShown, idShown;
    script.rounds.push_back([&](DialogRef d) {
        fullScreenShown = GetControlValue(Control(d, 15));
        fullScreenMax = GetControlMaximum(Control(d, 15));
        loopShown = GetControlValue(Control(d, 16));
        hrefShown = Text(d, 29);
        idShown = Text(d, 10);
        TypeInto(d, 29, "");  // cleared: href none
        TypeInto(d, 8, "name");
        SetControlValue(Control(d, 15), 4);  // half
        SetControlValue(Control(d, 16), 3);  // palindrome
        SetControlValue(Control(d, 14), 70);
        // Autoplay is changed by the returned hit alone, without a SetControlValue here; the
        // stored 'play' of 1 shows that the dialog toggles the item itself.
        return SInt16{17};  // autoplay toggled on
    });
    script.rounds.push_back([](DialogRef) { return SInt16{32}; });  // write all on
    script.rounds.push_back([](DialogRef) { return SInt16{1}; });
    // Starts as the opposite of the expected result, so the dialog has to write it.
    Boolean cancelled = true;
    ASSERT_EQ(Run(script, &cancelled), kErrNone);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(fullScreenShown, 1);  // mode 0
    EXPECT_EQ(fullScreenMax, 6);
    EXPECT_EQ(loopShown, 1);  // no loop
    EXPECT_EQ(hrefShown, "#h");
    EXPECT_EQ(idShown, "77");
    const auto s = SettingsOf(exporter.get());
    EXPECT_EQ(s.count("href"), 0u);
    EXPECT_EQ(s.at("mvnm"), "name");
    EXPECT_EQ(s.at("src "), "file:///m.mov");
    // The length is given because the first byte is zero; a plain literal would end there and
    // compare as empty.
    EXPECT_EQ(s.at("ptv "), std::string("\0\3", 2));
    EXPECT_EQ(s.at("LOOP"), std::string("\0\1", 2));
    // 70 is 0x46, stored as a big-endian word.
    EXPECT_EQ(s.at("volu"), std::string("\0\x46", 2));
    EXPECT_EQ(s.at("play"), "\1");
    EXPECT_EQ(s.at("outd"), "\1");
}

// Edits and toggles are made before item 2 is hit, and the whole settings map must then equal the
// one taken beforehand.
TEST_F(MediaLinkDialog, CancelStoresNothingButTheMovieDefaultsStay) {
    const auto before = SettingsOf(exporter.get());
    Script script;
    script.rounds.push_back([](DialogRef d) {
        TypeInto(d, 4, "");
        return SInt16{17};
    });
    script.rounds.push_back([](DialogRef) { return SInt16{18}; });
    script.rounds.push_back([](DialogRef) { return SInt16{2}; });
    Boolean cancelled = false;
    ASSERT_EQ(Run(script, &cancelled), kErrNone);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(SettingsOf(exporter.get()), before);

    // A new instance loads the movie's settings in the dialog's first step; Cancel keeps them.
    OwnedComponentInstance fresh;
    // A second instance is needed because the fixture's exporter already had its settings set by
    // SetUp.
    ASSERT_EQ(OpenADefaultComponent(kMovieExportType, kVYMediaLinkSubType, fresh.out()), kErrNone);
    ScopedTempDir dir;
    const std::string path = dir.Join("m.mov");
    std::filesystem::copy_file(TestDataPath("/medialink/clip.mov"), path);
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, path.c_str(), 0), kErrNone);
    // No rounds are queued, so the script's own fallback answer ends this dialog.
    Script cancel;
    // Run would use the fixture's exporter, so the responder is set and cleared by hand for this
    // one.
    VYSetDialogResponder(Script::Answer, reinterpret_cast<RefConType>(&cancel));
    EXPECT_EQ(MovieExportDoUserDialog(fresh.get(), movie, nullptr, 0, 0, &cancelled), kErrNone);
    VYSetDialogResponder(nullptr, 0);
    EXPECT_TRUE(cancelled);
    Handle url = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(path.c_str(), &url), kErrNone);
    EXPECT_EQ(SettingsOf(fresh.get()).at("src "), std::string(*url));
    DisposeHandle(url);
    DisposeMovie(movie);
}

// Typed into the movie-ID field: digits and editing keys pass, a letter beeps and is dropped,
// command keys pass to the dialog.
TEST_F(MediaLinkDialog, MovieIDFieldTakesDigitsOnly) {
    // Each case starts from "77" with typing going to the end. In the second, x and y beep,
    // backspace leaves "7", left moves before it, and 5 gives "57".
    const struct {
        const char* steps;
        const char* stored;
        UInt32 beeps;
    } cases[] = {
        {"type 1a2\nok\n", "7712", 1},
        {"type xy\nkey backspace\nkey left\ntype 5\nok\n", "57", 2},
        {"key c cmd\nok\n", "77", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        VYDialogScript* script = nullptr;
        std::string error;
        // The click on item 10 comes first in each script so that the keys go to the movie-ID
        // field.
        ASSERT_EQ(VYParseDialogScript(std::string("down item 10\n") + c.steps, &script, &error), kErrNone) << error;
        VYSetDialogScript(script);
        // The count runs on across cases, so the difference is compared.
        const UInt32 before = VYAlertSoundCount();
        Boolean cancelled = true;
        ASSERT_EQ(MovieExportDoUserDialog(exporter.get(), nullptr, nullptr, 0, 0, &cancelled), kErrNone);
        // The script is taken off the dialog layer before it is disposed, so that the layer does
        // not keep a pointer to freed memory.
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(script);
        EXPECT_FALSE(cancelled);
        EXPECT_EQ(VYAlertSoundCount() - before, c.beeps);
        EXPECT_EQ(SettingsOf(exporter.get()).at("mvid"), c.stored);
        // Back to "77" for the next case.
        VYAtomContainer s = nullptr;
        ASSERT_EQ(VYNewAtomContainer(&s), kErrNone);
        ASSERT_EQ(VYInsertChild(s, kParentAtomIsContainer, FourCC("mvid"), 1, 0, 2, "77", nullptr), kErrNone);
        // A string missing from the container is cleared from the record, so the source has to be
        // passed along with the ID.
        ASSERT_EQ(VYInsertChild(s, kParentAtomIsContainer, FourCC("src "), 1, 0, 1, "x", nullptr), kErrNone);
        ASSERT_EQ(MovieExportSetSettingsFromAtomContainer(exporter.get(), s), kErrNone);
        VYDisposeAtomContainer(s);
    }
}

}  // namespace
