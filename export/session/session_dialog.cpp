// The session's save dialog (selector 2): the put-file dialog (host/dialogs/nav_put_file.h) with a
// custom area of the Options button and the format and settings pop-ups over the dialog model, its
// hook keeping the proposed name's extension with the chosen format; then the choice taken by the
// session and recorded in the export preferences.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>

#include "export/session/session_dialog.h"
#include "export/session/session_internal.h"
#include "host/bedrock/bkurl.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component_types.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/nav_put_file.h"
#include "host/files/aliases.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"

namespace exse {

namespace {

constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;  // -2098: user interface refused here
constexpr OSType kMovieFileType = FourCC("MooV");
constexpr UInt32 kCanExportToFiles = 0x10;
constexpr OSType kUnknownCreator = FourCC("????");

// The item list below names these two menu IDs for its pop-ups, and RunPutFileDialog creates the
// menus under the same IDs, so both places have to agree.
constexpr SInt16 kFormatMenuID = -19103;
constexpr SInt16 kSettingsMenuID = -19099;
constexpr const char* kWindowTitle = "Save exported file as";

// A null string or a failed conversion gives an empty result, so callers test for empty text and
// need no separate error path.
std::string Utf8(BKStringRef s) {
    char buffer[1024] = {};
    if (!s || !BKStringGetCString(s, buffer, sizeof buffer, kBKStringEncodingUTF8)) return {};
    return buffer;
}

// Guards the responder and its refCon as a pair. RunPutFileDialog copies both under the lock and
// releases it before the dialog runs, so a change made meanwhile applies to the next dialog.
std::mutex gResponderLock;
SaveDialogResponder gResponder = nullptr;
void* gResponderRefCon = nullptr;

// A format value is either a small number, for a built-in mode or the divider, or a component
// pointer. Only values above the divider may be treated as pointers.
Component ValueComponent(uintptr_t value) {
    return value > kFormatDivider ? reinterpret_cast<Component>(value) : nullptr;
}

// The name of the file the reference names (its last path component), or empty.
std::string GetDefaultExportName(Handle dataRef, OSType type) {
    std::string name;
    if (!dataRef || GetHandleSize(dataRef) <= 0) return name;
    if (type == kURLDataRefType) {
        // The handle's bytes need not end in a zero, so the length is bounded by the handle's
        // size.
        BKStringRef text = BKStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(*dataRef),
                                                   static_cast<BKIndex>(strnlen(*dataRef, size_t(GetHandleSize(dataRef)))),
                                                   kBKStringEncodingUTF8, false);
        BKURLRef url = text ? BKURLCreateWithString(nullptr, text, nullptr) : nullptr;
        BKStringRef last = url ? BKURLCopyLastPathComponent(url) : nullptr;
        char buffer[1024] = {};
        if (last && BKStringGetCString(last, buffer, sizeof buffer, kBKStringEncodingUTF8)) name = buffer;
        BKRelease(last);
        BKRelease(url);
        BKRelease(text);
    } else if (type == kAliasDataRefType) {
        FSSpec spec{};
        // The name is a Pascal string: its first byte is the length and the text starts at the
        // second.
        if (mightResolveToFSSpecIfAliasDataRef(dataRef, type, &spec))
            name.assign(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
    }
    return name;
}

// The format item of the last exporter chosen (the preferences' 'expc'), else of the standard
// movie exporter; 1 when neither is listed.
SInt16 InitialFormatItem(SaveAsGlobals* g) {
    VYAtomContainer prefs = nullptr;
    Component chosen = nullptr;
    if (CopyExportPreferences(&prefs) == kErrNone && prefs) {
        const VYAtom last = VYFindChildByID(prefs, kParentAtomIsContainer, FourCC("expc"), 1, nullptr);
        int32_t size = 0;
        Ptr data = nullptr;
        // A record shorter than the fixed identity size is ignored, as the fields at offsets 0, 4
        // and 8 are read from it next.
        if (last && VYGetAtomDataPtr(prefs, last, &size, &data) == kErrNone && size >= int32_t(kIdentityRecordSize)) {
            const IdentityRecord stored(reinterpret_cast<const UInt8*>(data), reinterpret_cast<const UInt8*>(data) + size);
            const ComponentDescription d{kMovieExportType, LoadBE32(stored.data()), LoadBE32(stored.data() + 4),
                                         LoadBE32(stored.data() + 8) & 0xFFFFFF, 0xFFFFFF};
            // The description only narrows the search; several components may fit it, and the
            // first whose full identity matches the stored one is taken.
            for (Component c = FindNextComponent(nullptr, &d); c && !chosen; c = FindNextComponent(c, &d)) {
                IdentityRecord id;
                if (MakeIdentityRecord(c, &id) == kErrNone && IdentityMatches(stored.data(), stored.size(), id, false))
                    chosen = c;
            }
        }
    }
    VYDisposeAtomContainer(prefs);
    // The standard exporter is looked up only when the stored one was not found among the
    // registered components. A stored one that is found but not in this dialog's table gives item
    // 1.
    if (!chosen) {
        const ComponentDescription standard{kMovieExportType, kMovieExportMovieSubType, kVistrelManufacturer,
                                            0x88000, 0x88000};
        chosen = FindNextComponent(nullptr, &standard);
    }
    for (size_t i = 0; chosen && i < g->table.size(); ++i)
        if (g->table[i].value == reinterpret_cast<uintptr_t>(chosen)) return static_cast<SInt16>(i + 1);
    return 1;
}

// Closes only an instance the dialog opened itself, which is what exporterIsInstance records. The
// current value then goes back to the table's entry, since it would otherwise still point at the
// closed instance.
void CloseOpenedInstance(SaveAsGlobals* g) {
    if (g->exporterIsInstance) CloseComponent(reinterpret_cast<ComponentInstance>(g->currentExporter));
    g->exporterIsInstance = false;
    g->exporterConfigured = false;
    // Menu items count from 1 and table entries from 0. A negative item becomes a huge size_t and
    // fails the range test, like 0.
    const size_t item = static_cast<size_t>(g->currentFormatItem);
    g->currentExporter = item >= 1 && item <= g->table.size() ? g->table[item - 1].value : 0;
}

// The current format's exporter as an instance the dialog holds (opened, and configured, when it
// is not one yet); null for a built-in format or a failure.
ComponentInstance CurrentInstance(SaveAsGlobals* g) {
    if (g->exporterIsInstance) return reinterpret_cast<ComponentInstance>(g->currentExporter);
    // An instance given by the session is used as it is and exporterIsInstance stays false, so
    // CloseOpenedInstance will not close what the dialog does not own.
    if (g->exporterGiven && IsValidComponentInstance(reinterpret_cast<ComponentInstance>(g->currentExporter)))
        return reinterpret_cast<ComponentInstance>(g->currentExporter);
    const Component c = ValueComponent(g->currentExporter);
    ComponentInstance ci = c ? OpenConfiguredExporter(c, g->movie, g->onlyTrack) : nullptr;
    if (!ci) return nullptr;
    // The model is brought up to date before the settings call, which receives the model too. That
    // call also gets the address of ci and so can change it, hence the second store below.
    g->currentExporter = reinterpret_cast<uintptr_t>(ci);
    g->exporterIsInstance = true;
    if (!g->exporterConfigured) configureExporterSettings(&ci, g);
    g->exporterConfigured = true;
    g->currentExporter = reinterpret_cast<uintptr_t>(ci);
    return ci;
}

}  // namespace

// The pair is replaced together under the lock. A null responder means the next dialog runs with
// whatever put-file responder is already set.
void SetSaveDialogResponder(SaveDialogResponder responder, void* refCon) {
    std::lock_guard<std::mutex> guard(gResponderLock);
    gResponder = responder;
    gResponderRefCon = refCon;
}

// The button is null until the hook's start case has found the controls, so before that the answer
// is false.
bool SaveDialogControls::OptionsEnabled() const {
    return g_->optionsButton && IsControlActive(g_->optionsButton);
}

std::string SaveDialogControls::Name() const {
    BKStringRef name = NavDialogGetSaveFileName(g_->nav);
    const std::string text = Utf8(name);
    BKRelease(name);
    return text;
}

void SaveDialogControls::ChooseFormat(SInt16 item) {
    // Custom items are numbered from the first ID the dialog assigned, so the base is added here
    // and ExportDlgHook8 subtracts it again.
    VYNavDialogChoosePopup(g_->nav, static_cast<SInt16>(g_->firstCustomItem + kFormatPopUpItem), item);
}

void SaveDialogControls::ChooseSettings(SInt16 item) {
    VYNavDialogChoosePopup(g_->nav, static_cast<SInt16>(g_->firstCustomItem + kSettingsPopUpItem), item);
}

void SaveDialogControls::SetName(const std::string& name) {
    // An empty name is ignored and the one in the dialog stays.
    if (name.empty()) return;
    BKStringRef text = BKStringCreateWithCString(nullptr, name.c_str(), kBKStringEncodingUTF8);
    NavDialogSetSaveFileName(g_->nav, text);
    BKRelease(text);
}

bool SaveDialogControls::PressOptions() {
    if (!OptionsEnabled()) return false;
    // Cleared before the click, since the hook sets it only when the exporter's own dialog ends
    // without error or cancel. A value left from an earlier press would otherwise pass for
    // success.
    g_->optionsAccepted = false;
    VYNavDialogClickItem(g_->nav, static_cast<SInt16>(g_->firstCustomItem + kOptionsItem));
    return g_->optionsAccepted;
}

namespace {

// ---- The custom area ------------------------------------------------------------------------

// The custom item list: Options button, format pop-up, settings pop-up (the framework's own item
// list, in this library's words; rectangles from the custom area's top-left).
constexpr auto kCustomItemList = [] {
    DialogResourceBytes<128> b;
    // The count equals the number of items that follow. The hook finds them by their place after
    // firstCustomItem, so their order is tied to kOptionsItem, kFormatPopUpItem and
    // kSettingsPopUpItem.
    b.I16(3);
    b.Item(kDialogItemButton, 30, 400, 50, 490, 0, 0, 1, 0, "Options...");
    b.Item(kDialogItemPopUp, 2, 0, 22, 390, 1, 1, 1, kFormatMenuID, "Export:");
    b.Item(kDialogItemPopUp, 30, 0, 50, 390, 1, 1, 1, kSettingsMenuID, "Use:");
    return b;
}();

void FillMenu(VYMenuHandle menu, const std::vector<std::string>& items) {
    // Empties the menu first, so it can be refilled each time the model changes without doubling
    // its items.
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    for (const std::string& text : items) {
        const SInt16 after = CountMenuItems(menu);
        if (text == "-") {
            // A Pascal string of length 2: the Menu Manager reads the characters as a disabled
            // dividing line. This is the one item meant to be interpreted, so it goes through
            // AppendMenu.
            AppendMenu(menu, reinterpret_cast<ConstStringPtr>("\x02(-"));
            continue;
        }
        Str255 p{};
        // The length has to fit in one byte, so longer text is cut to 255 bytes.
        p[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 255));
        std::memcpy(p + 1, text.data(), p[0]);
        // Exporter names may hold characters the Menu Manager treats as commands, such as a slash
        // or an opening parenthesis; the attribute has them shown as plain text.
        VYInsertMenuItemText(menu, p, after, kMenuItemAttrIgnoreMeta, 0);
    }
}

// The settings pop-up as the model stands: its items, its value, shown or hidden.
void ShowSettings(SaveAsGlobals* g) {
    if (!g->settingsMenu || !g->settingsPopUp) return;
    FillMenu(g->settingsMenu, g->settingsItems);
    // Item 2 is disabled when there are no remembered settings to use. The hook tests the same
    // flag, so both have to change together.
    if (!g->rememberedEnabled && CountMenuItems(g->settingsMenu) >= 2) DisableMenuItem(g->settingsMenu, 2);
    SetControlPopupMenuHandle(g->settingsPopUp, g->settingsMenu);
    SetControlValue(g->settingsPopUp, g->currentSettingsItem);
    WindowRef w = NavDialogGetWindow(g->nav);
    const SInt16 item = static_cast<SInt16>(g->firstCustomItem + kSettingsPopUpItem);
    if (g->settingsShown)
        ShowDialogItem(w, item);
    else
        HideDialogItem(w, item);
}

bool ComponentHasDialog(uintptr_t value) {
    ComponentDescription d{};
    const Component c = ValueComponent(value);
    return c && GetComponentInfo(c, &d, nullptr, nullptr, nullptr) == kErrNone && (d.componentFlags & kMovieExportHasDialog);
}

void RefreshOptions(SaveAsGlobals* g) {
    // Goes by the table's value and not by currentExporter, which may be an open instance by now
    // and not a component.
    const size_t item = static_cast<size_t>(g->currentFormatItem);
    const bool on = item >= 1 && item <= g->table.size() && ComponentHasDialog(g->table[item - 1].value);
    // In HiliteControl 255 makes a control inactive and 0 makes it active.
    HiliteControl(g->optionsButton, on ? 0 : 255);
}

// The name the dialog shows becomes the current name; the one the hook made is put back.
void ReadDialogName(SaveAsGlobals* g) {
    BKStringRef name = NavDialogGetSaveFileName(g->nav);
    // Kept apart from the current name: the hook compares the two at its end and takes this one
    // over when the user has typed something else.
    g->nameRead = Utf8(name);
    BKRelease(name);
}

void AnswerHook(SaveAsGlobals* g, SInt16 answer) {
    // Any other answer leaves the text field alone, so the user's selection and insertion point
    // survive an ordinary click.
    if (answer != kHookNameChanged) return;
    BKStringRef name = BKStringCreateWithCString(nullptr, g->name.c_str(), kBKStringEncodingUTF8);
    NavDialogSetSaveFileName(g->nav, name);
    BKRelease(name);
    // From 0 to 32767 covers any name, so the whole text is selected after the change.
    SInt16 all[2] = {0, 32767};
    NavCustomControl(g->nav, kNavCtlSelectEditFileName, all);
}

// The last size the custom area was asked for (the dialogs run on the main thread only).
std::atomic<SInt16> gLastCustomWidth{0};
std::atomic<SInt16> gLastCustomHeight{0};

}  // namespace

