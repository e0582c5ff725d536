// The JFIF exporter's transcode, which copies a JPEG stream segment by segment without decoding it, and the
// Exif directory it and the compressor path carry, built by the TIFF compressor.
//
// The walk reads outside data: every position is checked against the data's size (in 64 bits) before a
// read, every segment length before it is trusted (a length below 2 cannot hold itself), and the
// entropy-coded data is copied up to the next marker through one working buffer.
#include <algorithm>
#include <cstring>

#include "export/graphics/jfif/jfif_exporter.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/icm_pixels.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

// Builds an output JPEG from an input JPEG by moving its segments instead of decoding them.
// ExportJFIFDoTranscode makes the Exif directory if one is wanted, writes the start marker, a
// fresh header and the mark comment, then hands over to SegmentWalk, which goes through the input
// from offset 2; the end marker is written last. Input and output both go through the exporter's
// target, so the order of the write calls is the order of the bytes in the file.
// VYJFIFMakeExifDirectory also stands alone, and for a thumbnail it runs a second JPEG exporter
// over a reduced drawing of the input.
VYStatus VYJFIFFindTIFFCompressor(Component* found);

namespace {

constexpr UInt32 kMinBuffer = 1024;
constexpr UInt32 kMaxBuffer = 32768;
constexpr int kMaxAllocationTries = 100;
constexpr UInt32 kWorldFlags = 0x1000;
constexpr UInt32 kJFIFHeaderLength = 16;
constexpr UInt8 kSOI = 0xD8;
constexpr UInt8 kEOI = 0xD9;

using OwnedGWorld = Owned<GWorldPtr, DisposeGWorld>;

VYStatus CloseInstance(ComponentInstance ci) {
    return CloseComponent(ci);
}
using OwnedInstance = Owned<ComponentInstance, CloseInstance>;

VYStatus InsertRoot(VYAtomContainer c, OSType type, const void* data, size_t size) {
    return VYInsertChild(c, kParentAtomIsContainer, type, 1, 0, static_cast<int32_t>(size), data, nullptr);
}

// The walk over the input, reading and writing through the exporter's target.
class SegmentWalk {
  public:
    SegmentWalk(JFIFExporterGlobals* g, UInt32 size, UInt8* buffer, UInt32 bufferSize)
        : g_(g), t_(g->target), size_(size), buf_(buffer), bufSize_(bufferSize) {}

    // Walks from one marker to the next, starting just after the two-byte start marker the caller
    // has already checked and written. The handlers leave pos_ on the next marker. Data that stops
    // without an end marker gives kErrCodecBadData, as the next read would pass size_.
    VYStatus Run() {
        pos_ = 2;
        for (UInt32 step = 0; step < kJFIFMaxSegments; ++step) {
            UInt8 m[2];
            if (VYStatus err = ReadAt(pos_, m, 2)) return err;
            if (m[0] != 0xFF) return kErrCodecBadData;
            // The standard lets extra 0xFF bytes stand before a marker. Stepping over them puts
            // pos_ on the last 0xFF, so the fill bytes are not copied and the length is found at
            // pos_ + 2.
            while (m[1] == 0xFF) {
                ++pos_;
                if (VYStatus err = ReadAt(pos_, m, 2)) return err;
            }
            const UInt8 marker = m[1];
            VYStatus err = kErrNone;
            switch (marker) {
                // Baseline, extended and progressive frame headers; the profile goes out right
                // behind them.
                case 0xC0: case 0xC1: case 0xC2: err = Frame(); break;
                // The Huffman and quantization tables, the line count and the restart interval are
                // needed to decode the scans, so they are copied whatever keepOtherMarkers says.
                case 0xC4: case 0xDB: case 0xDC: case 0xDD: err = Segment(true); break;
                // A scan header has a length like other segments, but the coded data behind it has
                // none and must be searched for its end. Progressive files come back here once for
                // each scan.
                case 0xDA:
                    err = Segment(true);
                    if (err == kErrNone) err = EntropyCodedData();
                    break;
                // The end marker is not copied here. ExportJFIFDoTranscode writes it, so the
                // output ends the same way when the segment limit stops the walk.
                case kEOI: return kErrNone;
                // Restart markers belong inside coded data, where EntropyCodedData takes them, and
                // a start marker has no place after the first. None of them carries a length, so
                // the walk could not step over them as segments.
                case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7: case kSOI:
                    return kErrCodecBadData;
                case 0xE0: err = Application("JFIF", 5, 9); break;
                case 0xE1: err = Application("Exif", 5, 9); break;
                case 0xE2: err = Application("ICC_PROFILE", 12, 16); break;
                // Comments are dropped even when keepOtherMarkers is on; the mark comment has
                // already been written.
                case 0xFE: err = Segment(false); break;
                default: err = Segment(g_->keepOtherMarkers != 0); break;
            }
            if (err != kErrNone) return err;
        }
        return kErrNone;  // the limit reached: as at the end of the image
    }

