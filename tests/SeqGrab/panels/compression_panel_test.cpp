// The sound compression panel on sound channels over virtual sound input drivers: the types the device
// and the system's compressors offer, each listed once, compressors kept out by their 'snfo' flags,
// names from the compressors or the panel's strings, a refused choice, the item lists and settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SeqGrab/panels/sound/sg_sound_panels.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/sound/sound_input.h"
#include "tests/support/sg_fixture.h"

namespace {

// Refuses whatever it is asked. The codecs below need to be found by type and have their name and
// 'snfo' read, not to convert sound.
VYStatus NothingDispatch(ComponentParameters*, void*) { return kErrBadComponentSelector; }

// A compressor and its decompressor of one subtype, the compressor with a public 'snfo' whose second
// word is `flags`.
struct TestCodec {
    // The 'snfo' is eight bytes, a zero word and then the flags, both big-endian. It is a member,
    // so the bytes the resource points to last as long as the registration, which the destructor
    // ends.
    TestCodec(OSType subType, UInt32 flags, const char* name) {
        StoreBE32(snfo, 0);
        StoreBE32(snfo + 4, flags);
        const ComponentResourceSpec res[] = {{FourCC("snfo"), 1, snfo, sizeof snfo, true}};
        ComponentRegistration c{{kSoundCompressorComponentType, subType, FourCC("test"), 0, 0}, NothingDispatch, name,
                                "", 1};
        c.resources = res;
        compressor = RegisterComponentWithEntry(c);
        // The decompressor gets no 'snfo'; the flags under test are the compressor's.
        ComponentRegistration d{{kSoundDecompressorComponentType, subType, FourCC("test"), 0, 0}, NothingDispatch,
                                name, "", 1};
        decompressor = RegisterComponentWithEntry(d);
    }
    ~TestCodec() {
        UnregisterComponent(compressor);
        UnregisterComponent(decompressor);
    }
    uint8_t snfo[8];
    Component compressor = nullptr, decompressor = nullptr;
};

class CompressionPanel : public SGFixture {
  protected:
    // Takes things down in the reverse of the order they were set up: the panel leaves the dialog
    // while both exist, then the panel, the dialog and the channel go, then the grabber's fixture.
    // The virtual inputs go last, when no channel uses a driver any more. The null checks cover
    // tests that never install the panel or stop early.
    void TearDown() override {
        if (panel) {
            if (dialog) SGPanelRemove(panel, sound, dialog, 0);
            CloseComponent(panel);
        }
        if (dialog) VYCloseDialog(dialog);
        if (sound) SGDisposeChannel(grabber, sound);
        SGFixture::TearDown();
        VYRemoveVirtualSoundInputs();
    }
    // The driver has to exist before the sound channel is made on it. A failed ASSERT ends this
    // method alone and leaves panel null, which TearDown allows for.
    void Open(const std::string& driverText) {
        ASSERT_EQ(VYAddVirtualSoundInput("classic:" + driverText + ",stepped=1"), kErrNone);
        ASSERT_EQ(StatusOf(SGNewChannel(grabber, FourCC("soun"), &sound)), kErrNone);
        // The zero flags and mask accept a component with whatever flags; type, subtype and 'scmp'
        // pick the panel.
        ComponentDescription looking{kSeqGrabPanelType, FourCC("soun"), FourCC("scmp"), 0, 0};
        Component c = FindNextComponent(nullptr, &looking);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(OpenAComponent(c, &panel), kErrNone);
    }
    // The dialog is built from the panel's own item list, and the panel is installed into it
    // afterwards, since installing needs the items to be there. Call Open first.
    void Install() {
        Handle items = nullptr;
        ASSERT_EQ(StatusOf(SGPanelGetDitl(panel, &items)), kErrNone);
        dialog = VYNewDialogFromItems(items);
        DisposeHandle(items);
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(StatusOf(SGPanelInstall(panel, sound, dialog, 0)), kErrNone);
    }
    VYControlHandle Item(SInt16 n) {
        VYControlHandle c = nullptr;
        GetDialogItemAsControl(dialog, n, &c);
        return c;
    }
    // Item 2 is the popup with the types. Menu items count from 1, so names[0] is menu item 1. The
    // texts are Pascal strings: t[0] is the length and the characters start at t[1].
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        VYMenuHandle menu = GetControlPopupMenuHandle(Item(2));
        for (SInt16 k = 1; menu && k <= CountMenuItems(menu); ++k) {
            Str255 t{};
            GetMenuItemText(menu, k, t);
            out.push_back(std::string(reinterpret_cast<const char*>(t + 1), t[0]));
        }
        return out;
    }
    // Asks the registered component for its name, so the tests need not spell out the names of the
    // system's codecs. A zero manufacturer matches any. The length byte goes through uint8_t, as a
    // plain char may be signed and turn a length above 127 negative.
    static std::string ComponentName(OSType type, OSType subType) {
        ComponentDescription looking{type, subType, 0, 0, 0};
        Component c = FindNextComponent(nullptr, &looking);
        Handle name = NewHandle(0);
        GetComponentInfo(c, nullptr, name, nullptr, nullptr);
        std::string s(*name + 1, static_cast<size_t>(static_cast<uint8_t>(**name)));
        DisposeHandle(name);
        return s;
    }
    OSType ChannelType() {
        int16_t size = 0, channels = 0;
        OSType type = 0;
        SGGetSoundInputParameters(sound, &size, &channels, &type);
        return type;
    }

