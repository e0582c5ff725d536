// The video and sound source panels: one list of devices and inputs, one selection walk, one list
// definition and user item; the video panel adds the standard pop-up and the filter buttons, the sound
// panel the driver's input source.
#include "SeqGrab/panels/source/sg_source_panel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "SeqGrab/common/sg_panel_resources.h"
#include "host/bedrock/text_utils.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/lists.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/sound/sound_input.h"
#include "host/text/port_text.h"
#include "host/text/theme.h"

namespace {

// Implements the settings panels that let a user pick the capture device and input for a video,
// sound or audio channel. A component call reaches a handler through a selector table, and the
// handler works on the SourcePanelRecord that Open stores in the component instance. Install turns
// the channel's device list into rows and shows them in a list whose cells hold row numbers. Event
// passes clicks and arrow keys to SelectInList, which sets the channel's device and input and puts
// the highlight on the row that took effect. The list on screen is also kept in a global for each
// kind of panel, set by Install and cleared by Remove or Close, because the user item's drawing
// procedure finds it there.
constexpr SInt16 kVideoItemsID = -19196;
constexpr SInt16 kSoundItemsID = -19193;
// Doubles as the resource ID and as the ID under which the menu sits in the menu list, where
// GetMenuHandle finds it for every open video panel.
constexpr SInt16 kStandardMenuID = -19191;
// Item numbers count from 1 within the panel and must follow the order of the Item calls in both
// video item lists. The dialog's own numbers come from adding itemOffset.
constexpr int16_t kItemList = 1, kItemStandard = 3, kItemStandardLabel = 2, kItemFilterLabel = 4, kItemFilter0 = 5,
                  kItemFilter1 = 6;
// HiliteControl's value for a control that is dimmed and takes no clicks; 0 makes it active again.
constexpr SInt16 kInactive = 255;
constexpr int32_t kInputsHidden = 2;  // device flag: its one input is listed as the device
// Virtual key codes, compared with the second lowest byte of a key event's message rather than
// with a character.
constexpr UInt8 kKeyDownArrow = 125, kKeyUpArrow = 126;

// The state of one open panel, allocated by Open and freed by Close. The list lasts from Install
// to Remove, while the rows stay for the life of the record.
struct SourcePanelRecord {
    SeqGrabComponent grabber = nullptr;
    ComponentInstance self = nullptr;
    SGChannel channel = nullptr;
    DialogRef dialog = nullptr;
    int32_t itemOffset = 0;
    // 'vide' for the video panel, otherwise the subtype of the component itself. Both 'soun' and
    // 'audi' components run the sound code, and this field tells them apart when a row is chosen
    // or settings are saved.
    OSType ownSubType = 0;
    bool video = false;
    // Set before the device list is requested, so the rows are built at most once, even when that
    // request fails.
    bool rowsBuilt = false;
    // List cells refer to these rows by index, so the order must not change while a list exists.
    // Collapsing a device removes its cells but leaves its rows here.
    std::vector<SourceListRow> rows;
    // Its reference value points back to this record for SourceLDEF, so the list has to be
    // disposed before the record is deleted.
    ListHandle list = nullptr;
};

// The list each kind of panel has installed now (the user item gets no reference value).
ListHandle gVideoSourceList = nullptr;
// Shared by the 'soun' and 'audi' panels. The latest Install wins, and a panel clears it only
// while it still holds that panel's own list.
ListHandle gAudioSourceList = nullptr;
int gStandardMenuUsers = 0;  // open video source panels (the dialog's thread only)

// The leading number equals the count of items that follow. Rectangles are top, left, bottom,
// right, so the list is 100 high and 240 wide with the standard and filter lines below it.
constexpr auto kVideoItems = [] {
    DialogResourceBytes<256> b;
    b.I16(6);
    b.Item(kDialogItemUser, 0, 0, 100, 240, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 110, 0, 126, 70, 0, 0, 0, 0, "Standard:");
    b.Item(kDialogItemPopUp, 108, 76, 128, 200, 1, 1, 3, kStandardMenuID, "");
    b.Item(kDialogItemStaticText, 138, 0, 154, 70, 0, 0, 0, 0, "Filter:");
    b.Item(kDialogItemRadioButton, 138, 76, 154, 156, 0, 0, 1, 0, "Broadcast");
    b.Item(kDialogItemRadioButton, 138, 160, 154, 240, 0, 0, 1, 0, "VCR");
    return b;
}();
// The roomier layout: the list grows to 200 by 360 and the lines below move down by 100. The item
// order is that of the small layout, so the same kItem numbers serve both.
constexpr auto kVideoLargeItems = [] {
    DialogResourceBytes<256> b;
    b.I16(6);
    b.Item(kDialogItemUser, 0, 0, 200, 360, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 210, 0, 226, 70, 0, 0, 0, 0, "Standard:");
    b.Item(kDialogItemPopUp, 208, 76, 228, 200, 1, 1, 3, kStandardMenuID, "");
    b.Item(kDialogItemStaticText, 238, 0, 254, 70, 0, 0, 0, 0, "Filter:");
    b.Item(kDialogItemRadioButton, 238, 76, 254, 156, 0, 0, 1, 0, "Broadcast");
    b.Item(kDialogItemRadioButton, 238, 160, 254, 240, 0, 0, 1, 0, "VCR");
    return b;
}();
// The order matters: item 1 is NTSC, 2 is PAL and 3 is SECAM. StandardItem, the capability bits
// and the digitizer's standard number (item minus 1) all rely on it.
constexpr auto kStandardMenu = MenuBytes(kStandardMenuID, {"NTSC", "PAL", "SECAM"});
// The two item lists share one ID and differ in type only: 'DITL' is the small layout and 'dito'
// the large one.
constexpr ComponentResourceSpec kVideoResources[] = {
    {FourCC("DITL"), kVideoItemsID, kVideoItems.bytes.data(), kVideoItems.size},
    {FourCC("dito"), kVideoItemsID, kVideoLargeItems.bytes.data(), kVideoLargeItems.size},
    {FourCC("MENU"), kStandardMenuID, kStandardMenu.bytes.data(), kStandardMenu.size},
};
constexpr auto kSoundItems = [] {
    DialogResourceBytes<64> b;
    b.I16(1);
    b.Item(kDialogItemUser, 0, 0, 100, 240, 0, 0, 0, 0, "");
    return b;
}();
constexpr auto kSoundLargeItems = [] {
    DialogResourceBytes<64> b;
    b.I16(1);
    b.Item(kDialogItemUser, 0, 0, 200, 360, 0, 0, 0, 0, "");
    return b;
}();
constexpr ComponentResourceSpec kSoundResources[] = {
    {FourCC("DITL"), kSoundItemsID, kSoundItems.bytes.data(), kSoundItems.size},
    {FourCC("dito"), kSoundItemsID, kSoundLargeItems.bytes.data(), kSoundLargeItems.size},
};

// Copies a Pascal string out of a field of `room` bytes. The length byte is limited to room - 1,
// so a length of 200 in a 64-byte field yields 63 characters and reads nothing past the field.
std::string Text(const uint8_t* pascal, size_t room) {
    return std::string(reinterpret_cast<const char*>(pascal + 1), std::min<size_t>(pascal[0], room - 1));
}

// Takes a panel item number and adds the offset itself. Callers test the result for null before
// they use it.
VYControlHandle Control(SourcePanelRecord* r, int16_t item) {
    return SGPanelControl(r->dialog, static_cast<int16_t>(r->itemOffset), item);
}
// Turns a panel item number into the dialog's: with an offset of 10, the standard pop-up (3) is
// item 13.
SInt16 Absolute(SourcePanelRecord* r, int16_t item) { return static_cast<SInt16>(r->itemOffset + item); }

// Asks the channel anew at each call and keeps nothing, so a change of device is seen the next
// time. Having no channel and a failing call both give null, which callers treat as having no
// digitizer.
ComponentInstance Digitizer(SGChannel channel) {
    ComponentInstance vd = nullptr;
    if (!channel || StatusOf(SGGetVideoDigitizerComponent(channel, &vd)) != kErrNone) return nullptr;
    return vd;
}

// ---- video controls ----

void UpdateFilterButtons(SourcePanelRecord* r) {
    // The state is read back from the digitizer instead of being taken from the click, so the
    // buttons show the filter that is really in force.
    ComponentInstance vd = Digitizer(r->channel);
    int16_t type = 0;
    VYControlHandle b0 = Control(r, kItemFilter0), b1 = Control(r, kItemFilter1);
    // A digitizer that can't report a filter type is treated like a missing one: the buttons go
    // inactive, and they and their label are hidden.
    if (!vd || StatusOf(VDGetPLLFilterType(vd, &type)) != kErrNone) {
        if (b0) HiliteControl(b0, kInactive);
        if (b1) HiliteControl(b1, kInactive);
        for (int16_t item : {kItemFilterLabel, kItemFilter0, kItemFilter1}) HideDialogItem(r->dialog, Absolute(r, item));
        return;
    }
    if (b0) {
        HiliteControl(b0, 0);
        // A filter type other than 0 or 1 leaves both buttons off.
        SetControlValue(b0, type == 0);
    }
    if (b1) {
        HiliteControl(b1, 0);
        SetControlValue(b1, type == 1);
    }
    for (int16_t item : {kItemFilterLabel, kItemFilter0, kItemFilter1}) ShowDialogItem(r->dialog, Absolute(r, item));
}

// Maps the digitizer's current input flags to a menu item, testing the highest bit first: flags of
// 6 give 3 (SECAM), not 2. With neither bit set the answer is 1 (NTSC).
SInt16 StandardItem(int32_t inputFlags) {
    if (inputFlags & 4) return 3;
    if (inputFlags & 2) return 2;
    return 1;
}

void UpdateFormat(SourcePanelRecord* r) {
    VYControlHandle popup = Control(r, kItemStandard);
    VYMenuHandle menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    // Falls back to the shared menu in the menu list when the pop-up is missing or has no menu of
    // its own.
    if (!menu) menu = GetMenuHandle(kStandardMenuID);
    // Every standard starts out disabled, so those of the previous digitizer don't linger when
    // this one lacks them or can't be asked.
    for (SInt16 k = 1; menu && k <= 3; ++k) DisableMenuItem(menu, k);
    ComponentInstance vd = Digitizer(r->channel);
    DigitizerInfo info{};
    // The common way out when there is no digitizer or it won't answer. The pop-up returns to item
    // 1, so Item never reads a value left from another device.
    auto hide = [&] {
        HideDialogItem(r->dialog, Absolute(r, kItemStandardLabel));
        HideDialogItem(r->dialog, Absolute(r, kItemStandard));
        if (popup) SetControlValue(popup, 1);
    };
    if (!vd || StatusOf(VDGetDigitizerInfo(vd, &info)) != kErrNone) return hide();
    int enabled = 0;
    // Bit k - 1 of the capability flags stands for menu item k. Flags whose low bits are 101
    // enable items 1 and 3, NTSC and SECAM, and make `enabled` 2.
    for (SInt16 k = 1; k <= 3; ++k)
        if (info.inputCapabilityFlags & (1 << (k - 1))) {
            if (menu) EnableMenuItem(menu, k);
            ++enabled;
        }
    // With fewer than two standards there is nothing to choose, so the pop-up and its label are
    // hidden. Its value is still set below.
    if (enabled < 2) {
        HideDialogItem(r->dialog, Absolute(r, kItemStandardLabel));
        HideDialogItem(r->dialog, Absolute(r, kItemStandard));
    } else {
        ShowDialogItem(r->dialog, Absolute(r, kItemStandardLabel));
        ShowDialogItem(r->dialog, Absolute(r, kItemStandard));
    }
    int32_t in = 0, out = 0;
    // Comes after the items may have been shown, so a failure here hides them again.
    if (StatusOf(VDGetCurrentFlags(vd, &in, &out)) != kErrNone) return hide();
    if (popup) SetControlValue(popup, StandardItem(in));
}

// ---- drawing ----

void DrawATriangle(SInt16 kind, const Rect& r) {
    static constexpr RGBColor kBlack{0, 0, 0}, kWhite{0xFFFF, 0xFFFF, 0xFFFF};
    // The shapes are placed around the vertical centre of the rectangle and measured from its left
    // edge, so its width and height don't scale them.
    const int c = (r.top + r.bottom) / 2;
    struct P {
        int h, v;
    };
    std::vector<P> points;
    // Kind 3 points down (expanded), kind 4 is the slanted shape halfway through the turn, and
    // other kinds point right (collapsed). The last point leads back to the start, so the loops
    // below can treat each neighbouring pair as an edge.
    if (kind == 3) {
        points = {{r.left, c - 2}, {r.left + 12, c - 2}, {r.left + 6, c + 4}, {r.left, c - 2}};
    } else if (kind == 4) {
        points = {{r.left + 10, c - 4}, {r.left + 10, c + 4}, {r.left + 2, c + 4}, {r.left + 10, c - 4}};
    } else {
        points = {{r.left + 4, c - 6}, {r.left + 10, c}, {r.left + 4, c + 6}, {r.left + 4, c - 5}};
    }
    // Filled white row by row within the outline, then the outline in black.
    RGBColor fore{};
    GetForeColor(&fore);
    RGBForeColor(&kWhite);
    int top = points[0].v, bottom = points[0].v;
    for (const P& p : points) {
        top = std::min(top, p.v);
        bottom = std::max(bottom, p.v);
    }
    for (int y = top; y <= bottom; ++y) {
        // The limits start out crossed, so a row that meets no edge fails the lo <= hi test and
        // paints nothing.
        int lo = 1 << 30, hi = -(1 << 30);
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const P a = points[i], b = points[i + 1];
            if ((y < std::min(a.v, b.v)) || (y > std::max(a.v, b.v))) continue;
            // Finds where the edge crosses row y; a horizontal edge gives its two ends instead.
            // For kind 3 with left 0 and c 10, row 11 meets the slanted edges at 12 + (-6 * 3) / 6
            // = 9 and at 3, so it is filled from 3 to 9.
            const int x = a.v == b.v ? std::min(a.h, b.h) : a.h + (b.h - a.h) * (y - a.v) / (b.v - a.v);
            const int x2 = a.v == b.v ? std::max(a.h, b.h) : x;
            lo = std::min(lo, x);
            hi = std::max(hi, x2);
        }
        if (lo <= hi) {
            // Rectangles leave out their bottom and right edges, hence the + 1 on both to cover
            // one full row including the pixel at `hi`.
            const Rect line{static_cast<SInt16>(y), static_cast<SInt16>(lo), static_cast<SInt16>(y + 1),
                            static_cast<SInt16>(hi + 1)};
            PaintRect(&line);
        }
    }
    RGBForeColor(&kBlack);
    MoveTo(static_cast<int16_t>(points[0].h), static_cast<int16_t>(points[0].v));
    for (size_t i = 1; i < points.size(); ++i) LineTo(static_cast<int16_t>(points[i].h), static_cast<int16_t>(points[i].v));
    RGBForeColor(&fore);
}

