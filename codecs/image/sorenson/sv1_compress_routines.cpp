// The Sorenson Video (SVQ1) compressor's routines: the shared record and encoder tables, PreCompress's
// sequence, BandCompress's conversion and coding, and the settings record with its dialog.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "codecs/image/sorenson/sorenson_codec_info.h"
#include "codecs/image/sorenson/sv1_compressor.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"
#include "host/files/resources.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

// One lock for all instances. A function's static is made on the first call, even when threads
// race for it, so no start-up order matters.
std::mutex& ComponentLock() {
    static std::mutex lock;
    return lock;
}

// Indexed by the kit's result negated, 0 to 6: -1 gives kErrMemFull, -2 kErrCodecBadData and -5
// kErrParam. The order of the entries is therefore fixed.
constexpr VYStatus kStatusOfKit[] = {kErrNone,        kErrMemFull, kErrCodecBadData, kErrCodecNothingToBlit,
                                     kErrCodecNothingToBlit, kErrParam, kErrCodecNothingToBlit};
// RequestSettings answers its dialog at most this many rounds.
constexpr int kMostRounds = 10000;

// The too-large result is tested before the range check, so it keeps its own status wherever its
// value lies. The range check then keeps the negated index inside the seven entries.
VYStatus KitStatus(int32_t r) {
    if (r == kSVResultTooLarge) return kErrCodecAborted;  // the frame does not fit the caller's buffer
    if (r > 0 || r < -6) return kErrParam;
    return kStatusOfKit[-r];
}

// For v of 0 or more and m above 0: Up(241, 4) is 244 / 4 * 4 = 244, and Up(244, 4) stays 244.
int32_t Up(int32_t v, int32_t m) {
    return (v + m - 1) / m * m;
}

// Raised to a multiple of 4, plus the block height less one, down to a multiple of 16.
int32_t PlaneSide(int32_t side) {
    return (side + kSVBlockHeight - 1) / 16 * 16;
}

// Does nothing unless a sequence is open, so PreCompress can call it before every start and Close
// at the end. The flag goes down last, which keeps a second call from freeing the encoder's memory
// twice.
void CloseCompression(SVCGlobals* g) {
    if (!g->compressionOpen) return;
    CompressFrameClose(&g->info);
    FreeEncodeMemory(&g->info);
    g->compressionOpen = false;
}

void FactorySettings(SVCGlobals* g) {
    SetFactoryDefaultStateSettings(g->settings);
}

// A handle's bytes locked for a call, its state put back after.
struct LockedHandle {
    // Members are initialised in the order they are declared, so the state is read before HLock
    // changes it; a handle the caller had already locked stays locked afterwards.
    explicit LockedHandle(Handle h) : handle(h), state(HGetState(h)) { HLock(h); }
    ~LockedHandle() { HSetState(handle, state); }
    uint8_t* Bytes() const { return reinterpret_cast<uint8_t*>(*handle); }
    Handle handle;
    SInt8 state;
};

// The component's resources current for the dialog, the caller's file restored after.
struct ComponentResources {
    // The current file is noted before the component's is opened, because saved is declared ahead
    // of file. If the open fails, file holds kResFileNotOpened and the destructor only puts the
    // saved file back.
    explicit ComponentResources(ComponentInstance self) : saved(CurResFile()), file(OpenComponentResFile(self)) {
        if (file != kResFileNotOpened) UseResFile(file);
    }
    ~ComponentResources() {
        if (file != kResFileNotOpened) CloseComponentResFile(file);
        UseResFile(saved);
    }
    SInt16 saved;
    SInt16 file;
};

// What the dialog's filter reads through the window's reference value.
struct DialogRecord {
    bool appearance;
    uint8_t settings[kSVSettingsSize];
    ModalFilterProcPtr callers;
};