// Handles one item of the custom area and answers either with the item or with kHookNameChanged,
// on which AnswerHook writes the name back. The cases that return early skip the name step at the
// end; those that break go through it.
SInt16 ExportDlgHook8(SInt16 item, SaveAsGlobals* g) {
    // The start message is not an item number, so the base is not taken off it.
    const SInt16 relative = item == kHookStart ? kHookStart : static_cast<SInt16>(item - g->firstCustomItem);
    WindowRef w = NavDialogGetWindow(g->nav);
    switch (relative) {
        case kHookStart: {
            GetDialogItemAsControl(w, static_cast<SInt16>(g->firstCustomItem + kOptionsItem), &g->optionsButton);
            GetDialogItemAsControl(w, static_cast<SInt16>(g->firstCustomItem + kFormatPopUpItem), &g->formatPopUp);
            GetDialogItemAsControl(w, static_cast<SInt16>(g->firstCustomItem + kSettingsPopUpItem), &g->settingsPopUp);
            if (!g->optionsButton || !g->formatPopUp || !g->settingsPopUp) return item;
            FillMenu(g->formatMenu, g->formatItems);
            SetControlPopupMenuHandle(g->formatPopUp, g->formatMenu);
            // With a given exporter its format is item 1 and the preferences are not consulted.
            g->currentFormatItem = g->exporterGiven ? 1 : InitialFormatItem(g);
            SetControlValue(g->formatPopUp, g->currentFormatItem);
            // The item is at least 1 here, but the index also needs a table with at least one
            // entry, which BuildFormatMenu has to have provided.
            g->currentExporter = g->exporterGiven ? g->givenExporter : g->table[size_t(g->currentFormatItem) - 1].value;
            RefreshOptions(g);
            // The presets are rebuilt for the new format before ShowSettings, which copies the
            // model into the menu and the control.
            setupPresets(g);
            ShowSettings(g);
            g->exporterConfigured = false;
            break;
        }
        case kFormatPopUpItem: {
            const SInt16 v = GetControlValue(g->formatPopUp);
            if (v < 1 || static_cast<size_t>(v) > g->table.size() || g->table[size_t(v) - 1].value == kFormatDivider) {
                SetControlValue(g->formatPopUp, g->currentFormatItem);  // the divider is no choice
                return item;
            }
            // Comes before currentExporter is overwritten: that field holds the only pointer to an
            // instance opened for the old format, and it would stay open for good.
            CloseOpenedInstance(g);
            g->currentFormatItem = v;
            g->currentExporter = g->table[size_t(v) - 1].value;
            RefreshOptions(g);
            setupPresets(g);
            ShowSettings(g);
            break;
        }
        case kSettingsPopUpItem: {
            const SInt16 v = GetControlValue(g->settingsPopUp);
            // Item 3 is never a choice and neither is a divider; item 2 is one only while
            // remembered settings exist. For the rest the pop-up is set back to the item that was
            // current.
            const bool choice = v >= 1 && static_cast<size_t>(v) <= g->settingsItems.size() && v != 3 &&
                                (v != 2 || g->rememberedEnabled) && g->settingsItems[size_t(v) - 1] != "-";
            if (!choice) {
                SetControlValue(g->settingsPopUp, g->currentSettingsItem);
                return item;
            }
            // An instance already open carries the former settings. Closing it also clears
            // exporterConfigured, so the next use opens a new one and configures it from the new
            // choice.
            CloseOpenedInstance(g);
            RefreshOptions(g);
            ChooseSettingsItem(g, v);
            break;
        }
        case kOptionsItem: {
            ComponentInstance ci = CurrentInstance(g);
            // A built-in format or an exporter that will not open has no options to show, so the
            // button goes inactive and the click has no other effect.
            if (!ci) {
                HiliteControl(g->optionsButton, 255);
                return item;
            }
            Boolean cancelled = false;
            const VYStatus err =
                MovieExportDoUserDialog(ci, g->movie, g->onlyTrack, 0, GetMovieDuration(g->movie), &cancelled);
            // On a cancel or an error the settings item, the name and optionsAccepted stay as they
            // were, while the instance stays open for the next press or for the save.
            if (err == kErrUserCanceled || cancelled || err) return item;
            // Brings the model's settings in line with what the exporter now holds, and has to
            // come before ShowSettings, which displays the model.
            ClassifyExporterSettings(g, ci);
            g->exporterConfigured = true;
            g->optionsAccepted = true;
            ShowSettings(g);
            break;
        }
        default:
            return item;
    }
    // The name follows the format's extension.
    if (!g->nameRead.empty() && g->nameRead != g->name) g->name = g->nameRead;
    // By now the name is the one the user sees, so an extension is exchanged in the typed name and
    // not in an older one.
    return FollowFormatExtension(g) ? kHookNameChanged : item;
}

