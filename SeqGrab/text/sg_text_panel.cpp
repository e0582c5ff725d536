// The text settings panel ('sgpn'/'text'/'ttxt'): the caption text's colour, background colour, font,
// size and whether line breaks become spaces, each sent to the channel at once; it keeps no settings.
#include "SeqGrab/text/sg_text.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "SeqGrab/common/sg_panel_resources.h"
#include "host/bedrock/string_numbers.h"
#include "host/bedrock/text_utils.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/seqgrab_types.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/interfaces/sgtext_glue.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"

namespace {

// The item list names the two menu IDs in its popup entries and kResources files the menus under
// the same IDs, so each popup and its menu find each other through these constants.
constexpr SInt16 kItemsID = -19190;
constexpr SInt16 kFontMenuID = -19192;
constexpr SInt16 kSizeMenuID = -19191;
constexpr SInt16 kPromptsID = -19194;

// One-based positions in kItems, where the first four entries are the labels. They count from the
// panel's place in the dialog: with an itemOffset of 10 the font popup is dialog item 17.
// Reordering kItems means changing these too.
constexpr int16_t kItemTextSwatch = 5, kItemBackSwatch = 6, kItemFont = 7, kItemSize = 8, kItemSpaces = 9;

// The state of one panel instance, made by TTOpen, kept as the instance's storage and freed by
// TTClose. The controls are looked up by TTInstall and cleared by TTRemove; the other fields
// mirror the channel's settings so that swatches and the colour picker have a starting value.
struct TextPanelRecord {
    ComponentInstance self = nullptr;
    VYControlHandle sizePopup = nullptr;
    VYControlHandle fontPopup = nullptr;
    VYControlHandle spacesBox = nullptr;
    int16_t fontNumber = 0;
    int16_t fontSize = 0;
    // A counted string, length byte first. It comes from the sample description, or from
    // fontNumber when the description carries no usable name.
    Str255 fontName{};
    RGBColor textColour{};
    RGBColor backColour{};
};

// Each entry's first four numbers are top, left, bottom and right. The text swatch at 0, 96, 16,
// 136 is thus 40 wide and 16 high, on the same row as its label.
constexpr auto kItems = [] {
    DialogResourceBytes<320> b;
    b.I16(9);
    b.Item(kDialogItemStaticText, 0, 0, 16, 90, 0, 0, 0, 0, "Text:");
    b.Item(kDialogItemStaticText, 24, 0, 40, 90, 0, 0, 0, 0, "Background:");
    b.Item(kDialogItemStaticText, 52, 0, 68, 90, 0, 0, 0, 0, "Font:");
    b.Item(kDialogItemStaticText, 80, 0, 96, 90, 0, 0, 0, 0, "Size:");
    b.Item(kDialogItemUser, 0, 96, 16, 136, 0, 0, 0, 0, "");
    b.Item(kDialogItemUser, 24, 96, 40, 136, 0, 0, 0, 0, "");
    b.Item(kDialogItemPopUp, 50, 96, 70, 256, 1, 1, 1, kFontMenuID, "");
    b.Item(kDialogItemPopUp, 78, 96, 98, 176, 1, 1, 1, kSizeMenuID, "");
    b.Item(kDialogItemCheckBox, 108, 0, 124, 256, 0, 0, 1, 0, "Line breaks as spaces");
    return b;
}();
// Left empty because TTInstall fills it with the fonts present on the machine.
constexpr auto kFontMenu = MenuBytes(kFontMenuID, {});
// TTInstall finds the current size by comparing these texts with what NumToString writes, and
// TTItem turns the chosen text back into a number, so entries must stay plain decimal digits.
constexpr auto kSizeMenu = MenuBytes(kSizeMenuID, {"9", "10", "12", "14", "18", "24", "36"});
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("DITL"), kItemsID, kItems.bytes.data(), kItems.size},
    {FourCC("MENU"), kFontMenuID, kFontMenu.bytes.data(), kFontMenu.size},
    {FourCC("MENU"), kSizeMenuID, kSizeMenu.bytes.data(), kSizeMenu.size},
};
// The order matters: TTItem asks for string 1 for the background and string 2 for the text.
constexpr const char* kPrompts[] = {"Choose the background colour:", "Choose the text colour:"};
constexpr ComponentStringListSpec kStringLists[] = {{kPromptsID, kPrompts}};

