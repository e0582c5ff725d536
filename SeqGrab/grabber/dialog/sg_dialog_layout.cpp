// The settings dialog's geometry: item lists for a size (interpolated between a panel's two layouts),
// the opening layout, window resizing, the split bar, the cursor, and the tabs with their sub-tabs.
#include <algorithm>
#include <cstring>

#include "SeqGrab/grabber/dialog/sg_dialog.h"
#include "SeqGrab/grabber/sg_internal.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/memory/memory.h"
#include "host/bedrock/text_utils.h"
#include "host/text/port_text.h"

namespace {

constexpr SInt16 kHiddenEdge = 8000;
// Tabs are measured in theme font 0, sub-tabs and the summary in theme font 1.
constexpr SInt16 kTabFont = 0, kSubTabFont = 1;
constexpr SInt16 kThemeStateActive = 1;

// The channel's own pane taken out and put back round its new preview area.
void ReinstallChannelPane(SGGlobals* g) {
    // The pane comes out before its item boxes move and goes back in afterwards, so the install
    // call meets the new boxes. The status of the adjustment is not looked at: when no item list
    // can be had, the pane returns at its old boxes.
    SGDialogFields* d = g->dialogFields;
    SGPanelRemove(d->channel, d->channel, d->dialog, d->channelItemOffset);
    SGAdjustCurrentPreview(g);
    SGPanelInstall(d->channel, d->channel, d->dialog, d->channelItemOffset);
}

// The whole window cleared and marked for redrawing.
void RedrawWholeWindow(WindowRef window) {
    Rect whole{};
    GetPortBounds(GetWindowPort(window), &whole);
    // This also ends the empty clip that SGAdjustWindowSize and SGDragSplit set while they move
    // items; without it the erase below would paint nothing. ClipRect and EraseRect work on the
    // current port, so that must be the window's.
    ClipRect(&whole);
    EraseRect(&whole);
    InvalWindowRect(window, &whole);
}

// Negative amounts grow the rectangle: SGLayOutDialog does so for the preview frame and
// SGTrackSubTabs for the mouse's tolerance.
void Inset(Rect* r, SInt16 dh, SInt16 dv) {
    r->left = static_cast<SInt16>(r->left + dh);
    r->right = static_cast<SInt16>(r->right - dh);
    r->top = static_cast<SInt16>(r->top + dv);
    r->bottom = static_cast<SInt16>(r->bottom - dv);
}
// The sum is taken in 32 bits so two large coordinates cannot overflow it. An odd sum is cut
// towards zero, so 3 and 6 give 4.
SInt16 Mid(SInt16 a, SInt16 b) {
    return static_cast<SInt16>((int32_t{a} + b) / 2);
}
Rect ItemBox(DialogRef dialog, SInt16 item) {
    Rect r{};
    VYGetDialogItem(dialog, item, nullptr, &r, nullptr);
    return r;
}
// Cuts at 255 bytes just as ToPascal does, so a long title is measured as it is drawn.
SInt16 TextWidth(const std::string& s, SInt16 font) {
    Str255 p{};
    p[0] = static_cast<uint8_t>(std::min<size_t>(s.size(), 255));
    std::memcpy(p + 1, s.data(), p[0]);
    return VYThemeStringWidth(p, font);
}
// p must have room for 256 bytes: the length byte and up to 255 of text. Nothing terminates the
// text.
void ToPascal(const std::string& s, Str255 p) {
    p[0] = static_cast<uint8_t>(std::min<size_t>(s.size(), 255));
    std::memcpy(p + 1, s.data(), p[0]);
}
std::string MenuText(VYMenuHandle menu, SInt16 item) {
    Str255 t{};
    GetMenuItemText(menu, item, t);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}
bool AnySubTabs(const SGTabMenus* t) {
    for (const SGTab& tab : t->tabs)
        if (tab.subMenuID) return true;
    return false;
}

constexpr OSType kIndexProperty = FourCC("indx");
constexpr OSType kValueProperty = FourCC("valu");

// The tab's chosen sub-tab, in the model and as the tab item's 'valu' property.
void SetValu(SGTabMenus* t, SGTab* tab, OSType valu) {
    tab->valu = valu;
    // The item number comes from the element's place in the vector, so tab must point into t->tabs
    // and not at a copy.
    const auto item = static_cast<SInt16>(tab - t->tabs.data() + 1);
    SetMenuItemProperty(t->tabMenu, item, kValueProperty, kValueProperty, 4, &valu);
}

// The menus carry what the model holds: reference values, 'indx' of panel items, sub-menus by ID and
// 'valu' of tabs with sub-tabs.
void WriteTabMenus(SGTabMenus* t) {
    for (size_t k = 0; k < t->tabs.size(); ++k) {
        SGTab& tab = t->tabs[k];
        const auto item = static_cast<SInt16>(k + 1);
        SetMenuItemRefCon(t->tabMenu, item, static_cast<RefConType>(tab.ref));
        // A group's tab has no panel of its own and keeps index -1, so it gets no 'indx'; its
        // sub-menu's items carry theirs.
        if (tab.index >= 0)
            SetMenuItemProperty(t->tabMenu, item, kIndexProperty, kIndexProperty, 4, &tab.index);
        if (!tab.subMenuID) continue;
        SetMenuItemHierarchicalID(t->tabMenu, item, tab.subMenuID);
        // 0 stands for the first sub-tab, which is what a group shows until another one is chosen.
        SetValu(t, &tab, 0);
        VYMenuHandle sub = GetMenuHandle(tab.subMenuID);
        for (size_t i = 0; sub && i < tab.subs.size(); ++i) {
            const auto subItem = static_cast<SInt16>(i + 1);
            SetMenuItemRefCon(sub, subItem, static_cast<RefConType>(tab.subs[i].ref));
            SetMenuItemProperty(sub, subItem, kIndexProperty, kIndexProperty, 4, &tab.subs[i].index);
        }
    }
}

// Inserts text sorted into a menu and keeps the model vector in step; the item number, and whether
// it is new.
template <class Entry>
SInt16 InsertSorted(VYMenuHandle menu, std::vector<Entry>* model, const std::string& text, bool* inserted) {
    // The menu and the model must have the same length on entry, since item k of the menu is
    // element k - 1 of the vector. With "Audio" and "Video" present, "Sound" stops at item 2, goes
    // in after item 1 and is reported as item 2.
    const SInt16 n = CountMenuItems(menu);
    Str255 s{};
    ToPascal(text, s);
    SInt16 at = n;  // insert after this item
    for (SInt16 k = 1; k <= n; ++k) {
        Str255 t{};
        GetMenuItemText(menu, k, t);
        // The comparison minds case but not accents. Equal text yields the item already there and
        // adds nothing, so a caller that then sets ref or index writes to that entry.
        const int c = RelString(s, t, true, false);
        if (c == 0) {
            *inserted = false;
            return k;
        }
        if (c < 0) {
            at = static_cast<SInt16>(k - 1);
            break;
        }
    }
    // With meta characters ignored, a name holding "(" or "/" appears as written and is not read
    // as a menu command.
    VYInsertMenuItemText(menu, s, at, kMenuItemAttrIgnoreMeta, 0);
    Entry e;
    e.title = text;
    // This insertion may move the vector's elements, so pointers to entries taken earlier must not
    // be used after it.
    model->insert(model->begin() + at, e);
    *inserted = true;
    return static_cast<SInt16>(at + 1);
}

}  // namespace

