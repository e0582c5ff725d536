// The PNG compressor's settings dialog and panel, run headless by a responder in place of the person: OK
// stores the items' values in the instance and the caller's handle, Cancel (and no responder at all)
// leaves the settings as they were; the caller's filter is asked through the dialog; the filter menu is in
// the menu list only between DITLInstall and DITLRemove; the panel's item list; the item calls on a host's
// dialog with the panel appended after its own items.
#include <gtest/gtest.h>

#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/png/png_compress_routines.h"
#include "codecs/image/png/png_compressor.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/png_encode_fixture.h"

namespace {

using namespace png_test;

class PNGDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("imco"), FourCC("png "), &codec_));
    }
    void TearDown() override {
        VYSetDialogResponder(nullptr, 0);
        CloseComponent(codec_);
    }
    void Read(ComponentInstance codec, uint32_t* interlace, OSType* filter) {
        Handle h = NewHandle(0);
        ASSERT_EQ(kErrNone, ImageCodecGetSettings(codec, h));
        ASSERT_EQ(kErrNone, extractPNGSettings(h, interlace, filter, nullptr));
        DisposeHandle(h);
    }
    ComponentInstance codec_ = nullptr;
};

// A person at the dialog: clicks the items listed (setting the pop-up to `popUp` first), menu -19127
// noted as there or not at each round.
struct Person {
    std::vector<SInt16> clicks;
    SInt16 popUp = 0;
    size_t next = 0;
    int roundsWithMenu = 0, rounds = 0;
    static SInt16 Answer(DialogRef dialog, RefConType refCon) {
        auto* p = reinterpret_cast<Person*>(refCon);
        ++p->rounds;
        p->roundsWithMenu += GetMenuHandle(kPNGFilterMenuID) != nullptr;
        if (p->popUp) {
            VYControlHandle c = nullptr;
            if (GetDialogItemAsControl(dialog, 4, &c) == kErrNone) SetControlValue(c, p->popUp);
        }
        return p->next < p->clicks.size() ? p->clicks[p->next++] : 0;
    }
};

TEST_F(PNGDialogTest, OkStoresCancelRestores) {
    struct Case {
        std::vector<SInt16> clicks;
        SInt16 popUp;
        bool responder;
        uint32_t interlace;
        OSType filter;
        bool handleWritten;
    };
    const Case cases[] = {
        {{3, 1}, 8, true, 1, FourCC("aflt"), true},  // check the box, choose Adaptive, OK
        {{3, 3, 1}, 6, true, 0, 3, true},            // the box twice, Average, OK
        {{4, 1}, 2, true, 0, FourCC("bflt"), true},  // item 2 of the menu stands for no setting: best
        {{3, 2}, 8, true, 0, 4, false},              // Cancel keeps what was there
        {{}, 0, false, 0, 4, false},                 // no responder: Cancel
    };
    for (const Case& c : cases) {
        Handle start = SettingsOf({{FourCC("ilac"), BE32Bytes(0)}, {FourCC("pngf"), BE32Bytes(4)}});
        ASSERT_EQ(kErrNone, ImageCodecSetSettings(codec_, start));
        Person person{c.clicks, c.popUp};
        if (c.responder) VYSetDialogResponder(&Person::Answer, reinterpret_cast<RefConType>(&person));
        Handle out = NewHandle(0);
        ASSERT_EQ(kErrNone, ImageCodecRequestSettings(codec_, out, nullptr, nullptr));
        VYSetDialogResponder(nullptr, 0);
        uint32_t interlace = 9;
        OSType filter = 9;
        Read(codec_, &interlace, &filter);
        EXPECT_EQ(c.interlace, interlace);
        EXPECT_EQ(c.filter, filter);
        EXPECT_EQ(c.handleWritten, GetHandleSize(out) > 0);
        if (c.handleWritten) {
            uint32_t i = 9;
            OSType f = 9;
            ASSERT_EQ(kErrNone, extractPNGSettings(out, &i, &f, nullptr));
            EXPECT_EQ(c.interlace, i);
            EXPECT_EQ(c.filter, f);
        }
        EXPECT_EQ(person.rounds, person.roundsWithMenu);  // the menu is there while the dialog runs
        EXPECT_EQ(nullptr, GetMenuHandle(kPNGFilterMenuID));
        DisposeHandle(out);
        DisposeHandle(start);
    }
}

// The settings handed in are what the dialog starts from.
TEST_F(PNGDialogTest, StartsFromTheSettingsGiven) {
    Handle given = SettingsOf({{FourCC("ilac"), BE32Bytes(1)}, {FourCC("pngf"), BE32Bytes(2)}});
    Person person{{1}};
    VYSetDialogResponder(&Person::Answer, reinterpret_cast<RefConType>(&person));
    ASSERT_EQ(kErrNone, ImageCodecRequestSettings(codec_, given, nullptr, nullptr));
    uint32_t interlace = 9;
    OSType filter = 9;
    Read(codec_, &interlace, &filter);
    EXPECT_EQ(1u, interlace);
    EXPECT_EQ(2u, filter);
    DisposeHandle(given);
}

