// The base graphics exporter ('grex'/'base'): the export driver, the input (one image source, with the
// services that read its bytes and describe it) and the output (one data reference written through a data
// handler, with an offset, a maximum size and a mark). A format exporter opens one, makes itself its target
// and passes on every selector it does not implement; the base asks every operation a format exporter may
// override of its target through the component manager, so a component layered above is heard.
#include "export/graphics/base/graphics_export_base.h"

#include <algorithm>
#include <cstring>

#include "host/bedrock/bkruntime.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/drawing/slatework.h"
#include "host/files/aliases.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/movies_entry.h"
#include "host/movies/track_display.h"
#include "host/settings/settings.h"

namespace {

// Means no limit in inputLimit and outputMaxSize, and not asked yet in inputFileSize. It is also
// the largest 32-bit position, against which sums made in 64 bits are checked.
constexpr UInt32 kAllOnes = 0xFFFFFFFF;
// Used to ask an importer whether it can report a colour profile at all, before HandOverProfile
// relies on it.
constexpr SInt32 kGraphicsImportGetHuelinkProfileSelector = 0x36;

// The state of one open instance. The pixel map, world, picture, importer and pointer inputs are
// borrowed: they are stored as given, and the caller must keep them alive while they are the
// input. The data reference, the image description and the data handlers are owned here, as are
// the two buffers, and the two Slatework inputs are held by a reference.
struct BaseGlobals {
    ComponentInstance self = nullptr;
    // The component that overridable questions go to: this instance itself until a component
    // layered above announces itself through BaseTarget.
    ComponentInstance target = nullptr;
    // Set once EnterMovies has succeeded, so that Close balances it with ExitMovies in that case
    // alone.
    bool toolboxEntered = false;
    // Besides a real procedure this can hold null or the all-ones value, which are passed on as
    // they are and must not be called.
    ICMProgressProcPtr progressProc = nullptr;
    RefConType progressRefCon = 0;
    // The input: one of these kinds at a time.
    PixMapHandle inputPixMap = nullptr;
    GWorldPtr inputGWorld = nullptr;
    PicHandle inputPicture = nullptr;
    ComponentInstance inputImporter = nullptr;
    ZGImageRef inputZGImage = nullptr;            // one reference held
    // Its pixels are read in place by the draw and compressor paths, so the reference has to last
    // as long as the input does.
    ZGContextRef inputZGBitmapContext = nullptr;  // one reference held
    ImageDescriptionHandle inputDescription = nullptr;
    Ptr inputPtr = nullptr;
    UInt32 inputPtrSize = 0;
    Handle inputDataRef = nullptr;
    OSType inputDataRefType = 0;
    // Where the image data begins inside the input. ClearInput sets it back to 0, so a caller sets
    // offset and limit after the input itself.
    UInt32 inputOffset = 0;
    // An end position counted from the start of the input, not a length: offset 100 with limit 800
    // leaves 700 bytes.
    UInt32 inputLimit = kAllOnes;
    // The file size as BaseReadInputData last learned it. The all-ones value makes the next read
    // ask the handler again.
    UInt32 inputFileSize = kAllOnes;
    ComponentInstance inputDataHandler = nullptr;
    // The window through which streamed input reaches a decompressor: allocated at the first streamed draw
    // and kept until Close.
    Handle streamBuffer = nullptr;
    // The compressor path's buffer for the compressed data: kept from one export to the next (until Close),
    // so that exporting image after image does not fault in a new buffer each time.
    Handle compressBuffer = nullptr;
    // Points into the locked streamBuffer, so it holds good during a streamed draw and not after
    // it.
    Ptr streamBytes = nullptr;
    // The place in the input data of the window's first byte. A byte at distance d into the buffer
    // is byte streamWindowStart + d of the data.
    UInt32 streamWindowStart = 0;
    UInt32 streamTotal = 0;
    // Bounds how much the next refill of the window asks for.
    UInt32 streamToRead = 0;
    // The place of the decompressor's current byte, from which relative moves are measured.
    UInt32 streamPosition = 0;
    // Set after a move: the next load then starts at the front of the buffer whatever pointer the
    // decompressor passes in.
    bool streamFresh = false;
    // How many bytes of the window, from its front, may be handed out.
    UInt32 streamValid = 0;
    // The output.
    OSType outputFileType = 0;
    OSType outputCreator = 0;
    Handle outputDataRef = nullptr;
    OSType outputDataRefType = 0;
    // Counted from outputOffset, so a write lands at outputOffset + outputMark.
    UInt32 outputMark = 0;
    UInt32 outputOffset = 0;
    // Bounds the mark rather than the position in the file, so the bytes before outputOffset do
    // not count towards it.
    UInt32 outputMaxSize = kAllOnes;
    // Whether the first write cuts an existing output at outputOffset.
    bool outputTruncate = false;
    ComponentInstance outputDataHandler = nullptr;
    // The handler is opened for writing at the first write and for reading at the first read.
    // These two flags tell what has to be closed again.
    bool outputOpenForWrite = false;
    bool outputOpenForRead = false;
    UInt32 exportFlags = 0;
    UInt32 exportState = 0;  // 0 idle, 1 exporting, 2 exporting with the transcode-source answer cached
    // Holds the answer while exportState is 2 and means nothing in the other states.
    bool transcodeSourceAnswer = false;
};
using B = BaseGlobals;

// ---- Component ---------------------------------------------------------------------------------------

void ClearInput(B* g) {
    // Runs at the start of a new input and at Close, so that one kind of input is set at a time.
    // The stream and compressor buffers are left alone, since they belong to the instance and not
    // to an input.
    DisposeHandle(g->inputDescription);
    g->inputDescription = nullptr;
    g->inputPtr = nullptr;
    g->inputPtrSize = 0;
    // These four are borrowed, so they are forgotten and not disposed of.
    g->inputPixMap = nullptr;
    g->inputGWorld = nullptr;
    g->inputPicture = nullptr;
    g->inputImporter = nullptr;
    ZGImageRelease(g->inputZGImage);
    g->inputZGImage = nullptr;
    ZGContextRelease(g->inputZGBitmapContext);
    g->inputZGBitmapContext = nullptr;
    DisposeHandle(g->inputDataRef);
    g->inputDataRef = nullptr;
    g->inputDataRefType = 0;
    // Offset and limit describe the input that is going away, so they fall back to the whole data.
    g->inputOffset = 0;
    g->inputLimit = kAllOnes;
    g->inputFileSize = kAllOnes;
    if (g->inputDataHandler != nullptr) {
        DataHCloseForRead(g->inputDataHandler);
        CloseComponent(g->inputDataHandler);
    }
    g->inputDataHandler = nullptr;
}

// Closes the handler in just those modes it was opened in. Offset, mark, maximum size and file
// type keep their values here; BaseSetOutputDataReference resets the first three itself.
void DropOutput(B* g) {
    if (g->outputDataHandler != nullptr) {
        if (g->outputOpenForWrite) DataHCloseForWrite(g->outputDataHandler);
        if (g->outputOpenForRead) DataHCloseForRead(g->outputDataHandler);
        CloseComponent(g->outputDataHandler);
    }
    g->outputDataHandler = nullptr;
    g->outputOpenForWrite = g->outputOpenForRead = false;
    DisposeHandle(g->outputDataRef);
    g->outputDataRef = nullptr;
}

// Whatever error the allocation gives is reported as kErrMemFull. When EnterMovies fails, the
// record already exists with toolboxEntered false, so a Close that follows frees it without an
// unmatched ExitMovies.
VYStatus BaseOpen(B*, ComponentInstance self) {
    B* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err == kErrMemFull ? err : kErrMemFull;
    g->self = g->target = self;
    ComponentSetTarget(self, self);
    if (VYStatus err = EnterMovies()) return err;
    g->toolboxEntered = true;
    return kErrNone;
}

// A null record means Open did not get as far as making one. Otherwise the data handlers are
// closed before ExitMovies, and the record goes last because the steps before it read it.
VYStatus BaseClose(B* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    ClearInput(g);
    DisposeHandle(g->streamBuffer);
    DisposeHandle(g->compressBuffer);
    DropOutput(g);
    if (g->toolboxEntered) ExitMovies();
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus BaseVersion(B*) { return kVYGraphicsExportBaseVersion; }

// From here on the calls made through g->target reach the component layered above first, and come
// back to this one when that component passes them on.
VYStatus BaseTarget(B* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

// ---- Neutral answers, progress, flags ----------------------------------------------------------------

VYStatus BaseCanTranscode(B*, Boolean* can) {
    // Answers no without an error, which sends RunPaths on to the compressor question. A format
    // exporter that can reuse the input's compressed data has to answer for itself.
    if (can == nullptr) return kErrParam;
    *can = false;
    return kErrNone;
}

// Either result may be left out, but not both. The container is set to null so that BaseDoExport,
// which disposes of it in the end, is not left with a stray value. The answer no leads to the
// standalone export.
VYStatus BaseCanUseCompressor(B*, Boolean* can, void* settings) {
    if (can == nullptr && settings == nullptr) return kErrParam;
    if (can) *can = false;
    if (settings) *static_cast<VYAtomContainer*>(settings) = nullptr;
    return kErrNone;
}

// The base has no settings of its own, so a container is accepted and ignored rather than refused.
VYStatus BaseSetSettings(B*, VYAtomContainer) { return kErrNone; }

// Hands out an empty container for the caller to own; a format exporter with settings answers in
// its place.
VYStatus BaseGetSettings(B*, VYAtomContainer* settings) {
    if (settings == nullptr) return kErrParam;
    *settings = nullptr;
    return VYNewAtomContainer(settings);
}

VYStatus BaseGetSettingsAsText(B*, Handle* text) {
    if (text == nullptr) return kErrParam;
    *text = NewHandle(0);
    // No text is reported as a handle of size 0, so a caller can treat the result like that of an
    // exporter with settings.
    return *text != nullptr ? kErrNone : MemErrorOr(kErrMemFull);
}

// Null and the all-ones pointer are special values and not records, so they are kept in the
// procedure field without being dereferenced. BaseDoUseCompressor turns them back into the same
// form for the compressor.
VYStatus BaseSetProgressProc(B* g, ICMProgressProcRecord* proc) {
    if (proc == nullptr || reinterpret_cast<uintptr_t>(proc) == ~uintptr_t{0}) {
        g->progressProc = reinterpret_cast<ICMProgressProcPtr>(proc);
        g->progressRefCon = 0;
    } else {
        g->progressProc = proc->progressProc;
        g->progressRefCon = proc->progressRefCon;
    }
    return kErrNone;
}

// A special value set earlier comes back in the progressProc field, with a reference constant of
// 0.
VYStatus BaseGetProgressProc(B* g, ICMProgressProcRecord* proc) {
    if (proc == nullptr) return kErrParam;
    proc->progressProc = g->progressProc;
    proc->progressRefCon = g->progressRefCon;
    return kErrNone;
}

// The flags are kept for whoever asks for them; the export driver below does not consult them.
VYStatus BaseSetFlags(B* g, UInt32 flags) {
    g->exportFlags = flags;
    return kErrNone;
}

VYStatus BaseGetFlags(B* g, UInt32* flags) {
    if (flags == nullptr) return kErrParam;
    *flags = g->exportFlags;
    return kErrNone;
}

// ---- The input ---------------------------------------------------------------------------------------

VYStatus CopyHandle(Handle from, Handle* to) {
    *to = nullptr;
    // HandToHand replaces the variable it is given with a new handle, so it works on a copy of the
    // variable. The result stays null when the copy fails, and otherwise the caller owns it.
    Handle copy = from;
    if (VYStatus err = HandToHand(&copy)) return err;
    *to = copy;
    return kErrNone;
}

// Both handles are copied, so the caller keeps its own. The old input is dropped before the new
// one is complete: after an error the earlier input is gone, and what was stored so far is
// released by the next ClearInput.
VYStatus BaseSetInputDataReference(B* g, Handle dataRef, OSType type, ImageDescriptionHandle desc) {
    if (dataRef == nullptr || type == 0 || desc == nullptr) return kErrParam;
    ClearInput(g);
    if (VYStatus err = CopyHandle(dataRef, &g->inputDataRef)) return err;
    g->inputDataRefType = type;
    g->inputOffset = 0;
    g->inputLimit = g->inputFileSize = kAllOnes;
    // Picks a handler by the kind of reference and by its being able to read; the output side asks
    // for one that can write.
    Component handler = GetDataHandler(g->inputDataRef, type, kDataHCanRead);
    if (handler == nullptr) return kErrCantFindHandler;
    if (VYStatus err = OpenAComponent(handler, &g->inputDataHandler)) {
        // Kept null so that ClearInput does not try to close a handler that was not opened.
        g->inputDataHandler = nullptr;
        return err;
    }
    if (VYStatus err = DataHSetDataRef(g->inputDataHandler, g->inputDataRef)) return err;
    if (VYStatus err = DataHOpenForRead(g->inputDataHandler)) return err;
    // Copied last, so an input whose data cannot be opened has no description either.
    return CopyHandle(desc, &g->inputDescription);
}

// A 'hndl' reference to h: the handle's address big-endian, as the handle data handler reads it.
VYStatus HandleRef(Handle h, Handle* ref) {
    *ref = NewHandle(sizeof(Handle));
    if (*ref == nullptr) return MemErrorOr(kErrMemFull);
    // The reference is as wide as a handle of this build, 8 bytes or 4, and HandleInRef reads it
    // back at the same width.
    if constexpr (sizeof(Handle) == 8)
        StoreBE64(**ref, reinterpret_cast<uintptr_t>(h));
    else
        StoreBE32(**ref, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)));
    return kErrNone;
}

// The inverse of HandleRef. What comes back is the caller's original handle and not a copy, so it
// must not be disposed of here. A missing reference, or one too short to hold a handle, gives
// null.
Handle HandleInRef(Handle ref) {
    if (ref == nullptr || GetHandleSize(ref) < static_cast<Size>(sizeof(Handle))) return nullptr;
    if constexpr (sizeof(Handle) == 8)
        return reinterpret_cast<Handle>(static_cast<uintptr_t>(LoadBE64(*ref)));
    else
        return reinterpret_cast<Handle>(static_cast<uintptr_t>(LoadBE32(*ref)));
}

// Turns the file into an alias and sends it as a data reference through the target, so a component
// layered above sees it too. BaseSetInputDataReference copies the reference, which is why the
// alias can be disposed of straight away.
VYStatus BaseSetInputFile(B* g, const FSSpec* file, ImageDescriptionHandle desc) {
    if (file == nullptr) return kErrParam;
    AliasHandle alias = nullptr;
    if (VYStatus err = NewAliasMinimal(file, &alias)) return err;
    const VYStatus err =
        GraphicsExportSetInputDataReference(g->target, reinterpret_cast<Handle>(alias), kAliasDataRefType, desc);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return err;
}

// The reference records the handle's address, not its contents. The caller's handle must therefore
// stay allocated for as long as it is the input.
VYStatus BaseSetInputHandle(B* g, Handle h, ImageDescriptionHandle desc) {
    if (h == nullptr) return kErrParam;
    Handle ref = nullptr;
    if (VYStatus err = HandleRef(h, &ref)) return err;
    const VYStatus err = GraphicsExportSetInputDataReference(g->target, ref, kHandleDataRefType, desc);
    DisposeHandle(ref);
    return err;
}

// The description is copied but the bytes are not: the caller has to keep them in place until the
// input is replaced or the component is closed.
VYStatus BaseSetInputPtr(B* g, Ptr p, UInt32 size, ImageDescriptionHandle desc) {
    if (p == nullptr || size == 0 || desc == nullptr) return kErrParam;
    ClearInput(g);
    if (VYStatus err = CopyHandle(desc, &g->inputDescription)) return err;
    g->inputPtr = p;
    g->inputPtrSize = size;
    return kErrNone;
}

// Serves the importer, picture, world and pixel map inputs. The value is stored as it is, with no
// copy made and no reference taken, after the former input has been cleared.
template <auto Field, class T>
VYStatus SetReference(B* g, T value) {
    if (value == nullptr) return kErrParam;
    ClearInput(g);
    g->*Field = value;
    return kErrNone;
}

// A field that is null gives kErrParam, which tells the caller that the input is of another kind.
// The value is lent: for the Slatework kinds no reference is added for the caller.
template <auto Field, class T>
VYStatus GetReference(B* g, T* value) {
    if (value == nullptr || g->*Field == nullptr) return kErrParam;
    *value = g->*Field;
    return kErrNone;
}

// The image is retained before the input is dropped, so setting the image already set keeps it alive.
VYStatus BaseSetInputZGImage(B* g, ZGImageRef image) {
    if (image == nullptr) return kErrParam;
    ZGImageRetain(image);
    ClearInput(g);
    g->inputZGImage = image;
    return kErrNone;
}

// A context that gives no data pointer is refused, because the later code reads the pixels
// directly. As with images, the new reference is taken before ClearInput, which may drop the last
// one to the same context.
VYStatus BaseSetInputZGBitmapContext(B* g, ZGContextRef context) {
    if (context == nullptr || ZGBitmapContextGetData(context) == nullptr) return kErrParam;
    ZGContextRetain(context);
    ClearInput(g);
    g->inputZGBitmapContext = context;
    return kErrNone;
}

// One of the two results may be left out. Whether a pointer is the input is judged by inputPtr,
// which ClearInput resets along with the size.
VYStatus BaseGetInputPtr(B* g, Ptr* p, UInt32* size) {
    if ((p == nullptr && size == nullptr) || g->inputPtr == nullptr) return kErrParam;
    if (p) *p = g->inputPtr;
    if (size) *size = g->inputPtrSize;
    return kErrNone;
}

// The type can be asked for alone, and is then given without an error even when no reference is
// set; it is 0 in that case. A reference comes back as a copy that the caller disposes of.
VYStatus BaseGetInputDataReference(B* g, Handle* dataRef, OSType* type) {
    if (dataRef == nullptr && type == nullptr) return kErrParam;
    if (type) *type = g->inputDataRefType;
    if (dataRef == nullptr) return kErrNone;
    if (g->inputDataRef == nullptr) {
        *dataRef = nullptr;
        return kErrParam;
    }
    return CopyHandle(g->inputDataRef, dataRef);
}

// Works for alias references alone, since no other kind is turned into a file here. The reference
// obtained from the target is a copy and is disposed of whatever the outcome.
VYStatus BaseGetInputFile(B* g, FSSpec* file) {
    if (file == nullptr) return kErrParam;
    Handle ref = nullptr;
    OSType type = 0;
    VYStatus err = GraphicsExportGetInputDataReference(g->target, &ref, &type);
    if (err == kErrNone) {
        if (type == kAliasDataRefType) {
            Boolean changed = false;
            err = ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(ref), file, &changed);
        } else {
            err = kErrParam;
        }
    }
    DisposeHandle(ref);
    return err;
}

