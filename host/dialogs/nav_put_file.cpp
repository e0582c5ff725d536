#include "host/dialogs/nav_put_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/window_internal.h"
#include "host/dialogs/windows.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"

struct OpaqueNavDialogRef {
    UInt32 optionFlags = 0;
    std::string proposedName;  // UTF-8
    std::string title;
    NavEventProcPtr eventProc = nullptr;
    void* userData = nullptr;
    DialogRef window = nullptr;  // while it runs
    std::string name;            // the name field before and after the window
    std::string folder;          // the folder field before and after the window
    Rect customRect{};           // the custom area, in the window's coordinates
    Handle customItems = nullptr;  // the added item list, copied
    SInt16 firstCustomItem = 0;
    NavUserAction action = kNavUserActionNone;
    bool running = false;
};

namespace {

constexpr SInt16 kOwnItems = 6;
constexpr SInt16 kCustomTop = 80;
constexpr SInt16 kCustomLeft = 10;
constexpr SInt16 kWindowWidth = 520;
constexpr SInt16 kWindowLeft = 60;
constexpr SInt16 kWindowTop = 80;

// The dialog's own items (the stored item list form, host/dialogs/dialogs.h).
constexpr auto kOwnItemList = [] {
    DialogResourceBytes<256> b;
    b.I16(kOwnItems);
    b.Item(kDialogItemButton, 44, 430, 64, 510, 0, 0, 1, 0, "Save");
    b.Item(kDialogItemButton, 44, 340, 64, 420, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemStaticText, 10, 10, 26, 80, 0, 0, 0, 0, "Save As:");
    b.Item(kDialogItemEditText, 10, 84, 26, 510, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText, 30, 10, 42, 80, 0, 0, 0, 0, "Where:");
    b.Item(kDialogItemEditText, 30, 84, 42, 330, 0, 0, 0, 0, "");
    return b;
}();

thread_local VYPutFileResponderProcPtr tResponder = nullptr;
thread_local void* tResponderRefCon = nullptr;

std::string Utf8(BKStringRef s) {
    if (!s) return {};
    const BKIndex length = BKStringGetLength(s);
    std::string buffer(static_cast<size_t>(length) * 4 + 1, '\0');
    if (!BKStringGetCString(s, buffer.data(), static_cast<BKIndex>(buffer.size()), kBKStringEncodingUTF8)) return {};
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// Edit texts keep bytes; a name is cut to 255 of them without splitting a character.
std::string Cut255(std::string s) {
    if (s.size() <= 255) return s;
    size_t n = 255;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
}

void SetField(DialogRef w, SInt16 item, const std::string& text) {
    Str255 p{};
    const std::string t = Cut255(text);
    p[0] = static_cast<UInt8>(t.size());
    std::memcpy(p + 1, t.data(), t.size());
    VYSetDialogItemText(w, item, p);
}

std::string Field(DialogRef w, SInt16 item) {
    Str255 p{};
    VYGetDialogItemText(w, item, p);
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

bool IsFolder(const std::string& path, FSRef* ref) {
    if (path.empty() || path.size() >= kFSPathMax) return false;
    FSRef r{};
    Boolean isDirectory = false;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &r, &isDirectory) != kErrNone || !isDirectory)
        return false;
    if (ref) *ref = r;
    return true;
}

void Tell(NavDialogRef nav, NavEventCallbackMessage message, NavCBRec* rec) {
    if (nav->eventProc) nav->eventProc(message, rec, nav->userData);
}

// One event of the running dialog: the dialog's own buttons, then the client told of it.
void HandleEvent(NavDialogRef nav, EventRecord* e, SInt32* result) {
    DialogRef hitDialog = nullptr;
    SInt16 item = 0;
    const bool hit = DialogSelect(e, &hitDialog, &item) && hitDialog == nav->window;
    if (hit && item == kNavItemSave) {
        nav->name = Field(nav->window, kNavItemName);
        nav->folder = Field(nav->window, kNavItemFolder);
        if (!nav->name.empty() && IsFolder(nav->folder, nullptr)) {
            nav->action = kNavUserActionSaveAs;
            if (result) *result = 1;
        }
        return;
    }
    if (hit && item == kNavItemCancel) {
        nav->action = kNavUserActionCancel;
        if (result) *result = 2;
        return;
    }
    NavCBRec rec{nav, nav->window, nav->customRect, e, hit ? item : SInt16(-1)};
    Tell(nav, kNavCBEvent, &rec);
}

void LoopEvent(void*, EventRecord* e, SInt32* result, void* refCon) {
    HandleEvent(static_cast<NavDialogRef>(refCon), e, result);
}

// The custom area's size, agreed with the client: it is offered a size and answers one; an answer
// within the limits that equals the offer ends the talk.
void Customize(NavDialogRef nav) {
    Rect offer{kCustomTop, kCustomLeft, kCustomTop, kCustomLeft};
    for (int round = 0; round < kNavMostCustomizeRounds; ++round) {
        NavCBRec rec{nav, nullptr, offer, nullptr, -1};
        Tell(nav, kNavCBCustomize, &rec);
        const SInt32 w = std::clamp<SInt32>(SInt32(rec.customRect.right) - rec.customRect.left, 0, kNavMostCustomWidth);
        const SInt32 h = std::clamp<SInt32>(SInt32(rec.customRect.bottom) - rec.customRect.top, 0, kNavMostCustomHeight);
        const Rect answer{kCustomTop, kCustomLeft, static_cast<SInt16>(kCustomTop + h), static_cast<SInt16>(kCustomLeft + w)};
        const bool same = std::memcmp(&answer, &offer, sizeof answer) == 0;
        offer = answer;
        if (same) break;
    }
    nav->customRect = offer;
}

Point ItemCentre(DialogRef w, SInt16 item) {
    Rect box{};
    VYGetDialogItem(w, item, nullptr, &box, nullptr);
    const Point local{static_cast<SInt16>((box.top + box.bottom) / 2), static_cast<SInt16>((box.left + box.right) / 2)};
    return w->port ? vistrel::windows::PortToGlobal(w->port, local) : local;
}

}  // namespace

VYStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* options) {
    if (!options) return kErrParam;
    *options = NavDialogCreationOptions{kNavDefaultNavDlogOptions, nullptr, nullptr};
    return kErrNone;
}

VYStatus NavCreatePutFileDialog(const NavDialogCreationOptions* options, OSType, OSType, NavEventProcPtr eventProc,
                                void* userData, NavDialogRef* dialog) {
    if (!dialog) return kErrParam;
    *dialog = nullptr;
    auto* nav = new (std::nothrow) OpaqueNavDialogRef;
    if (!nav) return kErrMemFull;
    if (options) {
        nav->optionFlags = options->optionFlags;
        nav->proposedName = Cut255(Utf8(options->saveFileName));
        nav->title = Utf8(options->windowTitle);
    }
    nav->name = nav->proposedName;
    nav->eventProc = eventProc;
    nav->userData = userData;
    *dialog = nav;
    return kErrNone;
}

void NavDialogDispose(NavDialogRef dialog) {
    if (!dialog || dialog->running) return;
    DisposeHandle(dialog->customItems);
    delete dialog;
}

WindowRef NavDialogGetWindow(NavDialogRef dialog) {
    return dialog ? dialog->window : nullptr;
}

BKStringRef NavDialogGetSaveFileName(NavDialogRef dialog) {
    if (!dialog) return nullptr;
    const std::string name = dialog->window ? Field(dialog->window, kNavItemName) : dialog->name;
    return BKStringCreateWithCString(nullptr, name.c_str(), kBKStringEncodingUTF8);
}

VYStatus NavDialogSetSaveFileName(NavDialogRef dialog, BKStringRef name) {
    if (!dialog || !name) return kErrParam;
    dialog->name = Cut255(Utf8(name));
    if (dialog->window) SetField(dialog->window, kNavItemName, dialog->name);
    return kErrNone;
}