  private:
    // The offset is 64 bits wide so that at + n cannot wrap before it is compared with size_.
    VYStatus ReadAt(UInt64 at, void* into, UInt32 n) {
        if (at + n > size_) return kErrCodecBadData;
        return GraphicsExportReadInputData(t_, into, static_cast<UInt32>(at), n);
    }
    VYStatus Write(const void* bytes, UInt32 n) {
        return n == 0 ? kErrNone : GraphicsExportWriteOutputData(t_, bytes, n);
    }

    // The segment at pos_: its length L, checked to hold itself and to lie inside the data.
    VYStatus Length(UInt32* length) {
        UInt8 head[4];
        if (VYStatus err = ReadAt(pos_, head, 4)) return err;
        const UInt32 l = LoadBE16(head + 2);
        // The length counts its own two bytes but not the marker's two. With L = 2 the segment is
        // empty and takes 4 bytes in the file; 0 or 1 is refused.
        if (l < 2 || UInt64{pos_} + l + 2 > size_) return kErrCodecBadData;
        *length = l;
        return kErrNone;
    }

    // Copies (or drops) the segment at pos_ and moves past it.
    VYStatus Segment(bool copy) {
        UInt32 l = 0;
        if (VYStatus err = Length(&l)) return err;
        // The two marker bytes are added to the length, so one loop copies marker, length and
        // contents. A segment larger than the buffer goes out in several pieces.
        UInt32 left = l + 2;
        if (copy) {
            UInt32 at = pos_;
            while (left > 0) {
                const UInt32 n = std::min(left, bufSize_);
                if (VYStatus err = ReadAt(at, buf_, n)) return err;
                if (VYStatus err = Write(buf_, n)) return err;
                at += n;
                left -= n;
            }
        }
        pos_ += l + 2;
        return kErrNone;
    }

    // APP0, APP1 and APP2: dropped unless the other markers are kept; even then the exporter's own kinds
    // (JFIF, Exif, a profile) are dropped, since it writes its own.
    VYStatus Application(const char* id, UInt32 idLength, UInt32 head) {
        if (!g_->keepOtherMarkers) return Segment(false);
        UInt8 b[16];
        if (VYStatus err = ReadAt(pos_, b, head)) return err;
        const UInt32 l = LoadBE16(b + 2);
        // The length test comes first, so that bytes of a following segment are not taken for the
        // id of a short one. The id must match with its zero byte.
        const bool ours = l >= 2 && l - 2 >= idLength && std::memcmp(b + 4, id, idLength - 1) == 0 &&
                          b[4 + idLength - 1] == 0;
        return Segment(!ours);
    }

    // Copies the frame header and puts the profile behind it. The profile waits until here because
    // the number of components, which decides whether it suits the image, is first known from this
    // segment. A second frame is refused.
    VYStatus Frame() {
        if (frameSeen_) return kErrCodecBadData;
        frameSeen_ = true;
        UInt8 h[10];
        if (VYStatus err = ReadAt(pos_, h, sizeof h)) return err;
        // Byte 9 of a frame segment is the component count, after marker, length, precision,
        // height and width. One component is grey, depth 40; three give 24; other counts pass 0 to
        // the check.
        const SInt32 depth = h[9] == 1 ? 40 : h[9] == 3 ? 24 : 0;
        if (VYStatus err = Segment(true)) return err;
        if (g_->profile == nullptr) return kErrNone;
        Boolean suits = false;
        // A check that fails counts as a profile that does not suit: the profile is left out and
        // the transcode goes on.
        if (ICMCheckHuelinkProfileColorSpace(g_->profile, 0, static_cast<OSType>(depth), &suits) != kErrNone || !suits)
            return kErrNone;
        return WriteProfile();
    }

