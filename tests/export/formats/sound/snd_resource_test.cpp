// 'snd ' resources built byte by byte, read back through ParseSnd: the command search of both
// resource formats, the three header encodings and the compression IDs, and hostile resources
// that must end in a status without reading past the handle (run under ASan).
#include "export/formats/sound/snd_resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/compression_info.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes big-endian at a raw offset with no bounds check, as Put32 does, so the vector must
// already be at least `at` + 2 bytes long (+ 4 for Put32). The header builders size their buffer
// first for that reason.
void Put16(Bytes& b, size_t at, uint16_t v) { StoreBE16(b.data() + at, v); }
void Put32(Bytes& b, size_t at, uint32_t v) { StoreBE32(b.data() + at, v); }

// An entry is 8 bytes once written: `word`, a zero 16-bit parameter, then `param2`, which in a
// sound or buffer command holds the header's offset from the start of the resource.
struct Command {
    uint16_t word;
    uint32_t param2;
};

// A resource of `format` (1 with `modifiers` modifier entries, 2) with the commands given,
// followed by `header` at the offset the caller put in the commands.
Bytes Resource(int format, int modifiers, int16_t count, const std::vector<Command>& commands) {
    // `count` is written as given and never checked against commands.size(), which lets a test
    // claim more commands than it stores, or a negative number. The size with no modifiers is 6 +
    // 8 per command, so a header joined after one command starts at 14 and after two at 22.
    Bytes b;
    auto push16 = [&](uint16_t v) { b.push_back(v >> 8), b.push_back(v & 0xFF); };
    auto push32 = [&](uint32_t v) { push16(v >> 16), push16(v & 0xFFFF); };
    push16(static_cast<uint16_t>(format));
    if (format == 1) {
        push16(static_cast<uint16_t>(modifiers));
        for (int i = 0; i < modifiers; ++i) push16(5), push32(0x80);
    } else {
        // Every format but 1 takes this branch, so a resource of format 3 is laid out like format
        // 2 and differs from it only in its number.
        push16(0);
    }
    push16(static_cast<uint16_t>(count));
    for (const Command& c : commands) push16(c.word), push16(0), push32(c.param2);
    return b;
}

// `length` sets both the length field and the number of zero sample bytes appended, so the header
// is consistent until a test trims the result.
Bytes StandardHeader(uint32_t length, uint32_t rate) {
    Bytes h(kSndStandardHeaderSize + length, 0);
    Put32(h, 4, length);
    Put32(h, 8, rate);
    h[20] = kSndStandardHeaderEncoding;
    return h;
}

// `frames` and `sampleBytes` are independent: the first is only what the header claims, the second
// is what is really there. Tests make them disagree to describe samples that run past the end.
Bytes ExtendedHeader(uint8_t encoding, uint32_t channels, uint32_t rate, uint32_t frames, uint16_t sampleSize,
                     size_t sampleBytes) {
    Bytes h(kSndExtendedHeaderSize + sampleBytes, 0);
    Put32(h, 4, channels);
    Put32(h, 8, rate);
    h[20] = encoding;
    Put32(h, 22, frames);
    // The sample size is the one field set here whose place depends on the encoding: offset 48 in
    // the extended header, 62 in the compressed one.
    if (encoding == kSndExtendedHeaderEncoding) Put16(h, 48, sampleSize);
    else Put16(h, 62, sampleSize);
    return h;
}

// `a` is taken by value, so a shared prefix such as f1 can be joined to many headers without being
// changed.
Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Handle ToHandle(const Bytes& b) {
    Handle h = NewHandle(static_cast<Size>(b.size()));
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!b.empty()) std::memcpy(*h, b.data(), b.size());
    return h;
}

// The outputs start at -1, a value no case expects, so one that ParseSnd failed to write shows up
// in the comparison.
struct Parsed {
    VYStatus err = 0;
    SInt32 header = -1, data = -1, frames = -1, bytesPerPacket = -1, framesPerPacket = -1;
    OSType format = 0;
    uint16_t channels = 0, sampleSize = 0;
    uint32_t rate = 0, descSize = 0;
};

