// The grabber's settings dialog: its life from the call to the return, the panel records, switching
// panels, the event filter and handler, the close that restores settings, and the remembered position.
#include <algorithm>
#include <cstring>
#include <new>

#include "SeqGrab/grabber/dialog/sg_dialog.h"
#include "SeqGrab/grabber/sg_internal.h"
#include "host/atoms/framework_preferences.h"
#include "host/bedrock/string_numbers.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

// ReadPanelGroup reads this resource, at index 1, from each component that gets a record.
constexpr OSType kPanelGroupResource = FourCC("sgp#");
// The same key names the position in both places it is kept: the user data item in a channel's
// settings and the lowest atom of the host preference.
constexpr OSType kPositionItem = FourCC("posn");
// Returned when a settings dialog is asked for while d->channel shows that one is already up.
constexpr int16_t kErrSGNotAllowed = -9402;
// The dialog's result when, after a cancel, a panel cannot be reopened to take its old settings
// back.
constexpr VYStatus kErrCantOpenPanel = -2004;
constexpr SInt16 kDialogKind = 0x13;
constexpr SInt16 kSheetDialogKind = 0x33;
constexpr UInt16 kCommandKeyModifier = 0x100;

// Guards the current port only. The clip is not saved, so code that narrows it with ClipToNothing
// must widen it again with ClipToPort on the way out.
struct PortAndClip {
    // The caller's port, restored at the end of the scope.
    CGrafPtr port = nullptr;
    PortAndClip() { GetPort(&port); }
    ~PortAndClip() { SetPort(port); }
};

// An empty clip on the current port hides drawing done while items come and go. The port has to be
// set first.
void ClipToNothing() {
    const Rect none{0, 0, 0, 0};
    ClipRect(&none);
}
// Takes the bounds from the dialog's port but clips whichever port is current, so the dialog's
// port must be current on entry.
void ClipToPort(DialogRef dialog) {
    Rect r{};
    GetPortBounds(GetDialogPort(dialog), &r);
    ClipRect(&r);
}

// The group code and title of the component's 'sgp#' resource, read within the resource.
void ReadPanelGroup(SGPanelRef* ref) {
    Handle h = nullptr;
    if (GetComponentPublicResource(ref->component, kPanelGroupResource, 1, &h) != kErrNone || !h) return;
    const Size size = GetHandleSize(h);
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    if (size > 2) {
        // Two bytes are skipped, then come two strings, each led by its length byte. In a 12-byte
        // resource holding "abc" and "Title", the first length is at 2, the second at 6, and the
        // title's five bytes end exactly at 12.
        Size at = 2;
        const Size n1 = p[at];
        // A string that is empty or would run past the end of the handle stops the reading, and
        // the record keeps its default group.
        if (n1 > 0 && n1 <= size - at - 1) {
            OSType code = 0;
            // The code is four characters: a shorter string is filled up with spaces, a longer one
            // is cut, so "abc" gives 'abc '.
            for (Size k = 0; k < 4; ++k) code = code << 8 | (k < n1 ? p[at + 1 + k] : ' ');
            at += 1 + n1;
            if (at < size) {
                const Size n2 = p[at];
                if (n2 > 0 && n2 <= size - at - 1) {
                    // Code and title are stored together once both strings have passed, so a
                    // record never holds a code without its title.
                    ref->groupCode = code;
                    ref->groupTitle.assign(reinterpret_cast<const char*>(p + at + 1), static_cast<size_t>(n2));
                }
            }
        }
    }
    DisposeHandle(h);
}

// Adds nothing when the component's description cannot be read. The record takes its identifier
// from the manufacturer field, which later drives the sub-tab selection.
bool AddPanelRef(SGDialogFields* d, Component component) {
    ComponentDescription desc{};
    if (GetComponentInfo(component, &desc, nullptr, nullptr, nullptr) != kErrNone) return false;
    SGPanelRef ref;
    ref.component = component;
    ref.identifier = desc.componentManufacturer;
    ref.flags = desc.componentFlags;
    ReadPanelGroup(&ref);
    d->records.push_back(std::move(ref));
    return true;
}

// The pointer leads into d->records, so it must not be held across DisposeRecords or a rebuild.
SGPanelRef* Search(SGDialogFields* d, Component value) {
    for (SGPanelRef& r : d->records)
        if (r.component == value) return &r;
    return nullptr;
}

// The records own their saved settings, so these are freed before the list is cleared. Clearing
// recordsBuilt makes the next opening build the list anew.
void DisposeRecords(SGDialogFields* d) {
    for (SGPanelRef& r : d->records)
        if (r.saved) DisposeUserData(r.saved);
    d->records.clear();
    d->recordsBuilt = false;
}

VYStatus RebuildRecords(SGDialogFields* d) {
    DisposeRecords(d);
    // Read before the search: if the component list changes during it, the stored seed is already
    // out of date and the next opening rebuilds.
    const SInt32 seed = GetComponentListModSeed();
    for (OSType type : {kSeqGrabChannelType, kSeqGrabPanelType}) {
        // Zero in the remaining fields, mask included, matches any subtype, manufacturer and
        // flags.
        const ComponentDescription looking{type, 0, 0, 0, 0};
        for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking))
            if (!AddPanelRef(d, c)) {
                // A partial list is dropped rather than kept, so recordsBuilt is not left true
                // over missing records.
                DisposeRecords(d);
                return kErrMemFull;
            }
    }
    d->seed = seed;
    d->recordsBuilt = true;
    return kErrNone;
}

// Opens the record's resource file unless open already or its flags forbid it.
VYStatus OpenPanelResFile(SGPanelRef* ref, ComponentInstance instance) {
    // A resFile of -1 means not open. Because the file number lives in the record, a second call
    // for the same component does nothing.
    if (ref->resFile != -1 || (ref->flags & kSGPanelFlagNoResFile)) return kErrNone;
    const SInt16 file = OpenComponentResFile(instance);
    if (file == kResFileNotOpened) return -192;
    ref->resFile = file;
    // The instance is told its file number only after the record holds it, so ClosePanelResFile
    // can undo both.
    SGPanelSetResFile(instance, file);
    return kErrNone;
}
// Accepts a null record and one whose file is not open, so error paths can call it without
// checking how far the opening went.
void ClosePanelResFile(SGPanelRef* ref, ComponentInstance instance) {
    if (!ref || ref->resFile == -1) return;
    const SInt16 file = ref->resFile;
    // Reset before the close, so that the record no longer names a file that is going away.
    ref->resFile = -1;
    CloseComponentResFile(file);
    if (instance) SGPanelSetResFile(instance, 0);
}

// The description starts zeroed, so if the lookup fails both the subtype and the optional type
// come back as 0.
OSType ChannelSubTypeOf(SGChannel channel, OSType* type = nullptr) {
    ComponentDescription desc{};
    GetComponentInfo(channel, &desc, nullptr, nullptr, nullptr);
    if (type) *type = desc.componentType;
    return desc.componentSubType;
}