// Draws one cell, whose data is a 4-byte index into the record's rows. A highlight message redraws
// the whole cell as a draw message does; other messages are ignored. The port's colours are saved
// at the start and put back at the end.
void SourceLDEF(SInt16 message, Boolean selected, const Rect* cellRect, Point, const void* data, SInt16 length,
                ListHandle list) {
    if (message != kListDrawMsg && message != kListHiliteMsg) return;
    auto* r = reinterpret_cast<SourcePanelRecord*>(GetListRefCon(list));
    // Covers moments when a cell isn't ready: the list gets its reference value only after it is
    // created, and cells added by LAddRow are empty until LSetCell fills them.
    if (!r || !data || length < 4 || !cellRect) return;
    int32_t index = 0;
    std::memcpy(&index, data, 4);
    if (index < 0 || static_cast<size_t>(index) >= r->rows.size()) return;
    SourceListRow& row = r->rows[static_cast<size_t>(index)];
    const bool device = row.state == kSourceRowCollapsed || row.state == kSourceRowExpanded;
    // A device line opens or closes when clicked and can't itself be the source, so it is never
    // drawn highlighted.
    const bool highlighted = selected && row.selectable && !device;
    RGBColor fore{}, back{};
    GetForeColor(&fore);
    GetBackColor(&back);
    SetThemeBackground(10, 32, true);
    // The left 18 pixels hold the triangle. They are erased in the list's background, before the
    // highlight colour is set, so the highlight of an input never reaches them.
    Rect disclosure = *cellRect;
    disclosure.right = static_cast<SInt16>(cellRect->left + 18);
    EraseRect(&disclosure);
    if (device) {
        Rect tri = *cellRect;
        tri.left = static_cast<SInt16>(cellRect->left + 4);
        SInt32 appearance = 0;
        // The version is in binary-coded form, so values above 0x10F mean 1.1 or later. Older
        // systems get the hand-drawn triangles.
        if (Gestalt(FourCC("apvr"), &appearance) == kErrNone && appearance > 0x10F) {
            // The theme's disclosure button, told the drawn state so that it can turn.
            const ThemeButtonDrawInfo now{1, static_cast<UInt16>(row.state == kSourceRowExpanded), 1};
            const ThemeButtonDrawInfo before{1, static_cast<UInt16>(row.drawnState == kSourceRowExpanded), 1};
            DrawThemeButton(&tri, kThemeDisclosureButton, &now, &before, nullptr, nullptr, 0);
        } else {
            // The state changed since the last drawing: the turning triangle first.
            if (row.drawnState != row.state) DrawATriangle(4, tri);
            // Wipes the halfway triangle so that only the final shape remains.
            EraseRect(&disclosure);
            DrawATriangle(row.state == kSourceRowExpanded ? 3 : 2, tri);
        }
    }
    // Must follow the drawing above, which compares the two states. From here on, redrawing an
    // unchanged row shows no turn.
    row.drawnState = row.state;
    // Text starts at 28 for an input below a device, at 20 for a device behind its triangle, and
    // at 4 for a plain row.
    const SInt16 textAt = row.state == kSourceRowInput ? 28 : device ? 20 : 4;
    Rect area = *cellRect;
    area.left = static_cast<SInt16>(cellRect->left + (row.state == kSourceRowInput ? 28 : device ? 18 : 0));
    RGBColor hilite{};
    LMGetHiliteRGB(&hilite);
    if (highlighted) RGBBackColor(&hilite);
    EraseRect(&area);
    Str255 text{};
    SGSetPascal(text, row.text);
    // The width left for text with a 2-pixel margin: an input in a cell 224 wide has 224 - 28 - 2
    // = 194. A very narrow cell would go negative, so the next line raises it to 0.
    const SInt16 room = static_cast<SInt16>(cellRect->right - cellRect->left - textAt - 2);
    TruncString(std::max<SInt16>(room, 0), text, kVYTruncEnd);
    SetThemeTextColor(row.selectable ? 34 : 36, 32, true);
    const Rect textBox{cellRect->top, static_cast<SInt16>(cellRect->left + textAt), cellRect->bottom, cellRect->right};
    VYDrawThemeTextBox(text, kVYThemeCurrentPortFont, row.selectable ? 1 : 0, false, &textBox, 0, !row.selectable);
    RGBForeColor(&fore);
    RGBBackColor(&back);
}

