// Two PICT exports at once on two threads: each spools its own picture into its own output, so each file
// is the one the same export makes alone.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

namespace {

using Bytes = std::vector<UInt8>;

// A world of w x h pixels in a pattern of its own seed; the caller disposes it.
GWorldPtr Pattern(SInt16 w, SInt16 h, int seed) {
    const Rect bounds{0, 0, h, w};
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), kErrNone);
    const PixMap& pm = **GetGWorldPixMap(world);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<UInt8*>(pm.baseAddr) + static_cast<ptrdiff_t>(y) * pm.rowBytes;
        for (int x = 0; x < w; ++x) {
            row[x * 4] = 0xFF;
            row[x * 4 + 1] = static_cast<UInt8>(x * seed);
            row[x * 4 + 2] = static_cast<UInt8>(y + seed);
            row[x * 4 + 3] = static_cast<UInt8>(x ^ y ^ seed);
        }
    }
    return world;
}

// The world exported as a PICT ('raw ', many spooled blocks) into a handle.
Bytes Export(GWorldPtr world) {
    ComponentInstance e = nullptr;
    EXPECT_EQ(OpenADefaultComponent(FourCC("grex"), FourCC("PICT"), &e), kErrNone);
    Handle out = NewHandle(0);
    EXPECT_EQ(GraphicsExportSetInputGWorld(e, world), kErrNone);
    EXPECT_EQ(GraphicsExportSetOutputHandle(e, out), kErrNone);
    UInt32 written = 0;
    EXPECT_EQ(GraphicsExportDoExport(e, &written), kErrNone);
    const auto* p = reinterpret_cast<const UInt8*>(*out);
    Bytes b(p, p + std::min<size_t>(written, static_cast<size_t>(GetHandleSize(out))));
    CloseComponent(e);
    DisposeHandle(out);
    return b;
}

TEST(PICTExporterThreads, TwoExportsAtOnceEachWriteTheirOwnFile) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    GWorldPtr a = Pattern(160, 90, 3), b = Pattern(120, 100, 7);
    const Bytes aloneA = Export(a), aloneB = Export(b);
    ASSERT_GT(aloneA.size(), 160u * 90 * 3);
    ASSERT_NE(aloneA, aloneB);
    std::vector<Bytes> fromA, fromB;
    std::thread ta([&] {
        for (int i = 0; i < 6; ++i) fromA.push_back(Export(a));
    });
    std::thread tb([&] {
        for (int i = 0; i < 6; ++i) fromB.push_back(Export(b));
    });
    ta.join();
    tb.join();
    for (const Bytes& f : fromA) EXPECT_TRUE(f == aloneA);
    for (const Bytes& f : fromB) EXPECT_TRUE(f == aloneB);
    DisposeGWorld(a);
    DisposeGWorld(b);
}

}  // namespace