// ---- Item lists ----

bool SGItemListRects(Handle list, std::vector<size_t>* rects) {
    // Walks the items from byte 2, each with 17 fixed bytes, a length byte and that many bytes of
    // data. If the first item has 5 bytes of data, its rectangle is at 3 and the next item's at
    // 26. On false the vector may hold the places found so far, so the result has to be tested
    // first.
    rects->clear();
    if (!list || !*list) return false;
    const auto size = static_cast<size_t>(GetHandleSize(list));
    const auto* p = reinterpret_cast<const uint8_t*>(*list);
    if (size < 2) return false;
    const size_t count = LoadBE16(p);
    constexpr size_t kFixed = 1 + 8 + 8;
    // Each item takes at least 18 bytes, so a count the handle cannot hold is turned away before
    // the walk starts.
    if (count > (size - 2) / (kFixed + 1)) return false;
    size_t at = 2;
    for (size_t i = 0; i < count; ++i) {
        // at never passes size, because the data length is checked before it is added; the
        // unsigned subtraction therefore cannot wrap.
        if (size - at < kFixed + 1) return false;
        rects->push_back(at + 1);
        at += kFixed;
        const size_t n = p[at];
        if (n > size - at - 1) return false;
        at += 1 + n;
    }
    return true;
}

// The offset must come from SGItemListRects on the same list, as nothing is checked here. The
// fields are stored as top, left, bottom, right, and the byte-wise load copes with odd offsets.
Rect SGItemRect(Handle list, size_t offset) {
    const auto* p = reinterpret_cast<const uint8_t*>(*list) + offset;
    return Rect{static_cast<SInt16>(LoadBE16(p)), static_cast<SInt16>(LoadBE16(p + 2)),
                static_cast<SInt16>(LoadBE16(p + 4)), static_cast<SInt16>(LoadBE16(p + 6))};
}

void SGSetItemRect(Handle list, size_t offset, const Rect& r) {
    auto* p = reinterpret_cast<uint8_t*>(*list) + offset;
    StoreBE16(p, static_cast<uint16_t>(r.top));
    StoreBE16(p + 2, static_cast<uint16_t>(r.left));
    StoreBE16(p + 4, static_cast<uint16_t>(r.bottom));
    StoreBE16(p + 6, static_cast<uint16_t>(r.right));
}

Rect SGItemListBounds(Handle list, SInt16 dh, SInt16 dv, bool move) {
    Rect bounds{};
    std::vector<size_t> rects;
    // A null or malformed list gives an empty rectangle and is left as it was.
    if (!SGItemListRects(list, &rects)) return bounds;
    bool any = false;
    for (size_t at : rects) {
        Rect r = SGItemRect(list, at);
        OffsetRect(&r, dh, dv);
        // The test is made on the shifted rectangle. With dh 20, an item stored at left 8100
        // becomes 8120 and then 120; it stays out of the union, and with move set 120 is what the
        // list keeps.
        if (r.left >= kHiddenEdge) {
            OffsetRect(&r, static_cast<SInt16>(-kHiddenEdge), 0);
        } else if (!any) {
            // The first counted item replaces the zero rectangle, so the union does not depend on
            // how an empty start value is treated.
            bounds = r;
            any = true;
        } else {
            UnionRect(&bounds, &r, &bounds);
        }
        if (move) SGSetItemRect(list, at, r);
    }
    return bounds;
}

VYStatus SGReadAndScaleDITL(ComponentInstance panel, Handle* out, SInt16 width, SInt16 height, SInt16 baseWidth,
                            SInt16 baseHeight, Rect* outBounds) {
    *out = nullptr;
    if (outBounds) *outBounds = Rect{};
    // Point takes the vertical value first. -1, -1 asks for the panel's normal layout and -2, -2,
    // further down, for its large one.
    Point normal{-1, -1};
    if (width == -1) {
        VYStatus err = SGPanelGetDITLForSize(panel, out, &normal);
        // A panel that cannot answer by size may still have a plain item list, so that is tried
        // before an error is returned.
        if (err) {
            *out = nullptr;
            err = SGPanelGetDitl(panel, out);
        }
        if (!err && outBounds && *out) *outBounds = SGItemListBounds(*out, 0, 0, false);
        // The status can be good and the list still null, so callers test both. A list that is
        // handed out belongs to the caller, who disposes of it.
        return err;
    }
    Point exact{height, width};
    // A panel that answers the exact size has done its own layout, and its list is used without
    // scaling.
    if (SGPanelGetDITLForSize(panel, out, &exact) == kErrNone && *out) {
        if (outBounds) *outBounds = SGItemListBounds(*out, 0, 0, false);
        return kErrNone;
    }
    *out = nullptr;
    Handle a = nullptr, b = nullptr;
    VYStatus err = SGPanelGetDITLForSize(panel, &a, &normal);
    if (err || !a) {
        // A panel that answers no size has one layout: its list unscaled.
        a = nullptr;
        if ((err = SGPanelGetDitl(panel, &a))) return err;
        if (outBounds) *outBounds = SGItemListBounds(a, 0, 0, false);
        *out = a;
        return kErrNone;
    }
    Point large{-2, -2};
    err = SGPanelGetDITLForSize(panel, &b, &large);
    if (err || !b) {
        DisposeHandle(a);
        // Success without a list is turned into an error, so a good status from here on means
        // there is a list.
        return err ? err : kErrParam;
    }
    const Rect ba = SGItemListBounds(a, 0, 0, false), bb = SGItemListBounds(b, 0, 0, false);
    // The scales say how far the wanted size has gone from the normal layout to the large one.
    // With base width 300, wanted width 350 and layouts 280 and 380 wide, hs is 50/100, or 32768
    // in 16.16; a left edge of 20 against 60 then lands on 40. Equal layouts give 0, which keeps
    // the normal one, and a size beyond the large layout extrapolates.
    const int32_t hs = SGFixedRatio(width - baseWidth, SGWidth(bb) - SGWidth(ba));
    const int32_t vs = SGFixedRatio(height - baseHeight, SGHeight(bb) - SGHeight(ba));
    // Position and size are scaled apart and the far edges added up from them, so items of equal
    // width in both layouts stay equal after rounding.
    auto towards = [hs, vs](const Rect& ra, const Rect& rb) {
        const int32_t left = ra.left + SGFixedPart(rb.left - ra.left, hs);
        const int32_t w = SGWidth(ra) + SGFixedPart(SGWidth(rb) - SGWidth(ra), hs);
        const int32_t top = ra.top + SGFixedPart(rb.top - ra.top, vs);
        const int32_t h = SGHeight(ra) + SGFixedPart(SGHeight(rb) - SGHeight(ra), vs);
        return Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(top + h),
                    static_cast<SInt16>(left + w)};
    };
    std::vector<size_t> ra, rb;
    // Items are moved only between lists of the same items.
    if (SGItemListRects(a, &ra) && SGItemListRects(b, &rb) && ra.size() == rb.size())
        for (size_t i = 0; i < ra.size(); ++i) SGSetItemRect(a, ra[i], towards(SGItemRect(a, ra[i]), SGItemRect(b, rb[i])));
    // The bounds come from the two layouts' bounds by the same formula, not from measuring the
    // moved items.
    if (outBounds) *outBounds = towards(ba, bb);
    // The large layout served only as a target; the normal list, changed in place, is what the
    // caller receives.
    DisposeHandle(b);
    *out = a;
    return kErrNone;
}

