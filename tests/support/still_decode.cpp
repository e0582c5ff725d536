/*
 * Feeds a still image to a decompressor component and gathers what it reports, with helpers for
 * the description going in and the pixels coming out. DecodeStill opens the component, prepares
 * it, runs the bands in order and closes it, stopping at the first error. The compressed data is
 * passed either as one block or through WindowLoader, which hands out a separate window for each
 * request. Results other than the status go back in the caller's run record.
 */
#include "tests/support/still_decode.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace vistrel::test {

VYStatus WindowLoader::Load(Ptr* dataP, int32_t bytesNeeded, RefConType refCon) {
    auto* self = reinterpret_cast<WindowLoader*>(refCon);
    // Logged before any check, so refused requests appear in the list too.
    self->calls.push_back({dataP != nullptr, bytesNeeded});
    if (!dataP) {
        // A move is applied even when it is refused: from position 4, a move of -6 leaves -2 and
        // returns kErrParam. A move past the end is accepted, and the next read fails instead.
        self->position += bytesNeeded;
        return self->position < 0 ? kErrParam : kErrNone;
    }
    const int64_t size = static_cast<int64_t>(self->bytes->size());
    // The position is checked before the subtraction, so the remainder can't be negative. With 10
    // bytes and position 8, a request for 3 exceeds the 2 left and fails, leaving position and
    // window as they were.
    if (bytesNeeded < 0 || self->position < 0 || self->position > size || bytesNeeded > size - self->position)
        return -39;
    // A block of its own each time, so that a read past what was asked for is caught.
    self->window.assign(self->bytes->begin() + self->position,
                        self->bytes->begin() + self->position + bytesNeeded);
    // assign can reuse a larger buffer from an earlier request, and its spare capacity would hide
    // an overread. The address handed out lasts only until the next read replaces the window.
    self->window.shrink_to_fit();
    *dataP = reinterpret_cast<Ptr>(self->window.data());
    self->position += bytesNeeded;
    return kErrNone;
}

VYStatus DecodeStill(OSType subtype, ImageDescriptionHandle desc, const std::vector<uint8_t>& data,
                  PixMapHandle dst, StillDecodeRun* run) {
    ComponentInstance ci = nullptr;
    if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, subtype, &ci)) return err;
    // A writable copy, since the parameter block takes a non-const pointer. The loader points at
    // it too, so it has to live until the component is closed.
    std::vector<uint8_t> bytes = data;
    WindowLoader loader(bytes);
    CodecDecompressParams p{};
    p.imageDescription = desc;
    p.data = run->loader ? nullptr : reinterpret_cast<Ptr>(bytes.data());
    p.capabilities = &run->caps;
    p.dstPixMap = **dst;
    p.dstRect = p.dstPixMap.bounds;
    p.transferMode = run->transferMode;
    p.maskRegion = run->mask;
    p.matrix = run->matrix;
    p.matrixType = run->matrixType;
    p.progressProcRecord = run->progress;
    if (run->loader) p.dataProcRecord = loader.Record();
    VYStatus err = ImageCodecPreDecompress(ci, &p);
    run->wanted.clear();
    // The list ends with a 0 entry. It is copied while the component is still open.
    if (err == kErrNone && p.wantedDestinationPixelTypes)
        for (const OSType* t = *p.wantedDestinationPixelTypes; *t; ++t)
            run->wanted.push_back(*t);
    ImageDescriptionFields f{};
    if (err == kErrNone) err = GetImageDescriptionFields(desc, &f);
    const int32_t height = f.height;
    // At least 1 even for an image of height 0, so that the loop always advances.
    const int32_t band = run->band > 0 ? run->band : std::max<int32_t>(height, 1);
    run->bands = 0;
    // The test for top == 0 gives an empty image one band call as well. Height 10 with bands of 4
    // runs 0-4, 4-8 and 8-10; a single band carries both the first and the last flag.
    for (int32_t top = 0; err == kErrNone && (top < height || top == 0); top += band) {
        const int32_t bottom = std::min(top + band, height);
        p.startLine = top;
        p.stopLine = bottom;
        p.bufferSize = run->bufferSize >= 0 ? run->bufferSize : static_cast<int32_t>(bytes.size());
        p.conditionFlags =
            (top == 0 ? kCodecConditionFirstBand : 0) | (bottom >= height ? kCodecConditionLastBand : 0);
        // Only the last band gets the caller's completion procedure; earlier bands get an empty
        // record.
        p.completionProcRecord = bottom >= height ? run->completion : ICMCompletionProcRecord{};
        err = ImageCodecBandDecompress(ci, &p);
        // Counts calls made, so a band that failed is included.
        ++run->bands;
        if (bottom >= height) break;
    }
    CloseComponent(ci);
    return err;
}

ImageDescriptionHandle StillDescription(OSType type, int16_t width, int16_t height, int16_t depth,
                                        int16_t version, int32_t dataSize,
                                        const std::vector<DescriptionExtension>& extensions) {
    ImageDescriptionFields f{};
    f.cType = type;
    f.version = version;
    f.width = width;
    f.height = height;
    f.depth = depth;
    f.clutID = -1;
    // Resolution is 16.16 fixed point, so this is 72 dpi.
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.dataSize = dataSize;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(kErrNone, NewImageDescription(f, &desc));
    for (const DescriptionExtension& e : extensions) {
        // Each extension travels in a temporary handle that is disposed right after the add, so
        // the handle stays this function's to free.
        Handle h = NewHandle(static_cast<Size>(e.bytes.size()));
        if (!e.bytes.empty()) std::memcpy(*h, e.bytes.data(), e.bytes.size());
        EXPECT_EQ(kErrNone, AddImageDescriptionExtension(desc, h, e.type));
        DisposeHandle(h);
    }
    return desc;
}

std::vector<uint8_t> PackedPixels(PixMapHandle pm, int width, int height, int bytesPerPixel) {
    const PixMap& p = **pm;
    // Rows can be longer than the pixels in them: at 3 pixels of 4 bytes with 16 row bytes, 12
    // bytes are taken from each 16 and the padding is left out. Width and height have to lie
    // within the pixel map, as neither is checked.
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&p);
    std::vector<uint8_t> out;
    const auto* base = reinterpret_cast<const uint8_t*>(p.baseAddr);
    for (int y = 0; y < height; ++y)
        out.insert(
            out.end(), base + static_cast<ptrdiff_t>(y) * rowBytes,
            base + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(width) * bytesPerPixel);
    return out;
}

}  // namespace vistrel::test