// Runs one parse and copies the results out before both handles are disposed. The description
// fields are filled only on success; after an error they keep their zeros.
Parsed Parse(const Bytes& b, bool useHeaderFormat = false) {
    Handle sound = ToHandle(b);
    Handle desc = NewHandle(0);
    Parsed r;
    r.err = ParseSnd(sound, desc, &r.header, &r.data, &r.frames, &r.bytesPerPacket, &r.framesPerPacket,
                     useHeaderFormat);
    if (r.err == kErrNone) {
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. The handle began at size 0, so ParseSnd itself must have grown it to 36.
        EXPECT_EQ(GetHandleSize(desc), 36);
        const auto* d = reinterpret_cast<const uint8_t*>(*desc);
        r.descSize = LoadBE32(d);
        r.format = LoadBE32(d + 4);
        r.channels = LoadBE16(d + 24);
        r.sampleSize = LoadBE16(d + 26);
        r.rate = LoadBE32(d + 32);
        for (int at : {8, 12, 14, 16, 18, 20, 28, 30}) EXPECT_EQ(LoadBE16(d + at), 0) << at;
    }
    DisposeHandle(desc);
    DisposeHandle(sound);
    return r;
}

// The rate is 16.16 fixed point: 22050 in the high half gives 0x56220000.
constexpr uint32_t k22050 = 22050u << 16;

