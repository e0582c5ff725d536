// Shared pieces of the text transcoders ('txtc'): text media samples to 3GPP timed text and back.
// Every layout here is big-endian, read and written byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/core/types.h"

namespace text_transcode {

// A bounded view of bytes from a file: every read checks what remains.
struct ByteView {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool Has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
};

// One atom or box of a sample: its type and its data (after the 8-byte header).
struct SampleAtom {
    OSType type = 0;
    ByteView body;
    ByteView whole;  // header included
};

// The atoms after a sample's text, from `offset`. Sizes are the 32-bit size field, or its low 16 bits
// as a signed number when `lowSizeBits`; an atom smaller than its header or reaching past the
// sample's end ends the walk.
std::vector<SampleAtom> WalkSampleAtoms(ByteView sample, size_t offset, bool lowSizeBits);

// The font table box directly after a 3GPP description's first 46 bytes: its entries, or false when
// there is none (or it does not fit the description).
struct FontTableEntry {
    uint16_t id = 0;
    std::string name;  // UTF-8
};
bool ReadTx3gFontTable(ByteView description, std::vector<FontTableEntry>* entries);

// Names compared as the font services do: without regard to case or diacritics.
bool SameFontName(const std::string& a, const std::string& b);

// A counted name converted from the encoding of `language` to UTF-8; empty when the conversion fails
// or gives 256 bytes or more.
std::string CopyNameUTF8(const uint8_t* countedName, int16_t language);

// The start of a conversion: the outputs cleared, and the sample's text (its 16-bit length, then that
// many bytes) checked to lie inside it. kErrParam for missing outputs or a sample cut short.
VYStatus BeginTextConversion(void* srcData, int32_t srcSize, void** dstData, int32_t* dstSize, ByteView* sample,
                             size_t* textLength);
// The converted sample handed out in a block of its own (DisposeTextData frees it).
VYStatus HandOutTextSample(const std::vector<uint8_t>& bytes, void** dstData, int32_t* dstSize);
void DisposeTextData(void* data);

}  // namespace text_transcode
