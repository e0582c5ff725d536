// Images recompressed for sprites: drawn by a procedure into 16-bit worlds and coded by the Animation
// compressor against a frame of the transparent colour, so that pixels of that colour are skipped; with a
// mask the frame also carries the 8-bit map. The two drawing procedures (a picture, a compressed image),
// and the extraction of a picture's first compressed image.
#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "smil/sprites/sprite_builders.h"

namespace {

// Both codec codes end in a space that is part of the type: all four characters count, so dropping
// it names another codec.
constexpr CodecType kAnimationCodec = FourCC("rle ");
constexpr OSType kRawCodec = FourCC("raw ");
constexpr OSType kMapSource = FourCC("imap");
// The worlds, the sequence and the size estimate are all given this depth, so a change here
// reaches every one of them together.
constexpr int16_t kImageDepth = 16;
constexpr int16_t kMaskDepth = 8;
// The bit of a transfer mode that asks for dithering: ditherCopy is srcCopy, which is 0, with this
// 64 added.
constexpr int16_t kDitherBit = 64;

// ---- The two drawing procedures ----

void NoDitherBitsProc(const PixMap* src, const Rect* srcRect, const Rect* dstRect, int16_t mode, RgnHandle mask) {
    // A mode of 64 becomes 0, plain srcCopy, and a mode without the bit passes unchanged.
    // Dithering would scatter mixed colours over flat areas, and pixels meant to equal the
    // transparent colour would no longer match it.
    StdBits(src, srcRect, dstRect, static_cast<int16_t>(mode & ~kDitherBit), mask);
}

VYStatus PictureDrawProc(SInt16 message, Rect* rect, GWorldPtr world, OSType kind, void* refCon) {
    auto picture = static_cast<PicHandle>(refCon);
    switch (message) {
        case kSpriteDrawGetBounds: {
            // The frame is moved to the origin with its size kept: top 10, left 20, bottom 110,
            // right 220 answers 0, 0, 100, 200.
            Rect frame{};
            if (!VYGetPictureFrame(picture, &frame)) return kErrParam;
            *rect = Rect{0, 0, static_cast<int16_t>(frame.bottom - frame.top),
                         static_cast<int16_t>(frame.right - frame.left)};
            return kErrNone;
        }
        case kSpriteDrawInto: {
            // A picture draws no mask of its own: the request succeeds and leaves the world alone,
            // so the mask then comes from the region that Recompress paints.
            if (kind != kSpriteDrawImage) return kErrNone;
            CQDProcs procs{};
            SetStdCProcs(&procs);
            procs.bitsProc = NoDitherBitsProc;
            // The replacement procs are a local of this call, so the port must get its own back
            // before the return. Nothing in between may leave early.
            CQDProcsPtr saved = GetPortGrafProcs(world);
            SetPortGrafProcs(world, &procs);
            Rect bounds{};
            GetPortBounds(world, &bounds);
            CGrafPtr port = nullptr;
            GDHandle device = nullptr;
            GetGWorld(&port, &device);
            SetGWorld(world, nullptr);
            // The picture is scaled to the world's bounds. The world was made from the size
            // answered above, so the scale comes out as one to one.
            DrawPicture(picture, &bounds);
            // DrawPicture returns nothing, so its error is fetched here, ahead of the calls that
            // restore the port.
            const VYStatus err = PWError();
            SetGWorld(port, device);
            SetPortGrafProcs(world, saved);
            return err;
        }
        default:
            return -1;
    }
}

// What refCon points to for a compressed image. Both handles are borrowed: they stay the caller's
// and are not disposed here.
struct CompressedImage {
    ImageDescriptionHandle desc;
    Handle data;
};

VYStatus CompressedImageDrawProc(SInt16 message, Rect* rect, GWorldPtr world, OSType kind, void* refCon) {
    const auto* image = static_cast<const CompressedImage*>(refCon);
    switch (message) {
        case kSpriteDrawBegin:
        case kSpriteDrawEnd:
            return kErrNone;
        case kSpriteDrawGetBounds: {
            // The size is read from the description alone; no data is decoded for it.
            ImageDescriptionFields f{};
            if (VYStatus err = GetImageDescriptionFields(image->desc, &f)) return err;
            *rect = Rect{0, 0, f.height, f.width};
            return kErrNone;
        }
        case kSpriteDrawInto: {
            if (kind != kSpriteDrawImage) return kErrNone;
            Rect bounds{};
            GetPortBounds(world, &bounds);
            // The decompressor gets a bare pointer into the handle, so the block must not move
            // until it returns. The unlock precedes the return of the error, so a failed decode
            // unlocks it as well.
            VYHLock(image->data);
            const VYStatus err = DecompressImage(*image->data, image->desc, GetGWorldPixMap(world), nullptr, &bounds,
                                                 kSrcCopyMode, nullptr);
            VYHUnlock(image->data);
            return err;
        }
        default:
            return -1;
    }
}

// Erases the world with a colour as back colour (the port's own otherwise), its colours kept.
void EraseWorld(GWorldPtr world, const RGBColor* back) {
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    // The world is made current first, because the back colour calls work on the current port: the
    // colour saved is the world's and not the caller's.
    SetGWorld(world, nullptr);
    RGBColor saved{};
    GetBackColor(&saved);
    if (back) RGBBackColor(back);
    Rect bounds{};
    GetPortBounds(world, &bounds);
    EraseRect(&bounds);
    // Must come before the port is switched back, or the world's colour would be set on the
    // caller's port.
    RGBBackColor(&saved);
    SetGWorld(port, device);
}

// The worlds and buffers of one recompression, released on every path.
struct Scratch {
    GWorldPtr image = nullptr, key = nullptr, mask = nullptr;
    ImageDescriptionHandle maskDesc = nullptr, desc = nullptr;
    ImageSequence seq = 0;
    CDSequenceDataSourcePtr source = nullptr;
    Ptr buffer = nullptr;
    ~Scratch() {
        // The order counts: the data source goes before the sequence it was made for, and the
        // sequence ends before the buffer, descriptions and worlds its calls were given.
        if (source) CDSequenceDisposeDataSource(source);
        if (seq) CDSequenceEnd(seq);
        DisposePtr(buffer);
        // Null again once the description has been handed to the caller, so a success does not
        // dispose of it here.
        if (desc) DisposeHandle(desc);
        if (maskDesc) DisposeHandle(maskDesc);
        DisposeGWorld(image);
        DisposeGWorld(key);
        DisposeGWorld(mask);
    }
};

VYStatus NewWorld(GWorldPtr* world, int16_t depth, const Rect& bounds) {
    if (VYStatus err = NewGWorld(world, depth, &bounds, nullptr, nullptr, 0)) return err;
    // The pixels stay locked from here on: the mask's base address is handed to a data source and
    // has to hold until the last frame is coded.
    LockPixels(GetGWorldPixMap(*world));
    return kErrNone;
}

// Steps 3 to 9 of a recompression: the worlds, the drawings and the frames.
VYStatus Recompress(SpriteImageDrawProcPtr proc, void* refCon, Boolean maskWanted, const RGBColor* transparent,
                    RgnHandle maskRegion, const Rect& bounds, ImageDescriptionHandle* outDesc, Handle* outData) {
    // Any early return below releases what has been made so far. The outputs are written only
    // after the last step that can fail.
    Scratch s;
    if (VYStatus err = NewWorld(&s.image, kImageDepth, bounds)) return err;
    if (maskWanted) {
        if (VYStatus err = NewWorld(&s.key, kImageDepth, bounds)) return err;
        if (VYStatus err = NewWorld(&s.mask, kMaskDepth, bounds)) return err;
        if (transparent) EraseWorld(s.key, transparent);
        // The mask starts as the world's own back colour, which remains wherever neither the
        // procedure nor the region paints.
        EraseWorld(s.mask, nullptr);
        Rect r = bounds;
        // The procedure draws its mask first and the region is painted over it, so a procedure
        // that does draw one has both combined.
        if (VYStatus err = proc(kSpriteDrawInto, &r, s.mask, kSpriteDrawMask, refCon)) return err;
        if (maskRegion) {
            CGrafPtr port = nullptr;
            GDHandle device = nullptr;
            GetGWorld(&port, &device);
            SetGWorld(s.mask, nullptr);
            RGBColor saved{};
            GetForeColor(&saved);
            const RGBColor black{0, 0, 0};
            RGBForeColor(&black);
            // Painted through the region: the fore colour over its rectangle, limited by it.
            RgnHandle clip = NewRgn();
            if (clip) {
                // The old clip is copied out before the region takes its place, and put back
                // before the copy is disposed.
                GetPortClipRegion(s.mask, clip);
                SetPortClipRegion(s.mask, maskRegion);
                Rect all = bounds;
                PaintRect(&all);
                SetPortClipRegion(s.mask, clip);
                DisposeRgn(clip);
            }
            RGBForeColor(&saved);
            SetGWorld(port, device);
        }
        PixMapHandle pm = GetGWorldPixMap(s.mask);
        ImageDescriptionFields f{};
        f.cType = kRawCodec;
        f.width = static_cast<int16_t>(bounds.right - bounds.left);
        f.height = static_cast<int16_t>(bounds.bottom - bounds.top);
        // Seventy-two dots per inch as 16.16 fixed point: 72 times 65536 is 4718592.
        f.hRes = f.vRes = 72 << 16;
        // Counted in row bytes and not in width, since rows may be padded: rows of 104 bytes for
        // 100 pixels, 50 of them, make 5200 and not 5000.
        f.dataSize = GetPixRowBytes(pm) * f.height;
        f.frameCount = 1;
        f.depth = kMaskDepth;
        // Minus one says that no colour table comes with the description and the standard one for
        // the depth applies.
        f.clutID = -1;
        if (VYStatus err = NewImageDescription(f, &s.maskDesc)) return err;
    }
    // Gives the image a defined ground. It is the final one when there is no transparent colour;
    // otherwise a later erase replaces it before the drawing.
    EraseWorld(s.image, nullptr);
    // Only the fixed part is allocated; CompressSequenceBegin fills it in, so the handle has to
    // exist before the call.
    s.desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(static_cast<Size>(kImageDescriptionFixedSize)));
    if (!s.desc) return kErrMemFull;

