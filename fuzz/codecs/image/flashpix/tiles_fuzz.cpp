// libFuzzer target of the sub-image reader: the input gives a draw place (width, height, pixel size, colour
// type, a constant colour or none, a tile rectangle), then a sub-image header stream with its tile table, and
// the tile data stream. A compound file is built here around them ('Resolution 0000' with its two streams,
// and an image contents set of no tables) and the rectangle's tiles are read: single colour, uncompressed and
// JPEG through the bundle's JPEG decompressor. The draw place's buffer is exactly its rows, so that ASan sees
// any write past them.
//
// Input: width, height, flags (bit 0: 8-bit pixels; bits 1-3: colour type; bit 4: constant colour), the
// rectangle (top, left, bottom, right: two bits each), the header length (16-bit little-endian), the header,
// then the data.
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/tiles /tmp/tiles
//     build/asan/fuzz/tiles_fuzz -max_total_time=60 /tmp/tiles
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/flashpix/fpx_subimage.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"

namespace {

constexpr const char* kContents = "\x05" "C";
constexpr size_t kMaxStreams = 120 * 512;  // with the contents set, within the 125 sectors one FAT sector chains

void Name(uint8_t* entry, const char* name) {
    size_t i = 0;
    for (; name[i]; ++i) StoreLE16(entry + 2 * i, static_cast<uint8_t>(name[i]));
    StoreLE16(entry + 64, static_cast<uint16_t>(2 * (i + 1)));
}

// A compound file of one FAT sector (0) and two directory sectors (1, 2): the root holds the storage
// 'Resolution 0000' (its header and data streams) and the image contents set; every stream regular (a
// cutoff of 0), laid out after the directory in the order header, data, contents.
std::vector<uint8_t> Wrap(const std::vector<uint8_t>& header, const std::vector<uint8_t>& data,
                          const std::vector<uint8_t>& contents) {
    const std::vector<uint8_t>* streams[3] = {&header, &data, &contents};
    size_t sectors[3], total = 0;
    for (int i = 0; i < 3; ++i) total += sectors[i] = (streams[i]->size() + 511) / 512;
    std::vector<uint8_t> f(512 * (4 + total), 0);
    uint8_t* h = f.data();
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(h, sig, 8);
    StoreLE16(h + 24, 0x3E);
    StoreLE16(h + 26, 3);
    StoreLE16(h + 28, 0xFFFE);
    StoreLE16(h + 30, 9);
    StoreLE16(h + 32, 6);
    StoreLE32(h + 44, 1);  // one FAT sector: sector 0
    StoreLE32(h + 48, 1);  // the directory: sectors 1 and 2
    StoreLE32(h + 56, 0);  // no mini streams
    StoreLE32(h + 60, 0xFFFFFFFE);
    StoreLE32(h + 68, 0xFFFFFFFE);
    for (int i = 0; i < 109; ++i) StoreLE32(h + 76 + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    uint8_t* fat = f.data() + 512;
    for (int i = 0; i < 128; ++i) StoreLE32(fat + 4 * i, 0xFFFFFFFF);
    StoreLE32(fat, 0xFFFFFFFD);
    StoreLE32(fat + 4, 2);
    StoreLE32(fat + 8, 0xFFFFFFFE);
    uint8_t* dir = f.data() + 1024;
    for (int e = 0; e < 8; ++e)
        for (int k : {68, 72, 76}) StoreLE32(dir + 128 * e + k, 0xFFFFFFFF);
    auto entry = [&](int index, const char* name, uint8_t kind) {
        uint8_t* e = dir + 128 * index;
        Name(e, name);
        e[66] = kind;
        StoreLE32(e + 116, 0xFFFFFFFE);
        return e;
    };
    StoreLE32(entry(0, "Root Entry", 5) + 76, 1);
    uint8_t* res = entry(1, "Resolution 0000", 1);
    StoreLE32(res + 72, 2);  // the contents set beside it
    StoreLE32(res + 76, 3);  // the header stream below it
    const char* names[3] = {"Subimage 0000 Header", "Subimage 0000 Data", kContents};
    const int indices[3] = {3, 4, 2};
    size_t next = 3;
    for (int i = 0; i < 3; ++i) {
        uint8_t* e = entry(indices[i], names[i], 2);
        if (sectors[i]) StoreLE32(e + 116, static_cast<uint32_t>(next));
        StoreLE32(e + 120, static_cast<uint32_t>(streams[i]->size()));
        for (size_t s = 0; s < sectors[i]; ++s)
            StoreLE32(fat + 4 * (next + s), s + 1 < sectors[i] ? static_cast<uint32_t>(next + s + 1) : 0xFFFFFFFE);
        if (!streams[i]->empty()) std::memcpy(f.data() + 512 * (1 + next), streams[i]->data(), streams[i]->size());
        next += sectors[i];
    }
    StoreLE32(dir + 128 * 3 + 72, 4);  // the data stream beside the header
    return f;
}

// An image contents set of one section holding no properties: no shared tables.
std::vector<uint8_t> EmptySet() {
    std::vector<uint8_t> s(48 + 8, 0);
    StoreLE16(s.data(), 0xFFFE);
    StoreLE32(s.data() + 4, 0x00020005);
    StoreLE32(s.data() + 24, 1);
    StoreLE32(s.data() + 44, 48);
    StoreLE32(s.data() + 48, 8);
    return s;
}

constexpr OSType kTypes[8] = {8, FourCC("8Alf"), 24, FourCC("YCC "), FourCC("YCCA"), FourCC("RGBA"),
                              FourCC("16GA"), 32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
    if (size < 6) return 0;
    static const bool ready = VistrelInitialize() == 0;
    if (!ready) return 0;
    const int width = in[0] ? in[0] : 1, height = in[1] ? in[1] : 1;
    const bool eight = in[2] & 1;
    const OSType type = kTypes[(in[2] >> 1) & 7];
    const bool constant = in[2] & 0x10;
    const Rect rect{static_cast<SInt16>(in[3] & 3), static_cast<SInt16>((in[3] >> 2) & 3),
                    static_cast<SInt16>((in[3] >> 4) & 3), static_cast<SInt16>(in[3] >> 6)};
    const size_t headerLength = LoadLE16(in + 4);
    if (headerLength > size - 6 || size - 6 > kMaxStreams) return 0;
    const std::vector<uint8_t> header(in + 6, in + 6 + headerLength);
    const std::vector<uint8_t> data(in + 6 + headerLength, in + size);
    std::vector<uint8_t> file = Wrap(header, data, EmptySet());

    TBasicSpooler* spooler = new TImdcSpooler(reinterpret_cast<Ptr>(file.data()), static_cast<UInt32>(file.size()),
                                              10240, ICMDataProcRecord{nullptr, 0});
    TMS_OLEStorage* root = nullptr;
    if (OpenRootOLEStorageBySpooler(&spooler, &root) != 0) return 0;
    TFPX_OLEStorage storage(root);
    TFPX_OLEPropertySet* set = nullptr;
    if (!storage.OpenPropertySet(GUID{}, kContents, &set, kVYStorageModeReadWriteExclusive)) return 0;
    std::unique_ptr<TFPX_OLEPropertySet> heldSet(set);
    set->Init();
    TJPEGDECompressor jpeg(set);
    SubImageResDesp d{0, 0, {type, 0, static_cast<UInt8>(type == FourCC("RGBA") || type == FourCC("YCCA")),
                             static_cast<SInt16>(eight ? 8 : 24)}};
    TSubImageObject sub(&storage, 0, d);
    if (sub.GetConstructorFlag() != 0) return 0;
    if (jpeg.GetConstructorFlag() == 0) sub.SetAliasDecompressor(&jpeg);

    const int pixelSize = eight ? 8 : 32;
    const int rowBytes = width * pixelSize / 8;
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * height);
    PixMap pm{};
    pm.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    pm.rowBytes = rowBytes;
    pm.pixelSize = static_cast<int16_t>(pixelSize);
    pm.pixelFormat = eight ? 8 : 32;
    pm.bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    FPXDrawPlace dp{};
    FPXShlb_UpdateDrawPlace(nullptr, pm, pm.bounds, &dp);
    float colour[3] = {static_cast<float>(in[0]), -3.5f, 700.0f};
    float* handle = colour;
    SubImageResDesp* out = nullptr;
    sub.ReadTiles(&dp, &out, rect, constant ? &handle : nullptr);
    return 0;
}