// Measures a panel's item list at normal size (cached in its record).
VYStatus MeasurePanel(SGDialogFields* d, Component panel, SInt16* width, SInt16* height) {
    SGPanelRef* ref = SGFindPanelRef(d, panel);
    if (!ref) return kErrMemFull;
    // A width other than 0 marks a finished measurement. After a failure the width stays 0 and the
    // panel is measured again next time.
    if (ref->width) {
        *width = ref->width;
        *height = ref->height;
        return kErrNone;
    }
    // Measuring uses a short-lived instance with no grabber set; the panel is not installed in the
    // dialog.
    ComponentInstance ci = nullptr;
    if (OpenAComponent(panel, &ci) != kErrNone) return kErrMemFull;
    VYStatus err = OpenPanelResFile(ref, ci);
    if (!err) {
        Handle list = nullptr;
        err = SGReadAndScaleDITL(ci, &list, -1, -1, 0, 0, nullptr);
        if (!err && list) {
            // The bounds are taken from the origin 0, 0, so the right and bottom edges serve
            // directly as width and height.
            const Rect b = SGItemListBounds(list, 0, 0, false);
            ref->width = b.right;
            ref->height = b.bottom;
        }
        DisposeHandle(list);
    }
    // The file is closed before the instance, and the record returns to -1. Otherwise SwitchPanel
    // would later skip the opening and its new instance would not be told of a file.
    ClosePanelResFile(ref, ci);
    CloseComponent(ci);
    *width = ref->width;
    *height = ref->height;
    return err;
}

// Whether a flag-4 panel can run with the channel: a fresh instance is asked.
bool PanelCanRun(SGGlobals* g, Component panel, SGChannel channel) {
    // A panel that cannot be opened counts as unable to run. The grabber is set before the
    // question, so the panel can consult it when answering.
    ComponentInstance ci = nullptr;
    if (OpenAComponent(panel, &ci) != kErrNone) return false;
    SGPanelSetGrabber(ci, g->self);
    const bool ok = SGPanelCanRun(ci, channel) == kErrNone;
    CloseComponent(ci);
    return ok;
}

// Runs once while the dialog opens and again from EventFilter when menuStale is set. Only panels
// flagged to be asked are touched; the others keep their state.
void UpdatePanelMenu(SGGlobals* g) {
    SGDialogFields* d = g->dialogFields;
    for (size_t i = 0; i < d->panelList.size(); ++i) {
        SGPanelRef* ref = SGFindPanelRef(d, d->panelList[i]);
        if (!ref || !(ref->flags & kSGPanelFlagAskCanRun)) continue;
        const bool ok = PanelCanRun(g, d->panelList[i], d->channel);
        // Menu items count from 1 and tabs from 0: the panel at index 2 is menu item 3 but tab 2.
        const auto item = static_cast<SInt16>(i + 1);
        if (ok)
            EnableMenuItem(d->panelMenu, item);
        else
            DisableMenuItem(d->panelMenu, item);
        if (d->tabs) SGEnablePanelTab(d->tabs, static_cast<int32_t>(i), ok);
    }
}

// The position from the channel's settings, else from the host preference.
bool ReadPosition(SGGlobals* g, SGChannel channel, uint8_t out[kSGDialogPositionSize]) {
    // The output is written only when the result is true, so the caller must not read it after
    // false.
    UserData settings = nullptr;
    bool found = false;
    if (SGGetChannelSettingsCall(g, channel, &settings, 0) == kErrNone && settings) {
        Handle h = NewHandle(0);
        // Longer data is accepted and its first kSGDialogPositionSize bytes used; shorter data
        // counts as no position, so the copy cannot read past the handle.
        if (h && GetUserData(settings, h, kPositionItem, 1) == kErrNone && GetHandleSize(h) >= kSGDialogPositionSize) {
            std::memcpy(out, *h, kSGDialogPositionSize);
            found = true;
        }
        DisposeHandle(h);
        DisposeUserData(settings);
    }
    if (found) return true;
    // The preference is stored per component type, and inside it the path runs type, subtype,
    // position, with ID 1 at each level.
    OSType type = 0;
    const OSType subType = ChannelSubTypeOf(channel, &type);
    Handle pref = nullptr;
    if (GetVistrelPreference(type, &pref) != kErrNone || !pref) return false;
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerFromBytes(*pref, static_cast<size_t>(GetHandleSize(pref)), &c) == kErrNone) {
        VYAtom a = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
        // An atom of 0 means not found, and each test lets that 0 fall through to the end of the
        // path.
        if (a) a = VYFindChildByID(c, a, subType, 1, nullptr);
        if (a) a = VYFindChildByID(c, a, kPositionItem, 1, nullptr);
        int32_t size = 0;
        Ptr data = nullptr;
        if (a && VYGetAtomDataPtr(c, a, &size, &data) == kErrNone && size >= kSGDialogPositionSize) {
            // Copied out here because the container that supplied the data is disposed just below.
            std::memcpy(out, data, kSGDialogPositionSize);
            found = true;
        }
        VYDisposeAtomContainer(c);
    }
    DisposeHandle(pref);
    return found;
}

// Stores the position without reporting failure: the preference is a convenience, and the dialog's
// result does not depend on it.
void WritePositionPreference(SGChannel channel, const uint8_t bytes[kSGDialogPositionSize]) {
    OSType type = 0;
    const OSType subType = ChannelSubTypeOf(channel, &type);
    Handle pref = nullptr;
    if (GetVistrelPreference(type, &pref) != kErrNone) return;
    VYAtomContainer c = nullptr;
    // Starting from the existing preference keeps the positions of other subtypes, which a fresh
    // container would wipe out when it is written back.
    const VYStatus made = pref ? VYNewAtomContainerFromBytes(*pref, static_cast<size_t>(GetHandleSize(pref)), &c)
                               : VYNewAtomContainer(&c);
    DisposeHandle(pref);
    if (made != kErrNone) return;
    VYAtom parent = kParentAtomIsContainer;
    bool ok = true;
    // Walks down the path ReadPosition follows and creates a missing level. The first failure ends
    // the walk, as the next level would have no parent.
    for (OSType t : {type, subType}) {
        VYAtom a = VYFindChildByID(c, parent, t, 1, nullptr);
        if (!a && VYInsertChild(c, parent, t, 1, 0, 0, nullptr, &a) != kErrNone) ok = false;
        parent = a;
        if (!ok) break;
    }
    if (ok) {
        VYAtom a = VYFindChildByID(c, parent, kPositionItem, 1, nullptr);
        // An existing atom is overwritten in place, so repeated dialogs do not pile up position
        // atoms under one subtype.
        ok = a ? VYSetAtomData(c, a, kSGDialogPositionSize, bytes) == kErrNone
               : VYInsertChild(c, parent, kPositionItem, 1, 0, kSGDialogPositionSize, bytes, nullptr) == kErrNone;
    }
    // Written only when the whole path succeeded, so a half-built tree does not replace the stored
    // preference.
    if (ok) SetVistrelPreference(type, c);
    VYDisposeAtomContainer(c);
}

