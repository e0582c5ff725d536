/*
 * Answers graphics importer requests for FlashPix files, with a generic importer opened as the
 * base of each instance. Most answers start in UpdateFPXEnvironment, which opens the view, caches
 * its overview, settles the image index and works out the natural size; the handlers then compute
 * from these shared globals. The ready flag says that view and overview belong together, and
 * DeleteView resets it with the view. GetImageDescription drops the view when it is done, so the
 * request after it reads the file again. Validate stands apart and works on storage it opens and
 * closes itself.
 */
#include "codecs/image/flashpix/fpx_importer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "common/names/file_utils.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/classic_files.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"

// Folds the statuses from -50015 to -50000, both ends included, into one code; others pass
// unchanged, success among them.
VYStatus FPXToGripErrFilter(VYStatus status) {
    return status >= -50015 && status <= -50000 ? kVYFPXImporterBadFile : status;
}

namespace {

using G = FPXImporterGlobals;

// Clearing the ready flag with the view makes the next UpdateFPXEnvironment open a new one. It may
// be called with no view open, as after a failed open.
void DeleteView(G* g) {
    delete g->view;
    g->view = nullptr;
    g->ready = 0;
}

// Opens the view over the importer's data (the target's).
VYStatus OpenView(G* g) {
    // The ready flag is left to the caller: a view opened here has no overview in the globals yet.
    if (g->target == nullptr) return kErrParam;
    TBasicSpooler* spooler = nullptr;
    if (VYStatus err = FPXShlb_GripSpooler_Init(kVYFPXGripSpoolerCache, g->target, &spooler)) return err;
    return FPXShlb_OpenImageViewBySpooler(&spooler, &g->view);
}

// Shifting a 32-bit value by 32 or more is undefined in C++, so such shifts give 0 here.
// UpdateFPXEnvironment passes 32 for an index beyond the levels.
UInt32 Shifted(UInt32 v, UInt32 shift) { return shift >= 32 ? 0 : v >> shift; }

// A natural size in whole pixels: rounded, since the display size's unit factors are themselves rounded
// (3 inches stored as 7.62 cm come back as 2.99999 inches, 215.9996 pixels).
UInt32 Pixels(float v) { return v > 0 && v < 4294967040.0f ? static_cast<UInt32>(v + 0.5f) : 0; }

// Converting a float outside the target's range is undefined, so the ends are held: 40000 gives
// 32767. The negated test also catches a value that is not a number, which becomes 0.
SInt16 Trunc16(float v) {
    if (!(v > -32768.0f)) return v != v ? 0 : -32768;
    if (v >= 32767.0f) return 32767;
    return static_cast<SInt16>(v);
}

// The globals are stored in the instance before the base is opened, so Close can find and free
// them even when that open fails. The target is this importer until Target names another.
VYStatus Open(G*, ComponentInstance self) {
    G* g = new (std::nothrow) G{};
    if (g == nullptr) return kErrMemFull;
    SetComponentInstanceStorage(self, g);
    g->self = g->target = self;
    return FPXToGripErrFilter(
        OpenBaseComponent(self, kGraphicsImporterComponentType, kGenericGraphicsImporterSubType, &g->base));
}

// Null globals are accepted, the state after an Open that ran out of memory. The instance's
// storage is cleared before the globals are deleted, so it does not keep a dangling pointer.
VYStatus Close(G* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    DeleteView(g);
    if (g->base) CloseComponent(g->base);
    SetComponentInstanceStorage(self, nullptr);
    delete g;
    return kErrNone;
}

VYStatus Version(G*) { return static_cast<VYStatus>(kVYFPXImporterVersion); }

// Only kept: the base's target stays this importer.
VYStatus Target(G* g, ComponentInstance target) {
    // The view is opened over the target's data, while the image index and the validation still go
    // through this instance itself.
    g->target = target;
    return kErrNone;
}

VYStatus GetMIMETypeList(G* g, VYAtomContainer* list) {
    if (list == nullptr) return kErrParam;
    *list = nullptr;
    return GetComponentResource(g->self, FourCC("mime"), kVYFPXMIMEResourceID, list);
}

VYStatus GetDataOffsetAndSize(G* g, UInt32* offset, UInt32* size) {
    // Both outputs are optional and are written on success alone, so the base is given local
    // variables.
    UInt32 o = 0, s = 0;
    const VYStatus err = GraphicsImportGetDataOffsetAndSize(g->base, &o, &s);
    if (err == kErrNone) {
        if (offset) *offset = o;
        if (size) *size = s;
    }
    return FPXToGripErrFilter(err);
}

// The data's file name, from a Pascal string, carries the FlashPix extension.
bool NameIsFlashPix(const UInt8* pascal) {
    // The length is one byte, 255 at most, so 256 bytes hold the longest name and its closing
    // zero.
    char name[256];
    const size_t n = pascal[0];
    std::memcpy(name, pascal + 1, n);
    name[n] = 0;
    OSType ext = 0;
    return VYGetFileNameExtension(name, 0, &ext) == kErrNone && ext == kVYFPXExtension;
}

// Goes from cheap tests to costly ones: eight bytes of signature, then the file's type and name,
// and last the class in the root storage. What it opens is handed back through the parameters on
// errors too, and Validate releases it in one place.
VYStatus ValidateSteps(G* g, Boolean* valid, Handle* dataRef, DataHandler* handler, TFPX_OLEStorage** root) {
    UInt8 head[8];
    if (VYStatus err = GraphicsImportReadData(g->self, head, 0, 8)) return err;
    const UInt32 w0 = LoadBE32(head), w1 = LoadBE32(head + 4);
    // Either of two signatures will do. Without one the answer is "not valid" with kErrNone, since
    // another kind of file is no error.
    if (!((w0 == 0xD0CF11E0u && w1 == 0xA1B11AE1u) || (w0 == 0x0E11FC0Du && w1 == 0xD0CF11E0u))) return kErrNone;
    OSType refType = 0;
    if (VYStatus err = GraphicsImportGetDataReference(g->self, dataRef, &refType)) return err;
    // An alias is resolved to its file directly; other references are asked through a data
    // handler. In both branches the FlashPix file type or file extension is enough.
    if (refType != kAliasDataRefType) {
        Component c = GetDataHandler(*dataRef, refType, kDataHCanRead);
        if (c == nullptr) return kErrCantFindHandler;
        if (VYStatus err = OpenAComponent(c, handler)) return err;
        if (VYStatus err = DataHSetDataRef(*handler, *dataRef)) return err;
        DataHSetTimeHints(*handler, 1, 30, 600, 0, 0x7FFFFFFF);
        OSType type = 0;
        Str255 name{};
        if (DataHGetOrvaneOSFileType(*handler, &type) == kErrNone && type == kVYFPXFileType) {
            *valid = 1;
            return kErrNone;
        }
        if (DataHGetFileName(*handler, name) == kErrNone && NameIsFlashPix(name)) {
            *valid = 1;
            return kErrNone;
        }
    } else {
        FSSpec spec{};
        Boolean changed = 0;
        // An alias that cannot be resolved does not end the test; the class in the storage decides
        // instead.
        if (ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(*dataRef), &spec, &changed) == kErrNone) {
            FileInfo info{};
            if (NameIsFlashPix(spec.name) ||
                (FSpGetFInfo(&spec, &info) == kErrNone && info.fileType == kVYFPXFileType)) {
                *valid = 1;
                return kErrNone;
            }
        }
    }
    // Reached when neither type nor name settled it. A storage that opens but has another class
    // leaves the answer at "not valid" without an error.
    TBasicSpooler* spooler = nullptr;
    if (VYStatus err = FPXShlb_GripSpooler_Init(kVYFPXGripSpoolerCache, g->self, &spooler)) return err;
    if (VYStatus err = FPXShlb_OpenRootFPxStorageBySpooler(&spooler, root)) return err;
    STATSTG stat{};
    if (FPXShlb_OLEStorage_Stat(*root, &stat) && FPXIsImageViewClass(stat.clsid)) *valid = 1;
    return kErrNone;
}

