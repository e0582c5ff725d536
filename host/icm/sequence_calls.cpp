// Decompression sequences: beginning and ending, the settings, codec memory, data sources, questions to the
// codec and the sequence information.
#include <cstring>
#include <map>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/codec_memory_blocks.h"
#include "host/icm/compress_internal.h"
#include "host/icm/image_description.h"
#include "host/icm/sequence_internal.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace icm_detail {

namespace {

// The data sources alive, and the sequence each belongs to.
struct SourceRegistry {
    std::mutex lock;
    // Filled by CDSequenceNewDataSource and emptied by CDSequenceDisposeDataSource and
    // CDSequenceEnd. A source that is not in here is not a decompression sequence's.
    std::map<CDSequenceDataSourcePtr, ImageSequence> sources;
};

SourceRegistry& Sources() {
    // Made on first use and never destroyed, so it can still be used while the process runs its
    // exit handlers.
    static SourceRegistry* registry = new SourceRegistry;
    return *registry;
}

// The process-wide trace procedure and its reference value ('ftrp', 'ftrr' on sequence 0).
struct GlobalTrace {
    std::mutex lock;
    RefConType proc = 0;
    RefConType refCon = 0;
};

GlobalTrace& Trace() {
    static GlobalTrace* trace = new GlobalTrace;
    return *trace;
}

// Accepts only the id of a sequence's first member. The id of the second member, which Lookup also
// finds, gives an empty result, so calls that change the whole sequence can't be made through it.
Found FirstMember(ImageSequence id) {
    Found found = Lookup(id);
    if (found.seq == nullptr || found.stage == nullptr || found.stage->index != 0) return {};
    return found;
}

uint16_t NextSeed(uint16_t seed) {
    // Wraps past zero: 41 becomes 42, and 65535 becomes 1, so an advanced seed is never 0.
    return static_cast<uint16_t>(seed == 0xFFFF ? 1 : seed + 1);
}

// Call it after the source list and seeds are up to date, as the codec is handed both. A codec
// that doesn't implement the call is passed over, and its answer flags are not used.
void TellSourceChanged(Sequence* seq) {
    Stage& h = seq->head;
    if (h.codec == nullptr || CallComponentCanDo(h.codec, kImageCodecSourceChangedSelect) != 1) return;
    int32_t flagsOut = 0;
    std::lock_guard<std::recursive_mutex> hold(h.lock);
    ImageCodecSourceChanged(h.codec, seq->majorSeed, seq->minorSeed, seq->sources, &flagsOut);
}

// The sequence a source belongs to, with its call lock to be taken by the caller.
Found SourceOwner(CDSequenceDataSourcePtr source) {
    ImageSequence id = 0;
    {
        // Only the id is taken under the registry's lock, which is released before the sequence is
        // looked up, so the two locks are not nested here.
        SourceRegistry& r = Sources();
        std::lock_guard<std::mutex> hold(r.lock);
        auto it = r.sources.find(source);
        if (it == r.sources.end()) return {};
        id = it->second;
    }
    return FirstMember(id);
}

// The host's own record of a data source: what the caller sees, the description the host copied (which
// it disposes), and what the standard conversion procedure made of the source's data.
struct HostDataSource : CDSequenceDataSource {
    Handle ownDescription = nullptr;
    // Null until the standard conversion procedure is first asked for a format. From then on
    // CDSequenceSetSourceData converts new data to it at once.
    ImageDescriptionHandle wanted = nullptr;     // the format last asked for
    ImageDescriptionHandle converted = nullptr;  // the description of the converted data
    // After a conversion the source's dataPtr points here, so the block lives until the next
    // successful conversion or the end of the source.
    Ptr convertedData = nullptr;
};

// Frees what the host made: the three descriptions and the converted data. The data the caller set
// belongs to the caller and is left alone. The record is deleted as the derived type it was
// created as.
void FreeSource(CDSequenceDataSourcePtr source) {
    auto* h = static_cast<HostDataSource*>(source);
    DisposeHandle(h->ownDescription);
    DisposeHandle(h->wanted);
    DisposeHandle(h->converted);
    DisposePtr(h->convertedData);
    delete h;
}

// Compares the pointer with the registered sources and doesn't read through it, so a reference
// value that is something else is merely not found.
bool IsHostSource(void* refCon) {
    SourceRegistry& r = Sources();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.sources.count(static_cast<CDSequenceDataSourcePtr>(refCon)) != 0;
}

// The pixel format a description asks for: its depth for 'raw ', else its compression type.
OSType WantedPixelFormat(const ImageDescriptionFields& f) {
    // A 'raw ' description of depth 32 asks for pixel format 32, while one of type '2vuy' asks for
    // '2vuy' itself.
    return f.cType == FourCC("raw ") ? static_cast<OSType>(f.depth) : f.cType;
}

// The formats the standard conversion makes: 16- and 32-bit colour, and 8-bit grey (the host's drawing
// gives each pixel 255 minus its luminance, index 0 white).
bool ConvertibleFormat(OSType format) {
    const int16_t bits = VYGetPixelSize(format);
    return bits == 16 || bits == 32 || format == k8IndexedGrayPixelFormat;
}

// Converts the source's unconverted data into h->wanted.
VYStatus ConvertSourceData(HostDataSource* h) {
    // Draws the original data into a temporary world of the wanted size and format, copies the
    // rows into a block without padding, and makes that block and a new description the source's
    // current data. The original pointers stay as they were, so a later request for another format
    // starts from the original data again.
    ImageDescriptionFields want{};
    if (GetImageDescriptionFields(h->wanted, &want) != kErrNone || want.width <= 0 || want.height <= 0)
        return kErrParam;
    const OSType format = WantedPixelFormat(want);
    if (!ConvertibleFormat(format)) return kErrParam;
    const int16_t bits = VYGetPixelSize(format);
    if (h->originalDataPtr == nullptr || h->originalDataDescription == nullptr) return kErrNone;  // nothing yet
    const Rect r{0, 0, want.height, want.width};
    GWorldPtr world = nullptr;
    if (VYNewGWorld(&world, format, &r, nullptr, nullptr, 0) != kErrNone) return kErrParam;
    PixMapHandle pm = GetGWorldPixMap(world);
    // The data's own size, which a description of queued or set data may not carry.
    Handle from = nullptr;
    // The size is patched into a copy, because the original description is shared with the source
    // and with the codec that reads it.
    VYStatus err = VYrHandToHand(h->originalDataDescription, &from);
    if (err == kErrNone && GetHandleSize(from) >= static_cast<Size>(kIDDataSize + 4))
        StoreBE32(reinterpret_cast<uint8_t*>(*from) + kIDDataSize, static_cast<uint32_t>(h->originalDataSize));
    if (err == kErrNone) err = DecompressImage(static_cast<Ptr>(h->originalDataPtr), from, pm, nullptr, &r, 0, nullptr);
    DisposeHandle(from);
    // Rows are packed: 100 pixels of 32 bits take 400 bytes here, however long the world's own
    // rows are, which is why the copy goes row by row.
    const int32_t rowBytes = want.width * (bits / 8);
    const Size bytes = static_cast<Size>(rowBytes) * want.height;
    Ptr data = err == kErrNone ? NewPtr(bytes) : nullptr;
    if (err == kErrNone && data == nullptr) err = MemErrorOr(kErrMemFull);
    ImageDescriptionHandle desc = nullptr;
    if (err == kErrNone) {
        for (int32_t y = 0; y < want.height; ++y)
            std::memcpy(data + static_cast<ptrdiff_t>(y) * rowBytes,
                        (*pm)->baseAddr + static_cast<ptrdiff_t>(y) * (*pm)->rowBytes, static_cast<size_t>(rowBytes));
        ImageDescriptionFields f{};
        f.cType = want.cType;
        f.width = want.width;
        f.height = want.height;
        f.depth = want.cType == FourCC("raw ") ? want.depth : bits;
        f.hRes = f.vRes = 72 << 16;
        f.frameCount = 1;
        f.dataSize = static_cast<int32_t>(bytes);
        f.clutID = -1;
        err = NewImageDescription(f, &desc);
    }
    DisposeGWorld(world);
    // A failure leaves the source's previous conversion in place and untouched.
    if (err != kErrNone) {
        DisposePtr(data);
        return err;
    }
    // The old results are freed only now that the new ones exist, and the public fields are
    // pointed at the new ones right after, so they don't keep the freed addresses.
    DisposePtr(h->convertedData);
    DisposeHandle(h->converted);
    h->convertedData = data;
    h->converted = desc;
    h->dataPtr = data;
    h->dataSize = static_cast<int32_t>(bytes);
    h->dataDescription = desc;
    return kErrNone;
}

// A change of what the next frame is planned from. destination: the road changes, so frames still in the
// codec would be drawn on the old one (the host asks for a flush).
template <class F>
VYStatus Change(ImageSequence id, bool destination, F&& change) {
    // The shared path of the settings: find the sequence, take the call lock and then the plan
    // lock, apply the change, and mark the plan for renewal before the next frame. Keep this order
    // of locks, which BeginSequence and CDSequenceEnd follow too.
    Found found = FirstMember(id);
    if (found.seq == nullptr) return kErrParam;
    Sequence* seq = found.seq.get();
    std::lock_guard<std::recursive_mutex> call(seq->callLock);
    std::lock_guard<std::recursive_mutex> plan(seq->planLock);
    // A refused change returns before the plan is marked, so callbacks must check their input
    // before they alter the sequence.
    if (VYStatus err = change(seq)) return err;
    seq->planDirty = true;
    if (destination && seq->outstanding > 0) seq->flushWanted = true;
    return kErrNone;
}

// Equal apart from the data-reference index, the name and the data size.
bool SameDescriptions(ImageDescriptionHandle a, ImageDescriptionHandle b) {
    if (ImageDescriptionValidate(a) != kErrNone || ImageDescriptionValidate(b) != kErrNone) return false;
    // A description starts with its own size, big-endian, and that size bounds the comparison;
    // different sizes are never equal.
    const size_t size = LoadBE32(*a);
    if (size != LoadBE32(*b)) return false;
    for (size_t k = 0; k < size; ++k) {
        if ((k >= kIDDataRefIndex && k < kIDDataRefIndex + 2) || (k >= kIDDataSize && k < kIDDataSize + 4) ||
            (k >= kIDName && k < kIDName + 32))
            continue;
        if ((*a)[k] != (*b)[k]) return false;
    }
    return true;
}

// A weaker test than equality: two descriptions of the same type, width and height may differ in
// depth or extensions and still be exchanged while the sequence runs.
bool CanSwitch(ImageDescriptionHandle current, ImageDescriptionHandle next) {
    ImageDescriptionFields a{}, b{};
    if (GetImageDescriptionFields(current, &a) != kErrNone || GetImageDescriptionFields(next, &b) != kErrNone)
        return false;
    return a.cType == b.cType && a.width == b.width && a.height == b.height;
}

}  // namespace

