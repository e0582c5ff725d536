/*
 * Keeps one set of text settings per component instance and gives it out as an atom container, as
 * a text sample description or through a modal dialog, while import calls are refused.
 * VYRegisterHostTextImporter registers the component, and calls then arrive through TextDispatch
 * and its selector table. TextOpen allocates the G that holds the settings and TextClose frees it.
 * After opening, the settings change only in TextSetSettings and on OK in the dialog, and both
 * replace the whole set at once, so a failed read or a Cancel leaves the old one intact.
 */
#include "host/movies/text_import_settings.h"

#include <cstring>

#include "host/atoms/atom_container.h"
#include "host/bedrock/string_numbers.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kTextAtom = FourCC("text");
constexpr int kMostRounds = 10000;  // a responder that never ends the dialog cancels it

// The initial values are what a newly opened instance answers with: white 12-point text on black,
// centred, in an empty box. The dialog treats justification 1 as centred and 0 as left.
struct Settings {
    SInt16 font = 1;
    UInt8 face = 0;
    SInt16 size = 12;
    RGBColor color{0xFFFF, 0xFFFF, 0xFFFF};
    RGBColor background{0, 0, 0};
    SInt32 justification = 1;
    UInt32 displayFlags = 0;
    Rect box{0, 0, 0, 0};
};

// self is kept because the dialog needs the instance to open the component's resource file.
struct G {
    ComponentInstance self;
    Settings s;
};

// Writes six bytes, red first. The settings atom and the sample description both store colours
// this way.
void PutColor(uint8_t* p, const RGBColor& c) {
    StoreBE16(p, c.red);
    StoreBE16(p + 2, c.green);
    StoreBE16(p + 4, c.blue);
}
RGBColor GetColor(const uint8_t* p) {
    return RGBColor{LoadBE16(p), LoadBE16(p + 2), LoadBE16(p + 4)};
}

// Pack and Unpack share these offsets and must change together. The last field starts at 32 and
// ends at 34, which is the full size of the buffer.
void Pack(const Settings& s, uint8_t b[kVYTextImportSettingsSize]) {
    // Nothing below writes byte 3, so this is what keeps it zero.
    std::memset(b, 0, kVYTextImportSettingsSize);
    StoreBE16(b, static_cast<UInt16>(s.font));
    b[2] = s.face;
    StoreBE16(b + 4, static_cast<UInt16>(s.size));
    PutColor(b + 6, s.color);
    PutColor(b + 12, s.background);
    // Offsets 18 and 22 are not multiples of 4, which is why the layout is written byte by byte
    // and not as a struct.
    StoreBE32(b + 18, static_cast<UInt32>(s.justification));
    StoreBE32(b + 22, s.displayFlags);
    StoreBE16(b + 26, static_cast<UInt16>(s.box.top));
    StoreBE16(b + 28, static_cast<UInt16>(s.box.left));
    StoreBE16(b + 30, static_cast<UInt16>(s.box.bottom));
    StoreBE16(b + 32, static_cast<UInt16>(s.box.right));
}
Settings Unpack(const uint8_t* b) {
    Settings s;
    // The loads give unsigned values, and the cast brings the sign back: 0xFFFF becomes -1.
    s.font = static_cast<SInt16>(LoadBE16(b));
    s.face = b[2];
    s.size = static_cast<SInt16>(LoadBE16(b + 4));
    s.color = GetColor(b + 6);
    s.background = GetColor(b + 12);
    s.justification = static_cast<SInt32>(LoadBE32(b + 18));
    s.displayFlags = LoadBE32(b + 22);
    s.box = Rect{static_cast<SInt16>(LoadBE16(b + 26)), static_cast<SInt16>(LoadBE16(b + 28)),
                 static_cast<SInt16>(LoadBE16(b + 30)), static_cast<SInt16>(LoadBE16(b + 32))};
    return s;
}