// Disposes of the copied reference but returns the handle named inside it, which still belongs to
// whoever set the input.
VYStatus BaseGetInputHandle(B* g, Handle* h) {
    if (h == nullptr) return kErrParam;
    Handle ref = nullptr;
    OSType type = 0;
    VYStatus err = GraphicsExportGetInputDataReference(g->target, &ref, &type);
    if (err == kErrNone) {
        if (type == kHandleDataRefType)
            *h = HandleInRef(ref);
        else
            err = kErrParam;
    }
    DisposeHandle(ref);
    return err;
}

// Limit is an end position, so it may equal the offset, which leaves no data, but not lie before
// it. Neither is compared with the size of the data here; the size and read calls do that.
VYStatus BaseSetInputOffsetAndLimit(B* g, UInt32 offset, UInt32 limit) {
    if (limit < offset) return kErrParam;
    g->inputOffset = offset;
    g->inputLimit = limit;
    return kErrNone;
}

// Either result may be left out, and with no input set the answer is the whole range, 0 to all
// ones.
VYStatus BaseGetInputOffsetAndLimit(B* g, UInt32* offset, UInt32* limit) {
    if (offset) *offset = g->inputOffset;
    if (limit) *limit = g->inputLimit;
    return kErrNone;
}

// Whether the importer draws its image unchanged, so that its compressed data can stand for the drawing;
// asked once an export.
bool CanBeTranscodeSource(B* g, ComponentInstance importer) {
    // State 2 says that this export has already asked. The answer is given back at once, so the
    // importer's settings are not examined again for each read.
    if (g->exportState == 2) return g->transcodeSourceAnswer;
    // Null stands for the importer that is the current input.
    if (importer == nullptr) importer = g->inputImporter;
    if (importer == nullptr) return false;
    bool answer = false;
    MatrixRecord matrix{};
    Rect source{}, natural{}, dest{};
    RgnHandle clip = nullptr;
    SInt32 mode = 0;
    RGBColor opColor{};
    // Starts as true, the value that rules the importer out, so a missing answer does not count in
    // its favour.
    Boolean willMatch = true;
    // The image counts as unchanged when the matrix is the identity or a mere shift (types 0 and
    // 1), the source rectangle is the whole image, and the clip hides nothing.
    if (GraphicsImportGetMatrix(importer, &matrix) == kErrNone && GetMatrixType(&matrix) <= 1 &&
        GraphicsImportGetSourceRect(importer, &source) == kErrNone &&
        GraphicsImportGetNaturalBounds(importer, &natural) == kErrNone && EqualRect(&source, &natural) &&
        GraphicsImportGetClip(importer, &clip) == kErrNone) {
        // No clip hides nothing. With a clip, it is subtracted from the destination rectangle and
        // nothing may remain: a destination 100 wide with a clip over its left 50 leaves the right
        // half, so the image is not covered.
        bool covered = true;
        if (clip != nullptr) {
            covered = false;
            RgnHandle rest = NewRgn();
            if (rest != nullptr && GraphicsImportGetDestRect(importer, &dest) == kErrNone) {
                RectRgn(rest, &dest);
                DiffRgn(rest, clip, rest);
                covered = EmptyRgn(rest);
            }
            DisposeRgn(rest);
        }
        // Another transfer mode or colour matching would alter the pixels, and the compressed data
        // would no longer equal the drawing.
        answer = covered && GraphicsImportGetGraphicsMode(importer, &mode, &opColor) == kErrNone &&
                 mode == kDitherCopyMode && GraphicsImportWillUseColorMatching(importer, &willMatch) == kErrNone &&
                 !willMatch;
    }
    DisposeRgn(clip);
    // The answer is kept during an export alone. Outside one the state is 0 and the importer may
    // be changed between calls, so the question is put afresh.
    if (g->exportState == 1) {
        g->transcodeSourceAnswer = answer;
        g->exportState = 2;
    }
    return answer;
}

// Apart from an importer that draws unchanged, the inputs with readable data are the pointer and
// the data reference, and those are the ones that come with a stored description.
VYStatus BaseMayReadInputData(B* g, Boolean* may) {
    if (may == nullptr) return kErrParam;
    *may = CanBeTranscodeSource(g, nullptr) || g->inputDescription != nullptr;
    return kErrNone;
}

// "end - offset" of the input data, 0 when the offset lies at or past the end.
UInt32 Remaining(UInt64 end, UInt64 offset) { return end > offset ? static_cast<UInt32>(end - offset) : 0; }

// Applies the same offset and limit as the read call. For a pointer to 1000 bytes with offset 100
// and limit 800 the size is 800 - 100 = 700.
VYStatus BaseGetInputDataSize(B* g, UInt32* size) {
    if (size == nullptr) return kErrParam;
    if (g->inputPtr != nullptr) {
        *size = Remaining(std::min(g->inputPtrSize, g->inputLimit), g->inputOffset);
        return kErrNone;
    }
    if (g->inputDataHandler != nullptr) {
        SInt32 fileSize = 0;
        DataHGetFileSize(g->inputDataHandler, &fileSize);
        // A negative size counts as 0, so that it does not turn into a huge unsigned number.
        const UInt32 have = fileSize < 0 ? 0 : static_cast<UInt32>(fileSize);
        *size = Remaining(std::min(have, g->inputLimit), g->inputOffset);
        return kErrNone;
    }
    // The importer reports where its compressed data lies in its file and how long it is; here the
    // size alone is wanted.
    if (CanBeTranscodeSource(g, nullptr)) {
        UInt32 offset = 0;
        return GraphicsImportGetDataOffsetAndSize(g->inputImporter, &offset, size);
    }
    return kErrParam;
}

// dataOffset counts from the start of the image data, with the input offset added here. A request
// that passes the end copies what there is and returns kErrEOF, so a caller can tell a short read
// from a failed one.
VYStatus BaseReadInputData(B* g, void* dataPtr, UInt32 dataOffset, UInt32 dataSize) {
    if (dataPtr == nullptr || dataSize == 0) return kErrParam;
    if (g->inputImporter != nullptr && CanBeTranscodeSource(g, nullptr)) {
        UInt32 offset = 0, size = 0;
        if (VYStatus err = GraphicsImportGetDataOffsetAndSize(g->inputImporter, &offset, &size)) return err;
        const UInt32 available = Remaining(size, dataOffset);
        const UInt32 n = std::min(available, dataSize);
        if (n > 0) {
            // Added in 64 bits, because a 32-bit sum could wrap round and point at the wrong
            // bytes.
            if (UInt64{offset} + dataOffset > kAllOnes) return kErrEOF;
            if (VYStatus err = GraphicsImportReadData(g->inputImporter, dataPtr, offset + dataOffset, n)) return err;
        }
        return n < dataSize ? kErrEOF : kErrNone;
    }
    // With 1000 bytes, offset 100, limit 800, dataOffset 600 and dataSize 300, the read starts at
    // 700, copies 100 bytes and returns kErrEOF.
    if (g->inputPtr != nullptr) {
        const UInt64 end = std::min(g->inputPtrSize, g->inputLimit);
        const UInt64 start = UInt64{g->inputOffset} + dataOffset;
        const UInt32 available = Remaining(end, start);
        const UInt32 n = std::min(available, dataSize);
        if (n > 0) std::memcpy(dataPtr, g->inputPtr + start, n);
        return n < dataSize ? kErrEOF : kErrNone;
    }
    if (g->inputDataHandler == nullptr) return kErrCantOpenHandler;
    // The size is asked of the handler once and kept, since a streamed draw makes many reads.
    // DrawStreamed and BaseDrawInputImage set it back so that a later draw sees the current size.
    if (g->inputFileSize == kAllOnes) {
        SInt32 fileSize = 0;
        DataHGetFileSize(g->inputDataHandler, &fileSize);
        g->inputFileSize = fileSize < 0 ? 0 : static_cast<UInt32>(fileSize);
    }
    const UInt64 end = std::min(g->inputLimit, g->inputFileSize);
    const UInt64 start = UInt64{dataOffset} + g->inputOffset;
    UInt32 n = dataSize;
    // Cuts the request to what lies before the end. With nothing left the handler is not called at
    // all.
    if (start + dataSize > end) {
        n = Remaining(end, start);
        if (n == 0) return kErrEOF;
    }
    if (start + n > 0x7FFFFFFF) return kErrEOF;  // the handler's reads are 32-bit
    // With neither a schedule record nor a completion procedure the handler reads at once, so the
    // bytes are there when the call returns.
    if (VYStatus err = DataHScheduleData(g->inputDataHandler, static_cast<Ptr>(dataPtr), static_cast<SInt32>(start),
                                         static_cast<SInt32>(n), 0, nullptr, nullptr))
        return err;
    return n < dataSize ? kErrEOF : kErrNone;
}

