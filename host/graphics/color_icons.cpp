/*
 * Turns the stored bytes of a colour icon into a handle that owns up to three offscreen worlds,
 * draws such an icon through its mask, and releases it. The parser checks the three map records
 * first, then moves one cursor through the mask rows, one-bit rows, colour table and pixel rows.
 * It creates the handle and worlds only after all of that has succeeded, so damaged input costs no
 * cleanup. The resource loader wraps the parser and reports its status through SetError.
 */
#include "host/graphics/color_icons.h"

#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/graphics/graphics_internal.h"
#include "host/memory/memory.h"

using namespace vistrel::gfx;

namespace {

constexpr size_t kPixMapRecord = 50;
constexpr size_t kBitMapRecord = 14;
// 50 + 2 * 14 + 4 = 82, so the mask's rows start at byte 82.
constexpr size_t kHeader = kPixMapRecord + 2 * kBitMapRecord + 4;

struct StoredMap {
    int32_t rowBytes;
    Rect bounds;
    // The difference is 32 bits wide, so bounds of -32768 and 32767 give 65535 instead of
    // wrapping.
    int32_t Width() const { return int32_t{bounds.right} - bounds.left; }
    int32_t Height() const { return int32_t{bounds.bottom} - bounds.top; }
};

// Serves both record sizes, whose row bytes and bounds sit at the same offsets. The top two bits
// of row bytes are dropped: 0x8010 reads as 16.
StoredMap ReadMap(const uint8_t* p) {
    return StoredMap{LoadBE16(p + 4) & 0x3FFF,
                     Rect{static_cast<int16_t>(LoadBE16(p + 6)), static_cast<int16_t>(LoadBE16(p + 8)),
                          static_cast<int16_t>(LoadBE16(p + 10)), static_cast<int16_t>(LoadBE16(p + 12))}};
}

// Takes `n` rows of `rowBytes` from the stored bytes; false when they are not all there.
bool TakeRows(const uint8_t*& at, const uint8_t* end, int32_t rowBytes, int32_t rows, const uint8_t** out) {
    // Dividing avoids an overflowing product: with 100 bytes left, 32 rows may have at most 3
    // bytes each. Zero rows skip the division and leave the cursor where it is.
    if (rows > 0 && rowBytes > (end - at) / rows) return false;
    *out = at;
    at += static_cast<ptrdiff_t>(rowBytes) * rows;
    return true;
}

// Copies stored rows (the leftmost pixel in the high bits) into a world of the same depth.
void FillWorld(GWorldPtr world, const uint8_t* rows, int32_t rowBytes, int32_t height, int32_t bytesPerRow) {
    PixMapHandle pm = GetGWorldPixMap(world);
    auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    const int32_t worldRowBytes = GetPixRowBytes(pm);
    // The two row strides may differ, so rows are copied one by one and padding is left behind.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(base + static_cast<ptrdiff_t>(y) * worldRowBytes, rows + static_cast<ptrdiff_t>(y) * rowBytes,
                    static_cast<size_t>(bytesPerRow));
}

VYStatus OneBitWorld(GWorldPtr* world, const Rect& bounds, const uint8_t* rows, int32_t rowBytes) {
    if (VYStatus err = NewGWorld(world, 1, &bounds, nullptr, nullptr, 0)) return err;
    FillWorld(*world, rows, rowBytes, bounds.bottom, (bounds.right + 7) / 8);
    return kErrNone;
}

// Also called on a half-built icon, whose later worlds are still null.
void DisposeParts(CIcon* icon) {
    DisposeGWorld(icon->pixels);
    DisposeGWorld(icon->mask);
    DisposeGWorld(icon->bitmap);
}

}  // namespace