// Sets an item's text from the component's string list.
void SVSetControlString(ComponentInstance self, DialogRef dialog, SInt16 item, SInt16 listID, SInt16 index) {
    // A missing string or control leaves the item with the text from its template; the dialog
    // still runs.
    Str255 text{};
    if (GetComponentIndString(self, text, listID, index) != kErrNone) return;
    VYControlHandle control = nullptr;
    if (GetDialogItemAsControl(dialog, item, &control) == kErrNone && control != nullptr)
        SetControlTitle(control, text);
}

// The standard filter goes first, and the caller's sees only the events it did not take. The
// record is null once RequestSettings has cleared the reference value, and then no caller's filter
// is run.
Boolean SVFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit) {
    if (VYStdDialogFilterProc(dialog, event, itemHit, 0)) return true;
    const auto* record = reinterpret_cast<const DialogRecord*>(GetWRefCon(GetDialogWindow(dialog)));
    return record != nullptr && record->callers != nullptr ? record->callers(dialog, event, itemHit) : false;
}

}  // namespace

VYStatus SVC_Open(SVCGlobals*, ComponentInstance self) {
    SInt32 os = 0;
    // Bit 5 of the answer decides, so 0x20 gives 1; a failed Gestalt gives 0. The setting is
    // global to the kit, and each open stores it again.
    gSVUseTemporaryMemory.store(Gestalt(FourCC("os  "), &os) == kErrNone ? (os >> 5) & 1 : 0);
    SVCGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    {
        std::lock_guard<std::mutex> hold(ComponentLock());
        const RefConType refcon = GetComponentRefcon(self);
        SVCShared* shared = nullptr;
        // A reference value of 0 or 1 means no shared record; SVC_Close leaves 1 after it frees
        // the last one. Larger values are the record's address.
        if (refcon < 2) {
            shared = static_cast<SVCShared*>(SVAllocSharedPtrClearFunc(sizeof(SVCShared)));
            if (shared == nullptr) return kErrMemFull;
            SetComponentRefcon(self, reinterpret_cast<RefConType>(shared));
        } else {
            shared = reinterpret_cast<SVCShared*>(refcon);
        }
        // The count and g->shared are set together, since SVC_Close counts down only when
        // g->shared is set.
        ++shared->users;
        g->shared = shared;
        // A handle whose size is 0 counts as missing: it is disposed of and the resource loaded
        // anew, so later instances do not get an empty record.
        if (shared->codecInfo == nullptr || GetHandleSize(shared->codecInfo) == 0) {
            DisposeHandle(shared->codecInfo);
            shared->codecInfo = nullptr;
            if (VYStatus err = GetComponentResource(self, kCodecInfoResourceType, kSVCCodecInfoID, &shared->codecInfo))
                return err;
        }
    }
    g->settings = reinterpret_cast<uint8_t*>(NewPtrClear(kSVSettingsSize));
    if (g->settings == nullptr) return MemErrorOr(kErrMemFull);
    FactorySettings(g);
    return kErrNone;
}