    PixMapHandle imagePix = GetGWorldPixMap(s.image);
    // The world that supplies the first frame: the key world with a mask, else the image world
    // itself.
    PixMapHandle first = maskWanted ? GetGWorldPixMap(s.key) : imagePix;
    // Both qualities are lossless because skipping rests on exact equality with the colour. A
    // temporal quality above zero is also what permits frames coded as differences.
    if (VYStatus err = CompressSequenceBegin(&s.seq, first, nullptr, &bounds, nullptr, kImageDepth, kAnimationCodec,
                                             AnyCodec(), kCodecLosslessQuality, kCodecLosslessQuality, 0, nullptr,
                                             kCodecFlagUpdatePrevious, s.desc))
        return err;
    if (maskWanted) {
        PixMapHandle maskPix = GetGWorldPixMap(s.mask);
        // The map is attached before the size estimate, so that the room counts it too, and before
        // any frame is coded.
        if (VYStatus err = CDSequenceNewDataSource(s.seq, &s.source, kMapSource, 1, s.maskDesc, nullptr, nullptr))
            return err;
        if (VYStatus err = CDSequenceSetSourceData(s.source, GetPixBaseAddr(maskPix),
                                                   GetPixRowBytes(maskPix) * (bounds.bottom - bounds.top)))
            return err;
    }
    int32_t room = 0;
    // The source is null without a mask. The room is for one frame, which is enough because each
    // frame is written over the one before.
    if (VYStatus err = GetMaxCompressionSizeWithSources(first, &bounds, kImageDepth, kCodecLosslessQuality,
                                                        kAnimationCodec, AnyCodec(), s.source, &room))
        return err;
    if (room <= 0) return kErrParam;
    s.buffer = NewPtr(room);
    if (!s.buffer) return kErrMemFull;
    int32_t size = 0;
    Rect r = bounds;
    // Draws over whatever the image world holds at that moment, so any erase has to come before
    // the call.
    const auto draw = [&] { return proc(kSpriteDrawInto, &r, s.image, kSpriteDrawImage, refCon); };
    if (maskWanted) {
        // The key world (all transparent colour) is the frame the image is coded against.
        if (VYStatus err = CompressSequenceFrame(s.seq, first, &bounds, 0, s.buffer, &size, nullptr, nullptr))
            return err;
        // These frames are coded with no update flag, so the key world is named outright as the
        // previous frame. The image is then compared with it and not with something else.
        if (VYStatus err = SetCSequencePrev(s.seq, first, &bounds)) return err;
        if (transparent) EraseWorld(s.image, transparent);
        if (VYStatus err = draw()) return err;
        // Overwrites the bytes and size of the key frame: only this frame is handed out, the
        // earlier one just set the base.
        if (VYStatus err = CompressSequenceFrame(s.seq, imagePix, &bounds, 0, s.buffer, &size, nullptr, nullptr))
            return err;
    } else if (!transparent) {
        if (VYStatus err = draw()) return err;
        if (VYStatus err = CompressSequenceFrame(s.seq, imagePix, &bounds, 0, s.buffer, &size, nullptr, nullptr))
            return err;
    } else {
        // A frame of the transparent colour, then the image drawn over that colour coded against it.
        EraseWorld(s.image, transparent);
        if (VYStatus err = CompressSequenceFrame(s.seq, imagePix, &bounds, kCodecFlagUpdatePrevious, s.buffer, &size,
                                                 nullptr, nullptr))
            return err;
        EraseWorld(s.image, transparent);
        if (VYStatus err = draw()) return err;
        // In a row of four pixels on green with the middle two red, only the red ones are stored
        // and the outer two are skipped. As above, this frame replaces the first one in the
        // buffer.
        if (VYStatus err = CompressSequenceFrame(s.seq, imagePix, &bounds, kCodecFlagUpdatePrevious, s.buffer, &size,
                                                 nullptr, nullptr))
            return err;
    }
    // PtrToHand reads this many bytes from the buffer, so a size outside 0 to room is refused
    // before the copy.
    if (size < 0 || size > room) return kErrParam;
    Handle data = nullptr;
    if (VYStatus err = PtrToHand(s.buffer, &data, size)) return err;
    *outData = data;
    *outDesc = s.desc;
    // The description now belongs to the caller; clearing the member keeps the destructor from
    // disposing of it.
    s.desc = nullptr;
    return kErrNone;
}

