/*
 * Builds the standard parameter dialog of an effect component and either plays a script on it or
 * lists what it contains. The effect supplies the parameter description, and the values start from
 * a file or an empty container. Under a script, events go to the effect until OK or Cancel; after
 * OK the values are confirmed, printed and saved if asked. Without a script the title, items and
 * control values are printed, with an optional picture. The dialog has its own window or sits
 * inside a small host dialog. It is dismissed before the host, preview pictures, containers and
 * component it was built with are released.
 */
#include "tools/dialog_effect.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/atoms/atom_container.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tools/file_bytes.h"
#include "tools/movie_report.h"
#include "tools/tool_output.h"
#include "tools/png_pool.h"

namespace {

// The tool's own dialog for --embed: OK, and the parameter area as user item 2.
constexpr SInt16 kEmbedArea = 2;
// Built at compile time. The first number is the item count, and items are numbered in the order
// they are added, so the user item must stay second to match kEmbedArea.
constexpr auto kEmbedItems = [] {
    DialogResourceBytes<128> b;
    b.I16(2);
    b.Item(kDialogItemButton, 420, 320, 440, 400, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemUser, 12, 12, 400, 300, 0, 0, 0, 0, "");
    return b;
}();

// The disabled flag is masked off first, so a disabled button still reads "button".
const char* KindName(uint8_t kind) {
    switch (kind & ~kDialogItemDisabled) {
        case kDialogItemUser: return "user";
        case kDialogItemButton: return "button";
        case kDialogItemCheckBox: return "check-box";
        case kDialogItemRadioButton: return "radio";
        case kDialogItemPopUp: return "pop-up";
        case kDialogItemStaticText: return "static-text";
        case kDialogItemSlider: return "slider";
        case kDialogItemKnob: return "knob";
        case kDialogItemGroupBox: return "group-box";
        case kDialogItemEditText: return "edit-text";
        default: return "other";
    }
}

// Returns 1 so that a caller can report and set its exit status in one statement.
int Fail(const std::string& what, VYStatus err) {
    std::fprintf(stderr, "vistrel dialog: %s: %s\n", what.c_str(), StatusText(err).c_str());
    return 1;
}

// Bytes outside the printable ASCII range become dots, so a type always takes four columns: 'a',
// 'b', 'c' and a zero byte give "abc.".
std::string TypeText(OSType t) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(t >> shift);
        s += c >= 32 && c < 127 ? c : '.';
    }
    return s;
}

// A parameter set, atom by atom in its order: type, ID and data in hex, children indented below.
void PrintAtoms(VYAtomContainer c, VYAtom parent, int depth) {
    // Atom 0 asks for the first child, and each atom found is the starting point for the next.
    VYAtom atom = 0;
    while (VYNextChildAnyType(c, parent, atom, &atom) == kErrNone && atom != 0) {
        VYAtomType type = 0;
        VYAtomID id = 0;
        VYGetAtomTypeAndID(c, atom, &type, &id);
        std::printf("%*s'%s' %d", depth * 2, "", TypeText(type).c_str(), id);
        // Only a leaf has its data printed; an atom with children prints a colon and then its
        // children one level deeper.
        if (VYCountChildrenOfType(c, atom, 0) > 0) {
            std::printf(":\n");
            PrintAtoms(c, atom, depth + 1);
            continue;
        }
        int32_t size = 0;
        Ptr data = nullptr;
        VYGetAtomDataPtr(c, atom, &size, &data);
        std::printf(" =");
        // A space goes before every fourth byte: the six bytes 00 01 00 00 00 05 print as "=
        // 00010000 0005".
        for (int32_t i = 0; i < size; ++i) std::printf("%s%02X", i % 4 == 0 ? " " : "", static_cast<uint8_t>(data[i]));
        std::printf("\n");
    }
}