// The resolution an extended version 2 picture header records, else 72 dpi.
void PictureResolution(PicHandle picture, Fixed* h, Fixed* v) {
    *h = *v = 0x00480000;
    // The fields read below belong to a header that takes the first 40 bytes of the picture;
    // anything shorter keeps 72 dpi, which is 0x00480000 in 16.16 fixed point.
    if (picture == nullptr || GetHandleSize(reinterpret_cast<Handle>(picture)) < 40) return;
    const auto* p = reinterpret_cast<const UInt8*>(*picture);
    // Two bytes of size and eight of frame come first. The version word then lies at 12, the
    // header opcode 0x0C00 at 14, and -2 at 16 marks the extended form, whose horizontal and
    // vertical resolutions stand at 20 and 24.
    if (static_cast<SInt16>(LoadBE16(p + 12)) > 0x200 && LoadBE16(p + 14) == 0x0C00 &&
        static_cast<SInt16>(LoadBE16(p + 16)) == -2) {
        *h = static_cast<Fixed>(LoadBE32(p + 20));
        *v = static_cast<Fixed>(LoadBE32(p + 24));
    }
}

// Picture data is big-endian, so the four sides are loaded one by one as top, left, bottom and
// right. The frame keeps its own origin; callers that need it at 0, 0 shift it.
Rect PictureFrame(PicHandle picture) {
    const UInt8* f = (*picture)->picFrame;
    Rect r{static_cast<SInt16>(LoadBE16(f)), static_cast<SInt16>(LoadBE16(f + 2)),
           static_cast<SInt16>(LoadBE16(f + 4)), static_cast<SInt16>(LoadBE16(f + 6))};
    return r;
}

// Also serves as the test for a pixel map or world input, since it gives null for the other kinds.
PixMapHandle InputPixMap(B* g) {
    if (g->inputPixMap != nullptr) return g->inputPixMap;
    if (g->inputGWorld != nullptr) return GetGWorldPixMap(g->inputGWorld);
    return nullptr;
}

// ---- Slatework inputs --------------------------------------------------------------------------------

constexpr SInt32 kVYSystemVersionWithByteOrders = 0x103F;

// Whether this system's bitmap contexts carry a byte order beside their alpha info.
bool BitmapInfoHasByteOrder() {
    // When the version cannot be learned the answer is no, and ContextLayoutWord then uses the
    // alpha info alone.
    SInt32 version = 0;
    return Gestalt(FourCC("sysv"), &version) == kErrNone && version > kVYSystemVersionWithByteOrders;
}

// The depth code an image is exported at: 32 with alpha, 40 for one grey component, else 24.
SInt32 ZGImageDepth(ZGImageRef image) {
    // The mask strips the byte order and other layout bits, so that the comparison sees the alpha
    // kind alone.
    const ZGImageAlphaInfo alpha = ZGImageGetAlphaInfo(image) & kZGBitmapAlphaInfoMask;
    if (alpha >= kZGImageAlphaPremultipliedLast && alpha <= kZGImageAlphaFirst) return 32;
    ZGColorSpaceRef space = ZGImageGetColorSpace(image);
    // Without a colour space there are no components to count, so the image is treated as colour.
    if (space == nullptr) return 24;
    // An indexed space's one component is an index into colours, not a grey.
    if (ZGColorSpaceGetNumberOfComponents(space) == 1 && ZGColorSpaceGetBaseColorSpace(space) == nullptr) return 40;
    return 24;
}

// Gives one word with the alpha kind in its low bits, and the byte order too where the system has
// one. Without it the order bits are 0, which the code below treats as the default order.
ZGBitmapInfo ContextLayoutWord(ZGContextRef context) {
    return BitmapInfoHasByteOrder() ? ZGBitmapContextGetBitmapInfo(context) : ZGBitmapContextGetAlphaInfo(context);
}

// The depth code of a context, the pixel format of a world for its pixels, and whether a world can stand
// over the context's own bytes (direct).
SInt32 ZGBitmapContextDepth(ZGContextRef context, OSType* pixelFormat, bool* direct) {
    // Both pointers may be null when the depth alone is wanted. Depth and format can differ: a
    // 32-bit context whose first byte is skipped has depth 24 but a 32-bit pixel format, because
    // the spare byte is no alpha and still takes up room.
    const size_t bitsPerComponent = ZGBitmapContextGetBitsPerComponent(context);
    const size_t bitsPerPixel = ZGBitmapContextGetBitsPerPixel(context);
    ZGColorSpaceRef space = ZGBitmapContextGetColorSpace(context);
    const ZGBitmapInfo info = ContextLayoutWord(context);
    const ZGBitmapInfo order = info & kZGBitmapByteOrderMask;
    const ZGImageAlphaInfo alpha = info & kZGBitmapAlphaInfoMask;
    // Other sizes, such as 16 bits per component, match no world layout used here and have to be
    // drawn.
    const bool eightBitPixels32 = bitsPerPixel == 32 && bitsPerComponent == 8;
    // The 32-bit alpha-first layouts a world can stand over as they are.
    const OSType alphaFirstFormat = order == kZGBitmapByteOrder32Little ? FourCC("BGRA") : k32ARGBPixelFormat;
    const OSType colourFormat = order == kZGBitmapByteOrder32Big ? OSType{24} : FourCC("24BG");
    OSType format = 0;
    bool over = false;
    SInt32 depth = 0;
    // The test spans the four kinds that carry alpha. Those with alpha last still get depth 32 but
    // not direct use, because the worlds chosen here have alpha in front in the pixel's own order.
    if (alpha >= kZGImageAlphaPremultipliedLast && alpha <= kZGImageAlphaFirst) {
        format = alphaFirstFormat;
        over = eightBitPixels32 && (alpha == kZGImageAlphaPremultipliedFirst || alpha == kZGImageAlphaFirst);
        depth = 32;
    } else if (space == nullptr) {
        format = colourFormat;
        depth = 24;
    } else if (ZGColorSpaceGetNumberOfComponents(space) > 1) {
        over = eightBitPixels32 && alpha == kZGImageAlphaNoneSkipFirst;
        // Four bytes a pixel with the first (or, little-endian, the last) unused: the 32-bit layout of
        // that order describes them; a three-byte format would misread every row.
        format = over ? alphaFirstFormat : colourFormat;
        depth = 24;
    } else {
        // One component is exported as grey: an 8-bit grey format and depth code 40, which is 32
        // for grey plus 8 bits.
        format = k8IndexedGrayPixelFormat;
        depth = 40;
    }
    if (pixelFormat != nullptr) *pixelFormat = format;
    if (direct != nullptr) *direct = over;
    return depth;
}

// Builds the description for the two Slatework inputs, which have none of their own. The
// resolution is set to 72 dpi, and colour table ID -1 says that the image has no table. The sides
// are narrowed to the 16-bit fields of a description.
VYStatus ZGDescription(OSType codecType, size_t width, size_t height, SInt32 depth, ImageDescriptionHandle* desc) {
    ImageDescriptionFields f{};
    f.idSize = kImageDescriptionFixedSize;
    f.cType = codecType;
    f.vendor = FourCC("brnk");
    f.spatialQuality = kCodecLosslessQuality;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 0x00480000;
    f.frameCount = 1;
    f.depth = static_cast<int16_t>(depth);
    f.clutID = -1;
    return NewImageDescription(f, desc);
}

// Draws image into gw so that srcRect of the image lands on dstRect, clipped to dstRect unless noClip (the
// whole image drawn into dstRect). Worlds of 8 bits or less are drawn through a white 32-bit world copied
// onto them with dithering.
VYStatus DrawZGImageIntoGWorld(ZGImageRef image, CGrafPtr gw, const Rect* srcRect, const Rect* dstRect, bool noClip) {
    Rect bounds{};
    GetPortBounds(gw, &bounds);
    PixMapHandle pm = GetPortPixMap(gw);
    GWorldPtr temporary = nullptr;
    CGrafPtr port = gw;
    // port is where the image is drawn and pm is where it has to end up; they differ when the
    // temporary world is used.
    if ((**pm).pixelSize <= 8) {
        if (VYStatus err = VYNewGWorld(&temporary, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0)) return err;
        LockPixels(GetGWorldPixMap(temporary));
        // EraseRect works in the current port, so the temporary world is made current for the
        // erase alone, and the caller's port and device are put back before the drawing.
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(reinterpret_cast<CGrafPtr>(temporary), nullptr);
        EraseRect(&bounds);
        SetGWorld(savedPort, savedDevice);
        port = reinterpret_cast<CGrafPtr>(temporary);
    }
    ZGContextRef context = nullptr;
    // The temporary world is freed on this path as well, as nothing after the return would do it.
    if (VYStatus err = PWBeginZGContext(port, &context)) {
        DisposeGWorld(temporary);
        return err;
    }
    // The copy operation replaces the pixels under the image, alpha included, instead of blending
    // the image with what was there.
    ZGContextSetCompositeOperation(context, kZGCompositeOperationCopy);
    // Slatework's y grows upwards from the port's bottom edge.
    const auto toZG = [&](double left, double top, double right, double bottom) {
        // In a port 100 high, a rectangle from top 10 to bottom 30 becomes y = 70 with height 20.
        return ZGRectMake(static_cast<ZGFloat>(left - bounds.left), static_cast<ZGFloat>(bounds.bottom - bottom),
                          static_cast<ZGFloat>(right - left), static_cast<ZGFloat>(bottom - top));
    };
    const double width = static_cast<double>(ZGImageGetWidth(image));
    const double height = static_cast<double>(ZGImageGetHeight(image));
    const double srcWidth = srcRect->right - srcRect->left, srcHeight = srcRect->bottom - srcRect->top;
    // The destination is the target of the whole image here, so the source rectangle plays no
    // part.
    if (noClip) {
        ZGContextDrawImage(context, toZG(dstRect->left, dstRect->top, dstRect->right, dstRect->bottom), image);
    } else if (srcWidth > 0 && srcHeight > 0) {
        // The image's own rectangle through the map that takes srcRect onto dstRect.
        const double sx = (dstRect->right - dstRect->left) / srcWidth;
        const double sy = (dstRect->bottom - dstRect->top) / srcHeight;
        // For a source from 10 to 60 across and a destination from 0 to 100, the scale is 2 and
        // the left edge falls at 0 - 10 * 2 = -20. An image 200 wide then runs from -20 to 380,
        // and the clip below keeps the wanted 0 to 100.
        const double left = dstRect->left - srcRect->left * sx, top = dstRect->top - srcRect->top * sy;
        ZGContextClipToRect(context, toZG(dstRect->left, dstRect->top, dstRect->right, dstRect->bottom));
        ZGContextDrawImage(context, toZG(left, top, left + width * sx, top + height * sy), image);
    }
    // The context is ended before the copy below, so that its drawing has reached the world's
    // pixels.
    PWEndZGContext(port, &context);
    if (temporary != nullptr) {
        Rect drawn{};
        // Copies the part of the destination that lies inside the port, from the same place in
        // both worlds, so nothing is scaled a second time.
        if (SectRect(dstRect, &bounds, &drawn))
            CopyBits(GetGWorldPixMap(temporary), pm, &drawn, &drawn, kDitherCopyMode, nullptr);
        DisposeGWorld(temporary);
    }
    return kErrNone;
}

// The data provider's release: the context it was made over loses the reference the draw took.
void ReleaseContextOfProvider(void* info, const void*, size_t) {
    // info is the context handed to ZGDataProviderCreateWithData, so this call pairs with the
    // retain in DrawZGBitmapContext.
    ZGContextRelease(static_cast<ZGContextRef>(info));
}

