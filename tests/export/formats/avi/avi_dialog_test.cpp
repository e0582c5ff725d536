// The AVI exporter's settings dialog on the headless dialog layer, answered round by round: what the
// source offers, the check boxes and their keys, the compression dialogs it opens with their type
// lists, and OK writing both settings back while Cancel leaves them.
#include <functional>
#include <set>

#include "export/formats/avi/avi_internal.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/user_cancel.h"
#include "tests/export/formats/avi/avi_fixtures.h"
#include "tests/support/dialog_script.h"

namespace avi_test {
namespace {

using dialog_script::Round;
using Script = dialog_script::Script<2>;

bool Active(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    return GetDialogItemAsControl(dialog, item, &c) == kErrNone && IsControlActive(c);
}
SInt16 Value(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    return GetDialogItemAsControl(dialog, item, &c) == kErrNone ? GetControlValue(c) : -1;
}
// The texts of every pop-up menu of the dialog.
std::set<std::string> MenuTexts(DialogRef dialog) {
    std::set<std::string> out;
    for (SInt16 i = 1; i <= CountDITL(dialog); ++i) {
        VYControlHandle c = nullptr;
        if (GetDialogItemAsControl(dialog, i, &c) != kErrNone) continue;
        VYMenuHandle m = GetControlPopupMenuHandle(c);
        if (!m) continue;
        for (SInt16 k = 1; k <= CountMenuItems(m); ++k) {
            Str255 t{};
            GetMenuItemText(m, k, t);
            out.insert(std::string(reinterpret_cast<const char*>(t + 1), t[0]));
        }
    }
    return out;
}
Boolean Key(DialogRef dialog, char key, SInt16* item) {
    EventRecord e{};
    e.what = 3;  // key down
    e.message = static_cast<UInt8>(key);
    e.modifiers = kCmdKeyModifier;
    *item = 0;
    return avi::spitAVIDialogFilterProc(dialog, &e, item);
}

class AVIDialog : public AVIExport {
  protected:
    void TearDown() override { VYSetDialogResponder(nullptr, 0); }
    VYStatus Run(Script& script, Movie movie, Boolean* cancelled) {
        VYSetDialogResponder(Script::Answer, reinterpret_cast<RefConType>(&script));
        const VYStatus err = MovieExportDoUserDialog(exporter.get(), movie, nullptr, 0, 0, cancelled);
        VYSetDialogResponder(nullptr, 0);
        return err;
    }
    std::vector<UInt8> Settings() {
        OwnedAtomContainer c;
        EXPECT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter.get(), c.out()));
        return std::vector<UInt8>(reinterpret_cast<UInt8*>(*c.get()),
                                  reinterpret_cast<UInt8*>(*c.get()) + GetHandleSize(c.get()));
    }
    Movie Open(const char* path) {
        Movie m = nullptr;
        EXPECT_EQ(kErrNone, VYNewMovieFromPath(&m, path, kNewMovieActive));
        return m;
    }
};

