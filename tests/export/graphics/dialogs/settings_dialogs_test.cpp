// The format exporters' settings dialogs driven by a responder that acts as the person would (sets a
// control, types into a field, answers an item) and looks at the dialog between rounds: the depth pop-ups
// both ways, Cancel changing nothing, the JPEG dialog's don't-recompress and size-limit rules, TIFF's Exif
// rule, PNG's filter pop-up, and the JPEG 2000 dialog's lossless, size and slider interplay.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bundle/bundle.h"
#include "export/graphics/jp2/jp2_exporter.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/ui_services.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// One round: set item's control to value (when >= 0) or its text (when given), then answer item.
struct Step {
    SInt16 item;
    SInt16 value = -1;
    const char* text = nullptr;
};
struct Person {
    explicit Person(std::vector<Step> s, std::function<void(DialogRef, size_t)> l = {})
        : steps(std::move(s)), look(std::move(l)) {}
    std::vector<Step> steps;
    std::function<void(DialogRef, size_t)> look;  // before each round, with the round's number from 0
    size_t next = 0;
};

SInt16 Respond(DialogRef d, RefConType refCon) {
    auto* p = reinterpret_cast<Person*>(refCon);
    if (p->look) p->look(d, p->next);
    if (p->next >= p->steps.size()) return 2;
    const Step& s = p->steps[p->next++];
    VYControlHandle c = nullptr;
    if (s.value >= 0 && GetDialogItemAsControl(d, s.item, &c) == kErrNone) SetControlValue(c, s.value);
    if (s.text != nullptr) {
        Str255 t{};
        t[0] = static_cast<UInt8>(std::strlen(s.text));
        std::memcpy(t + 1, s.text, t[0]);
        VYSetDialogItemText(d, s.item, t);
    }
    return s.item;
}

SInt16 Value(DialogRef d, SInt16 item) {
    VYControlHandle c = nullptr;
    return GetDialogItemAsControl(d, item, &c) == kErrNone ? GetControlValue(c) : -1;
}
bool Active(DialogRef d, SInt16 item) {
    VYControlHandle c = nullptr;
    return GetDialogItemAsControl(d, item, &c) == kErrNone && IsControlActive(c);
}
std::string Text(DialogRef d, SInt16 item) {
    Str255 t{};
    VYGetDialogItemText(d, item, t);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

class SettingsDialogs : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VistrelInitialize(), kErrNone); }
    void TearDown() override {
        VYSetDialogResponder(nullptr, 0);
        CloseComponent(e);
    }
    void Open(OSType subType) {
        CloseComponent(e);
        e = nullptr;
        ASSERT_EQ(OpenADefaultComponent(FourCC("grex"), subType, &e), kErrNone);
    }
    VYStatus Run(Person& p) {
        VYSetDialogResponder(Respond, reinterpret_cast<RefConType>(&p));
        const VYStatus err = GraphicsExportRequestSettings(e, nullptr, nullptr);
        VYSetDialogResponder(nullptr, 0);
        return err;
    }
    std::vector<UInt8> Settings() {
        VYAtomContainer c = nullptr;
        EXPECT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &c), kErrNone);
        std::vector<UInt8> bytes(*c, *c + GetHandleSize(c));
        VYDisposeAtomContainer(c);
        return bytes;
    }
    std::string SettingsText() {
        Handle h = nullptr;
        EXPECT_EQ(GraphicsExportGetSettingsAsText(e, &h), kErrNone);
        std::string s(*h, static_cast<size_t>(GetHandleSize(h)));
        DisposeHandle(h);
        return s;
    }
    SInt32 Depth() {
        SInt32 d = -1;
        EXPECT_EQ(GraphicsExportGetDepth(e, &d), kErrNone);
        return d;
    }
    ComponentInstance e = nullptr;
};

