// Image descriptions arrive from movie files: every description call, every 'idsc' property and the
// blitter's preparation and one frame are run over whatever bytes come.
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/base/transfer/blitter.h"
#include "host/core/fourcc.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Runs one input through two consumers of an image description. Blit prepares the blitter with it
// and decodes a single band; Describe then walks its extensions, colour table and properties and
// edits it. Both work on the same handle, and the input bytes double as the blitter's frame data.
// The blitter instance is opened once and outlives each input, while worlds, tables and handles
// are released per run.
constexpr OSType kProperties[] = {FourCC("fiel"), FourCC("pasp"), FourCC("clap"), FourCC("nclc"),
                                  FourCC("gama"), FourCC("rowb"), FourCC("endi"), FourCC("prdi"),
                                  FourCC("cadi"), FourCC("encw"), FourCC("dish"), FourCC("cacr"),
                                  FourCC("camx"), FourCC("pamx")};

void Describe(Handle d) {
    ImageDescriptionFields fields{};
    GetImageDescriptionFields(d, &fields);
    long count = 0;
    CountImageDescriptionExtensionType(d, 0, &count);
    OSType type = 0;
    // type is both result and cursor: each call continues from the type found before, starting at
    // 0. The cap of 64 bounds the walk should damaged extensions keep yielding types.
    for (int i = 0; i < 64 && GetNextImageDescriptionExtensionType(d, &type) == 0 && type != 0; ++i) {
        Handle ext = nullptr;
        GetImageDescriptionExtension(d, &ext, type, 1);
        DisposeHandle(ext);
    }
    CTabHandle table = nullptr;
    if (GetImageDescriptionCTable(d, &table) == 0) {
        RemapTableHandle remap = nullptr;
        UpdateRemapTable(table, nullptr, &remap, 0, nullptr);
        DisposeRemapTable(remap);
        // Writing back the table just read exercises the path that replaces a colour table in a
        // description of arbitrary layout.
        SetImageDescriptionCTable(d, table);
    }
    DisposeCTable(table);
    alignas(8) uint8_t value[64];
    for (OSType id : kProperties)
        ICMImageDescriptionGetProperty(d, kImageDescriptionPropertyClass, id, sizeof value, value, nullptr);
    const ImageDescriptionPixelAspectRatio pasp{4, 3};
    ICMImageDescriptionSetProperty(d, kImageDescriptionPropertyClass, FourCC("pasp"), sizeof pasp, &pasp);
    Handle extra = NewHandleClear(3);
    AddImageDescriptionExtension(d, extra, FourCC("xtra"));
    RemoveImageDescriptionExtension(d, 0, 1);
    DisposeHandle(extra);
}

void Blit(Handle d, const uint8_t* frame, size_t frameSize) {
    static ComponentInstance blitter = [] {
        ComponentInstance ci = nullptr;
        VistrelInitialize();
        OpenADefaultComponent(kImageDecompressorComponentType, kBlitterCodecSubType, &ci);
        return ci;
    }();
    if (blitter == nullptr) return;
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, 64, 64};
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != 0) return;
    CodecCapabilities caps{};
    CodecDecompressParams p{};
    p.imageDescription = d;
    p.capabilities = &caps;
    p.dstPixMap = **GetGWorldPixMap(world);
    p.dstRect = bounds;
    // Frame data is attached only once preparation succeeds, since the band call relies on what
    // ImageCodecPreDecompress set up in p.
    if (ImageCodecPreDecompress(blitter, &p) == 0) {
        // The copy gives the frame a heap block of its own, and bufferSize is taken from that
        // block, so pointer and length agree.
        std::vector<uint8_t> data(frame, frame + frameSize);
        p.data = reinterpret_cast<Ptr>(data.data());
        p.bufferSize = static_cast<int32_t>(data.size());
        p.conditionFlags = kCodecConditionFirstBand;
        p.majorSourceChangeSeed = 1;
        ImageCodecBandDecompress(blitter, &p);
    }
    DisposeGWorld(world);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h) return 0;
    if (size) std::memcpy(*h, data, size);
    // Blit goes first because Describe sets, adds and removes parts of the handle; in the other
    // order the blitter would no longer meet the input as it arrived.
    Blit(h, data, size);
    Describe(h);
    DisposeHandle(h);
    return 0;
}