// Draws the list and its frame, either as the dialog's user item procedure or directly from Event.
// A null list, as when a panel has no rows, draws nothing. The current port and its background
// colour are restored before returning.
void UserItem(DialogRef dialog, SInt16 item, ListHandle list) {
    if (!list) return;
    Rect box{};
    VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(reinterpret_cast<GrafPtr>(GetDialogPort(dialog)));
    const Rect outer{static_cast<SInt16>(box.top - 2), static_cast<SInt16>(box.left - 1),
                     static_cast<SInt16>(box.bottom + 1), static_cast<SInt16>(box.right + 1)};
    // Takes the area out of the window's update region, since it is fully redrawn here. The
    // rectangle reaches past the item so that it takes in the frame too.
    ValidWindowRect(GetDialogWindow(dialog), &outer);
    RGBColor back{};
    GetBackColor(&back);
    SetThemeBackground(10, 32, true);
    EraseRect(&outer);
    LUpdate(nullptr, list);
    const Rect frame{static_cast<SInt16>(box.top - 1), box.left, box.bottom, box.right};
    DrawThemeListBoxFrame(&frame, 1);
    RGBBackColor(&back);
    SetPort(saved);
}
void VideoSourceUserItem(DialogRef dialog, SInt16 item) { UserItem(dialog, item, gVideoSourceList); }
void AudioSourceUserItem(DialogRef dialog, SInt16 item) { UserItem(dialog, item, gAudioSourceList); }