VYStatus VYNavDialogSetFolder(NavDialogRef dialog, const std::string& path) {
    if (!dialog) return kErrParam;
    dialog->folder = path;
    if (dialog->window) SetField(dialog->window, kNavItemFolder, path);
    return kErrNone;
}

std::string VYNavDialogGetFolder(NavDialogRef dialog) {
    if (!dialog) return {};
    return dialog->window ? Field(dialog->window, kNavItemFolder) : dialog->folder;
}

VYStatus NavCustomControl(NavDialogRef dialog, SInt32 selector, void* parms) {
    if (!dialog) return kErrParam;
    switch (selector) {
        case kNavCtlSetLocation: {
            const auto* ref = static_cast<const FSRef*>(parms);
            if (!ref || !IsFolder(std::string(ref->path, strnlen(ref->path, kFSPathMax)), nullptr)) return kErrParam;
            return VYNavDialogSetFolder(dialog, ref->path);
        }
        case kNavCtlAddControlList: {
            Handle items = static_cast<Handle>(parms);
            if (!dialog->window || !items || dialog->customItems) return kErrParam;
            const SInt16 before = CountDITL(dialog->window);
            if (VYStatus err = AppendDITL(dialog->window, items)) return err;
            // The custom items sit in the custom area: their rectangles are from its top-left.
            for (SInt16 n = static_cast<SInt16>(before + 1); n <= CountDITL(dialog->window); ++n) {
                uint8_t kind = 0;
                Rect box{};
                VYGetDialogItem(dialog->window, n, &kind, &box, nullptr);
                OffsetRect(&box, dialog->customRect.left, dialog->customRect.top);
                VYSetDialogItem(dialog->window, n, kind, &box);
            }
            dialog->customItems = items;
            if (HandToHand(&dialog->customItems) != kErrNone) dialog->customItems = nullptr;
            return kErrNone;
        }
        case kNavCtlGetFirstControlID:
            if (!parms) return kErrParam;
            *static_cast<SInt16*>(parms) = kOwnItems;
            return kErrNone;
        case kNavCtlSelectEditFileName: {
            const auto* range = static_cast<const SInt16*>(parms);
            if (!dialog->window || !range) return kErrParam;
            return SelectDialogItemText(dialog->window, kNavItemName, range[0], range[1]);
        }
        default:
            return kErrParam;
    }
}

VYStatus NavDialogRun(NavDialogRef nav) {
    if (!nav || nav->running || nav->window) return kErrParam;
    nav->action = kNavUserActionNone;
    Customize(nav);
    Handle own = NewHandle(static_cast<Size>(kOwnItemList.size));
    if (!own) return kErrMemFull;
    std::memcpy(*own, kOwnItemList.bytes.data(), kOwnItemList.size);
    nav->window = VYNewDialogFromItems(own);
    DisposeHandle(own);
    if (!nav->window) return DialogError() ? DialogError() : kErrMemFull;
    nav->running = true;
    const SInt16 height = static_cast<SInt16>(std::max<SInt16>(70, static_cast<SInt16>(nav->customRect.bottom + 10)));
    const SInt16 width = static_cast<SInt16>(std::max<SInt16>(kWindowWidth, static_cast<SInt16>(nav->customRect.right + 10)));
    SizeWindow(nav->window, width, height, false);
    MoveWindow(nav->window, kWindowLeft, kWindowTop, true);  // clear of the menu bar
    if (!nav->title.empty()) {
        Str255 t{};
        const std::string title = Cut255(nav->title);
        t[0] = static_cast<UInt8>(title.size());
        std::memcpy(t + 1, title.data(), title.size());
        SetWTitle(nav->window, t);
    }
    SetField(nav->window, kNavItemName, nav->name);
    SetField(nav->window, kNavItemFolder, nav->folder);
    ShowWindow(nav->window);
    SelectDialogItemText(nav->window, kNavItemName, 0, 32767);

    NavCBRec start{nav, nav->window, nav->customRect, nullptr, -1};
    Tell(nav, kNavCBStart, &start);
    if (tResponder) {
        // The responder's clicks are handled as events; its answer is checked as a press of Save is.
        const NavUserAction answer = tResponder(nav, tResponderRefCon);
        if (answer == kNavUserActionSaveAs) {
            SInt32 result = 0;
            EventRecord e{kMouseDown, 0, TickCount(), ItemCentre(nav->window, kNavItemSave), 0};
            VYPostEvent(EventRecord{kMouseUp, 0, e.when, e.where, 0});
            HandleEvent(nav, &e, &result);
        }
        if (nav->action != kNavUserActionSaveAs) nav->action = kNavUserActionCancel;
    } else {
        VYInstallDialogEventHandlers(nav->window, LoopEvent, nav, 0);
        RunAppModalLoopForWindow(nav->window);
        if (nav->action == kNavUserActionNone) nav->action = kNavUserActionCancel;
    }
    nav->name = Field(nav->window, kNavItemName);
    nav->folder = Field(nav->window, kNavItemFolder);
    NavCBRec end{nav, nav->window, nav->customRect, nullptr, -1};
    Tell(nav, kNavCBTerminate, &end);
    VYCloseDialog(nav->window);
    nav->window = nullptr;
    DisposeHandle(nav->customItems);  // a run adds its own
    nav->customItems = nullptr;
    nav->running = false;
    return kErrNone;
}