    // Splits the profile over as many APP2 segments as it needs, numbered from 1, each also
    // carrying the total so a reader can join them. A profile of 70000 bytes gives three pieces:
    // 32000, 32000 and 6000.
    VYStatus WriteProfile() {
        const Size s = GetHandleSize(g_->profile);
        if (s <= 0) return kErrNone;
        const size_t size = static_cast<size_t>(s);
        const size_t count = (size + kJFIFProfilePiece - 1) / kJFIFProfilePiece;
        if (count > 255) return kErrParam;  // the count is one byte
        // The writes below may move memory, so the handle is locked while bytes points into it.
        HLock(g_->profile);
        const auto* bytes = reinterpret_cast<const UInt8*>(*g_->profile);
        VYStatus err = kErrNone;
        for (size_t k = 0; k < count && err == kErrNone; ++k) {
            const size_t piece = std::min(kJFIFProfilePiece, size - k * kJFIFProfilePiece);
            UInt8 head[18] = {0xFF, 0xE2, 0, 0, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 0, 0};
            // The 16 added bytes are the length field (2), the id with its zero (12), and the
            // number and count (2). A full piece therefore has the length 32016.
            StoreBE16(head + 2, static_cast<UInt16>(piece + 16));
            head[16] = static_cast<UInt8>(k + 1);
            head[17] = static_cast<UInt8>(count);
            err = Write(head, sizeof head);
            if (err == kErrNone) err = Write(bytes + k * kJFIFProfilePiece, static_cast<UInt32>(piece));
        }
        HUnlock(g_->profile);
        return err;
    }

    // The scan's data up to the next marker: 0xFF 0x00 and the restart pairs belong to it. A 0xFF that is
    // the last byte read is left for the next read.
    VYStatus EntropyCodedData() {
        for (;;) {
            const UInt32 remaining = size_ - pos_;
            // Coded data has to be followed by a marker, so running out of input here is an error.
            if (remaining == 0) return kErrCodecBadData;
            const UInt32 n = std::min(remaining, bufSize_);
            if (VYStatus err = ReadAt(pos_, buf_, n)) return err;
            UInt32 i = 0;
            for (;;) {
                // Jumps from one 0xFF to the next, as other byte values cannot start a marker.
                // Everything before i already counts as coded data.
                const void* ff = std::memchr(buf_ + i, 0xFF, n - i);
                if (ff == nullptr) {
                    if (VYStatus err = Write(buf_, n)) return err;
                    pos_ += n;
                    break;
                }
                i = static_cast<UInt32>(static_cast<const UInt8*>(ff) - buf_);
                // The byte after this 0xFF is not in the buffer. What lies before it is written
                // and the next read starts at the 0xFF; as n is above 1 here, i is at least 1 and
                // the loop moves forward.
                if (i + 1 == n) {
                    if (n == 1) return kErrCodecBadData;  // the only byte left
                    if (VYStatus err = Write(buf_, i)) return err;
                    pos_ += i;
                    break;
                }
                const UInt8 next = buf_[i + 1];
                // A stuffed zero or a restart marker is two bytes of coded data. If the pair ends
                // the buffer, i equals n and the whole buffer is written.
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                    i += 2;
                    if (i >= n) {
                        if (VYStatus err = Write(buf_, n)) return err;
                        pos_ += n;
                        break;
                    }
                    continue;
                }
                // A real marker: the data before it is written and pos_ is left on its 0xFF, where
                // Run reads next.
                if (VYStatus err = Write(buf_, i)) return err;
                pos_ += i;
                return kErrNone;
            }
        }
    }

    JFIFExporterGlobals* g_;
    ComponentInstance t_;
    UInt32 size_;
    UInt8* buf_;
    UInt32 bufSize_;
    UInt32 pos_ = 0;
    bool frameSeen_ = false;
};