void NavEventProc(NavEventCallbackMessage selector, NavCBRec* parameters, void* userData) {
    // The model is passed as the dialog's user data, and its address must stay valid until the
    // dialog is disposed of.
    auto* g = static_cast<SaveAsGlobals*>(userData);
    if (!g || !parameters) return;
    switch (selector) {
        case kNavCBCustomize: {
            Rect& r = parameters->customRect;
            SInt16 width = static_cast<SInt16>(r.right - r.left);
            SInt16 height = static_cast<SInt16>(r.bottom - r.top);
            // An empty rectangle is answered with the full size of the area, while an offer larger
            // than needed is kept. Only the right and bottom edges are written, so the origin
            // stays where the dialog put it.
            if (width == 0 && height == 0) {
                width = kCustomAreaWidth;
                height = kCustomAreaHeight;
            } else {
                if (width < kCustomAreaWidth && width != gLastCustomWidth.load()) width = kCustomAreaWidth;
                if (height < kCustomAreaHeight && height != gLastCustomHeight.load()) height = kCustomAreaHeight;
            }
            gLastCustomWidth = width;
            gLastCustomHeight = height;
            r.right = static_cast<SInt16>(r.left + width);
            r.bottom = static_cast<SInt16>(r.top + height);
            break;
        }
        case kNavCBStart: {
            Handle items = NewHandle(static_cast<Size>(kCustomItemList.size));
            if (!items) break;
            std::memcpy(*items, kCustomItemList.bytes.data(), kCustomItemList.size);
            const VYStatus err = NavCustomControl(g->nav, kNavCtlAddControlList, items);
            DisposeHandle(items);
            // Without the controls or their first ID the start hook does not run. The formatPopUp
            // field then stays null, and the event case below ignores clicks for the rest of the
            // dialog.
            if (err || NavCustomControl(g->nav, kNavCtlGetFirstControlID, &g->firstCustomItem)) break;
            // The name is read before the hook runs because the hook works on nameRead; the answer
            // is applied afterwards.
            ReadDialogName(g);
            AnswerHook(g, ExportDlgHook8(kHookStart, g));
            break;
        }
        case kNavCBEvent: {
            const EventRecord* e = parameters->event;
            // Only a mouse press on an actual item goes to the hook; -1 means that no item was
            // hit.
            if (!e || e->what != kMouseDown || parameters->itemHit == -1 || !g->formatPopUp) break;
            ReadDialogName(g);
            AnswerHook(g, ExportDlgHook8(parameters->itemHit, g));
            break;
        }
        case kNavCBTerminate:
            break;
    }
}