// A context's pixels drawn as an image over its own bytes (no copy).
VYStatus DrawZGBitmapContext(ZGContextRef context, CGrafPtr gw, const Rect* srcRect, const Rect* dstRect, bool noClip) {
    const size_t height = ZGBitmapContextGetHeight(context);
    const size_t rowBytes = ZGBitmapContextGetBytesPerRow(context);
    // The image reads the context's memory directly, so the context must outlive the data
    // provider. The provider's release procedure gives this reference back.
    ZGContextRetain(context);
    ZGDataProviderRef provider = ZGDataProviderCreateWithData(context, ZGBitmapContextGetData(context),
                                                              height * rowBytes, &ReleaseContextOfProvider);
    // Without a provider the release procedure does not run, so the reference is given back by
    // hand.
    if (provider == nullptr) {
        ZGContextRelease(context);
        return kErrMemFull;
    }
    // The layout word with its byte order, so that a little-endian context's bytes are read in their order.
    ZGImageRef image = ZGImageCreate(ZGBitmapContextGetWidth(context), height,
                                     ZGBitmapContextGetBitsPerComponent(context),
                                     ZGBitmapContextGetBitsPerPixel(context), rowBytes,
                                     ZGBitmapContextGetColorSpace(context), ContextLayoutWord(context), provider,
                                     nullptr, true, 0);
    // The image keeps the provider for itself, so the local reference can go now. If no image was
    // made, this is what ends the provider and with it the hold on the context.
    ZGDataProviderRelease(provider);
    if (image == nullptr) return kErrMemFull;
    const VYStatus err = DrawZGImageIntoGWorld(image, gw, srcRect, dstRect, noClip);
    ZGImageRelease(image);
    return err;
}

// The caller owns the description that comes back, whichever kind of input it was made from.
VYStatus BaseGetInputImageDescription(B* g, ImageDescriptionHandle* desc) {
    if (desc == nullptr) return kErrParam;
    *desc = nullptr;
    if (g->inputImporter != nullptr) {
        VYStatus err = GraphicsImportGetImageDescription(g->inputImporter, desc);
        if (err) return err;
        // The importer describes its stored image, while the export takes the image as it is
        // drawn. Width and height are therefore replaced by those of the destination rectangle; if
        // that cannot be had, the stored size stands.
        Rect dest{};
        if ((err = GraphicsImportGetDestRect(g->inputImporter, &dest)) == kErrNone) {
            StoreBE16(**desc + kIDWidth, static_cast<UInt16>(dest.right - dest.left));
            StoreBE16(**desc + kIDHeight, static_cast<UInt16>(dest.bottom - dest.top));
        }
        return kErrNone;
    }
    // A picture has no image description, so one is made up from its frame, with depth 24 and the
    // resolution from its header.
    if (g->inputPicture != nullptr) {
        ImageDescriptionFields f{};
        f.idSize = kImageDescriptionFixedSize;
        f.cType = FourCC("pwrw");
        f.vendor = FourCC("brnk");
        f.spatialQuality = kCodecLosslessQuality;
        const Rect frame = PictureFrame(g->inputPicture);
        f.width = static_cast<int16_t>(frame.right - frame.left);
        f.height = static_cast<int16_t>(frame.bottom - frame.top);
        f.frameCount = 1;
        f.depth = 24;
        f.clutID = -1;
        PictureResolution(g->inputPicture, &f.hRes, &f.vRes);
        return NewImageDescription(f, desc);
    }
    if (PixMapHandle pm = InputPixMap(g)) return MakeImageDescriptionForPixMap(pm, desc);
    if (ZGImageRef image = g->inputZGImage)
        return ZGDescription(FourCC("zgim"), ZGImageGetWidth(image), ZGImageGetHeight(image), ZGImageDepth(image), desc);
    if (ZGContextRef context = g->inputZGBitmapContext)
        return ZGDescription(FourCC("zgbc"), ZGBitmapContextGetWidth(context), ZGBitmapContextGetHeight(context),
                             ZGBitmapContextDepth(context, nullptr, nullptr), desc);
    // Pointer and data reference inputs were given a description when they were set; the caller
    // receives a copy of it.
    if (g->inputDescription != nullptr) return CopyHandle(g->inputDescription, desc);
    return kErrParam;
}

// Picture, description and Slatework inputs are reported from 0, 0. Importer, pixel map and world
// inputs keep the origin of their own rectangle, which may lie elsewhere.
VYStatus BaseGetInputImageDimensions(B* g, Rect* r) {
    if (r == nullptr) return kErrParam;
    if (g->inputImporter != nullptr) return GraphicsImportGetDestRect(g->inputImporter, r);
    if (g->inputPicture != nullptr) {
        *r = PictureFrame(g->inputPicture);
        // A frame with top 10, left 20, bottom 110 and right 220 becomes 0, 0, 100, 200.
        OffsetRect(r, static_cast<SInt16>(-r->left), static_cast<SInt16>(-r->top));
        return kErrNone;
    }
    if (g->inputPixMap != nullptr) {
        *r = (**g->inputPixMap).bounds;
        return kErrNone;
    }
    if (g->inputGWorld != nullptr) {
        GetPortBounds(reinterpret_cast<CGrafPtr>(g->inputGWorld), r);
        return kErrNone;
    }
    if (g->inputDescription != nullptr) {
        // Description fields are stored big-endian, and Rect takes its sides as top, left, bottom,
        // right, so the height is given before the width.
        const Ptr d = *g->inputDescription;
        *r = Rect{0, 0, static_cast<SInt16>(LoadBE16(d + kIDHeight)), static_cast<SInt16>(LoadBE16(d + kIDWidth))};
        return kErrNone;
    }
    if (ZGImageRef image = g->inputZGImage) {
        *r = Rect{0, 0, static_cast<SInt16>(ZGImageGetHeight(image)), static_cast<SInt16>(ZGImageGetWidth(image))};
        return kErrNone;
    }
    if (ZGContextRef context = g->inputZGBitmapContext) {
        *r = Rect{0, 0, static_cast<SInt16>(ZGBitmapContextGetHeight(context)),
                  static_cast<SInt16>(ZGBitmapContextGetWidth(context))};
        return kErrNone;
    }
    return kErrParam;
}

// Whether every alpha byte of rows x width 4-byte pixels equals the first one, which is 0 or 255.
bool DullAlpha(const UInt8* base, size_t rowBytes, size_t width, size_t rows) {
    // Without pixels there is no alpha to preserve, so the answer is yes.
    if (rows == 0 || width == 0) return true;
    // The alpha is taken to be the first byte of a pixel, so this suits alpha-first layouts. A
    // first value such as 128 already means real alpha, and the scan is skipped.
    const UInt8 first = base[0];
    if (first != 0 && first != 255) return false;
    for (size_t y = 0; y < rows; ++y) {
        const UInt8* row = base + y * rowBytes;
        for (size_t x = 0; x < width; ++x)
            if (row[x * 4] != first) return false;
    }
    return true;
}

bool PixMapHasDullAlpha(PixMapHandle pm) {
    const PixMap& map = **pm;
    // Admits the 32-bit alpha-first format, given as 0x20 or as no format with 32 bits per pixel.
    // In a layout with another byte order the first byte would be a colour and not the alpha.
    if (!(map.pixelFormat == 0x20 || (map.pixelFormat == 0 && map.pixelSize == 32))) return false;
    if (!LockPixels(pm)) return false;
    const auto* base = reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm));
    const int width = map.bounds.right - map.bounds.left;
    const int rows = map.bounds.bottom - map.bounds.top;
    // Without a base address or with empty bounds there is nothing to scan, and the map counts as
    // having no alpha worth keeping.
    const bool dull = base == nullptr || rows <= 0 || width <= 0 ||
                      DullAlpha(base, static_cast<size_t>(map.rowBytes), static_cast<size_t>(width),
                                static_cast<size_t>(rows));
    return dull;
}

VYStatus BaseGetInputImageDepth(B* g, SInt32* depth) {
    if (depth == nullptr) return kErrParam;
    if (PixMapHandle pm = InputPixMap(g)) {
        const PixMap& map = **pm;
        // A map that names a pixel format is reported by that format, which may be a
        // four-character code rather than a number of bits.
        SInt32 d = map.pixelFormat != 0 ? static_cast<SInt32>(map.pixelFormat) : map.pixelSize;
        // An alpha channel that is the same 0 or 255 throughout carries nothing, so the image is
        // offered as 24-bit and the export need not store it.
        if (d == 32 && PixMapHasDullAlpha(pm)) d = 24;
        *depth = d;
        return kErrNone;
    }
    if (g->inputPicture != nullptr) {
        *depth = 24;
        return kErrNone;
    }
    if (g->inputImporter != nullptr) {
        ImageDescriptionHandle desc = nullptr;
        if (VYStatus err = GraphicsImportGetImageDescription(g->inputImporter, &desc)) return err;
        *depth = static_cast<SInt16>(LoadBE16(*desc + kIDDepth));
        DisposeHandle(desc);
        return kErrNone;
    }
    if (g->inputDescription != nullptr) {
        const Ptr d = *g->inputDescription;
        SInt32 value = static_cast<SInt16>(LoadBE16(d + kIDDepth));
        // Raw pixels in memory are the one case here where the alpha bytes can be looked at
        // without decompressing.
        if (value == 32 && LoadBE32(d + kIDCodecType) == FourCC("raw ") && g->inputPtr != nullptr &&
            g->inputPtrSize != 0) {
            // Rows of width x 4 bytes, data size / height apart: none when the height is 0 or a row would
            // pass the data.
            const UInt32 width = LoadBE16(d + kIDWidth);
            const UInt32 height = LoadBE16(d + kIDHeight);
            if (height != 0) {
                // An image 4 wide and 2 high in 40 bytes has rows of 20 bytes; 20 / 4 = 5 pixels
                // fit, at least the 4 needed, so the scan stays inside the data.
                const UInt32 rowBytes = g->inputPtrSize / height;
                if (width != 0 && rowBytes / 4 >= width &&
                    DullAlpha(reinterpret_cast<const UInt8*>(g->inputPtr), rowBytes, width, height))
                    value = 24;
            }
        }
        *depth = value;
        return kErrNone;
    }
    if (g->inputZGImage != nullptr) {
        *depth = ZGImageDepth(g->inputZGImage);
        return kErrNone;
    }
    if (g->inputZGBitmapContext != nullptr) {
        *depth = ZGBitmapContextDepth(g->inputZGBitmapContext, nullptr, nullptr);
        return kErrNone;
    }
    *depth = 24;
    // With no input set the answer is 24, without an error.
    return kErrNone;
}


// ---- Drawing the input -------------------------------------------------------------------------------

constexpr UInt32 kStreamWindow = 32768;
constexpr CodecQ kDrawAccuracy = 0x300;

// The decompressor's data-loading procedure over the stream window (see the header's convention: (pointer,
// count) to load count bytes from the pointer on, (null, distance) to move; 0 = back to the start).
VYStatus StreamProc(Ptr* dataP, int32_t bytesNeeded, RefConType refCon) {
    // Works on the stream fields that DrawStreamed sets up. The buffer stays at one address; its
    // contents slide, and streamWindowStart tells which part of the data lies at its front.
    auto* g = reinterpret_cast<B*>(refCon);
    const Ptr buffer = g->streamBytes;
    if (dataP != nullptr) {
        if (g->streamFresh) {
            g->streamFresh = false;
            *dataP = buffer;
        }
        Ptr current = *dataP;
        const Ptr end = buffer + g->streamValid;
        // A pointer outside the filled part of the window cannot be placed in the data, so the
        // decompression is stopped instead of reading from a wrong place.
        if (current < buffer || current > end || bytesNeeded < 0) return kErrCodecAborted;
        g->streamPosition = g->streamWindowStart + static_cast<UInt32>(current - buffer);
        // The bytes asked for are already in the window, so the decompressor's pointer is left as
        // it is.
        if (end - current >= bytesNeeded) return kErrNone;
        // The bytes not yet used move to the front and the rest of the window is refilled behind
        // them. With the pointer 30000 into the 32768-byte window, a request for 4000 finds 2768;
        // these move to the front and up to 30000 bytes are read after them.
        const UInt32 tail = static_cast<UInt32>(end - current);
        std::memmove(buffer, current, tail);
        const UInt32 toRead = std::min(kStreamWindow - tail, g->streamToRead);
        g->streamWindowStart = g->streamPosition;
        g->streamValid = tail;
        if (toRead > 0) {
            g->streamValid = kStreamWindow;
            // The read goes through the target, so an exporter that overrides input reading also
            // feeds this stream. It starts right after the tail that was kept. An end-of-data
            // answer is accepted, as the last read may come up short.
            const VYStatus err = GraphicsExportReadInputData(g->target, buffer + tail, g->streamPosition + tail, toRead);
            if (err != kErrNone && err != kErrEOF) return err;
            g->streamToRead -= toRead;
        }
        *dataP = buffer;
        g->streamPosition = g->streamWindowStart;
        return kErrNone;
    }
    // Distance 0 is the request to go back to the start; other distances, forwards or backwards,
    // count from the current position.
    const SInt64 to = bytesNeeded == 0 ? 0 : SInt64{g->streamPosition} + bytesNeeded;
    // Before the data's first byte or past its end: nothing is read.
    if (to < 0 || to > SInt64{g->streamTotal}) return kErrCodecAborted;
    const auto at = static_cast<UInt32>(to);
    VYStatus err = kErrNone;
    // The new place is already in the window. With the window starting at 1000 and a move to 1500,
    // the first 500 bytes are dropped, the rest slides down and nothing is read.
    if (at >= g->streamWindowStart && at < g->streamWindowStart + g->streamValid) {
        const UInt32 drop = at - g->streamWindowStart;
        std::memmove(buffer, buffer + drop, g->streamValid - drop);
        g->streamValid -= drop;
        g->streamWindowStart = at;
    } else {
        g->streamWindowStart = at;
        g->streamValid = kStreamWindow;
        g->streamToRead = g->streamTotal - at;
        // Cleared first, so that past a short read the window holds zeros and not bytes from an
        // earlier place in the data.
        std::memset(buffer, 0, kStreamWindow);
        err = GraphicsExportReadInputData(g->target, buffer, at, kStreamWindow);
        if (err == kErrEOF) err = kErrNone;
    }
    g->streamPosition = g->streamWindowStart;
    // The decompressor's old pointer means nothing after the contents have moved, so the next load
    // hands out the front of the buffer.
    g->streamFresh = true;
    return err;
}

