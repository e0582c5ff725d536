// Picture recording: OpenCPicture on the current port starts a version 2 picture, the port's drawing
// that a picture can hold is appended as its opcodes, and ClosePicture ends it into the handle
// OpenCPicture handed out.
#include <cstring>
#include <new>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/packbits.h"
#include "host/graphics/pictures.h"
#include "host/memory/memory.h"

namespace {

// One picture being recorded on this thread: the port it records and the handle it ends in. A spooled
// recording holds in `bytes` only what has not gone to the port's picture-saving procedure yet.
struct Recording {
    CGrafPtr port = nullptr;
    Handle picture = nullptr;
    std::vector<uint8_t> bytes;
    VYStatus error = kErrNone;
    bool spooled = false;
    uint64_t emitted = 0;      // bytes handed to the picture-saving procedure
    int64_t pendingData = -1;  // bytes of a compressed image still to come (-1: none begun)
};
thread_local Recording* tRecording = nullptr;

// Blocks handed to a picture-saving procedure: its count is 16 bits, and even blocks keep the
// picture's opcodes at even offsets in whatever the procedure makes of them.
constexpr size_t kMaxSpoolBlock = kVYPictureSpoolBlock;
// A spooled recording hands its bytes on once this many are waiting.
constexpr size_t kSpoolThreshold = 32768;

// The largest picture recorded.
constexpr size_t kMaxRecordedBytes = size_t{1} << 30;
// A 32-bit image row of a version 2 picture counts its bytes in 14 bits.
constexpr int32_t kMaxRecordedRowBytes = 0x3FFF;

void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, static_cast<uint16_t>(v >> 16));
    Put16(b, static_cast<uint16_t>(v));
}
void PutRect(std::vector<uint8_t>& b, const Rect& r) {
    Put16(b, static_cast<uint16_t>(r.top));
    Put16(b, static_cast<uint16_t>(r.left));
    Put16(b, static_cast<uint16_t>(r.bottom));
    Put16(b, static_cast<uint16_t>(r.right));
}
void PutColour(std::vector<uint8_t>& b, uint16_t op, const RGBColor& c) {
    Put16(b, op);
    Put16(b, c.red);
    Put16(b, c.green);
    Put16(b, c.blue);
}
// Pads to an even offset in the picture (counting what has been spooled already).
void Even(Recording* r) {
    if ((r->emitted + r->bytes.size()) & 1) r->bytes.push_back(0);
}

PWPutPicProcPtr PutProcOf(CGrafPtr port) {
    const CQDProcsPtr procs = port != nullptr ? GetPortGrafProcs(port) : nullptr;
    return procs != nullptr && procs->putPicProc != nullptr ? procs->putPicProc : StdPutPic;
}

// Hands n bytes to the recorded port's picture-saving procedure, in blocks, with that port current.
void Emit(Recording* r, const uint8_t* p, size_t n) {
    CGrafPtr saved = nullptr;
    GetPort(&saved);
    if (saved != r->port) SetPort(r->port);
    while (n > 0) {
        const size_t block = n < kMaxSpoolBlock ? n : kMaxSpoolBlock;
        PutProcOf(r->port)(p, static_cast<int16_t>(block));
        r->emitted += block;
        p += block;
        n -= block;
    }
    if (saved != r->port) SetPort(saved);
}

// A spooled recording's waiting bytes handed on (all of them with force, else once enough wait).
void Spool(Recording* r, bool force) {
    if (!r->spooled || r->bytes.empty() || (!force && r->bytes.size() < kSpoolThreshold)) return;
    Emit(r, r->bytes.data(), r->bytes.size());
    r->bytes.clear();
}

// The recording of the current port, when one is open and has not failed.
Recording* Active() {
    Recording* r = tRecording;
    // Nothing else is recorded in the middle of a compressed image's data.
    if (!r || r->error != kErrNone || r->pendingData >= 0) return nullptr;
    CGrafPtr port = nullptr;
    GetPort(&port);
    return port == r->port ? r : nullptr;
}

bool Fits(Recording* r, uint64_t more) {
    if (r->bytes.size() + more <= kMaxRecordedBytes) return true;
    r->error = kErrMemFull;
    return false;
}

}  // namespace