VYStatus VYNewCIconFromData(const void* data, size_t size, CIconHandle* out) {
    // Cleared before the checks, so a failure leaves the caller with null.
    if (out) *out = nullptr;
    if (!data || !out) return kErrParam;
    const auto* p = static_cast<const uint8_t*>(data);
    const uint8_t* const end = p + size;
    if (size < kHeader) return kErrFormatUnsupported;
    const StoredMap pix = ReadMap(p);
    const StoredMap mask = ReadMap(p + kPixMapRecord);
    const StoredMap bits = ReadMap(p + kPixMapRecord + kBitMapRecord);
    const int16_t depth = static_cast<int16_t>(LoadBE16(p + 32));
    const int32_t w = pix.Width(), h = pix.Height();
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return kErrFormatUnsupported;
    if (w <= 0 || h <= 0 || w > kColorIconMaxSide || h > kColorIconMaxSide) return kErrFormatUnsupported;
    // The mask is the icon's size; the one-bit image is too, or absent.
    if (mask.Width() != w || mask.Height() != h) return kErrFormatUnsupported;
    const bool hasBits = bits.Width() > 0 && bits.Height() > 0;
    if (hasBits && (bits.Width() != w || bits.Height() != h)) return kErrFormatUnsupported;
    // A 33-pixel row needs 5 bytes at one bit and 17 at depth 4.
    const int32_t oneBitRow = (w + 7) / 8, pixRow = (w * depth + 7) / 8;
    // Stored rows may be padded but not short, or FillWorld would read beyond them.
    if (pix.rowBytes < pixRow || mask.rowBytes < oneBitRow || (hasBits && bits.rowBytes < oneBitRow))
        return kErrFormatUnsupported;
    const uint8_t* at = p + kHeader;
    const uint8_t *maskRows = nullptr, *bitRows = nullptr, *pixRows = nullptr;
    if (!TakeRows(at, end, mask.rowBytes, h, &maskRows)) return kErrFormatUnsupported;
    if (!TakeRows(at, end, hasBits ? bits.rowBytes : 0, hasBits ? h : 0, &bitRows)) return kErrFormatUnsupported;
    if (end - at < 8) return kErrFormatUnsupported;
    // The stored value is the count minus one: 255 means 256 entries and 0xFFFF means none.
    const int32_t count = static_cast<int16_t>(LoadBE16(at + 6)) + 1;
    at += 8;
    if (count < 0 || count > 256 || count > (end - at) / 8) return kErrFormatUnsupported;
    // Sized for the full depth, 16 at depth 4; indexes that no entry names stay black.
    std::vector<RGBColor> colours(static_cast<size_t>(1) << depth, RGBColor{0, 0, 0});
    for (int32_t i = 0; i < count; ++i, at += 8) {
        // Entries name their index; ones beyond the depth's range are ignored.
        const int32_t index = LoadBE16(at) & 0xFF;
        if (index < static_cast<int32_t>(colours.size()))
            colours[static_cast<size_t>(index)] = RGBColor{LoadBE16(at + 2), LoadBE16(at + 4), LoadBE16(at + 6)};
    }
    if (!TakeRows(at, end, pix.rowBytes, h, &pixRows)) return kErrFormatUnsupported;

    // Cleared memory makes the three world pointers null, which DisposeParts relies on after a
    // failure.
    Handle hIcon = NewHandleClear(sizeof(CIcon));
    if (!hIcon) return kErrMemFull;
    auto* icon = reinterpret_cast<CIcon*>(*hIcon);
    icon->bounds = Rect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    CTabHandle table = NewColorTable(colours.data(), static_cast<int16_t>(colours.size()));
    VYStatus err = table ? NewGWorld(&icon->pixels, depth, &icon->bounds, table, nullptr, 0) : kErrMemFull;
    if (table) DisposeCTable(table);
    if (err == kErrNone) {
        FillWorld(icon->pixels, pixRows, pix.rowBytes, h, pixRow);
        err = OneBitWorld(&icon->mask, icon->bounds, maskRows, mask.rowBytes);
    }
    if (err == kErrNone && hasBits) err = OneBitWorld(&icon->bitmap, icon->bounds, bitRows, bits.rowBytes);
    if (err != kErrNone) {
        DisposeParts(icon);
        DisposeHandle(hIcon);
        return err;
    }
    *out = reinterpret_cast<CIconHandle>(hIcon);
    return kErrNone;
}

CIconHandle GetCIcon(SInt16 iconID) {
    Handle res = GetResource(kColorIconResourceType, iconID);
    if (!res || !*res) {
        SetError(kErrResNotFound);
        return nullptr;
    }
    CIconHandle icon = nullptr;
    // The parser keeps raw pointers into the resource while it allocates, so the block must not
    // move.
    HLock(res);
    const VYStatus err = VYNewCIconFromData(*res, static_cast<size_t>(GetHandleSize(res)), &icon);
    HUnlock(res);
    ReleaseResource(res);
    // Set after the release, so the parse's status is the one left behind.
    SetError(err);
    return icon;
}

void PlotCIcon(const Rect* r, CIconHandle icon) {
    if (!r || !icon || !*icon || !(*icon)->pixels || !(*icon)->mask) return SetError(kErrParam);
    CGrafPtr port = nullptr;
    GetGWorld(&port, nullptr);
    const Rect b = (*icon)->bounds;
    CopyDeepMask(GetGWorldPixMap((*icon)->pixels), GetGWorldPixMap((*icon)->mask), GetPortPixMap(port), &b, &b, r,
                 kSrcCopyMode, nullptr);
}

void DisposeCIcon(CIconHandle icon) {
    if (!icon) return;
    // The world pointers live inside the handle's block, so the worlds go first.
    if (*icon) DisposeParts(*icon);
    DisposeHandle(reinterpret_cast<Handle>(icon));
}
