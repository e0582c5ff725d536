// libFuzzer target of the property-set reader: the input is a property-set stream, placed in a compound file
// built here around it (header, one FAT sector, one directory sector, the stream's sectors), opened through
// the memory spooler; every property is loaded and converted through each operator its type allows, and
// everything released (ASan's leak check sees what is not).
//
// Build and run (from the repository root):
//     make fuzz
//     cp -r fuzz/corpus/property_set /tmp/property_set
//     build/asan/fuzz/property_set_fuzz -max_total_time=60 /tmp/property_set
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/image/flashpix/fpx_property_set.h"
#include "host/core/endian.h"

namespace {

constexpr size_t kMaxStream = 126 * 512;  // the sectors one FAT sector chains besides its own and the directory

// Writes each character as a 16-bit little-endian unit and stops before the terminator, so the
// entry must already be zeroed, as the freshly built vector is.
void Name(uint8_t* entry, const char* name) {
    for (size_t i = 0; name[i]; ++i) StoreLE16(entry + 2 * i, static_cast<uint8_t>(name[i]));
}

// A compound file whose root holds one regular stream, "\x05P", of these bytes.
std::vector<uint8_t> Wrap(const uint8_t* data, size_t size) {
    // Rounds up to whole sectors: 512 bytes take 1, 513 take 2. An empty input still gets one,
    // because the directory entry below names sector 2 as the stream's start in any case.
    const size_t sectors = size ? (size + 511) / 512 : 1;
    // The 3 are the header, the FAT sector and the directory sector. Sector n therefore begins at
    // 512 * (n + 1), which gives the offsets 512, 1024 and 1536 used below.
    std::vector<uint8_t> f(512 * (3 + sectors), 0);
    uint8_t* h = f.data();
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(h, sig, 8);
    StoreLE16(h + 24, 0x3E);
    StoreLE16(h + 26, 3);
    StoreLE16(h + 28, 0xFFFE);
    // Sizes are stored as shifts: 1 << 9 is the 512-byte sector that the offsets here assume, and
    // 1 << 6 a 64-byte mini sector.
    StoreLE16(h + 30, 9);
    StoreLE16(h + 32, 6);
    StoreLE32(h + 44, 1);            // one FAT sector: sector 0
    StoreLE32(h + 48, 1);            // the directory: sector 1
    // This is the cutoff under which a stream would live in the mini stream; at 0 even a stream of
    // a few bytes is read through the FAT.
    StoreLE32(h + 56, 0);            // no mini streams
    StoreLE32(h + 60, 0xFFFFFFFE);
    StoreLE32(h + 68, 0xFFFFFFFE);
    for (int i = 0; i < 109; ++i) StoreLE32(h + 76 + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    uint8_t* fat = f.data() + 512;
    for (int i = 0; i < 128; ++i) StoreLE32(fat + 4 * i, 0xFFFFFFFF);
    StoreLE32(fat, 0xFFFFFFFD);
    StoreLE32(fat + 4, 0xFFFFFFFE);
    // Entry 2 + s holds the number of the next sector, or the end mark. For 1025 bytes, entry 2
    // holds 3, entry 3 holds 4 and entry 4 ends the chain. At the largest input s reaches 125 and
    // fills entry 127, the last; one more would overwrite the directory.
    for (size_t s = 0; s < sectors; ++s)
        StoreLE32(fat + 4 * (2 + s), s + 1 < sectors ? static_cast<uint32_t>(3 + s) : 0xFFFFFFFE);
    uint8_t* dir = f.data() + 1024;
    // Left sibling, right sibling and child must be set to "none" in all four entries, since a
    // zero there would point back at entry 0, the root.
    for (int e = 0; e < 4; ++e)
        for (int k : {68, 72, 76}) StoreLE32(dir + 128 * e + k, 0xFFFFFFFF);
    Name(dir, "Root Entry");
    dir[66] = 5;
    StoreLE32(dir + 76, 1);
    StoreLE32(dir + 116, 0xFFFFFFFE);
    Name(dir + 128, "\x05P");
    dir[128 + 66] = 2;
    StoreLE32(dir + 128 + 116, 2);
    // The input's true length, not the padded one, so the zeros that fill the last sector are not
    // part of the stream.
    StoreLE32(dir + 128 + 120, static_cast<uint32_t>(size));
    if (size) std::memcpy(f.data() + 1536, data, size);
    return f;
}

// Picks conversions by the stored type: vectors first, by element type with the vector bit
// removed, then single values. Results with a Delocate function are released here.
void Convert(TFPX_OLEProperty& p) {
    const UInt16 t = p.GetPropType();
    // Volatile, so that the compiler has to keep the reads of the converted values.
    volatile double sink = 0;
    if (t & kVY_VT_VECTOR) {
        VECTOR* v = p;
        if (!v) return;
        // The copy must be deleted with the same element type it was made with.
        VECTOR* copy = DuplicateVECTOR(v, t & ~kVY_VT_VECTOR);
        DeleteVECTOR(copy, t & ~kVY_VT_VECTOR);
        switch (t & ~kVY_VT_VECTOR) {
            case kVY_VT_I2: sink = static_cast<FPXShortArray>(p).length; break;
            case kVY_VT_I4: sink = static_cast<FPXLongArray>(p).length + static_cast<FPXOpticalFilterArray>(p).length; break;
            case kVY_VT_R4: sink = static_cast<FPXRealArray>(p).length; break;
            case kVY_VT_CLSID: sink = static_cast<FPXClsIDArray>(p).length; break;
            case kVY_VT_LPSTR: {
                FPXStrArray a = p;
                DelocateFPXStrArray(&a);
                break;
            }
            case kVY_VT_BSTR: case kVY_VT_LPWSTR: {
                FPXWideStrArray a = p;
                DelocateFPXWideStrArray(&a);
                break;
            }
            // The elements are not inspected first: the same vector goes through all four block
            // conversions, whatever it holds.
            case kVY_VT_VARIANT: {
                FPXSpacialFrequencyResponseBlock s = p;
                DelocateFPXWideStrArray(&s.column_headings);
                DelocateFPXRealArray(&s.data);
                FPXOECF_Block o = p;
                DelocateFPXWideStrArray(&o.column_headings);
                DelocateFPXRealArray(&o.data);
                FPXCFA_PatternBlock c = p;
                DelocateFPXStr(&c.cfa_array);
                sink = static_cast<FPXScannedImageSizeBlock>(p).width;
                break;
            }
            default: break;
        }
        return;
    }
    // Only the vector bit has been ruled out, so a type carrying other flags matches no case and
    // reaches the default.
    switch (t) {
        case kVY_VT_LPSTR: case 66: case 67: case 68: case 69: case 70: {
            FPXStr s = p;
            DelocateFPXStr(&s);
            break;
        }
        case kVY_VT_BSTR: case kVY_VT_LPWSTR: {
            FPXWideStr s = p;
            DelocateFPXWideStr(&s);
            break;
        }
        case kVY_VT_BLOB: sink = static_cast<BLOB*>(p) ? static_cast<BLOB*>(p)->cbSize : 0; break;
        case kVY_VT_CF: sink = static_cast<tagCLIPDATA*>(p) ? static_cast<tagCLIPDATA*>(p)->cbSize : 0; break;
        case kVY_VT_CLSID: sink = static_cast<GUID*>(p) ? static_cast<GUID*>(p)->data1 : 0; break;
        // A type without a case of its own is put through all the scalar operators, not just the
        // one that fits it.
        default:
            sink = static_cast<short>(p) + static_cast<unsigned short>(p) + static_cast<long>(p) +
                   static_cast<unsigned long>(p) + static_cast<float>(p) + static_cast<double>(p) +
                   static_cast<unsigned char>(p) + static_cast<tagCY>(p).lo + static_cast<tagFILETIME>(p).dwLowDateTime;
            break;
    }
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxStream) return 0;
    // Declared ahead of the objects that read through it, so it is destroyed after them.
    std::vector<uint8_t> file = Wrap(data, size);
    TBasicSpooler* spooler = new TImdcSpooler(reinterpret_cast<Ptr>(file.data()), static_cast<UInt32>(file.size()),
                                              10240, ICMDataProcRecord{nullptr, 0});
    TMS_OLEStorage* root = nullptr;
    if (OpenRootOLEStorageBySpooler(&spooler, &root) != 0) return 0;
    TFPX_OLEStorage storage(root);
    TFPX_OLEPropertySet* set = nullptr;
    if (!storage.OpenPropertySet(GUID{}, "\x05P", &set, kVYStorageModeReadWriteExclusive)) return 0;
    // Declared after the storage, so the set is deleted before the storage it came from.
    std::unique_ptr<TFPX_OLEPropertySet> held(set);
    if (!set->Init()) return 0;
    // The IDs are copied out first, so loading properties does not depend on the table staying
    // unchanged during the loop. Duplicate IDs are kept and loaded again.
    std::vector<UInt32> ids;
    for (const auto& e : set->GetTable()) ids.push_back(e.id);
    if (ids.size() > 4096) ids.resize(4096);
    for (UInt32 id : ids) {
        TFPX_OLEProperty* p = nullptr;
        // A property that fails to load is skipped, and the remaining ones are still tried.
        if (!set->GetProperty(id, &p)) continue;
        std::unique_ptr<TFPX_OLEProperty> owned(p);
        Convert(*p);
    }
    return 0;
}