TEST(ParseSnd, FindsTheHeaderOfEachFormatAndEncoding) {
    struct Case {
        const char* name;
        Bytes resource;
        bool useHeaderFormat;
        SInt32 header, data, frames, bytesPerPacket, framesPerPacket;
        OSType format;
        uint16_t channels, sampleSize;
    };
    // Format 1 with one modifier: 4 + 6 + 2 + 8 = 20 bytes before the header.
    const Bytes f1 = Resource(1, 1, 1, {{kSndResourceSoundCmd, 20}});
    // Format 2 whose sound is located by its second command, the buffer command.
    const Bytes f2 = Resource(2, 0, 2, {{0x002A, 0}, {kSndResourceBufferCmd, 22}});
    // Patches the two fields ExtendedHeader leaves at zero: the compression ID at 56 and the
    // format code at 40. An ID of -1 is stored as 0xFFFF.
    auto compressed = [](int16_t id, uint16_t channels, uint16_t bits, uint32_t frames, size_t bytes,
                         OSType format = 0) {
        Bytes h = ExtendedHeader(kSndCompressedHeaderEncoding, channels, k22050, frames, bits, bytes);
        Put16(h, 56, static_cast<uint16_t>(id));
        Put32(h, 40, format);
        return h;
    };
    // The data offset is the header offset plus 22 for a standard header or 64 for the other two.
    // For compressed sound the frame count stays the header's number of packets: ima4 stereo has 2
    // packets of 2 x 34 = 68 bytes, 136 in all, and reports 2, not 128.
    const Case cases[] = {
        {"format 1 standard", Join(f1, StandardHeader(100, k22050)), false, 20, 42, 100, 1, 1, kSoundFormatRaw, 1, 8},
        {"format 2 buffer command extended 16-bit stereo",
         Join(f2, ExtendedHeader(kSndExtendedHeaderEncoding, 2, k22050, 10, 16, 40)), false, 22, 86, 10, 4, 1,
         kSoundFormatTwos, 2, 16},
        {"extended 8-bit", Join(f1, ExtendedHeader(kSndExtendedHeaderEncoding, 1, k22050, 5, 8, 5)), false, 20, 84, 5,
         1, 1, kSoundFormatRaw, 1, 8},
        {"compressed ORV3 stereo", Join(f1, compressed(3, 2, 8, 3, 12)), false, 20, 84, 3, 4, 6, kSoundFormat3to1, 2,
         8},
        {"compressed ORV6 mono", Join(f1, compressed(4, 1, 8, 3, 3)), false, 20, 84, 3, 1, 6, kSoundFormat6to1, 1, 8},
        {"compressed ID 0 16-bit", Join(f1, compressed(0, 2, 16, 2, 8, FourCC("sowt"))), false, 20, 84, 2, 4, 1,
         kSoundFormatTwos, 2, 16},
        {"compressed ID 0 16-bit, the header's format", Join(f1, compressed(0, 2, 16, 2, 8, FourCC("sowt"))), true, 20,
         84, 2, 4, 1, FourCC("sowt"), 2, 16},
        {"compressed ID 0 8-bit with the flag", Join(f1, compressed(0, 1, 8, 4, 4)), true, 20, 84, 4, 1, 1,
         kSoundFormatRaw, 1, 8},
        // IMA 4:1: 34-byte packets of 64 frames a channel.
        {"compressed ima4 through the compression information",
         Join(f1, compressed(-1, 2, 16, 2, 136, FourCC("ima4"))), false, 20, 84, 2, 68, 64, FourCC("ima4"), 2, 16},
        {"negative count takes the first command", Join(Resource(2, 0, -1, {{0x0051, 14}}), StandardHeader(3, k22050)),
         false, 14, 36, 3, 1, 1, kSoundFormatRaw, 1, 8},
        {"standard header of zero frames at the end", Join(f1, StandardHeader(0, k22050)), false, 20, 42, 0, 1, 1,
         kSoundFormatRaw, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed r = Parse(c.resource, c.useHeaderFormat);
        // Fatal, since the remaining fields mean nothing after an error; it ends the whole test,
        // so later cases don't run.
        ASSERT_EQ(r.err, kErrNone);
        EXPECT_EQ(r.header, c.header);
        EXPECT_EQ(r.data, c.data);
        EXPECT_EQ(r.frames, c.frames);
        EXPECT_EQ(r.bytesPerPacket, c.bytesPerPacket);
        EXPECT_EQ(r.framesPerPacket, c.framesPerPacket);
        EXPECT_EQ(r.descSize, 36u);
        EXPECT_EQ(r.format, c.format) << FourCCString(r.format);
        EXPECT_EQ(r.channels, c.channels);
        EXPECT_EQ(r.sampleSize, c.sampleSize);
        EXPECT_EQ(r.rate, k22050);
    }
}

TEST(ParseSnd, HostileResourcesEndInAStatus) {
    const Bytes f1 = Resource(1, 1, 1, {{kSndResourceSoundCmd, 20}});
    Bytes shortSamples = Join(f1, StandardHeader(100, k22050));
    // The header still claims 100 sample bytes, but 99 remain.
    shortSamples.resize(shortSamples.size() - 1);
    // 11 frames of 4 bytes need 44 bytes and only 40 follow.
    Bytes extShort = Join(f1, ExtendedHeader(kSndExtendedHeaderEncoding, 2, k22050, 11, 16, 40));
    // A frame is 65535 x 4 = 262140 bytes. Multiplied by 0xFFFFFFFF in 32 bits, that wraps to
    // -262140 when read as signed, which would pass a plain "not larger than the handle" check.
    Bytes bigFrames = Join(f1, ExtendedHeader(kSndExtendedHeaderEncoding, 0xFFFF, k22050, 0xFFFFFFFF, 32, 0));
    Bytes extCut = Join(f1, ExtendedHeader(kSndExtendedHeaderEncoding, 1, k22050, 0, 8, 0));
    // With zero frames there are no samples to miss, so the 63-byte header is itself the reason
    // for the error.
    extCut.pop_back();
    Bytes unknown = Join(f1, StandardHeader(0, k22050));
    // The first 20 skips to the header, the second to its encoding byte.
    unknown[20 + 20] = 0x01;
    Bytes unknownCodec = Join(f1, ExtendedHeader(kSndCompressedHeaderEncoding, 1, k22050, 0, 16, 0));
    Put16(unknownCodec, 20 + 56, 0xFFFF);
    Put32(unknownCodec, 20 + 40, FourCC("zzzz"));
    // The offset 0xFFFFFFF0 tests the range check itself: adding a 22-byte header in 32 bits wraps
    // to 6, which looks like a position inside the resource.
    struct Case {
        const char* name;
        Bytes resource;
        VYStatus err;
    } const cases[] = {
        {"empty", {}, kErrParam},
        {"one byte", {0}, kErrParam},
        {"format 3", Resource(3, 0, 1, {{kSndResourceSoundCmd, 12}}), kErrParam},
        {"no command", Join(Resource(2, 0, 0, {}), StandardHeader(0, k22050)), kErrParam},
        {"command without the data-offset flag", Join(Resource(2, 0, 1, {{0x0050, 12}}), StandardHeader(0, k22050)),
         kErrParam},
        {"modifier count past the end", Resource(1, 0x7FFF, 1, {}), kErrParam},
        {"command count past the end", Resource(2, 0, 200, {{kSndResourceSoundCmd, 12}}), kErrParam},
        {"command cut short", Bytes{0, 2, 0, 0, 0, 1, 0x80, 0x50, 0, 0}, kErrParam},
        {"header offset past the end", Join(Resource(2, 0, 1, {{kSndResourceSoundCmd, 0xFFFFFFF0}}), Bytes(30)),
         kErrParam},
        {"standard header cut short", Join(Resource(2, 0, 1, {{kSndResourceSoundCmd, 14}}), Bytes(21)), kErrParam},
        {"extended header cut short", extCut, kErrParam},
        {"samples past the end (standard)", shortSamples, kErrParam},
        {"samples past the end (extended)", extShort, kErrParam},
        {"frame count that overflows", bigFrames, kErrParam},
        {"unknown encoding", unknown, kErrParam},
        {"unknown compressed format", unknownCodec, kErrSoundInvalidCompression},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.resource).err, c.err);
    }
}

