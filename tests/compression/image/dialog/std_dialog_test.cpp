// The standard compression dialog run headless by scripts: its life (Cancel and OK, the Option key's item
// list, the caller's record both ways, the client's hook and custom button, the remembered position,
// qualities clamped), its items (the compressor list sorted and chosen, the sequence items and their
// fields), its events (Return, Escape, Command-period, the typing filter, Tab, the Command keys, the
// slider) and FinalizeSettings on the texts the fields may hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "compression/image/dialog/std_dialog_internal.h"
#include "compression/image/std_image_internal.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/ui_services.h"
#include "host/bedrock/bkbundle.h"
#include "host/dialogs/windows.h"
#include "host/icm/codec_lookup.h"
#include "host/settings/settings.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"

namespace {

using namespace stdimage;
using namespace stdimage::dialog;

struct Instance {
    ComponentInstance ci = nullptr;
    Instance() {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardCompressionSubType, &ci), kErrNone);
        VYSetManualTickCount(true, 1000);
        VYResetBeepCount();
    }
    ~Instance() {
        CloseComponent(ci);
        VYSetDialogScript(nullptr);
        VYSetDialogScriptObserver(nullptr, nullptr);
        VYSetCurrentKeyModifiers(0);
        VYSetManualTickCount(false, 0);
    }
    StdCGlobals* G() const { return static_cast<StdCGlobals*>(GetComponentInstanceStorage(ci)); }
};

// Runs `call` with the script installed; `look` sees the dialog after each step (from 1).
struct Scripted {
    VYDialogScript* script = nullptr;
    std::function<void(StdCGlobals*, size_t)> look;
    static void Observe(DialogRef d, size_t step, void* self) {
        auto* s = static_cast<Scripted*>(self);
        if (s->look) s->look(reinterpret_cast<StdCGlobals*>(GetWRefCon(GetDialogWindow(d))), step);
    }
    explicit Scripted(const std::string& text, std::function<void(StdCGlobals*, size_t)> observer = nullptr)
        : look(std::move(observer)) {
        std::string error;
        EXPECT_EQ(kErrNone, VYParseDialogScript(text, &script, &error)) << error;
        VYSetDialogScript(script);
        VYSetDialogScriptObserver(&Observe, this);
    }
    ~Scripted() {
        VYSetDialogScriptObserver(nullptr, nullptr);
        VYDisposeDialogScript(script);
    }
};

std::string Text(DialogRef d, int16_t item) {
    Str255 t{};
    VYGetDialogItemText(d, item, t);
    return std::string(reinterpret_cast<char*>(t + 1), t[0]);
}

// The compressor menu's item of a codec type (1-based), found by a first run.
int MenuItemOf(const Instance& in, OSType type) {
    int found = 0;
    Scripted s("ticks 0\n", [&](StdCGlobals* g, size_t) {
        for (int32_t i = 0; i < CodecListCount(g->codecList); ++i)
            if (CodecListEntry(g->codecList, i)->codecType == type && !found) found = i + 1;
    });
    SCRequestImageSettings(in.ci);
    return found;
}

// A compressor type that does temporal compression.
OSType TemporalCompressor(const Instance& in) {
    OSType found = 0;
    Scripted s("ticks 0\n", [&](StdCGlobals* g, size_t) {
        for (int32_t i = 0; i < CodecListCount(g->codecList) && !found; ++i)
            if (CodecListEntry(g->codecList, i)->compressFlags & 0x400) found = CodecListEntry(g->codecList, i)->codecType;
    });
    SCRequestImageSettings(in.ci);
    return found;
}

TEST(StdDialog, CancelAndNoScriptChangeNothing) {
    Instance in;
    SCSpatialSettings before{FourCC("raw "), nullptr, 24, 300};
    ASSERT_EQ(kErrNone, SCSetInfo(in.ci, kSCSpatialSettingsType, &before));
    for (const char* text : {"", "cancel\n", "key escape\n", "key . cmd\n", "down item 34\nup\n"}) {
        Scripted s(text);
        EXPECT_EQ(kSCCancelled, SCRequestImageSettings(in.ci)) << text;
        SCSpatialSettings after{};
        ASSERT_EQ(kErrNone, SCGetInfo(in.ci, kSCSpatialSettingsType, &after));
        EXPECT_EQ(before.codecType, after.codecType) << text;
        EXPECT_EQ(before.spatialQuality, after.spatialQuality) << text;
        EXPECT_EQ(nullptr, in.G()->dialog) << text;  // torn down
        EXPECT_EQ(nullptr, in.G()->codecList) << text;
        EXPECT_EQ(0, VYIconsHeld()) << text;
    }
}

