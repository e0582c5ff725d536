// The Sorenson Video (SVQ1) decompressor's routines: the shared record, Preflight's decoder set-up,
// BeginBand's frame numbering and destination, DrawBand's decode and EndBand's roll-back.
#include <mutex>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/sorenson/sorenson_codec_info.h"
#include "codecs/image/sorenson/sv1_decompressor.h"
#include "host/components/component_kit.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Instances of the component open, preflight and close on any thread: the shared record is made and
// freed under this lock (the base serialises the calls of one instance only).
std::mutex& ComponentLock() {
    static std::mutex lock;
    return lock;
}

// The users of the shared record, counted beside it: an instance's Close may run while another opens.
struct SharedBlock {
    // shared has to stay the first member: Close turns g->shared straight back into a SharedBlock
    // pointer, which works only while both have the same address.
    SV2DecoShared shared;
    int32_t users;
};

constexpr OSType kWantedFormat = FourCC("syv9");
constexpr int32_t kKeepCounterFlag = 0x40;  // EndBand flag: keep the counter of a frame that failed
constexpr VYStatus kStatusOfKit[] = {kErrNone,        kErrMemFull, kErrCodecBadData, kErrCodecNothingToBlit,
                                     kErrCodecNothingToBlit, kErrParam, kErrCodecNothingToBlit};

// Raises v to the next multiple of m for a non-negative v: Up(122, 4) is 125 / 4 * 4 = 124, and a
// value that is already a multiple stays as it is.
int32_t Up(int32_t v, int32_t m) {
    return (v + m - 1) / m * m;
}

// Takes down the context and the frame memory together and clears decoderOpen, so the next
// Preflight builds both anew. Preflight also calls it when only part of the set-up succeeded.
void CloseDecoder(SV2DecoGlobals* g) {
    DecompressFrameClose(g->context);
    FreeDecodeMemory(g->decodeMemory);
    g->context = nullptr;
    g->decodeMemory = nullptr;
    g->decoderOpen = 0;
}

}  // namespace

VYStatus SVQ1KitStatus(int32_t kitResult) {
    // Keeps the negated result inside the seven entries of kStatusOfKit: -2 picks entry 2,
    // kErrCodecBadData, while 1 or -7 never reaches the table.
    if (kitResult > 0 || kitResult < -6) return kErrParam;
    return kStatusOfKit[-kitResult];
}

VYStatus SV2Deco_Open(SV2DecoGlobals*, ComponentInstance self) {
    SV2DecoGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    if (VYStatus err = StillOpenBase(self, &g->base)) return err;
    {
        std::lock_guard<std::mutex> hold(ComponentLock());
        SharedBlock* block = nullptr;
        const RefConType refcon = GetComponentRefcon(self);
        // A reference value of 0 or 1 means that no block exists. Close leaves 1 behind after
        // freeing the block, so anything from 2 up is taken as a pointer.
        if (refcon < 2) {
            block = static_cast<SharedBlock*>(SVAllocSharedPtrClearFunc(sizeof(SharedBlock)));
            if (block == nullptr) return kErrMemFull;
            SetComponentRefcon(self, reinterpret_cast<RefConType>(block));
        } else {
            block = reinterpret_cast<SharedBlock*>(refcon);
        }
        // Counted before the resource is loaded, and g->shared is set with it, so that Close gives
        // this use back even when the load below fails.
        ++block->users;
        g->shared = &block->shared;
        Handle& info = block->shared.codecInfo;
        // A handle whose master pointer is null has lost its contents, so the resource is fetched
        // again for all the instances that share it.
        if (info == nullptr || *info == nullptr) {
            DisposeHandle(info);
            info = nullptr;
            if (VYStatus err = GetComponentResource(self, kCodecInfoResourceType, kSV2DecoCodecInfoID, &info))
                return err;
        }
    }
    // Room for two OSType values, the wanted format and the zero that ends the list. Preflight
    // fills them in.
    g->wantedFormats = NewHandleClear(8);
    if (g->wantedFormats == nullptr) return MemErrorOr(kErrMemFull);
    return kErrNone;
}