// The event filter's answers for OK and Cancel, and the actions the tool calls.
constexpr VYStatus kOKHit = -8986, kCancelHit = -128;
// The action call's last argument depends on the action: here a place for a menu handle, a panel
// or item number cast to a pointer, a PreviewPicture, the address of a handle, or null.
constexpr int32_t kActionConfirm = 1, kActionSetPreviewItem = 5, kActionSetPreviewPicture = 6,
                  kActionGetSubPanelMenu = 9, kActionSelectSubPanel = 10, kActionWriteXML = 37;
// The preview item of the dialog's own window.
constexpr intptr_t kOwnPreviewItem = 4;
// Action 6's record: a source number (from 1) and its picture.
struct PreviewPicture {
    SInt32 source;
    // Belongs to the tool, which disposes it only after the dialog is dismissed.
    Handle picture;
};

// The dialog answered by the script, as an application's event loop hands it every event: true when it
// ended with OK. A choice in the sub-panel pop-up (the control with the sub-panel menu) shows that
// sub-panel, as an application does with the menu it asks for.
bool RunScripted(ComponentInstance effect, VYParameterDialog created, DialogRef dialog) {
    // If the effect gives no menu this stays null, the search below does not run, and sub-panel
    // changes are not followed.
    VYMenuHandle panels = nullptr;
    ImageCodecStandardParameterDialogDoAction(effect, created, kActionGetSubPanelMenu, &panels);
    VYControlHandle selector = nullptr;
    // Searches from the last item back to item 1 and stops at the first control whose pop-up menu
    // is the very handle the effect gave.
    for (SInt16 i = CountDITL(dialog); panels && i >= 1 && !selector; --i) {
        VYControlHandle c = nullptr;
        if (GetDialogItemAsControl(dialog, i, &c) == kErrNone && GetControlPopupMenuHandle(c) == panels) selector = c;
    }
    EventRecord event{};
    SInt16 answer = 0;
    // The 1 only fills the variable when there is no selector; the test in the loop needs a
    // selector.
    SInt32 panel = selector ? GetControlValue(selector) : 1;
    while (VYNextDialogScriptEvent(dialog, &event, &answer)) {
        const VYStatus status = ImageCodecIsStandardParameterDialogEvent(effect, &event, created);
        // Told after the effect has handled the event and before the returns, so the step that
        // closes the dialog is reported too.
        VYDialogScriptStepDone(dialog);
        // OK comes from the effect's status or from answer 1, but a Cancel from the effect wins:
        // status -128 with answer 1 falls through to the next line and returns false.
        if (status == kOKHit || (status != kCancelHit && answer == 1)) return true;
        if (status == kCancelHit || answer == 2) return false;
        // The last panel is remembered, so the action is sent once per change: going from 1 to 3
        // sends 3, and later events send nothing until the value moves again. Values below 1 are
        // ignored.
        if (selector && GetControlValue(selector) != panel && GetControlValue(selector) >= 1) {
            panel = GetControlValue(selector);
            ImageCodecStandardParameterDialogDoAction(effect, created, kActionSelectSubPanel,
                                                      reinterpret_cast<void*>(static_cast<intptr_t>(panel)));
        }
    }
    return false;  // the script ran out: cancelled
}

}  // namespace