VYStatus SwitchPanel(SGGlobals* g, Component panel, bool validate);
Boolean EventFilter(SGGlobals* g, DialogRef dialog, EventRecord* event, int16_t* itemHit);
void DestroySettingsDialog(SGGlobals* g);

// The filter handed to the channel and the panels. It finds the grabber through the window's ref
// con, which OpenDialog sets before it installs this filter, and declines the event when the ref
// con is null.
Boolean EventFilterFilter(DialogRef dialog, EventRecord* event, int16_t* itemHit) {
    auto* g = reinterpret_cast<SGGlobals*>(GetWRefCon(GetDialogWindow(dialog)));
    return g ? EventFilter(g, dialog, event, itemHit) : false;
}

// Closes the current panel and opens the given one; a null panel only closes. With validate set,
// kErrUserCanceled means the old panel refused and is still running. After any other error no
// panel is current.
VYStatus SwitchPanel(SGGlobals* g, Component panel, bool validate) {
    SGDialogFields* d = g->dialogFields;
    DialogRef dialog = d->dialog;
    PortAndClip saved;
    SetPortWindowPort(GetDialogWindow(dialog));
    // Removing and adding items can draw, so the clip stays empty until the new state is settled.
    // Both exits below must call ClipToPort.
    ClipToNothing();
    VYStatus err = kErrNone;
    if (ComponentInstance current = d->currentPanel) {
        if (validate) {
            // Starts as true, so a panel that leaves the answer untouched is taken as valid.
            Boolean ok = true;
            SGPanelValidateInput(current, &ok);
            if (!ok) {
                Rect r{};
                VYGetDialogItem(dialog, kSGItemTabs, nullptr, &r, nullptr);
                // The old panel stays, so the tab control is marked for redrawing before the
                // refusal is returned.
                InvalWindowRect(GetDialogWindow(dialog), &r);
                ClipToPort(dialog);
                return kErrUserCanceled;
            }
        }
        // Cleared before the removal, so events that arrive meanwhile are not sent to a panel that
        // is being taken apart.
        d->currentPanel = nullptr;
        // The order matters: the panel is removed while its items still exist, then the items go,
        // then its resource file, and last the instance that the earlier calls need.
        SGPanelRemove(current, d->channel, dialog, d->panelItemOffset);
        // The panel's items are the last in the list, so cutting back to the offset removes just
        // those. With 10 items before the panel and 15 in all, 5 are cut.
        ShortenDITL(dialog, static_cast<SInt16>(CountDITL(dialog) - d->panelItemOffset));
        ClosePanelResFile(SGFindPanelRef(d, GetComponentOfInstance(current)), current);
        CloseComponent(current);
    }
    ComponentInstance fresh = nullptr;
    if (panel) {
        SGPanelRef* ref = SGFindPanelRef(d, panel);
        if (!ref || OpenAComponent(panel, &fresh) != kErrNone) err = kErrMemFull;
        if (!err) {
            // The panel knows its grabber and has its resource file before the layout and
            // SGPanelInstall, both of which may depend on them.
            SGPanelSetGrabber(fresh, g->self);
            err = OpenPanelResFile(ref, fresh);
        }
        if (!err) {
            d->currentPanel = fresh;  // the layout reads it
            err = SGInstallOrAdjustCurrentPanel(g, true);
            // Unset again until the switch is complete, so EventFilter does not pass events to a
            // panel still being installed.
            d->currentPanel = nullptr;
        }
        if (!err) err = SGPanelInstall(fresh, d->channel, dialog, d->panelItemOffset);
        if (!err) {
            SGPanelSetEventFilter(fresh, EventFilterFilter, 0);
            // Settings are taken only the first time a panel is shown in this dialog. Going back
            // to it later keeps that first copy, so a cancel returns to the state before the
            // dialog and not to the last switch.
            if (!ref->saved) {
                UserData s = nullptr;
                const VYStatus got = SGPanelGetSettings(fresh, d->channel, &s, 0);
                if (got == kErrNone)
                    ref->saved = s;
                else if (got != kErrBadComponentSelector)
                    err = got;
            }
        }
        if (!err) SetDefaultComponent(panel, kSetDefaultComponentSubType);
        if (err) {
            // Also right when the failure came early: if no items were added the count equals the
            // offset and nothing is cut.
            ShortenDITL(dialog, static_cast<SInt16>(CountDITL(dialog) - d->panelItemOffset));
            ClosePanelResFile(ref, fresh);
            CloseComponent(fresh);
            fresh = nullptr;
        }
    }
    // Must come before the erase below, which the empty clip would swallow.
    ClipToPort(dialog);
    Rect area = d->panelArea;
    area.left = static_cast<SInt16>(area.left + 1);
    area.right = static_cast<SInt16>(area.right - 1);
    area.bottom = static_cast<SInt16>(area.bottom - 1);
    area.top = static_cast<SInt16>(area.top + 1);
    // With the 1 added above, the top moves down by exactly the margin: a top of 30 and a margin
    // of 13 give 31, then 43. The other three sides move in by 1.
    area.top = static_cast<SInt16>(area.top + d->margin - 1);
    EraseRect(&area);
    InvalWindowRect(GetDialogWindow(dialog), &area);
    // Set last, and null after an error or a plain close, so a non-null currentPanel is one that
    // is fully installed.
    d->currentPanel = fresh;
    return err;
}

// A mouse down in the dialog's window: drag, grow or the split bar.
bool HandleMouseDown(SGGlobals* g, DialogRef dialog, const EventRecord* event) {
    SGDialogFields* d = g->dialogFields;
    WindowRef window = nullptr;
    const SInt16 part = FindWindow(event->where, &window);
    // A press in another window is left to the rest of the filter.
    if (window != GetDialogWindow(dialog)) return false;
    if (part == kInDrag) {
        // DragWindow and GrowWindow keep control until the button is released, so the grabber is
        // paused around them and released by the matching call.
        SGPauseCall(g, 1);
        Rect limit{};
        if (GDHandle main = GetMainDevice()) limit = (**main).gdRect;
        int32_t info = 0;
        VYAlignmentProcRecord align{};
        if (SGGetChannelInfo(d->channel, &info) == kErrNone && (info & 1) &&
            SGGetAlignmentProcCall(g, &align) == kErrNone && align.alignmentProc) {
            // The channel's bounds are the window's local coordinates: aligned as global ones.
            Rect bounds{}, content{};
            SGGetChannelBounds(d->channel, &bounds);
            GetWindowBounds(window, kWindowContentRgn, &content);
            // Turns local bounds into global ones: with the content at left 100, a bounds left of
            // 10 becomes 110.
            OffsetRect(&bounds, content.left, content.top);
            DragAlignedWindow(window, event->where, &limit, &bounds, &align);
        } else {
            DragWindow(window, event->where, &limit);
        }
        SGPauseCall(g, 0);
        return true;
    }
    if (part == kInGrow) {
        SGPauseCall(g, 1);
        // For GrowWindow the rectangle holds limits and not a place: least height, least width,
        // greatest height, greatest width. The least size is the dialog's size as first loaded.
        const Rect limits{SGHeight(d->minPortBounds), SGWidth(d->minPortBounds), 32767, 32767};
        // Zero means the size did not change. Otherwise the high word is the height and the low
        // word the width: 0x012C0190 is 300 high and 400 wide.
        if (const SInt32 size = GrowWindow(window, event->where, &limits))
            SGAdjustWindowSize(g, static_cast<SInt16>(size & 0xFFFF), static_cast<SInt16>(size >> 16), false, 0);
        SGPauseCall(g, 0);
        return true;
    }
    if (part == kInContent) {
        // The split box is in window coordinates, so the point is converted on a copy with the
        // window's port current; the event itself stays global.
        Point local = event->where;
        SetPortWindowPort(window);
        GlobalToLocal(&local);
        Rect box{};
        SGGetSplitBox(d, &box);
        if (PtInRect(local, &box)) {
            SGDragSplit(g, local);
            return true;
        }
    }
    return false;
}

