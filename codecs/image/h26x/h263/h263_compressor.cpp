// The H.263 compressor: selector table, codec information, dialog and strings, registration,
// dispatch entry and routines. One picture is coded per BandCompress, synchronously. It has no base:
// selectors it does not answer go to an empty delegate slot.
#include "codecs/image/h26x/h263/h263_compressor.h"

#include <cstring>
#include <mutex>

#include "codecs/common/codec_settings.h"
#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/h263/h263_encode.h"
#include "codecs/image/h26x/h263/h263_layers.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/files/resources.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/threads/threads.h"

namespace {

// Open, PreCompress and Close of instances on different threads build, share and release the one
// record of the component (and its tables) under this lock.
std::mutex gSharedLock;

constexpr OSType kYUVU = FourCC("yuvu"), kYUVS = FourCC("yuvs");
constexpr OSType kSettingsRoot = FourCC("sean");
// RequestSettings answers its dialog at most this many rounds; a responder that never ends it cancels.
constexpr int kMostRounds = 10000;

// A coded picture: its size in pixels and the format code that H263_CPreCompress hands to
// InitInstanceGlobals.
struct Picture {
    int32_t width, height, format;
};

// Maps a size setting to its picture. For any other value it returns false and leaves *p
// untouched; the callers then choose by the source or refuse.
bool PictureOf(OSType size, Picture* p) {
    switch (size) {
        case kH263SizeCIF: *p = {352, 288, kH263CIF}; return true;
        case kH263SizeQCIF: *p = {176, 144, kH263QCIF}; return true;
        case kH263SizeSubQCIF: *p = {128, 96, kH263SubQCIF}; return true;
        default: return false;
    }
}

// Picks the smallest picture that holds the source in both directions; one side too large is
// enough to move up. 160 x 120 gives QCIF because of its width, 100 x 100 gives QCIF because of
// its height. Sources beyond CIF also get CIF, so the caller has to arrange the scaling.
Picture PictureForSource(int32_t w, int32_t h) {
    if (w > 176 || h > 144) return {352, 288, kH263CIF};
    if (w > 128 || h > 96) return {176, 144, kH263QCIF};
    return {128, 96, kH263SubQCIF};
}

// The record hangs on the component's refcon, so the first instance creates it and later ones find
// it there. Looking and creating happen under one lock; otherwise two threads opening together
// could each install a record. The tables inside are built later, by H263_CPreCompress.
VYStatus InitShared(H263CompressorGlobals* g) {
    std::lock_guard<std::mutex> lock(gSharedLock);
    auto* shared = reinterpret_cast<H263SharedGlobals*>(GetComponentRefcon(g->self));
    if (!shared) {
        shared = static_cast<H263SharedGlobals*>(MEM_NewSysClear(sizeof(H263SharedGlobals)));
        if (!shared) return kErrMemFull;
        SetComponentRefcon(g->self, reinterpret_cast<RefConType>(shared));
    }
    g->sharedGlobals = shared;
    g->core.shared = &shared->tables;
    return kErrNone;
}

// An instance that already has storage is left alone, so a repeated open does not replace its
// globals. A size setting of 0 means that the picture size follows the source.
VYStatus H263_COpen(H263CompressorGlobals*, ComponentInstance self) {
    if (GetComponentInstanceStorage(self) != nullptr) return kErrNone;
    H263CompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->target = self;
    SInt32 features = 0;
    g->hasVectorUnit = Gestalt(FourCC("ppcf"), &features) == kErrNone && (features & 0x10) ? 1 : 0;
    g->sizeSetting = 0;
    H263InstallStateLayers();
    return InitShared(g);
}

// Releases the shared part first and the instance's own part after it. An error on the way returns
// with the globals still attached to the instance, since they are disposed of last.
VYStatus H263_CClose(H263CompressorGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    {
        std::lock_guard<std::mutex> lock(gSharedLock);
        // A count of 1 means that the closing instance is the last one. The tables go before the
        // record that contains them, and the refcon is zeroed so that the next open creates a new
        // record instead of finding a released one.
        if (g->sharedGlobals && CountComponentInstances(self) == 1) {
            if (VYStatus err = KillSharedTables(&g->sharedGlobals->tables)) return err;
            MEM_Dispose(g->sharedGlobals);
            g->sharedGlobals = nullptr;
            g->core.shared = nullptr;
            SetComponentRefcon(self, 0);
        }
    }
    if (VYStatus err = KillInstanceGlobals(&g->core.instance)) return err;
    if (g->codedPicture) MEM_Dispose(g->codedPicture);
    g->codedPicture = nullptr;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus H263_CVersion(H263CompressorGlobals*) {
    return static_cast<VYStatus>(kH263CodecVersion);
}

// The target starts as the instance itself, set in H263_COpen, and is replaced here by the
// instance the caller names.
VYStatus H263_CTarget(H263CompressorGlobals* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

VYStatus H263_CGetCodecInfo(H263CompressorGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return StillGetCodecInfo(g->self, kH263CodecInfoID, info);
}

// Either result pointer may be null. The time is reported as 0, and the temporal quality is set to
// one fixed value whatever was asked for.
VYStatus H263_CGetCompressionTime(H263CompressorGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ*,
                                  CodecQ* temporalQuality, uint32_t* time) {
    if (time != nullptr) *time = 0;
    if (temporalQuality != nullptr) *temporalQuality = kH263DifferenceQuality;
    return kErrNone;
}

// The bound is that of the picture actually coded: the size setting's, or the one the source
// rectangle selects.
VYStatus H263_CGetMaxCompressionSize(H263CompressorGlobals* g, PixMapHandle, const Rect* rect, int16_t, CodecQ,
                                     int32_t* size) {
    if (size == nullptr || rect == nullptr) return kErrParam;
    const int32_t w = static_cast<int16_t>(rect->right - rect->left);
    const int32_t h = static_cast<int16_t>(rect->bottom - rect->top);
    // A size setting that PictureOf does not know falls back to the source here, while
    // H263_CPreCompress refuses it. The bound is four bytes per pixel: 101376 for QCIF (4 x 176 x
    // 144) and 405504 for CIF.
    Picture p{};
    if (g->sizeSetting == 0 && (w > 352 || h > 288))
        p = {352, 288, kH263CIF};
    else if (!PictureOf(g->sizeSetting, &p))
        p = PictureForSource(w, h);
    *size = 4 * p.width * p.height;
    return kErrNone;
}

// Gives up the processor once while work is counted and then reads the counter again, so work that
// ended during the yield is already reported as done.
VYStatus H263_CBusy(H263CompressorGlobals* g, ImageSequence) {
    if (g->busyCount.load() != 0) VYMLYieldCPU();
    return g->busyCount.load() != 0 ? 1 : 0;
}

// Negotiates the source format and size with the host, then builds the tables and the instance
// state. It has to succeed before H263_CBandCompress, which refuses to work without core.instance.
VYStatus H263_CPreCompress(H263CompressorGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.width < 1 || f.height < 1) return kErrParam;
    CodecCapabilities* caps = p->capabilities;
    const OSType format = p->srcPixMap.pixelFormat;
    // The two 4:2:2 formats are requested as they are. Of the others, 16-bit sources stay at 16
    // bits and every other depth is requested as 32.
    if (format == kYUVS || format == kYUVU)
        p->wantedSourcePixelType = format;
    else
        caps->wantedPixelSize = p->srcPixMap.pixelSize == 16 ? 16 : 32;
    caps->flags = 0;
    const int32_t w = f.width, h = f.height;
    Picture pic{};
    bool scaled = false;
    // A fixed size setting always goes through the scaling path, even when the source already has
    // that size. With the setting 0 only a source larger than CIF does; smaller ones are placed in
    // the picture that holds them.
    if (PictureOf(g->sizeSetting, &pic)) {
        scaled = true;
    } else if (g->sizeSetting == 0) {
        if (w > 352 || h > 288) {
            pic = {352, 288, kH263CIF};
            scaled = true;
        } else {
            pic = PictureForSource(w, h);
        }
    } else {
        return kErrCodecUnsupportedSampling;  // no such picture size
    }
    if (scaled) {
        // Fits the source into the picture and keeps its proportions, first by height, then by
        // width if the result is too wide. 640 x 480 into CIF gives height 288 and width 384; that
        // exceeds 352, so the width becomes 352 and the height 264. Fractions are cut off.
        caps->flags |= kH263ScaledSourceFlag;
        p->requestedBufferHeight = pic.height;
        p->requestedBufferWidth =
            static_cast<int32_t>(static_cast<float>(w) * static_cast<float>(pic.height) / static_cast<float>(h));
        if (p->requestedBufferWidth > pic.width) {
            p->requestedBufferWidth = pic.width;
            p->requestedBufferHeight =
                static_cast<int32_t>(static_cast<float>(h) * static_cast<float>(pic.width) / static_cast<float>(w));
        }
    }
    // 4:2:2 sources are taken as they are only when no scaling is needed.
    if (p->wantedSourcePixelType != 0 && scaled &&
        (p->requestedBufferWidth != w || p->requestedBufferHeight != h)) {
        // Clearing the type withdraws the 4:2:2 request made above, and the host is asked for
        // 16-bit pixels instead. A 176 x 144 source with the QCIF setting does not come here,
        // because its requested size equals its own.
        p->wantedSourcePixelType = 0;
        caps->wantedPixelSize = 16;
    }
    // Minimum and increment are the full picture height, so a frame arrives as one band and is
    // never split.
    caps->bandMin = caps->bandInc = static_cast<int16_t>(pic.height);
    caps->extendWidth = caps->extendHeight = 0;
    caps->time = 0;
    caps->flags |= kH263CompressFlags;
    {
        // The tables belong to all instances, so they are built under the lock. If building fails,
        // the partial tables are released before the error leaves, with the encoder's own
        // out-of-memory code translated for the host.
        std::lock_guard<std::mutex> lock(gSharedLock);
        if (g->core.shared == nullptr) return kErrParam;
        if (VYStatus err = InitSharedTables(g->core.shared, kH26xEncoderMode)) {
            KillSharedTables(g->core.shared);
            return err == kH26xNoMemory ? kErrMemFull : err;
        }
    }
    // Runs outside the lock because this state belongs to one instance. A failure releases what
    // was set up, in the same way as for the tables.
    if (VYStatus err = InitInstanceGlobals(&g->core, pic.width, pic.height, pic.format, 0, 132, p->dataRateParams)) {
        KillInstanceGlobals(&g->core.instance);
        return err == kH26xNoMemory ? kErrMemFull : err;
    }
    // Raises an older description to version 2, stored big-endian. A description already at 2 or
    // above keeps its version.
    if (f.version < 2 && ImageDescriptionValidate(p->imageDescription) == kErrNone)
        StoreBES16(*p->imageDescription + kIDVersion, 2);
    return kErrNone;
}

VYStatus H263_CBandCompress(H263CompressorGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || g->core.instance == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    const PixMap& pm = p->srcPixMap;
    const int32_t kind = pm.pixelFormat == kYUVS ? kH263SourceYUVS : pm.pixelFormat == kYUVU ? kH263SourceYUVU
                                                                                             : kH263SourceRGB;
    const ICMProgressProcRecord progress = p->progressProcRecord;
    // Message 0 opens the progress report and message 2 closes it. There is no return between the
    // two, so a refused source also gets its closing message.
    if (progress.progressProc != nullptr) progress.progressProc(0, 0, progress.progressRefCon);
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm);
    // Bytes per pixel; 0 stands for a depth the encoder does not take and leads to kH263BadSource
    // below.
    const int32_t bpp = pm.pixelSize == 16 ? 2 : pm.pixelSize == 32 ? 4 : pm.pixelSize == 8 ? 1 : 0;
    // The description's size, within the pixel map handed in (a source the host scaled is that large).
    const int32_t width = std::min<int32_t>(f.width, pm.bounds.right - pm.bounds.left);
    const int32_t height = std::min<int32_t>(f.height, pm.bounds.bottom - pm.bounds.top);
    VYStatus status = kErrNone;
    // A row must hold the whole width: 176 pixels of 32 bits need at least 704 bytes. As width and
    // bpp are at least 1 here, the comparison also rejects a zero or negative row length.
    if (bpp == 0 || pm.baseAddr == nullptr || width < 1 || height < 1 || rowBytes < width * bpp) {
        status = kH263BadSource;
    } else {
        InstanceGlobals* ig = g->core.instance;
        const auto* source = reinterpret_cast<const uint8_t*>(pm.baseAddr) + pm.bounds.left * bpp +
                             static_cast<ptrdiff_t>(rowBytes) * pm.bounds.top;
        GOBGlobals* gob = ig->gob;
        // Points the GOB bookkeeping at its own stores and clears the start positions, so that
        // none from the previous frame remain.
        gob->gobStart = gob->gobStartStore;
        std::memset(gob->gobStartStore, 0, sizeof gob->gobStartStore);
        gob->gobHeaderWanted = gob->gobHeaderStore;
        ig->sourceInfo->imageWidth = width;
        ig->sourceInfo->imageHeight = height;
        // The old number has to be saved before the new one overwrites it. If frame 6 follows
        // frame 4, the coder sees 4 as previous and 6 as current; in the reverse order both would
        // be 6.
        ig->sundry->previousFrameNumber = ig->sundry->frameNumber;
        ig->sundry->frameNumber = p->frameNumber;
        int32_t size = 0;
        // The qualities, similarity and completion record go by address into the caller's
        // parameters. The size, 0 until the coder sets it, is written into the description
        // whatever status comes back.
        status = H263CMPR_Compress(g, source, width, height, rowBytes, &p->spatialQuality, &p->temporalQuality, kind,
                                   pm.pixelSize, reinterpret_cast<uint8_t*>(p->data), p->bufferSize,
                                   static_cast<uint32_t>(p->callerFlags), p->dataRateParams, &size, &p->similarity,
                                   &p->completionProcRecord);
        if (ImageDescriptionValidate(p->imageDescription) == kErrNone)
            StoreBES32(*p->imageDescription + kIDDataSize, size);
    }
    if (progress.progressProc != nullptr) progress.progressProc(2, 0, progress.progressRefCon);
    return status;
}

// --- Settings ----------------------------------------------------------------------------------------

bool IsSettingsContainer(Handle settings) {
    // Twenty bytes are the least that contain the 32-bit big-endian type at offset 16. The length
    // is tested first, so a shorter handle is not read past its end.
    return GetHandleSize(settings) >= 20 && LoadBE32(reinterpret_cast<const UInt8*>(*settings) + 16) == kSettingsRoot;
}

// The 'scal' and 'iCyc' atoms (ID 1) of a container, each where present.
void ReadSettings(Handle settings, OSType* size, int32_t* cycling) {
    uint8_t bytes[4];
    // A missing atom, or one that cannot be copied, leaves the caller's variable as it was. The
    // callers therefore load it with the current value beforehand.
    VYAtom atom = VYFindChildByID(settings, kParentAtomIsContainer, kH263SizeSetting, 1, nullptr);
    if (atom && VYCopyAtomDataToPtr(settings, atom, false, 4, bytes, nullptr) == kErrNone) *size = LoadBE32(bytes);
    atom = VYFindChildByID(settings, kParentAtomIsContainer, kH263IntraCycleSetting, 1, nullptr);
    if (atom && VYCopyAtomDataToPtr(settings, atom, false, 4, bytes, nullptr) == kErrNone)
        *cycling = static_cast<int32_t>(LoadBE32(bytes));
}

// Writes both settings as big-endian 32-bit atoms, the form ReadSettings expects. Each step runs
// only if the one before succeeded, and the first error travels with the container to
// HandOverSettings.
VYStatus H263_CGetSettings(H263CompressorGlobals* g, Handle settings) {
    if (settings == nullptr) return kErrParam;
    VYAtomContainer container = nullptr;
    VYStatus err = VYNewAtomContainer(&container);
    uint8_t size[4], cycling[4];
    StoreBE32(size, g->sizeSetting);
    StoreBE32(cycling, static_cast<uint32_t>(g->intraCycling));
    if (err == kErrNone)
        err = VYInsertChild(container, kParentAtomIsContainer, kH263SizeSetting, 1, 0, 4, size, nullptr);
    if (err == kErrNone)
        err = VYInsertChild(container, kParentAtomIsContainer, kH263IntraCycleSetting, 1, 0, 4, cycling, nullptr);
    if (container == nullptr) return err;
    return HandOverSettings(container, settings, err);
}

// The size is stored without a check of its value. One that names no picture shows up later, when
// H263_CPreCompress returns kErrCodecUnsupportedSampling.
VYStatus H263_CSetSettings(H263CompressorGlobals* g, Handle settings) {
    if (settings == nullptr || !IsSettingsContainer(settings)) return kErrParam;
    ReadSettings(settings, &g->sizeSetting, &g->intraCycling);
    return kErrNone;
}

// The standard filter sees the event first. Only what it leaves goes to the caller's own filter,
// which H263_CRequestSettings stores in the window's refcon before the first event; without one
// the event counts as unhandled.
Boolean settingsFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit) {
    if (VYStdDialogFilterProc(dialog, event, itemHit, 0)) return true;
    const auto callers = reinterpret_cast<ModalFilterProcPtr>(GetWRefCon(GetDialogWindow(dialog)));
    return callers ? callers(dialog, event, itemHit) : false;
}