// The extraction's state: the first compressed image a picture hands the port.
struct Extraction {
    // The two are set together. The description also marks that an image was found, since the data
    // may be an empty handle.
    Handle data = nullptr;
    ImageDescriptionHandle desc = nullptr;
};
// A pixProc has no refCon, so the state reaches it through this pointer. One per thread keeps
// extractions on different threads apart.
thread_local Extraction* tExtraction = nullptr;

void ExtractStdPix(PixMapHandle src, const Rect*, const MatrixRecord*, int16_t, RgnHandle, PixMapHandle,
                   const Rect*, int16_t) {
    Extraction* x = tExtraction;
    // A description already present means the first image has been taken; later ones are passed
    // over.
    if (!x || x->desc || !src || !*src) return;
    ImageDescriptionHandle desc = nullptr;
    Ptr data = nullptr;
    int32_t size = 0;
    if (GetCompressedPixMapInfo(*src, &desc, &data, &size, nullptr, nullptr) != kErrNone || !desc) return;
    Handle descCopy = nullptr, dataCopy = nullptr;
    // Copies are taken because the extraction outlives the drawing call that supplied the image.
    if (VYrHandToHand(desc, &descCopy) != kErrNone) return;
    // Without a data pointer the length is 0 and the handle empty. If this copy fails the
    // description's copy goes too, so that a later image may still be taken.
    if (PtrToHand(data, &dataCopy, data ? size : 0) != kErrNone) {
        DisposeHandle(descCopy);
        return;
    }
    x->desc = descCopy;
    x->data = dataCopy;
}