// Offers the event in a fixed order: the caller's filter, the channel, the current panel, the
// dialog's own handling and at last the standard filter. Whoever takes it ends the chain, and
// itemHit then carries any item to act on.
Boolean EventFilter(SGGlobals* g, DialogRef dialog, EventRecord* event, int16_t* itemHit) {
    SGDialogFields* d = g->dialogFields;
    // The filter can be reached through SGHandleUpdateEventCall too, so it checks that there is a
    // dialog.
    if (!d || !d->dialog) return false;
    if (d->menuStale) {
        // Cleared before the update, so a change reported while the panels are being asked is
        // picked up by the next event.
        d->menuStale = false;
        UpdatePanelMenu(g);
    }
    if (d->filter) {
        // The caller's filter may change the current resource file, and the code after it relies
        // on the former one.
        const SInt16 file = CurResFile();
        const Boolean done = d->filter(dialog, event, itemHit, d->filterRefCon);
        UseResFile(file);
        if (done) return true;
    }
    Boolean handled = false;
    SGPanelEvent(d->channel, d->channel, dialog, d->channelItemOffset, event, itemHit, &handled);
    if (!handled && d->currentPanel)
        SGPanelEvent(d->currentPanel, d->channel, dialog, d->panelItemOffset, event, itemHit, &handled);
    if (handled) return true;
    switch (event->what) {
        case 0: {
            Point mouse = event->where;
            SetPortWindowPort(GetDialogWindow(dialog));
            GlobalToLocal(&mouse);
            Rect box{};
            SGGetSplitBox(d, &box);
            // Outside the box the ID is 0, which asks for no split cursor.
            SGChangeCursor(d, PtInRect(mouse, &box) ? kSGSplitCursorID : 0, mouse);
            break;
        }
        case kMouseDown:
            if (HandleMouseDown(g, dialog, event)) return true;
            break;
        case kKeyDown:
        case kAutoKey:
            if (event->modifiers & kCommandKeyModifier) {
                const auto c = static_cast<uint8_t>(event->message & 0xFF);
                if (c == 0x1E || c == 0x1F) {
                    // A Command key step is turned into a hit on the tabs: the direction is left
                    // in stepDirection, and SGEventProc then calls HandleTabs as it does for a
                    // click.
                    d->stepDirection = c == 0x1E ? -1 : 1;
                    *itemHit = kSGItemTabs;
                    return true;
                }
            }
            break;
        case kUpdateEvt:
            // There is no return here: after the dialog's own drawing the update goes on to the
            // standard filter.
            if (reinterpret_cast<WindowRef>(event->message) == GetDialogWindow(dialog)) SGDrawDialogUpdate(g);
            break;
        default: break;
    }
    return VYStdDialogFilterProc(dialog, event, itemHit, 0);
}

void HandleTabs(SGGlobals* g) {
    SGDialogFields* d = g->dialogFields;
    SGSettingsDialogRec* rec = d->rec;
    const int32_t index = SGPanelIndexFromTabs(g);
    // Acts only on a real change to an index within the panel list, so a click on the tab already
    // shown does not reopen its panel.
    if (index != rec->currentIndex && index >= 0 && static_cast<size_t>(index) < d->panelList.size()) {
        const VYStatus err = SwitchPanel(g, d->panelList[static_cast<size_t>(index)], true);
        // Holds a refusal only for a moment: it is reset below, since a refused switch must not
        // end up as the dialog's result. Other errors stay and leave at once.
        rec->result = err;
        if (err == kErrNone)
            rec->currentIndex = index;
        else if (err != kErrUserCanceled)
            return;
        if (err == kErrUserCanceled) rec->result = kErrNone;
    }
    // After a refusal currentIndex still names the old panel, so this puts the sub-tab selection
    // back to the panel that is showing.
    if (SGPanelRef* ref = SGFindPanelRef(d, d->panelList[static_cast<size_t>(rec->currentIndex)]))
        SGSetSubTabCommand(d->tabs, ref->identifier);
    SGDrawSecondaryTab(d);
}

void SGEventProc(void*, EventRecord* event, SInt32* result, void* refCon) {
    auto* g = static_cast<SGGlobals*>(refCon);
    SGDialogFields* d = g->dialogFields;
    SGSettingsDialogRec* rec = d->rec;
    // Idle events go straight to the channel and skip the filter and item handling below.
    if (event->what == 0) {
        Boolean handled = false;
        int16_t none = 0;
        SGPanelEvent(d->channel, d->channel, d->dialog, d->channelItemOffset, event, &none, &handled);
        return;
    }
    PortAndClip saved;
    SetPortWindowPort(GetDialogWindow(d->dialog));
    int16_t item = 0;
    // When the filter takes the event, item may already name a hit. DialogSelect runs only for
    // dialog events the filter left alone.
    if (!EventFilter(g, d->dialog, event, &item) && IsDialogEvent(event)) {
        DialogRef hitDialog = nullptr;
        SInt16 hit = 0;
        // A hit in a different dialog is dropped, because its item number would mean something
        // else here.
        if (DialogSelect(event, &hitDialog, &hit)) item = hitDialog == d->dialog ? hit : 0;
    }
    if (item < 0) item = 0;
    // The strip lies inside the tab control's rectangle: a press on it is the strip's.
    if (item == kSGItemTabs && event->what == kMouseDown && d->tabs) {
        Point local = event->where;
        GlobalToLocal(&local);
        if (PtInRect(local, &d->tabs->strip)) item = kSGItemStrip;
    }
    switch (item) {
        case 0:
        case kSGItemLabel:
        case kSGItemSummary: break;
        case kSGItemOK: {
            // OK closes the current panel with validation. If the panel refuses, the dialog stays
            // up; any other outcome, errors included, ends it and becomes the result.
            const VYStatus err = SwitchPanel(g, nullptr, true);
            if (err != kErrUserCanceled) {
                rec->result = err;
                rec->done = true;
            }
            break;
        }
        case kSGItemCancel:
            // Both flags are set before the panel is closed, and it is closed without validation,
            // so bad input cannot hold up a cancel.
            rec->done = rec->cancelled = true;
            SwitchPanel(g, nullptr, false);
            break;
        case kSGItemTabs: HandleTabs(g); break;
        case kSGItemStrip:
            SGTrackSubTabs(d);
            HandleTabs(g);
            break;
        default:
            // Other items go to the channel and the panel alike. Each gets its own offset, from
            // which it can tell its items from the other's.
            SGPanelItem(d->channel, d->channel, d->dialog, d->channelItemOffset, item);
            if (d->currentPanel) SGPanelItem(d->currentPanel, d->channel, d->dialog, d->panelItemOffset, item);
            break;
    }
    // The result is written only when the dialog is done: 2 for a cancel, 1 for OK.
    if (rec->done) *result = rec->cancelled ? 2 : 1;
}