// ---- selection ----

int32_t RowOfCell(ListHandle list, SInt16 listRow) {
    int32_t index = -1;
    // Goes in as the room available and comes back as the size found. A cell that doesn't hold
    // exactly four bytes gives -1, which callers must check before indexing the rows.
    SInt16 length = 4;
    LGetCell(&index, &length, Point{listRow, 0}, list);
    return length == 4 ? index : -1;
}

// The bottom bound equals the number of rows because the list's data starts at row 0.
SInt16 ListRows(ListHandle list) {
    Rect b{};
    GetListDataBounds(list, &b);
    return b.bottom;
}

// True for rows that can become the channel's source. Device lines may be selectable too, but
// choosing one only expands or collapses it.
bool Choosable(const SourceListRow& row) {
    return row.selectable && (row.state == kSourceRowPlain || row.state == kSourceRowInput);
}

// Moves to list row `target` (or, with step ±1, walks from the previous row); the list's selection ends
// on the row the channel uses.
void SelectInList(SourcePanelRecord* r, SInt16 previous, SInt16 target, int step) {
    ListHandle list = r->list;
    const SInt16 count = ListRows(list);
    // Arrow keys pass over device lines and rows that can't be chosen. With inputs at 1 and 3 and
    // a device line at 2, Down from 1 lands on 3. With no selection, `previous` is -1 and Down
    // starts at row 0.
    if (step) {
        SInt16 at = static_cast<SInt16>(previous + step);
        while (at >= 0 && at < count) {
            const int32_t index = RowOfCell(list, at);
            if (index >= 0 && Choosable(r->rows[static_cast<size_t>(index)])) break;
            at = static_cast<SInt16>(at + step);
        }
        // When the walk runs off either end the target falls back to `previous`, and the next test
        // returns with nothing changed.
        target = (at >= 0 && at < count) ? at : previous;
    }
    // Clicking the row already in use stops here, so the channel's device isn't set again.
    if (target == previous) return;
    target = std::clamp<SInt16>(target, 0, static_cast<SInt16>(std::max(count - 1, 0)));
    const int32_t index = RowOfCell(list, target);
    if (index < 0) return;
    SourceListRow& row = r->rows[static_cast<size_t>(index)];
    const int32_t previousIndex = previous >= 0 && previous < count ? RowOfCell(list, previous) : -1;
    // Starts as the old row and changes only when something succeeds. Every failure below
    // therefore ends with the highlight back where it was.
    SInt16 result = previous;
    if (Choosable(row)) {
        Str255 name{};
        SGSetPascal(name, row.deviceName, 63);
        // The device is set before the input because an input number means something only for its
        // own device.
        if (StatusOf(SGSetChannelDevice(r->channel, name)) == kErrNone) {
            if (r->video) {
                // Rows number inputs from 1 and the channel from 0, so the second input is passed
                // as 1.
                const bool took = StatusOf(SGSetChannelDeviceInput(r->channel, static_cast<int16_t>(row.inputNumber - 1))) ==
                                  kErrNone;
                // Refreshed even if the input was refused, because the device has already changed
                // and may bring another digitizer.
                UpdateFilterButtons(r);
                UpdateFormat(r);
                if (took) {
                    if (previousIndex >= 0) r->rows[static_cast<size_t>(previousIndex)].selected = false;
                    row.selected = true;
                    result = target;
                } else if (previousIndex >= 0) {
                    // The new device was accepted but its input wasn't, so the channel goes back
                    // to the previous row's device and input, and the controls are refreshed once
                    // more to match.
                    const SourceListRow& back = r->rows[static_cast<size_t>(previousIndex)];
                    SGSetPascal(name, back.deviceName, 63);
                    SGSetChannelDevice(r->channel, name);
                    SGSetChannelDeviceInput(r->channel, static_cast<int16_t>(back.inputNumber - 1));
                    UpdateFilterButtons(r);
                    UpdateFormat(r);
                }
            } else if (r->ownSubType == FourCC("soun")) {
                // The sound driver is asked for after the device is set, so the source goes to the
                // driver the channel uses now. Its source numbers start at 1 like the row's, so
                // nothing is subtracted.
                SInt16 source = static_cast<SInt16>(row.inputNumber);
                SPBSetDeviceInfo(SGGetSoundInputDriver(r->channel), kVYSIInputSource, &source);
                result = target;
            } else {
                // The 'audi' panel: the channel is given a device only, and no input number is
                // sent.
                if (previousIndex >= 0) r->rows[static_cast<size_t>(previousIndex)].selected = false;
                row.selected = true;
                result = target;
            }
        }
    } else if (row.state == kSourceRowCollapsed) {
        row.state = kSourceRowExpanded;
        LDraw(Point{target, 0}, list);
        // Makes room right below the device line. The new cells are empty until the loop fills
        // them.
        LAddRow(static_cast<SInt16>(row.childCount), static_cast<SInt16>(target + 1), list);
        for (int32_t k = 1; k <= row.childCount; ++k) {
            // A device's inputs directly follow it in the rows. If cell 2 shows row 4 and it has 3
            // children, cells 3, 4 and 5 get rows 5, 6 and 7.
            const int32_t child = index + k;
            LSetCell(&child, 4, Point{static_cast<SInt16>(target + k), 0}, list);
        }
        // A selection further down moves with the inserted cells: from row 5, opening a device
        // with 3 inputs at row 2 makes it 8.
        if (previous > target) result = static_cast<SInt16>(previous + row.childCount);
    } else if (row.state == kSourceRowExpanded) {
        // A device whose input is in use stays open, because collapsing it would remove the
        // selected cell. With the device at 2 and 3 children, this holds for a selection at 3, 4
        // or 5.
        const bool holdsSelection = previous > target && previous <= target + row.childCount;
        if (!holdsSelection) {
            LDelRow(static_cast<SInt16>(row.childCount), static_cast<SInt16>(target + 1), list);
            row.state = kSourceRowCollapsed;
            LDraw(Point{target, 0}, list);
            if (previous > target) result = static_cast<SInt16>(previous - row.childCount);
        }
    }
    // The click's own selection goes unless it is the result.
    if (result != target) LSetSelect(false, Point{target, 0}, list);
    // After an expansion or collapse `previous` may name a different cell than before, so it is
    // cleared first and `result` is selected last.
    if (previous >= 0 && previous != result) LSetSelect(false, Point{previous, 0}, list);
    if (result >= 0) LSetSelect(true, Point{result, 0}, list);
    LAutoScroll(list);
}

