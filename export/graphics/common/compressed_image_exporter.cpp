// The record, settings, text, dialog and output helpers the PICT and Vistrel image exporters share.
#include "export/graphics/common/compressed_image_exporter.h"

#include <cstring>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"
#include "host/icm/icm_pixels.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"

namespace {

// Keeps one record of export options for its exporters and converts it to and from a settings
// container, a text and a dialog. An incoming container is kept whole for the compressor, while
// its flag and resolution are also lifted into fields; on the way out the fields are written over
// a copy, since their setters may have changed them later. Questions about the input and the
// settings go to the target, so that an override is heard. The settings and the profile are owned
// by the record, and callers get copies. The output helpers save and restore a target's
// destination and wrap a handle as a data reference.
constexpr VYSpatialSettings kDefaultSpatial{FourCC("raw "), 0, 0, 0x200};
constexpr OSType kImageCompressionSubtype = FourCC("imag");
constexpr OSType kColourSpaceExtension = FourCC("cspc");

// A copy of a whole container, or null and the status.
VYStatus CopyContainer(VYAtomContainer from, VYAtomContainer* to) {
    *to = nullptr;
    // No container copies to null with success, so a null compressionSettings means that none were
    // ever stored.
    if (from == nullptr) return kErrNone;
    return VYCopyAtom(from, kParentAtomIsContainer, to);
}

}  // namespace

VYStatus VYCompressedImageExporterOpen(CompressedImageExporterGlobals* g, ComponentInstance self,
                                       const VYFormatExporterInfo& info) {
    if (VYStatus err = VYFormatExporterOpenBase(g, self, info)) return err;
    // Copying the input's data is the default. The owned settings and profile are not set here;
    // they start as null from the record's own initialisers.
    g->dontRecompress = 1;
    g->resolutionSet = 0;
    g->hRes = g->vRes = 72 << 16;
    return kErrNone;
}

void VYCompressedImageExporterClose(CompressedImageExporterGlobals* g) {
    VYFormatExporterCloseBase(g);
    VYDisposeAtomContainer(g->compressionSettings);
    // Cleared after disposal, like the profile below, so that nothing later disposes the same
    // block again.
    g->compressionSettings = nullptr;
    DisposeHandle(g->colorProfile);
    g->colorProfile = nullptr;
}

// ---- The paths -----------------------------------------------------------------------------------------

VYStatus VYCompressedImageCanTranscode(CompressedImageExporterGlobals* g, Boolean* canTranscode) {
    if (canTranscode == nullptr) return kErrParam;
    *canTranscode = false;
    Boolean may = false;
    // Whether the input may be read is asked first: if not, the answer is a plain no with no
    // error, and no description is fetched.
    if (VYStatus err = GraphicsExportMayExporterReadInputData(g->target, &may)) return err;
    if (!may) return kErrNone;
    ImageDescriptionHandle desc = nullptr;
    // A description shorter than the fixed part is not read for its codec type and leaves the
    // answer at false. The handle belongs to this routine, which disposes it below.
    if (VYStatus err = GraphicsExportGetInputImageDescription(g->target, &desc)) return err;
    // Picture data is drawn, never copied: its images are what a picture of it would hold.
    if (desc != nullptr &&
        GetHandleSize(reinterpret_cast<Handle>(desc)) >= static_cast<Size>(kImageDescriptionFixedSize))
        *canTranscode = LoadBE32(reinterpret_cast<const UInt8*>(*desc) + kIDCodecType) != kVYPictureCodecType;
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return kErrNone;
}

VYStatus VYCompressedImageCanUseCompressor(CompressedImageExporterGlobals* g, Boolean* canUseCompressor,
                                           void* settings) {
    // Either result may be left out, but not both.
    if (canUseCompressor == nullptr && settings == nullptr) return kErrParam;
    if (canUseCompressor != nullptr) *canUseCompressor = true;
    if (settings != nullptr)
        return GraphicsExportGetSettingsAsAtomContainer(g->target, static_cast<VYAtomContainer*>(settings));
    return kErrNone;
}

// ---- Settings ----------------------------------------------------------------------------------------

VYStatus VYCompressedImageSetSettings(CompressedImageExporterGlobals* g, VYAtomContainer settings) {
    if (settings == nullptr) return kErrParam;
    UInt8 flag = 0;
    // An atom that is missing leaves its field as it was, so a container with only the resolution
    // does not change the flag. Any nonzero byte counts as on.
    if (VYExporterReadOption(settings, kVYDontRecompressAtom, &flag, 1)) g->dontRecompress = flag;
    if (VYExporterReadResolution(settings, &g->hRes, &g->vRes)) g->resolutionSet = 1;
    // Unlike the fields, the stored container is replaced whole: compressor settings from an
    // earlier call do not survive one that lacks them. The old copy goes first, so the argument
    // must not be the stored container itself.
    VYDisposeAtomContainer(g->compressionSettings);
    g->compressionSettings = nullptr;
    return CopyContainer(settings, &g->compressionSettings);
}

