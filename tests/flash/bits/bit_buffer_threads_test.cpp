// Two threads making and freeing colour infos over equal palettes (the process-wide shared list)
// while each paints an 8-bit buffer over its info.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "flash/bits/bit_buffer.h"
#include "flash/bits/color_table.h"
#include "flash/raster/raster.h"

namespace {

using namespace flash;

// Failures are only counted here, and the main thread checks the total after both threads end.
// Palettes and pixels are local to the call, so the threads meet only in the shared infos.
void Work(int seed, std::atomic<int>& errors) {
    SColorTable cube{};
    SetStandardColors(&cube);
    SColorTable grey{};
    grey.n = 16;
    for (uint32_t i = 0; i < 16; ++i) grey.colors[i] = MakeColorEntry(i * 17, i * 17, i * 17);
    std::vector<uint8_t> pixels(32 * 8);
    for (int round = 0; round < 40; ++round) {
        // Sums divisible by 3 pick grey: rounds 0, 3, 6 for seed 0 and 2, 5, 8 for seed 1. Each
        // thread keeps switching palettes, out of step with the other.
        const SColorTable& pal = (round + seed) % 3 ? cube : grey;
        SColorInfo* info = GetColorInfo(&pal);
        // An equal palette must give the same info again. Each call takes its own reference, hence
        // the two releases below.
        SColorInfo* again = GetColorInfo(&pal);
        if (!info || info != again) errors.fetch_add(1);
        CBitBuffer bits;
        bits.bits = pixels.data();
        bits.pixelFormat = kVYPixelFormat8;
        bits.depth = 8;
        bits.rowBytes = 32;
        bits.width = 32;
        bits.height = 8;
        bits.colorInfo = info;
        CRaster raster;
        raster.ditherMode = round % 3;
        raster.Attach(&bits, nullptr, 1);
        raster.BeginPaint();
        raster.FillBackground(MakeSRGB(255, 0, 0, 255));
        raster.PaintBits();
        // Byte 37 is row 1, column 5 (32 + 5). Index 0xF00 is full red with 4 bits per component,
        // and an exact match is expected in all three dither modes.
        if (info && pixels[37] != info->inverseTable[0xF00]) errors.fetch_add(1);
        // The vector owns the pixels and the references are released by hand, so the buffer lets
        // go of both before its destructor runs.
        bits.bits = nullptr;
        bits.colorInfo = nullptr;
        ReleaseColorInfo(again);
        ReleaseColorInfo(info);
    }
}

TEST(FlashBitsThreads, SharedColorInfosUnderTwoPainters) {
    std::atomic<int> errors{0};
    std::thread a(Work, 0, std::ref(errors)), b(Work, 1, std::ref(errors));
    a.join();
    b.join();
    EXPECT_EQ(errors.load(), 0);
    // The list is walked only after both joins, when no thread can change it.
    for (SColorInfo* i = FirstColorInfo(); i; i = i->next) ADD_FAILURE() << "an info is still listed";
}

}  // namespace
