// Decompressions into a recorded port, and spooled recording: the image goes into the picture as it is
// (its description and data unchanged, data of a data-loading procedure read through it) and no pixel is
// drawn; with a picture-saving procedure of its own the port's picture arrives there in blocks, the same
// bytes the handle would have held, and the handle keeps only its header.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/memory/memory.h"

namespace {

struct World {
    GWorldPtr w = nullptr;
    explicit World(const Rect& r) { EXPECT_EQ(NewGWorld(&w, 32, &r, nullptr, nullptr, 0), kErrNone); }
    ~World() { DisposeGWorld(w); }
    PixMapHandle pm() const { return GetGWorldPixMap(w); }
    std::vector<uint8_t> Pixels() const {
        const PixMap& p = **pm();
        std::vector<uint8_t> out;
        for (int v = 0; v < p.bounds.bottom - p.bounds.top; ++v) {
            const uint8_t* row = reinterpret_cast<const uint8_t*>(p.baseAddr) + v * p.rowBytes;
            out.insert(out.end(), row, row + (p.bounds.right - p.bounds.left) * 4);
        }
        return out;
    }
};

// A 'raw ' 32-bit image of w x h, rows of w x 4 bytes.
ImageDescriptionHandle RawDescription(int16_t w, int16_t h) {
    ImageDescriptionFields f{};
    f.cType = FourCC("raw ");
    f.width = w;
    f.height = h;
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 32;
    f.clutID = -1;
    f.dataSize = w * h * 4;
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    return d;
}

// What the picture-saving procedure receives, per thread.
struct Spooled {
    std::vector<uint8_t> bytes;
    std::vector<int> blocks;
};
thread_local Spooled* tSpooled = nullptr;
void Collect(const void* data, int16_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    tSpooled->bytes.insert(tSpooled->bytes.end(), p, p + n);
    tSpooled->blocks.push_back(n);
}

// A data-loading procedure over a buffer it hands out `window` bytes at a time.
struct Loader {
    const std::vector<uint8_t>* data;
    std::vector<uint8_t> window;
    size_t position = 0;  // of window[0] in data
    int calls = 0;
};
VYStatus Load(Ptr* dataP, int32_t bytesNeeded, RefConType refCon) {
    auto* l = reinterpret_cast<Loader*>(refCon);
    ++l->calls;
    if (dataP == nullptr || bytesNeeded < 0) return kErrParam;
    const size_t at = l->position + static_cast<size_t>(*dataP - reinterpret_cast<Ptr>(l->window.data()));
    if (at + static_cast<size_t>(bytesNeeded) > l->data->size()) return kErrEOF;
    l->window.assign(l->data->begin() + static_cast<long>(at),
                     l->data->begin() + static_cast<long>(at + bytesNeeded));
    l->position = at;
    *dataP = reinterpret_cast<Ptr>(l->window.data());
    return kErrNone;
}

// Records, into the current port: an erase, a 'raw ' image decompressed from memory and again through a
// data-loading procedure, and a long and a short comment.
void RecordScene(const std::vector<uint8_t>& image, ImageDescriptionHandle desc, PixMapHandle port,
                 Loader* loader) {
    const Rect all{0, 0, 40, 200};
    EraseRect(&all);
    const Rect whole{0, 0, 40, 200};
    EXPECT_EQ(DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t*>(image.data())), desc, port, &whole,
                              &whole, kSrcCopyMode, nullptr),
              kErrNone);
    ICMDataProcRecord proc{Load, reinterpret_cast<RefConType>(loader)};
    loader->window.assign(image.begin(), image.begin() + 1000);
    loader->position = 0;
    EXPECT_EQ(FDecompressImage(reinterpret_cast<Ptr>(loader->window.data()), desc, port, nullptr, nullptr,
                               kSrcCopyMode, nullptr, nullptr, nullptr, 0, AnyCodec(), 1000, &proc, nullptr),
              kErrNone);
    Handle comment = NewHandle(5);
    std::memcpy(*comment, "abcde", 5);
    PicComment(224, 5, comment);
    PicComment(100, 0, nullptr);
    DisposeHandle(comment);
}