VYStatus TextOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // Sets the defaults explicitly, whatever the new globals held.
    g->s = Settings{};
    return kErrNone;
}
VYStatus TextClose(G* g, ComponentInstance self) {
    // With no globals there is nothing to free, and closing still succeeds.
    if (g) DisposeComponentGlobals(g, self);
    return kErrNone;
}
// The result is the version number itself, not an error, and matches the one given at
// registration.
VYStatus TextVersion(G*) { return 0x00010000; }

// Not an importer: every import is refused.
VYStatus TextHandle(G*, Handle, Movie, Track, Track*, TimeValue, TimeValue*, SInt32, SInt32*) {
    return kErrInvalidTrack;
}
VYStatus TextFile(G*, const FSSpec*, Movie, Track, Track*, TimeValue, TimeValue*, SInt32, SInt32*) {
    return kErrInvalidTrack;
}
VYStatus TextDataRef(G*, Handle, OSType, Movie, Track, Track*, TimeValue, TimeValue*, SInt32, SInt32*) {
    return kErrInvalidTrack;
}

// On success the caller owns the new container. On failure *settings stays null.
VYStatus TextGetSettings(G* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    VYAtomContainer c = nullptr;
    VYStatus err = VYNewAtomContainer(&c);
    uint8_t b[kVYTextImportSettingsSize];
    Pack(g->s, b);
    // Skipped when the container could not be made, so both failures leave through the one cleanup
    // below.
    if (!err) err = VYInsertChild(c, kParentAtomIsContainer, kTextAtom, 1, 0, sizeof b, b, nullptr);
    if (err) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *settings = c;
    return kErrNone;
}

VYStatus TextSetSettings(G* g, VYAtomContainer settings) {
    // No container, or one without the atom, counts as success and changes nothing.
    if (!settings) return kErrNone;
    const VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, kTextAtom, 1, nullptr);
    if (!atom) return kErrNone;
    uint8_t b[kVYTextImportSettingsSize];
    // Read into a local buffer first, so a failed copy leaves the current settings alone.
    if (VYStatus err = VYCopyAtomDataToPtr(settings, atom, false, sizeof b, b, nullptr)) return err;
    g->s = Unpack(b);
    return kErrNone;
}

// Builds a description from the current settings in a new handle, which the caller then owns.
// mediaType is optional.
VYStatus TextGetSampleDescription(G* g, Handle* description, OSType* mediaType) {
    if (!description) return kErrParam;
    *description = NewHandleClear(static_cast<Size>(kTextDescFixedSize));
    if (!*description) return MemErrorOr(kErrMemFull);
    // Only plain stores follow while d is in use. An allocation here could move the block that d
    // points into.
    auto* d = reinterpret_cast<uint8_t*>(**description);
    const Settings& s = g->s;
    // The handle starts out cleared, so fields not written here read as zero.
    StoreBE32(d + kTextDescSize, static_cast<UInt32>(kTextDescFixedSize));
    StoreBE32(d + kTextDescFormat, kTextMediaType);
    StoreBE16(d + kTextDescDataRefIndex, 1);
    StoreBE32(d + kTextDescDisplayFlags, s.displayFlags);
    StoreBE32(d + kTextDescJustification, static_cast<UInt32>(s.justification));
    PutColor(d + kTextDescBackground, s.background);
    StoreBE16(d + kTextDescDefaultBox, static_cast<UInt16>(s.box.top));
    StoreBE16(d + kTextDescDefaultBox + 2, static_cast<UInt16>(s.box.left));
    StoreBE16(d + kTextDescDefaultBox + 4, static_cast<UInt16>(s.box.bottom));
    StoreBE16(d + kTextDescDefaultBox + 6, static_cast<UInt16>(s.box.right));
    uint8_t* style = d + kTextDescDefaultStyle;
    // The line height is the size plus a quarter, rounded down: size 12 gives 15 and size 13 gives
    // 16. The ascent is the size itself.
    StoreBE16(style + kScrpSTHeight, static_cast<UInt16>(s.size + s.size / 4));
    StoreBE16(style + kScrpSTAscent, static_cast<UInt16>(s.size));
    StoreBE16(style + kScrpSTFont, static_cast<UInt16>(s.font));
    style[kScrpSTFace] = s.face;
    StoreBE16(style + kScrpSTSize, static_cast<UInt16>(s.size));
    PutColor(style + kScrpSTColor, s.color);
    if (mediaType) *mediaType = kTextMediaType;
    return kErrNone;
}