// Each depth pop-up: choosing an item stores its depth, a depth shows its item (or the one it is shown
// as), item 1 stores 0 and depth 0 shows item 1.
TEST_F(SettingsDialogs, DepthPopUpsBothWays) {
    struct Row {
        SInt16 item;
        SInt32 depth;
    };
    struct Case {
        OSType subType;
        SInt16 popUp;
        std::vector<Row> rows;
        std::vector<Row> shownAs;
    } cases[] = {
        {FourCC("TIFF"), 3, {{3, 1}, {4, 34}, {5, 2}, {6, 36}, {7, 4}, {8, 40}, {9, 8}, {10, 24}, {11, 32}}, {{3, 33}}},
        {FourCC("PNGf"), 3, {{3, 1}, {4, 34}, {5, 2}, {6, 36}, {7, 4}, {8, 40}, {9, 8}, {10, 24}, {11, 32}}, {{3, 33}}},
        {FourCC("BMPf"), 3, {{3, 1}, {4, 36}, {5, 4}, {6, 40}, {7, 8}, {8, 24}}, {{8, 32}}},
        {FourCC("8BPS"), 3, {{3, 40}, {4, 8}, {5, 24}, {6, 32}}, {}},
        {FourCC("TPIC"), 3, {{3, 40}, {4, 8}, {5, 16}, {6, 24}, {7, 32}}, {}},
        {FourCC("JPEG"), 4, {{3, 40}, {4, 24}}, {}},
        {FourCC("jp2 "), 3, {{3, 40}, {4, 24}, {5, 32}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&c.subType), 4));
        Open(c.subType);
        for (const Row& r : c.rows) {
            Person choose{{{c.popUp, r.item}, {1}}};
            ASSERT_EQ(Run(choose), kErrNone);
            EXPECT_EQ(Depth(), r.depth) << "item " << r.item;
        }
        std::vector<Row> shown = c.rows;
        shown.insert(shown.end(), c.shownAs.begin(), c.shownAs.end());
        shown.push_back({1, 0});
        for (const Row& r : shown) {
            ASSERT_EQ(GraphicsExportSetDepth(e, r.depth), kErrNone) << r.depth;
            SInt16 seen = -1;
            Person look{{{2}}, [&](DialogRef d, size_t) { seen = Value(d, c.popUp); }};
            EXPECT_EQ(Run(look), kErrUserCanceled);
            EXPECT_EQ(seen, r.item) << "depth " << r.depth;
            EXPECT_EQ(Depth(), r.depth) << "Cancel keeps it";
        }
        // An item without a depth stores 0.
        ASSERT_EQ(GraphicsExportSetDepth(e, c.rows.back().depth), kErrNone);
        Person none{{{c.popUp, 1}, {1}}};
        ASSERT_EQ(Run(none), kErrNone);
        EXPECT_EQ(Depth(), 0);
    }
    // JPEG 2000 shows a depth of 8, which only its settings can carry (the setter refuses it), as item 3.
    Open(FourCC("jp2 "));
    VYAtomContainer c = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &c), kErrNone);
    const VYAtom video = VYFindChildByID(c, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
    const VYAtom spatial = VYFindChildByID(c, video, FourCC("sptl"), 1, nullptr);
    UInt8 sptl[14];
    ASSERT_EQ(VYCopyAtomDataToPtr(c, spatial, false, 14, sptl, nullptr), kErrNone);
    StoreBE16(sptl + 8, 8);
    ASSERT_EQ(VYSetAtomData(c, spatial, 14, sptl), kErrNone);
    ASSERT_EQ(GraphicsExportSetSettingsFromAtomContainer(e, c), kErrNone);
    VYDisposeAtomContainer(c);
    ASSERT_EQ(Depth(), 8);
    SInt16 seen = -1;
    Person look{{{2}}, [&](DialogRef d, size_t) { seen = Value(d, 3); }};
    EXPECT_EQ(Run(look), kErrUserCanceled);
    EXPECT_EQ(seen, 3);
}