// Centres the window on the best device (below the menu bar).
void CentreWindow(SGGlobals* g, WindowRef window, SGChannel channel) {
    GDHandle device = nullptr;
    Rect screen{};
    GetBestDeviceRect(&device, &screen);
    // Without a device the window stays where it is.
    if (!device) return;
    if (device == GetMainDevice()) screen.top = static_cast<SInt16>(screen.top + GetMBarHeight());
    Rect port{};
    GetPortBounds(GetWindowPort(window), &port);
    const int32_t w = SGWidth(port), h = SGHeight(port);
    // Half the spare width goes on the left: a window 300 wide on a screen 1000 wide starting at 0
    // is put at 350.
    const auto left = static_cast<SInt16>(screen.left + (SGWidth(screen) - w) / 2);
    const auto top = static_cast<SInt16>(screen.top + (SGHeight(screen) - h) / 2);
    MoveWindow(window, left, top, false);
    int32_t info = 0;
    VYAlignmentProcRecord align{};
    if (SGGetChannelInfo(channel, &info) == kErrNone && (info & 1) && SGGetAlignmentProcCall(g, &align) == kErrNone &&
        align.alignmentProc) {
        // As in dragging, the channel's bounds are made global first; here the window is then
        // shifted to suit the alignment procedure.
        Rect bounds{}, content{};
        SGGetChannelBounds(channel, &bounds);
        GetWindowBounds(window, kWindowContentRgn, &content);
        OffsetRect(&bounds, content.left, content.top);
        AlignWindow(window, false, &bounds, &align);
    }
}

// Places the window at a stored position when its title strip meets the desktop; false otherwise.
bool PlaceAtPosition(SGGlobals* g, WindowRef window, const SGDialogPosition& pos) {
    // The window is moved and sized before the test, so after false it must be placed again.
    // OpenDialog does so with CentreWindow, which moves the window but keeps the size.
    MoveWindow(window, pos.bounds.left, pos.bounds.top, false);
    SGAdjustWindowSize(g, SGWidth(pos.bounds), SGHeight(pos.bounds), false, pos.ratio);
    Rect content{};
    GetWindowBounds(window, kWindowContentRgn, &content);
    // The strip reaches 20 above and 20 below the content's top edge: a top of 100 gives 80 to
    // 120. It stands for the part by which the window can be grabbed.
    const Rect strip{static_cast<SInt16>(content.top - 20), content.left, static_cast<SInt16>(content.top + 20),
                     content.right};
    RgnHandle desktop = GetGrayRgn();
    const bool meets = desktop && RectInRgn(&strip, desktop);
    if (desktop) DisposeRgn(desktop);
    return meets;
}