// A movie without sound: its check box and settings button are inactive, command-S does nothing,
// command-V toggles video, and OK turns sound off.
TEST_F(AVIDialog, WhatTheMovieOffers) {
    Movie movie = Open(TestDataPath("/video/", "raw10.mov").c_str());
    ASSERT_TRUE(movie);
    Script s;
    s.rounds.push_back([](DialogRef d) -> SInt16 {
        EXPECT_TRUE(Active(d, 3));
        EXPECT_EQ(1, Value(d, 3));
        EXPECT_FALSE(Active(d, 4));
        EXPECT_EQ(0, Value(d, 4));
        EXPECT_TRUE(Active(d, 5));
        EXPECT_FALSE(Active(d, 6));
        EXPECT_TRUE(Active(d, 1));
        SInt16 item = 0;
        EXPECT_FALSE(Key(d, 's', &item));
        EXPECT_TRUE(Key(d, 'V', &item));
        EXPECT_EQ(3, item);
        return item;  // video off: nothing left to export
    });
    s.rounds.push_back([](DialogRef d) -> SInt16 {
        EXPECT_EQ(0, Value(d, 3));
        EXPECT_FALSE(Active(d, 5));
        EXPECT_FALSE(Active(d, 1));  // both cleared: OK is inactive
        return 3;
    });
    s.rounds.push_back([](DialogRef d) -> SInt16 {
        EXPECT_TRUE(Active(d, 1));
        return 1;
    });
    Boolean cancelled = true;
    ASSERT_EQ(kErrNone, Run(s, movie, &cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(3u, s.next);
    OwnedAtomContainer c;
    ASSERT_EQ(kErrNone, MovieExportGetSettingsAsAtomContainer(exporter.get(), c.out()));
    EXPECT_NE(0, VYFindChildByID(c.get(), kParentAtomIsContainer, FourCC("envi"), 1, nullptr));
    EXPECT_EQ(0, VYFindChildByID(c.get(), kParentAtomIsContainer, FourCC("enso"), 1, nullptr));
    DisposeMovie(movie);
}

// The video and sound buttons open the compression dialogs with the AVI type lists; their OK
// changes the working settings, which the exporter's Cancel drops and its OK keeps. Driven by a
// script of clicks and keys, which reaches the nested dialogs too.
TEST_F(AVIDialog, CompressionDialogsAndCancel) {
    const VideoChoice v{FourCC("raw "), 32, 10 << 16};
    const SoundChoice a{FourCC("sowt"), 22050u << 16, 16, 1};
    OwnedAtomContainer start(MakeSettings(&v, &a));
    ASSERT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(exporter.get(), start.get()));
    const std::vector<UInt8> before = Settings();
    for (const char* last : {"cancel", "ok"}) {
        SCOPED_TRACE(last);
        // Dialogs are counted as the steps enter them, not by address: the sound dialog may be made
        // where the video dialog was, once that one is gone.
        struct Seen {
            std::set<std::string> menus;
            DialogRef first = nullptr, last = nullptr;
            int nested = 0;
            static void Observe(DialogRef d, size_t, void* self) {
                auto* s = static_cast<Seen*>(self);
                if (!s->first) s->first = d;
                if (d != s->last && d != s->first) ++s->nested;
                s->last = d;
                for (const std::string& t : MenuTexts(d)) s->menus.insert(t);
            }
        } seen;
        const std::string text = std::string("key v cmd\nkey v cmd\ndown item 5\nup\nok\ndown item 6\nup\nok\n") + last + "\n";
        VYDialogScript* script = nullptr;
        std::string error;
        ASSERT_EQ(kErrNone, VYParseDialogScript(text, &script, &error)) << error;
        VYSetDialogScript(script);
        VYSetDialogScriptObserver(&Seen::Observe, &seen);
        Boolean cancelled = false;
        const VYStatus err = MovieExportDoUserDialog(exporter.get(), nullptr, nullptr, 0, 0, &cancelled);
        VYSetDialogScriptObserver(nullptr, nullptr);
        VYSetDialogScript(nullptr);
        const size_t taken = VYDialogScriptStepsTaken(script);
        VYDisposeDialogScript(script);
        ASSERT_EQ(kErrNone, err);
        EXPECT_EQ(std::string(last) == "cancel", cancelled);
        EXPECT_EQ(9u, taken);
        EXPECT_EQ(2, seen.nested);  // the two compression dialogs, each entered once from ours
        // The sound formats offered are the list's that the host has: G.711 in, IMA 4:1 (which the
        // host compresses, but AVI has no code for here) out.
        EXPECT_TRUE(seen.menus.count("mu-law 2:1"));
        EXPECT_TRUE(seen.menus.count("A-law 2:1"));
        for (const std::string& t : seen.menus) EXPECT_EQ(std::string::npos, t.find("IMA")) << t;
        if (std::string(last) == "cancel") {
            EXPECT_EQ(before, Settings());
        }
    }
}

TEST_F(AVIDialog, RefusedWhereNoInterfaceMayRun) {
    const std::vector<UInt8> before = Settings();
    Script s;
    s.rounds.push_back([](DialogRef) -> SInt16 { return 1; });
    VYAllowUserInterfaceOnThisThread(0);
    Boolean cancelled = false;
    EXPECT_EQ(-2098, Run(s, nullptr, &cancelled));
    VYAllowUserInterfaceOnThisThread(-1);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(0u, s.next);
    EXPECT_EQ(before, Settings());
    // A missing cancelled pointer is allowed.
    s.rounds.assign(1, [](DialogRef) -> SInt16 { return 2; });
    s.next = 0;
    EXPECT_EQ(kErrNone, Run(s, nullptr, nullptr));
}

}  // namespace
}  // namespace avi_test