// Every control changed, then Cancel: the settings are what they were, byte for byte.
TEST_F(SettingsDialogs, CancelChangesNothing) {
    struct Case {
        OSType subType;
        std::vector<Step> steps;
    } cases[] = {
        {FourCC("TIFF"), {{3, 9}, {4}, {6, 1}, {2}}},
        {FourCC("PNGf"), {{3, 10}, {4}, {6, 5}, {2}}},
        {FourCC("BMPf"), {{3, 3}, {2}}},
        {FourCC("8BPS"), {{3, 4}, {2}}},
        {FourCC("TPIC"), {{3, 5}, {2}}},
        {FourCC("JPEG"), {{4, 3}, {5, 100}, {6}, {7, -1, "1234"}, {2}}},
        {FourCC("jp2 "), {{3, 5}, {4, 300}, {12, 3}, {13}, {14}, {15, -1, "777"}, {2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(&c.subType), 4));
        Open(c.subType);
        const std::vector<UInt8> before = Settings();
        Person p{c.steps};
        EXPECT_EQ(Run(p), kErrUserCanceled);
        EXPECT_EQ(p.next, c.steps.size()) << "every step answered";
        EXPECT_EQ(Settings(), before);
    }
}

// The JPEG dialog: the don't-recompress box dimmed and off for a world input (confirming stores it off);
// for a JPEG input it is on as set and dims depth, quality and limit while on; typing a size turns the
// limit on, which OK stores only while the box is on; the slider stores its quality; the grey box is drawn.
TEST_F(SettingsDialogs, JPEGDialogRules) {
    Open(FourCC("JPEG"));
    const Rect bounds{0, 0, 8, 8};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    ASSERT_EQ(GraphicsExportSetInputGWorld(e, world), kErrNone);
    ASSERT_EQ(GraphicsExportSetDontRecompress(e, true), kErrNone);
    bool boxActive = true, boxOn = true, greyBox = false;
    Person world1{{{1}}, [&](DialogRef d, size_t) {
                      boxActive = Active(d, 3);
                      boxOn = Value(d, 3) == 1;
                      VYClearDrawnRecords();
                      DrawDialog(d);
                      Rect r{};
                      VYGetDialogItem(d, 9, nullptr, &r, nullptr);
                      for (const VYDrawnRecord& rec : VYGetDrawnRecords())
                          if (rec.kind == VYDrawnRecord::kGrayFrame && std::memcmp(&rec.box, &r, sizeof r) == 0)
                              greyBox = true;
                  }};
    ASSERT_EQ(Run(world1), kErrNone);
    EXPECT_FALSE(boxActive);
    EXPECT_FALSE(boxOn);
    EXPECT_TRUE(greyBox) << "item 9 drawn as a grey box";
    Boolean flag = true;
    ASSERT_EQ(GraphicsExportGetDontRecompress(e, &flag), kErrNone);
    EXPECT_FALSE(flag);

    // A JPEG given as a pointer can be copied.
    const std::vector<UInt8> jpeg = ReadBinaryFile(TestDataPath("/graphicsexport/small.jpg"));
    ImageDescriptionFields f{};
    f.cType = FourCC("jpeg");
    f.width = 240;
    f.height = 180;
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    f.dataSize = static_cast<int32_t>(jpeg.size());
    ImageDescriptionHandle desc = nullptr;
    ASSERT_EQ(NewImageDescription(f, &desc), kErrNone);
    ASSERT_EQ(GraphicsExportSetInputPtr(e, reinterpret_cast<Ptr>(const_cast<UInt8*>(jpeg.data())),
                                        static_cast<UInt32>(jpeg.size()), desc),
              kErrNone);
    ASSERT_EQ(GraphicsExportSetDontRecompress(e, true), kErrNone);
    std::vector<std::vector<bool>> seen;
    Person copy{{{3}, {1}}, [&](DialogRef d, size_t) {
                    seen.push_back({Active(d, 3), Value(d, 3) == 1, Active(d, 4), Active(d, 5), Active(d, 6)});
                }};
    ASSERT_EQ(Run(copy), kErrNone);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::vector<bool>{true, true, false, false, false}));
    EXPECT_EQ(seen[1], (std::vector<bool>{true, false, true, true, true}));
    ASSERT_EQ(GraphicsExportGetDontRecompress(e, &flag), kErrNone);
    EXPECT_FALSE(flag);

    // Typing a size turns the limit on; OK stores it.
    SInt16 limitAfterTyping = -1;
    Person typed{{{7, -1, "5000"}, {5, 300}, {1}}, [&](DialogRef d, size_t round) {
                     if (round == 1) limitAfterTyping = Value(d, 6);
                 }};
    ASSERT_EQ(Run(typed), kErrNone);
    EXPECT_EQ(limitAfterTyping, 1);
    UInt32 size = 0;
    ASSERT_EQ(GraphicsExportGetTargetDataSize(e, &size), kErrNone);
    EXPECT_EQ(size, 5000u);
    CodecQ quality = 0;
    ASSERT_EQ(GraphicsExportGetCompressionQuality(e, &quality), kErrNone);
    EXPECT_EQ(quality, 300u);
    // The field opens with the size, all of it selected; the box turned off again: OK stores 0.
    std::string field;
    SInt16 start = -1, end = -1;
    Person off{{{7, -1, "8000"}, {6}, {1}}, [&](DialogRef d, size_t round) {
                   if (round == 0) {
                       field = Text(d, 7);
                       VYGetDialogItemSelection(d, 7, &start, &end);
                   }
               }};
    ASSERT_EQ(Run(off), kErrNone);
    EXPECT_EQ(field, "5000");
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 4);
    ASSERT_EQ(GraphicsExportGetTargetDataSize(e, &size), kErrNone);
    EXPECT_EQ(size, 0u);
    DisposeHandle(desc);
    DisposeGWorld(world);
}