// Redraws all controls from the two values, so that the dialog keeps no state of its own. Items
// without a control are skipped. A size of 0 clears the check box and dims the three radio buttons
// (highlight 255).
void SetControls(DialogRef dialog, OSType size, int32_t cycling) {
    const auto control = [&](SInt16 item) {
        VYControlHandle c = nullptr;
        return GetDialogItemAsControl(dialog, item, &c) == kErrNone ? c : nullptr;
    };
    if (VYControlHandle c = control(3)) SetControlValue(c, size != 0 ? 1 : 0);
    const OSType radios[3] = {kH263SizeCIF, kH263SizeQCIF, kH263SizeSubQCIF};
    for (SInt16 k = 0; k < 3; ++k)
        if (VYControlHandle c = control(static_cast<SInt16>(4 + k))) {
            SetControlValue(c, size == radios[k] ? 1 : 0);
            HiliteControl(c, size == 0 ? 255 : 0);
        }
    if (VYControlHandle c = control(7)) SetControlValue(c, cycling != 0 ? 1 : 0);
}

// Edits copies of the two settings and stores them in the instance only on OK. A settings handle
// of more than 10 bytes supplies the starting values and must be a valid container; a shorter one
// or null starts from the instance. On OK the handle also receives the result.
VYStatus H263_CRequestSettings(H263CompressorGlobals* g, Handle settings, Rect*, ModalFilterProcPtr filterProc) {
    OSType size = g->sizeSetting;
    int32_t cycling = g->intraCycling;
    const SInt16 saved = CurResFile();
    if (settings != nullptr && GetHandleSize(settings) > 10) {
        if (!IsSettingsContainer(settings)) {
            UseResFile(saved);
            return kErrParam;
        }
        ReadSettings(settings, &size, &cycling);
    }
    // The component's resource file has to be open while the dialog is fetched. The file that was
    // current before is restored on every way out.
    const SInt16 file = OpenComponentResFile(g->self);
    DialogRef dialog = VYGetNewDialog(kH263SettingsDialogID, nullptr, reinterpret_cast<WindowRef>(-1), 7);
    if (dialog == nullptr) {
        if (file != kResFileNotOpened) CloseComponentResFile(file);
        UseResFile(saved);
        return kErrMemFull;
    }
    SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(filterProc));
    ShowWindow(GetDialogWindow(dialog));
    SetControls(dialog, size, cycling);
    SInt16 item = 0;
    for (int round = 0;; ++round) {
        ModalDialog(settingsFilterProc, &item);
        // In the last permitted round anything but OK is turned into Cancel, so the loop ends even
        // if no button is ever pressed.
        if (round + 1 >= kMostRounds && item != 1) item = 2;
        if (item == 1 || item == 2) break;
        switch (item) {
            // Ticking the box selects QCIF as the starting choice; unticking returns to 0, the
            // size taken from the source.
            case 3: size = size == 0 ? kH263SizeQCIF : 0; break;
            case 4: size = kH263SizeCIF; break;
            case 5: size = kH263SizeQCIF; break;
            case 6: size = kH263SizeSubQCIF; break;
            case 7: cycling = cycling ? 0 : 1; break;
            default: break;
        }
        if (item >= 3 && item <= 7) SetControls(dialog, size, cycling);
    }
    VYStatus result = kErrNone;
    if (item == 1) {
        g->sizeSetting = size;
        g->intraCycling = cycling;
        if (settings != nullptr) result = static_cast<int16_t>(H263_CGetSettings(g, settings));
    }
    VYCloseDialog(dialog);
    if (file != kResFileNotOpened) CloseComponentResFile(file);
    UseResFile(saved);
    return result;
}