VYStatus VYCompressedImageGetSettings(CompressedImageExporterGlobals* g, VYAtomContainer* settings) {
    if (settings == nullptr) return kErrParam;
    *settings = nullptr;
    VYAtomContainer c = nullptr;
    VYAtom video = 0;
    // Starts from the stored container, or from kDefaultSpatial when there is none. The flag and
    // the resolution are then written over it from the fields, which may be newer than the
    // container.
    VYStatus err = VYExporterSettingsContainer(g->compressionSettings, kDefaultSpatial, &c, &video);
    if (err != kErrNone) return err;
    const UInt8 flag = g->dontRecompress;
    err = VYExporterSetOption(c, kVYDontRecompressAtom, &flag, 1);
    if (err == kErrNone) {
        err = VYExporterStoreResolution(c, g->resolutionSet, g->hRes, g->vRes);
    }
    // The new container reaches the caller only when complete; until then it is disposed here on
    // failure. After success the caller owns it.
    if (err != kErrNone) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *settings = c;
    return kErrNone;
}

VYStatus VYCompressedImageGetSettingsText(CompressedImageExporterGlobals* g, SInt16 listID, Handle* text) {
    if (text == nullptr) return kErrParam;
    *text = nullptr;
    if (g->dontRecompress || g->compressionSettings == nullptr) {
        // Success gives a real handle even when there is nothing to say: with the flag off and no
        // stored settings it is an empty one, not null.
        Handle h = NewHandle(0);
        if (h == nullptr) return MemErrorOr(kErrMemFull);
        // The one line while the input's data is copied; nothing to report for the default settings.
        if (g->dontRecompress)
            if (VYStatus err = VYExporterAppendTextLine(g->self, listID, 1, nullptr, 0, h)) {
                DisposeHandle(h);
                return err;
            }
        *text = h;
        return kErrNone;
    }
    ComponentInstance sc = nullptr;
    VYStatus err = OpenADefaultComponent(kStandardCompressionType, kImageCompressionSubtype, &sc);
    // A null instance without an error is turned into one, so the steps below run only with an
    // open component. Each of them is skipped once an earlier one has failed.
    if (err == kErrNone && sc == nullptr) err = kErrCantOpenHandler;
    if (err == kErrNone) err = SCSetSettingsFromAtomContainer(sc, g->compressionSettings);
    if (err == kErrNone) err = SCGetSettingsAsText(sc, text);
    // Closed before the status is looked at, so that a failed step does not leave the component
    // open.
    if (sc != nullptr) CloseComponent(sc);
    if (err != kErrNone) {
        DisposeHandle(*text);
        *text = nullptr;
    }
    return err;
}

VYStatus VYCompressedImageSetDontRecompress(CompressedImageExporterGlobals* g, Boolean dontRecompress) {
    // Reduced to 0 or 1 here, whereas a settings container's byte is kept as it came.
    g->dontRecompress = dontRecompress ? 1 : 0;
    return kErrNone;
}

VYStatus VYCompressedImageGetDontRecompress(CompressedImageExporterGlobals* g, Boolean* dontRecompress) {
    if (dontRecompress == nullptr) return kErrParam;
    *dontRecompress = g->dontRecompress;
    return kErrNone;
}

VYStatus VYCompressedImageSetResolution(CompressedImageExporterGlobals* g, Fixed h, Fixed v) {
    g->hRes = h;
    g->vRes = v;
    g->resolutionSet = 1;
    return kErrNone;
}

VYStatus VYCompressedImageGetResolution(CompressedImageExporterGlobals* g, Fixed* h, Fixed* v) {
    if (h == nullptr && v == nullptr) return kErrParam;
    if (h != nullptr) *h = g->hRes;
    if (v != nullptr) *v = g->vRes;
    return kErrNone;
}

VYStatus VYCompressedImageSetProfile(CompressedImageExporterGlobals* g, Handle profile) {
    DisposeHandle(g->colorProfile);
    g->colorProfile = nullptr;
    if (profile == nullptr) return kErrNone;
    // HandToHand replaces the handle in its argument with a duplicate, so it works on a local
    // variable. The caller keeps its own profile, and g->colorProfile stays null if the copy
    // fails.
    Handle copy = profile;
    if (VYStatus err = HandToHand(&copy)) return err;
    g->colorProfile = copy;
    return kErrNone;
}

