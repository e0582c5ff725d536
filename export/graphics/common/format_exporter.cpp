// The shared shape of the format graphics exporters: Open's and Close's steps around the base, the
// identity answers from the table, the settings containers and text, and the settings dialog frame.
#include "export/graphics/common/format_exporter.h"

#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/interfaces/component.h"
#include "host/memory/memory.h"

// Gives the format graphics exporters their common behaviour, with the differences between formats
// read from a table row. Opening records the instance and attaches a base exporter, which closing
// releases. Settings live as option atoms under one 'vide' atom: the spatial and resolution
// helpers turn values into big-endian bytes and pass them through the same set and read routines,
// so the size check on reading is in one place. Settings text is built by filling a template
// string from the component's resources. The dialog frame brackets an exporter's own steps with
// the opening and release of the resource files they need.
const VYFormatExporterInfo* VYFindFormatExporterInfo(OSType fileType) {
    for (const VYFormatExporterInfo& info : kVYFormatExporters)
        if (info.fileType == fileType) return &info;
    return nullptr;
}

// ---- Component ---------------------------------------------------------------------------------------

VYStatus VYFormatExporterOpenBase(FormatExporterShape* g, ComponentInstance self, const VYFormatExporterInfo& info) {
    // Set before the base is opened, so the record has a valid target even when opening fails.
    g->self = g->target = self;
    const VYStatus opened = OpenADefaultComponent(FourCC("grex"), FourCC("base"), &g->base);
    if (opened != kErrNone || g->base == nullptr) {
        g->base = nullptr;
        // An open that reports success but yields no instance still gives kErrCantOpenHandler,
        // even for a row that passes statuses through, because returning 0 would look like a
        // usable base.
        return info.baseOpenStatusAsIs && opened != kErrNone ? opened : kErrCantOpenHandler;
    }
    // If this call fails the base stays open in the record, so the caller still has to run
    // VYFormatExporterCloseBase.
    return ComponentSetTarget(g->base, self);
}

void VYFormatExporterCloseBase(FormatExporterShape* g) {
    if (g->base != nullptr) CloseComponent(g->base);
    // Clearing the field makes a second call do nothing and keeps FormatExporterBaseOf from
    // handing out a closed instance.
    g->base = nullptr;
}

VYStatus VYFormatExporterSetTarget(FormatExporterShape* g, ComponentInstance target) {
    g->target = target != nullptr ? target : g->self;
    return kErrNone;
}

VYStatus VYFormatExporterDefaultFileTypeAndCreator(const VYFormatExporterInfo& info, OSType* fileType,
                                                   OSType* creator) {
    // Only a query with both pointers null is special; with one null, the other is still answered.
    if (fileType == nullptr && creator == nullptr) return info.nullDefaultQueriesAnswerZero ? kErrNone : kErrParam;
    if (fileType != nullptr) *fileType = info.fileType;
    if (creator != nullptr) *creator = info.creator;
    return kErrNone;
}

VYStatus VYFormatExporterDefaultExtension(const VYFormatExporterInfo& info, OSType* extension) {
    if (extension == nullptr) return info.nullDefaultQueriesAnswerZero ? kErrNone : kErrParam;
    *extension = info.extension;
    return kErrNone;
}

VYStatus VYFormatExporterMIMETypeList(FormatExporterShape* g, const VYFormatExporterInfo& info, VYAtomContainer* list) {
    if (list == nullptr) return kErrParam;
    return GetComponentResource(g->self, FourCC("mime"), info.mimeID, list);
}

// ---- Settings ----------------------------------------------------------------------------------------

VYStatus VYExporterEnsureVideoAtom(VYAtomContainer c, VYAtom* video) {
    *video = VYFindChildByID(c, kParentAtomIsContainer, kVYSettingsVideoAtom, 1, nullptr);
    if (*video != 0) return kErrNone;
    // The new atom carries no data of its own, since it serves only as the parent of the options.
    return VYInsertChild(c, kParentAtomIsContainer, kVYSettingsVideoAtom, 1, 0, 0, nullptr, video);
}