VYControlHandle Control(DialogRef dialog, int16_t itemOffset, int16_t item) {
    return SGPanelControl(dialog, itemOffset, item);
}

// The popup's menu: the control's own, else the menu list's of that ID.
VYMenuHandle MenuOf(VYControlHandle popup, SInt16 id) {
    // Without a control there is no menu, even if the menu list holds one of that ID, so TTItem
    // then leaves the setting alone.
    if (!popup) return nullptr;
    if (VYMenuHandle m = GetControlPopupMenuHandle(popup)) return m;
    return GetMenuHandle(id);
}

// The popup made ready: its menu from the panel's resources, put in the menu list.
VYMenuHandle AttachMenu(TextPanelRecord* r, VYControlHandle popup, SInt16 id) {
    if (!popup) return nullptr;
    // A menu already attached or listed is reused, so a repeated install does not add a second
    // one.
    if (VYMenuHandle m = MenuOf(popup, id)) return m;
    VYMenuHandle m = SGPanelGetMenu(r->self, id);
    if (!m) return nullptr;
    // The position -1 puts the menu in the part of the menu list kept for popups and submenus. It
    // stays out of the menu bar, yet GetMenuHandle can find it by ID, which TTInstall relies on.
    InsertMenu(m, -1);
    SetControlPopupMenuHandle(popup, m);
    SetControlPopupMenuID(popup, id);
    return m;
}

// Draws in the current port, so callers must first select the dialog's port. The port's foreground
// colour is put back afterwards.
void DrawSwatch(DialogRef dialog, SInt16 item, const RGBColor& colour) {
    static constexpr RGBColor kBlack{0, 0, 0};
    Rect box{};
    VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
    RGBColor saved{};
    GetForeColor(&saved);
    RGBForeColor(&kBlack);
    FrameRect(&box);
    // One pixel in on each side keeps the black frame visible: a 40 by 16 swatch has 38 by 14
    // pixels of colour.
    const Rect inside{static_cast<SInt16>(box.top + 1), static_cast<SInt16>(box.left + 1),
                      static_cast<SInt16>(box.bottom - 1), static_cast<SInt16>(box.right - 1)};
    RGBForeColor(&colour);
    PaintRect(&inside);
    RGBForeColor(&saved);
}

// The panel installed now (one dialog at a time): a redraw of the whole dialog paints the swatches too.
TextPanelRecord* gInstalled = nullptr;
// The dialog and offset mean something only while gInstalled is not null.
DialogRef gInstalledDialog = nullptr;
int16_t gInstalledOffset = 0;
// The dialog calls this with no panel storage, so the record comes from gInstalled. The item
// number counts from the dialog's start, hence the offset in the comparison; an item other than
// the text swatch gets the background colour.
void SwatchUserItem(DialogRef dialog, SInt16 item) {
    if (!gInstalled || dialog != gInstalledDialog) return;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(reinterpret_cast<GrafPtr>(GetDialogPort(dialog)));
    const bool text = item == gInstalledOffset + kItemTextSwatch;
    DrawSwatch(dialog, item, text ? gInstalled->textColour : gInstalled->backColour);
    SetPort(saved);
}

// The storage argument goes unused since the record does not exist yet. When memory runs out the
// instance is left without storage.
VYStatus TTOpen(TextPanelRecord*, ComponentInstance self) {
    auto* r = new (std::nothrow) TextPanelRecord{};
    if (!r) return kErrMemFull;
    r->self = self;
    SetComponentInstanceStorage(self, r);
    return kErrNone;
}

VYStatus TTClose(TextPanelRecord* r, ComponentInstance self) {
    // Clearing this before the delete keeps a later swatch redraw from reading a freed record. A
    // null record, left by a failed open, passes through harmlessly.
    if (gInstalled == r) gInstalled = nullptr;
    delete r;
    SetComponentInstanceStorage(self, nullptr);
    return kErrNone;
}