// ---- the panel calls ----

VYStatus Open(SourcePanelRecord*, ComponentInstance self, bool video) {
    OSType subType = 0;
    // Only the sound entry serves more than one subtype, so only it has to look up its own. Doing
    // so before the allocation means a failure leaves nothing to free.
    if (!video) {
        ComponentDescription d{};
        if (VYStatus err = GetComponentInfo(self, &d, nullptr, nullptr, nullptr)) return err;
        subType = d.componentSubType;
    }
    auto* r = new (std::nothrow) SourcePanelRecord{};
    if (!r) return kErrMemFull;
    r->self = self;
    r->video = video;
    r->ownSubType = video ? FourCC("vide") : subType;
    // Later calls receive the record from here as their first argument, and Close frees it.
    SetComponentInstanceStorage(self, r);
    // The standard menu is shared by the open video panels: made by the first, disposed by the last.
    if (video && gStandardMenuUsers++ == 0 && !GetMenuHandle(kStandardMenuID))
        if (VYMenuHandle m = SGPanelGetMenu(self, kStandardMenuID)) InsertMenu(m, -1);
    return kErrNone;
}
VYStatus VSOpen(SourcePanelRecord* r, ComponentInstance self) { return Open(r, self, true); }
VYStatus SoundSourceOpen(SourcePanelRecord* r, ComponentInstance self) { return Open(r, self, false); }

// A null record means that Open did not complete. Such a panel was never counted as a user of the
// menu, so the count must stay untouched.
VYStatus Close(SourcePanelRecord* r, ComponentInstance self) {
    if (!r) return kErrNone;
    if (r->video && --gStandardMenuUsers == 0) {
        if (VYMenuHandle m = GetMenuHandle(kStandardMenuID)) {
            // The menu leaves the menu list before it is disposed, so the list never refers to a
            // freed menu.
            DeleteMenu(kStandardMenuID);
            DisposeMenu(m);
        }
    }
    ListHandle& current = r->video ? gVideoSourceList : gAudioSourceList;
    // Keeps the user item procedure from drawing a list that is about to be disposed, and leaves
    // alone a list that another panel has installed since.
    if (r->list && current == r->list) current = nullptr;
    LDispose(r->list);
    delete r;
    SetComponentInstanceStorage(self, nullptr);
    return kErrNone;
}

VYStatus Version(SourcePanelRecord*) { return static_cast<VYStatus>(kSGSourcePanelVersion); }

VYStatus GetDitl(SourcePanelRecord* r, Handle* ditl) {
    if (!ditl) return kErrParam;
    return SGPanelDetachedResource(r->self, kSGItemListType, r->video ? kVideoItemsID : kSoundItemsID, ditl);
}
VYStatus GetDITLForSize(SourcePanelRecord* r, Handle* ditl, Point* size) {
    return SGPanelItemListForSize(r->self, r->video ? kVideoItemsID : kSoundItemsID, size, ditl);
}
VYStatus GetTitle(SourcePanelRecord*, StringPtr) { return kErrParam; }
VYStatus CanRun(SourcePanelRecord*, SGChannel) { return kErrNone; }
// Remembered for DisposeDeviceList, which hands the list back to the grabber when there is one.
VYStatus SetGrabber(SourcePanelRecord* r, SeqGrabComponent grabber) {
    r->grabber = grabber;
    return kErrNone;
}

void DisposeDeviceList(SourcePanelRecord* r, SGDeviceList list) {
    if (r->grabber) {
        SGDisposeDeviceList(r->grabber, list);
        return;
    }
    // The number of entries the handle really has room for. The loop stops at the smaller of this
    // and the stored count, so a wrong count can't lead it past the block.
    const size_t held = (static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(list))) - kSGDeviceListHeaderSize) /
                        sizeof(SGDeviceName);
    for (size_t i = 0; i < std::min<size_t>(held, static_cast<size_t>(std::max<int16_t>((**list).count, 0))); ++i)
        DisposeHandle(reinterpret_cast<Handle>((**list).entry[i].inputs));
    // Goes last, because the input handles freed above are read out of this block.
    DisposeHandle(reinterpret_cast<Handle>(list));
}