VYStatus Validate(G* g, Boolean* valid) {
    if (valid == nullptr) return kErrParam;
    *valid = 0;
    Handle dataRef = nullptr;
    DataHandler handler = nullptr;
    TFPX_OLEStorage* root = nullptr;
    const VYStatus err = ValidateSteps(g, valid, &dataRef, &handler, &root);
    // Runs for success and failure alike: the storage goes first, and the handler is closed for
    // reading before its component is closed.
    delete root;  // with the spooler
    if (handler) {
        DataHCloseForRead(handler);
        CloseComponent(handler);
    }
    DisposeHandle(dataRef);
    return FPXToGripErrFilter(err);
}

// Starts with a cleared description and swaps it for the finished one. On an error the current one
// is disposed of and the caller gets null, so a half-filled description does not get out.
VYStatus GetImageDescription(G* g, ImageDescriptionHandle* out) {
    if (out == nullptr) return kErrParam;
    *out = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(86));
    if (*out == nullptr) return kErrMemFull;
    VYStatus err = UpdateFPXEnvironment(g);
    if (!err) {
        // The description's 16-bit sides cannot hold a natural size above 32767.
        if (Pixels(g->naturalWidth) > 32767 || Pixels(g->naturalHeight) > 32767) err = kErrParam;
    }
    if (!err) {
        // Depth 16 is announced as 32 and depth 8 as 40; other depths are passed on as they are.
        SInt16 depth = g->overview.colorDesc.depth;
        if (depth == 16) depth = 32;
        if (depth == 8) depth = 40;
        ImageDescriptionFields f{};
        f.idSize = 86;
        f.cType = kVYFPXCodecType;
        f.vendor = FourCC("brnk");
        f.spatialQuality = 512;
        f.width = static_cast<int16_t>(Pixels(g->naturalWidth));
        f.height = static_cast<int16_t>(Pixels(g->naturalHeight));
        f.hRes = f.vRes = 0x00480000;
        f.depth = depth;
        f.clutID = -1;
        ImageDescriptionHandle made = nullptr;
        err = NewImageDescription(f, &made);
        if (!err) {
            DisposeHandle(reinterpret_cast<Handle>(*out));
            *out = made;
            // The settled image index and the overview travel with the description, so they have
            // to be added to the new handle and not to the one just disposed of.
            err = FPXShlb_SetImageIndexToImageDescExt(g->index, *out);
        }
        if (!err) err = FPXShlb_SetFPXSpatialInfoToImageDescExt(g->overview, *out);
    }
    if (err) {
        DisposeHandle(reinterpret_cast<Handle>(*out));
        *out = nullptr;
    }
    DeleteView(g);  // the next request reads the file as it is then
    return FPXToGripErrFilter(err);
}