    SGChannel sound = nullptr;
    ComponentInstance panel = nullptr;
    DialogRef dialog = nullptr;
};

TEST_F(CompressionPanel, TypesOnceNamedAndHidden) {
    // The codecs are registered before the panel is installed, so they are there when its menu is
    // filled. 'Tst0' is also among the device's offers. 'Tst8' carries 8 | 1: it has the flag that
    // 'Tst1' is listed with, and is still kept out because of the 8.
    TestCodec shown(FourCC("Tst0"), 0, "Shown codec");
    TestCodec variable(FourCC("Tst2"), 2, "Variable codec");
    TestCodec rates(FourCC("Tst8"), 8 | 1, "Rate-changing codec");
    TestCodec system(FourCC("Tst1"), 1, "System codec");
    Open("tone:440@22050/1,offers=ORV3|ORV6|Tst0");
    Install();
    const std::vector<std::string> names = Names();
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "None");
    EXPECT_TRUE(VYIsMenuItemSeparator(GetControlPopupMenuHandle(Item(2)), 2));
    // The separator takes up a place in the menu, so it counts in names and in the control's
    // maximum, but it can't be chosen.
    EXPECT_FALSE(IsMenuItemEnabled(GetControlPopupMenuHandle(Item(2)), 2));
    auto count = [&](const std::string& n) { return std::count(names.begin(), names.end(), n); };
    // No compressor names the speech types: the panel's own strings do.
    EXPECT_EQ(count("Voice 3:1"), 1);
    EXPECT_EQ(count("Voice 6:1"), 1);
    // Offered by the device and by a compressor: once.
    EXPECT_EQ(count("Shown codec"), 1);
    EXPECT_EQ(count(ComponentName(kSoundCompressorComponentType, FourCC("ima4"))), 1);
    // The system's compressors join the device's types; variable bit rate and rate changes keep one out.
    EXPECT_EQ(count("System codec"), 1);
    EXPECT_EQ(count("Variable codec"), 0);
    EXPECT_EQ(count("Rate-changing codec"), 0);
    EXPECT_EQ(GetControlMaximum(Item(2)), static_cast<SInt16>(names.size()));
    // Menu item 1 is "None", so a new channel shows as uncompressed.
    EXPECT_EQ(GetControlValue(Item(2)), 1);
}