PicHandle OpenCPicture(const OpenCPicParams* params) {
    CGrafPtr port = nullptr;
    GetPort(&port);
    if (!params || EmptyRect(&params->srcRect) || tRecording || !port) {
        LMSetPWErr(kErrParam);
        return nullptr;
    }
    auto* r = new (std::nothrow) Recording;
    Handle picture = NewHandleClear(static_cast<Size>(kPictureHeaderSize));
    if (!r || !picture) {
        delete r;
        DisposeHandle(picture);
        LMSetPWErr(kErrMemFull);
        return nullptr;
    }
    r->port = port;
    r->picture = picture;
    const CQDProcsPtr procs = GetPortGrafProcs(port);
    r->spooled = procs != nullptr && procs->putPicProc != nullptr && procs->putPicProc != StdPutPic;
    std::vector<uint8_t>& b = r->bytes;
    Put16(b, r->spooled ? static_cast<uint16_t>(kPictureHeaderSize) : 0);  // the size, when closed
    PutRect(b, params->srcRect);
    Put16(b, 0x0011);
    Put16(b, 0x02FF);
    Put16(b, 0x0C00);  // the extended header: resolution and source rectangle
    Put16(b, 0xFFFE);
    Put16(b, 0);
    Put32(b, static_cast<uint32_t>(params->hRes ? params->hRes : 72 << 16));
    Put32(b, static_cast<uint32_t>(params->vRes ? params->vRes : 72 << 16));
    PutRect(b, params->srcRect);
    Put32(b, 0);
    std::memcpy(*picture, b.data(), kPictureHeaderSize);
    // A spooled picture's header is its caller's to write: the procedure gets what follows it.
    if (r->spooled) b.erase(b.begin(), b.begin() + kPictureHeaderSize), r->emitted = kPictureHeaderSize;
    tRecording = r;
    LMSetPWErr(kErrNone);
    return reinterpret_cast<PicHandle>(picture);
}

void ClosePicture() {
    Recording* r = tRecording;
    if (!r) return LMSetPWErr(kErrParam);
    VYStatus err = r->error;
    if (err == kErrNone && r->pendingData >= 0) err = kErrCodecBadData;  // an image left unfinished
    if (err == kErrNone) {
        Put16(r->bytes, 0x00FF);
        if (r->spooled) {
            Spool(r, true);
        } else {
            StoreBE16(r->bytes.data(), static_cast<uint16_t>(r->bytes.size()));
            err = VYSetHandleSize(r->picture, static_cast<Size>(r->bytes.size()));
            if (err == kErrNone) std::memcpy(*r->picture, r->bytes.data(), r->bytes.size());
        }
    }
    tRecording = nullptr;
    // A picture whose recording failed keeps only its header and frame: it draws nothing.
    delete r;
    LMSetPWErr(err);
}

void StdPutPic(const void* dataPtr, int16_t byteCount) {
    Recording* r = tRecording;
    if (!r || byteCount <= 0 || !dataPtr) return;
    const Size old = GetHandleSize(r->picture);
    if (VYSetHandleSize(r->picture, old + byteCount) != kErrNone) {
        r->error = kErrMemFull;
        return;
    }
    std::memcpy(*r->picture + old, dataPtr, static_cast<size_t>(byteCount));
    StoreBE16(reinterpret_cast<uint8_t*>(*r->picture),
              static_cast<uint16_t>(LoadBE16(*r->picture) + byteCount));
}

void PicComment(int16_t kind, int16_t dataSize, Handle dataHandle) {
    if (dataHandle != nullptr && (dataSize < 0 || !*dataHandle || GetHandleSize(dataHandle) < dataSize))
        return LMSetPWErr(kErrParam);
    if (Recording* r = Active()) {
        if (dataHandle == nullptr) {
            if (Fits(r, 4)) {
                Even(r);
                Put16(r->bytes, 0x00A0);
                Put16(r->bytes, static_cast<uint16_t>(kind));
            }
            Spool(r, false);
        } else {
            VYRecordComment(kind, *dataHandle, dataSize);
        }
    }
    CGrafPtr port = nullptr;
    GetPort(&port);
    if (const CQDProcsPtr procs = port != nullptr ? GetPortGrafProcs(port) : nullptr)
        if (procs->commentProc != nullptr) procs->commentProc(kind, dataSize, dataHandle);
    LMSetPWErr(kErrNone);
}

bool VYPictureRecording() {
    return Active() != nullptr;
}

bool VYPictureRecordsPixMap(PixMapHandle pm) {
    Recording* r = Active();
    return r != nullptr && pm != nullptr && GetPortPixMap(r->port) == pm;
}

void VYRecordRect(uint16_t op, const Rect* rect, const RGBColor* colour) {
    Recording* r = Active();
    if (!r || !rect || !Fits(r, 24)) return;
    if (colour) PutColour(r->bytes, op == 0x0032 ? 0x001B : 0x001A, *colour);
    Put16(r->bytes, op);
    PutRect(r->bytes, *rect);
    Spool(r, false);
}