// The count is the number of resolutions in the overview. Unlike GetImageDescription, this leaves
// the view open for the next request.
VYStatus GetImageCount(G* g, UInt32* count) {
    if (count == nullptr) return kErrParam;
    if (VYStatus err = UpdateFPXEnvironment(g)) return FPXToGripErrFilter(err);
    *count = g->overview.numResolutions;
    return kErrNone;
}

VYStatus GetDefaultMatrix(G* g, MatrixRecord* m) {
    if (m == nullptr) return kErrParam;
    if (VYStatus err = UpdateFPXEnvironment(g)) return FPXToGripErrFilter(err);
    // The spatial orientation applies to image 1 alone. The other images are plain resolution
    // levels and get the matrix made without an orientation.
    if (g->overview.hasAffine && g->index == 1)
        FPXShlb_AffineMatrixToVYMatrix(g->overview.affine, Pixels(g->naturalWidth), Pixels(g->naturalHeight), m);
    else
        FPXShlb_AffineMatrixToVYMatrix(nullptr, 0, 0, m);
    return kErrNone;
}

VYStatus GetDefaultGraphicsMode(G* g, SInt32* mode, RGBColor* colour) {
    if (VYStatus err = UpdateFPXEnvironment(g)) return FPXToGripErrFilter(err);
    // Without alpha nothing is written and the call still succeeds, so the caller's own preset
    // values stand.
    if (g->overview.colorDesc.hasAlpha) {
        if (mode) *mode = 256;
        if (colour) *colour = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    }
    return kErrNone;
}