// Checks the image and the source rectangle, fills a new sequence, registers it, opens a codec for
// it and makes the first plan. seqID stays 0 until all of that has worked. Once the sequence is
// registered, a failure is cleaned up through CDSequenceEnd; before that, each exit undoes its own
// steps.
VYStatus BeginSequence(ImageSequence* seqID, ImageDescriptionHandle desc, Ptr data, int32_t dataSize,
                    const Destination& dest, const Rect* srcRect, const MatrixRecord* matrix, int16_t mode,
                    RgnHandle mask, CodecFlags flags, CodecQ accuracy, Component codec) {
    if (seqID == nullptr) return kErrParam;
    *seqID = 0;
    ImageDescriptionFields fields{};
    if (ImageDescriptionValidate(desc) != kErrNone || GetImageDescriptionFields(desc, &fields) != kErrNone)
        return kErrParam;
    // The sides are unsigned: the limits are on the pixels, as a world's are.
    const Rect image = VYImageDescriptionBounds(fields);
    // The sides are widened to 64 bits before they are subtracted and multiplied, so the test
    // against the pixel limit can't overflow.
    const int64_t imageWidth = int64_t{image.right} - image.left, imageHeight = int64_t{image.bottom} - image.top;
    if (imageWidth <= 0 || imageHeight <= 0 || imageWidth * imageHeight > kGWorldMaxPixels) return kErrParam;
    Rect src = image;
    // The rectangle is clipped to the image: for an image 200 wide and 100 high, top 50, left 150,
    // bottom 150, right 300 becomes 50, 150, 100, 200. One that misses the image altogether is an
    // error.
    if (srcRect != nullptr && !SectRect(srcRect, &image, &src)) return kErrParam;

    auto seq = std::make_shared<Sequence>();
    seq->id = NewSequenceID();
    seq->dest = dest;
    seq->srcRect = src;
    if (matrix != nullptr) {
        seq->matrix = *matrix;
    } else {
        SetIdentityMatrix(&seq->matrix);
    }
    seq->mode = mode;
    seq->beginFlags = flags;
    seq->accuracy = accuracy;
    seq->codecChoice = codec;
    if (mask != nullptr) {
        seq->mask = NewRgn();
        if (seq->mask == nullptr) {
            UnregisterStage(seq->id);
            return kErrMemFull;
        }
        // A copy, so the caller may change or dispose its own region afterwards.
        CopyRgn(mask, seq->mask);
    }
    Stage& h = seq->head;
    h.owner = seq.get();
    h.id = seq->id;
    h.index = 0;
    h.imageWidth = static_cast<int32_t>(imageWidth);
    h.imageHeight = static_cast<int32_t>(imageHeight);
    h.imageBounds = image;
    // The sequence works from its own copy of the description. The stage isn't open yet, so a
    // failure here frees the mask and gives back the id by hand.
    if (VYStatus err = VYrHandToHand(desc, &h.desc)) {
        if (seq->mask != nullptr) DisposeRgn(seq->mask);
        UnregisterStage(seq->id);
        return err;
    }
    // The same handle under a second name, not another copy; CDSequenceEnd clears this one once
    // the stage is closed.
    seq->desc = h.desc;
    // The stage pointer shares ownership with the sequence that contains it, so whoever holds the
    // stage keeps the whole sequence alive.
    RegisterStage(seq->id, seq, std::shared_ptr<Stage>(seq, &seq->head));
    VYStatus err = OpenStageCodec(&h, fields.cType, codec);
    if (err == kErrNone) {
        std::lock_guard<std::recursive_mutex> call(seq->callLock);
        // The first member's lock before the plan's: a codec that reports from inside its frame call
        // holds the one when the frame's end takes the other.
        std::lock_guard<std::recursive_mutex> member(seq->head.lock);
        std::lock_guard<std::recursive_mutex> plan(seq->planLock);
        err = PlanSequence(seq.get(), data, dataSize);
    }
    if (err) {
        // The caller never receives this id, so the sequence has to be ended here: codec,
        // description, mask and registration all go with it.
        CDSequenceEnd(seq->id);
        return err;
    }
    *seqID = seq->id;
    return kErrNone;
}

}  // namespace icm_detail

