// Bank names and instrument lists (see bank_names.h).
#include "host/music/bank_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    // unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches
    // fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool ReadAt(std::FILE* f, uint64_t at, void* out, size_t n) {
    // off_t is signed, so a larger offset could turn negative in the cast. A short read also
    // counts as failure, so callers use out only when all n bytes have arrived.
    if (at > static_cast<uint64_t>(INT64_MAX)) return false;
    if (fseeko(f, static_cast<off_t>(at), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, f) == n;
}

// The top byte is widened to unsigned first, because shifting a promoted int of 128 or more by 24
// would run into the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
// Gives a key the value Le32 reads for the same four bytes in a file, so "RIFF" is 0x46464952.
uint32_t Tag(const char* t) { return Le32(reinterpret_cast<const uint8_t*>(t)); }

}  // namespace

namespace {

// The name of a bank of `fileSize` bytes, read through `read(at, out, n)`.
template <typename Read>
VYStatus BankName(uint64_t fileSize, Read&& read, std::string* outName) {
    outName->clear();
    if (fileSize < 12) return kErrBankMalformed;
    uint8_t head[12];
    if (!read(0, head, 12)) return kErrBankMalformed;
    const uint32_t form = Le32(head + 8);
    if (Le32(head) != Tag("RIFF") || (form != Tag("DLS ") && form != Tag("sfbk"))) return kErrBankMalformed;
    // The form's body, inside the file.
    const uint64_t end = 8 + uint64_t{Le32(head + 4)};
    // The RIFF size counts from byte 8, so a size of 3 gives end 11, which cuts into the form type
    // at bytes 8 to 11. Bytes after end are ignored.
    if (end > fileSize || end < 12) return kErrBankMalformed;
    for (uint64_t pos = 12; pos < end;) {
        uint8_t h[12];
        if (end - pos < 8 || !read(pos, h, 8)) return kErrBankMalformed;
        const uint64_t size = Le32(h + 4);
        if (size > end - pos - 8) return kErrBankMalformed;
        // Chunks are padded to even length: a 5-byte body makes next body + 6. When the last chunk
        // lacks its pad byte, next passes end by one and the loop simply stops.
        const uint64_t body = pos + 8, next = body + size + (size & 1);
        // The list type lands in the last four bytes of h. Other lists are stepped over whole, so
        // their contents are not checked.
        if (Le32(h) == Tag("LIST") && size >= 4 && read(body, h + 8, 4) && Le32(h + 8) == Tag("INFO")) {
            for (uint64_t p = body + 4; p < body + size;) {
                uint8_t c[8];
                if (body + size - p < 8 || !read(p, c, 8)) return kErrBankMalformed;
                const uint64_t n = Le32(c + 4);
                if (n > body + size - p - 8) return kErrBankMalformed;
                if (Le32(c) == Tag("INAM")) {
                    std::string text(static_cast<size_t>(std::min<uint64_t>(n, 255)), '\0');
                    if (!text.empty() && !read(p + 8, text.data(), text.size())) return kErrBankMalformed;
                    text.resize(strnlen(text.data(), text.size()));
                    *outName = std::move(text);
                    // The first name ends the walk, so nothing after it is read or checked.
                    return kErrNone;
                }
                p += 8 + n + (n & 1);
            }
            return kErrNone;  // an INFO list without a name
        }
        pos = next;
    }
    return kErrNone;
}

}  // namespace

VYStatus VYBankNameOfFile(const char* path, std::string* outName) {
    if (!path || !outName) return kErrParam;
    outName->clear();
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
    if (!f) return kErrFileNotFound;
    if (fseeko(f.get(), 0, SEEK_END) != 0) return kErrBankMalformed;
    const off_t fileSize = ftello(f.get());
    if (fileSize < 0) return kErrBankMalformed;
    return BankName(static_cast<uint64_t>(fileSize),
                    [&](uint64_t at, void* out, size_t n) { return ReadAt(f.get(), at, out, n); }, outName);
}

VYStatus VYBankNameOfMemory(const uint8_t* data, size_t size, std::string* outName) {
    if ((!data && size) || !outName) return kErrParam;
    return BankName(
        size,
        [&](uint64_t at, void* out, size_t n) {
            // Testing at first keeps size - at from wrapping, and the subtraction avoids an at + n
            // that could overflow.
            if (at > size || n > size - at) return false;
            std::memcpy(out, data + at, n);
            return true;
        },
        outName);
}

VYStatus GetNameFromSoundBankFile(const FSSpec* spec, Str255 outName) {
    if (!spec || !outName) return kErrParam;
    outName[0] = 0;
    const size_t n = std::min<size_t>(spec->name[0], sizeof spec->name - 1);
    // parentPath may fill its array without a NUL, so its length is bounded by the array size, as
    // the name's length byte is above.
    std::string path(spec->parentPath, strnlen(spec->parentPath, sizeof spec->parentPath));
    if (path.empty() || path.back() != '/') path += '/';
    path.append(reinterpret_cast<const char*>(spec->name + 1), n);
    std::string name;
    if (VYStatus err = VYBankNameOfFile(path.c_str(), &name)) return err;
    outName[0] = static_cast<unsigned char>(std::min<size_t>(name.size(), 255));
    std::memcpy(outName + 1, name.data(), outName[0]);
    return kErrNone;
}

int64_t VYBankInstrumentIndex(const VYBankInstrument& ins, uint32_t f) {
    // A kit's index ignores its bank number: with f = 2, kit 5 gets 128 x 2 + 5 = 261.
    if (ins.IsDrum()) return ins.program < 128 ? int64_t{128} * f + ins.program : -1;
    if (ins.program >= 128) return -1;
    // Only the MSB counts, so banks that differ in their LSB share an index. With f = 1, MSB 3 and
    // program 10 give 3 x 32768 + 10 = 98314.
    return int64_t{(ins.bank >> 8) & 0x7F} * 32768 * f + ins.program;
}

VYStatus VYListBankInstruments(const VYBankRef& bank, uint32_t f, std::vector<VYBankListedInstrument>* out) {
    if (!bank || !out || (f != 1 && f != 2)) return kErrParam;
    out->clear();
    out->reserve(bank->instruments.size());
    for (const VYBankInstrument& ins : bank->instruments) {
        VYBankListedInstrument e;
        e.index = VYBankInstrumentIndex(ins, f);
        e.bank = ins.bank;
        e.program = ins.program;
        e.drum = ins.IsDrum();
        e.name = ins.Name();
        for (const VYBankRegion& r : ins.regions) {
            VYBankListedRegion l;
            l.keyLow = r.keyLow;
            l.keyHigh = r.keyHigh;
            l.velocityLow = r.velocityLow;
            l.velocityHigh = r.velocityHigh;
            l.wave = r.waveLink.tableIndex;
            l.unityNote = r.sampleInfo.unityNote;
            l.looped = !r.sampleInfo.loops.empty();
            if (l.looped) l.loop = r.sampleInfo.loops.front();
            l.keyGroup = r.keyGroup;
            e.regions.push_back(l);
        }
        out->push_back(std::move(e));
    }
    return kErrNone;
}