VYStatus TTVersion(TextPanelRecord*) { return static_cast<VYStatus>(kSGTextPanelVersion); }

VYStatus TTGetDitl(TextPanelRecord* r, Handle* ditl) {
    if (!ditl) return kErrParam;
    return SGPanelDetachedResource(r->self, kSGItemListType, kItemsID, ditl);
}

VYStatus TTCanRun(TextPanelRecord*, SGChannel) { return kErrNone; }

// Reads the current settings from the channel's sample description, then sets the controls to
// match and hooks up the swatches. If the description cannot be had, it returns before touching
// the dialog.
VYStatus TTInstall(TextPanelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset) {
    Handle d = NewHandle(4);
    if (!d) return kErrMemFull;
    if (VYStatus err = StatusOf(SGGetChannelSampleDescription(channel, d))) {
        DisposeHandle(d);
        return err;
    }
    // The description as the channel wrote it, read within its size.
    const auto* p = reinterpret_cast<const uint8_t*>(*d);
    // The size is taken after the call, since the channel decides how long the description is.
    const auto n = static_cast<size_t>(GetHandleSize(d));
    // The last fixed field, the blue of the text colour, occupies bytes 56 and 57, so 58 bytes are
    // needed for all of them. A shorter description leaves the record's earlier values in place.
    if (n >= 58) {
        r->backColour = RGBColor{LoadBE16(p + 24), LoadBE16(p + 26), LoadBE16(p + 28)};
        r->fontNumber = static_cast<int16_t>(LoadBE16(p + 46));
        r->fontSize = static_cast<int16_t>(LoadBE16(p + 50));
        r->textColour = RGBColor{LoadBE16(p + 52), LoadBE16(p + 54), LoadBE16(p + 56)};
    }
    r->fontName[0] = 0;
    // The name's length byte is at 58 and its characters start at 59. In a description of 64 bytes
    // a name of 5 characters just fits. Testing n > 58 first keeps n - 59 from wrapping round.
    if (n > 58 && p[58] > 0 && p[58] <= n - 59) {
        r->fontName[0] = p[58];
        std::memcpy(r->fontName + 1, p + 59, p[58]);
    } else {
        GetFontName(r->fontNumber, r->fontName);
    }
    // The pointer p reads straight from this handle, so everything needed must have been copied by
    // now.
    DisposeHandle(d);
    r->fontPopup = Control(dialog, itemOffset, kItemFont);
    r->sizePopup = Control(dialog, itemOffset, kItemSize);
    r->spacesBox = Control(dialog, itemOffset, kItemSpaces);
    if (VYMenuHandle fonts = AttachMenu(r, r->fontPopup, kFontMenuID)) {
        // Emptying the menu first keeps a reused one from listing the fonts twice.
        DeleteMenuItems(fonts, 1, CountMenuItems(fonts));
        AppendResMenu(fonts, FourCC("FONT"));
        SetControlMaximum(r->fontPopup, CountMenuItems(fonts));
        // The first item is shown when no font matches. The comparison ignores case and accents,
        // and the record keeps the channel's own name until the user picks another.
        SInt16 value = 1;
        if (VYMenuHandle listed = GetMenuHandle(kFontMenuID)) {
            for (SInt16 k = 1; k <= CountMenuItems(listed); ++k) {
                Str255 t{};
                GetMenuItemText(listed, k, t);
                if (EqualString(t, r->fontName, false, false)) {
                    value = k;
                    break;
                }
            }
        }
        SetControlValue(r->fontPopup, value);
    }
    if (VYMenuHandle sizes = AttachMenu(r, r->sizePopup, kSizeMenuID)) {
        SetControlMaximum(r->sizePopup, CountMenuItems(sizes));
        Str255 text{};
        NumToString(r->fontSize, text);
        // Menu items count from 1, so 0 can mean that nothing matched, and it also keeps the loop
        // going.
        SInt16 value = 0;
        if (VYMenuHandle listed = GetMenuHandle(kSizeMenuID)) {
            for (SInt16 k = 1; k <= CountMenuItems(listed) && !value; ++k) {
                Str255 t{};
                GetMenuItemText(listed, k, t);
                // The length bytes are compared first, so memcmp never runs over texts of
                // different lengths.
                if (t[0] == text[0] && std::memcmp(t + 1, text + 1, t[0]) == 0) value = k;
            }
        }
        if (value) {
            SetControlValue(r->sizePopup, value);
        } else {
            // A size the menu lacks goes below a separator; the popup shows its first item.
            static constexpr uint8_t kSeparator[] = {2, '(', '-'};
            // AppendMenu reads the parenthesis as the mark of a disabled item and the hyphen as a
            // dividing line. For a size of 13 the seven standard entries are followed by the line
            // as item 8 and "13" as item 9.
            AppendMenu(sizes, kSeparator);
            VYInsertMenuItemText(sizes, text, CountMenuItems(sizes), kMenuItemAttrIgnoreMeta, 0);
            SetControlValue(r->sizePopup, 1);
            // The maximum set earlier counted only the original entries; without raising it the
            // added size could not be chosen.
            SetControlMaximum(r->sizePopup, CountMenuItems(sizes));
        }
    }
    // These are set before the user procedures are hooked up, because SwatchUserItem draws nothing
    // while gInstalled is null.
    gInstalled = r;
    gInstalledDialog = dialog;
    gInstalledOffset = itemOffset;
    for (int16_t item : {kItemTextSwatch, kItemBackSwatch})
        VYSetDialogItemUserProc(dialog, static_cast<SInt16>(itemOffset + item), SwatchUserItem);
    if (r->spacesBox) {
        int16_t spaces = 0;
        SGGetTextReturnToSpaceValue(channel, &spaces);
        SetControlValue(r->spacesBox, static_cast<SInt16>(spaces & 0xFF));
    }
    return kErrNone;
}

