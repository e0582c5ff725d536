/*
 * Draws samples into a pixel buffer held here and copies the picture out after each one, converts
 * a description's colour table to a byte palette, and parses ffprobe's packet list. In
 * DrawGraphicsFrames, err carries the first failure: later steps that depend on it are skipped,
 * while the clean-up still releases whatever was created.
 */
#include "tests/support/graphics_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "bundle/bundle.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/support/tool_run.h"

namespace vistrel::test {

std::vector<Bytes> DrawGraphicsFrames(const VideoSamples& movie, OSType format, int scale, VYStatus* status) {
    std::vector<Bytes> out;
    VYStatus err = VistrelInitialize();
    const int bpp = format == 8 ? 1 : format == 16 ? 2 : 4;
    const int16_t w = static_cast<int16_t>(movie.width * scale), h = static_cast<int16_t>(movie.height * scale);
    // Rounds the row up to a multiple of 16 bytes: 35 pixels at 2 bytes are 70, giving rows of 80.
    const int32_t rowBytes = (w * bpp + 15) & ~15;
    // The world is built on this memory, so it must outlive the world. It is not cleared between
    // samples, so pixels a sample leaves alone keep their earlier value.
    Bytes pixels(static_cast<size_t>(rowBytes) * h, 0);
    Handle desc = NewHandle(static_cast<Size>(movie.description.size()));
    std::memcpy(*desc, movie.description.data(), movie.description.size());
    CTabHandle table = nullptr;
    if (err == kErrNone && format == 8) err = GetImageDescriptionCTable(desc, &table);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, h, w};
    if (err == kErrNone)
        err = VYNewGWorldFromPtr(&world, format, &bounds, table, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()),
                                 rowBytes);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    // The factors are 16.16 fixed point: a scale of 2 becomes 0x20000.
    ScaleMatrix(&m, scale << 16, scale << 16, 0, 0);
    ImageSequence seq = 0;
    if (err == kErrNone)
        err = DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, &m, kSrcCopyMode, nullptr, 0,
                                      kCodecNormalQuality, AnyCodec());
    for (size_t i = 0; err == kErrNone && i < movie.samples.size(); ++i) {
        // The call takes a non-const pointer and the movie is const, so it gets a copy.
        Bytes data = movie.samples[i];
        err = DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(data.data()), static_cast<int32_t>(data.size()),
                                       0, nullptr, nullptr);
        // Frames drawn before the failure are still returned; the failing one is not.
        if (err != kErrNone) break;
        Bytes packed;
        for (int y = 0; y < h; ++y) {
            // Leaves out the row padding: of an 80-byte row holding 35 two-byte pixels, 70 bytes
            // are kept.
            const auto* row = pixels.data() + static_cast<ptrdiff_t>(y) * rowBytes;
            packed.insert(packed.end(), row, row + static_cast<ptrdiff_t>(w) * bpp);
        }
        out.push_back(std::move(packed));
    }
    // The sequence ends before the world it draws into is disposed of, and the world before its
    // colour table.
    if (seq != 0) CDSequenceEnd(seq);
    if (world != nullptr) DisposeGWorld(world);
    if (table != nullptr) DisposeCTable(table);
    DisposeHandle(desc);
    if (status != nullptr) *status = err;
    return out;
}

Bytes PaletteOfDescription(const Bytes& description) {
    Bytes palette(1024, 0);
    Handle desc = NewHandle(static_cast<Size>(description.size()));
    std::memcpy(*desc, description.data(), description.size());
    CTabHandle table = nullptr;
    if (GetImageDescriptionCTable(desc, &table) == kErrNone && table != nullptr) {
        // ctSize is the last index, not the count, hence <=: a 16-colour table has 15. The cap at
        // 256 keeps writes inside the 1024 bytes.
        for (int k = 0; k <= (*table)->ctSize && k < 256; ++k) {
            const RGBColor c = (*table)->ctTable[k].rgb;
            // Components are 16 bits wide and the high byte is kept, so 0x8000 becomes 0x80.
            palette[4 * k] = static_cast<uint8_t>(c.blue >> 8);
            palette[4 * k + 1] = static_cast<uint8_t>(c.green >> 8);
            palette[4 * k + 2] = static_cast<uint8_t>(c.red >> 8);
            palette[4 * k + 3] = 0xFF;
        }
        DisposeCTable(table);
    }
    DisposeHandle(desc);
    return palette;
}

std::vector<ProbedPacket> ProbePackets(const std::string& path) {
    const ToolRun r = RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=size,flags -of csv=p=0 " +
                                 ShellQuoted(path));
    EXPECT_EQ(r.status, 0) << path;
    std::vector<ProbedPacket> packets;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        // "1234,K__" gives size 1234 and key true; only the first flag character counts. A size
        // that is not a number makes stoll throw.
        packets.push_back({std::stoll(line.substr(0, comma)), line.compare(comma + 1, 1, "K") == 0});
    }
    return packets;
}

}  // namespace vistrel::test