TEST_F(CompressionPanel, ChoiceRefusedOrTaken) {
    Open("tone:440@22050/1,offers=ORV3");
    Install();
    const std::vector<std::string> names = Names();
    // Gives the one-based menu position of a name. A name that is not in the menu gives one past
    // the last item, names.size() + 1.
    const auto at = [&](const std::string& n) {
        return static_cast<SInt16>(std::find(names.begin(), names.end(), n) - names.begin() + 1);
    };
    // The channel has no compressor for the speech type: the previous type stays chosen.
    SetControlValue(Item(2), at("Voice 3:1"));
    // A popup choice is played in two steps: the control takes the new value, then the panel is
    // told that item 2 was hit and reads it.
    SGPanelItem(panel, sound, dialog, 0, 2);
    EXPECT_EQ(ChannelType(), FourCC("raw "));
    // The control was set to the speech type just before, so a value of 1 shows that the panel put
    // the earlier choice back after the channel refused.
    EXPECT_EQ(GetControlValue(Item(2)), 1);
    const std::string ima = ComponentName(kSoundCompressorComponentType, FourCC("ima4"));
    SetControlValue(Item(2), at(ima));
    SGPanelItem(panel, sound, dialog, 0, 2);
    EXPECT_EQ(ChannelType(), FourCC("ima4"));
    EXPECT_EQ(GetControlValue(Item(2)), at(ima));
    // Saved and restored; settings without 'scmp' keep the channel's type.
    UserData ud = nullptr;
    ASSERT_EQ(StatusOf(SGPanelGetSettings(panel, sound, &ud, 0)), kErrNone);
    // Moves the channel off 'ima4' between saving and restoring; otherwise the check below would
    // pass even if the settings did nothing.
    ASSERT_EQ(StatusOf(SGSetSoundInputParameters(sound, 0, 0, FourCC("NONE"))), kErrNone);
    EXPECT_EQ(StatusOf(SGPanelSetSettings(panel, sound, ud, 0)), kErrNone);
    EXPECT_EQ(ChannelType(), FourCC("ima4"));
    DisposeUserData(ud);
    // The variable is reused for a new, empty list, which must be accepted and leave 'ima4' in
    // place.
    ASSERT_EQ(NewUserData(&ud), kErrNone);
    EXPECT_EQ(StatusOf(SGPanelSetSettings(panel, sound, ud, 0)), kErrNone);
    EXPECT_EQ(ChannelType(), FourCC("ima4"));
    // A 'scmp' of the wrong size is refused.
    Handle bad = NewHandleClear(3);
    AddUserData(ud, bad, FourCC("scmp"));
    DisposeHandle(bad);
    // The item has 3 bytes where a type code takes 4.
    EXPECT_EQ(StatusOf(SGPanelSetSettings(panel, sound, ud, 0)), kErrParam);
    DisposeUserData(ud);
}

TEST_F(CompressionPanel, ItemListsAndTitle) {
    Open("tone:440@22050/1");
    Str255 title{};
    // This panel supplies no title of its own and answers with an error.
    EXPECT_EQ(StatusOf(SGPanelGetTitle(panel, title)), kErrParam);
    struct Case {
        SInt16 h, v;
        VYStatus status;
    };
    for (const Case& c : {Case{-1, -1, kErrNone}, Case{-2, -2, kErrNone}, Case{100, 80, kErrBadComponentSelector}}) {
        // A Point holds the vertical part first, so the case {100, 80} becomes v = 80, h = 100.
        Point size{c.v, c.h};
        Handle list = nullptr;
        EXPECT_EQ(StatusOf(SGPanelGetDITLForSize(panel, &list, &size)), c.status) << c.h;
        EXPECT_EQ(list != nullptr, c.status == kErrNone) << c.h;
        if (c.h == -2 && list) {
            Handle normal = nullptr;
            SGPanelGetDitl(panel, &normal);
            // Item lists are binary and may contain zero bytes, so the strings are built with
            // explicit lengths. The list given for -2 has to differ from the one SGPanelGetDitl
            // gives.
            EXPECT_NE(std::string(*list, static_cast<size_t>(GetHandleSize(list))),
                      std::string(*normal, static_cast<size_t>(GetHandleSize(normal))));
            DisposeHandle(normal);
        }
        DisposeHandle(list);
    }
}

}  // namespace