// Only paints the swatches on an update event and never claims the event, so the dialog goes on
// handling it.
VYStatus TTEvent(TextPanelRecord* r, SGChannel, DialogRef dialog, int16_t itemOffset, EventRecord* event, int16_t*,
                 Boolean* handled) {
    if (handled) *handled = false;
    if (event && event->what == kUpdateEvt) {
        GrafPtr saved = nullptr;
        GetPort(&saved);
        SetPort(reinterpret_cast<GrafPtr>(GetDialogPort(dialog)));
        DrawSwatch(dialog, static_cast<SInt16>(itemOffset + kItemTextSwatch), r->textColour);
        DrawSwatch(dialog, static_cast<SInt16>(itemOffset + kItemBackSwatch), r->backColour);
        SetPort(saved);
    }
    return kErrNone;
}

// Handles a hit on one of the panel's items by updating the record and passing the new value to
// the channel straight away. Item numbers outside the panel's five live items fall through to the
// default.
VYStatus TTItem(TextPanelRecord* r, SGChannel channel, DialogRef dialog, int16_t itemOffset, int16_t item) {
    const Point where{-1, -1};
    switch (item - itemOffset) {
        case kItemTextSwatch:
        case kItemBackSwatch: {
            const bool text = item - itemOffset == kItemTextSwatch;
            Str255 prompt{};
            SGPanelIndString(r->self, kPromptsID, text ? 2 : 1, prompt);
            // A reference, so that an accepted choice lands in the record's own field. The picker
            // writes to a separate copy, which leaves the old colour untouched on Cancel.
            RGBColor& colour = text ? r->textColour : r->backColour;
            RGBColor chosen = colour;
            if (GetColor(where, prompt, &colour, &chosen)) {
                colour = chosen;
                if (text) SGSetTextForeColor(channel, &colour);
                else SGSetTextBackColor(channel, &colour);
            }
            break;
        }
        case kItemFont: {
            VYMenuHandle fonts = MenuOf(r->fontPopup, kFontMenuID);
            if (!fonts) break;
            GetMenuItemText(fonts, GetControlValue(r->fontPopup), r->fontName);
            GetFNum(r->fontName, &r->fontNumber);
            SGSetFontName(channel, r->fontName);
            break;
        }
        case kItemSize: {
            VYMenuHandle sizes = MenuOf(r->sizePopup, kSizeMenuID);
            if (!sizes) break;
            Str255 t{};
            GetMenuItemText(sizes, GetControlValue(r->sizePopup), t);
            int32_t size = 0;
            StringToNum(t, &size);
            r->fontSize = static_cast<int16_t>(size & 0xFFFF);
            SGSetFontSize(channel, r->fontSize);
            break;
        }
        case kItemSpaces: {
            if (!r->spacesBox) break;
            // The box is flipped here by hand. Any value other than 0 counts as ticked, so a box
            // installed with the value 5 goes to 0 and then to 1.
            const SInt16 value = GetControlValue(r->spacesBox) == 0 ? 1 : 0;
            SetControlValue(r->spacesBox, value);
            SGSetTextReturnToSpaceValue(channel, value);
            break;
        }
        default: break;
    }
    (void)dialog;
    return kErrNone;
}