TEST(ParseSnd, CompressedSoundNeedsTheSoundServices) {
    // One mono packet of 34 bytes, complete and valid, so the host setting alone decides between
    // the two results below.
    Bytes h = ExtendedHeader(kSndCompressedHeaderEncoding, 1, k22050, 1, 16, 34);
    Put32(h, 40, FourCC("ima4"));
    Put16(h, 56, 0xFFFF);
    const Bytes r = Join(Resource(1, 1, 1, {{kSndResourceSoundCmd, 20}}), h);
    VYSetGestalt(FourCC("snd "), 0x8);
    EXPECT_EQ(Parse(r).err, kErrSoundInvalidCompression);
    // Must come before the second parse, which needs the default settings back. The check above is
    // non-fatal, so this reset runs even when it fails.
    VYResetHostSettings();
    EXPECT_EQ(Parse(r).err, kErrNone);
}

TEST(ParseSnd, OutputsStayAsTheyWereOnFailure) {
    Handle sound = ToHandle(Resource(2, 0, 0, {}));
    // A size of 4 is neither empty nor the 36 of a finished description, so any resize on the
    // failing path is noticed.
    Handle desc = NewHandle(4);
    SInt32 header = 7, data = 7, frames = 7, bpp = 7, fpp = 7;
    EXPECT_EQ(ParseSnd(sound, desc, &header, &data, &frames, &bpp, &fpp, false), kErrParam);
    EXPECT_EQ(GetHandleSize(desc), 4);
    for (SInt32 v : {header, data, frames, bpp, fpp}) EXPECT_EQ(v, 7);
    // A null sound handle must give the same status as a malformed resource, not a crash.
    EXPECT_EQ(ParseSnd(nullptr, desc, &header, &data, &frames, &bpp, &fpp, false), kErrParam);
    DisposeHandle(desc);
    DisposeHandle(sound);
}

}  // namespace
