// Picture compression: the source picture drawn into a recorded scratch port whose bits and pixel-map
// procedures compress each image and record it as a compressed image (host/icm/picture_compression.h).
#include "host/icm/picture_compression.h"

#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/files/file_layer.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

// What the scratch port's procedures compress with, and the first failure.
struct PictureJob {
    int16_t depth;
    CTabHandle table;
    CodecQ quality;
    // Chooses what CompressPix does with an image the picture already holds compressed: decompress
    // and compress it again, or record its bytes as they are.
    bool again;
    ICMProgressProcRecord* progress;
    CodecType type;
    CompressorComponent codec;
    // Fail sets this once and later failures leave it alone; FCompressPicture returns it ahead of
    // any error the drawing itself reports.
    VYStatus error = kErrNone;
};
// The port's procedures have no context argument, so the job reaches them through this pointer.
// FCompressPicture sets it around the drawing; a non-null value also tells it that a picture is
// already being compressed on this thread.
thread_local PictureJob* tJob = nullptr;

// Compresses srcRect of src and records it drawn through matrix.
VYStatus CompressAndRecord(PictureJob& job, PixMapHandle src, const Rect& srcRect, const MatrixRecord& matrix,
                           int16_t mode) {
    int32_t max = 0;
    if (VYStatus err = GetMaxCompressionSize(src, &srcRect, job.depth, job.quality, job.type, job.codec, &max))
        return err;
    // Sized for the worst case the codec reports for this rectangle, depth and quality; a zero or
    // negative answer becomes an empty buffer instead of wrapping to a huge unsigned size.
    std::vector<uint8_t> data(static_cast<size_t>(max > 0 ? max : 0));
    Handle desc = NewHandleClear(static_cast<Size>(kImageDescriptionFixedSize));
    if (!desc) return kErrMemFull;
    VYStatus err = FCompressImage(src, &srcRect, job.depth, job.quality, job.type, job.codec, job.table, 0, max,
                                  nullptr, job.progress, desc, reinterpret_cast<Ptr>(data.data()));
    if (err == kErrNone) {
        // The compressor leaves the real size in the description, big-endian. It must fit the
        // buffer, because the recorder is told to take that many bytes from it.
        const uint32_t size = LoadBE32(*desc + kIDDataSize);
        if (size > data.size()) {
            err = kErrCodecBadData;
        } else {
            // The compressed image starts at its own origin, whatever part of the source it came
            // from: a srcRect of top 10, left 20, bottom 110, right 220 is recorded as 0, 0, 100,
            // 200.
            const Rect whole{0, 0, static_cast<int16_t>(srcRect.bottom - srcRect.top),
                             static_cast<int16_t>(srcRect.right - srcRect.left)};
            VYRecordCompressedImage(desc, data.data(), static_cast<int32_t>(size), &whole, &matrix, mode);
        }
    }
    DisposeHandle(desc);
    return err;
}

// Keeps the first failure for FCompressPicture to return, and puts each one in the drawing error
// as well.
void Fail(PictureJob& job, VYStatus err) {
    if (job.error == kErrNone) job.error = err;
    LMSetPWErr(err);
}

void CompressBits(const PixMap* srcBits, const Rect* srcRect, const Rect* dstRect, int16_t mode, RgnHandle) {
    PictureJob* job = tJob;
    // Without a job or an image there is nothing to record, and that is not counted as a failure.
    if (!job || !srcBits || !srcRect || !dstRect) return;
    if (!srcBits->baseAddr) return;
    // The image's pixels as a world of its own (the compressor takes a pixel map of the host's).
    GWorldPtr world = nullptr;
    if (VYStatus err = VYNewGWorldFromPtr(&world, srcBits->pixelFormat, &srcBits->bounds, srcBits->pmTable, nullptr,
                                          0, srcBits->baseAddr, VYGetPixMapPtrRowBytes(srcBits)))
        return Fail(*job, err);
    // The image's srcRect moved to the origin, then onto dstRect.
    MatrixRecord m{};
    const Rect whole{0, 0, static_cast<int16_t>(srcRect->bottom - srcRect->top),
                     static_cast<int16_t>(srcRect->right - srcRect->left)};
    // The pixels are compressed at their own size and the matrix carries the scaling: a part 100
    // by 50 drawn onto 200 by 100 gets a matrix that doubles both sides and moves the origin to
    // dstRect's corner.
    RectMatrix(&m, &whole, dstRect);
    const VYStatus err = CompressAndRecord(*job, GetGWorldPixMap(world), *srcRect, m, mode);
    DisposeGWorld(world);
    if (err) Fail(*job, err);
}