VYStatus GetDefaultSourceRect(G* g, Rect* r) {
    if (r == nullptr) return kErrParam;
    if (VYStatus err = UpdateFPXEnvironment(g)) return FPXToGripErrFilter(err);
    // Image 1 alone is cut to the region of interest. Otherwise the whole natural size is used,
    // rounded and held to 16 bits: 215.9996 gives 216, 40000 gives 32767.
    if (g->overview.hasROI && g->index == 1) {
        FPXShlb_ROIToRect(g->overview.roi, Pixels(g->naturalWidth), r, Pixels(g->naturalHeight));
    } else {
        *r = Rect{0, 0, Trunc16(g->naturalHeight + 0.5f), Trunc16(g->naturalWidth + 0.5f)};
    }
    return kErrNone;
}

VYStatus GetHuelinkProfile(G* g, Handle* profile) {
    if (profile == nullptr) return kErrParam;
    *profile = nullptr;
    VYStatus err = UpdateFPXEnvironment(g);
    int size = 0;
    if (!err) err = FPXShlb_ImageView_GetImageObjectICCProfile(g->view, profile, &size);
    // A failed call may have left a handle behind, so it is disposed of and the caller sees null.
    if (err) {
        DisposeHandle(*profile);
        *profile = nullptr;
    }
    return FPXToGripErrFilter(err);
}

VYStatus GetMetaData(G* g, UserData ud) {
    // Metadata needs no overview, so the view is opened without setting the ready flag.
    // UpdateFPXEnvironment takes such a view as unfinished, closes it and opens its own.
    if (g->view == nullptr) {
        if (g->target == nullptr) return kErrParam;
        if (VYStatus err = OpenView(g)) return FPXToGripErrFilter(err);
    }
    FPXImageInfo info{};
    // Information that is absent or unreadable counts as "no metadata" and not as a failure of the
    // import.
    if (FPXShlb_ImageView_GetImageInfo(g->view, &info) != kErrNone || info.present == 0) {
        info.present = 0;
        return kErrNone;
    }
    // The entries point into the info record, so the table is of use until DisposeImageInfo
    // releases the texts.
    const struct {
        const FPXWideStrValue* text;
        OSType type;
    } table[] = {
        {&info.intellectualProperty.copyright, 0xA9637079},    // '©cpy'
        {&info.intellectualProperty.authorship, 0xA9415254},   // '©ART'
        {&info.contentDescription.captionText, 0xA96E616D},    // '©nam'
        {&info.contentDescription.notes, 0xA9776E74},          // '©wnt'
        {&info.cameraInformation.manufacturer, 0xA96D616E},    // '©man'
        {&info.cameraInformation.model, 0xA96D616B},           // '©mak'
    };
    for (const auto& t : table) {
        // Without user data nothing is added, yet the loop still ends in the disposal below, which
        // the filled record needs.
        if (!t.text->valid || ud == nullptr) continue;
        const FPXWideStr& s = t.text->value;
        // The stored length counts the closing zero: "abc" has length 4 and gives 3. Further zeros
        // at the end are trimmed as well.
        size_t n = s.length > 0 ? s.length - 1 : 0;  // without the zero
        if (s.ptr == nullptr) n = 0;
        while (n > 0 && s.ptr[n - 1] == 0) --n;
        // The limit keeps the text inside the fixed array below, which has two bytes for each
        // character.
        if (n > kVYFPXMetaDataCharacters) n = kVYFPXMetaDataCharacters;
        Handle h = NewHandle(0);
        if (h == nullptr) continue;
        std::array<UInt8, 2 * kVYFPXMetaDataCharacters> units{};
        // Characters are written as big-endian 16-bit units on any host: 0x0041 becomes 00 41.
        for (size_t i = 0; i < n; ++i) StoreBE16(units.data() + 2 * i, s.ptr[i]);
        if (PtrAndHand(units.data(), h, static_cast<Size>(2 * n)) == kErrNone)
            AddUserDataText(ud, h, t.type, 1, kVYFPXMetaDataRegion);
        // The user data keeps its own copy of the text, so the handle is freed here whether or not
        // the text was added. One text that fails does not stop the others.
        DisposeHandle(h);
    }
    return FPXToGripErrFilter(FPXShlb_ImageView_DisposeImageInfo(g->view, &info));
}