VYStatus VYCompressedImageGetProfile(CompressedImageExporterGlobals* g, Handle* profile) {
    if (profile == nullptr) return kErrParam;
    *profile = nullptr;
    // No profile is not an error: the caller gets null and kErrNone.
    if (g->colorProfile == nullptr) return kErrNone;
    Handle copy = g->colorProfile;
    if (VYStatus err = HandToHand(&copy)) return err;
    *profile = copy;
    return kErrNone;
}

OSType VYCompressedImagePixelFormat(ImageDescriptionHandle desc) {
    if (desc == nullptr ||
        GetHandleSize(reinterpret_cast<Handle>(desc)) < static_cast<Size>(kImageDescriptionFixedSize))
        return 0;
    Handle space = nullptr;
    // An extension of fewer than four bytes cannot hold a format and is passed over for the depth.
    // Its handle is still disposed below.
    if (GetImageDescriptionExtension(desc, &space, kColourSpaceExtension, 1) == kErrNone &&
        space != nullptr && GetHandleSize(space) >= 4) {
        const OSType format = LoadBE32(*space);
        DisposeHandle(space);
        return format;
    }
    DisposeHandle(space);
    // The depth itself serves as the format: without the extension, a 32-bit image gives 32. It is
    // read as signed, so 0xFFFF becomes 0xFFFFFFFF.
    return static_cast<OSType>(
        static_cast<SInt16>(LoadBE16(reinterpret_cast<const UInt8*>(*desc) + kIDDepth)));
}

bool VYCompressedImageProfileSuits(CompressedImageExporterGlobals* g, OSType pixelFormat) {
    // A profile of no bytes is no profile.
    if (g->colorProfile == nullptr || GetHandleSize(g->colorProfile) <= 0) return false;
    Boolean suits = false;
    // A failed check counts as a profile that does not suit, so callers see only yes or no.
    return ICMCheckHuelinkProfileColorSpace(g->colorProfile, 0, pixelFormat, &suits) == kErrNone && suits;
}

// ---- Output ------------------------------------------------------------------------------------------

VYStatus VYSaveExporterOutput(ComponentInstance t, VYSavedExporterOutput* s) {
    // The reference comes first and belongs to the caller from then on, even if one of the later
    // queries fails.
    if (VYStatus err = GraphicsExportGetOutputDataReference(t, &s->ref, &s->type)) return err;
    if (VYStatus err = GraphicsExportGetOutputOffsetAndMaxSize(t, &s->offset, &s->maxSize, &s->truncate))
        return err;
    return GraphicsExportGetOutputMark(t, &s->mark);
}

VYStatus VYRestoreExporterOutput(ComponentInstance t, const VYSavedExporterOutput& s) {
    // Stops at the first error and returns it. s.ref is not disposed here; it stays with whoever
    // saved it.
    VYStatus err = GraphicsExportSetOutputDataReference(t, s.ref, s.type);
    if (err == kErrNone) err = GraphicsExportSetOutputOffsetAndMaxSize(t, s.offset, s.maxSize, s.truncate);
    if (err == kErrNone) err = GraphicsExportSetOutputMark(t, s.mark);
    return err;
}

// Only the address is stored, so h must outlive the reference, and disposing the reference leaves
// h alone. With 8-byte pointers, address 0x112345678 is stored as 00 00 00 01 12 34 56 78. Returns
// null when memory runs out.
Handle VYMakeHandleDataRef(Handle h) {
    Handle ref = NewHandle(static_cast<Size>(sizeof(Handle)));
    if (ref == nullptr) return nullptr;
    const auto address = reinterpret_cast<uintptr_t>(h);
    if constexpr (sizeof(Handle) == 8)
        StoreBE64(reinterpret_cast<UInt8*>(*ref), static_cast<UInt64>(address));
    else
        StoreBE32(reinterpret_cast<UInt8*>(*ref), static_cast<UInt32>(address));
    return ref;
}

Handle VYHandleOfDataRef(Handle ref) {
    // Only the leading pointer-sized bytes are read, so a longer reference is accepted, while a
    // shorter or null one gives null.
    if (ref == nullptr || GetHandleSize(ref) < static_cast<Size>(sizeof(Handle))) return nullptr;
    if constexpr (sizeof(Handle) == 8)
        return reinterpret_cast<Handle>(
            static_cast<uintptr_t>(LoadBE64(reinterpret_cast<const UInt8*>(*ref))));
    else
        return reinterpret_cast<Handle>(
            static_cast<uintptr_t>(LoadBE32(reinterpret_cast<const UInt8*>(*ref))));
}