int gFilterCalls = 0;
Boolean CallersFilter(DialogRef dialog, EventRecord*, int16_t* itemHit) {
    ++gFilterCalls;
    VYControlHandle box = nullptr;
    if (GetDialogItemAsControl(dialog, 3, &box) == kErrNone) SetControlValue(box, 1);
    *itemHit = 1;
    return true;
}

TEST_F(PNGDialogTest, CallersFilterIsAsked) {
    gFilterCalls = 0;
    Handle out = NewHandle(0);
    ASSERT_EQ(kErrNone, ImageCodecRequestSettings(codec_, out, nullptr, &CallersFilter));
    EXPECT_EQ(1, gFilterCalls);
    uint32_t interlace = 9;
    OSType filter = 9;
    Read(codec_, &interlace, &filter);
    EXPECT_EQ(1u, interlace);
    DisposeHandle(out);
}

// A responder that never ends the dialog: it is cancelled after a bounded number of rounds.
TEST_F(PNGDialogTest, EndlessResponderCancels) {
    Person person{};
    VYSetDialogResponder(&Person::Answer, reinterpret_cast<RefConType>(&person));
    Handle out = NewHandle(0);
    ASSERT_EQ(kErrNone, ImageCodecRequestSettings(codec_, out, nullptr, nullptr));
    EXPECT_EQ(0, GetHandleSize(out));
    EXPECT_GT(person.rounds, 1);
    DisposeHandle(out);
}

TEST_F(PNGDialogTest, PanelOnAHostsDialog) {
    Handle ditl = nullptr;
    Point other{100, 100};
    EXPECT_EQ(static_cast<VYStatus>(0x80008002), ImageCodecGetDITLForSize(codec_, &ditl, &other));
    Point smallest{-1, -1};
    ASSERT_EQ(kErrNone, ImageCodecGetDITLForSize(codec_, &ditl, &smallest));
    ASSERT_NE(nullptr, ditl);
    // The host's dialog: two items of its own (here a copy of the panel's), then the panel as items 3 and 4.
    DialogRef dialog = VYNewDialogFromItems(ditl);
    ASSERT_NE(nullptr, dialog);
    ASSERT_EQ(2, CountDITL(dialog));
    ASSERT_EQ(kErrNone, AppendDITL(dialog, ditl));
    ASSERT_EQ(4, CountDITL(dialog));
    const int16_t offset = 2;
    Handle start = SettingsOf({{FourCC("ilac"), BE32Bytes(1)}, {FourCC("pngf"), BE32Bytes(FourCC("aflt"))}});
    ASSERT_EQ(kErrNone, ImageCodecSetSettings(codec_, start));
    DisposeHandle(start);
    EXPECT_EQ(nullptr, GetMenuHandle(kPNGFilterMenuID));
    ASSERT_EQ(kErrNone, ImageCodecDITLInstall(codec_, dialog, offset));
    ASSERT_NE(nullptr, GetMenuHandle(kPNGFilterMenuID));
    VYControlHandle box = nullptr, popUp = nullptr;
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(dialog, offset + 1, &box));
    ASSERT_EQ(kErrNone, GetDialogItemAsControl(dialog, offset + 2, &popUp));
    EXPECT_EQ(1, GetControlValue(box));
    EXPECT_EQ(8, GetControlValue(popUp));
    EXPECT_EQ(kPNGFilterMenuID, GetControlPopupMenuID(popUp));
    EXPECT_EQ(8, CountMenuItems(GetControlPopupMenuHandle(popUp)));
    Boolean handled = true;
    int16_t hit = 0;
    EXPECT_EQ(kErrNone, ImageCodecDITLEvent(codec_, dialog, offset, nullptr, &hit, &handled));
    EXPECT_FALSE(handled);
    EXPECT_EQ(kErrNone, ImageCodecDITLItem(codec_, dialog, offset, offset + 1));  // toggles the box
    EXPECT_EQ(0, GetControlValue(box));
    EXPECT_EQ(kErrNone, ImageCodecDITLItem(codec_, dialog, offset, offset + 2));  // nothing
    EXPECT_EQ(0, GetControlValue(box));
    SetControlValue(popUp, 7);  // Paeth
    Boolean ok = false;
    EXPECT_EQ(kErrNone, ImageCodecDITLValidateInput(codec_, &ok));
    EXPECT_TRUE(ok);
    ASSERT_EQ(kErrNone, ImageCodecDITLRemove(codec_, dialog, offset));
    EXPECT_EQ(nullptr, GetMenuHandle(kPNGFilterMenuID));
    EXPECT_EQ(nullptr, GetControlPopupMenuHandle(popUp));
    EXPECT_EQ(0, GetControlPopupMenuID(popUp));
    uint32_t interlace = 9;
    OSType filter = 9;
    Read(codec_, &interlace, &filter);
    EXPECT_EQ(0u, interlace);
    EXPECT_EQ(4u, filter);
    VYCloseDialog(dialog);
    DisposeHandle(ditl);
}

}  // namespace