VYStatus SVC_Close(SVCGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    if (g->shared != nullptr) {
        std::lock_guard<std::mutex> hold(ComponentLock());
        // Only the last instance frees the shared record, under the same lock that Open takes, so
        // no Open can pick up the address while it is being freed.
        if (--g->shared->users <= 0) {
            SVEncTables* tables = g->shared->tables;
            // The global pointer is cleared before the tables go, and only if it still points to
            // these. The exchange works on a local copy because a failed one overwrites its
            // expected value, which must not alter the shared record.
            gSVEncTables.compare_exchange_strong(tables, nullptr);
            EncTablesClose(g->shared->tables);
            DisposeHandle(g->shared->codecInfo);
            SVFreePtrFunc(g->shared);
            SetComponentRefcon(self, 1);
        }
        g->shared = nullptr;
    }
    CloseCompression(g);
    DisposeHandle(g->settingsHandle);
    if (g->settings != nullptr) DisposePtr(reinterpret_cast<Ptr>(g->settings));
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SVC_Version(SVCGlobals*) {
    return static_cast<VYStatus>(kSVCVersion);
}

VYStatus SVC_GetCodecInfo(SVCGlobals* g, CodecInfo* info) {
    if (info == nullptr || g->shared == nullptr) return kErrParam;
    Handle h = g->shared->codecInfo;
    // A handle larger than CodecInfo is accepted and only its first bytes are copied; a shorter
    // one is refused, so the copy cannot read past its end.
    if (h == nullptr || GetHandleSize(h) < static_cast<Size>(sizeof info->bytes)) return kErrParam;
    BlockMoveData(*h, info->bytes, sizeof info->bytes);
    return kErrNone;
}

VYStatus SVC_GetCompressionTime(SVCGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ* spatialQuality,
                                CodecQ* temporalQuality, uint32_t* time) {
    if (time != nullptr) *time = 0;
    if (spatialQuality != nullptr) {
        // Quality in 1024ths is brought to a whole percent and back, showing the caller the step
        // it really gets: 700 gives 70512 >> 10 = 68 percent, then 69682 / 100 = 696.
        const uint32_t percent = std::min<uint32_t>((*spatialQuality * 100 + 512) >> 10, 100);
        *spatialQuality = (percent * 1024 + 50) / 100;
    }
    if (temporalQuality != nullptr) *temporalQuality = 1023;
    return kErrNone;
}

VYStatus SVC_GetMaxCompressionSize(SVCGlobals*, PixMapHandle, const Rect* rect, int16_t, CodecQ, int32_t* size) {
    if (rect == nullptr || size == nullptr) return kErrParam;
    *size = GetMaxFifoSize(rect->right - rect->left, rect->bottom - rect->top);
    return kErrNone;
}

VYStatus SVC_PreCompress(SVCGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    // 1.
    CloseCompression(g);
    // 2. The encoder tables, made with the component's resource file current.
    {
        // The tables are made once and shared by the instances; the lock keeps two first calls
        // from both building them.
        std::lock_guard<std::mutex> hold(ComponentLock());
        if (g->shared->tables == nullptr) {
            const SInt16 saved = CurResFile();
            const SInt16 file = OpenComponentResFile(g->self);
            if (file == kResFileNotOpened) return kErrResFNotFound;
            UseResFile(file);
            g->shared->tables = EncTablesBegin(1);
            CloseComponentResFile(file);
            // The caller's resource file is put back before the result is tested, so running out
            // of memory does not leave the component's file current.
            UseResFile(saved);
            if (g->shared->tables == nullptr) return kErrMemFull;
        }
        // The tables are published only when the global is still null; a pointer already there is
        // left alone.
        SVEncTables* none = nullptr;
        gSVEncTables.compare_exchange_strong(none, g->shared->tables);
    }
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.width <= 0 || f.height <= 0) return kErrParam;
    // 3.-5.
    const OSType format = p->srcPixMap.pixelFormat;
    // The two packed YUV formats are taken as they come; for others the field is 0 and
    // wantedPixelSize below states the request.
    p->wantedSourcePixelType = format == FourCC("yuvu") || format == FourCC("yuvs") ? format : 0;
    CodecCapabilities* caps = p->capabilities;
    // Depths up to 16 are asked for as 24-bit pixels, 24 and 32 as 32-bit; others, such as 40, are
    // refused.
    switch (f.depth) {
        case 0:
        case 8:
        case 16: caps->wantedPixelSize = 24; break;
        case 24:
        case 32: caps->wantedPixelSize = 32; break;
        default: return kErrCodecNothingToBlit;
    }
    caps->flags = 0x02000000;
    // The frame is extended to multiples of 4, and one band covers all of it: a height of 242
    // gives extendHeight 2 and bandMin 244.
    caps->extendWidth = static_cast<int16_t>(Up(f.width, 4) - f.width);
    caps->extendHeight = static_cast<int16_t>(Up(f.height, 4) - f.height);
    caps->bandMin = static_cast<int16_t>(Up(f.height, 4));
    caps->bandInc = 0;
    // 6.
    g->sourceDepth = f.depth;
    g->width = f.width;
    g->height = f.height;
    // Each side is rounded to 4 first; the chroma sides are divided by their ratio after that and
    // before the plane rounding, so they are not simply the luma plane's sides divided.
    g->lumaHeight = PlaneSide(Up(f.height, 4));
    g->lumaWidth = PlaneSide(Up(f.width, 4));
    g->chromaHeight = PlaneSide(Up(f.height, 4) / kSVChromaRowRatio);
    g->chromaWidth = PlaneSide(Up(f.width, 4) / kSVChromaColumnRatio);
    g->info = COMPRESSINFO{};
    if (VYStatus err = KitStatus(AllocateEncodeMemory(&g->info))) return err;
    g->multiprocessing = static_cast<int32_t>(LoadBE32(g->settings + kSVSettingsMultiprocessing));
    g->info.multiprocessing = g->multiprocessing;
    // On failure the memory is freed here, because compressionOpen is still false and
    // CloseCompression would skip it.
    if (VYStatus err = KitStatus(CompressFrameBegin(&g->info, f.width, f.height, -1))) {
        FreeEncodeMemory(&g->info);
        return err;
    }
    g->frameCounter = 0;
    // Set only when everything has succeeded; until then BandCompress refuses frames.
    g->compressionOpen = true;
    return kErrNone;
}