int RunEffectDialog(ToolArgs& args, const ToolSyntax& syntax, const std::string& name) {
    if (!args.Error().empty()) return ToolUsageError(syntax, args.Error());
    // Options that belong to other dialogs are refused by name, not silently ignored.
    for (const char* other : {"picture", "codec", "depth", "quality", "temporal-quality", "key-frames",
                              "frame-rate", "data-rate", "format", "movie", "load-settings", "save-settings"})
        if (args.Has(other)) return ToolUsageError(syntax, std::string("--") + other + " is not for effect");
    if (name.empty() || name.size() > 4) return ToolUsageError(syntax, "effect takes a subtype of one to four characters");
    long long options = 0;
    if (!args.Integer("options", 0, 0xFFFFFFFFLL, 0, &options)) return ToolUsageError(syntax, args.Error());
    std::string padded = name;
    padded.resize(4, ' ');
    // Short names are padded with spaces, so "ab" becomes 0x61622020. The unsigned casts keep a
    // character above 127 from spreading its sign into the higher bytes.
    const OSType subtype = static_cast<OSType>(static_cast<uint8_t>(padded[0]) << 24 |
                                               static_cast<uint8_t>(padded[1]) << 16 |
                                               static_cast<uint8_t>(padded[2]) << 8 | static_cast<uint8_t>(padded[3]));
    if (VYStatus err = VistrelInitialize()) return Fail("the components cannot be loaded", err);
    // The host's drag services stand (headless): the dialog takes the script's drops.
    VYSetGestalt(FourCC("drag"), 1);
    ComponentInstance effect = nullptr;
    if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, subtype, &effect))
        return Fail("cannot open the effect '" + padded + "'", err);
    VYAtomContainer description = nullptr;
    VYStatus err = ImageCodecGetParameterList(effect, &description);
    // A call that succeeds but gives no description is also a failure, and kErrParam then stands
    // in for the missing error code.
    if (err != kErrNone || description == nullptr) {
        CloseComponent(effect);
        return Fail("'" + padded + "' has no parameter description", err ? err : kErrParam);
    }
    // The parameter set it starts from, and the script.
    std::vector<std::string> inputs;
    for (const char* input : {"parameters", "script"})
        if (args.Has(input)) inputs.push_back(args.Value(input));
    ToolSetInputs(inputs);
    VYAtomContainer values = nullptr;
    std::string why;
    // Each failure here and in the script step prints its own message and sets err; the shared
    // exit below only cleans up.
    if (args.Has("parameters")) {
        ToolFileBytes bytes;
        if (!bytes.Open(args.Value("parameters"), &why)) {
            std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("parameters").c_str(), why.c_str());
            err = kErrFileNotFound;
        } else if ((err = VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), &values)) != kErrNone) {
            std::fprintf(stderr, "vistrel dialog: %s: not a parameter set: %s\n", args.Value("parameters").c_str(),
                         StatusText(err).c_str());
        }
    } else {
        err = VYNewAtomContainer(&values);
    }
    VYDialogScript* script = nullptr;
    // Tried only once the values are good. Without --script the pointer stays null, which later
    // selects the listing instead of a run.
    if (err == kErrNone && args.Has("script")) {
        ToolFileBytes bytes;
        std::string error;
        if (!bytes.Open(args.Value("script"), &why)) {
            std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), why.c_str());
            err = kErrFileNotFound;
        } else if (VYParseDialogScript(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &script,
                                       &error) != kErrNone) {
            std::fprintf(stderr, "vistrel dialog: %s: %s\n", args.Value("script").c_str(), error.c_str());
            err = kErrParam;
        }
    }
    if (err != kErrNone) {
        VYDisposeAtomContainer(values);
        VYDisposeAtomContainer(description);
        CloseComponent(effect);
        return 1;
    }
    DialogRef host = nullptr;
    if (args.Has("embed")) {
        // A failed allocation and a failed dialog both leave host null and share one exit.
        Handle items = NewHandle(static_cast<Size>(kEmbedItems.size));
        if (items) std::memcpy(*items, kEmbedItems.bytes.data(), kEmbedItems.size);
        host = items ? VYNewDialogFromItems(items) : nullptr;
        DisposeHandle(items);
        if (host == nullptr) {
            VYDisposeAtomContainer(description);
            CloseComponent(effect);
            return Fail("the tool's dialog cannot be made", kErrMemFull);
        }
    }
    // The option key counts as held only while the dialog is created; the modifiers are cleared
    // right after that call.
    if (args.Has("option-key")) VYSetCurrentKeyModifiers(0x0800);
    // Counted before the effect adds its items, so the listing can tell the host's own items from
    // the parameters.
    const SInt16 baseCount = host ? CountDITL(host) : 0;
    VYParameterDialog created = nullptr;
    // With no host the area is 0 and the dialog gets its own window; with one, the parameters go
    // into the host's user item.
    err = ImageCodecCreateStandardParameterDialog(effect, description, values, static_cast<int32_t>(options), host,
                                                  host ? kEmbedArea : 0, &created);
    VYSetCurrentKeyModifiers(0);
    int status = 0;
    // The preview's source pictures (picture files: their 512-byte header, then the picture), and the preview
    // shown in the dialog's own window.
    std::vector<Handle> previewPictures;
    if (err == kErrNone) {
        for (const std::string& given : args.Values("preview")) {
            // The first equals sign divides number from path, so "3=a=b.pict" is source 3 with the
            // path "a=b.pict". Text that is not a number reads as 0 and is refused with the other
            // values outside 1 to 10.
            const size_t equals = given.find('=');
            long long source = 0;
            if (equals == std::string::npos || equals == 0 ||
                (source = std::atoll(given.substr(0, equals).c_str())) < 1 || source > 10) {
                status = ToolUsageError(syntax, "--preview takes N=FILE.pict with a source N of 1 to 10, not '" + given + "'");
                break;
            }
            const std::string path = given.substr(equals + 1);
            ToolFileBytes bytes;
            // The file must be longer than 522 bytes, which leaves more than 10 after the header.
            // An empty why tells a short file from one that could not be opened.
            if (!bytes.Open(path, &why) || bytes.size() <= 512 + 10) {
                std::fprintf(stderr, "vistrel dialog: %s: %s\n", path.c_str(),
                             why.empty() ? "not a picture file (too short)" : why.c_str());
                status = 1;
                break;
            }
            Handle h = nullptr;
            if (PtrToHand(bytes.data() + 512, &h, static_cast<Size>(bytes.size() - 512)) != kErrNone) {
                status = Fail("the picture of " + path + " cannot be held", kErrMemFull);
                break;
            }
            // Listed before it is used, so the cleanup at the end disposes it whatever happens
            // next.
            previewPictures.push_back(h);
            PreviewPicture record{static_cast<SInt32>(source), h};
            ImageCodecStandardParameterDialogDoAction(effect, created, kActionSetPreviewPicture, &record);
        }
        // Only a dialog in its own window has this preview item, so an embedded one skips it. It
        // is set for --png even without --preview, and after the source pictures have been handed
        // over.
        if (status == 0 && !host && (args.Has("preview") || args.Has("png")))
            ImageCodecStandardParameterDialogDoAction(effect, created, kActionSetPreviewItem,
                                                      reinterpret_cast<void*>(kOwnPreviewItem));
    }
    // A status other than 0 here comes from a preview argument: the dialog was built but is
    // dismissed without being run or listed.
    if (status != 0) {
        if (created) ImageCodecDismissStandardParameterDialog(effect, created);
    } else if (err != kErrNone) {
        status = Fail("the parameter dialog of '" + padded + "' cannot be built", err);
    } else if (script) {
        // Run under the script; on OK the parameter set is read, printed and saved.
        DialogRef dialog = host ? host : FrontWindow();
        ShowWindow(GetDialogWindow(dialog));
        // Installed only for the length of the run, and removed before the parameters are
        // confirmed.
        VYSetDialogScript(script);
        const bool ok = RunScripted(effect, created, dialog);
        VYSetDialogScript(nullptr);
        // Confirming needs the dialog still up, and must come before the values are printed or
        // saved. After Cancel it is skipped and nothing is saved.
        if (ok) err = ImageCodecStandardParameterDialogDoAction(effect, created, kActionConfirm, nullptr);
        if (!ok) {
            std::printf("cancelled\n");
        } else if (err != kErrNone) {
            status = Fail("the parameters cannot be read", err);
        } else {
            std::printf("ok\n");
            PrintAtoms(values, 0, 0);
            if (args.Has("save-parameters")) {
                // The container is a handle, whose block may move; the lock keeps the pointer
                // passed to the writer valid.
                HLock(values);
                status = ToolWriteOutputFile("dialog", args.Value("save-parameters"), *values,
                                             static_cast<size_t>(GetHandleSize(values)));
                HUnlock(values);
            }
            // Skipped when saving the parameters failed, so that the first failure's status is
            // kept.
            if (status == 0 && args.Has("save-xml")) {
                // The set as effect XML.
                Handle slot = values;
                // The slot goes in holding the parameter set and comes back holding the XML. That
                // handle is disposed here, while values lives on until the end.
                err = ImageCodecStandardParameterDialogDoAction(effect, created, kActionWriteXML, &slot);
                if (err != kErrNone) {
                    status = Fail("the parameters cannot be written as XML", err);
                } else {
                    HLock(slot);
                    status = ToolWriteOutputFile("dialog", args.Value("save-xml"), *slot,
                                                 static_cast<size_t>(GetHandleSize(slot)));
                    DisposeHandle(slot);
                }
            }
        }
        // Reached after OK, Cancel and a failed confirm alike, while the effect is still open.
        ImageCodecDismissStandardParameterDialog(effect, created);
    } else {
        // Creation gives no DialogRef, so a dialog with its own window is taken to be the front
        // window.
        DialogRef dialog = host ? host : FrontWindow();
        Str255 title{};
        GetWTitle(GetDialogWindow(dialog), title);
        Rect content{};
        GetWindowBounds(GetDialogWindow(dialog), kWindowContentRgn, &content);
        // The title is a Pascal string, so byte 0 supplies the printed length. The count before
        // the parameters was measured for a host, and is a fixed 4 for the dialog's own window.
        std::printf("dialog \"%.*s\" %s %d x %d, %d items (%d before the parameters)\n", title[0],
                    reinterpret_cast<const char*>(title + 1), host ? "embedded" : "own window",
                    content.right - content.left, content.bottom - content.top, CountDITL(dialog),
                    host ? baseCount : 4);
        // Dialog items are numbered from 1, so the count itself is the last item.
        for (SInt16 i = 1; i <= CountDITL(dialog); ++i) {
            uint8_t kind = 0;
            Rect box{};
            Str255 text{};
            VYGetDialogItem(dialog, i, &kind, &box, text);
            std::printf("item %d %s (%d,%d,%d,%d)%s \"%.*s\"", i, KindName(kind), box.top, box.left, box.bottom,
                        box.right, VYIsDialogItemHidden(dialog, i) ? " hidden" : "", text[0],
                        reinterpret_cast<const char*>(text + 1));
            VYControlHandle control = nullptr;
            // Items without a control print no value, and neither do edit-text items; the mask
            // makes this hold for disabled ones too.
            if (GetDialogItemAsControl(dialog, i, &control) == kErrNone && (kind & ~kDialogItemDisabled) != kDialogItemEditText)
                std::printf(" value %d range %d-%d", GetControlValue(control), GetControlMinimum(control),
                            GetControlMaximum(control));
            std::printf("\n");
        }
        const std::string dir = args.Value("png");
        if (!dir.empty()) {
            mkdir(dir.c_str(), 0777);
            CGrafPtr port = GetWindowPort(GetDialogWindow(dialog));
            // Nothing has drawn the dialog explicitly on this path, so it is drawn before its
            // pixels are read.
            DrawDialog(dialog);
            PixMapHandle pm = GetPortPixMap(port);
            Rect r{};
            GetPortBounds(port, &r);
            std::string why;
            // The pixels stay locked while the base address is in use by the picture writer.
            LockPixels(pm);
            if (VistrelWriteArgbPng(reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm)), r.right - r.left,
                                    r.bottom - r.top, GetPixRowBytes(pm), dir + "/dialog.png", &why) != kErrNone) {
                std::fprintf(stderr, "vistrel dialog: %s/dialog.png: cannot be written: %s\n", dir.c_str(), why.c_str());
                status = 1;
            }
            UnlockPixels(pm);
        }
        ImageCodecDismissStandardParameterDialog(effect, created);
    }
    // The host closes only after the parameter dialog inside it has been dismissed, and the
    // component goes last because the dismissal needed it open.
    if (host) VYCloseDialog(host);
    for (Handle h : previewPictures) DisposeHandle(h);
    VYDisposeDialogScript(script);
    VYDisposeAtomContainer(values);
    VYDisposeAtomContainer(description);
    CloseComponent(effect);
    return status;
}