TEST(PictureSpooling, DecompressionsAreRecordedAndSpooled) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const Rect frame{0, 0, 40, 200};
    std::vector<uint8_t> image(200 * 40 * 4);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i % 4 == 0 ? 0xFF : i * 13 + i / 800);
    ImageDescriptionHandle desc = RawDescription(200, 40);
    CGrafPtr saved = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&saved, &savedDevice);

    // Kept in the handle.
    World kept(frame);
    SetGWorld(kept.w, nullptr);
    const OpenCPicParams params{frame, 72 << 16, 72 << 16, -2, 0, 0};
    PicHandle pic = OpenCPicture(&params);
    ASSERT_NE(pic, nullptr);
    Loader loader{&image, {}, 0, 0};
    RecordScene(image, desc, kept.pm(), &loader);
    ClosePicture();
    ASSERT_EQ(PWError(), kErrNone);
    EXPECT_GT(loader.calls, 30);  // 32,000 bytes in pieces of at most 1000
    // Nothing but the erase reached the pixels.
    const std::vector<uint8_t> after = kept.Pixels();
    for (size_t i = 0; i < after.size(); i += 4)
        ASSERT_EQ(after[i + 1], 0xFF) << i;  // white, not the image
    const auto* b = reinterpret_cast<const uint8_t*>(*pic);
    const auto size = static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(pic)));
    // Two compressed images holding the description and data unchanged.
    int images = 0;
    const auto descSize = static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(desc)));
    for (size_t at = 0; at + 2 <= size; at += 2)
        if (LoadBE16(b + at) == 0x8200 && at + 6 + 68 + descSize + image.size() <= size &&
            LoadBE32(b + at + 2) == 68 + descSize + image.size()) {
            EXPECT_EQ(std::memcmp(b + at + 6 + 68, *desc, descSize), 0);
            EXPECT_EQ(std::memcmp(b + at + 6 + 68 + descSize, image.data(), image.size()), 0);
            ++images;
        }
    EXPECT_EQ(images, 2);

    // Drawn back: the image.
    World replay(frame);
    SetGWorld(replay.w, nullptr);
    DrawPicture(pic, &frame);
    EXPECT_EQ(PWError(), kErrNone);
    const std::vector<uint8_t> drawn = replay.Pixels();
    size_t differ = 0;
    for (size_t i = 0; i < drawn.size(); ++i)
        if (i % 4 != 0) differ += drawn[i] != image[i];
    EXPECT_EQ(differ, 0u);

    // Spooled: the same bytes after the header, in blocks of at most 32766, the handle only its header with
    // its size word at 10 (the procedure's to grow).
    World spooledPort(frame);
    SetGWorld(spooledPort.w, nullptr);
    CQDProcs procs{};
    SetStdCProcs(&procs);
    EXPECT_EQ(procs.putPicProc, &StdPutPic);
    procs.putPicProc = Collect;
    SetPortGrafProcs(spooledPort.w, &procs);
    Spooled spooled;
    tSpooled = &spooled;
    PicHandle spooledPic = OpenCPicture(&params);
    ASSERT_NE(spooledPic, nullptr);
    Loader loader2{&image, {}, 0, 0};
    RecordScene(image, desc, spooledPort.pm(), &loader2);
    ClosePicture();
    EXPECT_EQ(PWError(), kErrNone);
    tSpooled = nullptr;
    SetPortGrafProcs(spooledPort.w, nullptr);
    EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(spooledPic)), static_cast<Size>(kPictureHeaderSize));
    EXPECT_EQ(LoadBE16(*spooledPic), kPictureHeaderSize);
    ASSERT_EQ(spooled.bytes.size(), size - kPictureHeaderSize);
    EXPECT_EQ(std::memcmp(spooled.bytes.data(), b + kPictureHeaderSize, spooled.bytes.size()), 0);
    for (int n : spooled.blocks)
        EXPECT_LE(n, kVYPictureSpoolBlock);
    EXPECT_GT(spooled.blocks.size(), 2u);

    SetGWorld(saved, savedDevice);
    KillPicture(pic);
    KillPicture(spooledPic);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

// A data-loading procedure that fails in the middle ends the recording with its failure: the picture
// holds its header alone and ClosePicture reports it.
TEST(PictureSpooling, FailedLoadEndsTheRecording) {
    const Rect frame{0, 0, 40, 200};
    std::vector<uint8_t> image(200 * 40 * 4, 0x55);
    std::vector<uint8_t> shortData(image.begin(), image.begin() + 5000);
    ImageDescriptionHandle desc = RawDescription(200, 40);
    CGrafPtr saved = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&saved, &savedDevice);
    World port(frame);
    SetGWorld(port.w, nullptr);
    const OpenCPicParams params{frame, 0, 0, -2, 0, 0};
    PicHandle pic = OpenCPicture(&params);
    ASSERT_NE(pic, nullptr);
    Loader loader{&shortData, {}, 0, 0};
    loader.window.assign(shortData.begin(), shortData.begin() + 1000);
    ICMDataProcRecord proc{Load, reinterpret_cast<RefConType>(&loader)};
    EXPECT_EQ(FDecompressImage(reinterpret_cast<Ptr>(loader.window.data()), desc, port.pm(), nullptr, nullptr,
                               kSrcCopyMode, nullptr, nullptr, nullptr, 0, AnyCodec(), 1000, &proc, nullptr),
              kErrEOF);
    ClosePicture();
    EXPECT_EQ(PWError(), kErrEOF);
    EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(pic)), static_cast<Size>(kPictureHeaderSize));
    SetGWorld(saved, savedDevice);
    KillPicture(pic);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}

}  // namespace