// TIFF: the byte-order box and the compression pop-up reach the settings; with Exif on, OK stores 24 bits
// and no compression whatever the pop-ups show.
TEST_F(SettingsDialogs, TIFFByteOrderCompressionAndExif) {
    Open(FourCC("TIFF"));
    Person p{{{4}, {6, 2}, {3, 9}, {1}}};
    ASSERT_EQ(Run(p), kErrNone);
    EXPECT_NE(SettingsText().find("little-endian"), std::string::npos) << SettingsText();
    SInt32 method = 0;
    ASSERT_EQ(GraphicsExportGetCompressionMethod(e, &method), kErrNone);
    EXPECT_EQ(method, 32773);
    EXPECT_EQ(Depth(), 8);
    Person none{{{6, 1}, {1}}};
    ASSERT_EQ(Run(none), kErrNone);
    ASSERT_EQ(GraphicsExportGetCompressionMethod(e, &method), kErrNone);
    EXPECT_EQ(method, 1);

    ASSERT_EQ(GraphicsExportSetExifEnabled(e, true), kErrNone);
    Person exif{{{3, 11}, {6, 2}, {1}}};
    ASSERT_EQ(Run(exif), kErrNone);
    EXPECT_EQ(Depth(), 24);
    ASSERT_EQ(GraphicsExportGetCompressionMethod(e, &method), kErrNone);
    EXPECT_EQ(method, 1);
}

// PNG: the interlace box toggles Adam7; the filter pop-up's items 3-7 are filters 0-4, 8 'aflt', others
// 'bflt', and each filter shows its item again.
TEST_F(SettingsDialogs, PNGInterlaceAndFilter) {
    Open(FourCC("PNGf"));
    struct Row {
        SInt16 item;
        const char* text;  // the settings text's filter line
        SInt16 shown;
    } rows[] = {{3, "Filter: None", 3},  {4, "Filter: Sub", 4},      {5, "Filter: Up", 5}, {6, "Filter: Average", 6},
                {7, "Filter: Paeth", 7}, {8, "Filter: Adaptive", 8}, {1, "Filter: Best", 1}};
    for (const Row& r : rows) {
        Person choose{{{6, r.item}, {1}}};
        ASSERT_EQ(Run(choose), kErrNone);
        EXPECT_NE(SettingsText().find(r.text), std::string::npos) << r.item << ": " << SettingsText();
        SInt16 seen = -1;
        Person look{{{2}}, [&](DialogRef d, size_t) { seen = Value(d, 6); }};
        EXPECT_EQ(Run(look), kErrUserCanceled);
        EXPECT_EQ(seen, r.shown);
    }
    Person interlace{{{4}, {1}}};
    ASSERT_EQ(Run(interlace), kErrNone);
    UInt32 style = 0;
    ASSERT_EQ(GraphicsExportGetInterlaceStyle(e, &style), kErrNone);
    EXPECT_EQ(style, 1u);
    Person again{{{4}, {1}}};
    ASSERT_EQ(Run(again), kErrNone);
    ASSERT_EQ(GraphicsExportGetInterlaceStyle(e, &style), kErrNone);
    EXPECT_EQ(style, 0u);
}