// The thumbnail as a JPEG file: the input drawn into a world of the fitted size and coded by a second
// JFIF exporter.
VYStatus MakeThumbnail(JFIFExporterGlobals* g, Handle* jpeg) {
    *jpeg = nullptr;
    Rect dims{};
    if (VYStatus err = GraphicsExportGetInputImageDimensions(g->target, &dims)) return err;
    SInt32 w = 0, h = 0;
    if (VYStatus err = VYExporterFitThumbnail(SInt32{dims.right} - dims.left, SInt32{dims.bottom} - dims.top,
                                              g->thumbnailMaxWidth, g->thumbnailMaxHeight, &w, &h))
        return err;
    // Thumbnails are drawn into 32-bit worlds, the one colour depth every input draws into.
    const Rect frame{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)};
    // Declared before the second exporter, so that the exporter, which reads from this world, is
    // closed before the world is disposed of.
    OwnedGWorld world;
    if (VYStatus err = VYNewGWorld(world.out(), k32ARGBPixelFormat, &frame, nullptr, nullptr, kWorldFlags))
        return err;
    // Drawing may change the current port and device. They are put back before the error is looked
    // at, so a failed draw does not leave the caller drawing elsewhere.
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    VYStatus err = GraphicsExportDrawInputImage(g->target, reinterpret_cast<CGrafPtr>(world.get()), nullptr, nullptr,
                                                &frame);
    SetGWorld(savedPort, savedDevice);
    if (err) return err;
    OwnedInstance exporter;
    // JFIFExporterGlobals starts with Exif and thumbnails off, and neither is turned on here, so
    // the second exporter does not go on to make a thumbnail of its own.
    if ((err = OpenADefaultComponent(kGraphicsExporterComponentType, FourCC("JPEG"), exporter.out()))) return err;
    OwnedHandle out(NewHandle(0));
    if (!out) return MemErrorOr(kErrMemFull);
    UInt32 written = 0;
    err = GraphicsExportSetInputGWorld(exporter.get(), world.get());
    if (err == kErrNone) err = GraphicsExportSetOutputHandle(exporter.get(), out.get());
    if (err == kErrNone) err = GraphicsExportSetDepth(exporter.get(), 24);
    if (err == kErrNone) err = GraphicsExportSetTargetDataSize(exporter.get(), kJFIFThumbnailTargetSize);
    if (err == kErrNone) err = GraphicsExportSetCompressionQuality(exporter.get(), kJFIFDefaultQuality);
    if (err == kErrNone) err = GraphicsExportDoExport(exporter.get(), &written);
    if (err) return err;
    // The handle can be larger than what was written. It is cut because its size is later taken as
    // the length of the JPEG data.
    if (static_cast<UInt32>(GetHandleSize(out.get())) > written) SetHandleSize(out.get(), static_cast<Size>(written));
    *jpeg = out.release();
    return kErrNone;
}

}  // namespace

// Collects the request in an atom container first, then makes an image description, and last opens
// the TIFF compressor, gives it the request and asks for the directory. Owned wrappers free the
// pieces on every return.
VYStatus VYJFIFMakeExifDirectory(JFIFExporterGlobals* g, Handle* directory) {
    if (directory == nullptr) return kErrParam;
    *directory = nullptr;
    if (!g->exifEnabled) return kErrParam;
    OwnedAtomContainer request;
    if (VYStatus err = VYNewAtomContainer(request.out())) return err;
    const UInt8 exif = 1;
    const UInt8 tife = g->exifLittleEndian ? 1 : 0;
    VYStatus err = InsertRoot(request.get(), FourCC("exif"), &exif, 1);
    if (err == kErrNone) err = InsertRoot(request.get(), FourCC("tife"), &tife, 1);
    if (err == kErrNone && g->metaData != nullptr) {
        OwnedHandle flat;
        // User data is a structure in memory, so it is flattened into plain bytes before it can be
        // stored as an atom.
        err = VYExporterFlattenUserData(g->metaData, flat.out());
        if (err == kErrNone) {
            HLock(flat.get());
            err = InsertRoot(request.get(), kVYSettingsMetaDataAtom, *flat.get(),
                             static_cast<size_t>(GetHandleSize(flat.get())));
            HUnlock(flat.get());
        }
    }
    if (err == kErrNone && g->thumbnailEnabled) {
        UInt8 one[4];
        StoreBE32(one, 1);
        OwnedHandle jpeg;
        err = InsertRoot(request.get(), FourCC("jpti"), one, sizeof one);
        if (err == kErrNone) err = MakeThumbnail(g, jpeg.out());
        if (err == kErrNone) {
            HLock(jpeg.get());
            err = InsertRoot(request.get(), FourCC("jpth"), *jpeg.get(), static_cast<size_t>(GetHandleSize(jpeg.get())));
            HUnlock(jpeg.get());
        }
    }
    if (err) return err;
    Component tiff = nullptr;
    if ((err = VYJFIFFindTIFFCompressor(&tiff))) return err;
    ImageDescriptionHandle desc = nullptr;
    // With a resolution of its own the exporter makes a small description that carries it.
    // Otherwise the input's description is used, with the input's resolution.
    if (!g->resolutionSet) {
        err = GraphicsExportGetInputImageDescription(g->target, &desc);
    } else {
        ImageDescriptionFields f{};
        f.hRes = g->hRes;
        f.vRes = g->vRes;
        f.depth = 24;
        f.clutID = -1;
        err = NewImageDescription(f, &desc);
    }
    // Takes ownership before err is tested, so a description made by a failing call is freed too.
    OwnedHandle heldDesc(reinterpret_cast<Handle>(desc));
    if (err) return err;
    if (desc == nullptr) return kErrParam;
    OwnedInstance codec;
    if ((err = OpenAComponent(tiff, codec.out()))) return err;
    if ((err = ImageCodecSetSettings(codec.get(), request.get()))) return err;
    Handle built = nullptr;
    if ((err = VYTIFFBuildExifDirectory(codec.get(), desc, &built))) {
        DisposeHandle(built);
        return err;
    }
    if (built == nullptr) return kErrParam;
    *directory = built;
    return kErrNone;
}