// ---- Tabs ----

SInt16 SGInsertStringIntoMenuSorted(VYMenuHandle menu, const std::string& text) {
    // This caller keeps no model, so a throwaway vector as long as the menu stands in for one; a
    // shorter vector would make the insertion point invalid.
    std::vector<SGSubTab> scratch(static_cast<size_t>(CountMenuItems(menu)));
    bool inserted = false;
    return InsertSorted(menu, &scratch, text, &inserted);
}

void SGComputeSubTabLocation(SGDialogFields* d) {
    SGTabMenus* t = d->tabs;
    // The box is read from the dialog each time, so the strip follows the tabs item wherever it
    // was last put. The strip starts one pixel below the row of large tabs.
    Rect c = ItemBox(d->dialog, kSGItemTabs);
    t->strip.top = static_cast<SInt16>(c.top + VYGetThemeMetric(kVYThemeMetricTabHeight) + 1);
    t->strip.bottom = static_cast<SInt16>(t->strip.top + VYGetThemeMetric(kVYThemeMetricSmallTabHeight) + 1);
    t->strip.left = c.left;
    t->strip.right = c.right;
    // One tab with sub-tabs is enough to keep the strip for all of them. With none its height is
    // 0, so SGLayOutDialog reserves no room and SGDrawSecondaryTab draws nothing.
    if (!AnySubTabs(t)) t->strip.bottom = t->strip.top;
}

void SGSetSubTabCommand(SGTabMenus* t, OSType identifier) {
    if (!t || !t->control) return;
    // Tabs are searched before sub-tabs, so an identifier that equals a group's code selects the
    // group and leaves its chosen sub-tab alone. Disabled entries are passed over, and without a
    // match the control keeps its value.
    for (size_t k = 0; k < t->tabs.size(); ++k)
        if (t->tabs[k].ref == identifier && t->tabs[k].enabled) {
            SetControlValue(t->control, static_cast<SInt16>(k + 1));
            return;
        }
    for (size_t k = 0; k < t->tabs.size(); ++k)
        for (const SGSubTab& s : t->tabs[k].subs)
            if (s.ref == identifier && s.enabled) {
                SetControlValue(t->control, static_cast<SInt16>(k + 1));
                // Selecting the group's tab is not enough: SGPanelIndexFromTabs reads 'valu' to
                // tell which of its sub-tabs is meant.
                SetValu(t, &t->tabs[k], identifier);
                return;
            }
}

int32_t SGPanelIndexFromTabs(SGGlobals* g) {
    SGDialogFields* d = g->dialogFields;
    SGTabMenus* t = d->tabs;
    const int32_t current = d->rec->currentIndex;
    int32_t index = current;
    // Control values count from 1. A value outside the tabs leaves index at the current panel.
    const SInt16 value = GetControlValue(t->control);
    if (value >= 1 && static_cast<size_t>(value) <= t->tabs.size()) {
        SGTab& tab = t->tabs[static_cast<size_t>(value) - 1];
        if (tab.subMenuID && !tab.subs.empty()) {
            // Starts from the first sub-tab, which also serves when valu is 0 or names none of
            // them.
            SGSubTab* chosen = &tab.subs.front();
            for (SGSubTab& s : tab.subs)
                if (tab.valu && s.ref == tab.valu) chosen = &s;
            // A disabled choice gives way to the first enabled sub-tab, and valu is updated so the
            // strip highlights the panel really shown. If none is enabled, the disabled choice
            // stands.
            if (!chosen->enabled)
                for (SGSubTab& s : tab.subs)
                    if (s.enabled) {
                        chosen = &s;
                        SetValu(t, &tab, s.ref);
                        break;
                    }
            index = chosen->index;
        } else if (!tab.subMenuID) {
            index = tab.index;
        }
    }
    // A pending arrow step counts only if the tabs still name the current panel; a new choice of
    // tab wins over it.
    if (index == current && d->stepDirection) {
        const auto last = static_cast<int32_t>(d->panelList.size()) - 1;
        int32_t at = current;
        for (;;) {
            // Clamping makes the step stop at either end instead of wrapping round. It needs at
            // least one panel in the list, since the upper limit must not fall below 0.
            const int32_t next = std::clamp(at + d->stepDirection, 0, last);
            if (next == at) {
                // The end was reached over panels that cannot be chosen, so the current one stays.
                // With panels 0 to 3, current 2, a step of +1 and panel 3 disabled, the result is
                // 2.
                at = current;
                break;
            }
            at = next;
            const SGPanelRef* ref = SGFindPanelRef(d, d->panelList[static_cast<size_t>(at)]);
            // Only panels that must be asked whether they can run are skipped, and only while
            // their menu item is disabled. Panel menu items are in the order of panelList, one
            // higher.
            const bool skip = ref && (ref->flags & kSGPanelFlagAskCanRun) &&
                              !IsMenuItemEnabled(d->panelMenu, static_cast<SInt16>(at + 1));
            if (!skip) break;
        }
        index = at;
    }
    // Cleared whether or not it was used, so one key press moves by one step at most.
    d->stepDirection = 0;
    return index;
}