// ---- The dialog ----

enum Item : SInt16 {
    // These numbers are the 1-based positions of the items in kItems, so an item added or moved
    // there must be renumbered here.
    kOK = 1,
    kCancel = 2,
    kFontText = 3,
    kFont = 4,
    kSizeText = 5,
    kSize = 6,
    kWidthText = 7,
    kWidth = 8,
    kHeightText = 9,
    kHeight = 10,
    kCentred = 11,
};

constexpr auto kDialog = DialogTemplateBytes(60, 60, 220, 320, kVYTextImportDialogID, "Text Settings");
constexpr auto kItems = [] {
    DialogResourceBytes<512> b;
    b.I16(11);
    b.Item(kDialogItemButton, 128, 170, 148, 246, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 128, 84, 148, 160, 0, 0, 1, 0, "Cancel");
    // Labels are disabled so that clicks on them do not end a ModalDialog round.
    b.Item(kDialogItemStaticText | kDialogItemDisabled, 12, 14, 28, 120, 0, 0, 0, 0, "Font number");
    b.Item(kDialogItemEditText, 12, 130, 28, 190, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText | kDialogItemDisabled, 34, 14, 50, 120, 0, 0, 0, 0, "Size");
    b.Item(kDialogItemEditText, 34, 130, 50, 190, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText | kDialogItemDisabled, 56, 14, 72, 120, 0, 0, 0, 0, "Box width");
    b.Item(kDialogItemEditText, 56, 130, 72, 190, 0, 0, 0, 0, "");
    b.Item(kDialogItemStaticText | kDialogItemDisabled, 78, 14, 94, 120, 0, 0, 0, 0, "Box height");
    b.Item(kDialogItemEditText, 78, 130, 94, 190, 0, 0, 0, 0, "");
    b.Item(kDialogItemCheckBox, 102, 14, 120, 200, 0, 0, 1, 0, "Centred");
    return b;
}();
constexpr ComponentResourceSpec kResources[] = {
    {FourCC("DLOG"), kVYTextImportDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kVYTextImportDialogID, kItems.bytes.data(), kItems.size},
};

void PutNumber(DialogRef d, SInt16 item, int32_t n) {
    Str255 t{};
    NumToString(n, t);
    VYSetDialogItemText(d, item, t);
}
// The item's number when it holds one in range, else `keep`.
SInt16 Number(DialogRef d, SInt16 item, SInt16 low, SInt16 high, SInt16 keep) {
    Str255 t{};
    VYGetDialogItemText(d, item, t);
    // t is a length-prefixed string, so t[0] is its length and the text starts at t[1].
    if (t[0] == 0) return keep;
    // Only plain digits are accepted, so "-5", "1.5" or a stray space keeps the old value and
    // never reaches StringToNum.
    for (int i = 1; i <= t[0]; ++i)
        if (t[i] < '0' || t[i] > '9') return keep;
    int32_t n = 0;
    StringToNum(t, &n);
    // The range is checked before narrowing, so 40000 as a font number keeps the old font and does
    // not wrap to a negative one.
    return n >= low && n <= high ? static_cast<SInt16>(n) : keep;
}