using namespace icm_detail;

namespace {

VYStatus PortDestination(CGrafPtr port, GDHandle gdh, Destination* d) {
    // A null port means the current one. The current device is then used too, unless the caller
    // named a device.
    if (port == nullptr) {
        GDHandle device = nullptr;
        GetGWorld(&port, &device);
        if (gdh == nullptr) gdh = device;
    }
    if (port == nullptr || !IsValidPort(port)) return kErrParam;
    d->port = port;
    d->device = gdh;
    d->pm = GetPortPixMap(port);
    if (d->pm == nullptr) return kErrParam;
    // The pixel map's record is copied as it is now, while d->pm keeps the port's own handle.
    d->map = **d->pm;
    return kErrNone;
}

}  // namespace

VYStatus DecompressSequenceBegin(ImageSequence* seqID, ImageDescriptionHandle desc, CGrafPtr port, GDHandle gdh,
                              const Rect* srcRect, const MatrixRecord* matrix, int16_t mode, RgnHandle mask,
                              CodecFlags flags, CodecQ accuracy, DecompressorComponent codec) {
    // The same beginning without a first frame, so the plan is made from the description alone.
    return DecompressSequenceBeginS(seqID, desc, nullptr, 0, port, gdh, srcRect, matrix, mode, mask, flags,
                                    accuracy, codec);
}

VYStatus DecompressSequenceBeginS(ImageSequence* seqID, ImageDescriptionHandle desc, Ptr data, int32_t dataSize,
                               CGrafPtr port, GDHandle gdh, const Rect* srcRect, const MatrixRecord* matrix,
                               int16_t mode, RgnHandle mask, CodecFlags flags, CodecQ accuracy,
                               DecompressorComponent codec) {
    // Cleared before the port is examined, so a failure in PortDestination also leaves 0 for the
    // caller.
    if (seqID != nullptr) *seqID = 0;
    Destination d;
    if (VYStatus err = PortDestination(port, gdh, &d)) return err;
    return BeginSequence(seqID, desc, data, dataSize, d, srcRect, matrix, mode, mask, flags, accuracy, codec);
}

VYStatus ICMDecompressSequenceBeginForPool(ImageSequence* seqID, ImageDescriptionHandle desc, Ptr data,
                                        int32_t dataSize, void* pool, OSType poolPixelFormat, int32_t width,
                                        int32_t height, CodecFlags flags, CodecQ accuracy,
                                        DecompressorComponent codec, ICMSequenceBufferProcPtr bufferProc,
                                        RefConType bufferRefCon) {
    if (seqID != nullptr) *seqID = 0;
    ImageDescriptionFields fields{};
    if (pool == nullptr || !VYWorldHolds(width, height) ||
        GetImageDescriptionFields(desc, &fields) != kErrNone || fields.width <= 0 || fields.height <= 0)
        return kErrParam;
    Destination d;
    // A pool has no port and no pixels yet, so the map below is made up from the size and format
    // alone, with no base address, for the planning to work from.
    d.pool = pool;
    d.poolFormat = poolPixelFormat;
    d.openGL = poolPixelFormat == kVYOpenGLPoolPixelFormat;
    d.map = PixMap{};
    d.map.bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    d.map.pixelFormat = poolPixelFormat;
    // The OpenGL format is planned as 32 bits a pixel; for any other format the size is looked up,
    // and one without a positive size is refused.
    d.map.pixelSize = d.openGL ? 32 : VYGetPixelSize(poolPixelFormat);
    if (d.map.pixelSize <= 0) return kErrParam;
    // 16 marks direct pixels and 0 indexed ones, as in a QuickDraw pixel map, so a format of up to
    // 8 bits counts as indexed.
    d.map.pixelType = d.map.pixelSize > 8 ? 16 : 0;
    d.map.hRes = d.map.vRes = 72 << 16;
    const Rect image{0, 0, fields.height, fields.width};
    MatrixRecord m;
    // The image is stretched to fill the pool's buffers: 720 by 480 into 1440 by 960 doubles both
    // sides, and other proportions scale the sides differently.
    RectMatrix(&m, &image, &d.map.bounds);
    VYStatus err = BeginSequence(seqID, desc, data, dataSize, d, nullptr, &m, kSrcCopyMode, nullptr, flags,
                              accuracy, codec);
    // The sequence object exists only once BeginSequence has returned, so the pool's procedure and
    // size are stored in it here.
    if (err == kErrNone) {
        Found found = Lookup(*seqID);
        found.seq->bufferProc = bufferProc;
        found.seq->bufferRefCon = bufferRefCon;
        found.seq->poolWidth = width;
        found.seq->poolHeight = height;
    }
    return err;
}

// --- Settings -------------------------------------------------------------------------------------------

VYStatus SetDSequenceMatrix(ImageSequence seqID, const MatrixRecord* matrix) {
    return Change(seqID, true, [&](Sequence* seq) {
        // No matrix means identity, not the matrix the sequence had before.
        if (matrix != nullptr) {
            seq->matrix = *matrix;
        } else {
            SetIdentityMatrix(&seq->matrix);
        }
        return kErrNone;
    });
}

VYStatus SetDSequenceSrcRect(ImageSequence seqID, const Rect* srcRect) {
    return Change(seqID, true, [&](Sequence* seq) {
        // Clipped as at the beginning of the sequence. A null rectangle goes back to the whole
        // image, and one outside the image is refused with the old rectangle kept.
        const Rect image = seq->head.imageBounds;
        Rect src = image;
        if (srcRect != nullptr && !SectRect(srcRect, &image, &src)) return kErrParam;
        seq->srcRect = src;
        return kErrNone;
    });
}

VYStatus SetDSequenceMask(ImageSequence seqID, RgnHandle mask) {
    return Change(seqID, true, [&](Sequence* seq) {
        // The new region is made before the old one is disposed, so running out of memory leaves
        // the present mask in force. A null mask removes it.
        RgnHandle copy = nullptr;
        if (mask != nullptr) {
            copy = NewRgn();
            if (copy == nullptr) return kErrMemFull;
            CopyRgn(mask, copy);
        }
        if (seq->mask != nullptr) DisposeRgn(seq->mask);
        seq->mask = copy;
        return kErrNone;
    });
}

VYStatus SetDSequenceMatte(ImageSequence seqID, PixMapHandle matte, const Rect* matteRect) {
    return Change(seqID, true, [&](Sequence* seq) {
        // The handle itself is kept, not a copy, so the caller's pixel map must last as long as
        // the sequence may use it.
        seq->matte = matte;
        seq->hasMatteRect = matteRect != nullptr;
        if (matteRect != nullptr) seq->matteRect = *matteRect;
        return kErrNone;
    });
}