VYStatus TTRemove(TextPanelRecord* r, SGChannel, DialogRef, int16_t) {
    // The menus leave with the panel.
    for (VYControlHandle popup : {r->fontPopup, r->sizePopup}) SGPanelDropPopupMenu(popup);
    // With the controls cleared, a late call to TTItem finds no menu or check box and changes
    // neither font, size nor spacing.
    r->sizePopup = r->fontPopup = r->spacesBox = nullptr;
    if (gInstalled == r) {
        // The hooks are taken off through the remembered dialog and offset, so this must come
        // before the globals are cleared. A panel that is not the installed one leaves them alone.
        for (int16_t item : {kItemTextSwatch, kItemBackSwatch})
            VYSetDialogItemUserProc(gInstalledDialog, static_cast<SInt16>(gInstalledOffset + item), nullptr);
        gInstalled = nullptr;
        gInstalledDialog = nullptr;
    }
    return kErrNone;
}

// There is nothing to save, so the caller gets an empty user data container, and TTSetSettings in
// turn ignores what it is given.
VYStatus TTGetSettings(TextPanelRecord*, SGChannel, UserData* settings, int32_t) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    UserData ud = nullptr;
    if (NewUserData(&ud) == kErrNone) *settings = ud;
    return kErrNone;
}

VYStatus TTSetSettings(TextPanelRecord*, SGChannel, UserData, int32_t) { return kErrNone; }

// clang-format off
constexpr SelectorEntry kTTSelectors[] = {
    ROW(ComponentVersion, TTVersion),
    CANDO,
    ROW(ComponentClose, TTClose),
    ROW(ComponentOpen, TTOpen),
    ROW(SGPanelGetDitl, TTGetDitl),
    ROW(SGPanelCanRun, TTCanRun),
    ROW(SGPanelInstall, TTInstall),
    ROW(SGPanelEvent, TTEvent),
    ROW(SGPanelItem, TTItem),
    ROW(SGPanelRemove, TTRemove),
    ROW(SGPanelGetSettings, TTGetSettings),
    ROW(SGPanelSetSettings, TTSetSettings),
};
// clang-format on
constexpr SelectorRange kTTRanges[] = {{0, kSelectorRefuse}, {0, kSelectorRefuse}, {0, kSelectorRefuse},
                                       {0, kSelectorRefuse}, {0x0B, kSelectorRefuse}};
constexpr SelectorTable kTTTable{kTTSelectors, 4, kTTRanges, 128};

}  // namespace

VYStatus SGTextPanelComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTTTable>(params, storage);
}

// Being constinit, the registration is complete before any dynamic initialiser runs, so other
// start-up code may read it.
constinit const ComponentRegistration kSGTextPanelRegistration{
    .description = {kSeqGrabPanelType, kSGTextChannelSubType, FourCC("ttxt"), 0, 0},
    .entry = SGTextPanelComponentDispatch,
    .name = "Text",
    .info = "The colours, font and size of captured captions",
    .version = kSGTextPanelVersion,
    .resources = kResources,
    .stringLists = kStringLists,
    .sourceFolder = "SeqGrab/text",
};
