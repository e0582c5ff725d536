// The Photoshop compressor's routines: PreCompress, GetMaxCompressionSize, the PackBits rows and
// BandCompress, which writes the row byte counts of every channel and then the channels' packed rows.
#include "codecs/image/photoshop/photoshop_compress_routines.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/image/common/still_frame.h"
#include "codecs/image/photoshop/photoshop_compressor.h"
#include "codecs/image/photoshop/photoshop_decompressor.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"

namespace {

// Turns a source image of 8-bit or 32-bit pixels into planar, run-length packed channel data.
// PreCompress settles the source pixel size and asks for the whole image as one band, and
// BandCompress then does all the work in a single call. It separates one channel of one row at a
// time, hands it to PhotoshopPackRow and records the length that comes back. ChannelsOf decides
// everywhere which depths are accepted. Results go back through the caller's parameter block and
// image description, so the compression routines keep no state between calls.
void Progress(const CodecCompressParams* p, int16_t message) {
    if (p->progressProcRecord.progressProc)
        p->progressProcRecord.progressProc(message, 0, p->progressProcRecord.progressRefCon);
}

// Channels by depth: 1 for the 8-bit depths, 3 (r, g, b) for 24, 4 (r, g, b, a) for 32; 0 for the rest.
int ChannelsOf(int16_t depth) {
    // Zero doubles as the refusal value that the size query, PreCompress and BandCompress each
    // test. A depth added here must also fit the source pixel sizes that BandCompress accepts.
    return depth == 8 || depth == 40 ? 1 : depth == 24 ? 3 : depth == 32 ? 4 : 0;
}

}  // namespace

// Packs n bytes and returns the packed length, 0 for an empty row, or -1 when out is too small;
// bytes written before a -1 stay in out. For example 5 5 5 7 8 becomes FE 05 01 07 08: a run of
// three, then two literals.
int64_t PhotoshopPackRow(const uint8_t* row, int32_t n, uint8_t* out, int64_t capacity) {
    int64_t written = 0;
    int32_t pos = 0;
    while (pos < n) {
        int32_t i = pos;
        // Looks for three equal bytes, since a run costs two bytes and a pair would gain nothing.
        // The n - i > 2 test comes first so that row[i + 2] stays inside the row.
        while (n - i > 2 && !(row[i] == row[i + 1] && row[i] == row[i + 2]))
            ++i;
        // With two or fewer bytes left no run can start, so the tail joins the literals.
        if (n - i <= 2) i = n;
        while (pos < i) {
            // Longer literal stretches are split: 300 bytes go out as 127, 127 and 46, which takes
            // 303 bytes with the three headers.
            const int32_t count = std::min(i - pos, 127);
            if (capacity - written < 1 + count) return -1;
            out[written] = static_cast<uint8_t>(count - 1);
            std::memcpy(out + written + 1, row + pos, static_cast<size_t>(count));
            written += 1 + count;
            pos += count;
        }
        if (i < n) {
            int32_t count = 1;
            // The scan stopped on three equal bytes, so count ends at 3 or more. A run of 200 is
            // written as 127 and then 73, with headers 1 - 127 = -126 and 1 - 73 = -72.
            while (count < 127 && i + count < n && row[i + count] == row[i])
                ++count;
            if (capacity - written < 2) return -1;
            out[written] = static_cast<uint8_t>(1 - count);
            out[written + 1] = row[i];
            written += 2;
            pos = i + count;
        }
    }
    return written;
}

VYStatus PhotoShop_COpen(PhotoshopCompressorGlobals*, ComponentInstance self) {
    PhotoshopCompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus PhotoShop_CClose(PhotoshopCompressorGlobals* g, ComponentInstance self) {
    // Null globals count as already closed, so closing succeeds with nothing to release.
    if (!g) return kErrNone;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus PhotoShop_CVersion(PhotoshopCompressorGlobals*) {
    return static_cast<VYStatus>(kPhotoshopCodecVersion);
}

VYStatus PhotoShop_CGetCodecInfo(PhotoshopCompressorGlobals* g, CodecInfo* info) {
    return StillGetCodecInfo(g->self, kPhotoshopCodecInfoID, info);
}

VYStatus PhotoShop_CGetCompressionTime(PhotoshopCompressorGlobals*, PixMapHandle, const Rect*, int16_t,
                                              CodecQ* spatialQuality, CodecQ* temporalQuality,
                                              uint32_t* time) {
    return StillCompressionTime(512, spatialQuality, temporalQuality, time);
}

VYStatus PhotoShop_CGetMaxCompressionSize(PhotoshopCompressorGlobals*, PixMapHandle,
                                                 const Rect* srcRect, int16_t depth, CodecQ, int32_t* size) {
    if (!srcRect || !size) return kErrParam;
    const int c = ChannelsOf(depth);
    if (!c) return kErrParam;
    // Widening to 64 bits comes before the subtraction, and an inverted rectangle counts as empty
    // rather than giving a negative size.
    const int64_t w = std::max<int64_t>(0, int64_t{srcRect->right} - srcRect->left);
    const int64_t h = std::max<int64_t>(0, int64_t{srcRect->bottom} - srcRect->top);
    // Worst case for a row is all literals, one header per 127 bytes; the division rounds up or
    // goes one over. With w = 100 and h = 50 this is 50 * 101 = 5050, and three channels need
    // 15150 + 300 = 15450 bytes including the row counts.
    const int64_t p = h * (w + (w + 127) / 127);
    const int64_t total = c * p + 2 * c * h;
    if (total > INT32_MAX) return kErrParam;
    *size = static_cast<int32_t>(total);
    return kErrNone;
}

VYStatus PhotoShop_CPreCompress(PhotoshopCompressorGlobals*, CodecCompressParams* p) {
    if (!p || !p->capabilities) return kErrParam;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields)) return err;
    if (!ChannelsOf(fields.depth)) return kErrCodecNothingToBlit;
    CodecCapabilities* caps = p->capabilities;
    // Depth 24 also asks for 32-bit pixels, because BandCompress picks colour channels out of
    // four-byte pixels.
    caps->wantedPixelSize = fields.depth == 24 || fields.depth == 32 ? 32 : fields.depth;
    caps->extendWidth = caps->extendHeight = 0;
    caps->bandInc = 0;
    // The band is the full image height: a channel's rows must all be written before the next
    // channel starts, so the image can't be delivered in strips.
    caps->bandMin = fields.height;
    return kErrNone;
}