// Steps 2 to 18 of the opening; the first error.
VYStatus OpenDialog(SGGlobals* g, SGChannel channel, int16_t panelCount, Component* panelList, int32_t flags) {
    // Needs d->rec to be set. On an error it returns with things half open; the caller must then
    // run DestroySettingsDialog, which closes whatever was reached.
    SGDialogFields* d = g->dialogFields;
    SGSettingsDialogRec* rec = d->rec;
    // Noted before the shared and component files are opened, since those can change the current
    // file.
    rec->savedResFile = CurResFile();
    VYStatus err = kErrNone;
    rec->hostResFile = VYStartUsingSharedResourceFile(&err);
    if (rec->hostResFile == kResFileNotOpened) return err ? err : kErrResNotFound;
    if ((err = OpenAComponentResFile(g->self, &rec->grabberResFile))) {
        // Marks the file as not open, so the teardown does not try to close it.
        rec->grabberResFile = -1;
        return err;
    }
    d->channelInstalled = false;
    // The records outlive a dialog and are reused as long as the component list has not changed.
    if (!d->recordsBuilt || d->seed != GetComponentListModSeed())
        if ((err = RebuildRecords(d))) return err;
    // The grabber's state must be copied before SGStopCall, which may change it;
    // DestroySettingsDialog puts it back from here.
    rec->savedWorld = g->port;
    rec->savedDevice = g->device;
    rec->savedPreparePreview = g->preparedForPreview;
    rec->savedPrepareRecord = g->preparedForRecord;
    rec->savedPaused = g->paused;
    rec->savedPreviewing = g->previewing;
    SGStopCall(g);
    // The margin.
    Str255 text{};
    d->margin = kSGDefaultMargin;
    if (GetComponentIndString(g->self, text, kSGDialogStringsID, 2) == kErrNone) {
        int32_t n = 0;
        StringToNum(text, &n);
        // A missing string or a number outside 5 to 32 leaves the default. The string list's "13"
        // gives 13, while 40 would be ignored.
        if (n >= 5 && n <= 32) d->margin = n;
    }
    const int32_t m = d->margin;
    d->panelMenu = GetMenu(kSGDialogID);
    if (!d->panelMenu) return kErrMemFull;
    InsertMenu(d->panelMenu, -1);
    SCSheetInfo sheet{};
    // The smaller of the two sizes bounds the copy, so neither the record nor the local structure
    // is overrun.
    std::memcpy(&sheet, g->sheetRecord, std::min(sizeof sheet, sizeof g->sheetRecord));
    d->dialog = VYGetNewDialog(kSGDialogID, nullptr, kFirstWindowOfClass, VYIsSheet(&sheet) ? kSheetDialogKind : kDialogKind);
    if (!d->dialog) return -192;
    rec->dialog = d->dialog;
    SetPortWindowPort(GetDialogWindow(d->dialog));
    // EventFilterFilter depends on this ref con, so it is set before the filter is installed.
    SetWRefCon(GetDialogWindow(d->dialog), reinterpret_cast<RefConType>(g));
    d->tabs = new (std::nothrow) SGTabMenus;
    if (!d->tabs) return kErrMemFull;
    d->tabs->tabMenu = NewMenu(kSGFirstTabMenuID, nullptr);
    InsertMenu(d->tabs->tabMenu, -1);
    // The size as loaded becomes the least size for growing, so it is read before the layout
    // changes the window.
    GetPortBounds(GetDialogPort(d->dialog), &d->minPortBounds);
    Rect r{};
    VYGetDialogItem(d->dialog, kSGItemOK, nullptr, &r, nullptr);
    // The margins come from the OK button's corner: in the 120 by 300 frame its bottom is 108 and
    // its right 290, which leaves 12 and 10.
    d->bottomMargin = static_cast<SInt16>(d->minPortBounds.bottom - r.bottom);
    d->rightMargin = static_cast<SInt16>(d->minPortBounds.right - r.right);
    VYGetDialogItem(d->dialog, kSGItemTabs, nullptr, &r, nullptr);
    d->tabOrigin = Point{r.top, r.left};
    // The channel's resource file and item list.
    SGPanelRef* channelRef = SGFindPanelRef(d, GetComponentOfInstance(channel));
    if (!channelRef) return kErrMemFull;
    if ((err = OpenPanelResFile(channelRef, channel))) return err;
    // A channel without an item list (or one that does not answer for it) cannot be set here.
    err = SGReadAndScaleDITL(channel, &rec->channelItems, -1, -1, 0, 0, nullptr);
    // Two bytes hold no more than the list's count word, so such a list has no items.
    if (err || !rec->channelItems || GetHandleSize(rec->channelItems) <= 2) return kErrParam;
    Str255 title{};
    SGPanelGetTitle(channel, title);
    rec->title.assign(reinterpret_cast<const char*>(title + 1), title[0]);
    d->stepDirection = 0;
    d->channel = channel;
    d->menuStale = false;
    // The panel list.
    d->panelList.clear();
    d->callerPanelList = panelList;
    if (!panelList) {
        // Bit 0 of flags becomes the mask over component flags of 0. When it is set, panels with
        // that bit are passed over; when clear, every panel of the channel's subtype matches.
        const ComponentDescription looking{kSeqGrabPanelType, ChannelSubTypeOf(channel), 0, 0,
                                           static_cast<uint32_t>(flags & 1)};
        for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking))
            d->panelList.push_back(c);
        if (d->panelList.empty()) return kErrUserCanceled;
        rec->ownsPanelList = true;
    } else {
        for (int16_t i = 0; i < panelCount; ++i) d->panelList.push_back(panelList[i]);
        if (d->panelList.empty()) return kErrUserCanceled;
    }
    const size_t n = d->panelList.size();
    // Measured, named, asked, listed; sorted.
    Handle listHandle = NewHandleClear(kSGDeviceListHeaderSize + static_cast<Size>(n * sizeof(SGDeviceName)));
    if (!listHandle) return kErrMemFull;
    auto list = reinterpret_cast<SGDeviceList>(listHandle);
    SInt16 widest = 0, tallest = 0;
    int16_t firstUsable = -1;
    for (size_t i = 0; i < n && !err; ++i) {
        SInt16 w = 0, h = 0;
        err = MeasurePanel(d, d->panelList[i], &w, &h);
        widest = std::max(widest, w);
        tallest = std::max(tallest, h);
        Handle name = NewHandle(0);
        GetComponentInfo(d->panelList[i], nullptr, name, nullptr, nullptr);
        SGDeviceName& entry = (**list).entry[i];
        if (name && GetHandleSize(name) > 0) {
            // The length is held to 63, and the copy also to the bytes really in the handle, so
            // neither the entry nor the name is overrun.
            const size_t len = std::min<size_t>(static_cast<uint8_t>(**name), 63);
            entry.name[0] = static_cast<uint8_t>(len);
            std::memcpy(entry.name + 1, *name + 1, std::min<size_t>(len, static_cast<size_t>(GetHandleSize(name) - 1)));
        }
        DisposeHandle(name);
        const SGPanelRef* ref = SGFindPanelRef(d, d->panelList[i]);
        const bool usable = !ref || !(ref->flags & kSGPanelFlagAskCanRun) || PanelCanRun(g, d->panelList[i], channel);
        entry.flags = usable ? 0 : kSGDeviceNameUnavailable;
        // Keeps the panel's place before sorting, so that the components can be put in the same
        // order as the names.
        entry.refCon = static_cast<int32_t>(i);
        if (usable && firstUsable < 0) firstUsable = static_cast<int16_t>(i);
    }
    (**list).count = static_cast<int16_t>(n);
    (**list).selectedIndex = firstUsable < 0 ? 0 : firstUsable;
    if (!err) err = SGSortDeviceListCall(g, list);
    if (!err) err = SGAppendDeviceListToMenuCall(g, list, d->panelMenu);
    if (!err) {
        // With no usable panel the first in sorted order is shown.
        rec->currentIndex = firstUsable < 0 ? 0 : (**list).selectedIndex;
        // Rebuilds the list in sorted order: entries with ref cons 2, 0, 1 give the third, first
        // and second panel. Menu, tabs and currentIndex all count in this order.
        std::vector<Component> sorted(n);
        for (size_t i = 0; i < n; ++i) sorted[i] = d->panelList[static_cast<size_t>((**list).entry[i].refCon)];
        d->panelList = sorted;
        // The caller's array is reordered too, so it must be writable.
        if (panelList)
            for (size_t i = 0; i < n; ++i) panelList[i] = sorted[i];
    }
    DisposeHandle(listHandle);
    if (err) return err;
    // The greatest height and greatest width, perhaps from different panels, so that each measured
    // panel fits the area.
    d->panelBase = Rect{0, 0, tallest, widest};
    // Tabs and layout.
    if ((err = SGLayOutDialog(g))) return err;
    if (SGPanelRef* ref = SGFindPanelRef(d, d->panelList[static_cast<size_t>(rec->currentIndex)]))
        SGSetSubTabCommand(d->tabs, ref->identifier);
    {
        Handle name = NewHandle(0);
        GetComponentInfo(channel, nullptr, name, nullptr, nullptr);
        if (name && GetHandleSize(name) > 0) SetWTitle(GetDialogWindow(d->dialog), reinterpret_cast<ConstStringPtr>(*name));
        DisposeHandle(name);
    }
    // Counted before the channel's items are appended, so it is the number of items ahead of them.
    d->channelItemOffset = CountDITL(d->dialog);
    if ((err = AppendDITL(d->dialog, rec->channelItems, 0))) return err;
    rec->position = SGDialogPosition{};
    rec->position.panelCount = static_cast<int32_t>(n);
    bool havePosition = false;
    SGDialogPosition stored;
    EventRecord now{};
    EventAvail(0, &now);
    // Holding Option while the dialog opens ignores the stored position, and the window is
    // centred.
    if (!((now.modifiers | GetCurrentKeyModifiers()) & kOptionKeyModifier)) {
        uint8_t bytes[kSGDialogPositionSize];
        if (ReadPosition(g, channel, bytes)) {
            stored = SGLoadDialogPosition(bytes);
            havePosition = SGSanitiseDialogPosition(&stored);
            // A split stored for a different number of panels is dropped, while the window's place
            // is still used.
            if (stored.panelCount != static_cast<int32_t>(n)) stored.ratio = 0;
        }
    }
    // Taken before the channel's items are installed, so a cancel can restore the settings as they
    // were.
    if ((err = SGPanelGetSettings(channel, channel, &rec->savedChannelSettings, 0))) return err;
    // The panel's items will follow the channel's, so this count is where they begin and where
    // SwitchPanel cuts back to.
    d->panelItemOffset = CountDITL(d->dialog);
    if ((err = SGPanelInstall(channel, channel, d->dialog, d->channelItemOffset))) return err;
    // Set only after a successful install, because the teardown removes the channel when it sees
    // this flag.
    d->channelInstalled = true;
    // The window's size and place.
    WindowRef window = GetDialogWindow(d->dialog);
    Rect port{};
    GetPortBounds(GetDialogPort(d->dialog), &port);
    const auto width = static_cast<SInt16>(d->previewArea.right + d->rightMargin);
    Rect summary{};
    VYGetDialogItem(d->dialog, kSGItemSummary, nullptr, &summary, nullptr);
    const auto height = static_cast<SInt16>(d->bottomMargin + m + SGHeight(summary) + d->previewArea.bottom);
    SGAdjustWindowSize(g, width, height, true, 0);
    // PlaceAtPosition is tried only with a usable stored position; if its title strip misses the
    // desktop, the window is centred instead.
    if (!havePosition || !PlaceAtPosition(g, window, stored)) CentreWindow(g, window, channel);
    UpdatePanelMenu(g);
    VYInstallDialogEventHandlers(d->dialog, SGEventProc, g, 0);
    SGPanelSetEventFilter(channel, EventFilterFilter, 0);
    VYShowSheetWindow(window, &sheet);
    SGInstallSubTabDrawing(d);
    SGDrawSecondaryTab(d);
    // No panel is current yet, so there is nothing to validate.
    return SwitchPanel(g, d->panelList[static_cast<size_t>(rec->currentIndex)], false);
}