VYStatus TextDoUserDialog(G* g, const FSSpec*, Handle, Boolean* canceled) {
    if (canceled) *canceled = false;
    // Opening the component's file makes it the current one, where the dialog's resources are
    // looked up. The caller's file is put back on each way out once that has worked.
    const SInt16 savedFile = CurResFile();
    const SInt16 file = OpenComponentResFile(g->self);
    if (file == kResFileNotOpened) return -1;
    // A window reference of -1 puts the dialog in front of all other windows.
    DialogRef d = VYGetNewDialog(kVYTextImportDialogID, nullptr, reinterpret_cast<WindowRef>(-1), 0);
    if (!d) {
        CloseComponentResFile(file);
        UseResFile(savedFile);
        return kErrMemFull;
    }
    // The dialog edits this copy, and g->s is touched only after OK.
    Settings s = g->s;
    PutNumber(d, kFont, s.font);
    PutNumber(d, kSize, s.size);
    PutNumber(d, kWidth, s.box.right - s.box.left);
    PutNumber(d, kHeight, s.box.bottom - s.box.top);
    VYControlHandle centred = nullptr;
    GetDialogItemAsControl(d, kCentred, &centred);
    bool isCentred = s.justification == 1;
    SetControlValue(centred, isCentred ? 1 : 0);
    ShowWindow(GetDialogWindow(d));
    SInt16 item = 0;
    for (int round = 0;; ++round) {
        ModalDialog(nullptr, &item);
        // On round 10000 anything but OK turns into Cancel, so the loop ends. An OK in that same
        // round still counts.
        if (round + 1 >= kMostRounds && item != kOK) item = kCancel;
        if (item == kOK || item == kCancel) break;
        // ModalDialog only reports the click. The box does not change by itself, so its state is
        // kept here and drawn again.
        if (item == kCentred) {
            isCentred = !isCentred;
            SetControlValue(centred, isCentred ? 1 : 0);
        }
    }
    if (item == kOK) {
        // An entry that is not usable quietly keeps its former value, and the other fields are
        // still taken.
        s.font = Number(d, kFont, 0, 32767, s.font);
        s.size = Number(d, kSize, 1, 127, s.size);
        // The top left corner stays and the far edges move: a left of 10 with a width of 300 gives
        // a right of 310.
        s.box.right = static_cast<SInt16>(s.box.left + Number(d, kWidth, 0, 8192, s.box.right - s.box.left));
        s.box.bottom = static_cast<SInt16>(s.box.top + Number(d, kHeight, 0, 8192, s.box.bottom - s.box.top));
        // Centred, or left when it was centred (another justification kept otherwise).
        if (isCentred)
            s.justification = 1;
        else if (s.justification == 1)
            s.justification = 0;
        g->s = s;
    }
    // The numbers have to be read before this, because the items go away with the dialog. The
    // dialog closes before the file its resources came from.
    VYCloseDialog(d);
    CloseComponentResFile(file);
    UseResFile(savedFile);
    // Cancel is reported twice, in the flag when there is one and in the status.
    if (item == kCancel) {
        if (canceled) *canceled = true;
        return kErrUserCanceled;
    }
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kTextSelectors[] = {
    ROW(ComponentVersion, TextVersion),
    CANDO,
    ROW(ComponentClose, TextClose),
    ROW(ComponentOpen, TextOpen),
    ROW(MovieImportHandle, TextHandle),
    ROW(MovieImportFile, TextFile),
    ROW(MovieImportDoUserDialog, TextDoUserDialog),
    ROW(MovieImportDataRef, TextDataRef),
    ROW(MovieImportGetSampleDescription, TextGetSampleDescription),
    ROW(MovieImportGetSettingsAsAtomContainer, TextGetSettings),
    ROW(MovieImportSetSettingsFromAtomContainer, TextSetSettings),
};
// clang-format on
constexpr SelectorRange kTextRanges[] = {{128}};
constexpr SelectorTable kTextTable{kTextSelectors, 4, kTextRanges, 128};

VYStatus TextDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTextTable>(params, storage);
}

VYStatus Register() {
    ComponentRegistration r{};
    r.description = {kMovieImportType, FourCC("TEXT"), FourCC("text"), 0, 0};
    r.entry = TextDispatch;
    r.name = "Text Settings";
    r.info = "Gives text settings and text sample descriptions; imports nothing";
    r.version = 0x00010000;
    r.resources = kResources;
    r.sourceFolder = "host/movies";
    VYStatus err = kErrNone;
    if (!RegisterComponentWithEntry(r, &err)) return err;
    return kErrNone;
}

}  // namespace

VYStatus VYRegisterHostTextImporter() {
    // A local static is initialized once even if several threads arrive together. A failed
    // registration is remembered and not tried again.
    static const VYStatus once = Register();
    return once;
}