VYStatus PhotoShop_CBandCompress(PhotoshopCompressorGlobals*, CodecCompressParams* p) {
    if (!p) return kErrParam;
    Progress(p, 0);
    const PixMap& src = p->srcPixMap;
    ImageDescriptionFields fields{};
    VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields);
    const int srcBytes = src.pixelSize == 8 ? 1 : src.pixelSize == 32 ? 4 : 0;
    if (err == kErrNone && !srcBytes) err = kErrParam;
    const int channels = ChannelsOf(fields.depth);
    const int32_t width = fields.width, height = fields.height;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&src);
    if (err == kErrNone && channels && srcBytes != (channels == 1 ? 1 : 4)) err = kErrParam;
    // The source must hold the image.
    if (err == kErrNone && channels &&
        (width < 0 || height < 0 || height > int32_t{src.bounds.bottom} - src.bounds.top ||
         width > int32_t{src.bounds.right} - src.bounds.left || int64_t{width} * srcBytes > rowBytes ||
         (width > 0 && height > 0 && !src.baseAddr)))
        err = kErrParam;
    auto* out = reinterpret_cast<uint8_t*>(p->data);
    const int64_t capacity = out ? std::max<int32_t>(p->bufferSize, 0) : 0;
    int64_t at = 0;
    bool written = false;
    // The checks above skip an unsupported depth, so it is refused here.
    if (err == kErrNone && !channels) err = kErrParam;
    if (err == kErrNone) {
        const int64_t table = int64_t{height} * channels * 2;
        if (table > capacity) err = kErrCodecAborted;
        // Packed rows start right after the count table, whose size is known up front; the counts
        // are filled in as rows are packed.
        at = table;
        std::vector<uint8_t> row(static_cast<size_t>(std::max(width, 1)));
        // Source byte of each channel in the A,R,G,B pixel: red, green, blue, then alpha.
        static constexpr int kByteOf[4] = {1, 2, 3, 0};
        for (int c = 0; c < channels && err == kErrNone; ++c) {
            // Each channel walks the image again from its top row.
            const auto* line = reinterpret_cast<const uint8_t*>(src.baseAddr);
            for (int32_t y = 0; y < height && err == kErrNone; ++y, line += rowBytes) {
                const uint8_t* packed = line;
                // A single-channel source row is already contiguous and is packed in place,
                // without a copy.
                if (channels > 1) {
                    for (int32_t x = 0; x < width; ++x)
                        row[x] = line[4 * static_cast<ptrdiff_t>(x) + kByteOf[c]];
                    packed = row.data();
                }
                const int64_t n = PhotoshopPackRow(packed, width, out + at, capacity - at);
                if (n < 0 || n > 0xFFFF) {
                    err = kErrCodecAborted;  // the buffer cannot hold the data: nothing goes past its end
                    break;
                }
                // Counts are ordered by channel, then row: with height 100, channel 1 row 5 lands
                // at byte 2 * (100 + 5) = 210. The 16-bit field is why longer rows are rejected
                // above.
                StoreBE16(out + 2 * (int64_t{c} * height + y), static_cast<uint16_t>(n));
                at += n;
            }
        }
        written = err == kErrNone;
    }
    if (written) {
        // The data is run-length coded: the document's compression field is the version's bit 0.
        const int16_t version = LoadBES16(*p->imageDescription + kIDVersion);
        StoreBES16(*p->imageDescription + kIDVersion,
                   static_cast<int16_t>(version | kPhotoshopVersionCompressed));
    }
    // Runs on failure too, storing a data size of 0, so the description never claims data that was
    // not completed.
    if ((p->conditionFlags & kCodecConditionLastBand) && p->imageDescription &&
        GetHandleSize(reinterpret_cast<Handle>(p->imageDescription)) >= static_cast<Size>(kIDDataSize + 4)) {
        StoreBES32(*p->imageDescription + kIDDataSize, static_cast<int32_t>(written ? at : 0));
        p->similarity = 0;
    }
    Progress(p, 2);
    return err;
}

VYStatus PhotoShop_CBusy(PhotoshopCompressorGlobals*, ImageSequence) {
    // BandCompress finishes before it returns, so no work is ever pending.
    return 0;
}