// Decompresses data of size bytes described by desc (its data size set to size), mapping srcRect of the
// image onto dstRect of pm.
VYStatus Decompress(Ptr data, ImageDescriptionHandle desc, UInt32 size, PixMapHandle pm, const Rect* srcRect,
                    const Rect* dstRect, UInt32 bufferSize, ICMDataProcRecord* proc) {
    // The caller's description is changed in place; its fields are big-endian, hence the store
    // macro. BaseDrawInputImage passes a copy, so the stored input description is not touched.
    StoreBE32(*desc + kIDDataSize, size);
    MatrixRecord matrix{};
    RectMatrix(&matrix, srcRect, dstRect);
    // The whole image is asked for as no source rectangle (some decompressors take only that).
    const Rect whole{0, 0, static_cast<SInt16>(LoadBE16(*desc + kIDHeight)), static_cast<SInt16>(LoadBE16(*desc + kIDWidth))};
    const Rect* source = EqualRect(srcRect, &whole) ? nullptr : srcRect;
    return FDecompressImage(data, desc, pm, source, &matrix, kSrcCopyMode, nullptr, nullptr, nullptr, kDrawAccuracy,
                            AnyCodec(), static_cast<int32_t>(bufferSize), proc, nullptr);
}

VYStatus DrawStreamed(B* g, ImageDescriptionHandle desc, PixMapHandle pm, const Rect* srcRect, const Rect* dstRect) {
    // Made at the first streamed draw and used again by later ones, up to Close.
    if (g->streamBuffer == nullptr) {
        g->streamBuffer = NewHandleClear(kStreamWindow);
        if (g->streamBuffer == nullptr) return MemErrorOr(kErrMemFull);
    }
    // StreamProc keeps using the plain pointer across calls, so the handle must not move. The
    // unlock is in BaseDrawInputImage, which covers the early returns here too.
    HLock(g->streamBuffer);
    g->streamBytes = *g->streamBuffer;
    std::memset(g->streamBytes, 0, kStreamWindow);
    VYStatus err = GraphicsExportReadInputData(g->target, g->streamBytes, 0, kStreamWindow);
    if (err != kErrNone && err != kErrEOF) return err;
    // Makes the size be asked of the handler again, in case the data has changed since the last
    // draw.
    g->inputFileSize = kAllOnes;
    if ((err = GraphicsExportGetInputDataSize(g->target, &g->streamTotal))) return err;
    // No data at all (an offset at or past its end): nothing to draw.
    if (g->streamTotal == 0) return kErrParam;
    g->streamValid = kStreamWindow;
    g->streamFresh = false;
    g->streamWindowStart = g->streamPosition = 0;
    g->streamToRead = g->streamTotal;
    // The record lives on the stack, which suffices because the decompression is finished when
    // Decompress returns.
    ICMDataProcRecord proc{&StreamProc, reinterpret_cast<RefConType>(g)};
    return Decompress(g->streamBytes, desc, g->streamTotal, pm, srcRect, dstRect, kStreamWindow, &proc);
}

// Draws with the caller's importer by lending it this port, a clip and a changed matrix, and then
// giving it back its own. If one of its present settings cannot be read, nothing is changed and
// nothing is drawn.
VYStatus DrawImporter(B* g, CGrafPtr gw, GDHandle gd, const Rect* srcRect, const Rect* dstRect) {
    ComponentInstance importer = g->inputImporter;
    RgnHandle region = NewRgn();
    if (region == nullptr) return MemErrorOr(kErrMemFull);
    RectRgn(region, dstRect);
    SetGWorld(gw, gd);
    // Clears the destination, so that places the importer does not paint show the background and
    // not old pixels.
    EraseRect(dstRect);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    RgnHandle savedClip = nullptr;
    MatrixRecord savedMatrix{};
    VYStatus err = GraphicsImportGetGWorld(importer, &savedPort, &savedDevice);
    if (err == kErrNone) err = GraphicsImportGetClip(importer, &savedClip);
    if (err == kErrNone) err = GraphicsImportGetMatrix(importer, &savedMatrix);
    if (err == kErrNone) {
        MatrixRecord matrix = savedMatrix;
        // Appends the map from source to destination to the importer's own matrix, so a scaling or
        // rotation already set there is kept.
        MapMatrix(&matrix, srcRect, dstRect);
        GraphicsImportSetGWorld(importer, gw, gd);
        GraphicsImportSetClip(importer, region);
        GraphicsImportSetMatrix(importer, &matrix);
        err = GraphicsImportDraw(importer);
        // Runs whether or not the drawing succeeded, because the importer belongs to the caller
        // and may be used again.
        GraphicsImportSetGWorld(importer, savedPort, savedDevice);
        GraphicsImportSetClip(importer, savedClip);
        GraphicsImportSetMatrix(importer, &savedMatrix);
    }
    DisposeRgn(savedClip);
    DisposeRgn(region);
    return err;
}

VYStatus BaseDrawInputImage(B* g, CGrafPtr gw, GDHandle gd, const Rect* srcRect, const Rect* dstRect) {
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // Remembered before anything is drawn, since most branches below make gw the current port. The
    // early returns that follow come before the first change.
    GetGWorld(&savedPort, &savedDevice);
    if (gw == nullptr || dstRect == nullptr) return kErrParam;
    PixMapHandle pm = GetPortPixMap(gw);
    ImageDescriptionHandle desc = nullptr;
    VYStatus err = GraphicsExportGetInputImageDescription(g->target, &desc);
    if (err) return err;
    Rect source{};
    // Has to be noted before srcRect is pointed at the local rectangle: later the two cases look
    // alike, and the Slatework drawing treats them differently.
    const bool noClip = srcRect == nullptr;
    if (srcRect == nullptr) {
        err = GraphicsExportGetInputImageDimensions(g->target, &source);
        srcRect = &source;
    } else {
        source = *srcRect;
    }
    VYStatus drawn = kErrNone;
    // The branches go by kind of input. Data in memory is decompressed directly, data behind
    // another reference is streamed through the window, and the remaining kinds are copied or
    // drawn by their own means.
    if (g->inputPtr != nullptr) {
        const UInt32 size = Remaining(std::min(g->inputPtrSize, g->inputLimit), g->inputOffset);
        // An offset at or past the end leaves nothing to decompress.
        if (size == 0) {
            drawn = kErrParam;
        } else {
            SetGWorld(gw, gd);
            drawn = Decompress(g->inputPtr + g->inputOffset, desc, size, pm, &source, dstRect, size, nullptr);
        }
    } else if (g->inputDataRef != nullptr && g->inputDataRefType == kHandleDataRefType &&
               HandleInRef(g->inputDataRef) != nullptr) {
        Handle h = HandleInRef(g->inputDataRef);
        // The handle is the caller's, so its lock state is saved and restored instead of being
        // simply unlocked afterwards.
        const SInt8 state = HGetState(h);
        HLock(h);
        const auto size = static_cast<UInt32>(GetHandleSize(h));
        SetGWorld(gw, gd);
        drawn = size == 0 ? kErrParam : Decompress(*h, desc, size, pm, &source, dstRect, size, nullptr);
        HSetState(h, state);
    } else if (g->inputDataRef != nullptr) {
        SetGWorld(gw, gd);
        drawn = DrawStreamed(g, desc, pm, &source, dstRect);
    } else if (PixMapHandle from = InputPixMap(g)) {
        const bool locked = LockPixels(from);
        CopyBits(from, pm, &source, dstRect, kSrcCopyMode, nullptr);
        drawn = PWError();
        if (locked && g->inputPixMap != nullptr) UnlockPixels(from);
    } else if (g->inputPicture != nullptr) {
        SetGWorld(gw, gd);
        EraseRect(dstRect);
        RgnHandle clip = NewRgn();
        if (clip == nullptr) {
            drawn = MemErrorOr(kErrMemFull);
        } else {
            // The port's clip is narrowed to the destination for the drawing, because the picture
            // may be mapped larger than it, and is restored below.
            GetPortClipRegion(gw, clip);
            ClipRect(dstRect);
            Rect frame = PictureFrame(g->inputPicture);
            OffsetRect(&frame, static_cast<SInt16>(-frame.left), static_cast<SInt16>(-frame.top));
            // For a picture 100 by 100, a source of its top left 50 by 50 and a destination 200 by
            // 200, the frame grows to 400 by 400. The clip then shows the quarter that was asked
            // for.
            MapRect(&frame, &source, dstRect);
            DrawPicture(g->inputPicture, &frame);
            drawn = PWError();
            SetPortClipRegion(gw, clip);
            DisposeRgn(clip);
        }
    } else if (g->inputImporter != nullptr) {
        drawn = DrawImporter(g, gw, gd, &source, dstRect);
    } else if (g->inputZGImage != nullptr) {
        drawn = DrawZGImageIntoGWorld(g->inputZGImage, gw, &source, dstRect, noClip);
    } else if (g->inputZGBitmapContext != nullptr) {
        drawn = DrawZGBitmapContext(g->inputZGBitmapContext, gw, &source, dstRect, noClip);
    } else {
        drawn = kErrParam;
    }
    // All drawing branches meet here, so the port and device are restored after a failed draw as
    // well.
    SetGWorld(savedPort, savedDevice);
    // Pairs with the lock in DrawStreamed, and lets the buffer move again between draws.
    if (g->streamBuffer != nullptr) HUnlock(g->streamBuffer);
    g->inputFileSize = kAllOnes;
    DisposeHandle(desc);
    // A drawing error goes first; otherwise a failure to learn the input's dimensions is reported.
    return drawn != kErrNone ? drawn : err;
}

// ---- The output --------------------------------------------------------------------------------------

VYStatus BaseSetOutputDataReference(B* g, Handle dataRef, OSType type) {
    if (dataRef == nullptr || type == 0) return kErrParam;
    // The old output is closed and its reference released before the new one is copied in. Mark,
    // offset, maximum size and truncation then return to their defaults, so a caller sets them
    // after the output.
    DropOutput(g);
    if (VYStatus err = CopyHandle(dataRef, &g->outputDataRef)) return err;
    g->outputMark = 0;
    g->outputOffset = 0;
    g->outputMaxSize = kAllOnes;
    g->outputTruncate = true;
    g->outputDataRefType = type;
    Component handler = GetDataHandler(g->outputDataRef, type, kDataHCanWrite);
    if (handler == nullptr) return kErrCantFindHandler;
    if (VYStatus err = OpenAComponent(handler, &g->outputDataHandler)) {
        g->outputDataHandler = nullptr;
        return err;
    }
    const VYStatus err = DataHSetDataRef(g->outputDataHandler, g->outputDataRef);
    // The reference may name a file that does not exist yet. That is accepted here, because
    // OpenOutputForWrite creates the file at the first write.
    if (err != kErrNone && err != kErrCouldNotResolveDataRef) return err;
    g->outputOpenForWrite = g->outputOpenForRead = false;
    return kErrNone;
}

// A type of 0 means that no output has been set. The reference comes back as a copy for the caller
// to dispose of.
VYStatus BaseGetOutputDataReference(B* g, Handle* dataRef, OSType* type) {
    if ((dataRef == nullptr && type == nullptr) || g->outputDataRefType == 0) return kErrParam;
    if (type) *type = g->outputDataRefType;
    if (dataRef == nullptr) return kErrNone;
    return CopyHandle(g->outputDataRef, dataRef);
}

VYStatus BaseSetOutputFile(B* g, const FSSpec* file) {
    if (file == nullptr) return kErrParam;
    AliasHandle alias = nullptr;
    // The file need not exist yet: the alias is made all the same, and the first write creates the file.
    VYStatus made = NewAliasMinimal(file, &alias);
    if (made == kErrFileNotFound && alias != nullptr) made = kErrNone;
    if (made) {
        DisposeHandle(reinterpret_cast<Handle>(alias));
        return made;
    }
    // Goes through the target like the input setters. The reference is copied on arrival, so the
    // alias is disposed of here in either case.
    const VYStatus err =
        GraphicsExportSetOutputDataReference(g->target, reinterpret_cast<Handle>(alias), kAliasDataRefType);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return err;
}