// Stands in for the plain bits procedure, so uncompressed images in the picture leave no trace.
void DrawNothing(const PixMap*, const Rect*, const Rect*, int16_t, RgnHandle) {}

}  // namespace

// The way in for both kinds of source: the bounds are asked for, Recompress runs between the two
// notices, and the caller's port and device are put back whether it worked or not. On success the
// caller owns both handles.
VYStatus RecompressWithTransparencyFromProc(SpriteImageDrawProcPtr proc, void* refCon, Boolean maskWanted,
                                          const RGBColor* transparent, RgnHandle mask,
                                          ImageDescriptionHandle* outDesc, Handle* outData) {
    if (!proc || !outDesc || !outData) return kErrParam;
    *outDesc = nullptr;
    *outData = nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    Rect bounds{};
    // Begin and end are notices: the picture procedure answers neither.
    (void)proc(kSpriteDrawBegin, &bounds, nullptr, 0, refCon);
    VYStatus err = proc(kSpriteDrawGetBounds, &bounds, nullptr, 0, refCon);
    // An empty or inverted rectangle, such as left 5 and right 5, ends here before any world is
    // made; the end notice is still sent, marked as failed.
    if (!err && (bounds.right <= bounds.left || bounds.bottom <= bounds.top)) err = kErrParam;
    if (!err) err = Recompress(proc, refCon, maskWanted, transparent, mask, bounds, outDesc, outData);
    (void)proc(kSpriteDrawEnd, &bounds, nullptr, err ? kSpriteDrawFailed : 0, refCon);
    SetGWorld(savedPort, savedDevice);
    return err;
}

