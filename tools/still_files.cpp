#include "tools/still_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/files/file_manager.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/graphicsimport/still_describers.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tools/file_bytes.h"
#include "tools/movie_frames.h"
#include "tools/movie_report.h"

namespace {

// The fields every still's description shares: one frame of the kind's codec at 72 dpi, no colour
// table by ID. The caller sets what its kind adds (vendor, qualities, version) before making it.
ImageDescriptionFields stillFields(OSType cType, int width, int height, int depth, size_t dataSize) {
    ImageDescriptionFields f{};
    f.cType = cType;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    f.hRes = f.vRes = 72 << 16;
    f.dataSize = static_cast<int32_t>(dataSize);
    f.frameCount = 1;
    f.depth = static_cast<int16_t>(depth);
    f.clutID = -1;
    return f;
}

// A stretch of the file's bytes, handed to a decompressor in place.
struct FileView {
    UInt8* p = nullptr;
    size_t n = 0;
    FileView() = default;
    FileView(UInt8* at, size_t bytes) : p(at), n(bytes) {}
    FileView(const UInt8* from, const UInt8* to) : p(const_cast<UInt8*>(from)), n(static_cast<size_t>(to - from)) {}
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    const UInt8* data() const { return p; }
    const UInt8* begin() const { return p; }
    const UInt8* end() const { return p + n; }
    const UInt8& operator[](size_t i) const { return p[i]; }
    // The bytes from `at` to the end.
    FileView From(size_t at) const { return {p + at, n - at}; }
    Ptr Bytes() const { return reinterpret_cast<Ptr>(p); }
};
UInt32 le32(const FileView& d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<UInt32>(d[at + 3]) << 24;
}

// Draws frames 1 to `last` (of a GIF or FLI/FLC file, or of a movie whose frames build on earlier ones) in
// turn into one world (cleared to 0 first), through one decompression sequence, so that each frame lands
// on what the ones before it left; `after` is called after each with its number.
VYStatus drawInTurn(const std::vector<FileView>& frames, Handle desc, int last, GWorldPtr world,
                 const std::function<VYStatus(int)>& after, std::string* why) {
    ImageSequence seq = 0;
    VYStatus err = DecompressSequenceBeginS(&seq, desc, frames[0].Bytes(), static_cast<int32_t>(frames[0].size()),
                                         world, nullptr, nullptr, nullptr, kSrcCopyMode, nullptr, 0,
                                         kCodecNormalQuality, nullptr);
    if (err) *why = "cannot start the decompressor: " + CodecStatusText(err);
    for (int n = 0; err == kErrNone && n < last; ++n) {
        const FileView& data = frames[static_cast<size_t>(n)];
        err = DecompressSequenceFrameS(seq, data.Bytes(), static_cast<int32_t>(data.size()), 0, nullptr,
                                       nullptr);
        if (err) {
            *why = "frame " + std::to_string(n + 1) + " failed: " + CodecStatusText(err);
            break;
        }
        if ((err = after(n + 1)) != kErrNone) break;
    }
    if (seq != 0) CDSequenceEnd(seq);
    return err;
}

// An FLI or FLC file as the frames of the FLC decompressor ('flc '): the 128-byte file header gives the
// size, and the frames follow it one after another, each as long as its own header says. False when the
// file is not one or its frames do not hold together.
bool fliFrames(const FileView& file, std::vector<FileView>* frames, Handle* desc) {
    if (file.size() < 128) return false;
    const UInt32 magic = file[4] | file[5] << 8;
    if (magic != 0xAF11 && magic != 0xAF12) return false;
    const int width = file[8] | file[9] << 8, height = file[10] | file[11] << 8;
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return false;
    for (size_t at = 128; file.size() - at >= 16;) {
        const UInt32 size = le32(file, at);
        if (size < 16 || size > file.size() - at) return false;
        frames->emplace_back(file.begin() + at, file.begin() + at + size);
        at += size;
    }
    if (frames->empty()) return false;
    ImageDescriptionFields f = stillFields(FourCC("flc "), width, height, 24, 0);
    f.vendor = FourCC("brnk");
    return NewImageDescription(f, desc) == kErrNone;
}

// The file type of the kind, which names its describer and its importer.
OSType fileTypeOf(ToolStill kind) {
    switch (kind) {
        case ToolStill::kJPEG:
            return kVYJPEGFileType;
        case ToolStill::kBMP:
            return kVYBMPFileType;
        case ToolStill::kGIF:
            return kVYGIFFileType;
        case ToolStill::kPNG:
            return kVYPNGFileType;
        case ToolStill::kTIFF:
            return kVYTIFFFileType;
        case ToolStill::kJPEG2000:
            return kVYJPEG2000FileType;
        case ToolStill::kSGI:
            return kVYSGIFileType;
        case ToolStill::kPhotoshop:
            return kVYPhotoshopFileType;
        case ToolStill::kTarga:
            return kVYTargaFileType;
        case ToolStill::kPicture:
            return kVYPictureFileType;
        case ToolStill::kPaint:
            return kVYPaintFileType;
        default:
            return 0;
    }
}

// A GIF file's frames, as the GIF importer splits them.
bool gifFrames(const FileView& file, std::vector<FileView>* frames, Handle* desc, std::vector<int>* delays) {
    std::vector<VYStillFrame> stretches;
    ImageDescriptionHandle d = nullptr;
    if (!VYSplitGIFFrames(file.data(), file.size(), &stretches, &d, delays)) return false;
    for (const VYStillFrame& s : stretches) frames->emplace_back(file.p + s.offset, s.size);
    *desc = reinterpret_cast<Handle>(d);
    return true;
}

// The frame and description of image n of a still file of the kind, as its importer describes it.
VYStatus frameOf(ToolStill kind, const FileView& file, OSType format, int n, FileView* data, Handle* desc,
                 std::string* why) {
    ImageDescriptionHandle d = nullptr;
    VYStillFrame frame;
    const VYStatus err = VYDescribeStillFile(fileTypeOf(kind), file.data(), file.size(), static_cast<UInt32>(n),
                                             format, &d, &frame, why);
    if (err == kErrCodecBadColorSpace && !why->empty()) *why += ": " + StatusText(err);
    if (err) return err;
    *desc = reinterpret_cast<Handle>(d);
    *data = FileView(file.p + frame.offset, frame.size);
    return kErrNone;
}

}  // namespace