VYStatus Install(SourcePanelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset) {
    // Building the rows once keeps the user's open and closed devices, and the selection marks,
    // when the panel is removed and installed again.
    if (!r->rowsBuilt) {
        r->rowsBuilt = true;
        SGDeviceList devices = nullptr;
        if (StatusOf(SGGetChannelDeviceList(channel, 4, &devices)) == kErrNone && devices) {
            SGSourceRowsFromDeviceList(devices, &r->rows);
            // The rows hold their own copies of the names, so the device list can go at once.
            DisposeDeviceList(r, devices);
        }
    }
    // Kept for SelectInList and the control helpers, which get only the record.
    r->channel = channel;
    r->dialog = dialog;
    r->itemOffset = itemOffset;
    ListHandle& current = r->video ? gVideoSourceList : gAudioSourceList;
    const SInt16 listItem = Absolute(r, kItemList);
    if (!r->rows.empty()) {
        GrafPtr saved = nullptr;
        GetPort(&saved);
        SetPort(reinterpret_cast<GrafPtr>(GetDialogPort(dialog)));
        FontInfo f{};
        GetFontInfo(&f);
        // Measured in the dialog's font, which is why its port is set first. The minimum of 1
        // protects the division below from a height of zero.
        const SInt16 line = static_cast<SInt16>(std::max(1, f.ascent + f.descent + f.leading));
        Rect box{};
        VYGetDialogItem(dialog, listItem, nullptr, &box, nullptr);
        // Trims the box to whole text lines plus a border of one pixel at top and bottom. A height
        // of 100 with 16-pixel lines gives 6 * 16 + 2 = 98. Running it again on 98 gives 98, so
        // repeated installs don't shrink the box.
        box.bottom = static_cast<SInt16>(box.top + (box.bottom - box.top) / line * line + 2);
        SetDialogItemRect(dialog, listItem, &box);
        InvalWindowRect(GetDialogWindow(dialog), &box);
        const Rect inside{static_cast<SInt16>(box.top + 1), static_cast<SInt16>(box.left + 1),
                          static_cast<SInt16>(box.bottom - 1), static_cast<SInt16>(box.right - 1)};
        Rect view = inside;
        // The view leaves out the strip on the right where the vertical scroll bar goes.
        view.right = static_cast<SInt16>(view.right - kVYListScrollBarWidth);
        const std::vector<int32_t> shown = SGSourceShownRows(r->rows);
        const Rect data{0, 0, static_cast<SInt16>(shown.size()), 1};
        LDispose(r->list);
        // Cleared before the creation, so if that fails the record holds no pointer to the
        // disposed list.
        r->list = nullptr;
        if (CreateCustomList(&view, &data, Point{line, static_cast<SInt16>(view.right - view.left)}, SourceLDEF,
                             GetDialogWindow(dialog), true, false, false, true, &r->list) == kErrNone) {
            SetListRefCon(r->list, reinterpret_cast<RefConType>(r));
            SetListSelectionFlags(r->list, kListSelOnlyOne | kListNoNilHilite);
            bool chosen = false;
            for (size_t k = 0; k < shown.size(); ++k) {
                LSetCell(&shown[k], 4, Point{static_cast<SInt16>(k), 0}, r->list);
                // Only the first marked row is highlighted, in keeping with the single-selection
                // flag set above.
                if (!chosen && r->rows[static_cast<size_t>(shown[k])].selected) {
                    LSetSelect(true, Point{static_cast<SInt16>(k), 0}, r->list);
                    chosen = true;
                }
            }
            LAutoScroll(r->list);
        }
        SetPort(saved);
    }
    // Set even when there is no list, as UserItem simply returns then. The global below is what
    // the procedure reads when it draws.
    VYSetDialogItemUserProc(dialog, listItem, r->video ? VideoSourceUserItem : AudioSourceUserItem);
    current = r->list;
    if (r->video) {
        if (VYControlHandle popup = Control(r, kItemStandard)) {
            if (VYMenuHandle m = GetMenuHandle(kStandardMenuID)) {
                SetControlPopupMenuHandle(popup, m);
                // The pop-up's maximum must match the attached menu, or its later items couldn't
                // be set as a value.
                SetControlMaximum(popup, CountMenuItems(m));
            }
        }
        UpdateFilterButtons(r);
        UpdateFormat(r);
    }
    // An empty set of rows is reported as kErrMemFull whatever the cause, although the item
    // procedure and the video controls have been set up by then.
    return r->rows.empty() ? kErrMemFull : kErrNone;
}

VYStatus Event(SourcePanelRecord* r, SGChannel, DialogRef dialog, int16_t, EventRecord* event, int16_t*,
               Boolean* handled) {
    // Stays false for every event, including keys and clicks that changed the selection.
    if (handled) *handled = false;
    if (!r->list || !event) return kErrNone;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(reinterpret_cast<GrafPtr>(GetDialogPort(dialog)));
    Point selected{0, 0};
    // Read before LClick, which moves the highlight itself. SelectInList needs the old row to know
    // what to return to.
    const bool had = LGetSelect(true, &selected, r->list);
    const SInt16 previous = had ? selected.v : SInt16(-1);
    if (event->what == kKeyDown && FrontWindow() == GetDialogWindow(dialog)) {
        // The key code is in bits 8 to 15 of the message: 0x7D00 gives 125, the down arrow.
        const auto code = static_cast<UInt8>(event->message >> 8 & 0xFF);
        if (code == kKeyDownArrow) SelectInList(r, previous, 0, 1);
        if (code == kKeyUpArrow) SelectInList(r, previous, 0, -1);
    } else if (event->what == kMouseDown) {
        Rect box{};
        VYGetDialogItem(dialog, Absolute(r, kItemList), nullptr, &box, nullptr);
        Point local = event->where;
        GlobalToLocal(&local);
        // The click was converted to the dialog's own coordinates first, since item rectangles are
        // given in those; this depends on the port set above.
        if (PtInRect(local, &box)) {
            LClick(local, event->modifiers, r->list);
            Point now{0, 0};
            // A click that leaves nothing selected, for instance below the last row, puts the old
            // highlight back.
            if (!LGetSelect(true, &now, r->list)) {
                if (had) LSetSelect(true, selected, r->list);
            } else {
                SelectInList(r, previous, now.v, 0);
            }
        }
    } else if ((event->what == kUpdateEvt || event->what == kActivateEvt) &&
               event->message == reinterpret_cast<uintptr_t>(GetDialogWindow(dialog))) {
        // Both event kinds redraw the list with its frame, but only when the event's message names
        // this dialog's window.
        UserItem(dialog, Absolute(r, kItemList), r->list);
    }
    SetPort(saved);
    return kErrNone;
}

VYStatus Item(SourcePanelRecord* r, SGChannel channel, DialogRef, int16_t itemOffset, int16_t item) {
    // The sound panels have no item other than the list, and Event deals with that.
    if (!r->video) return kErrNone;
    ComponentInstance vd = Digitizer(channel);
    const int16_t relative = static_cast<int16_t>(item - itemOffset);
    if ((relative == kItemFilter0 || relative == kItemFilter1) && vd) {
        // The digitizer may refuse the type, so the buttons are refreshed from what it reports
        // rather than from the item hit.
        VDSetPLLFilterType(vd, relative == kItemFilter0 ? 0 : 1);
        UpdateFilterButtons(r);
    } else if (relative == kItemStandard && vd) {
        VYControlHandle popup = Control(r, kItemStandard);
        // Menu items count from 1 and standards from 0, so PAL, item 2, is sent as 1. A missing
        // pop-up counts as item 1.
        VDSetInputStandard(vd, static_cast<int16_t>((popup ? GetControlValue(popup) : 1) - 1));
        SGSetVideoRect(channel, nullptr);
        UpdateFormat(r);
        // Comes last, when the new standard and the video rectangle are in place.
        SGVideoDigitizerChanged(channel);
    }
    return kErrNone;
}