VYStatus SetDSequenceTransferMode(ImageSequence seqID, int16_t mode, const RGBColor* opColor) {
    return Change(seqID, true, [&](Sequence* seq) {
        seq->mode = mode;
        // Without a colour the flag is cleared and the stored colour is stale; readers have to
        // look at the flag first.
        seq->hasOpColor = opColor != nullptr;
        if (opColor != nullptr) seq->opColor = *opColor;
        return kErrNone;
    });
}

VYStatus SetDSequenceAccuracy(ImageSequence seqID, CodecQ accuracy) {
    // The destination stays the same, so frames already in the codec need no flush and only the
    // next plan is affected.
    return Change(seqID, false, [&](Sequence* seq) {
        seq->accuracy = accuracy;
        return kErrNone;
    });
}

VYStatus SetDSequenceFlags(ImageSequence seqID, int32_t flags, int32_t flagsMask) {
    Found found = FirstMember(seqID);
    if (found.seq == nullptr) return kErrParam;
    constexpr int32_t kRequests = kDSequenceSingleField | kDSequenceDeinterlace;
    bool requestsChanged = false;
    {
        std::lock_guard<std::mutex> hold(found.seq->stateLock);
        const int32_t before = found.seq->sequenceFlags;
        // Only the bits in the mask change: with 0101 before, flags 0010 and mask 0011, the result
        // is 0110.
        found.seq->sequenceFlags = (before & ~flagsMask) | (flags & flagsMask);
        // The exclusive or leaves the bits that differ, so setting a request to the value it
        // already had doesn't cause a new plan.
        requestsChanged = ((before ^ found.seq->sequenceFlags) & kRequests) != 0;
    }
    // A changed request prepares the codec again for the next frame.
    if (requestsChanged) return Change(seqID, false, [](Sequence*) { return kErrNone; });
    return kErrNone;
}

VYStatus SetDSequenceTimeCode(ImageSequence seqID, const void* definition, const void* record) {
    Found found = FirstMember(seqID);
    if (found.seq == nullptr) return kErrParam;
    Sequence* seq = found.seq.get();
    std::lock_guard<std::mutex> hold(seq->stateLock);
    // The time code counts only when both parts are given. Passing null for either one clears what
    // was stored.
    seq->hasTimeCode = definition != nullptr && record != nullptr;
    std::memset(seq->timeCodeDefinition, 0, sizeof seq->timeCodeDefinition);
    std::memset(seq->timeCodeRecord, 0, sizeof seq->timeCodeRecord);
    if (seq->hasTimeCode) {
        std::memcpy(seq->timeCodeDefinition, definition, sizeof seq->timeCodeDefinition);
        std::memcpy(seq->timeCodeRecord, record, sizeof seq->timeCodeRecord);
    }
    return kErrNone;
}

VYStatus SetDSequenceNonScheduledDisplayTime(ImageSequence seqID, TimeValue64 displayTime, VYTimeScale scale,
                                          uint32_t flags) {
    Found found = FirstMember(seqID);
    if (found.seq == nullptr) return kErrParam;
    // Time, scale and flags belong together, so they are replaced under one hold of the state lock
    // and a reader that takes it can't see a mixture.
    std::lock_guard<std::mutex> hold(found.seq->stateLock);
    found.seq->nonScheduledTime = displayTime;
    found.seq->nonScheduledScale = scale;
    found.seq->nonScheduledFlags = flags;
    return kErrNone;
}

VYStatus SetDSequenceNonScheduledDisplayDirection(ImageSequence seqID, Fixed rate) {
    Found found = FirstMember(seqID);
    if (found.seq == nullptr) return kErrParam;
    std::lock_guard<std::mutex> hold(found.seq->stateLock);
    found.seq->nonScheduledRate = rate;
    return kErrNone;
}

// --- The sequence's life --------------------------------------------------------------------------------

VYStatus CDSequenceBusy(ImageSequence seqID) {
    // Compression sequences share these id-based calls, so their ids are recognised first and
    // passed on.
    if (icm_compress::IsCompressionSequence(seqID)) return icm_compress::CompressionSequenceBusy(seqID);
    Found found = Lookup(seqID);
    if (found.seq == nullptr) return kErrParam;
    Sequence* seq = found.seq.get();
    {
        // Frames held for later or still with a codec make the sequence busy. The lock is dropped
        // before the codec is asked, so the codec's answer doesn't depend on it.
        std::lock_guard<std::mutex> hold(seq->stateLock);
        if (!seq->held.empty() || seq->outstanding > 0) return 1;
    }
    if (seq->head.codec != nullptr && ImageCodecBusy(seq->head.codec, seq->id) > 0) return 1;
    return 0;
}

VYStatus CDSequenceFlush(ImageSequence seqID) {
    Found found = Lookup(seqID);
    if (found.seq == nullptr) return kErrParam;
    // Held frames are dealt with before the codecs, in the same order as in CDSequenceEnd.
    FlushHeldFrames(found.seq.get());
    FlushCodecs(found.seq.get());
    return kErrNone;
}

// Takes the sequence apart in a fixed order: mark it as ending, hide its id, remove the callbacks,
// flush and wait, close the codec, finish leftover frames, then free the codec memory, the data
// sources and the stage. Each step relies on the one before having stopped a user of what it
// frees.
VYStatus CDSequenceEnd(ImageSequence seqID) {
    if (icm_compress::IsCompressionSequence(seqID)) return icm_compress::EndCompressionSequence(seqID);
    Found found = FirstMember(seqID);
    if (found.seq == nullptr) return kErrParam;
    // Unregistering may drop the registry's references, so this one keeps the object alive until
    // the end of the function.
    std::shared_ptr<Sequence> keep = found.seq;
    Sequence* seq = keep.get();
    {
        std::lock_guard<std::mutex> hold(seq->stateLock);
        // Of two calls that race to end the sequence only the first goes on. CDSequenceNewMemory
        // checks the same flag, so no block is added after the list has been emptied.
        if (seq->ending) return kErrParam;
        seq->ending = true;
    }
    UnregisterStage(seq->id);
    // The held frames' callbacks go first: one that is running may be waiting for the call lock.
    std::vector<TimeBaseCallBack> callbacks;
    {
        std::lock_guard<std::mutex> hold(seq->stateLock);
        // The list is taken out under the lock and disposed after its release, so a callback that
        // needs the state lock can finish meanwhile.
        callbacks.swap(seq->heldCallBacks);
        seq->heldCallBack = nullptr;
    }
    for (TimeBaseCallBack cb : callbacks)
        DisposeCallBack(cb);

    std::lock_guard<std::recursive_mutex> call(seq->callLock);
    FlushHeldFrames(seq);
    FlushCodecs(seq);
    WaitForCodecs(seq, 2000);
    {
        // The first member's lock before the plan's: a codec that reports from inside its frame call
        // holds the one when the frame's end takes the other.
        std::lock_guard<std::recursive_mutex> member(seq->head.lock);
        std::lock_guard<std::recursive_mutex> plan(seq->planLock);
        // The first member goes first: it draws into the second member's memory.
        ComponentInstance codec = nullptr;
        {
            // The field is cleared under the members' lock before the component is closed, so code
            // that reads it under that lock finds null and not an instance on its way out.
            std::lock_guard<std::mutex> members(seq->membersLock);
            codec = seq->head.codec;
            seq->head.codec = nullptr;
        }
        if (codec != nullptr) {
            std::lock_guard<std::recursive_mutex> hold(seq->head.lock);
            CloseComponent(codec);
        }
        TearDownRoad(seq);
    }
    // Frames whose codec never reported end now.
    FinishFramesOf(seq);
    {
        std::vector<MemoryBlock> memory;
        std::vector<SpareBlock> spares;
        {
            std::lock_guard<std::mutex> hold(seq->stateLock);
            // Both lists are emptied under the lock and worked through outside it, so the codec's
            // disposal procedures below don't run with the state lock held.
            memory.swap(seq->memory);
            seq->memoryInUse = 0;
            spares.swap(seq->spareMemory);
            seq->spareBytes = 0;
        }
        for (const MemoryBlock& m : memory) {
            // These are blocks the codec did not give back, and it is told while the block still
            // exists. Spares were given back earlier, so they are released without a word.
            if (m.gone != nullptr) m.gone(m.block, m.refCon);
            DisposeCodecMemoryBlock(m.block);
        }
        for (const SpareBlock& s : spares)
            DisposeCodecMemoryBlock(s.block);
    }
    for (CDSequenceDataSourcePtr s = seq->sources; s != nullptr;) {
        // Read before the source is freed, as the link is part of the freed record.
        CDSequenceDataSourcePtr next = s->next;
        {
            SourceRegistry& r = Sources();
            std::lock_guard<std::mutex> hold(r.lock);
            // Removed from the registry before it is freed, so a later call with this pointer
            // isn't taken for a live source.
            r.sources.erase(s);
        }
        FreeSource(s);
        s = next;
    }
    seq->sources = nullptr;
    CloseStage(&seq->head);
    seq->desc = nullptr;
    if (seq->mask != nullptr) DisposeRgn(seq->mask);
    seq->mask = nullptr;
    return kErrNone;
}