VYStatus VYExporterWriteSpatial(VYAtomContainer c, const VYSpatialSettings& s) {
    // The bytes are packed: codec type at 0, codec at 4, depth at 8, quality at 10. Copying the
    // struct instead would not match, as alignment usually puts two bytes of padding after the
    // depth. VYExporterReadSpatial depends on the same offsets.
    UInt8 b[14];
    StoreBE32(b, s.codecType);
    StoreBE32(b + 4, static_cast<UInt32>(s.codec));
    StoreBE16(b + 8, static_cast<UInt16>(s.depth));
    StoreBE32(b + 10, s.quality);
    return VYExporterSetOption(c, kVYSettingsSpatialAtom, b, sizeof b);
}

bool VYExporterReadSpatial(VYAtomContainer c, VYSpatialSettings* s) {
    UInt8 b[14];
    // Reading into a local buffer first leaves *s unchanged when the atom is missing or has
    // another size.
    if (!VYExporterReadOption(c, kVYSettingsSpatialAtom, b, sizeof b)) return false;
    s->codecType = LoadBE32(b);
    s->codec = static_cast<SInt32>(LoadBE32(b + 4));
    s->depth = static_cast<SInt16>(LoadBE16(b + 8));
    s->quality = LoadBE32(b + 10);
    return true;
}

VYStatus VYExporterSettingsContainer(VYAtomContainer stored, const VYSpatialSettings& defaults, VYAtomContainer* out,
                                     VYAtom* video) {
    *out = nullptr;
    VYAtomContainer c = nullptr;
    // Works on a copy, so the stored container is not altered by the atoms added below.
    VYStatus err = stored != nullptr ? VYCopyAtom(stored, kParentAtomIsContainer, &c) : VYNewAtomContainer(&c);
    VYAtom v = 0;
    if (err == kErrNone) err = VYExporterEnsureVideoAtom(c, &v);
    // Only a missing atom gets the defaults; a stored compressor choice is kept, whatever its
    // size.
    if (err == kErrNone && VYFindChildByID(c, v, kVYSettingsSpatialAtom, 1, nullptr) == 0)
        err = VYExporterWriteSpatial(c, defaults);
    // Looked up again after the possible insertion, so the atom returned does not rely on the
    // earlier value still being valid in the changed container.
    if (err == kErrNone) v = VYFindChildByID(c, kParentAtomIsContainer, kVYSettingsVideoAtom, 1, nullptr);
    if (err != kErrNone) {
        // On failure the partly built container is disposed here, *out stays null and *video is
        // not written.
        VYDisposeAtomContainer(c);
        return err;
    }
    *out = c;
    if (video != nullptr) *video = v;
    return kErrNone;
}

VYStatus VYExporterSetOption(VYAtomContainer c, OSType type, const void* data, size_t size) {
    VYAtom video = 0;
    if (VYStatus err = VYExporterEnsureVideoAtom(c, &video)) return err;
    // Overwriting the atom that is already there keeps a single ID 1 atom per type, which is the
    // one the readers look for.
    if (VYAtom a = VYFindChildByID(c, video, type, 1, nullptr))
        return VYSetAtomData(c, a, static_cast<int32_t>(size), data);
    return VYInsertChild(c, video, type, 1, 0, static_cast<int32_t>(size), data, nullptr);
}

VYStatus VYExporterRemoveOption(VYAtomContainer c, OSType type) {
    const VYAtom video = VYFindChildByID(c, kParentAtomIsContainer, kVYSettingsVideoAtom, 1, nullptr);
    // Without 'vide' there can be no option, so this succeeds and does not create the parent.
    if (video == 0) return kErrNone;
    if (VYAtom a = VYFindChildByID(c, video, type, 1, nullptr)) return VYRemoveAtom(c, a);
    return kErrNone;
}