// An output that is not an alias has no file to name and gives kErrParam.
VYStatus BaseGetOutputFile(B* g, FSSpec* file) {
    if (file == nullptr) return kErrParam;
    Handle ref = nullptr;
    OSType type = 0;
    VYStatus err = GraphicsExportGetOutputDataReference(g->target, &ref, &type);
    if (err == kErrNone) {
        if (type == kAliasDataRefType) {
            Boolean changed = false;
            err = ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(ref), file, &changed);
        } else {
            err = kErrParam;
        }
    }
    DisposeHandle(ref);
    return err;
}

// The reference holds the handle's address, so the exported bytes go into the caller's own handle,
// which must stay allocated until the export is over.
VYStatus BaseSetOutputHandle(B* g, Handle h) {
    if (h == nullptr) return kErrParam;
    Handle ref = nullptr;
    if (VYStatus err = HandleRef(h, &ref)) return err;
    const VYStatus err = GraphicsExportSetOutputDataReference(g->target, ref, kHandleDataRefType);
    DisposeHandle(ref);
    return err;
}

// Returns the handle that was set as the output and not a copy; the temporary reference around it
// is disposed of.
VYStatus BaseGetOutputHandle(B* g, Handle* h) {
    if (h == nullptr) return kErrParam;
    Handle ref = nullptr;
    OSType type = 0;
    VYStatus err = GraphicsExportGetOutputDataReference(g->target, &ref, &type);
    if (err == kErrNone) {
        if (type == kHandleDataRefType)
            *h = HandleInRef(ref);
        else
            err = kErrParam;
    }
    DisposeHandle(ref);
    return err;
}

// These are stored and take effect later: truncation and offset when the output is opened by the
// first write, the maximum size at each write.
VYStatus BaseSetOutputOffsetAndMaxSize(B* g, UInt32 offset, UInt32 maxSize, Boolean truncate) {
    g->outputOffset = offset;
    g->outputMaxSize = maxSize;
    g->outputTruncate = truncate != 0;
    return kErrNone;
}

VYStatus BaseGetOutputOffsetAndMaxSize(B* g, UInt32* offset, UInt32* maxSize, Boolean* truncate) {
    if (offset) *offset = g->outputOffset;
    if (maxSize) *maxSize = g->outputMaxSize;
    if (truncate) *truncate = g->outputTruncate;
    return kErrNone;
}

// Asks for the defaults when both fields are still 0, so a type or creator set by the caller is
// not overwritten. If the target has no defaults, the fields stay 0.
void FillTypeFromDefaults(B* g) {
    if (g->outputFileType != 0 || g->outputCreator != 0) return;
    OSType type = 0, creator = 0;
    if (GraphicsExportGetDefaultFileTypeAndCreator(g->target, &type, &creator) == kErrNone) {
        g->outputFileType = type;
        g->outputCreator = creator;
    }
}

// A 0 stands for a value not given. When the type alone is passed and nothing was set before, the
// creator is taken from the target's defaults and the type from the caller.
VYStatus BaseSetOutputFileTypeAndCreator(B* g, OSType type, OSType creator) {
    if (type == 0 && creator == 0) return kErrParam;
    if (type == 0 || creator == 0) FillTypeFromDefaults(g);
    if (type != 0) g->outputFileType = type;
    if (creator != 0) g->outputCreator = creator;
    return kErrNone;
}

// Fills in the defaults first, so a caller that has set nothing still gets the format's own type
// and creator.
VYStatus BaseGetOutputFileTypeAndCreator(B* g, OSType* type, OSType* creator) {
    if (type == nullptr && creator == nullptr) return kErrParam;
    FillTypeFromDefaults(g);
    if (type) *type = g->outputFileType;
    if (creator) *creator = g->outputCreator;
    return kErrNone;
}

// The first write of an export: open (creating the file with its type when it does not exist), or cut an
// existing output at the output offset.
VYStatus OpenOutputForWrite(B* g) {
    // Asked through the target, so that a format exporter may choose them itself.
    OSType type = 0, creator = 0;
    if (VYStatus err = GraphicsExportGetOutputFileTypeAndCreator(g->target, &type, &creator)) return err;
    ComponentInstance dh = g->outputDataHandler;
    VYStatus err = DataHOpenForWrite(dh);
    if (err == kErrFileNotFound) {
        // Tries the call that takes flags and falls back to the older one when the handler does
        // not know it. The data reference was set earlier, so the handler knows which file to
        // create.
        err = DataHCreateFileWithFlags(dh, creator, true, 1);
        if (err == kErrBadComponentSelector) err = DataHCreateFile(dh, creator, true);
        if (err) return err;
        // A handler without file types answers with a bad selector, which is no reason to give up
        // the export.
        err = DataHSetOrvaneOSFileType(dh, type);
        if (err != kErrNone && err != kErrBadComponentSelector) return err;
        if ((err = DataHOpenForWrite(dh))) return err;
    } else if (err) {
        return err;
    } else {
        // With offset 128, the first 128 bytes of an existing output are kept and the rest is cut.
        // The handler takes a signed 32-bit size, hence the check before the cast.
        if (g->outputTruncate) {
            if (g->outputOffset > 0x7FFFFFFF) return kErrEndOfDataReached;
            if ((err = DataHSetFileSize(dh, static_cast<SInt32>(g->outputOffset)))) return err;
        }
        // For an output that already exists, a type that cannot be set does not stop the export.
        DataHSetOrvaneOSFileType(dh, type);
    }
    // Set last, so after a failure the next write tries to open again and the end of the export
    // does not close what was not opened.
    g->outputOpenForWrite = true;
    return kErrNone;
}

// Appends at the mark. Writes come through here from the compressor path and from a format
// exporter that passes them on, and they share the one mark.
VYStatus BaseWriteOutputData(B* g, const void* data, UInt32 size) {
    if (g->outputDataHandler == nullptr) return kErrParam;
    if (!g->outputOpenForWrite) {
        if (VYStatus err = OpenOutputForWrite(g)) return err;
    }
    // Summed in 64 bits so that it cannot wrap. With a maximum of 1000 and the mark at 900, a
    // write of 200 would reach 1100; it is refused whole and no part of it is written.
    const UInt64 mark = UInt64{g->outputMark} + size;
    if (mark > g->outputMaxSize) return kErrEndOfDataReached;
    const UInt64 at = UInt64{g->outputOffset} + g->outputMark;
    if (at + size > kAllOnes || size > 0x7FFFFFFF) return kErrEndOfDataReached;
    VYStatus err = kErrNone;
    // A write that ends within the signed 32-bit range uses the plain call; one that ends beyond
    // it needs the call with a 64-bit position.
    if (at + size <= 0x7FFFFFFF) {
        err = DataHWrite(g->outputDataHandler, static_cast<Ptr>(const_cast<void*>(data)), static_cast<SInt32>(at),
                         static_cast<SInt32>(size), nullptr, 0);
    } else {
        const wide where = Int64ToWide(static_cast<int64_t>(at));
        err = DataHWrite64(g->outputDataHandler, static_cast<Ptr>(const_cast<void*>(data)), &where,
                           static_cast<SInt32>(size), nullptr, 0);
    }
    // A failed write leaves the mark where it was.
    if (err == kErrNone) g->outputMark = static_cast<UInt32>(mark);
    return err;
}

// Moves the place of the next write without touching the output, so a format can go back and fill
// in a header. The value is not checked here; the write checks it.
VYStatus BaseSetOutputMark(B* g, UInt32 mark) {
    g->outputMark = mark;
    return kErrNone;
}

VYStatus BaseGetOutputMark(B* g, UInt32* mark) {
    if (mark == nullptr) return kErrParam;
    *mark = g->outputMark;
    return kErrNone;
}

// dataOffset counts from the output offset, and the mark is neither used nor moved. The handler is
// opened for reading at the first call and stays open until the export ends or the output is
// dropped.
VYStatus BaseReadOutputData(B* g, void* data, UInt32 dataOffset, UInt32 size) {
    if (g->outputDataHandler == nullptr || data == nullptr) return kErrParam;
    if (!g->outputOpenForRead) {
        if (VYStatus err = DataHOpenForRead(g->outputDataHandler)) return err;
        g->outputOpenForRead = true;
    }
    if (UInt64{dataOffset} + size > g->outputMaxSize) return kErrEndOfDataReached;
    const UInt64 at = UInt64{g->outputOffset} + dataOffset;
    // Reads take a signed 32-bit position, so output beyond that range can be written but not read
    // back here.
    if (at + size > 0x7FFFFFFF) return kErrEndOfDataReached;
    return DataHScheduleData(g->outputDataHandler, static_cast<Ptr>(data), static_cast<SInt32>(at),
                             static_cast<SInt32>(size), 0, nullptr, nullptr);
}


// ---- The compressor path -----------------------------------------------------------------------------

constexpr UInt32 kWorldMemoryFlag = 0x1000;

// The parts of a settings container that the compressor path uses. The flags tell an absent limit
// or resolution from one given as 0.
struct CompressorSettings {
    OSType codecType = 0;
    // A small number that picks a compressor by rule; BaseDoUseCompressor maps values outside -3
    // to 0 to any compressor.
    SInt32 codec = 0;
    SInt16 depth = 0;
    CodecQ quality = 0;
    bool hasLimit = false;
    UInt32 limit = 0;
    bool hasResolution = false;
    Fixed hRes = 0, vRes = 0;
    // Owned: filled in by ReadSettings and disposed of at the end of BaseDoUseCompressor, also
    // when reading stopped halfway.
    Handle codecSettings = nullptr;  // 'copa'
};

// The container must hold a 'vide' atom with an 'sptl' atom inside; without either there is
// nothing to compress with. The 'dasz', 'reso' and 'copa' atoms beside 'sptl' are optional.
VYStatus ReadSettings(VYAtomContainer settings, CompressorSettings* s) {
    if (settings == nullptr) return kErrParam;
    const VYAtom video = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
    if (video == 0) return kErrParam;
    const VYAtom spatial = VYFindChildByID(settings, video, FourCC("sptl"), 1, nullptr);
    if (spatial == 0) return kErrParam;
    // The 14 bytes of 'sptl' are big-endian: type in 4, compressor choice in 4, depth in 2 and
    // quality in 4. The buffer is used again for the smaller atoms once these values are taken
    // out.
    UInt8 b[14];
    if (VYStatus err = VYCopyAtomDataToPtr(settings, spatial, false, 14, b, nullptr)) return err;
    s->codecType = LoadBE32(b);
    s->codec = static_cast<SInt32>(LoadBE32(b + 4));
    s->depth = static_cast<SInt16>(LoadBE16(b + 8));
    s->quality = LoadBE32(b + 10);
    if (VYAtom a = VYFindChildByID(settings, video, FourCC("dasz"), 1, nullptr)) {
        if (VYStatus err = VYCopyAtomDataToPtr(settings, a, false, 4, b, nullptr)) return err;
        s->hasLimit = true;
        s->limit = LoadBE32(b);
    }
    if (VYAtom a = VYFindChildByID(settings, video, FourCC("reso"), 1, nullptr)) {
        if (VYStatus err = VYCopyAtomDataToPtr(settings, a, false, 8, b, nullptr)) return err;
        s->hasResolution = true;
        s->hRes = static_cast<Fixed>(LoadBE32(b));
        s->vRes = static_cast<Fixed>(LoadBE32(b + 4));
    }
    if (VYAtom a = VYFindChildByID(settings, video, FourCC("copa"), 1, nullptr)) {
        // Starts as an empty handle, which the copy then sizes to the atom's data.
        s->codecSettings = NewHandle(0);
        if (s->codecSettings == nullptr) return MemErrorOr(kErrMemFull);
        if (VYStatus err = VYCopyAtomDataToHandle(settings, a, s->codecSettings)) return err;
    }
    return kErrNone;
}

// The source pixel map of the compressor path, by input kind: a borrowed one, or a world made and drawn here.
struct Source {
    // Either a map that belongs to the caller, whose changes are undone, or one inside a world
    // made here, which is disposed of. BaseDoUseCompressor does both after the compression.
    PixMapHandle pm = nullptr;
    GWorldPtr world = nullptr;  // made here
    bool borrowed = false;
    bool lockedHere = false;
    // Says that savedH and savedV hold the caller's resolution and have to be put back.
    bool resolutionReplaced = false;
    Fixed savedH = 0, savedV = 0;
};

void SetResolution(PixMapHandle pm, Fixed h, Fixed v) {
    (**pm).hRes = h;
    (**pm).vRes = v;
}