VYStatus SV2Deco_Close(SV2DecoGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // The base flushes its queue first, so nothing decodes into what goes below.
    CloseComponent(g->base);
    g->base = nullptr;
    // g->shared is set only once this instance has been counted, so an Open that failed earlier
    // takes nothing off the count.
    if (g->shared != nullptr) {
        std::lock_guard<std::mutex> hold(ComponentLock());
        auto* block = reinterpret_cast<SharedBlock*>(g->shared);
        // The last user frees the tables, the codec information and the block. Count and reference
        // value change under one hold of the lock, so an Open on another thread sees either a live
        // block or none.
        if (--block->users <= 0) {
            DecTablesClose(block->shared.tables);
            DisposeHandle(block->shared.codecInfo);
            SVFreePtrFunc(block);
            SetComponentRefcon(self, 1);
        }
        g->shared = nullptr;
    }
    if (g->decoderOpen) CloseDecoder(g);
    DisposeHandle(g->wantedFormats);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus SV2Deco_Version(SV2DecoGlobals*) {
    return static_cast<VYStatus>(kSV2DecoVersion);
}

VYStatus SV2Deco_GetCodecInfo(SV2DecoGlobals* g, CodecInfo* info) {
    if (info == nullptr || g->shared == nullptr) return kErrParam;
    Handle h = g->shared->codecInfo;
    // The length is checked first because the copy below takes a fixed number of bytes, whatever
    // the handle holds.
    if (h == nullptr || *h == nullptr || GetHandleSize(h) < static_cast<Size>(sizeof info->bytes)) return kErrParam;
    BlockMoveData(*h, info->bytes, sizeof info->bytes);
    return kErrNone;
}

VYStatus SV2Deco_Busy(SV2DecoGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}

VYStatus SV2Deco_GetCompressedImageSize(SV2DecoGlobals* g, ImageDescriptionHandle, Ptr data, int32_t,
                                        ICMDataProcRecord*, int32_t* dataSize) {
    if (dataSize == nullptr) return kErrParam;
    *dataSize = 0;
    // BSWalk runs with the component's own resource file as the current one. The caller's file is
    // remembered here and made current again afterwards.
    const SInt16 saved = CurResFile();
    const SInt16 file = OpenComponentResFile(g->self);
    if (file == kResFileNotOpened) return kErrResFNotFound;
    UseResFile(file);
    // Null data leaves the size at 0, which the last line turns into kErrParam. The walk uses the
    // dimensions of the last Preflight, not those of the description passed in.
    if (data != nullptr)
        *dataSize = BSWalk(reinterpret_cast<const uint8_t*>(data), g->imageWidth, g->imageHeight);
    CloseComponentResFile(file);
    UseResFile(saved);
    return *dataSize == 0 ? kErrParam : kErrNone;
}

VYStatus SV2Deco_IsImageDescriptionEquivalent(SV2DecoGlobals* g, ImageDescriptionHandle desc,
                                              Boolean* equivalent) {
    if (equivalent == nullptr) return kErrParam;
    // Compares the true dimensions, not the padded ones: widths 122 and 124 are not equivalent
    // here, though Preflight would keep one decoder for both.
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    *equivalent = f.width == g->imageWidth && f.height == g->imageHeight;
    return kErrNone;
}

VYStatus SV2Deco_Initialize(SV2DecoGlobals*, BaseCodecCapabilities* capabilities) {
    if (capabilities == nullptr) return kErrParam;
    // Tells the base how much private storage a band needs. BeginBand writes a whole
    // SV2DecoBandRecord into band->frameStorage, so the two must agree.
    capabilities->frameStorageSize = static_cast<int32_t>(sizeof(SV2DecoBandRecord));
    return kErrNone;
}

VYStatus SV2Deco_Preflight(SV2DecoGlobals* g, CodecDecompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    if (f.width <= 0 || f.height <= 0) return kErrParam;
    g->imageWidth = f.width;
    g->imageHeight = f.height;

    CodecCapabilities* caps = p->capabilities;
    caps->flags2 |= 0x8;  // BeginBand names the frame to show (the base's data-pointer notice)
    // The pixels missing to the next multiple of 4: a width of 122 gives 2, and 120 gives 0.
    caps->extendWidth = static_cast<int16_t>(-f.width & 3);
    caps->extendHeight = static_cast<int16_t>(-f.height & 3);
    caps->wantedPixelSize = 0;
    // The smallest band is the full image height, since the kit decodes whole frames and not
    // strips.
    caps->bandMin = f.height;
    caps->bandInc = 1;

    const int32_t paddedWidth = Up(f.width, 4), paddedHeight = Up(f.height, 4);
    // An open decoder is kept while the padded size is unchanged, and its frame buffers and
    // counters with it. Going from width 122 to 124 keeps it, as both pad to 124; going to 126
    // closes it.
    if (g->decoderOpen && (paddedWidth != g->paddedWidth || paddedHeight != g->paddedHeight)) CloseDecoder(g);
    g->paddedWidth = paddedWidth;
    g->paddedHeight = paddedHeight;
    // Luma planes are raised to multiples of 16, and chroma planes are a quarter of the padded
    // size raised likewise. For 160x120 that gives luma 160x128 and chroma 48x32, from 40x30.
    g->lumaHeight = Up(paddedHeight, 16);
    g->lumaWidth = g->lumaWidth2 = Up(paddedWidth, 16);
    g->chromaHeight = Up((paddedHeight + 3) / 4, 16);
    g->chromaWidth = g->chromaWidth2 = Up((paddedWidth + 3) / 4, 16);

    if (!g->decoderOpen) {
        SVDecTables* tables = nullptr;
        {
            std::lock_guard<std::mutex> hold(ComponentLock());
            // The tables are built once and used by the decoders of all instances. The lock stops
            // two Preflights from each building a set.
            if (g->shared->tables == nullptr) g->shared->tables = DecTablesBegin(1);
            tables = g->shared->tables;
        }
        if (tables == nullptr) return kErrMemFull;
        VYStatus err = SVQ1KitStatus(AllocateDecodeMemory(&g->decodeMemory, g->lumaWidth, g->lumaHeight,
                                                          g->chromaWidth, g->chromaHeight, g->paddedHeight));
        if (err == kErrNone)
            err = SVQ1KitStatus(DecompressFrameBegin(&g->context, g->paddedWidth, g->paddedHeight, g->lumaWidth,
                                                     g->chromaWidth, tables));
        if (err != kErrNone) {
            CloseDecoder(g);
            return err;
        }
        g->decoderOpen = 1;
        // A new decoder has no earlier frames, so numbering starts again from 0.
        g->frameCounter = g->nextFrameCounter = 0;
    }
    auto* list = reinterpret_cast<OSType*>(*g->wantedFormats);
    list[0] = kWantedFormat;
    list[1] = 0;
    p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->wantedFormats);
    return kErrNone;
}