void CompressPix(PixMapHandle src, const Rect* srcRect, const MatrixRecord* matrix, int16_t mode, RgnHandle,
                 PixMapHandle, const Rect*, int16_t) {
    PictureJob* job = tJob;
    if (!job || !src || !*src || !srcRect) return;
    MatrixRecord identity{};
    SetIdentityMatrix(&identity);
    const MatrixRecord& m = matrix ? *matrix : identity;
    // Plain pixels go straight to the compressor. Only a pixel map of the compressed format
    // carries the description and data that are read from pmExt below.
    if ((*src)->pixelFormat != kVYCompressedPixelFormat) {
        if (VYStatus err = CompressAndRecord(*job, src, *srcRect, m, mode)) Fail(*job, err);
        return;
    }
    const auto* info = reinterpret_cast<const VYCompressedPixMapInfo*>((*src)->pmExt);
    if (!info || !info->data) return;
    if (!job->again) {
        VYRecordCompressedImage(info->imageDescription, info->data, info->dataSize, srcRect, &m, mode);
        return;
    }
    // Compressed again: decompressed at its own size, then compressed like any image.
    GWorldPtr world = nullptr;
    if (VYStatus err = NewImageGWorld(&world, info->imageDescription, 0)) return Fail(*job, err);
    PixMapHandle pixels = GetGWorldPixMap(world);
    // The whole image is decompressed here, bounds onto bounds; srcRect is applied only by the
    // compression that follows, so the image isn't cropped twice.
    const Rect bounds = (*pixels)->bounds;
    VYStatus err = DecompressImage(info->data, info->imageDescription, pixels, &bounds, &bounds, kSrcCopyMode,
                                   nullptr);
    if (err == kErrNone) err = CompressAndRecord(*job, pixels, *srcRect, m, mode);
    DisposeGWorld(world);
    if (err) Fail(*job, err);
}

}  // namespace