ToolBlock ToolKeepStillPixels(const StillImage& image) {
    if (image.block != nullptr) return std::move(*image.block);
    ToolBlock copy(image.size);
    if (image.size) std::memcpy(copy.data(), image.pixels, image.size);
    return copy;
}

VYStatus ToolDrawStill(const std::string& path, ToolStill kind, OSType format, int first, int last,
                    const StillTake& take, std::string* why, StillFacts* facts) {
    // The file is read once; every decompressor is handed its bytes in place.
    ToolFileBytes bytes;
    if (!bytes.Open(path, why)) return kErrFileNotFound;
    const FileView file{bytes.mutable_data(), bytes.size()};
    std::vector<FileView> frames;  // of an animation, drawn in turn
    std::vector<int> delays;       // a GIF's, in hundredths of a second
    const bool animation = kind == ToolStill::kGIF || kind == ToolStill::kFLI;
    const bool tiff = kind == ToolStill::kTIFF;
    int images = 1;
    Handle desc = nullptr;
    FileView data;
    VYStatus err = kErrNone;
    if (animation) {
        const bool ok = kind == ToolStill::kGIF ? gifFrames(file, &frames, &desc, &delays)
                                                : fliFrames(file, &frames, &desc);
        if (!ok) {
            DisposeHandle(desc);
            *why =
                kind == ToolStill::kGIF ? "not a GIF file we can read" : "not an FLI or FLC file we can read";
            return kErrCodecBadData;
        }
        images = static_cast<int>(frames.size());
    } else if (tiff) {
        images = static_cast<int>(VYCountStillFileImages(kVYTIFFFileType, file.data(), file.size()));
    }
    // A GIF's frames are timed by their delays (none given: a tenth of a second); other images count
    // one a frame.
    auto timing = [&](int index) -> std::pair<SInt64, SInt64> {
        if (kind != ToolStill::kGIF) return {index - 1, 1};
        SInt64 at = 0;
        for (int k = 0; k + 1 < index; ++k)
            at += delays[static_cast<size_t>(k)] > 0 ? delays[static_cast<size_t>(k)] : 10;
        const int d = delays[static_cast<size_t>(index - 1)];
        return {at, d > 0 ? d : 10};
    };
    if (facts) {
        facts->count = images;
        facts->timeScale = kind == ToolStill::kGIF ? 100 : 1;
        facts->timings.clear();
        for (int k = 1; k <= images; ++k)
            facts->timings.push_back(timing(k));
    }
    if (first < 1 || last < first) {
        DisposeHandle(desc);
        return kErrNone;
    }
    if (last > images) {
        DisposeHandle(desc);
        *why = std::string(tiff ? "no image " : "no frame ") + std::to_string(last) + " (the file has " +
               std::to_string(images) + ")";
        return kErrParam;
    }
    // The importer of the file's format, over the file, draws the images of the formats that are not
    // animations. A JPEG or BMP image without a colour profile is drawn as the importer would draw it
    // (the whole frame through the image compression manager, copied, at the normal accuracy, with no
    // colour matching), but from the file's bytes in place: the importer would first read the whole
    // file into memory of its own to describe it, and read the frame again to draw it.
    bool direct = false;
    if (kind == ToolStill::kJPEG || kind == ToolStill::kBMP) {
        Handle profile = nullptr;
        direct = VYStillFileProfile(fileTypeOf(kind), file.data(), file.size(), 1, &profile) == kErrNone &&
                 profile == nullptr;
        DisposeHandle(profile);
    }
    GraphicsImportComponent importer = nullptr;
    if (!animation && !direct) {
        FSRef ref{};
        FSSpec spec{};
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) == kErrNone &&
            FSMakeFSSpecFromRef(&ref, &spec) == kErrNone &&
            OpenADefaultComponent(kGraphicsImporterComponentType, fileTypeOf(kind), &importer) == kErrNone &&
            GraphicsImportSetDataFile(importer, &spec) != kErrNone) {
            CloseGraphicsImporter(importer);
            importer = nullptr;
        }
    }
    // Each image: its frame (a TIFF's image by index), then a world of its size over a block of its own,
    // drawn and handed on.
    for (int n = animation ? last : first; n <= last && err == kErrNone; ++n) {
        if (!animation) {
            DisposeHandle(desc);
            desc = nullptr;
            err = frameOf(kind, file, format, n, &data, &desc, why);
            if (err && why->empty()) *why = VYStillRefusal(fileTypeOf(kind));
            if (err) break;
        }
        ImageDescriptionFields f{};
        if ((err = GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(desc), &f)) != kErrNone) {
            *why = "its description cannot be made: " + StatusText(err);
            break;
        }
        // DecompressImage gives the codec the description's data size: it is the frame's.
        if (!animation && GetHandleSize(desc) >= static_cast<Size>(kImageDescriptionFixedSize))
            StoreBE32(reinterpret_cast<UInt8*>(*desc) + 44, static_cast<UInt32>(data.size()));
        // Sides are unsigned: a GIF screen may be 65535 pixels wide.
        const int width = static_cast<uint16_t>(f.width), height = static_cast<uint16_t>(f.height);
        if ((err = VYCheckStillClaims(fileTypeOf(kind), file.data(), file.size(), width, height, why)) != kErrNone) break;
        const int bpp = ToolBytesPerPixel(format);
        if (bpp == 0) {
            *why = "a still image is not drawn in 'y420'";
            err = kErrParam;
            break;
        }
        // Rows end on a 4-byte boundary, as the host's worlds need, and hold whole pixel pairs in the
        // 4:2:2 formats; where that is the packed row (32-bit formats, most widths) the image is drawn
        // straight into the rows handed on.
        const bool pairs = format == FourCC("2vuy") || format == FourCC("yuvs") || format == FourCC("yuvu");
        const size_t packedRow = static_cast<size_t>(width) * static_cast<size_t>(bpp);
        const int32_t rowBytes = ((pairs ? (width + 1) & ~1 : width) * bpp + 3) & ~3;
        const size_t rows = static_cast<size_t>(height);
        ToolBlock block(static_cast<size_t>(rowBytes) * rows);
        ToolBlock packed;  // an animation's rows packed, when its world's rows are not
        GWorldPtr world = nullptr;
        const Rect bounds = VYImageDescriptionBounds(f);
        // 8-bit colour and grey are 8-bit worlds with the host's standard colour or grey table, which the
        // codecs draw into directly, as for every frame of a movie.
        const bool indexed = format == 8 || format == 40;
        CTabHandle table = indexed ? GetCTable(static_cast<int16_t>(format)) : nullptr;
        err = indexed && table == nullptr
                  ? kErrMemFull
                  : VYNewGWorldFromPtr(&world, indexed ? 8 : format, &bounds, table, nullptr, 0,
                                       reinterpret_cast<Ptr>(block.data()), rowBytes);
        if (table != nullptr) DisposeCTable(table);
        if (err) {
            *why = "cannot make a world of that format: " + StatusText(err);
            break;
        }
        auto handOn = [&](int index) -> VYStatus {
            if (index < first) return kErrNone;
            UInt8* pixels = block.data();
            ToolBlock* keepable = index == last || !animation ? &block : nullptr;
            if (static_cast<size_t>(rowBytes) != packedRow) {
                if (animation && index != last) {
                    // The world is drawn again for the next frame: its rows are packed elsewhere.
                    if (packed.size() == 0) packed = ToolBlock(packedRow * rows);
                    pixels = packed.data();
                    for (size_t y = 0; y < rows; ++y)
                        std::memcpy(pixels + y * packedRow, block.data() + y * static_cast<size_t>(rowBytes),
                                    packedRow);
                } else {
                    // Not drawn again: its rows are packed where they are.
                    for (size_t y = 1; y < rows; ++y)
                        std::memmove(pixels + y * packedRow, pixels + y * static_cast<size_t>(rowBytes),
                                     packedRow);
                }
            }
            const auto [time, duration] = timing(index);
            const StillImage image{pixels,   packedRow * rows, width,
                                   height,   index,            time,
                                   duration, kind == ToolStill::kGIF ? 100 : 1, keepable};
            const VYStatus e = take(image);
            if (e) why->clear();
            return e;
        };
        if (animation) {
            err = drawInTurn(frames, desc, last, world, handOn, why);
        } else {
            // The file's importer draws the image, copied as it is (no dithering), at the normal accuracy.
            VYClearRefusal();
            if (direct && (data.size() == 0 || data.size() > 0x7FFFFFFF)) {
                err = kErrCodecBadData;
            } else if (direct) {
                MatrixRecord identity;
                SetIdentityMatrix(&identity);
                err = FDecompressImage(data.Bytes(), reinterpret_cast<ImageDescriptionHandle>(desc),
                                       GetGWorldPixMap(world), nullptr, &identity, kSrcCopyMode, nullptr, nullptr,
                                       nullptr, kCodecNormalQuality, AnyCodec(), static_cast<int32_t>(data.size()),
                                       nullptr, nullptr);
            } else {
                err = importer == nullptr ? kErrCantFindHandler
                                          : GraphicsImportSetImageIndex(importer, static_cast<UInt32>(n));
                if (err == kErrNone) err = GraphicsImportSetGWorld(importer, world, nullptr);
                if (err == kErrNone) err = GraphicsImportSetGraphicsMode(importer, kSrcCopyMode, nullptr);
                if (err == kErrNone) err = GraphicsImportDraw(importer);
            }
            if (err) {
                // A decompressor that refuses what it does not draw says what (a JPEG sampling, ...).
                const std::string words = VYTakeRefusal(err);
                *why = (tiff && images > 1 ? "image " + std::to_string(n) + ": " : std::string()) +
                       "decoding failed: " + CodecStatusText(err) + (words.empty() ? "" : ": " + words);
            } else {
                err = handOn(n);
            }
        }
        DisposeGWorld(world);
    }
    CloseGraphicsImporter(importer);
    DisposeHandle(desc);
    return err;
}