TEST(StdDialog, OKStoresTheChoiceAndMarksImageOrSequence) {
    Instance in;
    {
        Scripted s("ok\n");
        ASSERT_EQ(kErrNone, SCRequestImageSettings(in.ci));  // defaults, then OK
    }
    SCSpatialSettings spatial{};
    ASSERT_EQ(kErrNone, SCGetInfo(in.ci, kSCSpatialSettingsType, &spatial));
    EXPECT_EQ(FourCC("jpeg"), spatial.codecType);
    EXPECT_EQ(0, in.G()->forSequence);
    EXPECT_EQ(0u, in.G()->preferenceFlags & 1);
    {
        // A fresh instance: the image settings' OK stored a 'tprl' of no frame rate, which a sequence
        // dialog would refuse.
        Instance fresh;
        Scripted s("key return\n");
        ASSERT_EQ(kErrNone, SCRequestSequenceSettings(fresh.ci));
        EXPECT_EQ(1, fresh.G()->forSequence);
        EXPECT_EQ(1u, fresh.G()->preferenceFlags & 1);
        SCTemporalSettings temporal{};
        EXPECT_EQ(kErrNone, SCGetInfo(fresh.ci, kSCTemporalSettingsType, &temporal));
        EXPECT_EQ(12 << 16, temporal.frameRate);
    }

    // Command-Escape is no Cancel: the OK after it is taken.
    Scripted s("key escape cmd\nok\n");
    EXPECT_EQ(kErrNone, SCRequestImageSettings(in.ci));
}