VYStatus FCompressPicture(PicHandle srcPicture, PicHandle dstPicture, int16_t colorDepth, CTabHandle ctable,
                          CodecQ quality, Boolean, Boolean compressAgain, ICMProgressProcRecord* progressProc,
                          CodecType cType, CompressorComponent codec) {
    Rect frame{};
    // The source is checked before the destination, so a call with both unusable returns
    // kErrPictureTooShort.
    if (!VYGetPictureFrame(srcPicture, &frame)) return kErrPictureTooShort;
    if (!dstPicture || !IsValidHandle(reinterpret_cast<Handle>(dstPicture))) return kErrParam;
    if (tJob) return kErrParam;  // one picture at a time on a thread
    // A scratch world over the picture's frame: the images reach its procedures with their pixels, and
    // the picture's fills are drawn into it, and so recorded, where they lie.
    GWorldPtr scratch = nullptr;
    if (VYStatus err = NewGWorld(&scratch, 32, &frame, nullptr, nullptr, 0)) return err;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // The caller's port and device are saved before the scratch world becomes current, and are
    // restored on the way out whether or not the drawing worked.
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(scratch, nullptr);
    CQDProcs procs{};
    procs.bitsProc = CompressBits;
    procs.pixProc = CompressPix;
    SetPortGrafProcs(scratch, &procs);
    PictureJob job{colorDepth, ctable, quality, compressAgain != 0, progressProc, cType, codec};
    tJob = &job;
    OpenCPicParams params{frame, 72 << 16, 72 << 16, -2, 0, 0};
    PicHandle out = OpenCPicture(&params);
    VYStatus err = out ? kErrNone : PWError();
    if (out) {
        // Drawing into the picture's own frame keeps the scale at one; each image met on the way
        // calls CompressBits or CompressPix, which record into the open picture.
        DrawPicture(srcPicture, &frame);
        // Read before ClosePicture, so that an error from closing can't hide one from drawing. The
        // picture is closed even after a failed drawing.
        const VYStatus drawn = PWError();
        ClosePicture();
        const VYStatus closed = PWError();
        err = job.error ? job.error : drawn ? drawn : closed;
    }
    // The job and the procedures are locals of this call, so both are unhooked before it returns.
    tJob = nullptr;
    SetPortGrafProcs(scratch, nullptr);
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(scratch);
    // The destination is touched only after everything else worked. Its pointer is read after the
    // resize, since resizing a handle may move its block.
    if (err == kErrNone) {
        Handle result = reinterpret_cast<Handle>(out);
        const Size size = GetHandleSize(result);
        err = VYSetHandleSize(reinterpret_cast<Handle>(dstPicture), size);
        if (err == kErrNone) std::memcpy(*dstPicture, *result, static_cast<size_t>(size));
    }
    KillPicture(out);
    return err;
}

VYStatus FCompressPictureFile(int16_t srcRefNum, int16_t dstRefNum, int16_t colorDepth, CTabHandle ctable,
                              CodecQ quality, Boolean doDither, Boolean compressAgain,
                              ICMProgressProcRecord* progressProc, CodecType cType, CompressorComponent codec) {
    if (!srcRefNum || !dstRefNum) return kErrParam;
    SInt32 eof = 0;
    if (VYStatus err = GetEOF(srcRefNum, &eof)) return err;
    if (eof < kVYPictureFileHeaderSize + static_cast<SInt32>(kPictureHeaderSize)) return kErrPictureTooShort;
    // What follows the file header is the picture: a file of 10512 bytes with a 512-byte header
    // holds a picture of 10000.
    const SInt32 pictureSize = eof - kVYPictureFileHeaderSize;
    Handle source = NewHandle(pictureSize);
    if (!source) return kErrMemFull;
    SInt32 count = pictureSize;
    VYStatus err = SetFPos(srcRefNum, fsFromStart, kVYPictureFileHeaderSize);
    if (err == kErrNone) err = FSRead(srcRefNum, &count, *source);
    // An empty handle is enough, as FCompressPicture resizes it to the finished picture.
    Handle result = err == kErrNone ? NewHandle(0) : nullptr;
    if (err == kErrNone && !result) err = kErrMemFull;
    if (err == kErrNone)
        err = FCompressPicture(reinterpret_cast<PicHandle>(source), reinterpret_cast<PicHandle>(result), colorDepth,
                               ctable, quality, doDither, compressAgain, progressProc, cType, codec);
    if (err == kErrNone) {
        // The cleared header and the picture go out in one write at offset 0, and a short write
        // counts as an error.
        std::vector<uint8_t> bytes(static_cast<size_t>(kVYPictureFileHeaderSize), 0);
        const auto* p = reinterpret_cast<const uint8_t*>(*result);
        bytes.insert(bytes.end(), p, p + GetHandleSize(result));
        UInt32 written = static_cast<UInt32>(bytes.size());
        const SInt64 at = 0;
        err = KQWrite64(dstRefNum, &written, bytes.data(), &at);
        if (err == kErrNone && written != bytes.size()) err = kErrIO;
        // Cuts off what remains of a longer file that was there before.
        if (err == kErrNone) err = KQSetEOF64(dstRefNum, static_cast<SInt64>(bytes.size()));
    }
    DisposeHandle(source);
    DisposeHandle(result);
    return err;
}
