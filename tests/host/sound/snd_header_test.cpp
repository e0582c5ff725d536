// 'snd ' resource headers as the sound manager builds them: the three header kinds byte by byte,
// the length reported with and without a handle, an unknown compressed format left for the caller
// to complete, and the header found again in format 1 and 2 resources, hostile ones refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"
#include "host/sound/sound_manager.h"

namespace {

// Each row runs twice, first with no handle and then with one that must be grown, and both calls
// have to return the same status and length. The lengths are a 20-byte resource prefix plus the
// header: 20 + 22 = 42 for a standard header, 20 + 64 = 84 for the other two.
TEST(SndHeader, TheThreeHeaderKinds) {
    struct Case {
        const char* name;
        SInt16 channels, sampleSize;
        OSType format;
        UInt32 bytes;
        VYStatus status;
        SInt16 length;
        uint8_t encoding;
        UInt32 frames;       // the length field of a standard header
        SInt16 compression;  // compressed headers
    } const cases[] = {
        {"8-bit mono", 1, 8, kSoundFormatNone, 1000, kErrNone, 42, 0x00, 1000, 0},
        {"8-bit mono 'raw '", 1, 8, kSoundFormatRaw, 10, kErrNone, 42, 0x00, 10, 0},
        {"8-bit stereo", 2, 8, kSoundFormatRaw, 1000, kErrNone, 84, 0xFF, 500, 0},
        {"16-bit stereo", 2, 16, kSoundFormatTwos, 4000, kErrNone, 84, 0xFF, 1000, 0},
        {"IMA 4:1 stereo", 2, 16, FourCC("ima4"), 680, kErrNone, 84, 0xFE, 10, kSoundFixedCompression},
        {"3:1 mono", 1, 8, kSoundFormat3to1, 600, kErrNone, 84, 0xFE, 300, kSoundCompressionID3to1},
        {"unknown format", 1, 16, FourCC("xyzw"), 600, kErrSoundInvalidCompression, 84, 0xFE, 0,
         kSoundFixedCompression},
    };
    // A 16.16 fixed-point rate, so 22050 is stored as 0x56220000.
    const UnsignedFixed rate = 22050u << 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SInt16 length = 0;
        EXPECT_EQ(SetupSndHeader(nullptr, c.channels, rate, c.sampleSize, c.format, 60, c.bytes, &length), c.status);
        EXPECT_EQ(length, c.length);
        Handle h = NewHandle(10);  // shorter than the header: grown
        // Cleared so that the second call has to report the length itself rather than leave the
        // first call's value standing.
        length = 0;
        ASSERT_EQ(SetupSndHeader(h, c.channels, rate, c.sampleSize, c.format, 60, c.bytes, &length), c.status);
        ASSERT_EQ(GetHandleSize(h), c.length);
        const auto* p = reinterpret_cast<const uint8_t*>(*h);
        // Format 1, one data type (5) with its options word (0xC0 for stereo, 0x80 for mono), one
        // command 0x8051, and as its second parameter 20, the offset of the header that follows
        // directly.
        const uint8_t resource[20] = {0, 1, 0, 1, 0, 5, 0, 0, 0, uint8_t(c.channels == 2 ? 0xC0 : 0x80),
                                      0, 1, 0x80, 0x51, 0, 0, 0, 0, 0, 20};
        EXPECT_EQ(std::memcmp(p, resource, 20), 0);
        const uint8_t* hd = p + 20;
        EXPECT_EQ(LoadBE32(hd + 8), rate);
        EXPECT_EQ(hd[20], c.encoding);
        EXPECT_EQ(hd[21], 60);
        // The parser reads back what the builder just wrote, so the two have to agree on the
        // layout even for the row whose status is an error.
        SInt32 at = 0;
        EXPECT_EQ(GetSoundHeaderOffset(h, &at), kErrNone);
        EXPECT_EQ(at, 20);
        if (c.encoding == 0x00) {
            EXPECT_EQ(LoadBE32(hd + 4), c.frames);
        } else {
            // In these two kinds the word at 4 holds the channel count, and the frame count moves
            // to 22. For compressed data that count is in packets: 680 bytes of stereo IMA 4:1 are
            // 680 / (2 * 34) = 10.
            EXPECT_EQ(LoadBE32(hd + 4), UInt32(c.channels));
            EXPECT_EQ(LoadBE32(hd + 22), c.frames);
            // 22050 as an 80-bit extended float: exponent 0x400D - 0x3FFF = 14, and mantissa
            // 0xAC44 / 0x8000 * 2^14 = 22050.
            const uint8_t rate22050[10] = {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
            EXPECT_EQ(std::memcmp(hd + 26, rate22050, 10), 0);
        }
        if (c.encoding == 0xFF) {
            EXPECT_EQ(LoadBE16(hd + 48), UInt16(c.sampleSize));
        }
        // The compressed header keeps its sample size at 62, not 48, because the format and
        // compression ID come first.
        if (c.encoding == 0xFE) {
            EXPECT_EQ(LoadBE32(hd + 40), c.format);
            EXPECT_EQ(LoadBES16(hd + 56), c.compression);
            EXPECT_EQ(LoadBE16(hd + 62), UInt16(c.sampleSize));
        }
        DisposeHandle(h);
    }
    // A longer handle keeps its size; bad arguments.
    Handle big = NewHandle(200);
    // Only 42 bytes are needed here. The null length pointer is accepted too.
    EXPECT_EQ(SetupSndHeader(big, 1, rate, 8, kSoundFormatNone, 60, 0, nullptr), kErrNone);
    EXPECT_EQ(GetHandleSize(big), 200);
    EXPECT_EQ(SetupSndHeader(big, 0, rate, 8, kSoundFormatNone, 60, 0, nullptr), kErrParam);
    EXPECT_EQ(SetupSndHeader(big, 2, rate, 12, kSoundFormatTwos, 60, 0, nullptr), kErrParam);
    DisposeHandle(big);
}

// Commands are eight bytes each, with the offset in the last four. They start after the count at
// byte 4 in format 2, while format 1 first has six bytes for each data type. The row with 0x7FFF
// commands is refused although its first command is valid, so the count itself is held against the
// handle's size.
TEST(SndHeader, HeaderOffsetOfEveryResourceForm) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        VYStatus status;
        SInt32 offset;
    } const cases[] = {
        {"format 2, sound command", {0, 2, 0, 0, 0, 1, 0x80, 0x50, 0, 0, 0, 0, 0, 14}, kErrNone, 14},
        {"format 1, second command",
         {0, 1, 0, 0, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0x80, 0x51, 0, 0, 0, 0, 1, 0}, kErrNone, 256},
        {"no command with an offset", {0, 2, 0, 0, 0, 1, 0, 0x51, 0, 0, 0, 0, 0, 14}, kErrFormatUnsupported, 0},
        {"commands past the handle", {0, 2, 0, 0, 0x7F, 0xFF, 0x80, 0x50, 0, 0, 0, 0, 0, 14},
         kErrFormatUnsupported, 0},
        {"modifiers past the handle", {0, 1, 0xFF, 0xFF, 0, 1}, kErrFormatUnsupported, 0},
        {"format 3", {0, 3, 0, 0, 0, 0}, kErrFormatUnsupported, 0},
        {"too short", {0, 1}, kErrFormatUnsupported, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sized to the bytes exactly, so a count that runs past the data also runs past the
        // handle.
        Handle h = NewHandle(Size(c.bytes.size()));
        std::memcpy(*h, c.bytes.data(), c.bytes.size());
        SInt32 offset = -1;
        EXPECT_EQ(GetSoundHeaderOffset(h, &offset), c.status);
        // On failure only the status is checked; the offset in those rows is not compared.
        if (c.status == kErrNone) {
            EXPECT_EQ(offset, c.offset);
        }
        DisposeHandle(h);
    }
    SInt32 offset = 0;
    // A null handle is a parameter error, unlike a malformed resource, which is an unsupported
    // format.
    EXPECT_EQ(GetSoundHeaderOffset(nullptr, &offset), kErrParam);
}

}  // namespace
