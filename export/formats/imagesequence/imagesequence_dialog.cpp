// The image sequence exporter's settings dialog (-19171): the graphics exporter (a menu of every one
// but the base exporter, by name), its own options, the frame rate typed or from a menu (string list
// -19172, whose first string stands for the source's own timing) and the space before the number. The
// graphics exporter's settings are edited on a working copy that becomes the instance's on OK.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "export/formats/imagesequence/imagesequence_internal.h"
#include "export/utils/frame_rate_dialog.h"
#include "export/utils/frame_rate_text.h"
#include "host/components/component_kit.h"
#include "host/dialogs/alert_sound.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

namespace imagesequence {

namespace {

constexpr SInt16 kDialogKind = 7;
constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;  // -2098: no user interface on this thread
// Rates are 16.16 fixed point, so this is 512 frames per second, or 33554432. The limit itself is
// accepted.
constexpr Fixed kMaxFrameRate = 512 << 16;
constexpr SInt16 kMenuMaximum = 32000;

// One row of the format menu. The row at index i is menu item i + 1, so the vector must keep its
// order while the dialog is open.
struct Format {
    std::string name;
    OSType subtype;
};

// Lives on the stack of DoUserDialog and is reached through the window's reference constant, so it
// is valid only while that call runs. A null working container means the chosen exporter has no
// edited settings; a non-null one belongs to this state until OK hands it to the instance.
struct DialogState {
    SpitImageSequenceInstance* g;
    VYAtomContainer working;  // the graphics exporter's settings being edited
    OSType subtype;
    std::vector<Format> formats;
};

// Usable only once DoUserDialog has stored the pointer with SetWRefCon.
DialogState* StateOf(DialogRef dialog) {
    return reinterpret_cast<DialogState*>(GetWRefCon(GetDialogWindow(dialog)));
}

// The graphics exporters a person may choose, by name, sorted without regard to case.
std::vector<Format> Formats() {
    std::vector<Format> formats;
    // Zero flags with the base exporter bit in the mask match the exporters that have that bit
    // clear.
    ComponentDescription looking{kGraphicsExporterComponentType, 0, 0, 0, kGraphicsExporterIsBaseExporter};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentDescription d{};
        OwnedHandle name(NewHandle(0));
        if (GetComponentInfo(c, &d, name.get(), nullptr, nullptr)) continue;
        // The handle is dereferenced after GetComponentInfo has filled it, because filling may
        // resize the block and move it.
        const UInt8* p = reinterpret_cast<const UInt8*>(*name.get());
        // The name is a Pascal string: the bytes 3, P, N, G give the text PNG. An exporter with an
        // empty handle is still listed, under an empty name.
        const std::string text = GetHandleSize(name.get()) > 0 ? std::string(reinterpret_cast<const char*>(p + 1), p[0]) : "";
        formats.push_back({text, d.componentSubType});
    }
    auto lower = [](std::string s) {
        // The cast to unsigned char matters, since std::tolower is undefined for negative values
        // other than EOF, which accented characters can give where char is signed.
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // Names differing only in case compare equal and keep the order in which the components were
    // found. The copies are lowered just for comparing; the menu shows the names as they are.
    std::stable_sort(formats.begin(), formats.end(),
                     [&](const Format& a, const Format& b) { return lower(a.name) < lower(b.name); });
    return formats;
}

// Options is enabled when the chosen graphics exporter has a settings dialog; the status of opening it.
VYStatus UpdateOptions(DialogRef dialog, OSType subtype) {
    // The exporter is opened just to ask what it can do and is closed on return. A highlight of 0
    // enables the button and 255 dims it, which also happens when the exporter cannot be opened.
    OwnedComponentInstance exporter;
    const VYStatus err = OpenADefaultComponent(kGraphicsExporterComponentType, subtype, exporter.out());
    if (VYControlHandle options = FrameRateDialogControl(dialog, kImageSequenceItemOptions))
        HiliteControl(options, !err && CallComponentCanDo(exporter.get(), kGraphicsExportRequestSettingsSelect) == 1
                                   ? 0
                                   : 255);
    return err;
}

void FillRateMenu(DialogRef dialog) {
    FillFrameRateMenu(dialog, StateOf(dialog)->g->self, kImageSequenceRateList, kImageSequenceItemRate,
                      kImageSequenceItemRateMenu, true);
}

}  // namespace

Boolean spitImageSequenceDialogFilterProc(DialogRef dialog, EventRecord* event, int16_t* itemHit) {
    // FillRateMenu is handed over as a callback that takes nothing but the dialog, which is why it
    // finds the instance through the window.
    return FrameRateDialogFilter(dialog, event, itemHit, kImageSequenceItemRate, FillRateMenu);
}

VYStatus SpitImageSequenceDoUserDialog(SpitImageSequenceInstance* g, Movie, Track, TimeValue, TimeValue,
                                       Boolean* cancelled) {
    if (cancelled) *cancelled = false;
    if (!VYUserInterfaceAllowed()) {
        if (cancelled) *cancelled = true;
        return kErrDialogsNotAllowed;
    }
    // This change to the instance is made before the dialog opens, so it remains even when the
    // user cancels.
    if (g->frameRate == kFrameRateNotSet) g->frameRate = 0;
    DialogState state{g, nullptr, g->graphicsExporterType, Formats()};
    // Editing a copy lets Cancel simply throw it away. A failed copy can return at once, as no
    // resource file, menu or dialog is open yet.
    if (g->graphicsSettings)
        if (VYStatus err = VYCopyAtom(g->graphicsSettings, kParentAtomIsContainer, &state.working)) return err;
    Boolean space = g->spaceBeforeNumber;

    // Opening the component's resource file can change the current one, so the present one is
    // remembered here and restored at the end.
    const SInt16 previous = CurResFile();
    const SInt16 own = OpenComponentResFile(g->self);
    VYStatus status = kErrNone;
    DialogRef dialog = nullptr;
    VYMenuHandle formatMenu = nullptr, rateMenu = nullptr;
    if (own == kResFileNotOpened ||
        !(dialog = VYGetNewDialog(kImageSequenceDialogID, nullptr, reinterpret_cast<WindowRef>(-1), kDialogKind))) {
        status = kErrUserCanceled;
    } else {
        // Has to precede FillRateMenu, which reads the state back from the window.
        SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(&state));
        if (g->frameRate != 0) {
            SetFrameRateDialogItemText(dialog, kImageSequenceItemRate, ExportFrameRateText(g->frameRate));
            SelectDialogItemText(dialog, kImageSequenceItemRate, 0, 32767);
        }
        VYControlHandle spaceBox = FrameRateDialogControl(dialog, kImageSequenceItemSpace);
        if (spaceBox) SetControlValue(spaceBox, space);
        VYControlHandle ratePopup = FrameRateDialogControl(dialog, kImageSequenceItemRateMenu);
        if ((rateMenu = NewMenu(kImageSequenceRateMenuID, nullptr)) && ratePopup) {
            InsertMenu(rateMenu, -1);
            SetControlPopupMenuHandle(ratePopup, rateMenu);
            SetControlPopupMenuID(ratePopup, kImageSequenceRateMenuID);
        }
        FillRateMenu(dialog);
        VYControlHandle formatPopup = FrameRateDialogControl(dialog, kImageSequenceItemFormat);
        if ((formatMenu = NewMenu(kImageSequenceFormatMenuID, nullptr)) && formatPopup) {
            // The first item is shown when no listed exporter has the current subtype; the state
            // keeps its subtype until another item is picked.
            SInt16 current = 1;
            for (size_t i = 0; i < state.formats.size(); ++i) {
                Str255 name{};
                FrameRatePString(state.formats[i].name, name);
                // Inserting after item i makes entry i item i + 1. Ignoring metacharacters keeps a
                // name with a slash or parenthesis from being read as menu formatting.
                VYInsertMenuItemText(formatMenu, name, static_cast<SInt16>(i), kMenuItemAttrIgnoreMeta, 0);
                if (state.formats[i].subtype == state.subtype) current = static_cast<SInt16>(i + 1);
            }
            InsertMenu(formatMenu, -1);
            SetControlPopupMenuHandle(formatPopup, formatMenu);
            SetControlPopupMenuID(formatPopup, kImageSequenceFormatMenuID);
            // The maximum is raised before the value is set, so that the current item's number
            // lies within the control's range.
            SetControlMaximum(formatPopup, kMenuMaximum);
            SetControlValue(formatPopup, current);
        }
        // A failure here becomes the dialog's result: the loop is skipped, and since the window is
        // first shown inside the loop it does not appear, yet the cleanup still runs.
        status = UpdateOptions(dialog, state.subtype);
        // Read after the menu has been filled, as the starting point for telling a new choice from
        // a repeated one.
        SInt16 rateChoice = ratePopup ? GetControlValue(ratePopup) : 0;
        for (bool done = status != kErrNone; !done;) {
            if (!VYIsWindowVisible(GetDialogWindow(dialog))) ShowWindow(GetDialogWindow(dialog));
            SInt16 item = 0;
            ModalDialog(spitImageSequenceDialogFilterProc, &item);
            switch (item) {
                case kImageSequenceItemOK: {
                    const std::string text = FrameRateDialogItemText(dialog, kImageSequenceItemRate);
                    // A break here leaves the switch and not the loop, so a refused rate keeps the
                    // dialog open with nothing yet written to the instance.
                    if (RefuseFrameRateCharacter(dialog, kImageSequenceItemRate, text)) break;
                    Fixed rate = 0;
                    // A parsed rate of 15 is 983040 and passes; 513 would be 33619968, above the
                    // limit, and is refused.
                    if (!ExportFrameRateFromText(text, &rate) || rate < 0 || rate > kMaxFrameRate) {
                        RefuseFrameRate(dialog, kImageSequenceItemRate);
                        break;
                    }
                    g->frameRate = rate;
                    g->graphicsExporterType = state.subtype;
                    g->spaceBeforeNumber = space;
                    VYDisposeAtomContainer(g->graphicsSettings);
                    // Ownership of the working copy moves to the instance. Clearing the state's
                    // pointer keeps the final disposal from freeing settings the instance now
                    // holds.
                    g->graphicsSettings = state.working;
                    state.working = nullptr;
                    done = true;
                    break;
                }
                case kImageSequenceItemCancel:
                    if (cancelled) *cancelled = true;
                    done = true;
                    break;
                case kImageSequenceItemFormat: {
                    const SInt16 v = formatPopup ? GetControlValue(formatPopup) : 0;
                    // Menu items count from 1, so item 3 is formats[2]. Picking the same subtype
                    // again keeps the edited settings; another subtype drops them, since they were
                    // made by a different exporter. The status of UpdateOptions is ignored here,
                    // so an exporter that will not open merely dims Options.
                    if (v >= 1 && static_cast<size_t>(v) <= state.formats.size() &&
                        state.formats[static_cast<size_t>(v - 1)].subtype != state.subtype) {
                        state.subtype = state.formats[static_cast<size_t>(v - 1)].subtype;
                        VYDisposeAtomContainer(state.working);
                        state.working = nullptr;
                        UpdateOptions(dialog, state.subtype);
                    }
                    break;
                }
                case kImageSequenceItemOptions: {
                    // A fresh exporter is given the working settings, shows its own dialog and is
                    // read back. The working copy is replaced only if all of that succeeds; a
                    // nonzero status from any step also ends this dialog and is returned.
                    OwnedComponentInstance exporter;
                    OwnedAtomContainer edited;
                    status = OpenADefaultComponent(kGraphicsExporterComponentType, state.subtype, exporter.out());
                    if (!status && state.working)
                        status = GraphicsExportSetSettingsFromAtomContainer(exporter.get(), state.working);
                    if (!status) status = GraphicsExportRequestSettings(exporter.get(), nullptr, nullptr);
                    if (!status) status = GraphicsExportGetSettingsAsAtomContainer(exporter.get(), edited.out());
                    if (status) {
                        done = true;
                        break;
                    }
                    VYDisposeAtomContainer(state.working);
                    state.working = edited.release();
                    break;
                }
                case kImageSequenceItemRateMenu: {
                    const SInt16 v = ratePopup ? GetControlValue(ratePopup) : 0;
                    // Choosing the item already chosen does nothing, so a rate typed since then is
                    // not overwritten.
                    if (v != rateChoice && v >= 1 && rateMenu) {
                        Str255 chosen{}, first{};
                        GetMenuItemText(rateMenu, v, chosen);
                        GetComponentIndString(g->self, first, kImageSequenceRateList, 1);
                        // Both are Pascal strings, so the length bytes are compared first and then
                        // that many characters. A match empties the string, which clears the rate
                        // field.
                        if (first[0] == chosen[0] && std::memcmp(first + 1, chosen + 1, first[0]) == 0)
                            chosen[0] = 0;  // the source's own timing
                        VYSetDialogItemText(dialog, kImageSequenceItemRate, chosen);
                        SelectDialogItemText(dialog, kImageSequenceItemRate, 0, 32767);
                        rateChoice = v;
                    }
                    break;
                }
                case kImageSequenceItemSpace:
                    // Only the local flag flips; the instance receives it on OK.
                    space = !space;
                    if (spaceBox) SetControlValue(spaceBox, space);
                    break;
                default:
                    break;
            }
        }
        // The menus leave the menu list and the controls let go of them before they are disposed
        // below, so closing the dialog finds no control still holding a disposed menu.
        DeleteMenu(kImageSequenceFormatMenuID);
        DeleteMenu(kImageSequenceRateMenuID);
        if (formatPopup) SetControlPopupMenuHandle(formatPopup, nullptr);
        if (ratePopup) SetControlPopupMenuHandle(ratePopup, nullptr);
    }
    // Frees the working copy after a cancel or an error; after OK the pointer is already null.
    VYDisposeAtomContainer(state.working);
    DisposeMenu(formatMenu);
    DisposeMenu(rateMenu);
    VYCloseDialog(dialog);
    // The component's file is closed after the dialog that was loaded from it, and then the
    // earlier current file is put back.
    if (own != kResFileNotOpened) CloseComponentResFile(own);
    UseResFile(previous);
    return status;
}

}  // namespace imagesequence