void SGEnablePanelTab(SGTabMenus* t, int32_t panelIndex, bool enabled) {
    for (size_t k = 0; k < t->tabs.size(); ++k) {
        SGTab& tab = t->tabs[k];
        const bool was = tab.enabled;
        if (!tab.subMenuID && tab.index == panelIndex) {
            tab.enabled = enabled;
        } else if (tab.subMenuID) {
            // A group's tab is enabled as long as one of its sub-tabs is: of two, disabling the
            // first changes nothing on the tab and disabling the second turns it off. Groups
            // without the panel are passed over.
            bool found = false, any = false;
            for (SGSubTab& s : tab.subs) {
                if (s.index == panelIndex) {
                    s.enabled = enabled;
                    found = true;
                }
                any = any || s.enabled;
            }
            if (!found) continue;
            tab.enabled = any;
        } else {
            continue;
        }
        // The control, the menu and the screen are touched only when the tab's own state flips. A
        // sub-tab that changes inside a still enabled group is recorded in the model alone.
        if (tab.enabled != was) {
            const auto item = static_cast<SInt16>(k + 1);
            const uint8_t on = tab.enabled ? 1 : 0;
            if (t->control) SetControlData(t->control, item, kSGTabEnabledTag, 1, &on);
            if (tab.enabled)
                EnableMenuItem(t->tabMenu, item);
            else
                DisableMenuItem(t->tabMenu, item);
            if (t->dialog) {
                Rect r = ItemBox(t->dialog, kSGItemTabs);
                InvalWindowRect(GetDialogWindow(t->dialog), &r);
            }
        }
    }
}

void SGDisposeTabMenus(SGDialogFields* d) {
    SGTabMenus* t = d->tabs;
    if (!t) return;
    // DeleteMenu only takes a menu out of the menu list, so this comes before the menus are freed
    // below. The IDs run from the tab menu's own up to, but not including, nextMenuID.
    for (SInt16 id = t->firstMenuID; id < t->nextMenuID; ++id) DeleteMenu(id);
    DisposeMenu(t->tabMenu);
    for (VYMenuHandle m : t->subMenus) DisposeMenu(m);
    delete t;
    // A second call finds null and returns at once.
    d->tabs = nullptr;
}

// ---- Layout ----

void SGSetItemBox(SGDialogFields* d, DialogRef dialog, SInt16 item, const Rect& r) {
    SetDialogItemRect(dialog, item, &r);
    // The strip's item must lie where the tabs item says, so code that moves item 4 has to come
    // through here and not set its rectangle directly.
    if (item == kSGItemTabs && d->tabs) {
        SGComputeSubTabLocation(d);
        SetDialogItemRect(dialog, kSGItemStrip, &d->tabs->strip);
        VYControlHandle strip = nullptr;
        if (GetDialogItemAsControl(dialog, kSGItemStrip, &strip) == kErrNone) EmbedControl(strip, nullptr);
    }
}

VYStatus SGLayOutDialog(SGGlobals* g) {
    // Expects the channel's item list, the panel menu and empty tab menus, and fills the menus, so
    // it is not meant to run twice on the same ones. The panel side goes first: the strip's height
    // and the tabs' widths settle its right edge, from which the preview side is placed.
    SGDialogFields* d = g->dialogFields;
    SGSettingsDialogRec* rec = d->rec;
    SGTabMenus* t = d->tabs;
    DialogRef dialog = d->dialog;
    const auto m = static_cast<SInt16>(d->margin);
    const Rect p = SGItemListBounds(rec->channelItems, 0, 0, false);
    // The panel rectangle.
    const Rect tabsAsLoaded = ItemBox(dialog, kSGItemTabs);
    // On entry only the bottom and right of panelBase count, as the panel's normal height and
    // width; the finished rectangle replaces it below.
    Rect r{0, 0, d->panelBase.bottom, d->panelBase.right};
    OffsetRect(&r, static_cast<SInt16>(m + tabsAsLoaded.left), Mid(tabsAsLoaded.top, tabsAsLoaded.bottom));
    // The tab menus.
    const size_t n = d->panelList.size();
    // Groups are made before any panel is placed. One panel that gives the title is enough: others
    // with the same code and no title still find the tab in the next pass.
    for (size_t i = 0; i < n; ++i) {
        const SGPanelRef* ref = SGFindPanelRef(d, d->panelList[i]);
        if (!ref || !ref->groupCode || ref->groupTitle.empty()) continue;
        bool inserted = false;
        const SInt16 item = InsertSorted(t->tabMenu, &t->tabs, ref->groupTitle, &inserted);
        t->tabs[static_cast<size_t>(item) - 1].ref = ref->groupCode;
    }
    for (size_t i = 0; i < n; ++i) {
        const SGPanelRef* ref = SGFindPanelRef(d, d->panelList[i]);
        // SGFindPanelRef adds a missing record, so null means that it could not be made.
        if (!ref) return kErrMemFull;
        const std::string name = MenuText(d->panelMenu, static_cast<SInt16>(i + 1));
        // The group is looked up afresh for each panel, because an insertion into t->tabs can move
        // its elements and leave an older pointer dangling. Without a match the panel gets a tab
        // of its own.
        SGTab* group = nullptr;
        for (SGTab& tab : t->tabs)
            if (ref->groupCode && tab.ref == ref->groupCode) group = &tab;
        bool inserted = false;
        if (group) {
            // The sub-menu is made when the first member arrives and takes the next free ID, the
            // first being -8099.
            if (!group->subMenuID) {
                group->subMenuID = t->nextMenuID++;
                VYMenuHandle sub = NewMenu(group->subMenuID, nullptr);
                if (!sub) return kErrMemFull;
                // -1 puts the menu among the sub-menus of the menu list, where GetMenuHandle finds
                // it by ID.
                InsertMenu(sub, -1);
                t->subMenus.push_back(sub);
            }
            VYMenuHandle sub = GetMenuHandle(group->subMenuID);
            const SInt16 item = InsertSorted(sub, &group->subs, name, &inserted);
            group->subs[static_cast<size_t>(item) - 1].ref = ref->identifier;
            // The sorted position differs from the place in panelList, so that place is stored for
            // SGPanelIndexFromTabs to return.
            group->subs[static_cast<size_t>(item) - 1].index = static_cast<int32_t>(i);
        } else {
            const SInt16 item = InsertSorted(t->tabMenu, &t->tabs, name, &inserted);
            t->tabs[static_cast<size_t>(item) - 1].ref = ref->identifier;
            t->tabs[static_cast<size_t>(item) - 1].index = static_cast<int32_t>(i);
        }
        ++t->indexCounter;
    }
    // Done after both passes, because each sorted insertion can shift the item numbers the
    // properties are attached to.
    WriteTabMenus(t);
    // The tab control: item 4's pop-up over the tab menu, one choice a tab.
    if (GetDialogItemAsControl(dialog, kSGItemTabs, &t->control) != kErrNone) return kErrParam;
    t->dialog = dialog;
    SetControlPopupMenuHandle(t->control, t->tabMenu);
    // With the maximum at the number of tabs, the control's value is the tab's number, from 1.
    SetControlMaximum(t->control, static_cast<SInt16>(t->tabs.size()));
    // Each tab's information (version 1, no icon, its title) and enabled state, by its number.
    for (size_t k = 0; k < t->tabs.size(); ++k) {
        uint8_t info[kSGTabInfoSize]{};
        StoreBE16(info, 1);
        ToPascal(t->tabs[k].title, info + 4);
        const auto part = static_cast<SInt16>(k + 1);
        SetControlData(t->control, part, kSGTabInfoTag, kSGTabInfoSize, info);
        const uint8_t on = 1;
        SetControlData(t->control, part, kSGTabEnabledTag, 1, &on);
    }
    // The strip's height is known only now that the model shows whether any tab has sub-tabs.
    SGComputeSubTabLocation(d);
    const SInt16 stripHeight = SGHeight(t->strip);
    // The panel moves down by the strip's height as a whole; the margins are then added to its
    // size.
    OffsetRect(&r, 0, stripHeight);
    r.right = static_cast<SInt16>(r.right + 2);
    r.bottom = static_cast<SInt16>(r.bottom + 2 * m);
    // Kept before the widening for the tabs. SGReadAndScaleDITL measures growth against this
    // rectangle, so a panel area widened for its tabs counts as larger than normal.
    d->panelBase = r;
    // The width the tabs need.
    int32_t need = 24;
    if (!t->tabs.empty()) {
        int32_t sum = 0;
        for (const SGTab& tab : t->tabs) sum += TextWidth(tab.title, kTabFont) + 24;
        // Titles 40 and 60 wide sum to 64 + 84 = 148, and 148 - 24 + 48 makes 172.
        need = std::max(0, sum - 24 + 48);
    }
    for (const SGTab& tab : t->tabs) {
        int32_t sum = 0;
        // The padding of 20 must match SubTabRects, which lays out the row that has to fit here.
        for (const SGSubTab& s : tab.subs) sum += TextWidth(s.title, kSubTabFont) + 20;
        need = std::max(need, sum);
    }
    if (SGWidth(r) < need) r.right = static_cast<SInt16>(r.left + need);
    SGSetItemBox(d, dialog, kSGItemTabs,
                 Rect{tabsAsLoaded.top, static_cast<SInt16>(r.left - m), r.bottom, static_cast<SInt16>(r.right + m)});
    // The opening size is also the smallest: neither a window resize nor the split bar makes the
    // panel area narrower than this.
    d->panelArea = d->panelMinimum = r;
    // The channel's items.
    const SGPanelRef* channelRef = SGFindPanelRef(d, GetComponentOfInstance(rec->channel ? rec->channel : d->channel));
    // Unless the component's record has flag 1, the items get one margin of space inside the
    // frame.
    const bool framed = !channelRef || !(channelRef->flags & 1);
    const Rect label = ItemBox(dialog, kSGItemLabel);
    SInt16 dh = static_cast<SInt16>(2 * m + r.right - p.left);
    SInt16 dv = static_cast<SInt16>(Mid(label.top, label.bottom) - p.top);
    if (framed) {
        dh = static_cast<SInt16>(dh + m);
        dv = static_cast<SInt16>(dv + m);
    }
    // The channel's list itself is moved, and the frame is measured from the result. With margin
    // 13, a panel ending at 300 and items starting at 10, dh is 26 + 300 - 10 + 13 = 329, so the
    // items start at 339 and the widened frame at 326.
    Rect pp = SGItemListBounds(rec->channelItems, dh, static_cast<SInt16>(dv + d->previewItemOffset), true);
    if (framed) Inset(&pp, static_cast<SInt16>(-m), static_cast<SInt16>(-m));
    pp.right = static_cast<SInt16>(pp.right + 1);
    // The natural size is kept as the base for scaling; only previewArea is stretched down to the
    // panel's bottom.
    d->previewBase = pp;
    if (pp.bottom < r.bottom) pp.bottom = r.bottom;
    d->previewArea = pp;
    // The label.
    Rect lr = label;
    const SInt16 left = static_cast<SInt16>(pp.left + (framed ? m : 0));
    OffsetRect(&lr, static_cast<SInt16>(left - lr.left), 0);
    Str255 title{};
    ToPascal(rec->title, title);
    VYSetDialogItemText(dialog, kSGItemLabel, title);
    // The label is only as wide as its title, or ends one margin before the pane's edge.
    // SGDrawDialogUpdate leaves the frame out across this box, so a wider one would cut a longer
    // gap.
    lr.right = static_cast<SInt16>(std::min<int32_t>(left + StringWidth(title), pp.right - m));
    SGSetItemBox(d, dialog, kSGItemLabel, lr);
    return kErrNone;
}