// clang-format off
constexpr SelectorEntry kFPXImporterSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(GraphicsImportGetImageDescription, GetImageDescription),
    ROW(GraphicsImportGetDataOffsetAndSize, GetDataOffsetAndSize),
    ROW(GraphicsImportValidate, Validate),
    ROW(GraphicsImportGetMetaData, GetMetaData),
    ROW(GraphicsImportGetMIMETypeList, GetMIMETypeList),
    ROW(GraphicsImportGetImageCount, GetImageCount),
    ROW(GraphicsImportGetDefaultMatrix, GetDefaultMatrix),
    ROW(GraphicsImportGetDefaultGraphicsMode, GetDefaultGraphicsMode),
    ROW(GraphicsImportGetDefaultSourceRect, GetDefaultSourceRect),
    ROW(GraphicsImportGetHuelinkProfile, GetHuelinkProfile),
};
// clang-format on
constexpr SelectorRange kFPXImporterRanges[] = {{0x37}};
constexpr SelectorTable kFPXImporterTable{kFPXImporterSelectors, 6, kFPXImporterRanges};

// The 'mime' resource: an atom container of the MIME type and the extension.
constexpr auto kMIMEList = [] {
    constexpr char type[] = "image/vnd.fpx";
    constexpr char ext[] = "fpx";
    constexpr size_t typeSize = sizeof type - 1, extSize = sizeof ext - 1;
    // The list is 88 bytes: 12 leading bytes, a 20-byte header for the outer atom, 20 + 13 for the
    // type and 20 + 3 for the extension. It is built at compile time, and bytes not written below
    // stay zero.
    std::array<UInt8, 12 + 20 + 20 + typeSize + 20 + extSize> b{};
    auto put32 = [&](size_t at, UInt32 v) {
        b[at] = static_cast<UInt8>(v >> 24);
        b[at + 1] = static_cast<UInt8>(v >> 16);
        b[at + 2] = static_cast<UInt8>(v >> 8);
        b[at + 3] = static_cast<UInt8>(v);
    };
    // Fills one 20-byte header: size, type and the identifier 1 in four bytes each, then the
    // number of children as two bytes at offset 14. The size counts the header itself.
    auto atom = [&](size_t at, UInt32 size, UInt32 atomType, UInt16 children) {
        put32(at, size);
        put32(at + 4, atomType);
        put32(at + 8, 1);
        b[at + 14] = static_cast<UInt8>(children >> 8);
        b[at + 15] = static_cast<UInt8>(children);
    };
    // The outer atom spans everything after the 12 leading bytes, 76 in all, and holds the two
    // atoms that follow.
    atom(12, static_cast<UInt32>(b.size() - 12), 0x7365616E, 2);  // 'sean'
    atom(32, static_cast<UInt32>(20 + typeSize), 0x6D696D65, 0);  // 'mime'
    for (size_t i = 0; i < typeSize; ++i) b[52 + i] = static_cast<UInt8>(type[i]);
    // The second child starts right after the type's 13 characters, at byte 65, so a change to the
    // type string moves it along.
    const size_t e = 52 + typeSize;
    atom(e, static_cast<UInt32>(20 + extSize), 0x65787420, 0);  // 'ext '
    for (size_t i = 0; i < extSize; ++i) b[e + 20 + i] = static_cast<UInt8>(ext[i]);
    return b;
}();
constexpr ComponentResourceSpec kFPXImporterResources[] = {
    {0x6D696D65, kVYFPXMIMEResourceID, kMIMEList.data(), kMIMEList.size(), false},
};

}  // namespace

