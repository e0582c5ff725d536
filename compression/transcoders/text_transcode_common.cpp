// The walks and name helpers both text transcoders share.
#include <cstring>

#include "compression/transcoders/text_transcode.h"
#include "host/bedrock/text_utils.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"
#include "host/text/text_encodings.h"

namespace text_transcode {

// Reads and writes the byte blocks that the text conversions share. BeginTextConversion clears the
// outputs and bounds the text, WalkSampleAtoms then splits what follows it into atoms, and
// HandOutTextSample copies the finished bytes into a block that DisposeTextData frees.
// ReadTx3gFontTable and the name helpers serve the font and encoding lookups. No state is kept
// between calls; views and atoms point into the caller's bytes, which must stay in place while
// they are used.
std::vector<SampleAtom> WalkSampleAtoms(ByteView sample, size_t offset, bool lowSizeBits) {
    std::vector<SampleAtom> atoms;
    while (sample.Has(offset, 8)) {
        const uint8_t* p = sample.data + offset;
        const uint32_t field = LoadBE32(p);
        const int64_t size = lowSizeBits ? static_cast<int16_t>(field & 0xFFFF) : static_cast<int64_t>(field);
        // A size of at least 8 moves the walk forward and keeps the body size from wrapping. With
        // low bits, 0x8010 reads as -32752 and ends the walk here.
        if (size < 8 || static_cast<uint64_t>(size) > sample.size - offset) break;
        SampleAtom a;
        a.type = LoadBE32(p + 4);
        a.whole = {p, static_cast<size_t>(size)};
        a.body = {p + 8, static_cast<size_t>(size) - 8};
        atoms.push_back(a);
        offset += static_cast<size_t>(size);
    }
    return atoms;
}

bool ReadTx3gFontTable(ByteView d, std::vector<FontTableEntry>* entries) {
    entries->clear();
    if (!d.Has(kTx3gFontTableSize, 10)) return false;
    const uint32_t size = LoadBE32(d.data + kTx3gFontTableSize);
    if (LoadBE32(d.data + kTx3gFontTableType) != FourCC("ftab") || size < 10 ||
        !d.Has(kTx3gFontTableSize, size))
        return false;
    const size_t end = kTx3gFontTableSize + size;
    const uint16_t count = LoadBE16(d.data + kTx3gFontTableCount);
    size_t pos = kTx3gFontTableEntries;
    // An entry is a 16-bit ID, a length byte and the name. One that is cut short ends the loop,
    // but the entries before it are kept and the result is still true.
    for (uint16_t i = 0; i < count && pos + 3 <= end; ++i) {
        const uint8_t length = d.data[pos + 2];
        if (length > end - pos - 3) break;
        FontTableEntry e;
        e.id = LoadBE16(d.data + pos);
        e.name.assign(reinterpret_cast<const char*>(d.data + pos + 3), length);
        entries->push_back(std::move(e));
        pos += 3 + length;
    }
    return true;
}

bool SameFontName(const std::string& a, const std::string& b) {
    // A Str255 has one length byte, so longer names are compared byte for byte, where case does
    // count.
    if (a.size() > 255 || b.size() > 255) return a == b;
    Str255 pa{}, pb{};
    pa[0] = static_cast<uint8_t>(a.size());
    std::memcpy(pa + 1, a.data(), a.size());
    pb[0] = static_cast<uint8_t>(b.size());
    std::memcpy(pb + 1, b.data(), b.size());
    return EqualString(pa, pb, false, false);
}

std::string CopyNameUTF8(const uint8_t* countedName, int16_t language) {
    if (!countedName || countedName[0] == 0) return {};
    TextEncoding from = 0;  // Roman, when the language names no encoding of this host
    VYGetTextEncodingFromLangCode(language, &from);
    Handle out = NewHandle(0);
    if (!out) return {};
    std::string name;
    if (VYTextConvertBufferToHandle(countedName + 1, countedName[0], from, kBKStringEncodingUTF8, out) ==
            kErrNone &&
        GetHandleSize(out) < 256)
        name.assign(*out, static_cast<size_t>(GetHandleSize(out)));
    DisposeHandle(out);
    return name;
}

VYStatus BeginTextConversion(void* srcData, int32_t srcSize, void** dstData, int32_t* dstSize, ByteView* sample,
                             size_t* textLength) {
    if (!dstData || !dstSize) return kErrParam;
    *dstData = nullptr;
    *dstSize = 0;
    *sample = ByteView{static_cast<const uint8_t*>(srcData), srcData && srcSize > 0 ? size_t(srcSize) : 0};
    // A null source or a size of zero or less became an empty view above, so it is refused here.
    if (!sample->Has(0, 2)) return kErrParam;
    *textLength = LoadBE16(sample->data);
    if (!sample->Has(2, *textLength)) return kErrParam;  // the text runs past the sample's end
    return kErrNone;
}

VYStatus HandOutTextSample(const std::vector<uint8_t>& bytes, void** dstData, int32_t* dstSize) {
    Ptr block = NewPtr(static_cast<Size>(bytes.size()));
    // The outputs are set only after the copy, so a failed allocation leaves them as
    // BeginTextConversion cleared them.
    if (!block) return MemErrorOr(kErrMemFull);
    std::memcpy(block, bytes.data(), bytes.size());
    *dstData = block;
    *dstSize = static_cast<int32_t>(bytes.size());
    return kErrNone;
}

void DisposeTextData(void* data) {
    DisposePtr(static_cast<Ptr>(data));
}

}  // namespace text_transcode