void VYRecordComment(int16_t kind, const void* data, int32_t size) {
    Recording* r = Active();
    if (!r || size < 0 || size > 0x7FFF || (size > 0 && data == nullptr) || !Fits(r, 8 + uint64_t(size)))
        return;
    Even(r);
    Put16(r->bytes, 0x00A1);
    Put16(r->bytes, static_cast<uint16_t>(kind));
    Put16(r->bytes, static_cast<uint16_t>(size));
    const auto* p = static_cast<const uint8_t*>(data);
    r->bytes.insert(r->bytes.end(), p, p + size);
    if (size & 1) r->bytes.push_back(0);
    Spool(r, false);
}

void VYRecordPixels(const PixMap* src, const Rect* srcRect, const Rect* dstRect, int16_t mode) {
    Recording* r = Active();
    if (!r || !src || !srcRect || !dstRect || EmptyRect(srcRect)) return;
    // The part drawn, as 32-bit pixels: the source converted when it is not.
    Rect part{};
    if (!SectRect(srcRect, &src->bounds, &part)) return;
    const int32_t w = int32_t{part.right} - part.left, h = int32_t{part.bottom} - part.top;
    if (w * 4 > kMaxRecordedRowBytes) {
        r->error = kErrParam;
        return;
    }
    const Rect bounds{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    // 32-bit sources are read where they are; others are converted into a world of the part first.
    GWorldPtr world = nullptr;
    const uint8_t* firstRow = nullptr;
    ptrdiff_t stride = 0;
    if (src->pixelFormat == k32ARGBPixelFormat && src->baseAddr) {
        stride = src->rowBytes;
        firstRow = reinterpret_cast<const uint8_t*>(src->baseAddr) + (part.top - src->bounds.top) * stride +
                   (part.left - src->bounds.left) * 4;
    } else {
        if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != kErrNone) {
            r->error = kErrMemFull;
            return;
        }
        PixMap copy = *src;
        PixMap* copyPtr = &copy;
        PixMapHandle dst = GetGWorldPixMap(world);
        // The recorder must not see its own copy.
        Recording* saved = tRecording;
        tRecording = nullptr;
        CopyBits(&copyPtr, dst, &part, &bounds, kSrcCopyMode, nullptr);
        tRecording = saved;
        stride = (**dst).rowBytes;
        firstRow = reinterpret_cast<const uint8_t*>((**dst).baseAddr);
    }
    // The destination of the part drawn, in the same proportion as the whole source rectangle.
    const int32_t sw = int32_t{srcRect->right} - srcRect->left, sh = int32_t{srcRect->bottom} - srcRect->top;
    const int32_t dw = int32_t{dstRect->right} - dstRect->left, dh = int32_t{dstRect->bottom} - dstRect->top;
    const Rect to{static_cast<int16_t>(dstRect->top + (part.top - srcRect->top) * dh / sh),
                  static_cast<int16_t>(dstRect->left + (part.left - srcRect->left) * dw / sw),
                  static_cast<int16_t>(dstRect->top + (part.bottom - srcRect->top) * dh / sh),
                  static_cast<int16_t>(dstRect->left + (part.right - srcRect->left) * dw / sw)};
    // Rows of 8 bytes or more are packed as readers expect them: each row's red, green and blue
    // bytes one component after the other (pack type 4, three components), PackBits coded behind a
    // count of one byte, or two when the row bytes pass 250. Narrower rows are stored as they are.
    // Some readers take the count's width from the component bytes instead (two bytes past 200): at the
    // widths where the two rules disagree (63 to 66 pixels) the alpha bytes go in first as a fourth
    // component, which makes them agree.
    const bool packed = w * 4 >= 8;
    const int32_t components = w * 4 > 250 && w * 3 <= 200 ? 4 : 3;
    const size_t planar = static_cast<size_t>(w) * components;
    const uint64_t rowMost = packed ? 2 + planar + (planar + 127) / 128 : uint64_t(w) * 4;
    const uint64_t size = 2 + 4 + 2 + 8 + 36 + 8 + 8 + 2 + rowMost * h + 1;
    if (Fits(r, size)) {
        std::vector<uint8_t>& b = r->bytes;
        Even(r);
        Put16(b, 0x009A);
        Put32(b, 0x000000FF);  // the base address of a direct image
        Put16(b, static_cast<uint16_t>(0x8000 | (w * 4)));
        PutRect(b, bounds);
        Put16(b, 0);               // pmVersion
        Put16(b, packed ? 4 : 1);  // pack type: components packed, or rows as they are
        Put32(b, 0);               // pack size
        Put32(b, 72 << 16);        // resolution
        Put32(b, 72 << 16);
        Put16(b, 16);  // direct pixels
        Put16(b, 32);
        Put16(b, static_cast<uint16_t>(packed ? components : 3));  // components
        Put16(b, 8);
        Put32(b, 0);  // plane bytes, table, reserved
        Put32(b, 0);
        Put32(b, 0);
        PutRect(b, bounds);
        PutRect(b, to);
        Put16(b, static_cast<uint16_t>(mode));
        std::vector<uint8_t> planes(packed ? planar : 0),
            codes(packed ? planar + (planar + 127) / 128 : 0);
        for (int32_t v = 0; v < h; ++v) {
            const uint8_t* row = firstRow + static_cast<ptrdiff_t>(v) * stride;
            if (!packed) {
                b.insert(b.end(), row, row + static_cast<size_t>(w) * 4);
            } else {
                const int32_t first = 4 - components;  // alpha (byte 0) only with four components
                for (int32_t c = 0; c < components; ++c)
                    for (int32_t x = 0; x < w; ++x)
                        planes[static_cast<size_t>(c) * w + x] = row[x * 4 + first + c];
                const size_t n = VYPackBitsRow(planes.data(), planar, codes.data());
                if (w * 4 > 250)
                    Put16(b, static_cast<uint16_t>(n));
                else
                    b.push_back(static_cast<uint8_t>(n));
                b.insert(b.end(), codes.begin(), codes.begin() + static_cast<ptrdiff_t>(n));
            }
            Spool(r, false);
        }
        Even(r);
        Spool(r, false);
    }
    DisposeGWorld(world);
}