// Refreshes the index and the natural size on each call, since the caller may have chosen another
// image, but reuses the view and its overview while the ready flag is set. An error drops the
// view, so the next call starts afresh.
VYStatus UpdateFPXEnvironment(G* g) {
    VYStatus err = kErrNone;
    if (!g->ready) {
        if (g->target == nullptr) return kErrParam;
        if (g->view) DeleteView(g);  // one GetMetaData left open
        err = OpenView(g);
        if (!err) {
            g->ready = 1;
            err = FPXShlb_ImageView_GetOverview(g->view, &g->overview);
        }
    }
    UInt32 index = 1;
    if (!err) err = GraphicsImportGetImageIndex(g->self, &index);
    if (!err) {
        const FPXOverview& s = g->overview;
        // An index above the number of resolutions is held to the last one. With several
        // resolutions an index of 0 passes through and selects the smallest level below.
        if (s.numResolutions == 1) index = 1;
        else if (index > s.numResolutions) index = s.numResolutions;
        g->index = index;
        if (index == 1) {
            if (s.width == 0) {
                err = kErrParam;
            } else if (!FPXShlb_CloseEnough(s.displayWidth, 0.0f, 0.00001f) &&
                       !FPXShlb_CloseEnough(s.displayHeight, 0.0f, 0.00001f)) {
                g->naturalWidth = s.displayWidth * 72.0f;
                g->naturalHeight = s.displayHeight * 72.0f;
            } else {
                g->naturalWidth = static_cast<float>(s.width);
                g->naturalHeight = static_cast<float>(s.height);
            }
        } else {
            // Apart from image 1, a higher index means a larger level. With 5 levels and width
            // 2048, index 5 shifts by 0 and gives 2048, index 2 shifts by 3 and gives 256, and
            // index 0 shifts by 4 and gives 128. An index beyond the levels gives 0.
            const UInt32 shift = index == 0 ? s.numLevels - 1 : (s.numLevels >= index ? s.numLevels - index : 32);
            g->naturalWidth = static_cast<float>(Shifted(s.width, shift));
            g->naturalHeight = static_cast<float>(Shifted(s.height, shift));
        }
    }
    if (err) DeleteView(g);
    return err;
}

// constinit has the record initialised at compile time, so code that runs during start-up finds it
// complete.
constinit const ComponentRegistration kFPXGraphicsImporterRegistration = {
    .description = {kGraphicsImporterComponentType, kVYFPXFileType, kVistrelManufacturer, 0, 0},
    .entry = FPX_GraphicsImportComponentDispatch,
    .name = "FlashPix Graphics Importer",
    .info = "Describes and draws the images of FlashPix files",
    .version = kVYFPXImporterVersion,
    .resources = kFPXImporterResources,
    .sourceFolder = "codecs/image/flashpix"};

// The storage is the globals that Open attached to the instance. It is not yet set when Open runs,
// so that handler ignores the parameter.
VYStatus FPX_GraphicsImportComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kFPXImporterTable, &FPXImporterGlobals::base>(params, storage);
}