namespace {

// The process's save-dialog responder, answering the put-file dialog through the controls.
struct ResponderCall {
    SaveDialogResponder responder;
    void* refCon;
    SaveAsGlobals* g;
};

NavUserAction AnswerThroughControls(NavDialogRef nav, void* refCon) {
    auto* call = static_cast<ResponderCall*>(refCon);
    SaveDialogControls controls(call->g);
    std::string folder = VYNavDialogGetFolder(nav);
    // False from the responder counts as Cancel, and the folder it may have changed is then not
    // applied.
    if (!call->responder(&controls, &folder, call->refCon)) return kNavUserActionCancel;
    VYNavDialogSetFolder(nav, folder);
    return kNavUserActionSaveAs;
}

// Runs the put-file dialog over the model: saved, with its reply stored, or not.
void RunPutFileDialog(SaveAsGlobals* g) {
    NavDialogCreationOptions options{};
    // This return and those below leave saved false, so the session reports a dialog that could
    // not be set up in the same way as one the user cancelled.
    if (NavGetDefaultDialogCreationOptions(&options) != kErrNone) return;
    // The dialog's own type pop-up is left out, as the custom area brings its own format pop-up.
    options.optionFlags |= kNavNoTypePopup;
    options.optionFlags &= ~(kNavDontAutoTranslate | kNavDontAddTranslateItems | kNavAllowStationery);
    BKStringRef proposed = BKStringCreateWithCString(nullptr, g->name.c_str(), kBKStringEncodingUTF8);
    BKStringRef title = BKStringCreateWithCString(nullptr, kWindowTitle, kBKStringEncodingUTF8);
    options.saveFileName = proposed;
    options.windowTitle = title;
    NavDialogRef nav = nullptr;
    const VYStatus err = NavCreatePutFileDialog(&options, 0, 0, NavEventProc, g, &nav);
    BKRelease(proposed);
    BKRelease(title);
    if (err) return;
    // Stored before the dialog runs, because NavEventProc and the hook reach the dialog through
    // the model.
    g->nav = nav;
    g->formatMenu = NewMenu(kFormatMenuID, reinterpret_cast<ConstStringPtr>(""));
    g->settingsMenu = NewMenu(kSettingsMenuID, reinterpret_cast<ConstStringPtr>(""));
    bool ready = g->formatMenu && g->settingsMenu;
    if (ready) {
        // A position of -1 puts the menus in the list used for pop-ups and submenus, so they do
        // not appear in the menu bar.
        InsertMenu(g->formatMenu, -1);
        InsertMenu(g->settingsMenu, -1);
    }
    if (ready && g->defaultLocation)
        ready = NavCustomControl(nav, kNavCtlSetLocation, const_cast<FSRef*>(g->defaultLocation)) == kErrNone;
    if (ready) {
        SaveDialogResponder responder = nullptr;
        void* refCon = nullptr;
        {
            std::lock_guard<std::mutex> guard(gResponderLock);
            responder = gResponder;
            refCon = gResponderRefCon;
        }
        ResponderCall call{responder, refCon, g};
        void* previousRefCon = nullptr;
        // The earlier responder is put back after the run, since the one set here refers to a
        // local variable of this function.
        const VYPutFileResponderProcPtr previous = VYGetPutFileResponder(&previousRefCon);
        if (responder) VYSetPutFileResponder(AnswerThroughControls, &call);
        NavDialogRun(nav);
        if (responder) VYSetPutFileResponder(previous, previousRefCon);
        if (NavDialogGetUserAction(nav) == kNavUserActionSaveAs) {
            NavReplyRecord reply{};
            // A valid reply with a name moves to the model and is left undisposed, as the session
            // needs its folder and name and then passes it to NavCompleteSave. Any other reply is
            // disposed of here.
            if (NavDialogGetReply(nav, &reply) == kErrNone && reply.validRecord && BKStringGetLength(reply.saveFileName) > 0) {
                g->reply = reply;
                g->replyStored = true;
                g->saved = true;
            } else {
                NavDisposeReply(&reply);
            }
        }
    }
    NavDialogDispose(nav);
    g->nav = nullptr;
    // The controls belonged to the dialog just disposed of, so their pointers are cleared with it.
    g->optionsButton = g->formatPopUp = g->settingsPopUp = nullptr;
    DisposeMenu(g->formatMenu);
    DisposeMenu(g->settingsMenu);
    g->formatMenu = g->settingsMenu = nullptr;
}

}  // namespace