// Sets src field by field as it goes, so the caller can clean up after a failure at whatever
// point. It changes the current port, which the caller also restores.
VYStatus MakeSource(B* g, const CompressorSettings& s, SInt32 depth, Source* src) {
    if (PixMapHandle pm = InputPixMap(g)) {
        src->pm = pm;
        src->borrowed = true;
        src->lockedHere = LockPixels(pm);
        // The compressor takes the resolution from the pixel map, so the one asked for is written
        // into the caller's own map for the length of the compression. The old values are saved
        // first.
        if (s.hasResolution) {
            src->savedH = (**pm).hRes;
            src->savedV = (**pm).vRes;
            src->resolutionReplaced = true;
            SetResolution(pm, s.hRes, s.vRes);
        }
        return kErrNone;
    }
    if (g->inputPicture != nullptr || g->inputImporter != nullptr) {
        Rect r{};
        if (g->inputPicture != nullptr) {
            r = PictureFrame(g->inputPicture);
            OffsetRect(&r, static_cast<SInt16>(-r.left), static_cast<SInt16>(-r.top));
        } else if (VYStatus err = GraphicsImportGetDestRect(g->inputImporter, &r)) {
            return err;
        }
        CTabHandle table = nullptr;
        // Depths from 33 to 40 are grey codes: 40 takes the grey colour table of that ID and
        // becomes a world of 40 - 32 = 8 bits per pixel.
        if (depth > 32 && depth <= 40) {
            table = GetCTable(static_cast<int16_t>(depth));
            depth -= 32;
        }
        // Importers draw into 32-bit worlds among the direct depths: a 24-bit image is drawn into one, and
        // the compressor takes it at the depth it was asked for.
        if (depth == 24) depth = 32;
        VYStatus err = VYNewGWorld(&src->world, static_cast<OSType>(depth), &r, table, nullptr, kWorldMemoryFlag);
        // The table was needed to make the world; the local copy is freed whether or not that
        // succeeded.
        if (table != nullptr) DisposeCTable(table);
        if (err) return err;
        src->pm = GetGWorldPixMap(src->world);
        LockPixels(src->pm);
        Fixed h = 0x00480000, v = 0x00480000;
        // The settings come first, then the picture's own header or the importer's description,
        // and 72 dpi when none of them says.
        if (s.hasResolution) {
            h = s.hRes;
            v = s.vRes;
        } else if (g->inputPicture != nullptr) {
            PictureResolution(g->inputPicture, &h, &v);
        } else {
            ImageDescriptionHandle d = nullptr;
            if (GraphicsImportGetImageDescription(g->inputImporter, &d) == kErrNone) {
                h = static_cast<Fixed>(LoadBE32(*d + kIDHRes));
                v = static_cast<Fixed>(LoadBE32(*d + kIDVRes));
            }
            DisposeHandle(d);
        }
        SetResolution(src->pm, h, v);
        SetGWorld(reinterpret_cast<CGrafPtr>(src->world), nullptr);
        // The new world is cleared, so parts the picture or importer leaves open come out as
        // background.
        EraseRect(&r);
        if (g->inputPicture != nullptr) {
            DrawPicture(g->inputPicture, &r);
            return PWError();
        }
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GraphicsImportGetGWorld(g->inputImporter, &port, &device);
        // The importer is pointed at the new world for one draw and then back at its own port,
        // even when the draw fails.
        GraphicsImportSetGWorld(g->inputImporter, reinterpret_cast<CGrafPtr>(src->world), nullptr);
        err = GraphicsImportDraw(g->inputImporter);
        GraphicsImportSetGWorld(g->inputImporter, port, device);
        return err;
    }
    if (g->inputZGImage != nullptr || g->inputZGBitmapContext != nullptr) {
        Rect r{};
        if (VYStatus err = GraphicsExportGetInputImageDimensions(g->target, &r)) return err;
        OSType format = 0;
        bool direct = false;
        if (g->inputZGImage != nullptr)
            format = static_cast<OSType>(ZGImageDepth(g->inputZGImage));
        else
            ZGBitmapContextDepth(g->inputZGBitmapContext, &format, &direct);
        if (direct) {
            // A world over the context's own bytes: nothing is copied or drawn.
            ZGContextRef context = g->inputZGBitmapContext;
            const size_t rowBytes = ZGBitmapContextGetBytesPerRow(context);
            // The world is told its row length as a signed 32-bit number, so a longer row is
            // refused before the cast.
            if (rowBytes > 0x7FFFFFFF) return kErrParam;
            // The world borrows the context's memory. The context is held by the input's
            // reference, so the bytes stay in place until the compression is done and the world is
            // disposed of.
            if (VYStatus err = VYNewGWorldFromPtr(&src->world, format, &r, nullptr, nullptr, 0,
                                                  static_cast<Ptr>(ZGBitmapContextGetData(context)),
                                                  static_cast<int32_t>(rowBytes)))
                return err;
            src->pm = GetGWorldPixMap(src->world);
            if (s.hasResolution) SetResolution(src->pm, s.hRes, s.vRes);
            return kErrNone;
        }
        // Drawn: grey into an 8-bit grey world, colour into a 32-bit one (the still compressors take neither
        // three-byte nor reordered worlds, and the image is drawn whatever world it goes into).
        if (format != k8IndexedGrayPixelFormat) format = k32ARGBPixelFormat;
        if (VYStatus err = VYNewGWorld(&src->world, format, &r, nullptr, nullptr, kWorldMemoryFlag)) return err;
        src->pm = GetGWorldPixMap(src->world);
        LockPixels(src->pm);
        SetGWorld(reinterpret_cast<CGrafPtr>(src->world), nullptr);
        // No source rectangle means the whole image. The request goes through the target and so
        // comes back to BaseDrawInputImage unless a layered component answers it.
        const VYStatus err =
            GraphicsExportDrawInputImage(g->target, reinterpret_cast<CGrafPtr>(src->world), nullptr, nullptr, &r);
        if (err == kErrNone && s.hasResolution) SetResolution(src->pm, s.hRes, s.vRes);
        return err;
    }
    // What remains are the pointer and data reference inputs. Their description shapes the world,
    // and the data is decompressed into it and then compressed anew.
    if (g->inputDescription == nullptr) return kErrParam;
    if (VYStatus err = NewImageGWorld(&src->world, g->inputDescription, kWorldMemoryFlag)) return err;
    src->pm = GetGWorldPixMap(src->world);
    LockPixels(src->pm);
    if (s.hasResolution) SetResolution(src->pm, s.hRes, s.vRes);
    SetGWorld(reinterpret_cast<CGrafPtr>(src->world), nullptr);
    Rect bounds{};
    GetPortBounds(reinterpret_cast<CGrafPtr>(src->world), &bounds);
    return GraphicsExportDrawInputImage(g->target, reinterpret_cast<CGrafPtr>(src->world), nullptr, nullptr, &bounds);
}

// Errors do not return early: each stage runs if err is still clear, and the one block at the end
// frees what the stages made.
VYStatus BaseDoUseCompressor(B* g, void* settingsContainer, ImageDescriptionHandle* outDesc) {
    CompressorSettings s;
    ComponentInstance codec = nullptr;
    Source src;
    Handle buffer = nullptr;
    ImageDescriptionHandle desc = nullptr;
    CompressorComponent compressor = nullptr;
    VYStatus err = ReadSettings(static_cast<VYAtomContainer>(settingsContainer), &s);
    if (err == kErrNone) {
        // The field holds a choice (-3 to 0); a 32-bit field cannot name a component here, so any other value
        // is taken as any compressor of the type.
        const CodecComponent choice =
            s.codec >= -3 && s.codec <= 0 ? reinterpret_cast<CodecComponent>(static_cast<intptr_t>(s.codec)) : AnyCodec();
        err = FindCodec(s.codecType, choice, &compressor, nullptr);
        if (err == kErrNone && compressor != nullptr) {
            // The codec's own settings live in an instance, so one is opened here and later used
            // for the compression itself.
            err = OpenAComponent(compressor, &codec);
            if (err == kErrNone && s.codecSettings != nullptr) err = ImageCodecSetSettings(codec, s.codecSettings);
        }
    }
    SInt32 depth = s.depth;
    // Depth 0 in the settings leaves the choice to the input, and an input that reports 0 is
    // treated as 24-bit.
    if (err == kErrNone && depth == 0) {
        err = GraphicsExportGetInputImageDepth(g->target, &depth);
        if (depth == 0) depth = 24;
    }
    if (err == kErrNone) {
        // MakeSource may leave its own world as the current port, so the port is saved around the
        // call; otherwise it would still be current after that world is disposed of.
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&port, &device);
        err = MakeSource(g, s, depth, &src);
        SetGWorld(port, device);
    }
    // The compressors of this host take no depth 0: an 'sptl' depth of 0 reaches them as the input's depth
    // chosen above.
    const SInt16 compressDepth = s.depth != 0 ? s.depth : static_cast<SInt16>(depth);
    if (err == kErrNone) {
        const Rect bounds = (**src.pm).bounds;
        CodecQ quality = s.quality;
        ICMProgressProcRecord progress{g->progressProc, g->progressRefCon};
        // The compressor takes null, the all-ones value or a pointer to a record, and the stored
        // procedure field is turned back into that form.
        ICMProgressProcRecord* progressArg =
            g->progressProc == nullptr ? nullptr
            : reinterpret_cast<uintptr_t>(g->progressProc) == ~uintptr_t{0}
                ? reinterpret_cast<ICMProgressProcRecord*>(~uintptr_t{0})
                : &progress;
        // The size is asked of the component; the compression runs on the instance given the settings.
        const auto instance = codec != nullptr ? reinterpret_cast<CompressorComponent>(codec) : compressor;
        // With a size limit, the image is compressed again at a quality lower by 32, say 512 then
        // 480, until it fits. After 32 repeats, or once the quality is below 32, the last result
        // is written even if it is over the limit.
        for (int retries = 32;;) {
            int32_t maximum = 0;
            if ((err = GetMaxCompressionSize(src.pm, &bounds, compressDepth, quality, s.codecType, compressor, &maximum)))
                break;
            // A buffer that is too small is replaced instead of grown, as its old contents are of
            // no use. One that is large enough is kept for this and later exports.
            if (g->compressBuffer != nullptr && GetHandleSize(g->compressBuffer) < maximum) {
                DisposeHandle(g->compressBuffer);
                g->compressBuffer = nullptr;
            }
            if (g->compressBuffer == nullptr && (g->compressBuffer = NewHandle(maximum)) == nullptr) {
                err = MemErrorOr(kErrMemFull);
                break;
            }
            buffer = g->compressBuffer;
            // Made in the first round and filled again by each further compression.
            if (desc == nullptr && (desc = NewHandleClear(kImageDescriptionFixedSize)) == nullptr) {
                err = MemErrorOr(kErrMemFull);
                break;
            }
            HLock(buffer);
            if ((err = FCompressImage(src.pm, &bounds, compressDepth, quality, s.codecType, instance, nullptr, 0, 0,
                                      nullptr, progressArg, desc, *buffer)))
                break;
            // The compressor leaves the size of its result in the description, which is
            // big-endian; the buffer itself is sized for the worst case.
            const UInt32 size = LoadBE32(*desc + kIDDataSize);
            if (s.hasLimit && s.limit != 0 && size > s.limit && --retries >= 0 && quality > 31) {
                quality -= 32;
                continue;
            }
            // Written once, after the quality has been settled, so discarded attempts do not reach
            // the output.
            err = GraphicsExportWriteOutputData(g->target, *buffer, size);
            break;
        }
    }
    CloseComponent(codec);
    // A borrowed map goes back to the caller with its own resolution. The description and the data
    // are finished by now, so they keep the resolution asked for.
    if (src.borrowed) {
        if (src.resolutionReplaced) SetResolution(src.pm, src.savedH, src.savedV);
        if (src.lockedHere && g->inputPixMap != nullptr) UnlockPixels(src.pm);
    }
    if (src.world != nullptr) DisposeGWorld(src.world);
    // Unlocked and not disposed of, because the buffer stays with the instance for the next
    // export.
    if (buffer != nullptr) HUnlock(buffer);
    DisposeHandle(s.codecSettings);
    // The caller that asks for the description takes ownership of it; it can be null when an error
    // came before it was made.
    if (outDesc != nullptr)
        *outDesc = desc;
    else
        DisposeHandle(desc);
    return err;
}

// ---- The export driver -------------------------------------------------------------------------------

bool HasInput(const B* g) {
    // The image description is not counted, as it describes the data of a pointer or data
    // reference input and is no source by itself.
    return g->inputPixMap || g->inputGWorld || g->inputPicture || g->inputImporter || g->inputZGImage ||
           g->inputZGBitmapContext || g->inputPtr || g->inputDataRef;
}

// What the colour-profile hand-over changed, to be set back at the end of the export.
struct HandOver {
    // Both flags start false, so an export without a hand-over restores nothing. previousProfile
    // is owned here until the restore and can be null when the exporter had no profile.
    bool flagsChanged = false;
    SInt32 savedFlags = 0;
    bool profileChanged = false;
    Handle previousProfile = nullptr;
};

