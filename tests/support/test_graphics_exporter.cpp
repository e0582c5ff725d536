/*
 * Turns a compressed image in memory into a PNG file, as a component that the tests can put in
 * place of another exporter. The setters gather the input pointer, its description and the output
 * alias in the instance's globals, and all three must be there before DoExport runs. DoExport then
 * decompresses into an offscreen world, packs the pixels as RGB rows, deflates them and writes the
 * chunks in one go. Settings are only stored and handed back; they do not influence the file.
 */
#include "tests/support/test_graphics_exporter.h"

#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/files/aliases.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/memory/memory.h"

namespace vistrel::test {

namespace {

// Shared by all instances and raised only at the very end of DoExport, so failed exports are not
// counted.
std::atomic<int> gExports{0};

// The settings, output and description are copies owned by the instance and released in Close. The
// input is the caller's own pointer, so its bytes must stay valid until DoExport has run.
struct TestGrexGlobals {
    ComponentInstance self;
    VYAtomContainer settings;
    Handle output;
    Ptr input;
    UInt32 inputSize;
    ImageDescriptionHandle description;
};

// Appends one PNG chunk: big-endian data length, four-byte type, data, CRC. The 13-byte IHDR, for
// example, takes 4 + 4 + 13 + 4 = 25 bytes.
void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    uint8_t head[8];
    StoreBE32(head, static_cast<uint32_t>(data.size()));
    std::memcpy(head + 4, type, 4);
    png.insert(png.end(), head, head + 8);
    png.insert(png.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, hence the start at head + 4.
    uLong crc = crc32(0, head + 4, 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    uint8_t tail[4];
    StoreBE32(tail, static_cast<uint32_t>(crc));
    png.insert(png.end(), tail, tail + 4);
}

VYStatus Open(TestGrexGlobals*, ComponentInstance self) {
    TestGrexGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}
VYStatus Close(TestGrexGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    VYDisposeAtomContainer(g->settings);
    DisposeHandle(g->output);
    DisposeHandle(reinterpret_cast<Handle>(g->description));
    // The globals go last, since the handles released above are read from them.
    DisposeComponentGlobals(g, self);
    return kErrNone;
}
VYStatus DoExport(TestGrexGlobals* g, UInt32* written) {
    if (!g->output || !g->input || !g->description) return kErrParam;
    std::string path;
    if (VYStatus err = FSCopyAliasInfo(g->output, nullptr, nullptr, &path, nullptr, nullptr)) return err;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(g->description, &f)) return err;
    // Rect is ordered top, left, bottom, right, so the height comes before the width.
    const Rect bounds{0, 0, f.height, f.width};
    GWorldPtr world = nullptr;
    if (VYStatus err = VYNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0)) return err;
    PixMapHandle pm = GetGWorldPixMap(world);
    // An error is held back rather than returned here, so that the world is disposed of first; the
    // loop below is skipped in that case.
    VYStatus err = DecompressImage(g->input, g->description, pm, nullptr, &bounds, 0, nullptr);
    std::vector<uint8_t> raw;
    // Each row becomes a filter byte and three bytes per pixel, so a 2 x 2 image gives 2 * (1 + 6)
    // = 14 bytes. Rows are located by the pixmap's row bytes, which may exceed width * 4.
    for (int y = 0; y < f.height && !err; ++y) {
        raw.push_back(0);  // no filter
        const uint8_t* row = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm);
        for (int x = 0; x < f.width; ++x)
            raw.insert(raw.end(), row + x * 4 + 1, row + x * 4 + 4);
    }
    DisposeGWorld(world);
    if (err) return err;
    // packedSize goes into compress as the buffer's capacity and comes out as the length used,
    // which the resize then applies.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return kErrMemFull;
    packed.resize(packedSize);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The last three bytes stay 0: deflate compression, the standard filter method and no
    // interlacing.
    std::vector<uint8_t> header(13);
    StoreBE32(&header[0], static_cast<uint32_t>(f.width));
    StoreBE32(&header[4], static_cast<uint32_t>(f.height));
    header[8] = 8;  // bits
    header[9] = 2;  // RGB
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    // Opening truncates an existing file, so it waits until the whole PNG is built; an earlier
    // failure leaves the old file alone.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return kErrFileNotFound;
    const bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    std::fclose(file);
    if (!ok) return kErrIO;
    if (written) *written = static_cast<UInt32>(png.size());
    ++gExports;
    return kErrNone;
}
VYStatus GetExtension(TestGrexGlobals*, OSType* extension) {
    if (!extension) return kErrParam;
    *extension = FourCC("png ");
    return kErrNone;
}
VYStatus SetOutput(TestGrexGlobals* g, Handle dataRef, OSType dataRefType) {
    // Only alias references are accepted, because DoExport resolves the output with
    // FSCopyAliasInfo.
    if (!dataRef || dataRefType != FourCC("alis")) return kErrParam;
    DisposeHandle(g->output);
    // Cleared before the copy, so that if copying fails no disposed handle is left for Close to
    // release again. SetInput and SetSettings do the same.
    g->output = nullptr;
    return VYrHandToHand(dataRef, &g->output);
}
VYStatus SetInput(TestGrexGlobals* g, Ptr p, UInt32 size, ImageDescriptionHandle desc) {
    if (!p || !desc) return kErrParam;
    g->input = p;
    g->inputSize = size;
    DisposeHandle(reinterpret_cast<Handle>(g->description));
    g->description = nullptr;
    return VYrHandToHand(reinterpret_cast<Handle>(desc), reinterpret_cast<Handle*>(&g->description));
}
VYStatus SetSettings(TestGrexGlobals* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    VYDisposeAtomContainer(g->settings);
    g->settings = nullptr;
    return VYCopyAtom(settings, kParentAtomIsContainer, &g->settings);
}
// The caller receives a container of its own: a copy of the stored settings, or a new empty one
// when none were set.
VYStatus GetSettings(TestGrexGlobals* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    if (g->settings) return VYCopyAtom(g->settings, kParentAtomIsContainer, settings);
    return VYNewAtomContainer(settings);
}