VYStatus CDSequenceInvalidate(ImageSequence seqID, RgnHandle) {
    Found found = FirstMember(seqID);
    if (found.seq == nullptr) return kErrParam;
    Sequence* seq = found.seq.get();
    std::lock_guard<std::recursive_mutex> call(seq->callLock);
    // Draws nothing itself: the conditions wait in both members until they are passed on, and the
    // region is not used.
    seq->head.pendingConditions |= kCodecConditionNewDestination;
    if (seq->child != nullptr) seq->child->pendingConditions |= kCodecConditionNewDestination;
    return kErrNone;
}

VYStatus CDSequenceSetTimeBase(ImageSequence seqID, TimeBase base) {
    Found found = FirstMember(seqID);
    if (found.seq == nullptr) return kErrParam;
    Sequence* seq = found.seq.get();
    std::lock_guard<std::recursive_mutex> call(seq->callLock);
    // Stored whether or not the codec takes time bases; only a codec that implements the call is
    // told now, under its own lock.
    seq->timeBase = base;
    Stage& h = seq->head;
    if (h.codec != nullptr && CallComponentCanDo(h.codec, kImageCodecSetTimeBaseSelect) == 1) {
        std::lock_guard<std::recursive_mutex> hold(h.lock);
        ImageCodecSetTimeBase(h.codec, base);
    }
    return kErrNone;
}

VYStatus CDSequenceEquivalentImageDescription(ImageSequence seqID, ImageDescriptionHandle newDesc,
                                           Boolean* equivalent) {
    if (equivalent == nullptr) return kErrParam;
    *equivalent = false;
    Found found = FirstMember(seqID);
    if (found.seq == nullptr || ImageDescriptionValidate(newDesc) != kErrNone) return kErrParam;
    Sequence* seq = found.seq.get();
    std::lock_guard<std::recursive_mutex> call(seq->callLock);
    Stage& h = seq->head;
    // The codec is asked first, as it may regard descriptions with different bytes as the same. If
    // it can't answer, or fails without saying yes, the bytes are compared instead.
    if (h.codec != nullptr &&
        CallComponentCanDo(h.codec, kImageCodecIsImageDescriptionEquivalentSelect) == 1) {
        std::lock_guard<std::recursive_mutex> hold(h.lock);
        Boolean answer = false;
        // A codec may say yes with a status other than 0 (the TIFF decompressor answers equal descriptions
        // with the bad-selector status): its Boolean counts whenever it is true.
        if (ImageCodecIsImageDescriptionEquivalent(h.codec, newDesc, &answer) == kErrNone || answer) {
            *equivalent = answer;
            return kErrNone;
        }
    }
    *equivalent = SameDescriptions(h.desc, newDesc);
    return kErrNone;
}

VYStatus CDSequenceEquivalentImageDescriptionS(ImageSequence seqID, ImageDescriptionHandle newDesc,
                                            Boolean* equivalent, Boolean* canSwitch) {
    if (canSwitch == nullptr) return kErrParam;
    *canSwitch = false;
    // The first question takes and releases the call lock itself, so the sequence is looked up
    // again afterwards and may have been ended in between.
    if (VYStatus err = CDSequenceEquivalentImageDescription(seqID, newDesc, equivalent)) return err;
    Found found = FirstMember(seqID);
    if (found.seq == nullptr) return kErrParam;
    std::lock_guard<std::recursive_mutex> call(found.seq->callLock);
    *canSwitch = CanSwitch(found.seq->head.desc, newDesc);
    return kErrNone;
}

VYStatus ReplaceDSequenceImageDescription(ImageSequence seqID, ImageDescriptionHandle newDesc) {
    if (ImageDescriptionValidate(newDesc) != kErrNone) return kErrParam;
    return Change(seqID, true, [&](Sequence* seq) {
        Stage& h = seq->head;
        // Type, width and height must match, because the sequence's image bounds and the open
        // codec are kept as they are.
        if (!CanSwitch(h.desc, newDesc)) return kErrParam;
        // The handle the codec was given stays; its bytes become the new description.
        const Size size = GetHandleSize(newDesc);
        // Nothing has been altered if the resize fails, and Change then leaves the plan alone too.
        if (VYStatus err = VYSetHandleSize(h.desc, size)) return err;
        std::memcpy(*h.desc, *newDesc, static_cast<size_t>(size));
        return kErrNone;
    });
}

VYStatus GetDSequenceImageBuffer(ImageSequence seqID, GWorldPtr* gworld) {
    if (gworld == nullptr) return kErrParam;
    *gworld = nullptr;
    Found found = FirstMember(seqID);
    if (found.seq == nullptr) return kErrParam;
    std::lock_guard<std::recursive_mutex> plan(found.seq->planLock);
    // On the direct road there is no intermediate world to hand out. The one returned otherwise is
    // the sequence's own buffer, not a copy, so the caller must not dispose it.
    if (found.seq->head.road == Road::kDirect || found.seq->head.buffer == nullptr) return kErrParam;
    *gworld = found.seq->head.buffer;
    return kErrNone;
}

// --- Codec memory ---------------------------------------------------------------------------------------