// Aims to store the importer's colours unconverted, with the importer's profile beside them. Each
// early return leaves importer and exporter as they were found, except where h records a change
// for BaseDoExport to undo.
void HandOverProfile(B* g, bool dontRecompress, HandOver* h) {
    ComponentInstance importer = g->inputImporter;
    if (CallComponentCanDo(importer, kGraphicsImportGetHuelinkProfileSelector) != 1) return;
    if (CallComponentCanDo(g->target, kGraphicsExportSetHuelinkProfileSelect) != 1) return;
    VYHuelinkProfileRef ref = nullptr;
    // A source or destination profile set on the importer means that its colour matching has been
    // arranged already, so the hand-over stays out of it. The reference that comes back is counted
    // and has to be released.
    if (GraphicsImportGetOverrideSourceHuelinkProfileRef(importer, &ref) != kErrNone) return;
    if (ref != nullptr) {
        BKRelease(ref);
        return;
    }
    if (GraphicsImportGetDestinationHuelinkProfileRef(importer, &ref) != kErrNone) return;
    if (ref != nullptr) {
        BKRelease(ref);
        return;
    }
    Handle exporterProfile = nullptr;
    if (GraphicsExportGetHuelinkProfile(g->target, &exporterProfile) != kErrNone) return;
    Handle importerProfile = nullptr;
    const VYStatus got = GraphicsImportGetHuelinkProfile(importer, &importerProfile);
    // An exporter profile equal to the importer's counts as no choice of its own, and the
    // hand-over goes ahead.
    const bool same = got == kErrNone && importerProfile != nullptr && exporterProfile != nullptr &&
                      EqualHandles(exporterProfile, importerProfile);
    DisposeHandle(importerProfile);
    SInt32 flags = 0;
    if (exporterProfile != nullptr && !same) {
        // The exporter keeps its own profile; the importer draws the image as it is when it is not recompressed.
        DisposeHandle(exporterProfile);
        if (dontRecompress && GraphicsImportGetFlags(importer, &flags) == kErrNone &&
            GraphicsImportSetFlags(importer, flags | kVYGraphicsImportNoGammaCorrection |
                                                 kVYGraphicsImportNoColorMatching) == kErrNone) {
            h->flagsChanged = true;
            h->savedFlags = flags;
        }
        return;
    }
    if (GraphicsImportGetFlags(importer, &flags) != kErrNone) {
        DisposeHandle(exporterProfile);
        return;
    }
    // Gamma correction and colour matching are turned off first and the profile is asked for again
    // after that, so that it is the one belonging to the uncorrected pixels.
    GraphicsImportSetFlags(importer, flags | kVYGraphicsImportNoGammaCorrection | kVYGraphicsImportNoColorMatching);
    importerProfile = nullptr;
    // Without a profile to pass on, the correction has to be turned on again, or the image would
    // lose it with nothing in exchange.
    if (GraphicsImportGetHuelinkProfile(importer, &importerProfile) != kErrNone || importerProfile == nullptr) {
        GraphicsImportSetFlags(importer, flags);
        DisposeHandle(importerProfile);
        DisposeHandle(exporterProfile);
        return;
    }
    const VYStatus installed = GraphicsExportSetHuelinkProfile(g->target, importerProfile);
    DisposeHandle(importerProfile);
    if (installed != kErrNone) {
        GraphicsImportSetFlags(importer, flags);
        // The exporter may have been left half changed, so its former profile is put back along
        // with the importer's flags.
        GraphicsExportSetHuelinkProfile(g->target, exporterProfile);
        DisposeHandle(exporterProfile);
        return;
    }
    h->flagsChanged = true;
    h->savedFlags = flags;
    h->profileChanged = true;
    // Ownership of the old profile moves into h; BaseDoExport restores it and then disposes of it.
    h->previousProfile = exporterProfile;
}

// Tries the three ways in order: copying the compressed data, an image compressor, the format's
// own code. A target that does not know a question counts as answering no, while other errors end
// the export. The container stays with the caller, which disposes of it also after an error.
VYStatus RunPaths(B* g, bool dontRecompress, VYAtomContainer* settings) {
    if (dontRecompress) {
        Boolean can = false;
        const VYStatus err = GraphicsExportCanTranscode(g->target, &can);
        if (err != kErrNone && err != kErrBadComponentSelector) return err;
        if (err == kErrNone && can) return GraphicsExportDoTranscode(g->target);
    }
    Boolean can = false;
    const VYStatus err = GraphicsExportCanUseCompressor(g->target, &can, settings);
    if (err == kErrBadComponentSelector) return GraphicsExportDoStandaloneExport(g->target);
    if (err) return err;
    if (can) return GraphicsExportDoUseCompressor(g->target, *settings, nullptr);
    return GraphicsExportDoStandaloneExport(g->target);
}

VYStatus BaseDoExport(B* g, UInt32* actualSizeWritten) {
    // Without a source or a destination nothing is started, so there is no state to undo.
    if (!HasInput(g) || g->outputDataRef == nullptr) return kErrParam;
    // Lets CanBeTranscodeSource keep its first answer; the reset to 0 at the end makes the next
    // export ask again.
    g->exportState = 1;
    VYAtomContainer settings = nullptr;
    HandOver h;
    VYStatus err = GraphicsExportSetOutputMark(g->target, 0);
    if (err == kErrNone) {
        // Starts as true, so an exporter that does not answer the question still gets the chance
        // to transcode.
        Boolean dontRecompress = true;
        GraphicsExportGetDontRecompress(g->target, &dontRecompress);
        // The base has no transcode routine of its own. Unless a component above it implements
        // one, that way is ruled out before it is tried.
        if (CallComponentCanDo(g->target, kGraphicsExportDoTranscodeSelect) != 1) dontRecompress = false;
        if (g->inputImporter != nullptr) HandOverProfile(g, dontRecompress != 0, &h);
        err = RunPaths(g, dontRecompress != 0, &settings);
    }
    // The size is the mark where the export stopped. It is given after a failed export too, and an
    // exporter that moved the mark back must have returned it to the end.
    if (actualSizeWritten != nullptr) GraphicsExportGetOutputMark(g->target, actualSizeWritten);
    VYDisposeAtomContainer(settings);
    // The modes are closed but the handler stays open, so another export can follow on the same
    // output. Its first write opens the output again, and cuts it again if truncation is set.
    if (g->outputDataHandler != nullptr) {
        if (g->outputOpenForWrite) DataHCloseForWrite(g->outputDataHandler);
        if (g->outputOpenForRead) DataHCloseForRead(g->outputDataHandler);
    }
    g->outputOpenForWrite = g->outputOpenForRead = false;
    // Importer flags and exporter profile are put back whether or not the export succeeded, since
    // both components may be used again by their owners.
    if (h.flagsChanged) GraphicsImportSetFlags(g->inputImporter, h.savedFlags);
    if (h.profileChanged) {
        GraphicsExportSetHuelinkProfile(g->target, h.previousProfile);
        DisposeHandle(h.previousProfile);
    }
    g->exportState = 0;
    return err;
}

// The base answers neither DoTranscode nor DoStandaloneExport, although RunPaths calls them on the
// target, so the format exporter above has to supply what it needs of them. The default file type
// and the colour profile calls are likewise left to it.
constexpr SelectorEntry kBaseSelectors[] = {
    ROW(ComponentTarget, BaseTarget),
    ROW(ComponentVersion, BaseVersion),
    CANDO,
    ROW(ComponentClose, BaseClose),
    ROW(ComponentOpen, BaseOpen),
    ROW(GraphicsExportDoExport, BaseDoExport),
    ROW(GraphicsExportCanTranscode, BaseCanTranscode),
    ROW(GraphicsExportCanUseCompressor, BaseCanUseCompressor),
    ROW(GraphicsExportDoUseCompressor, BaseDoUseCompressor),
    ROW(GraphicsExportSetSettingsFromAtomContainer, BaseSetSettings),
    ROW(GraphicsExportGetSettingsAsAtomContainer, BaseGetSettings),
    ROW(GraphicsExportGetSettingsAsText, BaseGetSettingsAsText),
    ROW(GraphicsExportSetProgressProc, BaseSetProgressProc),
    ROW(GraphicsExportGetProgressProc, BaseGetProgressProc),
    ROW(GraphicsExportSetInputDataReference, BaseSetInputDataReference),
    ROW(GraphicsExportGetInputDataReference, BaseGetInputDataReference),
    ROW(GraphicsExportSetInputFile, BaseSetInputFile),
    ROW(GraphicsExportGetInputFile, BaseGetInputFile),
    ROW(GraphicsExportSetInputHandle, BaseSetInputHandle),
    ROW(GraphicsExportGetInputHandle, BaseGetInputHandle),
    ROW(GraphicsExportSetInputPtr, BaseSetInputPtr),
    ROW(GraphicsExportGetInputPtr, BaseGetInputPtr),
    ROW(GraphicsExportSetInputGraphicsImporter, (SetReference<&B::inputImporter, ComponentInstance>)),
    ROW(GraphicsExportGetInputGraphicsImporter, (GetReference<&B::inputImporter, ComponentInstance>)),
    ROW(GraphicsExportSetInputPicture, (SetReference<&B::inputPicture, PicHandle>)),
    ROW(GraphicsExportGetInputPicture, (GetReference<&B::inputPicture, PicHandle>)),
    ROW(GraphicsExportSetInputGWorld, (SetReference<&B::inputGWorld, GWorldPtr>)),
    ROW(GraphicsExportGetInputGWorld, (GetReference<&B::inputGWorld, GWorldPtr>)),
    ROW(GraphicsExportSetInputPixmap, (SetReference<&B::inputPixMap, PixMapHandle>)),
    ROW(GraphicsExportGetInputPixmap, (GetReference<&B::inputPixMap, PixMapHandle>)),
    ROW(GraphicsExportSetInputOffsetAndLimit, BaseSetInputOffsetAndLimit),
    ROW(GraphicsExportGetInputOffsetAndLimit, BaseGetInputOffsetAndLimit),
    ROW(GraphicsExportMayExporterReadInputData, BaseMayReadInputData),
    ROW(GraphicsExportGetInputDataSize, BaseGetInputDataSize),
    ROW(GraphicsExportReadInputData, BaseReadInputData),
    ROW(GraphicsExportGetInputImageDescription, BaseGetInputImageDescription),
    ROW(GraphicsExportGetInputImageDimensions, BaseGetInputImageDimensions),
    ROW(GraphicsExportGetInputImageDepth, BaseGetInputImageDepth),
    ROW(GraphicsExportDrawInputImage, BaseDrawInputImage),
    ROW(GraphicsExportSetOutputDataReference, BaseSetOutputDataReference),
    ROW(GraphicsExportGetOutputDataReference, BaseGetOutputDataReference),
    ROW(GraphicsExportSetOutputFile, BaseSetOutputFile),
    ROW(GraphicsExportGetOutputFile, BaseGetOutputFile),
    ROW(GraphicsExportSetOutputHandle, BaseSetOutputHandle),
    ROW(GraphicsExportGetOutputHandle, BaseGetOutputHandle),
    ROW(GraphicsExportSetOutputOffsetAndMaxSize, BaseSetOutputOffsetAndMaxSize),
    ROW(GraphicsExportGetOutputOffsetAndMaxSize, BaseGetOutputOffsetAndMaxSize),
    ROW(GraphicsExportSetOutputFileTypeAndCreator, BaseSetOutputFileTypeAndCreator),
    ROW(GraphicsExportGetOutputFileTypeAndCreator, BaseGetOutputFileTypeAndCreator),
    ROW(GraphicsExportWriteOutputData, BaseWriteOutputData),
    ROW(GraphicsExportSetOutputMark, BaseSetOutputMark),
    ROW(GraphicsExportGetOutputMark, BaseGetOutputMark),
    ROW(GraphicsExportReadOutputData, BaseReadOutputData),
    ROW(GraphicsExportSetInputZGImage, BaseSetInputZGImage),
    ROW(GraphicsExportGetInputZGImage, (GetReference<&B::inputZGImage, ZGImageRef>)),
    ROW(GraphicsExportSetInputZGBitmapContext, BaseSetInputZGBitmapContext),
    ROW(GraphicsExportGetInputZGBitmapContext, (GetReference<&B::inputZGBitmapContext, ZGContextRef>)),
    ROW(GraphicsExportSetFlags, BaseSetFlags),
    ROW(GraphicsExportGetFlags, BaseGetFlags),
};
constexpr SelectorRange kBaseRanges[] = {{0x56}};
constexpr SelectorTable kBaseTable{kBaseSelectors, 6, kBaseRanges};

VYStatus ExportBaseComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kBaseTable>(params, storage);
}

}  // namespace

// Compile-time data, with no run-time constructor. The base flag in the description sets this
// component apart from the format exporters of the same type.
constinit const ComponentRegistration kGraphicsExportBaseRegistration{
    .description = {kGraphicsExporterComponentType, kGraphicsExportBaseSubType, kVistrelManufacturer,
                    kGraphicsExporterIsBaseExporter, 0},
    .entry = ExportBaseComponentDispatch,
    .name = "Graphics Exporter Base",
    .info = "The input, output and export driver every graphics exporter stands on",
    .version = kVYGraphicsExportBaseVersion,
    .sourceFolder = "export/graphics/base",
};
