#include "codecs/common/vlc.h"

#include <algorithm>

#include "host/core/status.h"

namespace {

// Canonical assignment: the codes of each length follow the last code of the length
// before, shifted left by one. `order` lists (length, symbol) by increasing length.
VYStatus AssignCanonical(std::span<const std::pair<uint8_t, int32_t>> order, std::vector<VlcCode>* codes) {
    codes->clear();
    codes->reserve(order.size());
    uint64_t next = 0;
    int length = 0;
    for (const auto& [len, symbol] : order) {
        if (len < 1 || len > kVlcMaxLength) return kErrCodecBadData;
        next <<= (len - length);
        length = len;
        if (next >> len) return kErrCodecBadData;  // more codes than this length has room for
        codes->push_back(VlcCode{static_cast<uint32_t>(next), len, symbol});
        ++next;
    }
    return kErrNone;
}

// The most codes and lookup entries a table may have: far more than any codec's tables
// need (a few hundred codes, a few thousand entries), few enough that a hostile table
// of long, scattered codes cannot make the lookup large.
constexpr size_t kMaxCodes = 1u << 16;
constexpr size_t kMaxEntries = 1u << 20;

}  // namespace

VYStatus CanonicalCodesFromCounts(std::span<const uint8_t> counts, std::span<const int32_t> symbols,
                               std::vector<VlcCode>* codes) {
    if (codes == nullptr || counts.size() > kVlcMaxLength) return kErrParam;
    size_t total = 0;
    for (uint8_t c : counts)
        total += c;
    if (total != symbols.size() || total > kMaxCodes) return kErrCodecBadData;
    std::vector<std::pair<uint8_t, int32_t>> order;
    order.reserve(total);
    size_t k = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        for (uint8_t j = 0; j < counts[i]; ++j)
            order.emplace_back(static_cast<uint8_t>(i + 1), symbols[k++]);
    }
    return AssignCanonical(order, codes);
}

VYStatus CanonicalCodesFromLengths(std::span<const uint8_t> lengths, std::vector<VlcCode>* codes) {
    if (codes == nullptr) return kErrParam;
    if (lengths.size() > kMaxCodes) return kErrCodecBadData;
    std::vector<std::pair<uint8_t, int32_t>> order;
    for (size_t i = 0; i < lengths.size(); ++i) {
        if (lengths[i] > kVlcMaxLength) return kErrCodecBadData;
        if (lengths[i] != 0) order.emplace_back(lengths[i], static_cast<int32_t>(i));
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return AssignCanonical(order, codes);
}

VYStatus VlcTable::Build(std::span<const VlcCode> codes, int rootBits) {
    entries_.clear();
    rootBits_ = 0;
    if (rootBits < 1 || rootBits > 16) return kErrParam;
    if (codes.empty() || codes.size() > kMaxCodes) return kErrCodecBadData;
    std::vector<VlcCode> work(codes.begin(), codes.end());
    int longest = 0;
    for (const VlcCode& c : work) {
        if (c.length < 1 || c.length > kVlcMaxLength || c.symbol == kVlcInvalid) return kErrCodecBadData;
        if (c.length < 32 && (c.bits >> c.length) != 0) return kErrCodecBadData;
        longest = std::max<int>(longest, c.length);
    }
    // A first level wider than the longest code would only repeat entries.
    rootBits_ = std::min(rootBits, longest);
    entries_.assign(size_t{1} << rootBits_, Entry{0, 0});
    const VYStatus err = FillLevel(work, 0, rootBits_);
    if (err != kErrNone) {
        entries_.clear();
        rootBits_ = 0;
    }
    return err;
}

// Fills the level of 2^bits entries at `start` with `codes`, whose bits and lengths count
// from this level's first bit. Codes longer than the level go, grouped by their first
// `bits` bits, into further levels appended to the table.
VYStatus VlcTable::FillLevel(std::vector<VlcCode>& codes, size_t start, int bits) {
    // Short codes first, so that a long code under a short one's prefix is caught below.
    std::sort(codes.begin(), codes.end(), [bits](const VlcCode& a, const VlcCode& b) {
        const uint64_t pa =
            a.length <= bits ? uint64_t{a.bits} << (bits - a.length) : a.bits >> (a.length - bits);
        const uint64_t pb =
            b.length <= bits ? uint64_t{b.bits} << (bits - b.length) : b.bits >> (b.length - bits);
        return pa != pb ? pa < pb : a.length < b.length;
    });
    size_t i = 0;
    while (i < codes.size()) {
        const VlcCode& c = codes[i];
        if (c.length <= bits) {
            const size_t first = start + (size_t{c.bits} << (bits - c.length));
            const size_t n = size_t{1} << (bits - c.length);
            for (size_t k = first; k < first + n; ++k) {
                if (entries_[k].length != 0) return kErrCodecBadData;  // equal or prefix codes
                entries_[k] = Entry{c.symbol, static_cast<int8_t>(c.length)};
            }
            ++i;
            continue;
        }
        // The codes that share this prefix and go on past the level.
        const uint32_t prefix = c.bits >> (c.length - bits);
        size_t j = i;
        int longest = 0;
        std::vector<VlcCode> rest;
        while (j < codes.size() && codes[j].length > bits &&
               (codes[j].bits >> (codes[j].length - bits)) == prefix) {
            const int len = codes[j].length - bits;
            rest.push_back(VlcCode{codes[j].bits & ((uint32_t{1} << len) - 1), static_cast<uint8_t>(len),
                                   codes[j].symbol});
            longest = std::max(longest, len);
            ++j;
        }
        const size_t slot = start + prefix;
        if (entries_[slot].length != 0) return kErrCodecBadData;  // a shorter code is their prefix
        const int subBits = std::min(longest, rootBits_);
        const size_t subStart = entries_.size();
        if ((size_t{1} << subBits) > kMaxEntries - subStart) return kErrCodecBadData;
        entries_.resize(subStart + (size_t{1} << subBits), Entry{0, 0});
        entries_[slot] = Entry{static_cast<int32_t>(subStart), static_cast<int8_t>(-subBits)};
        if (VYStatus err = FillLevel(rest, subStart, subBits)) return err;
        i = j;
    }
    return kErrNone;
}
