// The settings dialog's resources, kept with the grabber: the frame and its items, the panel menu,
// the margin string and the split-bar cursors.
#pragma once

#include <array>
#include <span>

#include "SeqGrab/grabber/dialog/sg_dialog.h"
#include "host/components/components.h"
#include "host/dialogs/dialog_resources.h"

namespace sg_dialog_resources {

// The frame, 300 x 120: the tab control over the panel area at the top left, the label over the
// preview at the top right, the summary at the bottom left, OK and Cancel at the bottom right.
constexpr auto kFrame = DialogTemplateBytes(40, 40, 160, 340, kSGDialogID, "Settings");
constexpr auto kItems = [] {
    DialogResourceBytes<256> b;
    b.I16(6);
    b.Item(kDialogItemButton, 88, 220, 108, 290, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 88, 140, 108, 210, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemStaticText, 8, 200, 24, 292, 0, 0, 0, 0, "");
    b.Item(kDialogItemPopUp, 8, 8, 30, 180, 1, 1, 1, 0, "");
    b.Item(kDialogItemUser, 88, 8, 108, 130, 0, 0, 0, 0, "");
    b.Item(kDialogItemUser, 30, 8, 30, 180, 0, 0, 0, 0, "");
    return b;
}();
constexpr auto kPanelMenu = MenuBytes(kSGDialogID, {});

// 'CURS': 16 rows of data, 16 of mask, the hot spot (v, h). A double bar with arrows; the same
// held (filled).
constexpr std::array<uint8_t, 68> Cursor(bool held) {
    std::array<uint8_t, 68> c{};
    for (int row = 0; row < 16; ++row) {
        uint16_t data = 0x0660;  // the two bars
        if (row == 7 || row == 8) data = held ? 0x7FFE : 0x6666 | 0x1818;
        c[static_cast<size_t>(row) * 2] = static_cast<uint8_t>(data >> 8);
        c[static_cast<size_t>(row) * 2 + 1] = static_cast<uint8_t>(data & 0xFF);
        const uint16_t mask = (row == 7 || row == 8) ? 0xFFFF : 0x0FF0;
        c[32 + static_cast<size_t>(row) * 2] = static_cast<uint8_t>(mask >> 8);
        c[32 + static_cast<size_t>(row) * 2 + 1] = static_cast<uint8_t>(mask & 0xFF);
    }
    c[65] = 7;
    c[67] = 7;
    return c;
}
constexpr auto kSplitCursor = Cursor(false);
constexpr auto kSplitDragCursor = Cursor(true);

}  // namespace sg_dialog_resources

inline constexpr ComponentResourceSpec kSGDialogResources[] = {
    {FourCC("DLOG"), kSGDialogID, sg_dialog_resources::kFrame.bytes.data(), sg_dialog_resources::kFrame.size},
    {FourCC("DITL"), kSGDialogID, sg_dialog_resources::kItems.bytes.data(), sg_dialog_resources::kItems.size},
    {FourCC("MENU"), kSGDialogID, sg_dialog_resources::kPanelMenu.bytes.data(), sg_dialog_resources::kPanelMenu.size},
    {FourCC("CURS"), kSGSplitCursorID, sg_dialog_resources::kSplitCursor.data(), 68},
    {FourCC("CURS"), kSGSplitDragCursorID, sg_dialog_resources::kSplitDragCursor.data(), 68},
};
inline constexpr const char* kSGDialogStrings[] = {"Panels", "13"};
inline constexpr ComponentStringListSpec kSGDialogStringLists[] = {{kSGDialogStringsID, kSGDialogStrings}};