// Builds one line per active setting, each ended by a return character; with neither set the text
// is empty. On success the caller receives the handle; on an error it is disposed of and *text
// stays null.
VYStatus H263_CGetSettingsAsText(H263CompressorGlobals* g, Handle* text) {
    if (text == nullptr) return kErrParam;
    *text = nullptr;
    Handle h = NewHandle(0);
    if (h == nullptr) return MemErrorOr(kErrMemFull);
    static constexpr unsigned char kReturn = 0x0D;
    VYStatus err = kErrNone;
    // The number of the string in kSettingsStrings, counted from 1. A result of 0 leaves out the
    // size line.
    const SInt16 name = g->sizeSetting == kH263SizeCIF      ? 2
                        : g->sizeSetting == kH263SizeQCIF   ? 3
                        : g->sizeSetting == kH263SizeSubQCIF ? 4
                                                             : 0;
    if (name != 0) {
        Str255 line{}, size{};
        err = GetComponentIndString(g->self, line, kH263SettingsStringsID, 1);
        if (err == kErrNone) err = GetComponentIndString(g->self, size, kH263SettingsStringsID, name);
        Handle work = nullptr;
        if (err == kErrNone) err = PtrToHand(line + 1, &work, line[0]);
        // Puts the size name in place of the mark: "Picture size: ^0" becomes "Picture size:
        // QCIF". A negative result may only mean that the mark was not found, so MemError decides
        // whether it is an error.
        if (err == kErrNone && Munger(work, 1, "^0", 2, size + 1, size[0]) < 0 && MemError() != kErrNone)
            err = MemError();
        if (err == kErrNone) err = HandAndHand(work, h);
        if (err == kErrNone) err = PtrAndHand(&kReturn, h, 1);
        if (work) DisposeHandle(work);
    }
    if (err == kErrNone && g->intraCycling != 0) {
        Str255 line{};
        err = GetComponentIndString(g->self, line, kH263SettingsStringsID, 5);
        if (err == kErrNone) err = PtrAndHand(line + 1, h, line[0]);
        if (err == kErrNone) err = PtrAndHand(&kReturn, h, 1);
    }
    if (err != kErrNone) {
        DisposeHandle(h);
        return err;
    }
    *text = h;
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kH263CSelectors[] = {
    ROW(ComponentTarget, H263_CTarget),
    ROW(ComponentVersion, H263_CVersion),
    CANDO,
    ROW(ComponentClose, H263_CClose),
    ROW(ComponentOpen, H263_COpen),
    ROW(ImageCodecGetCodecInfo, H263_CGetCodecInfo),
    ROW(ImageCodecGetCompressionTime, H263_CGetCompressionTime),
    ROW(ImageCodecGetMaxCompressionSize, H263_CGetMaxCompressionSize),
    ROW(ImageCodecPreCompress, H263_CPreCompress),
    ROW(ImageCodecBandCompress, H263_CBandCompress),
    ROW(ImageCodecBusy, H263_CBusy),
    ROW(ImageCodecRequestSettings, H263_CRequestSettings),
    ROW(ImageCodecGetSettings, H263_CGetSettings),
    ROW(ImageCodecSetSettings, H263_CSetSettings),
    ROW(ImageCodecGetSettingsAsText, H263_CGetSettingsAsText),
};
// clang-format on
// -15..-1, range 0 (0x00-0x42), range 1 empty, range 2 (0x200-0x20E); everything else goes to
// the empty delegate slot.
constexpr SelectorRange kH263CRanges[] = {{0x43, kSelectorRefuse}, {0}, {0x0F, kSelectorRefuse}};
constexpr SelectorTable kH263CTable{kH263CSelectors, 15, kH263CRanges};

constexpr auto kH263CompressorInfo = StillCodecInfoRecord({
    .name = "H.263",
    .version = 3,
    .revision = 0x16,
    .decompressFlags = 0,
    .compressFlags = kStillCodecDoes16 | kStillCodecDoes32 | kStillCodecDoesTemporal | kStillCodecDoesRateLimit,
    .formatFlags = kStillCodecDoes32,
});

// Dialog -19127: OK 1, Cancel 2, the fixed-size check box 3, the three sizes 4-6, intra cycling 7.
constexpr auto kDialogItems = [] {
    DialogResourceBytes<256> b;
    b.I16(7);
    // The order of these calls numbers the items from 1. SetControls and the switch in
    // H263_CRequestSettings use those numbers, so moving an item means changing both.
    b.Item(kDialogItemButton, 150, 200, 170, 260, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 150, 120, 170, 180, 0, 0, 1, 0, "Cancel");
    b.Item(kDialogItemCheckBox, 10, 10, 28, 260, 0, 0, 1, 0, "Fixed picture size");
    b.Item(kDialogItemRadioButton, 34, 30, 52, 260, 0, 0, 1, 0, "CIF (352 x 288)");
    b.Item(kDialogItemRadioButton, 56, 30, 74, 260, 0, 0, 1, 0, "QCIF (176 x 144)");
    b.Item(kDialogItemRadioButton, 78, 30, 96, 260, 0, 0, 1, 0, "Sub-QCIF (128 x 96)");
    b.Item(kDialogItemCheckBox, 110, 10, 128, 260, 0, 0, 1, 0, "Intra cycling");
    return b;
}();
constexpr auto kDialog = DialogTemplateBytes(40, 40, 220, 320, kH263SettingsDialogID, "H.263 Options");
// H263_CGetSettingsAsText fetches these by position: 1 is the pattern, 2 to 4 are the sizes, 5 is
// the cycling line. An insertion shifts the numbers it uses.
constexpr const char* kSettingsStrings[] = {"Picture size: ^0", "CIF", "QCIF", "Sub-QCIF", "Intra cycling"};
constexpr ComponentStringListSpec kStringLists[] = {{kH263SettingsStringsID, kSettingsStrings}};

// The dialog template names its item list by kH263SettingsDialogID, so the DITL entry has to carry
// the same ID as the DLOG entry.
constexpr ComponentResourceSpec kH263CompressorResources[] = {
    {kCodecInfoResourceType, kH263CodecInfoID, kH263CompressorInfo.data(), kH263CompressorInfo.size(), true},
    {FourCC("DLOG"), kH263SettingsDialogID, kDialog.bytes.data(), kDialog.size},
    {FourCC("DITL"), kH263SettingsDialogID, kDialogItems.bytes.data(), kDialogItems.size},
};

}  // namespace

// constinit makes the compiler reject any initializer that needs run time, so the record is
// complete before dynamic initialization begins.
constinit const ComponentRegistration kH263CompressorRegistration{
    .description = {kImageCompressorComponentType, kH263CodecSubType, kVistrelManufacturer, 0, 0},
    .entry = H263_CComponentDispatch,
    .name = "H.263",
    .info = "Compresses H.263 pictures",
    .version = kH263CodecVersion,
    .resources = kH263CompressorResources,
    .stringLists = kStringLists,
    .sourceFolder = "codecs/image/h26x/h263",
};

VYStatus H263_CComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kH263CTable, &H263CompressorGlobals::base>(params, storage);
}
