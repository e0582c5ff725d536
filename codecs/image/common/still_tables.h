// Selector-table shapes of the still-image, animation and data codecs, and the slots each kind of codec
// leaves to its base or refuses.
//
// Every codec of the family states its own rows (Open, Close, CanDo, Version and what it answers) and
// builds its table through StillCodecRows, which adds the frame's fixed entries in selector order:
//  - a self-contained image codec (it answers PreDecompress and BandDecompress, or PreCompress and
//    BandCompress, itself) leaves TriggerExtraDecompress (0x34) and 0x207-0x20E unimplemented; every
//    other slot it does not list is refused. With no base the two behave alike (0x80008002, CanDo 0);
//  - a base-delegating image codec passes Target (-6), PreDecompress, BandDecompress, Flush, FlushFrame,
//    TriggerExtraDecompress, FlushFrameAtTime and 0x207-0x20E to the image codec base, and refuses the
//    other slots of its table it does not list. A selector outside its table (below -15, past a range's
//    count, in a range it lacks) goes to the base as well. A codec that answers Target itself lists it.
//  - the data codecs and the BMP and TIFF compressors refuse every slot they do not list.
//
//   constexpr SelectorEntry kFooOwn[] = {ROW(ComponentVersion, FooVersion), CANDO, ...};
//   constexpr auto kFooRows = StillCodecRows(kFooOwn, StillPattern::kBaseDelegating);
//   constexpr SelectorTable kFooTable{kFooRows.Rows(), kStillImageCodecNegativeCount,
//   kStillImageCodecRanges};
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "host/components/dispatch.h"
#include "host/interfaces/imagecodec_glue.h"

// Image decompressors and compressors: selectors -15..-1, 0x00-0x42, none of 0x100-0x1FF,
// 0x200-0x20E, none of 0x300-0x3FF.
inline constexpr UInt16 kStillImageCodecNegativeCount = 15;
inline constexpr SelectorRange kStillImageCodecRanges[] = {
    {67, kSelectorRefuse}, {0, kSelectorRefuse}, {15, kSelectorRefuse}, {0, kSelectorRefuse}};

// The BMP compressor: -8..-1, 0x00-0x0D and its private 0x100.
inline constexpr UInt16 kBMPCompressorNegativeCount = 8;
inline constexpr SelectorRange kBMPCompressorRanges[] = {{14, kSelectorRefuse}, {1, kSelectorRefuse}};

// The TIFF compressor: -8..-1, 0x00-0x1A and its private 0x100-0x104.
inline constexpr UInt16 kTIFFCompressorNegativeCount = 8;
inline constexpr SelectorRange kTIFFCompressorRanges[] = {{27, kSelectorRefuse}, {5, kSelectorRefuse}};

// The data codecs: -4..-1 (Open, Close, CanDo, Version) and range 0 up to their last call.
inline constexpr UInt16 kDataCodecNegativeCount = 4;
inline constexpr SelectorRange kMLZDecompressorRanges[] = {{6, kSelectorRefuse}};
inline constexpr SelectorRange kMLZCompressorRanges[] = {{4, kSelectorRefuse}};
inline constexpr SelectorRange kZlibDecompressorRanges[] = {{7, kSelectorRefuse}};
inline constexpr SelectorRange kZlibCompressorRanges[] = {{8, kSelectorRefuse}};

enum class StillPattern {
    kSelfContained,   // an image codec that answers its decompression or compression calls itself
    kBaseDelegating,  // an image codec on the image codec base
    kRefuseRest,      // the data codecs and the BMP and TIFF compressors
};

namespace still_detail {

// The slots a pattern holds apart from the codec's own rows, ascending.
inline constexpr SInt16 kSelfContainedUnimplemented[] = {0x34,  0x207, 0x208, 0x209, 0x20A,
                                                         0x20B, 0x20C, 0x20D, 0x20E};
inline constexpr SInt16 kBaseDelegatingUnimplemented[] = {kComponentTargetSelect,
                                                          0x05,
                                                          0x06,
                                                          0x0E,
                                                          0x19,
                                                          0x34,
                                                          0x35,
                                                          0x207,
                                                          0x208,
                                                          0x209,
                                                          0x20A,
                                                          0x20B,
                                                          0x20C,
                                                          0x20D,
                                                          0x20E};

inline constexpr size_t kMostFrameEntries =
    kStillImageCodecNegativeCount + std::size(kBaseDelegatingUnimplemented);

consteval bool Contains(std::span<const SInt16> list, SInt16 selector) {
    for (SInt16 s : list)
        if (s == selector) return true;
    return false;
}

}  // namespace still_detail

// A codec's rows joined with its pattern's fixed entries, in selector order.
template <size_t N>
struct StillRowSet {
    std::array<SelectorEntry, N> rows;
    size_t count;
    constexpr std::span<const SelectorEntry> Rows() const { return {rows.data(), count}; }
};

template <size_t N>
consteval StillRowSet<N + still_detail::kMostFrameEntries> StillCodecRows(const SelectorEntry (&own)[N],
                                                                          StillPattern pattern) {
    constexpr size_t kSize = N + still_detail::kMostFrameEntries;
    // The fixed entries of the pattern that the codec does not list itself.
    std::array<SelectorEntry, still_detail::kMostFrameEntries> frame = [] {
        return [&]<size_t... I>(std::index_sequence<I...>) {
            return std::array<SelectorEntry, sizeof...(I)>{
                ((void)I, SelectorEntry(0, kSelectorUnimplemented))...};
        }
        (std::make_index_sequence<still_detail::kMostFrameEntries>{});
    }();
    size_t frameCount = 0;
    auto listed = [&](SInt16 selector) {
        for (const SelectorEntry& e : own)
            if (e.selector == selector) return true;
        return false;
    };
    if (pattern == StillPattern::kBaseDelegating) {
        for (int s = -static_cast<int>(kStillImageCodecNegativeCount); s < 0; ++s) {
            const auto selector = static_cast<SInt16>(s);
            if (listed(selector)) continue;
            frame[frameCount++] = still_detail::Contains(still_detail::kBaseDelegatingUnimplemented, selector)
                                      ? SelectorEntry(selector, kSelectorUnimplemented)
                                      : SelectorEntry(selector, kSelectorRefuse);
        }
        for (SInt16 s : still_detail::kBaseDelegatingUnimplemented)
            if (s >= 0 && !listed(s)) frame[frameCount++] = SelectorEntry(s, kSelectorUnimplemented);
    } else if (pattern == StillPattern::kSelfContained) {
        for (SInt16 s : still_detail::kSelfContainedUnimplemented)
            if (!listed(s)) frame[frameCount++] = SelectorEntry(s, kSelectorUnimplemented);
    }
    // Merge the two ascending lists.
    StillRowSet<kSize> out{[&]<size_t... I>(std::index_sequence<I...>){
        return std::array<SelectorEntry, kSize>{((void)I, SelectorEntry(0, kSelectorUnimplemented))...};
}
(std::make_index_sequence<kSize>{}), 0
}
;
size_t a = 0, b = 0;
while (a < N || b < frameCount) {
    if (b == frameCount || (a < N && own[a].selector < frame[b].selector)) {
        out.rows[out.count++] = own[a++];
    } else {
        out.rows[out.count++] = frame[b++];
    }
}
return out;
}