TEST(StdDialog, ChoosingACompressorAndAQuality) {
    Instance in;
    const int jpeg = MenuItemOf(in, FourCC("jpeg"));
    const int raw = MenuItemOf(in, FourCC("raw "));
    ASSERT_GT(jpeg, 0);
    ASSERT_GT(raw, 0);
    std::vector<std::string> names;
    {
        Scripted s("ticks 0\n", [&](StdCGlobals* g, size_t) {
            for (int16_t k = 1; k <= CountMenuItems(g->compressorMenu); ++k) {
                Str255 t{};
                GetMenuItemText(g->compressorMenu, k, t);
                names.emplace_back(reinterpret_cast<char*>(t + 1), t[0]);
            }
        });
        SCRequestImageSettings(in.ci);
    }
    // Sorted by name without regard to case.
    for (size_t k = 1; k < names.size(); ++k) {
        std::string a = names[k - 1], b = names[k];
        for (auto& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_LE(a, b) << k;
    }
    // 'raw ', then 'jpeg' at Command-3 (768).
    Scripted s("popup 5 " + std::to_string(raw) + "\npopup 5 " + std::to_string(jpeg) + "\nkey 3 cmd\nok\n");
    ASSERT_EQ(kErrNone, SCRequestImageSettings(in.ci));
    SCSpatialSettings spatial{};
    ASSERT_EQ(kErrNone, SCGetInfo(in.ci, kSCSpatialSettingsType, &spatial));
    EXPECT_EQ(FourCC("jpeg"), spatial.codecType);
    EXPECT_EQ(768u, spatial.spatialQuality);
}

TEST(StdDialog, OptionKeyOpensTheOtherItemList) {
    Instance in;
    std::string title;
    Scripted s("ticks 0\n", [&](StdCGlobals* g, size_t) {
        Str255 t{};
        GetWTitle(GetDialogWindow(g->dialog), t);
        title.assign(reinterpret_cast<char*>(t + 1), t[0]);
    });
    VYSetCurrentKeyModifiers(kOptionKeyModifier);
    SCRequestImageSettings(in.ci);
    EXPECT_EQ("Compression Options", title);
}

// The caller's record: in and out, its flags never written, qualities clamped, the position remembered
// for (-1, -1) and (-2, -2) only.
TEST(StdDialog, CallerRecordBothWays) {
    Instance in;
    struct Case {
        Point where;
        bool remembered;
    };
    for (const Case& c : {Case{{-1, -1}, true}, Case{{-2, -2}, true}, Case{{60, 70}, false}}) {
        const Point before{123, 45};
        ASSERT_EQ(kErrNone, SCSetInfo(in.ci, kSCWindowPositionType, const_cast<Point*>(&before)));
        SCParams p{};
        p.flags = 0x30;
        p.codecType = FourCC("jpeg");
        p.spatialQuality = 0x500;  // above 0x400
        p.temporalQuality = 0;
        p.depth = 32;
        p.frameRate = 15 << 16;
        p.keyFrameRate = 30;
        p.reserved1 = 0x101;
        p.reserved2 = 0x201;
        Point placed{};
        uint8_t reorderingIn = 0, multiPassIn = 0;
        Scripted s("ticks 0\nok\n", [&](StdCGlobals* g, size_t step) {
            if (step != 1) return;
            reorderingIn = g->curFrameReordering;
            multiPassIn = g->curMultiPass[1];
            Rect r{};
            GetWindowBounds(GetDialogWindow(g->dialog), kWindowContentRgn, &r);
            placed = Point{r.top, r.left};
        });
        ASSERT_EQ(kErrNone, SCGetCompressionExtended(in.ci, &p, c.where, nullptr, nullptr, 0, nullptr));
        EXPECT_EQ(0x30u, p.flags);
        EXPECT_EQ(FourCC("jpeg"), p.codecType);
        EXPECT_LE(p.spatialQuality, 0x400u);
        // The spare words' low bytes came in; out go the finalized values (no reordering or passes for
        // image settings).
        EXPECT_EQ(1, reorderingIn);
        EXPECT_EQ(1, multiPassIn);
        EXPECT_EQ(0, p.reserved1);
        EXPECT_EQ(0, p.reserved2);
        Point after{};
        SCGetInfo(in.ci, kSCWindowPositionType, &after);
        if (c.remembered) {
            EXPECT_EQ(placed.v, after.v);
            EXPECT_EQ(placed.h, after.h);
        } else {
            EXPECT_EQ(before.v, after.v);
            EXPECT_EQ(before.h, after.h);
            EXPECT_EQ(70, placed.h);
        }
    }
}

struct HookState {
    std::vector<int16_t> items;
    int16_t answer = 0;
    bool storeSetting = false;
    ComponentInstance ci = nullptr;
};

int16_t Hook(DialogRef, int16_t item, void* params, RefConType refCon) {
    auto* h = reinterpret_cast<HookState*>(refCon);
    h->items.push_back(item);
    if (h->storeSetting && item == kItemCustom) {
        SCSpatialSettings s{FourCC("jpeg"), nullptr, 32, 256};
        SCSetInfo(static_cast<ComponentInstance>(params), kSCSpatialSettingsType, &s);
        return item;
    }
    if (item == kItemCustom && h->answer != 0) return h->answer;
    return item;
}

TEST(StdDialog, CustomButtonAndHook) {
    Instance in;
    unsigned char name[40];
    // A name of 38 characters: 31 are kept.
    name[0] = 38;
    std::memset(name + 1, 'n', 38);
    HookState h;
    bool hidden = true;
    std::string title;
    {
        bool first = true;
        Scripted s("down item 3\nup\nok\n", [&](StdCGlobals* g, size_t) {
            if (first) {
                hidden = VYIsDialogItemHidden(g->dialog, kItemCustom);
                title = Text(g->dialog, kItemCustom);
            }
            first = false;
        });
        SCParams p{};
        p.codecType = FourCC("jpeg");
        p.spatialQuality = 512;
        EXPECT_EQ(kErrNone, SCGetCompressionExtended(in.ci, &p, Point{-1, -1}, nullptr, &Hook,
                                                     reinterpret_cast<RefConType>(&h), name));
    }
    EXPECT_FALSE(hidden);
    EXPECT_EQ(std::string(31, 'n'), title);
    EXPECT_EQ((std::vector<int16_t>{kItemCustom, kItemOK}), h.items);
    // A name without a hook hides the button.
    {
        Scripted s("ticks 0\n", [&](StdCGlobals* g, size_t) { hidden = VYIsDialogItemHidden(g->dialog, kItemCustom); });
        SCParams p{};
        p.codecType = FourCC("jpeg");
        SCGetCompressionExtended(in.ci, &p, Point{-1, -1}, nullptr, nullptr, 0, name);
    }
    EXPECT_TRUE(hidden);
    // The hook answering OK for the custom button ends the dialog as OK.
    h = HookState{};
    h.answer = kItemOK;
    {
        Scripted s("down item 3\nup\n");
        SCParams p{};
        p.codecType = FourCC("jpeg");
        EXPECT_EQ(kErrNone, SCGetCompressionExtended(in.ci, &p, Point{-1, -1}, nullptr, &Hook,
                                                     reinterpret_cast<RefConType>(&h), name));
    }
    // A hook that stores a setting makes the dialog reload it: OK writes the hook's compressor.
    h = HookState{};
    h.storeSetting = true;
    {
        SCSpatialSettings start{FourCC("jpeg"), nullptr, 32, 512};
        SCSetInfo(in.ci, kSCSpatialSettingsType, &start);
        SCExtendedProcs procs{};
        procs.hookProc = &Hook;
        procs.refCon = reinterpret_cast<RefConType>(&h);
        std::memcpy(procs.customName, "\x04Mine", 5);
        SCSetInfo(in.ci, kSCExtendedProcsType, &procs);
        Scripted s("down item 3\nup\nok\n");
        EXPECT_EQ(kErrNone, SCRequestImageSettings(in.ci));
        SCSpatialSettings after{};
        SCGetInfo(in.ci, kSCSpatialSettingsType, &after);
        EXPECT_EQ(FourCC("jpeg"), after.codecType);
        EXPECT_EQ(256u, after.spatialQuality);  // not the 512 the dialog started from
    }
}

// The sequence fields through FinalizeSettings: each row types a frame rate and a key frame rate and
// says whether OK is taken (else: a beep and the selection left on the field).
TEST(StdDialog, SequenceFieldsAreFinalized) {
    struct Case {
        const char* frameRate;
        const char* keyFrames;
        bool taken;
        Fixed rate;
        int32_t keyRate;
        int16_t selectedItem, selStart, selEnd;
        const char* frameText;  // after the rejection
    };
    const Case cases[] = {
        {"12,5", "30", true, 819200, 30, 0, 0, 0, nullptr},
        {"29.97", "30", true, 1964113, 30, 0, 0, 0, nullptr},
        {"1.2.3", "30", false, 0, 0, kItemFrameRate, 3, 4, "1.2.3"},
        {"", "30", false, 0, 0, kItemFrameRate, 0, 1, "0"},
        {"600", "30", false, 0, 0, kItemFrameRate, 0, 3, "600"},
        {"15", "1234567", false, 0, 0, kItemKeyFrameRate, 0, 7, nullptr},
        {"15", "0", false, 0, 0, kItemKeyFrameRate, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        Instance in;
        SCSpatialSettings sp{FourCC("jpeg"), nullptr, 32, 512};
        SCSetInfo(in.ci, kSCSpatialSettingsType, &sp);
        SCTemporalSettings tp{512, 10 << 16, 10};
        SCSetInfo(in.ci, kSCTemporalSettingsType, &tp);
        int beeps = -1;
        int16_t focus = 0, s0 = 0, s1 = 0;
        std::string frameText;
        std::string script = "ticks 0\n";
        Scripted s(script, [&](StdCGlobals* g, size_t step) {
            if (step != 1) return;
            // Type straight into the fields, as a person would after choosing them.
            const auto put = [&](int16_t item, const char* text) {
                Str255 t{};
                t[0] = static_cast<uint8_t>(std::strlen(text));
                std::memcpy(t + 1, text, t[0]);
                ShowDialogItem(g->dialog, item);
                VYSetDialogItemText(g->dialog, item, t);
            };
            put(kItemFrameRate, c.frameRate);
            put(kItemKeyFrameRate, c.keyFrames);
            g->keyFramesAvailable = g->keyFramesOn = 1;
            const Boolean ok = FinalizeSettings(g);
            EXPECT_EQ(c.taken, ok != 0) << c.frameRate << " " << c.keyFrames;
            focus = GetDialogKeyboardFocusItem(g->dialog);
            VYGetDialogItemSelection(g->dialog, focus, &s0, &s1);
            frameText = Text(g->dialog, kItemFrameRate);
            if (ok) {
                EXPECT_EQ(c.rate, g->curTemporal.frameRate) << c.frameRate;
                EXPECT_EQ(c.keyRate, g->curTemporal.keyFrameRate) << c.frameRate;
            }
            beeps = VYBeepCount();
        });
        SCRequestSequenceSettings(in.ci);
        EXPECT_EQ(0, beeps);
        if (!c.taken) {
            EXPECT_EQ(c.selectedItem, focus) << c.frameRate << " " << c.keyFrames;
            EXPECT_EQ(c.selStart, s0) << c.frameRate << " " << c.keyFrames;
            EXPECT_EQ(c.selEnd, s1) << c.frameRate << " " << c.keyFrames;
            if (c.frameText) {
                EXPECT_EQ(c.frameText, frameText) << c.frameRate;
            }
        }
    }
}

TEST(StdDialog, RejectedOKBeepsAndKeepsTheDialog) {
    Instance in;
    SCSpatialSettings sp{FourCC("jpeg"), nullptr, 32, 512};
    SCSetInfo(in.ci, kSCSpatialSettingsType, &sp);
    SCTemporalSettings tp{512, 10 << 16, 10};
    SCSetInfo(in.ci, kSCTemporalSettingsType, &tp);
    // The own-value entry of the frame-rate menu shows the field for typing.
    int ownEntry = 0;
    {
        Scripted s("ticks 0\n", [&](StdCGlobals* g, size_t) { ownEntry = CountMenuItems(g->frameRateMenu); });
        SCRequestSequenceSettings(in.ci);
    }
    ASSERT_GT(ownEntry, 1);
    int beepsAtOK = -1;
    bool upAfterOK = false;
    int16_t s0 = 0, s1 = 0;
    {
        Scripted s("popup 17 " + std::to_string(ownEntry) + "\ntype 1.2.3\nok\ncancel\n",
                   [&](StdCGlobals* g, size_t step) {
                       if (step != 7) return;
                       beepsAtOK = VYBeepCount();
                       upAfterOK = g->dialogResult == 0;
                       VYGetDialogItemSelection(g->dialog, kItemFrameRate, &s0, &s1);
                   });
        EXPECT_EQ(kSCCancelled, SCRequestSequenceSettings(in.ci));
    }
    EXPECT_EQ(1, beepsAtOK);
    EXPECT_TRUE(upAfterOK);
    EXPECT_EQ(3, s0);  // the second '.'
    EXPECT_EQ(4, s1);
    SCTemporalSettings after{};
    SCGetInfo(in.ci, kSCTemporalSettingsType, &after);
    EXPECT_EQ(10 << 16, after.frameRate);  // unchanged
    // The typing filter: a letter into the frame-rate field is taken (its check is FinalizeSettings'); with
    // a compressor doing temporal compression a click focuses the key-frame field, where a letter beeps.
    const OSType temporal = TemporalCompressor(in);
    ASSERT_NE(0u, temporal);
    SCSpatialSettings tsp{temporal, nullptr, 0, 512};
    SCSetInfo(in.ci, kSCSpatialSettingsType, &tsp);
    VYResetBeepCount();
    std::string keyText, frameText;
    {
        Scripted s("popup 17 " + std::to_string(ownEntry) + "\nkey x\ndown item 19\nup\nkey a\nkey 7\n",
                   [&](StdCGlobals* g, size_t step) {
                       if (step == 2) frameText = Text(g->dialog, kItemFrameRate);
                       if (step == 6) keyText = Text(g->dialog, kItemKeyFrameRate);
                   });
        SCRequestSequenceSettings(in.ci);
    }
    EXPECT_EQ("x", frameText);
    EXPECT_EQ(1, VYBeepCount());
    EXPECT_EQ("107", keyText);  // the caret at the end of the 10 there
}

TEST(StdDialog, ReadingDecimals) {
    struct Case {
        const char* text;
        bool valid;
        Fixed value;
    };
    const Case cases[] = {
        {"", true, 0},          {"29,97", true, 1964113}, {"29.97", true, 1964113}, {"12,5", true, 819200},
        {"1.2.3", false, 0},    {"12a", false, 0},        {"-5", true, -5 << 16},   {"+0007", true, 7 << 16},
        {"00", true, 0},        {" 8", true, 8 << 16},    {".5", true, 32768},      {"32767", true, 32767 << 16},
        {"32768", false, 0},    {"99999999999", false, 0}, {"x", false, 0},
    };
    for (const Case& c : cases) {
        Str255 t{};
        t[0] = static_cast<uint8_t>(std::strlen(c.text));
        std::memcpy(t + 1, c.text, t[0]);
        Fixed v = 1;
        EXPECT_EQ(c.valid, ReadDecimal(t, &v)) << c.text;
        if (c.valid) {
            EXPECT_EQ(c.value, v) << c.text;
        }
    }
}

}  // namespace

namespace {

// Sequence settings on a compressor that does temporal compression, key frames on.
struct SequenceInstance : Instance {
    OSType temporal = 0;
    SequenceInstance(CodecQ spatial = 512, CodecQ temporalQuality = 512) {
        temporal = TemporalCompressor(*this);
        SCSpatialSettings sp{temporal, nullptr, 0, spatial};
        SCSetInfo(ci, kSCSpatialSettingsType, &sp);
        SCTemporalSettings tp{temporalQuality, 15 << 16, 30};
        SCSetInfo(ci, kSCTemporalSettingsType, &tp);
    }
};

TEST(StdDialog, TabMovesIntoTheKeyFrameField) {
    SequenceInstance in;
    ASSERT_NE(0u, in.temporal);
    std::vector<int16_t> focus;
    uint8_t keyFramesOn = 9;
    Scripted s("ticks 0\nkey tab\nkey tab\n", [&](StdCGlobals* g, size_t) {
        focus.push_back(GetDialogKeyboardFocusItem(g->dialog));
        keyFramesOn = g->keyFramesOn;
    });
    SCRequestSequenceSettings(in.ci);
    ASSERT_EQ(3u, focus.size());
    EXPECT_EQ(kItemFrameRate, focus[0]);
    EXPECT_EQ(kItemKeyFrameRate, focus[1]);  // from the frame rate into the key frames
    EXPECT_EQ(1, keyFramesOn);
    // From the key frames: the data rate when the compressor limits it, else the frame rate again.
    EXPECT_TRUE(focus[2] == kItemDataRateText || focus[2] == kItemFrameRate) << focus[2];
}

// Moving the spatial slider moves the remembered temporal quality by as much with key frames on (at most
// 1024), and makes it the spatial quality with them off. (No compressor here both compresses temporally and
// takes any quality but its best: the marks are set on 'jpeg', whose qualities the slider moves freely.)
TEST(StdDialog, SliderMovesTheRememberedTemporalQuality) {
    struct Case {
        bool keyFrames;
        CodecQ temporal;
        CodecQ want;
    };
    for (const Case& c : {Case{true, 700, 958}, Case{true, 1000, 1024}, Case{false, 700, 770}}) {
        Instance in;
        SCSpatialSettings sp{FourCC("jpeg"), nullptr, 32, 512};
        SCSetInfo(in.ci, kSCSpatialSettingsType, &sp);
        SCTemporalSettings tp{512, 15 << 16, 30};
        SCSetInfo(in.ci, kSCTemporalSettingsType, &tp);
        CodecQ spatialAfter = 0, savedAfter = 0;
        // The slider's centre is 512; 65 pixels right of it is 770.
        Scripted s("ticks 0\ndown item 7\ndrag item 7 65 0\nup\n", [&](StdCGlobals* g, size_t step) {
            if (step == 1) {
                g->keyFramesAvailable = g->keyFramesOn = c.keyFrames;
                g->savedTemporalQuality = c.temporal;
            } else {
                spatialAfter = g->curSpatial.spatialQuality;
                savedAfter = g->savedTemporalQuality;
            }
        });
        SCRequestSequenceSettings(in.ci);
        EXPECT_EQ(770u, spatialAfter);
        EXPECT_EQ(c.want, savedAfter) << c.temporal;
    }
}

TEST(StdDialog, CommandKeysReachTheirItems) {
    SequenceInstance in;
    uint8_t before = 9, after = 9;
    int16_t focusAfterK = 0;
    Scripted s("ticks 0\nkey k cmd\n", [&](StdCGlobals* g, size_t step) {
        (step == 1 ? before : after) = g->keyFramesOn;
        focusAfterK = GetDialogKeyboardFocusItem(g->dialog);
    });
    SCRequestSequenceSettings(in.ci);
    EXPECT_EQ(1, before);
    EXPECT_EQ(0, after);  // the key-frame box turned off
    EXPECT_NE(kItemKeyFrameRate, focusAfterK);
}

TEST(StdDialog, ZeroFrameRateAndHiddenSessionItems) {
    SequenceInstance in;
    uint32_t pref = 0x30 | kSCAllowZeroFrameRate;
    SCSetInfo(in.ci, kSCPreferenceFlagsType, &pref);
    std::string first;
    bool fieldHidden = false;
    std::vector<bool> hidden;
    uint8_t marks = 9;
    Scripted s("ticks 0\npopup 17 1\nok\n", [&](StdCGlobals* g, size_t step) {
        if (step == 1) {
            Str255 t{};
            GetMenuItemText(g->frameRateMenu, 1, t);
            first.assign(reinterpret_cast<char*>(t + 1), t[0]);
            for (int16_t n : {kItemDataRateLimits, kItemFrameReordering, kItemMultiPass, kItemSinglePass, kItemPassLabel})
                hidden.push_back(VYIsDialogItemHidden(g->dialog, n));
            marks = g->frameReorderingAvailable | g->multiPassAvailable | g->dataRateLimitsAvailable;
        }
        if (step == 2) fieldHidden = VYIsDialogItemHidden(g->dialog, kItemFrameRate);
    });
    ASSERT_EQ(kErrNone, SCRequestSequenceSettings(in.ci));
    EXPECT_EQ("Best", first);  // string 20 stands for 0
    EXPECT_TRUE(fieldHidden);
    EXPECT_EQ((std::vector<bool>{true, true, true, true, true}), hidden);  // without 0x100
    EXPECT_EQ(0, marks);
    SCTemporalSettings tp{};
    SCGetInfo(in.ci, kSCTemporalSettingsType, &tp);
    EXPECT_EQ(0, tp.frameRate);
}

// Data-rate texts through FinalizeSettings, in kilobytes and kilobits.
TEST(StdDialog, DataRateFields) {
    struct Case {
        const char* text;
        bool kilobits;
        bool taken;
        int32_t bytes;
    };
    const Case cases[] = {{"1", false, true, 1024}, {"1", true, true, 128}, {"1,5", false, true, 1536},
                          {"2.5.", false, false, 0}, {"-3", false, false, 0},  {"12a", false, false, 0}};
    for (const Case& c : cases) {
        SequenceInstance in;
        if (c.kilobits) in.G()->preferenceFlags |= kSCShowDataRateAsKilobits;
        bool taken = !c.taken;
        int32_t bytes = -1;
        Scripted s("ticks 0\n", [&](StdCGlobals* g, size_t) {
            Str255 t{};
            t[0] = static_cast<uint8_t>(std::strlen(c.text));
            std::memcpy(t + 1, c.text, t[0]);
            VYSetDialogItemText(g->dialog, kItemDataRateText, t);
            g->dataRateAvailable = g->dataRateOn = 1;
            taken = FinalizeSettings(g);
            bytes = g->curDataRate.dataRate;
        });
        SCRequestSequenceSettings(in.ci);
        EXPECT_EQ(c.taken, taken) << c.text;
        if (c.taken) {
            EXPECT_EQ(c.bytes, bytes) << c.text;
        }
    }
}

TEST(StdDialog, CodecSettingsOfAnotherCompressorAreRemoved) {
    Instance in;
    const int raw = MenuItemOf(in, FourCC("raw "));
    SCSpatialSettings sp{FourCC("jpeg"), nullptr, 32, 512};
    SCSetInfo(in.ci, kSCSpatialSettingsType, &sp);
    Handle settings = NewHandle(4);
    SCSetInfo(in.ci, kSCCodecSettingsType, &settings);
    DisposeHandle(settings);
    {
        Scripted s("ok\n");
        ASSERT_EQ(kErrNone, SCRequestImageSettings(in.ci));
    }
    Handle kept = nullptr;
    EXPECT_EQ(kErrNone, SCGetInfo(in.ci, kSCCodecSettingsType, &kept));  // the same compressor keeps them
    DisposeHandle(kept);
    {
        Scripted s("popup 5 " + std::to_string(raw) + "\nok\n");
        ASSERT_EQ(kErrNone, SCRequestImageSettings(in.ci));
    }
    Handle gone = nullptr;
    const VYStatus err = SCGetInfo(in.ci, kSCCodecSettingsType, &gone);
    EXPECT_TRUE(err == kErrSCNoSettingsItem || gone == nullptr) << err;
    DisposeHandle(gone);
}

TEST(StdDialog, NoCompressorOfferedKeepsTheSettings) {
    Instance in;
    SCSpatialSettings sp{FourCC("jpeg"), nullptr, 32, 600};
    SCSetInfo(in.ci, kSCSpatialSettingsType, &sp);
    Handle types = NewHandle(4);
    std::memcpy(*types, "zzzz", 4);
    SCSetInfo(in.ci, kSCCodecTypeListType, &types);
    DisposeHandle(types);
    int entries = -1;
    Scripted s("ticks 0\nok\n", [&](StdCGlobals* g, size_t step) {
        if (step == 1) entries = CountMenuItems(g->compressorMenu);
    });
    ASSERT_EQ(kErrNone, SCRequestImageSettings(in.ci));
    EXPECT_EQ(0, entries);
    SCSpatialSettings after{};
    SCGetInfo(in.ci, kSCSpatialSettingsType, &after);
    EXPECT_EQ(FourCC("jpeg"), after.codecType);
}

TEST(StdDialog, HelpButtonAndItsIcon) {
    Instance in;
    VYClearHelpLookups();
    Size iconData = 0;
    {
        Scripted s("down item 32\nup\nok\n", [&](StdCGlobals* g, size_t) {
            GetControlData(ItemControl(g->dialog, kItemHelp), 0, FourCC("cont"), 0, nullptr, &iconData);
        });
        ASSERT_EQ(kErrNone, SCRequestImageSettings(in.ci));
    }
    EXPECT_EQ(static_cast<Size>(2 + sizeof(IconRef)), iconData);
    ASSERT_EQ(1u, VYGetHelpLookups().size());
    EXPECT_TRUE(VYGetHelpLookups()[0].anyBook);  // not the maker's player: no book named
    EXPECT_EQ("compression_settings", VYGetHelpLookups()[0].anchor);
    // The maker's player names its own book.
    VYSetMainBundleInfo("com.orvane.player", "1.0");
    VYSetMediaPlayerBundleIdentifiers({"com.orvane.player"});
    VYSetMainBundleInfoString(kVYHelpBookNameKey, "Player Help");
    VYClearHelpLookups();
    {
        Scripted s("down item 32\nup\nok\n");
        SCRequestImageSettings(in.ci);
    }
    VYSetMainBundleInfo("", "");
    VYResetBundleSettings();
    VYSetMainBundleInfoString(kVYHelpBookNameKey, nullptr);
    ASSERT_EQ(1u, VYGetHelpLookups().size());
    EXPECT_EQ("Player Help", VYGetHelpLookups()[0].book);
    // Without the help icon the dialog still runs.
    VYSetSystemIconAvailable(FourCC("orvs"), FourCC("help"), false);
    {
        Scripted s("ok\n");
        EXPECT_EQ(kErrNone, SCRequestImageSettings(in.ci));
    }
    VYSetSystemIconAvailable(FourCC("orvs"), FourCC("help"), true);
    EXPECT_EQ(0, VYIconsHeld());
}

}  // namespace

namespace {

// Turning the key-frame box off empties its field and keeps the rate; a refresh of the items while it is
// off (the same compressor chosen again) keeps it too, and turning the box on shows it again.
TEST(StdDialog, KeyFrameRateSurvivesItsBoxBeingOff) {
    SequenceInstance in;
    ASSERT_NE(0u, in.temporal);
    const int item = MenuItemOf(in, in.temporal);
    std::vector<std::string> texts;
    Scripted s("ticks 0\nkey k cmd\npopup 5 " + std::to_string(item) + "\nkey k cmd\nok\n",
               [&](StdCGlobals* g, size_t) { texts.push_back(Text(g->dialog, kItemKeyFrameRate)); });
    ASSERT_EQ(kErrNone, SCRequestSequenceSettings(in.ci));
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ("30", texts[0]);
    EXPECT_EQ("", texts[1]);
    EXPECT_EQ("", texts[2]);
    EXPECT_EQ("30", texts[3]);
    SCTemporalSettings tp{};
    SCGetInfo(in.ci, kSCTemporalSettingsType, &tp);
    EXPECT_EQ(30, tp.keyFrameRate);
}

}  // namespace

namespace {

VYStatus SecondJpegEntry(ComponentParameters* p, void*) {
    return p->what == -1 || p->what == -2 ? kErrNone : kErrBadComponentSelector;
}

// A compressor alone with its type is listed under its codec information's type name; two of one type
// under their components' own names.
TEST(StdDialog, CompressorsSharingATypeAreListedByTheirNames) {
    Instance in;
    auto names = [&] {
        std::vector<std::string> out;
        Scripted s("ticks 0\n", [&](StdCGlobals* g, size_t) {
            for (int32_t i = 0; i < CodecListCount(g->codecList); ++i) {
                const SCCodecEntry* e = CodecListEntry(g->codecList, i);
                if (e->codecType == FourCC("jpeg")) out.emplace_back(reinterpret_cast<const char*>(e->name + 1), e->name[0]);
            }
        });
        SCRequestImageSettings(in.ci);
        return out;
    };
    const std::vector<std::string> alone = names();
    ASSERT_EQ(1u, alone.size());
    CodecInfo info{};
    ASSERT_EQ(kErrNone, GetCodecInfo(&info, FourCC("jpeg"), nullptr));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.bytes + 1), info.bytes[0]), alone[0]);
    // The second one's codec information: a copy of the first's (its type name would not be shown).
    static CodecInfo second;
    second = info;
    const ComponentResourceSpec resources[] = {{kCodecInfoResourceType, 1, second.bytes, sizeof second.bytes, true}};
    ComponentRegistration r{{kImageCompressorComponentType, FourCC("jpeg"), FourCC("test"), 0, 0},
                            SecondJpegEntry, "Second JPEG", "", 1};
    r.resources = resources;
    Component c = RegisterComponentWithEntry(r);
    ASSERT_NE(nullptr, c);
    const std::vector<std::string> shared = names();
    UnregisterComponent(c);
    ASSERT_EQ(2u, shared.size());
    // Listed by its component name, not the type name its codec information gives.
    EXPECT_NE(std::find(shared.begin(), shared.end(), "Second JPEG"), shared.end()) << shared[0] << "|" << shared[1];
}

}  // namespace