VYStatus RecompressCompressedImageWithTransparency(ImageDescriptionHandle desc, Handle data,
                                                 const RGBColor* transparent, RgnHandle mask,
                                                 ImageDescriptionHandle* outDesc, Handle* outData) {
    if (!desc || !data) return kErrParam;
    // A local is enough, as the procedure is only called before this function returns.
    CompressedImage image{desc, data};
    return RecompressWithTransparencyFromProc(CompressedImageDrawProc, &image, mask != nullptr, transparent, mask,
                                              outDesc, outData);
}

VYStatus RecompressPictureWithTransparency(PicHandle picture, const RGBColor* transparent, RgnHandle mask,
                                         ImageDescriptionHandle* outDesc, Handle* outData) {
    if (!picture) return kErrParam;
    return RecompressWithTransparencyFromProc(PictureDrawProc, picture, mask != nullptr, transparent, mask, outDesc,
                                              outData);
}

VYStatus RecompressPictureFileWithTransparency(const FSSpec* file, const RGBColor* transparent, RgnHandle mask,
                                             ImageDescriptionHandle* outDesc, Handle* outData) {
    if (!file) return kErrParam;
    SInt16 ref = 0;
    // Permission 1 is read only.
    if (VYStatus err = FSpOpenDF(file, 1, &ref)) return err;
    SInt32 eof = 0;
    VYStatus err = GetEOF(ref, &eof);
    // A picture file holds a header of its application's, then the picture: nothing after it is no picture.
    if (!err && eof <= kVYPictureFileHeaderSize) err = kErrParam;
    Handle picture = nullptr;
    if (!err) {
        picture = NewHandle(eof - kVYPictureFileHeaderSize);
        if (!picture) err = kErrMemFull;
    }
    // Mode 1 measures from the start of the file, so reading begins just past the header.
    if (!err) err = SetFPos(ref, 1, kVYPictureFileHeaderSize);
    if (!err) {
        SInt32 count = eof - kVYPictureFileHeaderSize;
        VYHLock(picture);
        err = FSRead(ref, &count, *picture);
        VYHUnlock(picture);
        // FSRead sets the count to the bytes really read; a short read would leave the end of the
        // picture undefined.
        if (!err && count != eof - kVYPictureFileHeaderSize) err = kErrEOF;
    }
    // Reached by every path after a successful open. The picture is wholly in memory by now, so
    // the file is not needed while it is drawn.
    FSClose(ref);
    if (!err)
        err = RecompressPictureWithTransparency(reinterpret_cast<PicHandle>(picture), transparent, mask, outDesc,
                                                outData);
    if (picture) DisposeHandle(picture);
    return err;
}

// Plays the picture into a port whose drawing procedures are replaced, so that playing it only
// hands over images. Each path answers kErrNone: that nothing was found shows in the null outputs.
VYStatus ExtractCompressData(PicHandle picture, Handle* outData, ImageDescriptionHandle* outDesc) {
    if (outData) *outData = nullptr;
    if (outDesc) *outDesc = nullptr;
    if (!picture) return kErrNone;
    Rect frame{};
    if (!VYGetPictureFrame(picture, &frame)) return kErrNone;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    GWorldPtr port = nullptr;
    const Rect one{0, 0, 1, 1};
    if (NewGWorld(&port, 32, &one, nullptr, nullptr, 0) != kErrNone) return kErrNone;
    // The pen is hidden: images are looked at, never drawn.
    CQDProcs procs{};
    SetStdCProcs(&procs);
    procs.bitsProc = DrawNothing;
    procs.pixProc = ExtractStdPix;
    SetPortGrafProcs(port, &procs);
    SetGWorld(port, nullptr);
    Extraction x;
    // The earlier pointer is put back afterwards, so an extraction started inside another one's
    // drawing does not take away its state.
    Extraction* previous = tExtraction;
    tExtraction = &x;
    DrawPicture(picture, &frame);
    tExtraction = previous;
    SetGWorld(savedPort, savedDevice);
    // The procs are a local of this function, so the port lets go of them before it is disposed.
    SetPortGrafProcs(port, nullptr);
    DisposeGWorld(port);
    // A handle the caller has a place for becomes the caller's; one that was not asked for is
    // disposed here. The same goes for the description.
    if (outData) *outData = x.data; else if (x.data) DisposeHandle(x.data);
    if (outDesc) *outDesc = x.desc; else if (x.desc) DisposeHandle(x.desc);
    return kErrNone;
}