NavUserAction NavDialogGetUserAction(NavDialogRef dialog) {
    return dialog ? dialog->action : kNavUserActionNone;
}

VYStatus NavDialogGetReply(NavDialogRef dialog, NavReplyRecord* reply) {
    if (!dialog || !reply) return kErrParam;
    *reply = NavReplyRecord{};
    if (dialog->action != kNavUserActionSaveAs) return kErrNone;
    if (!IsFolder(dialog->folder, &reply->folder) || dialog->name.empty()) return kErrNone;
    reply->saveFileName = BKStringCreateWithCString(nullptr, dialog->name.c_str(), kBKStringEncodingUTF8);
    if (!reply->saveFileName) return kErrMemFull;
    FSRef existing{};
    const std::string path = std::string(reply->folder.path) + "/" + dialog->name;
    reply->replacing = path.size() < kFSPathMax &&
                       FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &existing, nullptr) == kErrNone;
    reply->validRecord = true;
    return kErrNone;
}

VYStatus NavDisposeReply(NavReplyRecord* reply) {
    if (!reply) return kErrParam;
    BKRelease(reply->saveFileName);
    *reply = NavReplyRecord{};
    return kErrNone;
}

VYStatus NavCompleteSave(NavReplyRecord* reply, UInt32) {
    if (!reply || !reply->validRecord) return kErrParam;
    reply->saveCompleted = true;
    return kErrNone;
}

void VYSetPutFileResponder(VYPutFileResponderProcPtr responder, void* refCon) {
    tResponder = responder;
    tResponderRefCon = refCon;
}

VYPutFileResponderProcPtr VYGetPutFileResponder(void** refCon) {
    if (refCon) *refCon = tResponderRefCon;
    return tResponder;
}

VYStatus VYNavDialogClickItem(NavDialogRef dialog, SInt16 item) {
    if (!dialog || !dialog->window || item < 1 || item > CountDITL(dialog->window)) return kErrParam;
    EventRecord e{kMouseDown, 0, TickCount(), ItemCentre(dialog->window, item), 0};
    // The release waits in the queue, so that a tracked control sees the press end on it.
    VYPostEvent(EventRecord{kMouseUp, 0, e.when, e.where, 0});
    SInt32 result = 0;
    HandleEvent(dialog, &e, &result);
    GetNextEvent(EventMaskOf(kMouseUp), nullptr);  // a press that was not tracked leaves its release
    return kErrNone;
}

VYStatus VYNavDialogChoosePopup(NavDialogRef dialog, SInt16 item, SInt16 value) {
    if (!dialog || !dialog->window || item < 1 || item > CountDITL(dialog->window)) return kErrParam;
    VYSetPendingPopupChoice(dialog->window, item, value);
    return VYNavDialogClickItem(dialog, item);
}