VYStatus CDSequenceNewMemory(ImageSequence seqID, Ptr* data, Size dataSize, int32_t,
                          ICMMemoryDisposedProcPtr gone, void* refCon) {
    if (data == nullptr) return kErrParam;
    *data = nullptr;
    Found found = Lookup(seqID);
    if (found.seq == nullptr || dataSize <= 0) return kErrParam;
    Sequence* seq = found.seq.get();
    std::lock_guard<std::mutex> hold(seq->stateLock);
    if (seq->ending) return kErrParam;
    const auto size = static_cast<size_t>(dataSize);
    // Subtracting from the budget avoids the overflow that adding could cause. This test also
    // keeps memoryInUse within the budget, so the difference can't wrap.
    if (size > kCDSequenceCodecMemoryBudget - seq->memoryInUse) return kErrCodecNoMemoryNow;
    // The newest spare that fits without wasting more than an eighth of itself.
    Ptr block = nullptr;
    size_t capacity = size;
    // Counts down from the end, where CDSequenceDisposeMemory adds blocks, so the most recently
    // returned one is tried first.
    for (size_t k = seq->spareMemory.size(); k-- > 0;) {
        const SpareBlock& s = seq->spareMemory[k];
        // A spare of 8000 bytes serves requests from 7000 to 8000: at 7000 the waste is 1000,
        // exactly an eighth, while 6999 is refused and may get a new block.
        if (s.capacity >= size && s.capacity - size <= s.capacity / 8) {
            block = s.block;
            capacity = s.capacity;
            seq->spareBytes -= s.capacity;
            seq->spareMemory.erase(seq->spareMemory.begin() + static_cast<std::ptrdiff_t>(k));
            break;
        }
    }
    if (block == nullptr) {
        block = NewCodecMemoryBlock(size);
        if (block == nullptr) return kErrMemFull;
        capacity = CodecMemoryBlockCapacity(block);
    }
    // Both numbers are kept because they are counted differently: memoryInUse adds the size asked
    // for, spareBytes the block's real capacity.
    seq->memory.push_back({block, size, capacity, gone, refCon});
    seq->memoryInUse += size;
    *data = block;
    return kErrNone;
}

// Returns a block to the spare list under its address. The disposal procedure given with the block
// isn't called, since here the codec itself gives it up.
VYStatus CDSequenceDisposeMemory(ImageSequence seqID, Ptr data) {
    Found found = Lookup(seqID);
    if (found.seq == nullptr || data == nullptr) return kErrParam;
    Sequence* seq = found.seq.get();
    std::lock_guard<std::mutex> hold(seq->stateLock);
    for (size_t k = 0; k < seq->memory.size(); ++k) {
        if (seq->memory[k].block == data) {
            const size_t capacity = seq->memory[k].capacity;
            seq->memoryInUse -= seq->memory[k].size;
            seq->memory.erase(seq->memory.begin() + static_cast<std::ptrdiff_t>(k));
            // Kept for the next request; the oldest spares go when they pass the budget.
            seq->spareMemory.push_back({data, capacity});
            seq->spareBytes += capacity;
            // Drops blocks from the front, the ones returned longest ago, until the total fits
            // again.
            while (seq->spareBytes > kCDSequenceCodecMemoryBudget) {
                seq->spareBytes -= seq->spareMemory.front().capacity;
                DisposeCodecMemoryBlock(seq->spareMemory.front().block);
                seq->spareMemory.erase(seq->spareMemory.begin());
            }
            return kErrNone;
        }
    }
    // The address isn't among the blocks in use, which is also the answer to a second disposal of
    // the same block as long as it hasn't been handed out again.
    return kErrParam;
}

// --- Data sources ---------------------------------------------------------------------------------------

VYStatus CDSequenceNewDataSource(ImageSequence seqID, CDSequenceDataSourcePtr* source, OSType sourceType,
                              int32_t sourceInputNumber, Handle dataDescription,
                              ICMConvertDataFormatProcPtr transferProc, void* transferRefCon) {
    if (source == nullptr) return kErrParam;
    *source = nullptr;
    // A compression sequence keeps its own sources; the conversion procedure isn't passed on to
    // it.
    if (icm_compress::IsCompressionSequence(seqID))
        return icm_compress::CompressionSequenceNewDataSource(seqID, source, sourceType, sourceInputNumber,
                                                              dataDescription);
    Found found = FirstMember(seqID);
    if (found.seq == nullptr) return kErrParam;
    Sequence* seq = found.seq.get();
    std::lock_guard<std::recursive_mutex> call(seq->callLock);
    Handle copy = nullptr;
    if (dataDescription != nullptr && IsValidHandle(dataDescription)) {
        if (VYStatus err = VYrHandToHand(dataDescription, &copy)) return err;
    }
    auto* s = new HostDataSource{};
    // Three fields hold this one copy, but only ownDescription is disposed. The other two are
    // aliases, and dataDescription may later point to a converted description.
    s->ownDescription = copy;
    s->recordSize = sizeof(CDSequenceDataSource);
    s->sourceType = sourceType;
    s->sourceInputNumber = sourceInputNumber;
    s->dataDescription = copy;
    s->originalDataDescription = copy;
    s->transferProc = transferProc;
    s->transferRefcon = transferRefCon;
    // The standard procedure given without a context converts this source.
    if (transferProc == ICMStandardConvertDataFormat && transferRefCon == nullptr) s->transferRefcon = s;
    s->changeSeed = 1;
    // Follows the links to the last null one, so sources stay in the order they were created and
    // an empty list needs no special case.
    CDSequenceDataSourcePtr* tail = &seq->sources;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = s;
    {
        SourceRegistry& r = Sources();
        std::lock_guard<std::mutex> hold(r.lock);
        r.sources[s] = seq->id;
    }
    // The major seed moves when the list of sources changes, the minor seed when only a source's
    // data does. The codec gets both.
    seq->majorSeed = NextSeed(seq->majorSeed);
    TellSourceChanged(seq);
    *source = s;
    return kErrNone;
}

VYStatus CDSequenceSetSourceData(CDSequenceDataSourcePtr source, void* data, int32_t dataSize) {
    Found found = SourceOwner(source);
    // A source missing from the registry may be a compression sequence's, so that side gets the
    // call and decides.
    if (found.seq == nullptr) return icm_compress::CompressionSequenceSetSourceData(source, data, dataSize);
    if (dataSize < 0) return kErrParam;
    Sequence* seq = found.seq.get();
    std::lock_guard<std::recursive_mutex> call(seq->callLock);
    source->dataPtr = data;
    // Null data always means size 0, whatever size was passed.
    source->dataSize = data != nullptr ? dataSize : 0;
    // The data is noted as both current and original. A conversion replaces the current pair and
    // leaves the original pair to convert from.
    source->originalDataPtr = source->dataPtr;
    source->originalDataSize = source->dataSize;
    // New data of a source the standard procedure converts arrives in the format asked for.
    if (auto* h = static_cast<HostDataSource*>(source); h->wanted != nullptr && h->transferRefcon == h) {
        // An earlier conversion left dataDescription pointing at its result. It has to describe
        // the new, unconverted data again before the next conversion starts.
        h->dataDescription = h->ownDescription;
        h->originalDataDescription = h->ownDescription;
        if (data != nullptr) ConvertSourceData(h);
    }
    ++source->changeSeed;
    seq->minorSeed = NextSeed(seq->minorSeed);
    TellSourceChanged(seq);
    return kErrNone;
}