// Takes down the list and its drawing procedure but keeps the record and its rows, so Install can
// show them again.
VYStatus Remove(SourcePanelRecord* r, SGChannel, DialogRef dialog, int16_t itemOffset) {
    ListHandle& current = r->video ? gVideoSourceList : gAudioSourceList;
    if (current == r->list) current = nullptr;
    LDispose(r->list);
    r->list = nullptr;
    VYSetDialogItemUserProc(dialog, static_cast<SInt16>(itemOffset + kItemList), nullptr);
    return kErrNone;
}

// Stores the number high byte first whatever the machine's byte order, so saved settings read the
// same everywhere. Read16 is its counterpart.
VYStatus Add16(UserData ud, OSType type, int16_t value) {
    uint8_t b[2];
    StoreBE16(b, static_cast<uint16_t>(value));
    return SetUserDataItem(ud, b, 2, type, 1);
}

VYStatus GetSettings(SourcePanelRecord* r, SGChannel channel, UserData* settings, int32_t) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    UserData ud = nullptr;
    if (VYStatus err = NewUserData(&ud)) return err;
    VYStatus err = kErrNone;
    if (r->video) {
        // Having no digitizer isn't an error: the caller gets an empty settings block.
        if (ComponentInstance vd = Digitizer(channel)) {
            int16_t input = 0, filter = 0;
            int32_t in = 0, out = 0;
            // A value the digitizer can't report is left out, and only a failure to store one ends
            // the work with an error.
            if (StatusOf(VDGetInput(vd, &input)) == kErrNone) err = Add16(ud, FourCC("vinp"), input);
            if (!err && StatusOf(VDGetCurrentFlags(vd, &in, &out)) == kErrNone)
                err = Add16(ud, FourCC("vstd"), StandardItem(in));
            // Stored as the digitizer's own number, unlike 'vstd', which is stored as a menu item
            // from 1 to 3.
            if (!err && StatusOf(VDGetPLLFilterType(vd, &filter)) == kErrNone) err = Add16(ud, FourCC("vflt"), filter);
        }
    } else if (r->ownSubType == FourCC("soun")) {
        SInt16 source = 0;
        if (SPBGetDeviceInfo(SGGetSoundInputDriver(channel), kVYSIInputSource, &source) == kErrNone)
            err = Add16(ud, FourCC("sinp"), source);
    }
    // Ownership passes to the caller only on success, so on an error the partly filled block is
    // freed here and *settings stays null.
    if (err) {
        DisposeUserData(ud);
        return err;
    }
    *settings = ud;
    return kErrNone;
}

// Item 1 of the type as a 16-bit value; false when missing or not two bytes.
bool Read16(UserData ud, OSType type, int16_t* value, VYStatus* status = nullptr) {
    Handle h = NewHandle(0);
    if (!h) return false;
    VYStatus err = GetUserData(ud, h, type, 1);
    // An item of another size is treated as a bad parameter instead of being read in part.
    if (!err && GetHandleSize(h) != 2) err = kErrParam;
    if (!err) *value = static_cast<int16_t>(LoadBE16(*h));
    DisposeHandle(h);
    if (status) *status = err;
    return err == kErrNone;
}

VYStatus SetSettings(SourcePanelRecord* r, SGChannel channel, UserData settings, int32_t) {
    if (!settings) return kErrParam;
    if (r->video) {
        ComponentInstance vd = Digitizer(channel);
        if (!vd) return kErrNone;
        bool moved = false;
        // Walks the types in the order they are stored. Unknown types and items that aren't two
        // bytes long are skipped, so one odd entry doesn't stop the rest.
        for (OSType type = GetNextUserDataType(settings, 0); type; type = GetNextUserDataType(settings, type)) {
            int16_t v = 0;
            if (!Read16(settings, type, &v)) continue;
            Rect before{}, after{};
            // Only the input and the standard can change the size of the source picture, so the
            // bounds are compared around those two and not around the filter.
            const bool framed = type == FourCC("vinp") || type == FourCC("vstd");
            if (framed) SGGetSrcVideoBounds(channel, &before);
            // The input is used as stored, while the standard was saved as a menu item and loses
            // 1: a stored 3 (SECAM) is set as 2.
            if (type == FourCC("vinp")) VDSetInput(vd, v);
            else if (type == FourCC("vstd")) VDSetInputStandard(vd, static_cast<int16_t>(v - 1));
            else if (type == FourCC("vflt")) VDSetPLLFilterType(vd, v);
            if (framed) {
                SGGetSrcVideoBounds(channel, &after);
                moved = moved || !EqualRect(&before, &after);
            }
        }
        // Done once after all items, so a change of both input and standard resets the rectangle
        // and notifies the channel a single time.
        if (moved) {
            SGSetVideoRect(channel, nullptr);
            SGVideoDigitizerChanged(channel);
        }
        return kErrNone;
    }
    if (r->ownSubType != FourCC("soun")) return kErrNone;
    int16_t source = 0;
    VYStatus err = kErrNone;
    // Settings without a 'sinp' item are accepted and leave the driver as it is; other read errors
    // are passed on.
    if (!Read16(settings, FourCC("sinp"), &source, &err)) return err == kErrUserDataItemNotFound ? kErrNone : err;
    SInt16 s = source;
    err = SPBSetDeviceInfo(SGGetSoundInputDriver(channel), kVYSIInputSource, &s);
    // A driver that has no selectable input source is no failure.
    return err == kErrSIUnsupportedInfo ? kErrNone : err;
}

// clang-format off
constexpr SelectorEntry kVSSelectors[] = {
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, VSOpen),
    ROW(SGPanelGetDitl, GetDitl),
    ROW(SGPanelCanRun, CanRun),
    ROW(SGPanelInstall, Install),
    ROW(SGPanelEvent, Event),
    ROW(SGPanelItem, Item),
    ROW(SGPanelRemove, Remove),
    ROW(SGPanelSetGrabber, SetGrabber),
    ROW(SGPanelGetSettings, GetSettings),
    ROW(SGPanelSetSettings, SetSettings),
    ROW(SGPanelGetDITLForSize, GetDITLForSize),
};
// Serves the 'soun' and 'audi' panels alike. It differs from the video table in its open call and
// in answering SGPanelGetTitle.
constexpr SelectorEntry kSoundSourceSelectors[] = {
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, SoundSourceOpen),
    ROW(SGPanelGetDitl, GetDitl),
    ROW(SGPanelGetTitle, GetTitle),
    ROW(SGPanelCanRun, CanRun),
    ROW(SGPanelInstall, Install),
    ROW(SGPanelEvent, Event),
    ROW(SGPanelItem, Item),
    ROW(SGPanelRemove, Remove),
    ROW(SGPanelSetGrabber, SetGrabber),
    ROW(SGPanelGetSettings, GetSettings),
    ROW(SGPanelSetSettings, SetSettings),
    ROW(SGPanelGetDITLForSize, GetDITLForSize),
};
// clang-format on
constexpr SelectorRange kRanges[] = {{0, kSelectorRefuse}, {0, kSelectorRefuse}, {0, kSelectorRefuse},
                                     {0, kSelectorRefuse}, {0x0E, kSelectorRefuse}};