VYStatus SVC_BandCompress(SVCGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || !g->compressionOpen) return kErrParam;
    const PixMap& pm = p->srcPixMap;
    g->sourcePixelSize = pm.pixelSize;
    // 1. The caller's buffer is what the frame may take: the kit writes no more.
    auto* out = reinterpret_cast<uint8_t*>(p->data);
    if (out == nullptr || p->bufferSize <= 0) return kErrCodecAborted;
    // 2.
    COMPRESSINFO info = g->info;
    // The rate and quality settings go into a copy of g->info, so one frame's values do not leak
    // into the next. A frame duration is in milliseconds: 40 gives 25 frames per second, and 0
    // gives 0 rather than a division by zero.
    if (const DataRateParams* rate = p->dataRateParams) {
        info.dataRate = rate->dataRate;
        info.keyFrameRate = rate->keyFrameRate;
        info.framesPerSecond = rate->frameDuration != 0 ? 1000.0f / static_cast<float>(rate->frameDuration) : 0.0f;
        info.quality = static_cast<int32_t>(std::min<uint32_t>((p->spatialQuality * 100 + 512) >> 10, 100));
    } else {
        info.dataRate = 0;
        info.keyFrameRate = 1000;
        info.framesPerSecond = 10.0f;
        info.quality = 1023;
    }
    // Byte offsets of big-endian words in the settings record. The position in this list is the
    // index in encoderParams, so the word at 292 becomes encoderParams[4]; reordering the list
    // would change what the encoder is told.
    const size_t paramOffsets[] = {16, 20, 24, 28, 292, 404, 408, 412, 416, 420, 424};
    for (size_t i = 0; i < std::size(paramOffsets); ++i)
        info.encoderParams[i] = static_cast<int32_t>(LoadBE32(g->settings + paramOffsets[i]));
    info.option = static_cast<int32_t>(LoadBE32(g->settings + kSVSettingsOption));
    // The word holds the bits of a float, so after the byte swap it is copied rather than
    // converted. It counts only when the switch word is exactly 1.
    if (LoadBE32(g->settings + kSVSettingsFineTuningOn) == 1) {
        const uint32_t bits = LoadBE32(g->settings + kSVSettingsFineTuning);
        std::memcpy(&info.fineTuning, &bits, sizeof bits);
    } else {
        info.fineTuning = 0.0f;
    }
    // 3. The source, checked against the frame it must hold.
    const bool packed = pm.pixelFormat == FourCC("yuvu") || pm.pixelFormat == FourCC("yuvs");
    const int32_t bytes = packed ? 2 : pm.pixelSize / 8;
    if (!packed && pm.pixelSize != 24 && pm.pixelSize != 32) return kErrCodecNothingToBlit;
    // The top two bits of the row bytes are masked off before the value is used as a distance.
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&pm) & 0x3FFFFFFF;
    g->sourceRowBytes = rowBytes;
    // Rows must hold the width rounded up to a pair of pixels: a width of 5 at left 0 in a packed
    // format needs 6 * 2 = 12 bytes. The product is taken in 64 bits so that it cannot overflow.
    if (pm.baseAddr == nullptr || pm.bounds.top < 0 || pm.bounds.left < 0 ||
        pm.bounds.bottom - pm.bounds.top < g->height || pm.bounds.right - pm.bounds.left < g->width ||
        int64_t{rowBytes} < int64_t{pm.bounds.left + Up(g->width, 2)} * bytes)
        return kErrParam;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(pm.baseAddr) +
                         static_cast<ptrdiff_t>(pm.bounds.top) * rowBytes + static_cast<ptrdiff_t>(pm.bounds.left) * bytes;
    // One block holds the Y, V and U planes in that order and is freed through planes alone. Sides
    // that are multiples of 16 make each plane's size a multiple of 256, so all three start on the
    // block's 32-byte alignment.
    const size_t lumaBytes = static_cast<size_t>(g->lumaWidth) * g->lumaHeight;
    const size_t chromaBytes = static_cast<size_t>(g->chromaWidth) * g->chromaHeight;
    auto* planes = static_cast<uint8_t*>(SVAllocPtrClearAlignedFunc(lumaBytes + 2 * chromaBytes, 32));
    if (planes == nullptr) return kErrMemFull;
    uint8_t* y = planes;
    uint8_t* v = planes + lumaBytes;
    uint8_t* u = v + chromaBytes;
    // 4.
    const SVConvertInfo convert{g->width,     g->height,    rowBytes,       pm.pixelSize,
                                g->lumaWidth, g->lumaHeight, g->chromaWidth, g->chromaHeight};
    const int32_t converted =
        packed ? ConvertYUV2ToYVU9(&convert, y, v, u, src, pm.pixelFormat) : ConvertRGBToYVU(&convert, y, v, u, src);
    if (converted != kSVResultOK) {
        SVFreePtrAlignedFunc(planes);
        return KitStatus(converted);
    }
    // 5.-6.
    SVBufferRecord buffer{out, p->bufferSize, 0};
    // Temporal quality 0 allows no dependence on earlier frames, so it asks for a key frame just
    // as the caller's flag does.
    info.keyFrame = p->temporalQuality == 0 || (p->callerFlags & kCodecFlagForceKeyFrame) ? 1 : 0;
    const int32_t result = CompressFrame(&info, y, v, u, &buffer);
    SVFreePtrAlignedFunc(planes);
    // The encoder's memory is the one part of the copy kept for the next frame and for
    // CloseCompression, so it is taken back even when coding failed.
    g->info.memory = info.memory;
    if (result == kSVResultOK) {
        // The coded size goes to the caller and, big-endian, into the image description; on
        // failure neither is touched. Similarity becomes 16.16 fixed point, so 1 is stored as
        // 0x00010000.
        p->bufferSize = buffer.compressedSize;
        StoreBE32(reinterpret_cast<uint8_t*>(*p->imageDescription) + kIDDataSize,
                  static_cast<uint32_t>(buffer.compressedSize));
        p->similarity = static_cast<Fixed>(info.similarity) << 16;
        ++g->frameCounter;
    }
    return KitStatus(result);
}