constexpr SelectorEntry kRows[] = {
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(GraphicsExportDoExport, DoExport),
    ROW(GraphicsExportGetDefaultFileNameExtension, GetExtension),
    ROW(GraphicsExportSetSettingsFromAtomContainer, SetSettings),
    ROW(GraphicsExportGetSettingsAsAtomContainer, GetSettings),
    ROW(GraphicsExportSetInputPtr, SetInput),
    ROW(GraphicsExportSetOutputDataReference, SetOutput),
};
constexpr SelectorRange kRanges[] = {{0x56}};
constexpr SelectorTable kTable{kRows, 3, kRanges};

VYStatus Dispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kTable>(p, storage);
}

ComponentRegistration DoubleRegistration() {
    return ComponentRegistration{
        .description = {kGraphicsExporterComponentType, kPNGGraphicsExporterSubType, FourCC("test"), 0, 0},
        .entry = Dispatch,
        .name = "Test PNG",
        .info = "Writes images as PNG files for the tests",
        .version = 1,
        .sourceFolder = "tests/support",
    };
}

}  // namespace

Component RegisterTestGraphicsExporter() {
    static Component registered = RegisterComponentWithEntry(DoubleRegistration());
    return registered;
}

ScopedTestGraphicsExporter::ScopedTestGraphicsExporter(const ComponentRegistration* restore) : restore_(restore) {
    const ComponentDescription looking{kGraphicsExporterComponentType, kPNGGraphicsExporterSubType, 0, 0, 0};
    // The search restarts from the beginning each time, since the component just found is gone. A
    // failed removal ends the loop, which would otherwise find the same component for ever. The
    // double is registered afterwards, so the loop cannot remove it.
    for (Component c = FindNextComponent(nullptr, &looking); c != nullptr; c = FindNextComponent(nullptr, &looking))
        if (UnregisterComponent(c) != kErrNone) break;
    double_ = RegisterComponentWithEntry(DoubleRegistration());
}

ScopedTestGraphicsExporter::~ScopedTestGraphicsExporter() {
    if (double_ != nullptr) UnregisterComponent(double_);
    // The registration is read through the caller's pointer only now, so it must outlive this
    // object; with null nothing is put back.
    if (restore_ != nullptr) RegisterComponentWithEntry(*restore_);
}

int TestGraphicsExporterExports() {
    return gExports.load();
}

}  // namespace vistrel::test