bool VYExporterReadOption(VYAtomContainer c, OSType type, void* out, size_t size) {
    if (c == nullptr) return false;
    const VYAtom video = VYFindChildByID(c, kParentAtomIsContainer, kVYSettingsVideoAtom, 1, nullptr);
    if (video == 0) return false;
    const VYAtom a = VYFindChildByID(c, video, type, 1, nullptr);
    if (a == 0) return false;
    int32_t have = 0;
    Ptr data = nullptr;
    // The sign is tested before the cast, because a negative size would turn into a huge unsigned
    // one. An exact match is required: a 6-byte 'reso' atom is refused when 8 bytes are asked for,
    // so the copy below cannot run past either buffer.
    if (VYGetAtomDataPtr(c, a, &have, &data) != kErrNone || have < 0 || static_cast<size_t>(have) != size)
        return false;
    std::memcpy(out, data, size);
    return true;
}

VYStatus VYExporterStoreResolution(VYAtomContainer c, bool set, Fixed hRes, Fixed vRes) {
    // Absence of the atom is how "no resolution" is stored; VYExporterReadResolution then returns
    // false.
    if (!set) return VYExporterRemoveOption(c, kVYSettingsResolutionAtom);
    UInt8 reso[8];
    // The 16.16 bits are stored unchanged: 72 is 0x00480000 and becomes the bytes 00 48 00 00.
    StoreBE32(reso, static_cast<UInt32>(hRes));
    StoreBE32(reso + 4, static_cast<UInt32>(vRes));
    return VYExporterSetOption(c, kVYSettingsResolutionAtom, reso, sizeof reso);
}

bool VYExporterReadResolution(VYAtomContainer c, Fixed* hRes, Fixed* vRes) {
    UInt8 reso[8];
    if (!VYExporterReadOption(c, kVYSettingsResolutionAtom, reso, sizeof reso)) return false;
    *hRes = static_cast<Fixed>(LoadBE32(reso));
    *vRes = static_cast<Fixed>(LoadBE32(reso + 4));
    return true;
}

// ---- Settings text -----------------------------------------------------------------------------------

VYStatus VYExporterAppendTextLine(ComponentInstance self, SInt16 listID, SInt16 templateIndex, const UInt8* value,
                                  size_t valueLength, Handle text) {
    Str255 pattern{};
    if (VYStatus err = GetComponentIndString(self, pattern, listID, templateIndex)) return err;
    // The string is a Pascal string, with its length in byte 0 and its text from byte 1.
    const size_t n = pattern[0];
    const UInt8* p = pattern + 1;
    // The first "^0" from the template's second byte on.
    size_t at = n;
    // Writing the bound as i + 1 < n keeps p[i + 1] inside the text and avoids the unsigned wrap
    // that n - 1 would give for an empty template. In "Depth: ^0", n is 9 and the marker is found
    // at 7.
    for (size_t i = 1; i + 1 < n; ++i)
        if (p[i] == '^' && p[i + 1] == '0') {
            at = i;
            break;
        }
    // Without a marker the whole template is appended and the value is left out. Bytes appended
    // before a later failure stay in the handle.
    if (VYStatus err = PtrAndHand(p, text, static_cast<Size>(at < n ? at : n))) return err;
    if (at < n) {
        if (valueLength > 0)
            if (VYStatus err = PtrAndHand(value, text, static_cast<Size>(valueLength))) return err;
        // Skips the two marker bytes; for "Depth: ^0" the rest is 9 - 7 - 2 = 0 bytes.
        if (VYStatus err = PtrAndHand(p + at + 2, text, static_cast<Size>(n - at - 2))) return err;
    }
    const char cr = 0x0D;
    return PtrAndHand(&cr, text, 1);
}

VYStatus VYExporterOneLineText(ComponentInstance self, SInt16 listID, SInt16 valueIndex, Handle* text) {
    if (text == nullptr) return kErrParam;
    *text = nullptr;
    Handle h = NewHandle(0);
    if (h == nullptr) return MemErrorOr(kErrMemFull);
    Str255 value{};
    VYStatus err = GetComponentIndString(self, value, listID, valueIndex);
    // The value is passed without its length byte, which goes in as the separate length.
    if (err == kErrNone) err = VYExporterAppendTextLine(self, listID, 1, value + 1, value[0], h);
    if (err != kErrNone) {
        DisposeHandle(h);
        return err;
    }
    *text = h;
    return kErrNone;
}