void SGAdjustWindowSize(SGGlobals* g, SInt16 width, SInt16 height, bool initial, int32_t ratio) {
    SGDialogFields* d = g->dialogFields;
    DialogRef dialog = d->dialog;
    WindowRef window = GetDialogWindow(dialog);
    const Rect none{0, 0, 0, 0};
    // Nothing may be drawn while items move from old to new places; RedrawWholeWindow opens the
    // clip again at the end.
    ClipRect(&none);
    Rect reference{};
    if (initial) {
        // On the first call minPortBounds holds the size the item boxes were laid out for. The
        // last line then replaces it with the opening bounds, which later calls use as the
        // smallest size.
        reference = d->minPortBounds;
    } else {
        width = std::max(width, SGWidth(d->minPortBounds));
        height = std::max(height, SGHeight(d->minPortBounds));
        GetPortBounds(GetWindowPort(window), &reference);
    }
    const auto dh = static_cast<SInt16>(width - SGWidth(reference));
    const auto dv = static_cast<SInt16>(height - SGHeight(reference));
    SizeWindow(window, width, height, false);
    // The buttons keep their distance from the bottom right corner; the summary below keeps its
    // left edge and grows in width.
    for (SInt16 item : {kSGItemOK, kSGItemCancel}) {
        Rect r = ItemBox(dialog, item);
        OffsetRect(&r, dh, dv);
        SGSetItemBox(d, dialog, item, r);
    }
    Rect summary = ItemBox(dialog, kSGItemSummary);
    OffsetRect(&summary, 0, dv);
    summary.right = static_cast<SInt16>(summary.right + dh);
    SGSetItemBox(d, dialog, kSGItemSummary, summary);
    if (!initial) {
        const int32_t w1 = SGWidth(d->panelArea), w2 = SGWidth(d->previewArea);
        int32_t panelShare = 0;
        // Without a ratio the change is shared by present widths: 300 and 100 with dh 40 give 30
        // to the panel and 10 to the preview. A ratio sets the panel's share of the new total
        // instead: 600 makes it 600 * 440 / 1000 = 264 wide, a change of -36.
        if (ratio == 0)
            panelShare = w1 + w2 > 0 ? w1 * dh / (w1 + w2) : 0;
        else
            panelShare = ratio * (w1 + w2 + dh) / 1000 - w1;
        int32_t previewShare = dh - panelShare;
        // When shrinking, an area that would fall below its smallest width gives up less and the
        // other takes the rest. With the panel at its minimum of 300, the preview at 200 over a
        // base of 100 and dh -50, the panel keeps 300 and the preview drops to 150.
        if (dh < 0) {
            if (w1 + panelShare < SGWidth(d->panelMinimum)) {
                panelShare = SGWidth(d->panelMinimum) - w1;
                previewShare = dh - panelShare;
            }
            if (w2 + previewShare < SGWidth(d->previewBase)) {
                previewShare = SGWidth(d->previewBase) - w2;
                panelShare = dh - previewShare;
            }
        }
        // Set before the panel is adjusted, since SGInstallOrAdjustCurrentPanel scales and centres
        // the items by panelArea.
        d->panelArea.right = static_cast<SInt16>(d->panelArea.right + panelShare);
        d->panelArea.bottom = static_cast<SInt16>(d->panelArea.bottom + dv);
        if (d->currentPanel) SGInstallOrAdjustCurrentPanel(g, false);
        Rect tabs = ItemBox(dialog, kSGItemTabs);
        tabs.right = static_cast<SInt16>(tabs.right + panelShare);
        tabs.bottom = static_cast<SInt16>(tabs.bottom + dv);
        SGSetItemBox(d, dialog, kSGItemTabs, tabs);
        d->previewArea.bottom = static_cast<SInt16>(d->previewArea.bottom + dv);
        // The left edge follows the panel's change and the right edge takes both, so the preview's
        // width changes by previewShare alone.
        d->previewArea.left = static_cast<SInt16>(d->previewArea.left + panelShare);
        d->previewArea.right = static_cast<SInt16>(d->previewArea.right + panelShare + previewShare);
        if (d->channelInstalled) ReinstallChannelPane(g);
    }
    RedrawWholeWindow(window);
    if (dh < 0) {
        // The window already has its final size, so one pixel is taken off first to make the
        // second call, with updating on, a real change of size.
        SizeWindow(window, static_cast<SInt16>(width - 1), height, false);
        SizeWindow(window, width, height, true);
    }
    if (initial) GetPortBounds(GetWindowPort(window), &d->minPortBounds);
}