VYStatus SVC_Busy(SVCGlobals*, ImageSequence) {
    return kErrNone;
}

VYStatus SVC_GetSettings(SVCGlobals* g, Handle settings) {
    if (settings == nullptr) return kErrParam;
    // The caller's handle may have any size; it is resized first, and the copy is made only if
    // that worked.
    SetHandleSize(settings, kSVSettingsSize);
    if (VYStatus err = MemError()) return err;
    LockedHandle locked(settings);
    std::memcpy(locked.Bytes(), g->settings, kSVSettingsSize);
    StoreBE32(locked.Bytes() + kSVSettingsOwnedHandle, 0);  // an address is not stored
    return kErrNone;
}

VYStatus SVC_SetSettings(SVCGlobals* g, Handle settings) {
    // No record, or an empty one, means the factory settings and is not an error.
    if (settings == nullptr || GetHandleSize(settings) == 0) {
        FactorySettings(g);
        return kErrNone;
    }
    // A record shorter than its fixed size is not read past its end.
    if (GetHandleSize(settings) < kSVSettingsSize) return kErrParam;
    LockedHandle locked(settings);
    uint8_t* s = locked.Bytes();
    const uint32_t flags = LoadBE32(s + kSVSettingsChangeFlags);
    if (LoadBE32(s + kSVSettingsSignature) != LoadBE32(g->settings + kSVSettingsSignature) ||
        (flags & kSVChangeMask) == 0)
        return kErrParam;
    // A restore has to be asked for alone: flags of 0x4001 are refused before anything is changed.
    if (flags & kSVChangeRestoreFactory) {
        if (flags != kSVChangeRestoreFactory) return kErrParam;
        FactorySettings(g);
        return kErrNone;
    }
    if (flags & kSVChangeOption) {
        const uint32_t option = LoadBE32(s + kSVSettingsOption);
        if (option > 1) {
            // The caller's own record is marked with the flag of the refused field, so it can tell
            // which value was wrong; the instance keeps its old option.
            StoreBE32(s + kSVSettingsChangeFlags, kSVChangeOption);
            return kErrParam;
        }
        StoreBE32(g->settings + kSVSettingsOption, option);
    }
    return kErrNone;
}