// JPEG 2000: lossless moves the slider to 1024 and drops the limit; the limit moves it to 512 and turns
// lossless off; the slider at 1024 is lossless; OK stores the pop-ups, the slider, the size and the method.
TEST_F(SettingsDialogs, JPEG2000Interplay) {
    Open(FourCC("jp2 "));
    ASSERT_EQ(GraphicsExportSetTargetDataSize(e, 4000), kErrNone);
    struct Seen {
        SInt16 slider, lossless, limit;
        bool fieldActive;
        std::string field;
    };
    std::vector<Seen> seen;
    const auto look = [&](DialogRef d, size_t) {
        seen.push_back({Value(d, 4), Value(d, 13), Value(d, 14), Active(d, 15), Text(d, 15)});
    };
    Person p{{{13}, {14}, {15, -1, "9000"}, {4, 1024}, {14}, {15, -1, "12000"}, {3, 5}, {12, 3}, {1}}, look};
    ASSERT_EQ(Run(p), kErrNone);
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen[0].limit, 1);  // the size set opens with the limit on and its number
    EXPECT_EQ(seen[0].field, "4000");
    EXPECT_TRUE(seen[0].fieldActive);
    // After lossless: slider 1024, limit off, the field empty and dimmed.
    EXPECT_EQ(seen[1].slider, 1024);
    EXPECT_EQ(seen[1].lossless, 1);
    EXPECT_EQ(seen[1].limit, 0);
    EXPECT_FALSE(seen[1].fieldActive);
    EXPECT_EQ(seen[1].field, "");
    // After the limit: slider 512, lossless off, the field active.
    EXPECT_EQ(seen[2].slider, 512);
    EXPECT_EQ(seen[2].lossless, 0);
    EXPECT_EQ(seen[2].limit, 1);
    EXPECT_TRUE(seen[2].fieldActive);
    // The slider at 1024: lossless, the limit dropped.
    EXPECT_EQ(seen[4].lossless, 1);
    EXPECT_EQ(seen[4].limit, 0);
    EXPECT_FALSE(seen[4].fieldActive);
    EXPECT_EQ(Depth(), 32);
    SInt32 method = -1, option = -1;
    ASSERT_EQ(GraphicsExportGetCompressionMethod(e, &method), kErrNone);
    EXPECT_EQ(method, 1) << "the limit turned lossless off";
    CodecQ quality = 0;
    ASSERT_EQ(GraphicsExportGetCompressionQuality(e, &quality), kErrNone);
    EXPECT_EQ(quality, 512u);
    UInt32 size = 0;
    ASSERT_EQ(GraphicsExportGetTargetDataSize(e, &size), kErrNone);
    EXPECT_EQ(size, 12000u);
    VYAtomContainer c = nullptr;
    ASSERT_EQ(GraphicsExportGetSettingsAsAtomContainer(e, &c), kErrNone);
    const VYAtom video = VYFindChildByID(c, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
    const VYAtom a = VYFindChildByID(c, video, FourCC("jp2p"), 1, nullptr);
    ASSERT_NE(a, 0);
    UInt8 four[4];
    ASSERT_EQ(VYCopyAtomDataToPtr(c, a, false, 4, four, nullptr), kErrNone);
    option = static_cast<SInt32>(LoadBE32(four));
    EXPECT_EQ(option, 2) << "pop-up item 3";
    VYDisposeAtomContainer(c);

    // Lossless confirmed: method 0, quality 1024, no size.
    Person lossless{{{13}, {1}}};
    ASSERT_EQ(Run(lossless), kErrNone);
    ASSERT_EQ(GraphicsExportGetCompressionMethod(e, &method), kErrNone);
    EXPECT_EQ(method, 0);
    ASSERT_EQ(GraphicsExportGetCompressionQuality(e, &quality), kErrNone);
    EXPECT_EQ(quality, 1024u);
    ASSERT_EQ(GraphicsExportGetTargetDataSize(e, &size), kErrNone);
    EXPECT_EQ(size, 0u);

    // The same exporter without its dialog resource: -192, nothing changed.
    ComponentRegistration bare = kJP2GraphicsExporterRegistration;
    bare.description.componentSubType = FourCC("tJ2x");
    bare.resources = bare.resources.first(1);  // the 'mime' resource alone
    Component registered = RegisterComponentWithEntry(bare);
    ASSERT_NE(registered, nullptr);
    Open(FourCC("tJ2x"));
    const std::vector<UInt8> before = Settings();
    Person any{{{13}, {1}}};
    EXPECT_EQ(Run(any), kErrResNotFound);
    EXPECT_EQ(any.next, 0u) << "no dialog was shown";
    EXPECT_EQ(Settings(), before);
    CloseComponent(e);
    e = nullptr;
    UnregisterComponent(registered);
}

}  // namespace