VYStatus CDSequenceSetSourceDataQueue(CDSequenceDataSourcePtr source, QHdrPtr queue) {
    Found found = SourceOwner(source);
    if (found.seq == nullptr) return kErrParam;
    Sequence* seq = found.seq.get();
    std::lock_guard<std::recursive_mutex> call(seq->callLock);
    // Setting the same queue again keeps the current data; only another queue, or none, clears it.
    if (queue != source->dataQueue) {
        // Data taken from the old queue is not the source's any more.
        source->dataPtr = nullptr;
        source->dataSize = 0;
        source->originalDataPtr = nullptr;
        source->originalDataSize = 0;
    }
    source->dataQueue = queue;
    ++source->changeSeed;
    seq->minorSeed = NextSeed(seq->minorSeed);
    TellSourceChanged(seq);
    return kErrNone;
}

// Gives each source with a queue the entry that suits the frame's time, and adds that entry to
// inUse so that ReleaseQueuedSources can let it go later. Sources without a queue keep the data
// they were set.
void icm_detail::AttachQueuedSources(Sequence* seq, const ICMFrameTimeRecord* frameTime,
                                     std::vector<CDSequenceDataSourceQueueEntry*>* inUse) {
    for (CDSequenceDataSourcePtr s = seq->sources; s != nullptr; s = s->next) {
        auto* queue = static_cast<QHdrPtr>(s->dataQueue);
        if (queue == nullptr) continue;
        CDSequenceDataSourceQueueEntry* chosen = nullptr;
        VYWithQueueLockedDo(queue, [&](QHdrPtr q) {
            auto* first = reinterpret_cast<CDSequenceDataSourceQueueEntry*>(q->qHead);
            // The first entry is the fallback: it serves when no usable time is given and when no
            // entry has begun by the frame's time.
            chosen = first;
            if (frameTime != nullptr && frameTime->scale > 0) {
                CDSequenceDataSourceQueueEntry* before = nullptr;
                // Looks for the entry whose span holds the frame. With a frame at 600 in scale 600
                // and an entry scale of 30, t is 30: an entry at 30 lasting 1 matches and ends the
                // search. If only entries at 10 and 20, each lasting 5, are queued in that order,
                // the one at 20 is used.
                for (auto* e = first; e != nullptr; e = e->nextBusy) {
                    if (e->timeScale <= 0) continue;
                    // The frame's time in the record's scale, exactly.
                    const __int128 t =
                        static_cast<__int128>(frameTime->value) * e->timeScale / frameTime->scale;
                    if (t < e->frameTime) continue;
                    before = e;
                    if (t < static_cast<__int128>(e->frameTime) + e->frameDuration) break;
                }
                if (before != nullptr) chosen = before;
            }
            // Counted while the queue is still locked, so whoever next takes the queue's lock
            // already sees the entry in use.
            if (chosen != nullptr) chosen->useCount.fetch_add(1);
        });
        if (chosen == nullptr) continue;
        inUse->push_back(chosen);
        // An entry that stays in use for several frames doesn't move the seeds again; only a
        // different pointer or size counts as new data.
        if (s->dataPtr != chosen->data || s->dataSize != chosen->dataSize) {
            s->dataPtr = chosen->data;
            s->dataSize = chosen->data != nullptr && chosen->dataSize > 0 ? chosen->dataSize : 0;
            s->originalDataPtr = s->dataPtr;
            s->originalDataSize = s->dataSize;
            ++s->changeSeed;
            seq->minorSeed = NextSeed(seq->minorSeed);
        }
    }
}

// Undoes the counts of AttachQueuedSources, one for each entry in the list. Call it once per list,
// after the frame no longer needs the data.
void icm_detail::ReleaseQueuedSources(const std::vector<CDSequenceDataSourceQueueEntry*>& inUse) {
    for (CDSequenceDataSourceQueueEntry* e : inUse)
        e->useCount.fetch_sub(1);
}

// Remembers the wanted format in the source and converts the data already there. The reference
// value must be a registered source, as the host puts it there when the caller gives none; the
// other arguments are not used, and the result is left in the source's own fields.
VYStatus ICMStandardConvertDataFormat(void* refCon, int32_t, Handle desiredFormat, Handle, void*, int32_t, void**,
                                   int32_t*) {
    if (refCon == nullptr || desiredFormat == nullptr || !IsHostSource(refCon)) return kErrParam;
    auto* h = static_cast<HostDataSource*>(static_cast<CDSequenceDataSourcePtr>(refCon));
    ImageDescriptionFields want{};
    if (GetImageDescriptionFields(desiredFormat, &want) != kErrNone || want.width <= 0 || want.height <= 0)
        return kErrParam;
    if (!ConvertibleFormat(WantedPixelFormat(want))) return kErrParam;
    // A caller may pass back the very handle kept in wanted. Copying and disposing is skipped
    // then, as the conversion reads from that handle.
    if (desiredFormat != h->wanted) {
        Handle copy = nullptr;
        if (VYStatus err = VYrHandToHand(desiredFormat, &copy)) return err;
        DisposeHandle(h->wanted);
        h->wanted = copy;
    }
    return ConvertSourceData(h);
}

VYStatus CDSequenceDisposeDataSource(CDSequenceDataSourcePtr source) {
    Found found = SourceOwner(source);
    if (found.seq == nullptr) return icm_compress::CompressionSequenceDisposeDataSource(source);
    Sequence* seq = found.seq.get();
    std::lock_guard<std::recursive_mutex> call(seq->callLock);
    // Walks the links rather than the records, so the first source is unlinked in the same way as
    // a later one.
    for (CDSequenceDataSourcePtr* link = &seq->sources; *link != nullptr; link = &(*link)->next) {
        if (*link == source) {
            *link = source->next;
            break;
        }
    }
    {
        SourceRegistry& r = Sources();
        std::lock_guard<std::mutex> hold(r.lock);
        r.sources.erase(source);
    }
    // Freed only after it has left both the list and the registry. The codec is told last, with a
    // list that no longer contains it.
    FreeSource(source);
    seq->majorSeed = NextSeed(seq->majorSeed);
    TellSourceChanged(seq);
    return kErrNone;
}

// --- Questions to the codec and information -------------------------------------------------------------

VYStatus HitTestDSequenceData(ImageSequence seqID, void* data, Size dataSize, Point where, int32_t* hit,
                           int32_t hitFlags) {
    if (hit == nullptr) return kErrParam;
    Found found = FirstMember(seqID);
    if (found.seq == nullptr) return kErrParam;
    Sequence* seq = found.seq.get();
    std::lock_guard<std::recursive_mutex> call(seq->callLock);
    Stage& h = seq->head;
    if (h.codec == nullptr) return kErrParam;
    std::lock_guard<std::recursive_mutex> hold(h.lock);
    // The call with flags is preferred, as it can fill hit with more than yes or no.
    if (CallComponentCanDo(h.codec, kImageCodecHitTestDataWithFlagsSelect) == 1)
        return ImageCodecHitTestDataWithFlags(h.codec, h.desc, data, dataSize, where, hit, hitFlags);
    // The older call has no place for flags, so a request with flags is refused rather than
    // answered as if they weren't there.
    if (hitFlags != 0) return kErrCodecUnimplemented;
    Boolean answer = false;
    const VYStatus err = ImageCodecHitTestData(h.codec, h.desc, data, dataSize, where, &answer);
    *hit = answer ? 1 : 0;
    return err;
}