VYStatus ExportJFIFDoTranscode(JFIFExporterGlobals* g) {
    const ComponentInstance t = g->target;
    OwnedHandle directory;
    // Built before the first write, so a failure here leaves the output untouched.
    if (g->exifEnabled)
        if (VYStatus err = VYJFIFMakeExifDirectory(g, directory.out())) return err;
    UInt32 size = 0;
    if (VYStatus err = GraphicsExportGetInputDataSize(t, &size)) return err;
    // The start marker and one more marker take 4 bytes, so anything shorter cannot be a JPEG
    // stream.
    if (size <= 3) return kErrCodecBadData;
    // The buffer follows the input's size within 1024 to 32768 bytes and is halved while memory is
    // short. For 5000 bytes the tries are 5000, 2500 and 1250; 625 is under the minimum and ends
    // the loop.
    UInt32 bufSize = std::clamp(size, kMinBuffer, kMaxBuffer);
    OwnedPtr buffer;
    for (int tries = 0; tries < kMaxAllocationTries && bufSize >= kMinBuffer; ++tries) {
        buffer.reset(NewPtr(static_cast<Size>(bufSize)));
        if (buffer) break;
        bufSize /= 2;
    }
    if (!buffer) return kErrMemFull;
    auto* buf = reinterpret_cast<UInt8*>(buffer.get());

    UInt8 soi[2];
    if (VYStatus err = GraphicsExportReadInputData(t, soi, 0, 2)) return err;
    if (soi[0] != 0xFF || soi[1] != kSOI) return kErrCodecBadData;
    if (VYStatus err = GraphicsExportWriteOutputData(t, soi, 2)) return err;

    if (g->exifEnabled) {
        const size_t n = static_cast<size_t>(GetHandleSize(directory.get()));
        // The segment length is 16 bits wide: its own 2 bytes, "Exif" with two zeros (6) and the
        // directory. A directory of 1000 bytes gives 1008, stored as 0x03 0xF0.
        if (n + 8 > kJFIFMaxExifSegment) return kErrParam;
        const UInt8 head[10] = {0xFF, 0xE1, static_cast<UInt8>((n + 8) >> 8), static_cast<UInt8>(n + 8),
                                'E', 'x', 'i', 'f', 0, 0};
        if (VYStatus err = GraphicsExportWriteOutputData(t, head, sizeof head)) return err;
        HLock(directory.get());
        const VYStatus err = GraphicsExportWriteOutputData(t, *directory.get(), static_cast<UInt32>(n));
        HUnlock(directory.get());
        if (err) return err;
    } else {
        Fixed h = g->hRes, v = g->vRes;
        if (!g->resolutionSet) {
            ImageDescriptionHandle desc = nullptr;
            if (VYStatus err = GraphicsExportGetInputImageDescription(t, &desc)) return err;
            OwnedHandle held(reinterpret_cast<Handle>(desc));
            ImageDescriptionFields f{};
            if (desc == nullptr) return kErrParam;
            if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
            h = f.hRes;
            v = f.vRes;
        }
        // Behind the id stand version 1.1 and density unit 1, dots per inch. The last two bytes
        // stay zero: no thumbnail in this header.
        UInt8 app0[18] = {0xFF, 0xE0, 0, kJFIFHeaderLength, 'J', 'F', 'I', 'F', 0, 1, 1, 1};
        // The density fields hold whole numbers, so the upper half of the 16.16 value is stored
        // and the fraction dropped: 0x00480000 becomes 72.
        StoreBE16(app0 + 12, static_cast<UInt16>(static_cast<UInt32>(h) >> 16));
        StoreBE16(app0 + 14, static_cast<UInt16>(static_cast<UInt32>(v) >> 16));
        if (VYStatus err = GraphicsExportWriteOutputData(t, app0, sizeof app0)) return err;
    }
    // The length 12 is its own 2 bytes and the 10 of the mark.
    UInt8 comment[14] = {0xFF, 0xFE, 0, 12};
    std::memcpy(comment + 4, kJFIFCommentMark, sizeof kJFIFCommentMark);
    if (VYStatus err = GraphicsExportWriteOutputData(t, comment, sizeof comment)) return err;

    SegmentWalk walk(g, size, buf, bufSize);
    if (VYStatus err = walk.Run()) return err;
    const UInt8 eoi[2] = {0xFF, kEOI};
    return GraphicsExportWriteOutputData(t, eoi, 2);
}