// ---- The settings dialog frame ---------------------------------------------------------------------

namespace {

constexpr SInt16 kDialogKind = 7;
constexpr SInt16 kItemOK = 1;
constexpr SInt16 kItemCancel = 2;

// The framework's standard filter first; the caller's, with its own reference value, when that does not
// take the event.
Boolean ExporterDialogFilter(DialogRef dialog, EventRecord* event, int16_t* itemHit) {
    if (VYStdDialogFilterProc(dialog, event, itemHit, 0)) return true;
    // Holds the address that VYExporterRunSettingsDialog puts there before its modal loop starts.
    const auto* pair = reinterpret_cast<const VYExporterDialogFilter*>(GetWRefCon(GetDialogWindow(dialog)));
    if (pair == nullptr || pair->filterProc == nullptr) return false;
    using CallerFilter = Boolean (*)(DialogRef, EventRecord*, int16_t*, void*);
    // The pointer was stored untyped, so the caller's filter must have exactly this signature.
    return reinterpret_cast<CallerFilter>(pair->filterProc)(dialog, event, itemHit, pair->refCon);
}

}  // namespace

VYStatus VYExporterRunSettingsDialog(ComponentInstance self, SInt16 dialogID, void* filterProc, void* refCon,
                                     const VYExporterDialogSteps& steps) {
    // Taken before any resource file is opened, since opening one can change the current file.
    const SInt16 saved = CurResFile();
    VYStatus err = kErrNone;
    const SInt16 shared = VYStartUsingSharedResourceFile(&err);
    // Starts as "not opened" so that the cleanup below can tell which files were really opened,
    // whichever step failed.
    SInt16 own = kResFileNotOpened;
    DialogRef dialog = nullptr;
    // The window keeps only the address of this local, so the dialog must be closed before the
    // function returns.
    VYExporterDialogFilter pair{filterProc, refCon};
    if (shared == kResFileNotOpened) {
        // A failed open that reported no error still has to end in an error, or the caller would
        // take it for OK.
        if (err == kErrNone) err = kErrResNotFound;
    } else if ((own = OpenComponentResFile(self)) == kResFileNotOpened) {
        err = ResError() != kErrNone ? ResError() : kErrResNotFound;
    } else if ((dialog = VYGetNewDialog(dialogID, nullptr, reinterpret_cast<WindowRef>(-1), kDialogKind)) == nullptr) {
        err = kErrMemFull;
    } else {
        SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(&pair));
        if (steps.prepare != nullptr) err = steps.prepare(dialog, steps.refCon);
        // Shown only after prepare has succeeded, so the user does not see unfilled items.
        if (err == kErrNone && !VYIsWindowVisible(GetDialogWindow(dialog))) ShowWindow(GetDialogWindow(dialog));
        while (err == kErrNone) {
            SInt16 item = 0;
            ModalDialog(ExporterDialogFilter, &item);
            if (item == kItemOK) {
                // The loop ends whether or not accept succeeds; its error becomes the result and
                // the dialog does not stay open for another try.
                if (steps.accept != nullptr) err = steps.accept(dialog, steps.refCon);
                break;
            }
            if (item == kItemCancel) {
                err = kErrUserCanceled;
                break;
            }
            if (steps.item != nullptr) steps.item(dialog, item, steps.refCon);
        }
    }
    // Reached from every branch above, releasing in the reverse order of opening: dialog,
    // component file, shared file, then the saved current file.
    VYCloseDialog(dialog);
    if (own != kResFileNotOpened) CloseComponentResFile(own);
    if (shared != kResFileNotOpened) VYStopUsingSharedResourceFile(shared);
    UseResFile(saved);
    return err;
}