// ---- The settings dialog -----------------------------------------------------------------------------

namespace {

// What the dialog edits. The record is changed only by the accept step, so leaving the dialog any
// other way keeps the old options.
struct DialogState {
    CompressedImageExporterGlobals* g = nullptr;
    bool canTranscode = false;
    UInt8 dontRecompress = 0;
    VYAtomContainer working = nullptr;  // owned
    ComponentInstance sc = nullptr;     // opened at the first click on the options button
};

void SetActive(DialogRef dialog, SInt16 item, bool active) {
    VYControlHandle control = nullptr;
    // A highlight of 255 draws a control as disabled and 0 as active. An item that is not a
    // control is skipped.
    if (GetDialogItemAsControl(dialog, item, &control) == kErrNone) HiliteControl(control, active ? 0 : 255);
}

void Refresh(DialogRef dialog, DialogState* s) {
    VYControlHandle box = nullptr;
    if (GetDialogItemAsControl(dialog, kVYDontRecompressItem, &box) == kErrNone)
        SetControlValue(box, s->dontRecompress ? 1 : 0);
    SetActive(dialog, kVYDontRecompressItem, s->canTranscode);
    SetActive(dialog, kVYCompressionOptionsItem, s->dontRecompress == 0);
}

// Runs the compression dialog on the working copy. Any failure or cancelled dialog leaves that
// copy as it was and is not reported.
void CompressionOptions(DialogState* s) {
    if (s->sc == nullptr &&
        (OpenADefaultComponent(kStandardCompressionType, kImageCompressionSubtype, &s->sc) != kErrNone ||
         s->sc == nullptr)) {
        // Cleared so that the next click tries to open the component again.
        s->sc = nullptr;
        return;
    }
    if (s->working != nullptr && SCSetSettingsFromAtomContainer(s->sc, s->working) != kErrNone) return;
    if (SCRequestImageSettings(s->sc) != kErrNone) return;
    VYAtomContainer chosen = nullptr;
    if (SCGetSettingsAsAtomContainer(s->sc, &chosen) != kErrNone || chosen == nullptr) return;
    // The old copy is given up only once the new settings are in hand.
    VYDisposeAtomContainer(s->working);
    s->working = chosen;
}

}  // namespace

VYStatus VYCompressedImageRequestSettings(CompressedImageExporterGlobals* g, SInt16 dialogID,
                                          void* filterProc, void* refCon) {
    DialogState s;
    s.g = g;
    Boolean can = false;
    if (GraphicsExportCanTranscode(g->target, &can) != kErrNone) can = false;
    s.canTranscode = can;
    // When the input cannot be copied, the box starts off and disabled and the options button is
    // live, whatever the record holds; accepting then stores 0. A failed query counts as cannot.
    s.dontRecompress = can ? g->dontRecompress : 0;
    if (VYStatus err = CopyContainer(g->compressionSettings, &s.working)) return err;
    VYExporterDialogSteps steps;
    // The steps reach the state through this pointer, so s has to live until the dialog has
    // finished. The refCon parameter is a different one and goes with filterProc.
    steps.refCon = &s;
    steps.prepare = [](DialogRef dialog, void* r) {
        Refresh(dialog, static_cast<DialogState*>(r));
        return kErrNone;
    };
    steps.item = [](DialogRef dialog, SInt16 item, void* r) {
        auto* st = static_cast<DialogState*>(r);
        if (item == kVYDontRecompressItem) {
            st->dontRecompress = st->dontRecompress ? 0 : 1;
            Refresh(dialog, st);
        } else if (item == kVYCompressionOptionsItem) {
            CompressionOptions(st);
        }
    };
    steps.accept = [](DialogRef, void* r) {
        auto* st = static_cast<DialogState*>(r);
        st->g->dontRecompress = st->dontRecompress;
        VYDisposeAtomContainer(st->g->compressionSettings);
        st->g->compressionSettings = st->working;
        // The copy now belongs to the record. Without this line the disposal after the dialog
        // would free the settings just stored.
        st->working = nullptr;
        return kErrNone;
    };
    const VYStatus err = VYExporterRunSettingsDialog(g->self, dialogID, filterProc, refCon, steps);
    // Frees the copy when the dialog was not accepted; after acceptance the pointer is null.
    VYDisposeAtomContainer(s.working);
    if (s.sc != nullptr) CloseComponent(s.sc);
    return err;
}