namespace {

// A test image of w x h (a grey ramp) given to the instance; the world stays the caller's.
struct TestImage {
    GWorldPtr world = nullptr;
    TestImage(ComponentInstance ci, int16_t w, int16_t h, int16_t flags) {
        const Rect bounds{0, 0, h, w};
        NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
        PixMapHandle pm = GetGWorldPixMap(world);
        auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = base + y * GetPixRowBytes(pm) + 4 * x;
                p[0] = 0xFF;
                p[1] = p[2] = p[3] = static_cast<uint8_t>((x + y) & 0xFF);
            }
        SCSetTestImagePixMap(ci, pm, nullptr, flags);
    }
    ~TestImage() { DisposeGWorld(world); }
};

// Zoom steps: Option-click zooms in until the largest size (then beeps), Option-Shift-click out until the
// fitted size (then beeps); a drag in a preview the image fits moves nothing.
TEST(StdDialog, PreviewZoomsAndPans) {
    Instance in;
    TestImage image(in.ci, 640, 480, 2);  // starting at the fitted size
    SCSpatialSettings sp{FourCC("jpeg"), nullptr, 32, 512};
    SCSetInfo(in.ci, kSCSpatialSettingsType, &sp);
    std::vector<int16_t> zoom;
    int16_t count = 0;
    std::vector<int> beeps;
    Rect visibleFitted{}, visibleAfterDrag{};
    std::string script = "ticks 0\ndown item 14\ndrag item 14 20 10\nup\n";
    for (int k = 0; k < 12; ++k) script += "down item 14 option\nup\n";
    for (int k = 0; k < 12; ++k) script += "down item 14 option shift\nup\n";
    script += "cancel\n";
    Scripted s(script, [&](StdCGlobals* g, size_t step) {
        if (step == 1) {
            count = g->zoomCount;
            visibleFitted = g->visibleRect;
        }
        if (step == 4) visibleAfterDrag = g->visibleRect;
        zoom.push_back(g->zoomIndex);
        beeps.push_back(VYBeepCount());
    });
    EXPECT_EQ(kSCCancelled, SCRequestImageSettings(in.ci));
    ASSERT_GE(count, 2);
    EXPECT_EQ(count, zoom[0]);
    EXPECT_EQ(visibleFitted.left, visibleAfterDrag.left);  // the image fits: nothing to move
    EXPECT_EQ(visibleFitted.top, visibleAfterDrag.top);
    // In to 1 (a beep at every click past it), out to the count (a beep at every click past it).
    int16_t least = zoom[0], most = 0;
    for (int16_t z : zoom) {
        least = std::min(least, z);
        most = std::max(most, z);
    }
    EXPECT_EQ(1, least);
    EXPECT_EQ(count, most);
    EXPECT_EQ(12 - (count - 1), beeps[beeps.size() / 2]) << "beeps after zooming in";
    EXPECT_EQ(2 * (12 - (count - 1)), beeps.back()) << "beeps after zooming out";
}