// Copies one setting out by key. No size is passed in, so the caller's buffer must be as large as
// the key's value: 16 bytes for 'uuid', 4 for 'fiel', a single byte for 'dein', a whole TimeRecord
// for 'dlte'.
VYStatus ICMSequenceGetInfo(ImageSequence seqID, OSType key, void* data) {
    if (data == nullptr) return kErrParam;
    // Id 0 stands for the process, which has only the two trace values; any other key is an error
    // there.
    if (seqID == 0) {
        GlobalTrace& t = Trace();
        std::lock_guard<std::mutex> hold(t.lock);
        if (key == kVYSequenceInfoTraceProcedure) return std::memcpy(data, &t.proc, sizeof t.proc), kErrNone;
        if (key == kVYSequenceInfoTraceReference)
            return std::memcpy(data, &t.refCon, sizeof t.refCon), kErrNone;
        return kErrParam;
    }
    Found found = Lookup(seqID);
    if (found.seq == nullptr || found.stage == nullptr) return kErrParam;
    Sequence* seq = found.seq.get();
    const Stage* s = found.stage.get();
    std::lock_guard<std::mutex> hold(seq->stateLock);
    switch (key) {
        case kVYSequenceInfoTraceProcedure:
            std::memcpy(data, &seq->traceProc, sizeof seq->traceProc);
            return kErrNone;
        case kVYSequenceInfoTraceReference:
            std::memcpy(data, &seq->traceRefCon, sizeof seq->traceRefCon);
            return kErrNone;
        case FourCC("punt"):
            std::memcpy(data, &seq->preferredCodecs, 4);
            return kErrNone;
        case FourCC("budt"):
            std::memcpy(data, &seq->buddyToken, 4);
            return kErrNone;
        case FourCC("uuid"):
            std::memcpy(data, seq->contextID, 16);
            return kErrNone;
        case FourCC("fiel"):
            std::memcpy(data, &seq->fieldMode, 4);
            return kErrNone;
        case FourCC("dndf"):
            *static_cast<uint8_t*>(data) = s->decodesApart;
            return kErrNone;
        case FourCC("dein"):
            *static_cast<uint8_t*>(data) = s->deinterlaced;
            return kErrNone;
        case FourCC("dlte"): {
            // The latency goes out as a time in thousandths of a second: 40 ms becomes the value
            // 40 in scale 1000, with no time base.
            TimeRecord latency{Int64ToWide(s->latencyMs), 1000, nullptr};
            std::memcpy(data, &latency, sizeof latency);
            return kErrNone;
        }
        case FourCC("ovrl"):
        case FourCC("iovl"):
        case FourCC("ipci"):
        case FourCC("iagp"):
            *static_cast<uint8_t*>(data) = 0;
            return kErrNone;
        default:
            return kErrParam;
    }
}

VYStatus ICMSequenceSetInfo(ImageSequence seqID, OSType key, void* data, Size dataSize) {
    if (data == nullptr) return kErrParam;
    const bool pointerKey = key == kVYSequenceInfoTraceProcedure || key == kVYSequenceInfoTraceReference;
    // The size must match exactly, since sizeof(RefConType) bytes are copied whatever the caller
    // says.
    if (pointerKey && dataSize != static_cast<Size>(sizeof(RefConType))) return kErrParam;
    if (seqID == 0) {
        if (!pointerKey) return kErrParam;
        GlobalTrace& t = Trace();
        std::lock_guard<std::mutex> hold(t.lock);
        std::memcpy(key == kVYSequenceInfoTraceProcedure ? &t.proc : &t.refCon, data, sizeof(RefConType));
        return kErrNone;
    }
    if (key == FourCC("fiel")) {
        // The codec is prepared again for the next frame.
        if (dataSize != 4) return kErrParam;
        int32_t mode = 0;
        std::memcpy(&mode, data, 4);
        // Goes through Change because the field mode affects the plan. The state lock is taken
        // last, inside the call and plan locks.
        return Change(seqID, false, [&](Sequence* seq) {
            std::lock_guard<std::mutex> hold(seq->stateLock);
            seq->fieldMode = mode;
            return kErrNone;
        });
    }
    Found found = Lookup(seqID);
    if (found.seq == nullptr) return kErrParam;
    Sequence* seq = found.seq.get();
    std::lock_guard<std::mutex> hold(seq->stateLock);
    if (pointerKey) {
        std::memcpy(key == kVYSequenceInfoTraceProcedure ? &seq->traceProc : &seq->traceRefCon, data,
                    sizeof(RefConType));
        return kErrNone;
    }
    if ((key == FourCC("punt") || key == FourCC("budt")) && dataSize == 4) {
        std::memcpy(key == FourCC("punt") ? &seq->preferredCodecs : &seq->buddyToken, data, 4);
        return kErrNone;
    }
    if (key == FourCC("uuid") && dataSize == 16) {
        std::memcpy(seq->contextID, data, 16);
        return kErrNone;
    }
    // Reached for an unknown key and also for a known one with the wrong size, before anything has
    // been stored.
    return kErrParam;
}

VYStatus ICMSequenceGetChainMember(ImageSequence seqID, ImageSequence* member, int32_t direction) {
    if (member == nullptr) return kErrParam;
    *member = 0;
    Found found = Lookup(seqID);
    if (found.seq == nullptr || found.stage == nullptr) return kErrParam;
    if (direction != kVYChainUpstream && direction != kVYChainDownstream) return kErrParam;
    Sequence* seq = found.seq.get();
    // Holds off a plan change while the child is read. Having no neighbour on that side isn't an
    // error: member is 0 and the status is still kErrNone.
    std::lock_guard<std::recursive_mutex> plan(seq->planLock);
    if (direction == kVYChainUpstream && found.stage->index == 1) *member = seq->head.id;
    if (direction == kVYChainDownstream && found.stage->index == 0 && seq->child != nullptr)
        *member = seq->child->id;
    return kErrNone;
}

VYStatus ICMSequenceLockBits(ImageSequence seqID, PixMapPtr dst, int32_t) {
    if (dst == nullptr) return kErrParam;
    Found found = Lookup(seqID);
    if (found.seq == nullptr || found.stage == nullptr) return kErrParam;
    // The record is copied under the map lock, so the caller gets one consistent set of address,
    // row bytes and bounds, as it was at this moment.
    std::lock_guard<std::mutex> hold(found.stage->mapLock);
    *dst = found.stage->drawsInto;
    return kErrNone;
}

VYStatus ICMSequenceDataPtrHACK(ImageSequence seqID, Ptr baseAddr, int32_t rowBytes) {
    Found found = Lookup(seqID);
    if (found.seq == nullptr || found.stage == nullptr) return kErrParam;
    std::lock_guard<std::mutex> hold(found.stage->mapLock);
    found.stage->hackBaseAddr = baseAddr;
    found.stage->hackRowBytes = rowBytes;
    // The address is kept in the stage, and a frame being submitted at this moment takes it at
    // once as the place where its pixels are shown.
    if (HostFrame* f = found.stage->submitting) {
        f->shownFrame = baseAddr;
        f->shownRowBytes = rowBytes;
    }
    return kErrNone;
}