// Takes down whatever OpenDialog reached, after success and failure alike, so the steps test what
// exists. The panel and channel go before the dialog, and the grabber's state is restored last.
void DestroySettingsDialog(SGGlobals* g) {
    SGDialogFields* d = g->dialogFields;
    SGSettingsDialogRec* rec = d ? d->rec : nullptr;
    if (!rec) return;
    // Keeps the first error and does not let a later one replace it. A component that lacks the
    // call is not counted as a failure.
    auto note = [rec](VYStatus err) {
        if (err && err != kErrBadComponentSelector && !rec->result) rec->result = err;
    };
    if (d->dialog) SetPortWindowPort(GetDialogWindow(d->dialog));
    if (d->currentPanel) SwitchPanel(g, nullptr, false);
    if (d->channelInstalled) {
        SGPanelRemove(d->channel, d->channel, d->dialog, d->channelItemOffset);
        d->channelInstalled = false;
    }
    if (!rec->cancelled && d->dialog) {
        if (!g->dialogPositions && NewUserData(&g->dialogPositions) != kErrNone) g->dialogPositions = nullptr;
        Rect content{};
        GetWindowBounds(GetDialogWindow(d->dialog), kWindowContentRgn, &content);
        const int32_t pw = SGWidth(d->panelArea), vw = SGWidth(d->previewArea);
        rec->position.bounds = content;
        // The panel's share in thousandths: widths of 180 and 92 give 180000 / 272, or 661. With
        // no width at all it is 0.
        rec->position.ratio = pw + vw > 0 ? pw * 1000 / (pw + vw) : 0;
        uint8_t bytes[kSGDialogPositionSize];
        SGStoreDialogPosition(rec->position, bytes);
        if (g->dialogPositions)
            SetUserDataItem(g->dialogPositions, bytes, kSGDialogPositionSize, ChannelSubTypeOf(d->channel), 1);
        WritePositionPreference(d->channel, bytes);
    }
    if (d->dialog) {
        SCSheetInfo sheet{};
        std::memcpy(&sheet, g->sheetRecord, std::min(sizeof sheet, sizeof g->sheetRecord));
        VYHideSheetWindow(GetDialogWindow(d->dialog), &sheet);
        VYCloseDialog(d->dialog);
        // Cleared so that the filter and the summary and update calls see that the dialog is gone.
        d->dialog = nullptr;
    }
    SGDisposeTabMenus(d);
    DisposeHandle(rec->channelItems);
    rec->channelItems = nullptr;
    d->panelList.clear();
    if (d->panelMenu) {
        DeleteMenu(kSGDialogID);
        DisposeMenu(d->panelMenu);
        d->panelMenu = nullptr;
    }
    // The files close in the reverse order of their opening: the channel's, the grabber's, the
    // shared one. Then the file that was current before the dialog is selected again.
    if (d->channel) ClosePanelResFile(SGFindPanelRef(d, GetComponentOfInstance(d->channel)), d->channel);
    if (rec->grabberResFile != -1) CloseComponentResFile(rec->grabberResFile);
    if (rec->hostResFile != -1) VYStopUsingSharedResourceFile(rec->hostResFile);
    UseResFile(rec->savedResFile);
    if (d->channel && rec->savedChannelSettings)
        note(SGPanelSetSettings(d->channel, d->channel, rec->savedChannelSettings, rec->cancelled ? 0 : 1));
    if (rec->savedChannelSettings) DisposeUserData(rec->savedChannelSettings);
    rec->savedChannelSettings = nullptr;
    for (size_t i = 0; i < d->records.size(); ++i) {
        UserData saved = d->records[i].saved;
        if (!saved) continue;
        // Taken out of the record before it is used and freed below, so DisposeRecords cannot free
        // it a second time.
        d->records[i].saved = nullptr;
        if (rec->cancelled) {
            // The panel's own instance was closed when it was switched away, so a fresh one takes
            // the old settings. After OK the copy is just freed.
            ComponentInstance ci = nullptr;
            if (OpenAComponent(d->records[i].component, &ci) != kErrNone) {
                note(kErrCantOpenPanel);
            } else {
                SGPanelSetGrabber(ci, g->self);
                note(SGPanelSetSettings(ci, d->channel, saved, 0));
                CloseComponent(ci);
            }
        }
        DisposeUserData(saved);
    }
    // Also ends the busy state that SGSettingsDialogCall tests, so it comes after the settings
    // have been put back.
    d->channel = nullptr;
    // The port comes first, then preparing, then the preview, and the pause last, so that it
    // applies to the preview just restarted.
    SGSetGWorldCall(g, rec->savedWorld, rec->savedDevice);
    if (rec->savedPreparePreview || rec->savedPrepareRecord)
        SGPrepareCall(g, rec->savedPreparePreview, rec->savedPrepareRecord);
    if (rec->savedPreviewing) SGStartPreviewCall(g);
    if (rec->savedPaused) SGPauseCall(g, rec->savedPaused);
}

}  // namespace