VYStatus SGInstallOrAdjustCurrentPanel(SGGlobals* g, bool install) {
    // With install set, the items are appended and the SGPanelInstall call is left to the caller.
    // Otherwise the items exist already, and the panel is removed, given new boxes and installed
    // again.
    SGDialogFields* d = g->dialogFields;
    DialogRef dialog = d->dialog;
    ComponentInstance panel = d->currentPanel;
    Handle list = nullptr;
    Rect bounds{};
    VYStatus err = SGReadAndScaleDITL(panel, &list, SGWidth(d->panelArea), SGHeight(d->panelArea),
                                      SGWidth(d->panelBase), SGHeight(d->panelBase), &bounds);
    if (err || !list) return err ? err : kErrParam;
    // Comes after the list has been read, so a failure to read it leaves the panel installed where
    // it was.
    if (!install) SGPanelRemove(panel, d->channel, dialog, d->panelItemOffset);
    if (EmptyRect(&bounds)) bounds = SGItemListBounds(list, 0, 0, false);
    const Rect tabs = ItemBox(dialog, kSGItemTabs);
    // Centres the items across the panel area: for an area of 100 to 400 and bounds of 20 to 220,
    // dh is 250 - 100 - 20 = 130, which puts them at 150 to 350.
    const auto dh = static_cast<SInt16>(Mid(d->panelArea.left, d->panelArea.right) - SGWidth(bounds) / 2 - bounds.left);
    const auto dv = static_cast<SInt16>(tabs.top - bounds.top + d->margin + 24 + SGHeight(d->tabs->strip));
    SGItemListBounds(list, dh, dv, true);
    // Method 0 appends the items at the coordinates they hold, which is why the list is moved
    // first.
    if (install) err = AppendDITL(dialog, list, 0);
    std::vector<size_t> rects;
    if (!err && SGItemListRects(list, &rects))
        for (size_t i = 0; i < rects.size(); ++i) {
            // The panel's items follow panelItemOffset in the dialog, so entry 0 of the list is
            // item panelItemOffset + 1.
            const auto item = static_cast<SInt16>(d->panelItemOffset + 1 + static_cast<SInt16>(i));
            if (item > CountDITL(dialog)) break;
            SGSetItemBox(d, dialog, item, SGItemRect(list, rects[i]));
        }
    DisposeHandle(list);
    // Matches the removal above on the same condition, so the two stay paired.
    if (!install) SGPanelInstall(panel, d->channel, dialog, d->panelItemOffset);
    return err;
}

VYStatus SGAdjustCurrentPreview(SGGlobals* g) {
    // Only moves the boxes. The channel must be told by a remove before and an install after, as
    // ReinstallChannelPane does.
    SGDialogFields* d = g->dialogFields;
    DialogRef dialog = d->dialog;
    Handle list = nullptr;
    const VYStatus err = SGReadAndScaleDITL(d->channel, &list, SGWidth(d->previewArea), SGHeight(d->previewArea),
                                            SGWidth(d->previewBase), SGHeight(d->previewBase), nullptr);
    if (err || !list) return err ? err : kErrParam;
    const Rect label = ItemBox(dialog, kSGItemLabel);
    SGItemListBounds(list, d->previewArea.left,
                     static_cast<SInt16>(Mid(label.top, label.bottom) + d->previewItemOffset), true);
    std::vector<size_t> rects;
    // The channel's items end where the panel's begin, or at the dialog's last item while
    // panelItemOffset is 0. A longer scaled list must not reach into the panel's items.
    const SInt16 last = d->panelItemOffset ? d->panelItemOffset : CountDITL(dialog);
    if (SGItemListRects(list, &rects))
        for (size_t i = 0; i < rects.size(); ++i) {
            const auto item = static_cast<SInt16>(d->channelItemOffset + 1 + static_cast<SInt16>(i));
            if (item > last) break;
            SGSetItemBox(d, dialog, item, SGItemRect(list, rects[i]));
        }
    DisposeHandle(list);
    return kErrNone;
}

// ---- The split bar and the cursor ----

void SGGetSplitBox(SGDialogFields* d, Rect* box) {
    Rect port{};
    GetPortBounds(GetDialogPort(d->dialog), &port);
    // At its smallest width the window has no room to shift. The empty box at 8192 matches no
    // mouse position, and SGDrawDialogUpdate knows it by that left edge.
    if (SGWidth(port) <= SGWidth(d->minPortBounds)) {
        *box = Rect{8192, 8192, 8192, 8192};
        return;
    }
    // panelArea.right plus the margin is the right edge of the tabs item, so the 8-pixel bar lies
    // midway between tabs and preview.
    const SInt16 centre = Mid(static_cast<SInt16>(d->panelArea.right + d->margin), d->previewArea.left);
    box->left = static_cast<SInt16>(centre - 4);
    box->right = static_cast<SInt16>(centre + 4);
    box->top = static_cast<SInt16>(ItemBox(d->dialog, kSGItemTabs).top + d->margin);
    box->bottom = static_cast<SInt16>(ItemBox(d->dialog, kSGItemOK).top - d->margin);
}