// Command-R, -B, -M and -S reach items 25, 28, 28 and 29 whenever the compressor can reorder frames, also
// while the choices are locked.
TEST(StdDialog, ReorderingAndPassKeys) {
    SequenceInstance in;
    uint32_t pref = 0x30 | kSCCompressionSessionItems | kSCFrameReorderingFixed | kSCMultiPassFixed;
    SCSetInfo(in.ci, kSCPreferenceFlagsType, &pref);
    std::vector<std::pair<uint8_t, uint8_t>> seen;  // frameReorderingOn, multiPassOn
    Scripted s("ticks 0\nkey r cmd\nkey b cmd\nkey s cmd\nkey m cmd\nkey R cmd\n", [&](StdCGlobals* g, size_t step) {
        if (step == 1) {
            g->frameReorderingAvailable = 1;
            g->frameReorderingOn = 0;
            g->multiPassOn = 0;
        }
        seen.emplace_back(g->frameReorderingOn, g->multiPassOn);
    });
    SCRequestSequenceSettings(in.ci);
    const std::vector<std::pair<uint8_t, uint8_t>> want = {{0, 0}, {1, 0}, {1, 1}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(want, seen);
}

}  // namespace

namespace {

// A legacy compressor is offered only with legacy codecs turned on, or when the settings select it.
TEST(StdDialog, LegacyCompressorsAreFiltered) {
    Instance in;
    static CodecInfo info;
    ASSERT_EQ(kErrNone, GetCodecInfo(&info, FourCC("jpeg"), nullptr));
    info.bytes[0] = 6;
    std::memcpy(info.bytes + 1, "Legacy", 6);
    static const uint8_t legacyMark[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    const ComponentResourceSpec resources[] = {{kCodecInfoResourceType, 1, info.bytes, sizeof info.bytes, true},
                                               {FourCC("thui"), 1, legacyMark, sizeof legacyMark, true}};
    ComponentRegistration r{{kImageCompressorComponentType, FourCC("lgcy"), FourCC("test"), 0, 0}, SecondJpegEntry,
                            "Legacy", "", 1};
    r.resources = resources;
    Component c = RegisterComponentWithEntry(r);
    ASSERT_NE(nullptr, c);
    auto offered = [&] {
        bool found = false;
        Scripted s("ticks 0\n", [&](StdCGlobals* g, size_t) {
            for (int32_t i = 0; i < CodecListCount(g->codecList); ++i)
                found = found || CodecListEntry(g->codecList, i)->codecType == FourCC("lgcy");
        });
        SCRequestImageSettings(in.ci);
        return found;
    };
    VYRemoveFrameworkPreference(FourCC("legc"));
    SCSpatialSettings sp{FourCC("jpeg"), nullptr, 32, 512};
    SCSetInfo(in.ci, kSCSpatialSettingsType, &sp);
    const bool plain = offered();
    sp.codecType = FourCC("lgcy");
    SCSetInfo(in.ci, kSCSpatialSettingsType, &sp);
    const bool selected = offered();
    sp.codecType = FourCC("jpeg");
    SCSetInfo(in.ci, kSCSpatialSettingsType, &sp);
    VYSetFrameworkPreference(FourCC("legc"), 1);
    const bool enabled = offered();
    VYRemoveFrameworkPreference(FourCC("legc"));
    UnregisterComponent(c);
    EXPECT_FALSE(plain);
    EXPECT_TRUE(selected);
    EXPECT_TRUE(enabled);
}

}  // namespace
