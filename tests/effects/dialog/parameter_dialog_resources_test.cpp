// The standard parameter dialog's resources as the base effect component's resource file gives them: the
// dialog of its own window with its four items, the label and unit strings, and every kind's item list
// with the item kinds its roles need; and the colon text the dialog item routines take from them.
#include "effects/dialog/parameter_dialog_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/dialog_items.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/framework/effect_kit.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/files/resources.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"

namespace {

// Str255 text carries its length in byte 0 and its characters from byte 1, with no terminator, so
// the length must bound the copy: {5, 'A', 'n', 'g', 'l', 'e'} gives "Angle".
std::string Text(ConstStringPtr s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

class ParameterDialogResources : public ::testing::Test {
  protected:
    void SetUp() override {
        VistrelInitialize();
        const ComponentDescription want{kImageDecompressorComponentType, kBaseEffectSubType, 0, 0, 0};
        base = FindNextComponent(nullptr, &want);
        ASSERT_NE(base, nullptr);
        // Read before the component's file is opened, because TearDown needs the file that was
        // current until then.
        previous = CurResFile();
        file = OpenComponentResFile(base);
        ASSERT_GT(file, 0);
    }
    // googletest runs this even when an assertion stopped SetUp halfway, so the file is closed
    // only if the open gave a positive number.
    void TearDown() override {
        if (file > 0) CloseComponentResFile(file);
        UseResFile(previous);
    }
    // Dialog items count from 1. The kind is kept as stored, with no bit masked off, so the
    // comparisons below are against the resource's exact bytes.
    std::vector<uint8_t> Kinds(DialogRef dialog) {
        std::vector<uint8_t> kinds;
        for (SInt16 i = 1; i <= CountDITL(dialog); ++i) {
            uint8_t k = 0;
            VYGetDialogItem(dialog, i, &k, nullptr, nullptr);
            kinds.push_back(k);
        }
        return kinds;
    }
    Component base = nullptr;
    SInt16 previous = 0, file = 0;
};

TEST_F(ParameterDialogResources, OwnWindowAndEveryItemList) {
    DialogRef own = VYGetNewDialog(kVYParamDialogID, nullptr, reinterpret_cast<WindowRef>(-1), 23);
    ASSERT_NE(own, nullptr) << DialogError();
    EXPECT_EQ(Kinds(own), (std::vector<uint8_t>{kDialogItemButton, kDialogItemButton, kDialogItemUser, kDialogItemUser}));
    Rect area{}, preview{};
    VYGetDialogItem(own, kVYParamDialogArea, nullptr, &area, nullptr);
    VYGetDialogItem(own, kVYParamDialogPreview, nullptr, &preview, nullptr);
    EXPECT_LT(area.top, area.bottom);
    EXPECT_LE(area.right, preview.left) << "the preview beside the area";
    // The kinds stand in item order. The dialog code reaches items by their place in a list, so a
    // reordered list matters as much as a wrong kind.
    struct Case {
        SInt16 id;
        std::vector<uint8_t> kinds;
    } cases[] = {
        {kVYParamItemsText, {8, 16, 8, 16, 8}},
        {kVYParamItemsLine, {0}},
        {kVYParamItemsGroup, {0, 0, 0, 8}},
        {kVYParamItemsCheckBox, {5, 5}},
        {kVYParamItemsWell, {8, 0, 8, 0}},
        {kVYParamItemsSlider, {8, 9, 8, 9, 8}},
        {kVYParamItemsRadio, {6}},
        {kVYParamItemsPopUp, {7, 8, 7}},
        {kVYParamItemsStatic, {8}},
        {kVYParamItemsKnob, {8, 13, 16, 8, 13, 16, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Handle list = GetResource(FourCC("DITL"), c.id);
        ASSERT_NE(list, nullptr);
        // Appending adds behind what is there, so the count before tells where the new items
        // start. With the dialog's four items, the text list brings the count to 9, and dropping
        // the first 4 leaves its five kinds.
        const SInt16 before = CountDITL(own);
        ASSERT_EQ(AppendDITL(own, list), kErrNone);
        std::vector<uint8_t> kinds = Kinds(own);
        kinds.erase(kinds.begin(), kinds.begin() + before);
        EXPECT_EQ(kinds, c.kinds);
        // Takes off just what this round added, 9 - 4 = 5 items for the text list, so the next
        // list again starts behind the four.
        ShortenDITL(own, static_cast<SInt16>(CountDITL(own) - before));
    }
    VYCloseDialog(own);
}

TEST_F(ParameterDialogResources, LabelAndUnitStrings) {
    Str255 s;
    ASSERT_EQ(GetComponentIndString(base, s, kVYParamLabelStrings, kVYParamStringColon), kErrNone);
    EXPECT_EQ(Text(s), ":");
    ASSERT_EQ(GetComponentIndString(base, s, kVYParamLabelStrings, kVYParamStringEnd), kErrNone);
    // The wording of this string is left free; it just must not be empty.
    EXPECT_GT(s[0], 0);
    // The colon text of the dialog item routines is the base's.
    Str255 label = {5, 'A', 'n', 'g', 'l', 'e'};
    vyAppendColonString(label);
    EXPECT_EQ(Text(label), "Angle:");
    // The unit table names every unit a description may give, in pairs ended by an empty code.
    std::vector<OSType> codes;
    // A pair is a code at an odd index and its name behind it, so the loop reads 1, 3, 5 and so
    // on. The closing empty string must exist, as a failed read stops the test.
    for (SInt16 i = 1;; i += 2) {
        ASSERT_EQ(GetComponentIndString(base, s, kVYParamUnitStrings, i), kErrNone) << i;
        if (s[0] == 0) break;
        ASSERT_EQ(s[0], 4);
        codes.push_back(static_cast<OSType>(s[1]) << 24 | s[2] << 16 | s[3] << 8 | s[4]);
    }
    // Checked in one direction: these units must be in the table, while further units in the table
    // do no harm.
    for (OSType unit : {kVYParamUnitPixels, kVYParamUnitRect, kVYParamUnitPoint, kVYParamUnitPoint3D,
                        kVYParamUnitDegrees, kVYParamUnitRadians, kVYParamUnitPercent, kVYParamUnitSeconds,
                        kVYParamUnitMilliseconds, kVYParamUnitMicroseconds, kVYParamUnitMatrix,
                        kVYParamUnitCircularDegrees, kVYParamUnitCircularRadians})
        EXPECT_NE(std::find(codes.begin(), codes.end(), unit), codes.end()) << std::hex << unit;
}

}  // namespace