// Created on first use and kept between dialogs; null when memory is short.
SGDialogFields* SGDialog(SGGlobals* g) {
    if (!g->dialogFields) g->dialogFields = new (std::nothrow) SGDialogFields;
    return g->dialogFields;
}

void SGFreeDialogFields(SGGlobals* g) {
    SGDialogFields* d = g->dialogFields;
    if (!d) return;
    // Frees the settings the records own, which deleting the fields alone would not do.
    DisposeRecords(d);
    DisposeHandle(d->summary);
    delete d;
    g->dialogFields = nullptr;
}

// Accepts a component or an open instance. A direct match is tried first, then the instance's
// component. An unknown one gets a record, so null means a null value or a component that could
// not be described.
SGPanelRef* SGFindPanelRef(SGDialogFields* d, Component value) {
    if (!value) return nullptr;
    if (SGPanelRef* r = Search(d, value)) return r;
    ComponentDescription desc{};
    Component key = value;
    if (GetComponentInfo(value, &desc, nullptr, nullptr, nullptr) == kErrNone) {
        // An open instance names its component.
        if (Component of = GetComponentOfInstance(reinterpret_cast<ComponentInstance>(value))) key = of;
        if (key != value)
            if (SGPanelRef* r = Search(d, key)) return r;
    }
    // Reached for a component that was not there when the records were built. It is added under
    // its component and not the instance, so later lookups find the same record.
    if (!AddPanelRef(d, key)) return nullptr;
    return Search(d, key);
}

// Writes 16 bytes, high byte first: four edges of two bytes, the ratio and the panel count of four
// each. A left of -20 is stored as FF EC.
void SGStoreDialogPosition(const SGDialogPosition& p, uint8_t out[kSGDialogPositionSize]) {
    StoreBE16(out, static_cast<uint16_t>(p.bounds.top));
    StoreBE16(out + 2, static_cast<uint16_t>(p.bounds.left));
    StoreBE16(out + 4, static_cast<uint16_t>(p.bounds.bottom));
    StoreBE16(out + 6, static_cast<uint16_t>(p.bounds.right));
    StoreBE32(out + 8, static_cast<uint32_t>(p.ratio));
    StoreBE32(out + 12, static_cast<uint32_t>(p.panelCount));
}

SGDialogPosition SGLoadDialogPosition(const uint8_t in[kSGDialogPositionSize]) {
    SGDialogPosition p;
    // The cast to a signed 16-bit value brings negative edges back: FF EC becomes -20, as for a
    // window left of the main screen.
    p.bounds = Rect{static_cast<SInt16>(LoadBE16(in)), static_cast<SInt16>(LoadBE16(in + 2)),
                    static_cast<SInt16>(LoadBE16(in + 4)), static_cast<SInt16>(LoadBE16(in + 6))};
    p.ratio = static_cast<int32_t>(LoadBE32(in + 8));
    p.panelCount = static_cast<int32_t>(LoadBE32(in + 12));
    return p;
}

bool SGSanitiseDialogPosition(SGDialogPosition* p) {
    // A bad ratio is only reset to 0; it does not cost the window its stored place.
    if (p->ratio < 0 || p->ratio > 1000) p->ratio = 0;
    const Rect& b = p->bounds;
    // Widened before subtracting, since edges of -32768 and 32767 differ by 65535, which is then
    // refused as too wide for 16 bits.
    const int32_t w = int32_t{b.right} - b.left, h = int32_t{b.bottom} - b.top;
    return w > 0 && h > 0 && w <= 0x7FFF && h <= 0x7FFF;
}

VYStatus SGSettingsDialogCall(SGGlobals* g, SGChannel channel, int16_t panelCount, Component* panelList,
                              int32_t flags, SGModalFilterProcPtr filter, RefConType filterRefCon) {
    SGDialogFields* d = SGDialog(g);
    if (!d) return kErrMemFull;
    // A channel in the shared fields means a dialog is already running; a second one would
    // overwrite its state.
    if (d->channel) return kErrSGNotAllowed;
    if (!channel || !FindEntry(g, channel)) return -9406;
    PortAndClip saved;
    auto* rec = new (std::nothrow) SGSettingsDialogRec;
    if (!rec) return kErrMemFull;
    d->rec = rec;
    DisposeHandle(d->summary);
    d->summary = nullptr;
    d->filter = filter;
    d->filterRefCon = filterRefCon;
    VYStatus err = OpenDialog(g, channel, panelCount, panelList, flags);
    if (err == kErrNone) {
        rec->channel = channel;
        // Does not return until the dialog is finished; events reach SGEventProc in the meantime.
        RunAppModalLoopForWindow(GetDialogWindow(d->dialog));
        // A loop that ran out of events without an answer ends as Cancel.
        if (!rec->done) rec->cancelled = true;
    } else {
        rec->result = err;
    }
    // Runs after a failed opening too, and must come before rec is deleted, since it reads the
    // saved state and may still set the result.
    DestroySettingsDialog(g);
    err = rec->result;
    // An error met on the way outranks the plain cancel.
    if (rec->cancelled && !err) err = kErrUserCanceled;
    d->rec = nullptr;
    delete rec;
    return err;
}

VYStatus SGChangedSourceCall(SGGlobals* g, SGChannel channel) {
    // Only marks the menu; EventFilter asks the panels again at the next event. Channels other
    // than the one in the dialog are ignored.
    if (SGDialogFields* d = g->dialogFields)
        if (d->channel && d->channel == channel) d->menuStale = true;
    return kErrNone;
}

VYStatus SGSetSettingsSummaryCall(SGGlobals* g, Handle summary) {
    SGDialogFields* d = SGDialog(g);
    if (!d) return kErrMemFull;
    Handle copy = nullptr;
    if (summary) {
        // The dialog keeps its own copy and the caller keeps the handle. A null summary clears the
        // text.
        copy = summary;
        if (VYStatus err = HandToHand(&copy)) return err;
    }
    // The old text goes only after the copy has succeeded, so running out of memory leaves it in
    // place.
    DisposeHandle(d->summary);
    d->summary = copy;
    if (d->dialog) {
        Rect r{};
        VYGetDialogItem(d->dialog, kSGItemSummary, nullptr, &r, nullptr);
        InvalWindowRect(GetDialogWindow(d->dialog), &r);
    }
    return kErrNone;
}

VYStatus SGHandleUpdateEventCall(SGGlobals* g, const EventRecord* event, Boolean* handled) {
    Boolean done = false;
    SGDialogFields* d = g->dialogFields;
    if (event && d && d->dialog && d->channel && event->what == kUpdateEvt) {
        // The filter takes an event it may change, so it works on a copy and the caller's event
        // stays as it was.
        EventRecord copy = *event;
        int16_t item = 0;
        done = EventFilter(g, d->dialog, &copy, &item);
    }
    // The caller may pass null; otherwise the answer is written even when there is no dialog, as
    // false.
    if (handled) *handled = done;
    return kErrNone;
}