void SGChangeCursor(SGDialogFields* d, int32_t id, Point mouse) {
    // Skips the walk through the items while neither the cursor wanted nor the mouse has changed.
    if (id == d->lastCursor && mouse.h == d->lastMouse.h && mouse.v == d->lastMouse.v) return;
    if (id == kSGSplitCursorID || id == kSGSplitDragCursorID) {
        if (id != d->lastCursor)
            if (CursHandle c = GetCursor(static_cast<SInt16>(id))) SetCursor(*c);
    } else {
        bool text = false;
        for (SInt16 item = 1; item <= CountDITL(d->dialog) && !text; ++item) {
            uint8_t kind = 0;
            Rect r{};
            VYGetDialogItem(d->dialog, item, &kind, &r, nullptr);
            // 0x10 marks editable text and 0x80 a disabled item; only enabled, visible text fields
            // under the mouse count.
            if (!(kind & 0x10) || (kind & 0x80) || !PtInRect(mouse, &r) || VYIsDialogItemHidden(d->dialog, item))
                continue;
            VYControlHandle c = nullptr;
            // A field that is no control counts as text at once; one that is a control must also
            // be active.
            text = GetDialogItemAsControl(d->dialog, item, &c) != kErrNone || IsControlActive(c);
        }
        CursHandle ibeam = text ? GetCursor(1) : nullptr;
        if (ibeam)
            SetCursor(*ibeam);
        else
            InitCursor();
    }
    d->lastCursor = id;
    d->lastMouse = mouse;
}

void SGDragSplit(SGGlobals* g, Point) {
    SGDialogFields* d = g->dialogFields;
    DialogRef dialog = d->dialog;
    WindowRef window = GetDialogWindow(dialog);
    // Paired with the call at the end; no path returns in between, so the grabber is not left
    // paused.
    SGPauseCall(g, 1);
    if (CursHandle c = GetCursor(kSGSplitDragCursorID)) SetCursor(*c);
    Rect box{};
    SGGetSplitBox(d, &box);
    const SInt16 ch = Mid(box.left, box.right), cv = Mid(box.top, box.bottom);
    // The outline: a 2-pixel line down the middle of the box and a 6 x 6 square about its centre.
    RgnHandle outline = NewRgn();
    RgnHandle square = NewRgn();
    const Rect line{box.top, static_cast<SInt16>(ch - 1), box.bottom, static_cast<SInt16>(ch + 1)};
    const Rect sq{static_cast<SInt16>(cv - 3), static_cast<SInt16>(ch - 3), static_cast<SInt16>(cv + 3),
                  static_cast<SInt16>(ch + 3)};
    if (outline && square) {
        RectRgn(outline, &line);
        RectRgn(square, &sq);
        UnionRgn(outline, square, outline);
    }
    // The drag is reckoned from the square's corner and not from the mouse, so the point passed in
    // has no use.
    const Point start{sq.top, sq.left};
    // Each side can give up only its width above the smallest: a panel of 340 over 300 allows 40
    // to the left. The check after the drag is what finally enforces both widths.
    const int32_t leftReach = SGWidth(d->panelArea) - SGWidth(d->panelMinimum);
    const int32_t rightReach = SGWidth(d->previewArea) - SGWidth(d->previewBase) + 1;
    const Rect limit{sq.top, static_cast<SInt16>(start.h - leftReach), sq.bottom, static_cast<SInt16>(start.h + rightReach)};
    const Rect slop{static_cast<SInt16>(limit.top - 75), static_cast<SInt16>(limit.left - 75),
                    static_cast<SInt16>(limit.bottom + 75), static_cast<SInt16>(limit.right + 75)};
    const SInt32 moved = DragGrayRgn(outline, start, &limit, &slop, kVYHorizontalAxisOnly, nullptr);
    if (square) DisposeRgn(square);
    if (outline) DisposeRgn(outline);
    if (moved != 0 && moved != kVYDragOutsideSlop) {
        // The low word is the horizontal movement and is signed: 0xFFEC means 20 pixels to the
        // left.
        const auto dh = static_cast<SInt16>(moved & 0xFFFF);
        if (SGWidth(d->previewArea) - dh >= SGWidth(d->previewBase) &&
            SGWidth(d->panelArea) + dh >= SGWidth(d->panelMinimum)) {
            const Rect none{0, 0, 0, 0};
            ClipRect(&none);
            Rect tabs = ItemBox(dialog, kSGItemTabs);
            // The tabs, the panel and the preview's left edge all move by dh while the window
            // keeps its width. Each area is set before its items are laid out, as those routines
            // read it.
            tabs.right = static_cast<SInt16>(tabs.right + dh);
            SGSetItemBox(d, dialog, kSGItemTabs, tabs);
            d->panelArea.right = static_cast<SInt16>(d->panelArea.right + dh);
            if (d->currentPanel) SGInstallOrAdjustCurrentPanel(g, false);
            d->previewArea.left = static_cast<SInt16>(d->previewArea.left + dh);
            ReinstallChannelPane(g);
            RedrawWholeWindow(window);
        }
    }
    // Makes the remembered position unlike the real one, so the next SGChangeCursor does not
    // return early.
    d->lastMouse.h = -100;
    SGPauseCall(g, 0);
}

// ---- Drawing ----

namespace {

constexpr uint16_t kStripGrey = 0xF7F7, kSelectedGrey = 0xC5C5, kGripGrey = 0x8888;

void ForeGrey(uint16_t level) {
    const RGBColor c{level, level, level};
    RGBForeColor(&c);
}

// The sub-tabs side by side, each its text's width and 20, the row centred in the strip.
std::vector<Rect> SubTabRects(const SGTabMenus* t, const SGTab& tab) {
    int32_t total = 0;
    for (const SGSubTab& s : tab.subs) total += TextWidth(s.title, kSubTabFont) + 20;
    std::vector<Rect> out;
    // In a strip from 0 to 200, texts 40 and 60 wide total 140, so the row starts at 30 and the
    // sub-tabs are 30 to 90 and 90 to 170.
    auto left = static_cast<SInt16>(t->strip.left + (SGWidth(t->strip) - total) / 2);
    for (const SGSubTab& s : tab.subs) {
        const auto right = static_cast<SInt16>(left + TextWidth(s.title, kSubTabFont) + 20);
        out.push_back(Rect{t->strip.top, left, t->strip.bottom, right});
        left = right;
    }
    return out;
}

// Gives null until the control is there and while its value names no tab. The pointer leads into
// t->tabs and holds only until a tab is inserted.
SGTab* SelectedTab(SGTabMenus* t) {
    if (!t || !t->control) return nullptr;
    const SInt16 value = GetControlValue(t->control);
    if (value < 1 || static_cast<size_t>(value) > t->tabs.size()) return nullptr;
    return &t->tabs[static_cast<size_t>(value) - 1];
}

void DrawSubTabUserItem(DialogRef dialog, SInt16) {
    // The window's reference value must hold the grabber, since the dialog passes no other context
    // to this procedure.
    auto* g = reinterpret_cast<SGGlobals*>(GetWRefCon(GetDialogWindow(dialog)));
    if (g && g->dialogFields) SGDrawSecondaryTab(g->dialogFields);
}

}  // namespace