OSType FindCreatorForFileType(ComponentInstance exporter, OSType) {
    // The framework's file-type map is not among this host's resources: it counts as empty.
    OSType creator = kUnknownCreator;
    // A save mode is a marker value and not an instance, so it must not be passed to a component
    // call; it keeps the unknown creator.
    if (!IsSaveMode(exporter)) MovieExportGetCreatorType(exporter, &creator);
    return creator;
}

// Works on a local model and changes the session's target only after the last step that can fail.
// The session's exporter may change earlier, when a named component is opened.
VYStatus VYMES_DoUserDialog(VYMESInstance* s) {
    if (!s) return kErrParam;
    if (!s->movie || GetMovieTimeScale(s->movie) == 0) return kErrInvalidMovie;  // none, or disposed
    if (!VYUserInterfaceAllowed()) return kErrDialogsNotAllowed;
    Handle movieRef = nullptr;
    OSType movieRefType = 0;
    if (VYStatus err = GetMovieDataRef(s->movie, &movieRef, &movieRefType)) return err;

    OSType onlyType = 0;
    // Without a track, or with one that has no media, the type stays 0, which a component search
    // takes as any type.
    if (s->onlyTrack && GetTrackMedia(s->onlyTrack))
        GetMediaHandlerDescription(GetTrackMedia(s->onlyTrack), &onlyType, nullptr, nullptr);
    // File export is asked for in both the flags and the mask. The source media bit is added to
    // the mask alone, so exporters that have it are left out unless the session's own flags ask
    // for it.
    const ComponentDescription search{kMovieExportType, s->fileType, onlyType, s->searchFlags | kCanExportToFiles,
                                      s->searchFlagsMask | kCanExportToFiles | kMovieExportMustGetSourceMediaType};
    // A component the client named becomes an instance of the session's.
    if (!IsSaveMode(s->exporter) && !IsValidComponentInstance(s->exporter)) {
        ComponentInstance ci = OpenConfiguredExporter(reinterpret_cast<Component>(s->exporter), s->movie, s->onlyTrack);
        if (ci) {
            s->exporter = ci;
            s->ownsExporter = true;
        }
    }
    // Plain movie saving is offered only if the session does not forbid it and the file type is
    // open or already that of a movie.
    const bool movieModes = !(s->flags & kMovieExportSessionNoSaveModes) && (s->fileType == 0 || s->fileType == kMovieFileType);
    const Component imposed = !IsSaveMode(s->exporter) ? GetComponentOfInstance(s->exporter) : nullptr;

    SaveAsGlobals g;
    g.movie = s->movie;
    g.onlyTrack = s->onlyTrack;
    // A given exporter fixes the format: the table is built around it, and its instance is used in
    // place of a newly opened one.
    g.exporterGiven = imposed != nullptr;
    VYStatus err = BuildFormatMenu(&g, search, imposed, movieModes);
    if (!err) {
        g.name = GetDefaultExportName(movieRef, movieRefType);
        // A name set by the client wins over the one from the movie's file, unless it is empty or
        // cannot be converted.
        if (s->defaultName) {
            char buffer[1024] = {};
            if (BKStringGetCString(s->defaultName, buffer, sizeof buffer, kBKStringEncodingUTF8) && buffer[0])
                g.name = buffer;
        }
        // Has to follow the final choice of name, since it records the place and length of the
        // extension within that text.
        ParseNameExtension(g.name, &g.extensionAt, &g.extensionLength);
        g.givenExporter = imposed ? reinterpret_cast<uintptr_t>(s->exporter) : 0;
        g.defaultLocation = s->defaultLocation && s->defaultLocation->path[0] ? s->defaultLocation : nullptr;
    }
    // Disposed of ahead of the error test, so both outcomes release it.
    DisposeHandle(movieRef);
    if (err) {
        DisposeSaveAsGlobals(&g);
        return err;
    }

    RunPutFileDialog(&g);
    if (!g.saved) {
        DisposeSaveAsGlobals(&g);
        return kErrUserCanceled;
    }
    Handle target = nullptr;
    {
        const std::string name = Utf8(g.reply.saveFileName);
        const std::string path = std::string(g.reply.folder.path) + "/" + name;
        // The comparison is strict, so a path of exactly kFSPathMax bytes is refused and there is
        // room for the closing zero.
        err = path.size() < kFSPathMax ? VYNewFileURLDataRef(path.c_str(), &target) : kErrBadName;
    }
    if (err) {
        DisposeSaveAsGlobals(&g);
        return err;
    }

    // The chosen exporter: a movie mode as it is, a component as a configured instance.
    ComponentInstance result = nullptr;
    // Read from the table and not from currentExporter, which may hold an open instance whose
    // address says nothing about built-in modes.
    const uintptr_t value = g.table[size_t(g.currentFormatItem) - 1].value;
    if (imposed) {
        result = s->exporter;
    } else if (value <= kFormatSelfContainedMovie) {
        // A built-in mode travels in the exporter field as its small number; IsSaveMode tells it
        // from a real instance wherever the field is used.
        result = reinterpret_cast<ComponentInstance>(value);
    } else {
        result = CurrentInstance(&g);
        // With the flag cleared, disposing of the model no longer counts the instance as the
        // dialog's own, and the session takes over closing it.
        g.exporterIsInstance = false;  // handed to the session
    }
    if (!result) {
        DisposeHandle(target);
        DisposeSaveAsGlobals(&g);
        return kErrCantFindHandler;
    }
    ComponentDescription chosen{};
    if (!IsSaveMode(result)) {
        if (!g.exporterConfigured && !imposed) configureExporterSettings(&result, &g);
        if ((err = GetComponentInfo(result, &chosen, nullptr, nullptr, nullptr))) {
            // Only an instance opened for this dialog is closed; an imposed one still belongs to
            // the session's state.
            if (!imposed) CloseComponent(result);
            DisposeHandle(target);
            DisposeSaveAsGlobals(&g);
            return err;
        }
        RecordExporterChoice(&g, result);
    }
    // Comes before the model is disposed of, because the reply is part of it.
    NavCompleteSave(&g.reply, kNavTranslateInPlace);
    DisposeSaveAsGlobals(&g);

    // With an imposed exporter both are the same and the ownership flag must stay as it is.
    // Otherwise the old instance is closed if the session owned it, and a new instance is owned
    // while a save mode is not.
    if (result != s->exporter) {
        if (s->ownsExporter && !IsSaveMode(s->exporter)) CloseComponent(s->exporter);
        s->exporter = result;
        s->ownsExporter = !IsSaveMode(result);
    }
    // No return with an error follows from here, so a failed or cancelled dialog leaves the
    // previous target in place.
    DisposeHandle(s->targetDataRef);
    s->targetDataRef = target;
    s->targetDataRefType = kURLDataRefType;
    // Only an unset type is filled in. For a movie mode the description is still all zeros, so the
    // type becomes that of a movie file.
    if (!s->fileType) s->fileType = chosen.componentSubType ? chosen.componentSubType : kMovieFileType;
    // Follows the exchange of the exporter, since the creator is asked of the one the session now
    // holds.
    if (!s->creator) s->creator = FindCreatorForFileType(s->exporter, s->fileType);
    return kErrNone;
}

}  // namespace exse
