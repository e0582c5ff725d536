// What the format exporters' tests share: worlds of given pixels, an export of a world into a file, and
// the pixels ffmpeg and ImageMagick read back from a file.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "tests/support/tool_run.h"

namespace format_test {

// A spec of the file at path, which need not exist yet.
inline FSSpec SpecOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    FSVolumeRefNum volume = 0;
    SInt32 folder = 0;
    EXPECT_EQ(VYFolderIDForPath(path.substr(0, slash), &volume, &folder), kErrNone);
    Str255 name{};
    const std::string leaf = path.substr(slash + 1);
    name[0] = static_cast<UInt8>(leaf.size());
    std::memcpy(name + 1, leaf.data(), leaf.size());
    FSSpec spec{};
    const VYStatus err = FSMakeFSSpec(volume, folder, name, &spec);
    EXPECT_TRUE(err == kErrNone || err == kErrFileNotFound) << err;
    return spec;
}

// A world over ARGB pixels the caller keeps (w x h x 4 bytes).
struct ArgbWorld {
    int w = 0, h = 0;
    std::vector<UInt8> pixels;
    GWorldPtr world = nullptr;
    ArgbWorld(int width, int height) : w(width), h(height), pixels(static_cast<size_t>(width) * height * 4) {}
    ~ArgbWorld() { DisposeGWorld(world); }
    UInt8* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * w + x) * 4]; }
    void Make() {
        const Rect bounds{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)};
        ASSERT_EQ(VYNewGWorldFromPtr(&world, 32, &bounds, nullptr, nullptr, 0, reinterpret_cast<Ptr>(pixels.data()), w * 4),
                  kErrNone);
    }
};

// The exporter of subtype `type` writes `world` (a world input) to path through GraphicsExportDoExport.
inline VYStatus ExportWorld(OSType type, GWorldPtr world, const std::string& path, SInt32 depth = -1,
                            UInt32* written = nullptr) {
    ComponentInstance e = nullptr;
    if (VYStatus err = OpenADefaultComponent(FourCC("grex"), type, &e)) return err;
    VYStatus err = GraphicsExportSetInputGWorld(e, world);
    const FSSpec spec = SpecOf(path);
    if (err == kErrNone) err = GraphicsExportSetOutputFile(e, &spec);
    if (err == kErrNone && depth >= 0) err = GraphicsExportSetDepth(e, depth);
    UInt32 size = 0;
    if (err == kErrNone) err = GraphicsExportDoExport(e, &size);
    if (written) *written = size;
    CloseComponent(e);
    return err;
}

// The file's pixels as a reader decodes them to `format` (ffmpeg's pix_fmt rgb24 or rgba; ImageMagick's
// rgb or rgba), or "" when it fails.
inline std::string FfmpegPixels(const std::string& path, const char* pixFmt) {
    const ToolRun r = RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -f rawvideo -pix_fmt " + pixFmt + " -");
    return r.status == 0 ? r.out : std::string();
}
inline std::string MagickPixels(const std::string& path, const char* map) {
    const ToolRun r = RunCommand("convert " + ShellQuoted(path) + " -depth 8 " + map + ":-");
    return r.status == 0 ? r.out : std::string();
}

// Counts the samples that differ between a reader's RGB(A) bytes and the world's ARGB pixels.
inline size_t Differences(const std::string& read, const ArgbWorld& in, int channels) {
    if (read.size() != static_cast<size_t>(in.w) * in.h * channels) return ~size_t{0};
    size_t differ = 0;
    for (size_t i = 0; i < static_cast<size_t>(in.w) * in.h; ++i)
        for (int k = 0; k < channels; ++k) {
            const UInt8 want = k < 3 ? in.pixels[i * 4 + 1 + k] : in.pixels[i * 4];
            differ += static_cast<UInt8>(read[i * channels + k]) != want;
        }
    return differ;
}

}  // namespace format_test