void SGFillSecondaryRect(const Rect& r, bool selected) {
    for (SInt16 y = r.top; y < r.bottom; ++y) {
        // The last row keeps the strip's grey even when selected, so an unbroken line runs along
        // the bottom.
        ForeGrey(selected && y != r.bottom - 1 ? kSelectedGrey : kStripGrey);
        const Rect row{y, r.left, static_cast<SInt16>(y + 1), r.right};
        PaintRect(&row);
    }
    ForeGrey(0);
}

void SGDrawSecondaryTab(SGDialogFields* d) {
    SGTabMenus* t = d->tabs;
    SGTab* tab = SelectedTab(t);
    if (!tab || !tab->subMenuID || tab->subs.empty() || SGHeight(t->strip) <= 0) return;
    const bool active = FrontWindow() == GetDialogWindow(d->dialog);
    const std::vector<Rect> rects = SubTabRects(t, *tab);
    // The strip is painted in pieces, left of the row, each sub-tab and right of the row, so
    // nothing needs erasing first.
    SGFillSecondaryRect(Rect{t->strip.top, t->strip.left, t->strip.bottom, rects.front().left}, false);
    for (size_t i = 0; i < rects.size(); ++i) {
        const SGSubTab& s = tab->subs[i];
        // The first sub-tab is highlighted while valu is 0, in step with the default in
        // SGPanelIndexFromTabs.
        SGFillSecondaryRect(rects[i], (tab->valu && s.ref == tab->valu) || (i == 0 && tab->valu == 0));
        Str255 text{};
        ToPascal(s.title, text);
        // Theme text colour 34 (enabled, active) or 36, in the state that goes with it.
        const bool on = s.enabled && active;
        VYDrawThemeTextBox(text, kSubTabFont, on ? kThemeStateActive : 0, false, &rects[i], 1, !on);
    }
    SGFillSecondaryRect(Rect{t->strip.top, rects.back().right, t->strip.bottom, static_cast<SInt16>(t->strip.right - 1)},
                        false);
}

void SGInstallSubTabDrawing(SGDialogFields* d) {
    VYSetDialogItemUserProc(d->dialog, kSGItemStrip, DrawSubTabUserItem);
}

void SGTrackSubTabs(SGDialogFields* d) {
    SGTabMenus* t = d->tabs;
    SGTab* tab = SelectedTab(t);
    if (!tab || !tab->subMenuID || tab->subs.empty()) return;
    // Kept so that dragging out of the tolerance area brings back the choice from before the
    // press.
    const OSType before = tab->valu;
    const std::vector<Rect> rects = SubTabRects(t, *tab);
    Rect area = t->strip;
    Inset(&area, -100, -100);
    // An unlikely start value lets the first mouse position through the repeat test.
    Point last{-32768, -32768};
    auto follow = [&](Point m) {
        if (m.h == last.h && m.v == last.v) return;
        last = m;
        OSType valu = before;
        if (PtInRect(m, &area)) {
            // Inside the area only the horizontal position decides. Over a disabled sub-tab or
            // beside the row, the latest choice stays.
            valu = tab->valu;
            for (size_t i = 0; i < rects.size(); ++i)
                if (m.h >= rects[i].left && m.h < rects[i].right && tab->subs[i].enabled) valu = tab->subs[i].ref;
        }
        if (valu != tab->valu) {
            // Only the model, the menu property and the strip change here; SGPanelIndexFromTabs
            // later turns the choice into a panel.
            SetValu(t, tab, valu);
            SGDrawSecondaryTab(d);
        }
    };
    Point m{};
    while (VYTrackStillDown()) {
        GetMouse(&m);
        follow(m);
    }
    // Looks once more after the release, so the place where the button came up counts even if the
    // loop missed it.
    GetMouse(&m);
    follow(m);
}

void SGDrawDialogUpdate(SGGlobals* g) {
    SGDialogFields* d = g->dialogFields;
    DialogRef dialog = d->dialog;
    CGrafPtr port = GetDialogPort(dialog);
    // The split grip: a 4 x 4 oval in grey and the same oval one pixel right and down in white.
    Rect box{};
    SGGetSplitBox(d, &box);
    if (box.left != 8192) {
        const SInt16 h = static_cast<SInt16>(Mid(box.left, box.right) - 2), v = static_cast<SInt16>(Mid(box.top, box.bottom) - 2);
        // The white pass comes second and one pixel further right and down, so it covers part of
        // the grey and leaves the rest as a shaded edge.
        for (int pass = 0; pass < 2; ++pass) {
            ForeGrey(pass == 0 ? kGripGrey : 0xFFFF);
            const auto o = static_cast<SInt16>(pass);
            const Rect across{static_cast<SInt16>(v + 1 + o), static_cast<SInt16>(h + o), static_cast<SInt16>(v + 3 + o),
                              static_cast<SInt16>(h + 4 + o)};
            const Rect down{static_cast<SInt16>(v + o), static_cast<SInt16>(h + 1 + o), static_cast<SInt16>(v + 4 + o),
                            static_cast<SInt16>(h + 3 + o)};
            PaintRect(&across);
            PaintRect(&down);
        }
        ForeGrey(0);
    }
    // The preview frame, not across the label.
    RgnHandle saved = NewRgn(), clip = NewRgn(), label = NewRgn();
    // All three regions are needed to draw the frame and put the clip back; if one could not be
    // made the frame is left out, and those that were made are still disposed of.
    if (saved && clip && label) {
        GetPortClipRegion(port, saved);
        Rect whole{};
        GetPortBounds(port, &whole);
        RectRgn(clip, &whole);
        const Rect l = ItemBox(dialog, kSGItemLabel);
        RectRgn(label, &l);
        DiffRgn(clip, label, clip);
        SetPortClipRegion(port, clip);
        VYFrameGrayRect(&d->previewArea);
        SetPortClipRegion(port, saved);
    }
    for (RgnHandle r : {saved, clip, label})
        if (r) DisposeRgn(r);
    Rect summary = ItemBox(dialog, kSGItemSummary);
    EraseRect(&summary);
    if (d->summary && GetHandleSize(d->summary) > 0) {
        Str255 text{};
        const auto n = static_cast<size_t>(std::min<Size>(GetHandleSize(d->summary), 255));
        text[0] = static_cast<uint8_t>(n);
        std::memcpy(text + 1, *d->summary, n);
        VYDrawThemeTextBox(text, kSubTabFont, kThemeStateActive, true, &summary, 0, false);
    }
    // The summary has just been drawn in full, so its area is taken out of the update region and
    // not asked for again.
    ValidWindowRect(GetDialogWindow(dialog), &summary);
}