void VYRecordCompressedImage(Handle description, const void* data, int32_t dataSize, const Rect* srcRect,
                             const MatrixRecord* matrix, int16_t mode) {
    if (dataSize < 0 || (dataSize > 0 && !data)) return;
    if (!VYRecordCompressedImageBegin(description, dataSize, srcRect, matrix, mode)) return;
    VYRecordCompressedImageData(data, dataSize);
    VYRecordCompressedImageEnd(kErrNone);
}

bool VYRecordCompressedImageBegin(Handle description, int32_t dataSize, const Rect* srcRect,
                                  const MatrixRecord* matrix, int16_t mode) {
    Recording* r = Active();
    if (!r || r->pendingData >= 0 || !description || !*description || dataSize < 0 || !srcRect) return false;
    const Size descSize = GetHandleSize(description);
    if (descSize < 86 || LoadBE32(*description) != static_cast<uint32_t>(descSize)) {
        r->error = kErrParam;
        return false;
    }
    const uint64_t length = 68 + uint64_t(descSize) + uint64_t(dataSize);
    if (length > 0xFFFFFFFFu) {
        r->error = kErrParam;
        return false;
    }
    // An image held in memory must fit there; a spooled one passes through.
    if (!Fits(r, (r->spooled ? 0 : uint64_t(dataSize)) + 76 + uint64_t(descSize))) return false;
    MatrixRecord identity{};
    SetIdentityMatrix(&identity);
    const MatrixRecord& m = matrix ? *matrix : identity;
    std::vector<uint8_t>& b = r->bytes;
    Even(r);
    Put16(b, 0x8200);
    Put32(b, static_cast<uint32_t>(length));
    Put16(b, 0);  // version
    for (int i = 0; i < 9; ++i)
        Put32(b, static_cast<uint32_t>(m.matrix[i / 3][i % 3]));
    Put32(b, 0);  // no matte
    PutRect(b, Rect{});
    Put16(b, static_cast<uint16_t>(mode));
    PutRect(b, *srcRect);
    Put32(b, 0);  // accuracy
    Put32(b, 0);  // no mask
    const auto* d = reinterpret_cast<const uint8_t*>(*description);
    b.insert(b.end(), d, d + descSize);
    r->pendingData = dataSize;
    return true;
}

void VYRecordCompressedImageData(const void* data, int32_t size) {
    Recording* r = tRecording;
    if (!r || r->error != kErrNone || r->pendingData < 0 || size <= 0 || !data) return;
    if (size > r->pendingData) {
        r->error = kErrParam;
        return;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    if (r->spooled) {
        Spool(r, true);
        Emit(r, p, static_cast<size_t>(size));
    } else {
        r->bytes.insert(r->bytes.end(), p, p + size);
    }
    r->pendingData -= size;
}

void VYRecordCompressedImageEnd(VYStatus status) {
    Recording* r = tRecording;
    if (!r || r->pendingData < 0) return;
    if (r->error == kErrNone && status != kErrNone) r->error = status;
    if (r->error == kErrNone && r->pendingData != 0) r->error = kErrCodecBadData;
    r->pendingData = -1;
    if (r->error != kErrNone) return;
    Even(r);
    Spool(r, false);
}