constexpr SelectorTable kVSTable{kVSSelectors, 4, kRanges, 128};
constexpr SelectorTable kSoundSourceTable{kSoundSourceSelectors, 4, kRanges, 128};

}  // namespace

// ---- rows ----

bool SGSourceRowsFromDeviceList(SGDeviceList list, std::vector<SourceListRow>* rows) {
    // Cleared at the start and filled only at the very end, so a malformed list leaves the caller
    // with no rows instead of some of them.
    rows->clear();
    if (!list || !*list) return false;
    const auto size = static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(list)));
    if (size < kSGDeviceListHeaderSize) return false;
    const int16_t count = (**list).count;
    // The stored count is checked against the size of the handle before any entry is read.
    if (count < 0 || static_cast<size_t>(count) > (size - kSGDeviceListHeaderSize) / sizeof(SGDeviceName)) return false;
    std::vector<SourceListRow> out;
    for (int16_t d = 0; d < count; ++d) {
        const SGDeviceName& device = (**list).entry[d];
        const std::string deviceName = Text(device.name, sizeof device.name);
        SGDeviceInputList inputs = device.inputs;
        int16_t inputCount = 0;
        if (inputs) {
            const auto held = static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(inputs)));
            if (!*inputs || held < kSGDeviceInputListHeaderSize) return false;
            inputCount = (**inputs).count;
            // The same check for the inputs of one device. A single bad input list rejects the
            // whole device list.
            if (inputCount < 0 ||
                static_cast<size_t>(inputCount) > (held - kSGDeviceInputListHeaderSize) / sizeof(SGDeviceInputName))
                return false;
        }
        int32_t flags = device.flags;
        // A device with one input of the same name would be listed twice, so it is shown as a
        // single plain row. The comparison ignores case and accents, so "Line In" and "line in"
        // count as equal.
        if (inputs && inputCount == 1) {
            Str255 a{}, b{};
            SGSetPascal(a, deviceName);
            SGSetPascal(b, Text((**inputs).entry[0].name, sizeof(SGDeviceInputName::name)));
            if (EqualString(a, b, false, false)) flags |= kInputsHidden;
        }
        const bool hidden = flags & kInputsHidden;
        // A device that is marked unavailable or has no input list gets a row without children,
        // unless its flags say that it is hidden, in which case it isn't listed.
        const bool expandable = !(flags & kSGDeviceNameUnavailable) && inputs;
        if (!expandable) {
            if (!hidden) {
                SourceListRow row;
                row.deviceName = row.text = deviceName;
                out.push_back(row);
            }
            continue;
        }
        if (!hidden) {
            SourceListRow row;
            row.deviceName = row.text = deviceName;
            // Devices start open, and drawnState starts equal to state so that the first drawing
            // shows no turn.
            row.state = row.drawnState = kSourceRowExpanded;
            // The next childCount rows must be this device's inputs. SelectInList and
            // SGSourceShownRows both count on that.
            row.childCount = inputCount;
            row.selectable = true;
            out.push_back(row);
        }
        for (int16_t i = 0; i < inputCount; ++i) {
            SourceListRow row;
            row.deviceName = deviceName;
            row.text = Text((**inputs).entry[i].name, sizeof(SGDeviceInputName::name));
            row.state = row.drawnState = hidden ? kSourceRowPlain : kSourceRowInput;
            // Counted from 1, as sound drivers expect; the video code subtracts 1 before use.
            row.inputNumber = i + 1;
            row.selectable = true;
            // Both indexes count from 0, and both must match, so no more than one row is marked.
            row.selected = d == (**list).selectedIndex && i == (**inputs).selectedIndex;
            out.push_back(row);
        }
    }
    *rows = std::move(out);
    return true;
}

std::vector<int32_t> SGSourceShownRows(const std::vector<SourceListRow>& rows) {
    std::vector<int32_t> shown;
    for (size_t k = 0; k < rows.size(); ++k) {
        shown.push_back(static_cast<int32_t>(k));
        // Steps over the inputs of a closed device, and the loop's own ++k then moves on to the
        // next device. A closed device at 0 with 2 inputs and another at 3 give 0 and 3.
        if (rows[k].state == kSourceRowCollapsed) k += static_cast<size_t>(std::max(rows[k].childCount, 0));
    }
    return shown;
}

// Null while no panel of that kind has a list installed.
VYListRecord* SGSourcePanelInstalledList(bool video) { return video ? gVideoSourceList : gAudioSourceList; }

VYStatus VSComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kVSTable>(params, storage);
}
VYStatus SoundSourceComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSoundSourceTable>(params, storage);
}

constinit const ComponentRegistration kSGVideoSourcePanelRegistration{
    .description = {kSeqGrabPanelType, FourCC("vide"), FourCC("vsrc"), 0, 0},
    .entry = VSComponentDispatch,
    .name = "Source",
    .info = "A video channel's devices and inputs, the input's standard and filter",
    .version = kSGSourcePanelVersion,
    .resources = kVideoResources,
    .sourceFolder = "SeqGrab/panels/source",
};
constinit const ComponentRegistration kSGSoundSourcePanelRegistration{
    .description = {kSeqGrabPanelType, FourCC("soun"), FourCC("ssrc"), 0, 0},
    .entry = SoundSourceComponentDispatch,
    .name = "Source",
    .info = "A sound channel's devices and inputs",
    .version = kSGSourcePanelVersion,
    .resources = kSoundResources,
    .sourceFolder = "SeqGrab/panels/source",
};
// Shares its entry point and resources with the sound panel. Open reads the subtype 'audi' from
// the component, and so no input source is set, saved or restored for it.
constinit const ComponentRegistration kSGAudioSourcePanelRegistration{
    .description = {kSeqGrabPanelType, FourCC("audi"), FourCC("ssrc"), 0, 0},
    .entry = SoundSourceComponentDispatch,
    .name = "Source",
    .info = "An audio channel's devices",
    .version = kSGSourcePanelVersion,
    .resources = kSoundResources,
    .sourceFolder = "SeqGrab/panels/source",
};