// Numbers the frame and points the destination at its buffer before anything is decoded. DrawBand
// may run later, after the counter has moved on, so everything it needs travels in the band
// record.
VYStatus SV2Deco_BeginBand(SV2DecoGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band, uint32_t) {
    if (p == nullptr || band == nullptr || band->frameStorage == nullptr || band->codecData == nullptr)
        return kErrParam;
    if (!g->decoderOpen) return kErrParam;
    auto* rec = static_cast<SV2DecoBandRecord*>(band->frameStorage);
    *rec = SV2DecoBandRecord{};
    int32_t size = p->bufferSize;
    const ICMDataProcRecord& load = band->dataProcRecord;
    if (load.dataProc != nullptr) {
        // A frame that comes in pieces: the whole of it (the description's size, else the buffer's).
        ImageDescriptionFields f{};
        if (GetImageDescriptionFields(p->imageDescription, &f) == kErrNone && f.dataSize > 0) size = f.dataSize;
        Ptr at = band->codecData;
        // The loader is asked for the whole frame at once and gets the pointer by address, since
        // it may hand back another one. The band must then use that pointer.
        if (size <= 0 || load.dataProc(&at, size, load.dataRefCon) != kErrNone) return kErrCodecAborted;
        band->codecData = at;
    }
    // The frame type is in its fourth byte.
    if (size < 4) return kErrCodecBadData;
    const auto* frame = reinterpret_cast<const uint8_t*>(band->codecData);
    rec->dstFormat = p->dstPixMap.pixelFormat;
    // GetImageDisplayNum gets the counter by address and may change it, so its value is recorded
    // on both sides of the call. DrawBand needs the first, and the roll-back in EndBand the
    // second.
    rec->counterBefore = g->frameCounter;
    rec->displayNumber = GetImageDisplayNum(frame, &g->frameCounter);
    rec->counterAfter = g->frameCounter;
    rec->frameSize = size;

    p->dstPixMap.baseAddr = reinterpret_cast<Ptr>(SVFrameBuffer(g->decodeMemory, rec->displayNumber));
    VYSetPixMapPtrRowBytes(&p->dstPixMap, g->decodeMemory->rowBytes);

    // The low two bits give the type: 0x81 & 3 is 1, a difference frame. A value of 3 leaves
    // band->frameType as the base set it.
    switch (frame[3] & 3) {
        case 0: band->frameType = kCodecFrameTypeKey; break;
        case 1: band->frameType = kCodecFrameTypeDifference; break;
        case 2: band->frameType = kCodecFrameTypeDroppableDifference; break;
        default: break;
    }
    return kErrNone;
}

VYStatus SV2Deco_DrawBand(SV2DecoGlobals* g, BaseCodecBandRecord* band) {
    if (band == nullptr || band->frameStorage == nullptr || band->codecData == nullptr) return kErrParam;
    if (!g->decoderOpen) return kErrParam;
    const auto* rec = static_cast<const SV2DecoBandRecord*>(band->frameStorage);
    // Puts the decode memory back to the state in which BeginBand numbered this frame.
    // g->frameCounter cannot serve here, as it may already count later frames.
    g->decodeMemory->displayNumber = rec->displayNumber;
    g->decodeMemory->frameCounter = rec->counterBefore;
    const SVCompressedBuffer frame{reinterpret_cast<const uint8_t*>(band->codecData), rec->frameSize, 0};
    const int32_t result = DecompressFrame(g->context, g->decodeMemory, &frame);
    // Set whatever the decode gave, so nextFrameCounter follows the last frame that reached the
    // decoder, not the last one that succeeded.
    g->nextFrameCounter = rec->counterAfter;
    return SVQ1KitStatus(result);
}

VYStatus SV2Deco_EndBand(SV2DecoGlobals* g, BaseCodecBandRecord*, VYStatus result, int16_t flags) {
    // Drops the numbers given to frames that were begun but not drawn. If the last drawn frame
    // left the counter at 5 and a later BeginBand took it to 6, a failure sets it back to 5.
    if (result != kErrNone && !(flags & kKeepCounterFlag)) g->frameCounter = g->nextFrameCounter;
    return kErrNone;
}

VYStatus SV2Deco_QueueStarting(SV2DecoGlobals*) {
    return kErrNone;
}

VYStatus SV2Deco_QueueStopping(SV2DecoGlobals*) {
    return kErrNone;
}