VYStatus SVC_RequestSettings(SVCGlobals* g, Handle settings, Rect*, ModalFilterProcPtr filterProc) {
    if (settings != nullptr) {
        if (VYStatus err = SVC_GetSettings(g, settings)) return err;
    }
    // Made before the dialog, so each return from here on puts the caller's resource file back,
    // and only after the dialog has closed.
    ComponentResources resources(g->self);
    if (resources.file == kResFileNotOpened) return kErrResFNotFound;
    // The appearance manager is not there ('appr' is not defined): the plain dialog.
    SInt32 appearance = 0;
    const bool themed = Gestalt(FourCC("appr"), &appearance) == kErrNone;
    const SInt16 id = themed ? kSVCAppearanceDialogID : kSVCDialogID;
    DialogRef dialog = VYGetNewDialog(id, nullptr, reinterpret_cast<WindowRef>(-1), 7);
    if (dialog == nullptr) return MemErrorOr(kErrMemFull);
    if (themed) SVSetControlString(g->self, dialog, 2, kSVCStringListID, 1);
    SVSetControlString(g->self, dialog, 1, kSVCStringListID, 9);
    // The filter reads this record through the window during ModalDialog, so it has to live until
    // the loop has ended.
    auto* record = new DialogRecord{themed, {}, filterProc};
    std::memcpy(record->settings, g->settings, kSVSettingsSize);
    SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(record));
    ShowWindow(GetDialogWindow(dialog));
    // The dialog runs until OK or Cancel; a round that hits nothing (no one to answer) ends it as well.
    for (int round = 0; round < kMostRounds; ++round) {
        SInt16 item = 0;
        ModalDialog(SVFilterProc, &item);
        if (item == 1 || item == 2 || item == 0) break;
    }
    // Cleared before the window closes and the record is deleted, so a late call of the filter
    // finds null and not freed memory.
    SetWRefCon(GetDialogWindow(dialog), 0);
    VYCloseDialog(dialog);
    delete record;
    return kErrNone;
}
