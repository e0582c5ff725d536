// The JPEG compressor's kernels, each vector one against its plain member byte for byte: every
// gatherer on a strip of `count` MCUs of random pixels (rows exactly as long as the strip, so row
// bytes of any size and misaligned sources), the forward DCT on blocks of gathered-sample range, and
// the quantiser on blocks up to the 16-bit extremes with tables of every shift the quantiser sets.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/jpeg/jpeg_encode_kernels.h"
#include "codecs/jpeg/jpeg_globals.h"
#include "tests/support/kernel_check.h"

namespace {

const KernelFamilyCovered kCovered(JPEGEncodeKernelFamily());

// Random bytes, or for one run in four only the extremes 0 and 255 (the sums' and clamps' edges).
void FillPixels(std::mt19937& rng, KernelBuffer& b) {
    const bool extremes = rng() % 4 == 0;
    for (size_t i = 0; i < b.size(); ++i)
        b.data()[i] = static_cast<UInt8>(extremes ? (rng() & 1 ? 255 : 0) : rng());
}

std::vector<KernelCheck<JPEGEncodeKernels>> GathererChecks() {
    std::vector<KernelCheck<JPEGEncodeKernels>> checks;
    for (int i = 0; i < kJPEGGathererCount; ++i) {
        const JPEGGathererTwin& t = kJPEGGatherers[i];
        KernelCheck<JPEGEncodeKernels> c;
        c.name = std::string("gatherer ") + t.name;
        // Elements are MCUs of one strip, at most 67 (past a few dozen, more only take time).
        c.make = [t](std::mt19937& rng, size_t elements, size_t misalign) {
            KernelData d;
            const size_t count = elements <= 67 ? elements : 1 + elements % 67;
            d.count = count;
            const size_t rowBytes = count * t.mcuWidth * t.bytesPerPixel;
            d.in.emplace_back(rowBytes * t.mcuHeight, misalign);
            FillPixels(rng, d.in[0]);
            // The gatherers store whole aligned rows of samples: the output is not misaligned.
            d.out.emplace_back(count * t.blocks * 64 * sizeof(SInt16), 0);
            d.out[0].Fill(rng);
            return d;
        };
        c.run = [i, t](const JPEGEncodeKernels& k, KernelData& d) {
            const SInt32 rowBytes = static_cast<SInt32>(d.count * t.mcuWidth * t.bytesPerPixel);
            SInt16* out = reinterpret_cast<SInt16*>(d.out[0].data());
            for (size_t m = 0; m < d.count; ++m)
                k.gatherers[i](d.in[0].data() + m * t.mcuWidth * t.bytesPerPixel, out + m * t.blocks * 64,
                               rowBytes);
        };
        c.timingCount = 120;  // a 1080p strip of 16-wide MCUs
        checks.push_back(std::move(c));
    }
    return checks;
}

TEST(JPEGEncodeKernels, VectorGatherersEqualThePlainOnes) {
    CheckKernelFamily<JPEGEncodeKernels>(JPEGEncodeKernelFamily(), GathererChecks());
}

// Blocks are independent: past a thousand, more only take time.
size_t BlockCount(size_t elements) {
    return elements <= 1025 ? elements : 1 + elements % 1025;
}

std::vector<KernelCheck<JPEGEncodeKernels>> BlockChecks() {
    KernelCheck<JPEGEncodeKernels> fdct;
    fdct.name = "forward DCT";
    fdct.make = [](std::mt19937& rng, size_t elements, size_t misalign) {
        KernelData d;
        const size_t count = BlockCount(elements);
        d.count = count;
        d.out.emplace_back(count * 128, 2 * misalign);  // whole samples off, in place
        SInt16* s = reinterpret_cast<SInt16*>(d.out[0].data());
        for (size_t i = 0; i < 64 * count; ++i)
            s[i] = static_cast<SInt16>(static_cast<int>(rng() % 601) - 300);  // the gatherers' range, and past it
        return d;
    };
    fdct.run = [](const JPEGEncodeKernels& k, KernelData& d) {
        k.fdct(reinterpret_cast<SInt16*>(d.out[0].data()), static_cast<int>(d.count));
    };
    fdct.timingCount = 1024;

    KernelCheck<JPEGEncodeKernels> quantise;
    quantise.name = "quantiser";
    // In: the blocks, then one table per block; out: the zigzag values and the non-zero masks.
    quantise.make = [](std::mt19937& rng, size_t elements, size_t misalign) {
        KernelData d;
        const size_t count = BlockCount(elements);
        d.count = count;
        d.in.emplace_back(count * 128, 2 * misalign);
        d.in.emplace_back(count * sizeof(JPEGQuantTable), 0);
        d.out.emplace_back(count * 128, 0);
        d.out.emplace_back(count * sizeof(UInt64), 0);
        SInt16* s = reinterpret_cast<SInt16*>(d.in[0].data());
        for (size_t i = 0; i < 64 * count; ++i) {
            const unsigned r = rng();
            s[i] = static_cast<SInt16>(r % 4 == 0 ? 0 : r % 16 == 1 ? (r & 32 ? 32767 : -32768)
                                                                    : static_cast<int>(r % 20001) - 10000);
        }
        for (size_t b = 0; b < count; ++b) {
            JPEGQuantTable t{};
            for (UInt16& e : t.entries)
                e = static_cast<UInt16>(1 + rng() % 65535);
            t.shift = static_cast<UInt16>(12 + rng() % 17);  // 12..28, the quantiser's shifts
            std::memcpy(d.in[1].data() + b * sizeof t, &t, sizeof t);
        }
        d.out[0].Fill(rng);
        d.out[1].Fill(rng);
        return d;
    };
    quantise.run = [](const JPEGEncodeKernels& k, KernelData& d) {
        for (size_t b = 0; b < d.count; ++b) {
            JPEGQuantTable t;
            std::memcpy(&t, d.in[1].data() + b * sizeof t, sizeof t);
            alignas(16) SInt16 block[64], out[64];
            std::memcpy(block, d.in[0].data() + b * 128, sizeof block);
            UInt64 nonzero = 0;
            k.quantise(block, &t, out, &nonzero);
            std::memcpy(d.out[0].data() + b * 128, out, sizeof out);
            std::memcpy(d.out[1].data() + b * sizeof nonzero, &nonzero, sizeof nonzero);
        }
    };
    quantise.timingCount = 1024;
    return {fdct, quantise};
}

TEST(JPEGEncodeKernels, VectorTransformAndQuantiserEqualThePlainOnes) {
    CheckKernelFamily<JPEGEncodeKernels>(JPEGEncodeKernelFamily(), BlockChecks());
}

}  // namespace
