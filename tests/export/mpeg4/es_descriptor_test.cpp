// The ES descriptor: its size encodings, the reader against hand-made and ffmpeg-written
// descriptors (every prefix of each refused), the writer's layout and limits, the audio sample
// entry and image description operations over it, the MPEG-4 visual header and trailer bytes and
// the profile-and-level check.
#include "export/mpeg4/mp4_structures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A descriptor: tag, its size in `sizeBytes` 7-bit groups (0: the fewest), the contents.
Bytes Descriptor(uint8_t tag, const Bytes& body, int sizeBytes = 0) {
    // Splits the length into 7-bit groups, highest first, with 0x80 on every byte but the last. A
    // length of 144 gives 0x81 0x10. Asking for more groups than needed pads with 0x80 bytes in
    // front, which is still the same number.
    size_t n = body.size();
    int groups = sizeBytes ? sizeBytes : int(ESDescriptorSizeFieldLength(n));
    Bytes out{tag};
    for (int i = groups - 1; i >= 0; --i) out.push_back(uint8_t(((n >> (7 * i)) & 0x7F) | (i ? 0x80 : 0)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Joins the parts in the order given, so nested descriptors can be written down as they lie in
// memory.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The 13 fixed bytes of a decoder configuration: object type 0x40, stream type byte 0x15, a 3-byte
// buffer size of 0x001000, then the maximum bitrate 0x0001F400 and the average 0x0000FA00. The
// read tests expect exactly these values, so change both together.
const Bytes kConfigFields = {0x40, 0x15, 0x00, 0x10, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0x00, 0xFA, 0x00};
const Bytes kInfo = {0x12, 0x10};

// An ES descriptor of ES ID 1 with the fields, info and SL byte 2, each size in `sizeBytes` groups.
Bytes MakeES(uint8_t flags, const Bytes& optional, const Bytes& info, int sizeBytes = 0,
             const Bytes& beforeInfo = {}) {
    // Built from the inside out because each size covers everything nested in it. `optional` has
    // to match the top three bits of `flags`; nothing here checks that, which lets the malformed
    // cases pass in a mismatch. `beforeInfo` goes between the fixed fields and the info.
    const Bytes config =
        Descriptor(0x04, Concat({kConfigFields, beforeInfo, Descriptor(0x05, info, sizeBytes)}), sizeBytes);
    return Descriptor(0x03, Concat({Bytes{0x00, 0x01, flags}, optional, config, Descriptor(0x06, {0x02}, sizeBytes)}),
                      sizeBytes);
}

// Owns the info handle of a descriptor and releases it at the end of the scope, also when an
// ASSERT leaves the test early. After a refused read the handle is still null. Code that puts in
// another handle has to dispose the old one first.
struct Record {
    ESDescriptorRecord r{};
    ~Record() { DisposeHandle(r.decoderSpecificInfo); }
};

Bytes InfoBytes(const ESDescriptorRecord& r) { return BytesOfHandle(r.decoderSpecificInfo); }

Bytes Write(const ESDescriptorRecord& r) {
    // Sized by ESDescriptorWrittenSize alone, so each use of this helper also checks that function
    // against what the writer really produces. A null info handle counts as zero bytes.
    Bytes out(ESDescriptorWrittenSize(r.decoderSpecificInfo ? size_t(GetHandleSize(r.decoderSpecificInfo)) : 0));
    size_t written = 0;
    EXPECT_EQ(rWriteES_Descriptor(&r, out.data(), out.size(), &written), kErrNone);
    EXPECT_EQ(written, out.size());
    return out;
}

TEST(ESDescriptorSize, FewestGroupsUpToTheLimit) {
    // The pairs sit on both sides of each 7-bit boundary: 2^7, 2^14 and 2^21. Above 2^28 - 1 four
    // groups no longer suffice, and the answer is 0, meaning the size cannot be written.
    const struct {
        size_t value, bytes;
    } cases[] = {{0, 1},       {127, 1},     {128, 2},        {16383, 2},         {16384, 3},
                 {2097151, 3}, {2097152, 4}, {0x0FFFFFFF, 4}, {0x10000000, 0}};
    for (const auto& c : cases) EXPECT_EQ(ESDescriptorSizeFieldLength(c.value), c.bytes) << c.value;
}

TEST(ESDescriptorRead, LayoutsThatRead) {
    // The optional fields follow the flags byte in a fixed order: 0x80 adds a 2-byte stream ID,
    // 0x40 a length byte and that many URL characters, 0x20 a 2-byte OCR ID. With 0xE0 all three
    // are there, and the reader must step over 2 + 4 + 2 = 8 bytes to reach the configuration.
    const struct {
        const char* name;
        Bytes bytes;
        Bytes info;
    } cases[] = {
        {"fewest size bytes", MakeES(0x1F, {}, kInfo), kInfo},
        {"four size bytes everywhere", MakeES(0x1F, {}, kInfo, 4), kInfo},
        {"no decoder specific info bytes", MakeES(0x1F, {}, {}), {}},
        {"stream dependence", MakeES(0x80, {0x00, 0x07}, kInfo), kInfo},
        {"URL of 10 characters", MakeES(0x40, Concat({Bytes{10}, Bytes(10, 'u')}), kInfo), kInfo},
        {"OCR stream", MakeES(0x20, {0x00, 0x09}, kInfo), kInfo},
        {"all three", MakeES(0xE0, {0x00, 0x07, 3, 'a', 'b', 'c', 0x00, 0x09}, kInfo), kInfo},
    };
    for (const auto& c : cases) {
        // A fresh record for each layout, so no value from the previous one can satisfy a check,
        // and each info handle is released on every turn.
        Record rec;
        ASSERT_EQ(rReadES_Descriptor(c.bytes.data(), c.bytes.size(), &rec.r), kErrNone) << c.name;
        EXPECT_EQ(rec.r.esID, 1) << c.name;
        EXPECT_EQ(rec.r.objectTypeIndication, 0x40) << c.name;
        // The record keeps the byte as stored: 0x15 is stream type 5 in the upper six bits,
        // followed by the upstream bit 0 and the reserved bit 1.
        EXPECT_EQ(rec.r.streamType, 0x15) << c.name;
        EXPECT_EQ(rec.r.bufferSizeDB, 0x001000u) << c.name;
        EXPECT_EQ(rec.r.maxBitrate, 0x1F400u) << c.name;
        EXPECT_EQ(rec.r.avgBitrate, 0xFA00u) << c.name;
        EXPECT_EQ(rec.r.slPredefined, 2) << c.name;
        EXPECT_EQ(InfoBytes(rec.r), c.info) << c.name;
    }
    // 0x80 0x80 0x80 0x12 is 18.
    const Bytes four = {0x03, 0x80, 0x80, 0x80, 0x12};
    const Bytes es = MakeES(0x1F, {}, {}, 4);
    ASSERT_EQ(Bytes(es.begin(), es.begin() + 4), Bytes(four.begin(), four.begin() + 4));
}

TEST(ESDescriptorRead, MalformedLayoutsFailAndEveryPrefixFails) {
    // Starts from a descriptor that already uses four size bytes; the additional 0x80 leaves the
    // number unchanged, so it is the length of the size field that gets it refused.
    Bytes fifth = MakeES(0x1F, {}, kInfo, 4);
    fifth.insert(fifth.begin() + 1, 0x80);  // a fifth size byte on the ES descriptor
    // Holds the fixed fields and no info descriptor after them. That differs from an info
    // descriptor of zero length, which is among the layouts that read.
    Bytes thirteen = Descriptor(
        0x03, Concat({Bytes{0x00, 0x01, 0x1F}, Descriptor(0x04, kConfigFields), Descriptor(0x06, {0x02})}));
    Bytes slEmpty = MakeES(0x1F, {}, kInfo);
    slEmpty[slEmpty.size() - 2] = 0;  // SL size 0: the predefined byte is then outside
    Bytes wrongTag = MakeES(0x1F, {}, kInfo);
    wrongTag[0] = 0x04;
    // Each entry spoils one thing. The URL case announces 0x7F = 127 characters, far more than
    // remain, and the further descriptor with tag 0x14 stands where the reader requires the info's
    // tag 0x05.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"fifth size byte", fifth},
        {"decoder configuration of 13 bytes, no info", thirteen},
        {"a further descriptor before the info", MakeES(0x1F, {}, kInfo, 0, Descriptor(0x14, {0x01}))},
        {"wrong first tag", wrongTag},
        {"URL longer than the descriptor", MakeES(0x40, {0x7F}, kInfo)},
        {"SL size 0", slEmpty},
    };
    for (const auto& c : cases) {
        Record rec;
        EXPECT_EQ(rReadES_Descriptor(c.bytes.data(), c.bytes.size(), &rec.r), kErrESDescriptorMalformed) << c.name;
        // A refused read must not leave a handle behind, even when the fault comes after the info
        // bytes, as with the SL size of 0.
        EXPECT_EQ(rec.r.decoderSpecificInfo, nullptr) << c.name;
    }
    // Has every optional field, 3-byte sizes and 40 info bytes, so the cuts fall inside each kind
    // of field. It is 81 bytes long, and the loop tries the lengths 0 to 80.
    const Bytes good = MakeES(0xE0, {0x00, 0x07, 3, 'a', 'b', 'c', 0x00, 0x09}, Bytes(40, 0x5A), 3);
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes prefix(good.begin(), good.begin() + long(n));  // exactly n bytes, so ASan sees a read past them
        Record rec;
        EXPECT_EQ(rReadES_Descriptor(prefix.data(), prefix.size(), &rec.r), kErrESDescriptorMalformed) << n;
        EXPECT_EQ(rec.r.decoderSpecificInfo, nullptr);
    }
}

TEST(ESDescriptorWrite, SizesCountTheSizeBytesAndReadBack) {
    // The lengths lie at the points where the info's size field grows: 127 takes one byte, 128 two
    // and 16384 three. The sizes around it have to account for that growth.
    for (size_t d : {size_t(0), size_t(2), size_t(127), size_t(128), size_t(16384)}) {
        Record rec;
        ISOUtils_InitAudioESD(&rec.r, 0x40);
        // Differs from the ES ID of 0 that the initialiser leaves, so the value read back shows
        // that the field was written.
        rec.r.esID = 7;
        Bytes info(d);
        // Neighbouring bytes differ, so info that is shifted or cut in the copy does not compare
        // equal.
        for (size_t i = 0; i < d; ++i) info[i] = uint8_t(i * 7 + 1);
        rec.r.decoderSpecificInfo = HandleWithBytes(info);
        const Bytes out = Write(rec.r);
        // The configuration's size: 13 fixed bytes, the info's tag, its size field and its bytes.
        const size_t c = 14 + d + ESDescriptorSizeFieldLength(d);
        // The 7 are the ES ID and flags (3), the configuration's tag (1) and the whole SL
        // descriptor (3). For 128 info bytes c is 144 and e is 144 + 2 + 7 = 153, and with its own
        // tag and two size bytes the descriptor takes 156.
        const size_t e = c + ESDescriptorSizeFieldLength(c) + 7;
        EXPECT_EQ(out.size(), 1 + ESDescriptorSizeFieldLength(e) + e) << d;
        Record back;
        ASSERT_EQ(rReadES_Descriptor(out.data(), out.size(), &back.r), kErrNone) << d;
        EXPECT_EQ(back.r.esID, 7);
        // From here down to the SL byte, the values not set in this test come from
        // ISOUtils_InitAudioESD: flags 0x1F, three times 4096, and 2.
        EXPECT_EQ(back.r.flags, 0x1F);
        EXPECT_EQ(back.r.objectTypeIndication, 0x40);
        EXPECT_EQ(back.r.streamType, kESStreamTypeAudio);
        EXPECT_EQ(back.r.bufferSizeDB, 4096u);
        EXPECT_EQ(back.r.maxBitrate, 4096u);
        EXPECT_EQ(back.r.avgBitrate, 4096u);
        EXPECT_EQ(back.r.slPredefined, 2);
        EXPECT_EQ(InfoBytes(back.r), info);
        // Every buffer short of the whole descriptor is refused.
        for (size_t cap : {out.size() - 1, size_t(0), size_t(1)}) {
            // One byte longer than the capacity passed in, so there is a real buffer even when
            // that capacity is 0.
            Bytes small(cap + 1, 0xEE);
            EXPECT_EQ(rWriteES_Descriptor(&rec.r, small.data(), cap, nullptr), kErrESDescriptorMalformed);
        }
    }
    // 128 bytes of info: 0x81 0x00, and the decoder configuration's size is 144.
    Record rec;
    ISOUtils_InitVideoESD(&rec.r, 0x20);
    rec.r.decoderSpecificInfo = HandleWithBytes(Bytes(128, 1));
    const Bytes out = Write(rec.r);
    // 0x81 0x19 is the outer size of 153 and 0x81 0x10 the configuration's 144. Between them stand
    // ES ID 0 and flags 0x1F as the video initialiser sets them.
    const Bytes head = {0x03, 0x81, 0x19, 0x00, 0x00, 0x1F, 0x04, 0x81, 0x10};
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), head);
    // Past the 9 head bytes and the 13 fixed fields comes the info descriptor, tag first and then
    // its two size bytes.
    EXPECT_EQ(out[9 + 13], 0x05);
    EXPECT_EQ(out[9 + 14], 0x81);
    EXPECT_EQ(out[9 + 15], 0x00);
    EXPECT_EQ(Bytes(out.end() - 3, out.end()), (Bytes{0x06, 0x01, 0x02}));
}

TEST(ESDescriptorWrite, OptionalFieldFlagsAreNotAnnouncedWithoutTheirFields) {
    const Bytes url = MakeES(0x40 | 0x05, Concat({Bytes{10}, Bytes(10, 'u')}), kInfo);
    Record rec;
    ASSERT_EQ(rReadES_Descriptor(url.data(), url.size(), &rec.r), kErrNone);
    // The reader keeps the URL flag in the record: 0x40 | 0x05.
    EXPECT_EQ(rec.r.flags, 0x45);
    const Bytes out = Write(rec.r);
    Record back;
    ASSERT_EQ(rReadES_Descriptor(out.data(), out.size(), &back.r), kErrNone);
    // The writer emits no optional fields, and its size depends on the info length alone. It
    // therefore has to clear the top three flag bits, or a reader would take the configuration's
    // first bytes for a URL. The priority in the low five bits stays.
    EXPECT_EQ(back.r.flags, 0x05);
    EXPECT_EQ(InfoBytes(back.r), kInfo);
    EXPECT_EQ(back.r.avgBitrate, rec.r.avgBitrate);
}

TEST(ESDescriptorWrite, SizesPastTwentyEightBitsAreRefused) {
    // Zero is the refusal. The info's own size would still fit in four groups here, but the
    // configuration around it would not.
    EXPECT_EQ(ESDescriptorWrittenSize(0x0FFFFFFF), 0u);
    EXPECT_EQ(ESDescriptorWrittenSize(0x0FFFFFFF - 20), 0u);  // the enclosing sizes pass the limit
    // With 30 bytes to spare, the configuration adds 14 + 4 and the ES descriptor 4 + 7, 29 in
    // all, so the outermost size ends one below the limit. With 20 to spare it goes 9 past.
    EXPECT_NE(ESDescriptorWrittenSize(0x0FFFFFFF - 30), 0u);
}

// ---- Audio sample entries ----

constexpr OSType kMP4AFormat = FourCC("mp4a");

Handle NewEntry(OSType format = kMP4AFormat) {
    // A bare entry without child atoms: all zero except its size, its format and the data
    // reference index of 1 at offset 14.
    Bytes e(kAudioSampleEntrySize, 0);
    StoreBE32(e.data(), uint32_t(e.size()));
    StoreBE32(e.data() + 4, format);
    StoreBE16(e.data() + 14, 1);
    return HandleWithBytes(e);
}

TEST(AudioESD, AddGetAndPriority) {
    Handle entry = NewEntry();
    Handle info = HandleWithBytes(kInfo);
    // The average rate is passed before the maximum, the reverse of their order in the descriptor.
    // The three numbers differ, so the reads below would notice a swap.
    ASSERT_EQ(ISOUtils_AddAudioDecoderSpecificInfoAndDecoderConfigDescParams(entry, 0x40, info, 128000, 130000, 768,
                                                                            false),
              kErrNone);
    const Bytes e = BytesOfHandle(entry);
    // Two info bytes make a descriptor of 27: the configuration's size is 17 and the outer one 17
    // + 1 + 7 = 25, plus a tag and a size byte. The entry's size and the atom's size at offset 36
    // must both have grown to match.
    ASSERT_EQ(e.size(), kAudioSampleEntrySize + kEsdsHeaderSize + ESDescriptorWrittenSize(2));
    EXPECT_EQ(LoadBE32(e.data()), e.size());
    EXPECT_EQ(LoadBE32(e.data() + 36), e.size() - 36);
    EXPECT_EQ(LoadBE32(e.data() + 40), kEsdsAtomType);
    EXPECT_EQ(LoadBE32(e.data() + 44), 0u);
    EXPECT_EQ(ISOUtils_GetAudioObjectType(entry), 0x40);
    // The caller creates the handle and the getter resizes it to fit the info.
    Handle out = NewHandle(0);
    UInt32 avg = 0, max = 0, buffer = 0;
    ASSERT_EQ(ISOUtils_GetAudioDecoderSpecificInfoAndDecoderConfigDescParams(entry, out, &avg, &max, &buffer),
              kErrNone);
    EXPECT_EQ(BytesOfHandle(out), kInfo);
    EXPECT_EQ(avg, 128000u);
    EXPECT_EQ(max, 130000u);
    EXPECT_EQ(buffer, 768u);

    Record rec;
    ASSERT_EQ(ISOUtils_GetAudioESD(entry, &rec.r), kErrNone);
    EXPECT_EQ(rec.r.flags, 0x1F);
    EXPECT_EQ(rec.r.streamType, kESStreamTypeAudio);
    // Released and cleared before the record is used again; otherwise this handle would be lost
    // once a new one is put in its place.
    DisposeHandle(rec.r.decoderSpecificInfo);
    rec.r.decoderSpecificInfo = nullptr;

    // Flags 0xFF: the priority becomes 16, the three field flags stay out of the stored form.
    rec.r.flags = 0xFF;
    rec.r.decoderSpecificInfo = HandleWithBytes(kInfo);
    ASSERT_EQ(ISOUtils_AddAudioESD(entry, &rec.r), kErrNone);
    EXPECT_EQ(ISOUtils_AdjustAudioESDStreamPriority(entry), kErrNone);
    Record after;
    // The entry already held a descriptor when the second one was added. As the reader requires
    // the atom to fill the rest of the entry, a successful read shows that the old one was
    // replaced and not followed by another.
    ASSERT_EQ(ISOUtils_GetAudioESD(entry, &after.r), kErrNone);
    EXPECT_EQ(after.r.flags, 0x10);
    EXPECT_EQ(InfoBytes(after.r), kInfo);

    // Lower priority from the builder.
    ASSERT_EQ(ISOUtils_AddAudioDecoderSpecificInfo(entry, 0x40, info, true), kErrNone);
    Record lowered;
    ASSERT_EQ(ISOUtils_GetAudioESD(entry, &lowered.r), kErrNone);
    EXPECT_EQ(lowered.r.flags, 0x10);
    // Back to 4096, though the descriptor stored before had 768: the builder without rate
    // parameters starts from the defaults, not from what the entry holds.
    EXPECT_EQ(lowered.r.bufferSizeDB, 4096u);
    DisposeHandle(out);
    DisposeHandle(info);
    DisposeHandle(entry);
}

TEST(AudioESD, EntriesThatDoNotHoldOneAreRefused) {
    Handle entry = NewEntry();
    Handle info = HandleWithBytes(kInfo);
    ASSERT_EQ(ISOUtils_AddAudioDecoderSpecificInfo(entry, 0x40, info, false), kErrNone);
    // Taken once as a pattern; every case changes a single 32-bit word in its own copy, so a
    // refusal can be traced to that word.
    const Bytes good = BytesOfHandle(entry);
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    };
    // The atom size has to be exactly the entry size less 36, so a value one smaller is refused as
    // well. An entry size of 40 leaves no room for the 36 fixed bytes and the 12-byte atom header.
    const Case cases[] = {
        {"entry size past the handle", 0, uint32_t(good.size() + 1)},
        {"atom size not the rest", 36, uint32_t(good.size() - 37)},
        {"not 'esds'", 40, FourCC("esdt")},
        {"entry size below 48", 0, 40},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        StoreBE32(bad.data() + c.at, c.value);
        Handle h = HandleWithBytes(bad);
        Record rec;
        EXPECT_EQ(ISOUtils_GetAudioESD(h, &rec.r), kErrParam) << c.name;
        // This function returns the type itself and has no status, so 0 stands for failure.
        EXPECT_EQ(ISOUtils_GetAudioObjectType(h), 0) << c.name;
        // Three bytes long, so that a getter which emptied or resized the handle before checking
        // the entry would be noticed.
        Handle out = NewHandle(3);
        EXPECT_EQ(ISOUtils_GetAudioDecoderSpecificInfo(h, out), kErrParam) << c.name;
        EXPECT_EQ(GetHandleSize(out), 3) << c.name;  // untouched
        DisposeHandle(out);
        DisposeHandle(h);
    }
    EXPECT_EQ(ISOUtils_AddAudioESD(nullptr, nullptr), kErrParam);
    EXPECT_EQ(ISOUtils_GetAudioDecoderSpecificInfo(entry, nullptr), kErrParam);
    DisposeHandle(info);
    DisposeHandle(entry);
}

// ---- Image descriptions ----

ImageDescriptionHandle NewMP4VDescription(OSType type = kMP4VCodecType) {
    ImageDescriptionFields f{};
    f.cType = type;
    f.width = 176;
    f.height = 144;
    // 72 pixels per inch as 16.16 fixed point, 0x00480000.
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    return d;
}

TEST(VideoESD, AddReplacesKeepingVersionAndFlags) {
    ImageDescriptionHandle d = NewMP4VDescription();
    Handle info = HandleWithBytes(kInfo);
    ASSERT_EQ(ISOUtils_AddVideoDecoderSpecificInfo(d, 0x20, info, false), kErrNone);
    Record rec;
    ASSERT_EQ(ISOUtils_GetVideoESD(d, &rec.r), kErrNone);
    EXPECT_EQ(rec.r.streamType, kESStreamTypeVisual);
    EXPECT_EQ(rec.r.objectTypeIndication, 0x20);
    EXPECT_EQ(InfoBytes(rec.r), kInfo);

    // An extension with its own version and flags keeps them when the descriptor is replaced.
    RemoveImageDescriptionExtension(d, kEsdsAtomType, 1);
    Handle ext = HandleWithBytes({0x01, 0x02, 0x03, 0x04});
    ASSERT_EQ(AddImageDescriptionExtension(d, ext, kEsdsAtomType), kErrNone);
    DisposeHandle(ext);
    // At 200 bytes the info needs two size bytes, and so do both sizes around it.
    Handle bigger = HandleWithBytes(Bytes(200, 0x33));
    UInt32 avg = 0, max = 0, buffer = 0;
    ASSERT_EQ(ISOUtils_AddVideoDecoderSpecificInfoAndDecoderConfigDescParams(d, 0x20, bigger, 1, 2, 3, true), kErrNone);
    long count = 0;
    CountImageDescriptionExtensionType(d, kEsdsAtomType, &count);
    EXPECT_EQ(count, 1);
    Handle now = nullptr;
    ASSERT_EQ(GetImageDescriptionExtension(d, &now, kEsdsAtomType, 1), kErrNone);
    // The contents of an extension start at version and flags, without an atom header, hence the
    // 4. The descriptor is 228 bytes: a configuration of 216, an outer size of 216 + 2 + 7 = 225,
    // then a tag and two size bytes.
    EXPECT_EQ(BytesOfHandle(now).size(), 4 + ESDescriptorWrittenSize(200));
    EXPECT_EQ(LoadBE32(*now), 0x01020304u);
    DisposeHandle(now);
    Handle out = NewHandle(0);
    ASSERT_EQ(ISOUtils_GetVideoDecoderSpecificInfoAndDecoderConfigDescParams(d, out, &avg, &max, &buffer), kErrNone);
    EXPECT_EQ(BytesOfHandle(out), Bytes(200, 0x33));
    EXPECT_EQ(avg, 1u);
    EXPECT_EQ(max, 2u);
    EXPECT_EQ(buffer, 3u);
    // The descriptor was already built with the lower priority, so this also shows that adjusting
    // it again succeeds and leaves the priority as it is.
    EXPECT_EQ(ISOUtils_AdjustVideoESDStreamPriority(d), kErrNone);
    Record adjusted;
    ASSERT_EQ(ISOUtils_GetImaeDescriptionESD(d, &adjusted.r), kErrNone);
    EXPECT_EQ(adjusted.r.flags & kESPriorityMask, kESLowerPriority);
    DisposeHandle(out);
    DisposeHandle(bigger);
    DisposeHandle(info);
    DisposeHandle(d);
}

TEST(MP4VHeaders, HeadersTrailersAndDecoderSpecificInfo) {
    ImageDescriptionHandle d = NewMP4VDescription();
    Handle headers = nullptr;
    // Starts at -1 so that the 0 expected below must have been written by the call.
    SInt32 size = -1;
    ASSERT_EQ(getMP4VHeaders(d, &headers, &size), kErrNone);
    EXPECT_EQ(size, 0);
    // A description without a descriptor is no error: the caller gets a real but empty handle and
    // has to dispose it like any other.
    EXPECT_EQ(GetHandleSize(headers), 0);
    DisposeHandle(headers);
    Handle info = HandleWithBytes(kInfo);
    ASSERT_EQ(ISOUtils_AddVideoDecoderSpecificInfo(d, 0x20, info, false), kErrNone);
    ASSERT_EQ(getMP4VHeaders(d, &headers, &size), kErrNone);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(BytesOfHandle(headers), kInfo);
    DisposeHandle(headers);
    // The handle pointer may be null here, unlike the output handle of MP4V_GetDecoderSpecificInfo
    // below, which is refused with kErrParam.
    EXPECT_EQ(getMP4VHeaders(d, nullptr, &size), kErrNone);
    Handle trailers = nullptr;
    ASSERT_EQ(getMP4VTrailers(d, &trailers, &size), kErrNone);
    EXPECT_EQ(size, 4);
    // The MPEG-4 visual end-of-sequence start code. It does not depend on the descriptor's
    // contents.
    EXPECT_EQ(BytesOfHandle(trailers), (Bytes{0x00, 0x00, 0x01, 0xB1}));
    DisposeHandle(trailers);
    Handle out = NewHandle(0);
    EXPECT_EQ(MP4V_GetDecoderSpecificInfo(d, out), kErrNone);
    EXPECT_EQ(BytesOfHandle(out), kInfo);
    EXPECT_EQ(MP4V_GetDecoderSpecificInfo(d, nullptr), kErrParam);
    // Another codec type is refused by both calls. That differs from an MPEG-4 description without
    // a descriptor, which succeeds with no headers.
    ImageDescriptionHandle avc = NewMP4VDescription(FourCC("avc1"));
    EXPECT_EQ(getMP4VHeaders(avc, &headers, &size), kErrParam);
    EXPECT_EQ(getMP4VTrailers(avc, &trailers, &size), kErrParam);
    DisposeHandle(avc);
    DisposeHandle(out);
    DisposeHandle(info);
    DisposeHandle(d);
}

TEST(MP4VHeaders, MalformedDescriptorIsReportedToTheTarget) {
    ImageDescriptionHandle d = NewMP4VDescription();
    // Four bytes of version and flags, then an ES descriptor that announces 5 bytes and has only
    // one.
    Handle ext = HandleWithBytes({0, 0, 0, 0, 0x03, 0x05, 0x00});
    ASSERT_EQ(AddImageDescriptionExtension(d, ext, kEsdsAtomType), kErrNone);
    int target = 0;
    // Errors are kept under the target's address, so the list is emptied first to make sure that
    // the entries compared below come from this call.
    VYClearMovieErrors(&target);
    Handle out = NewHandle(0);
    EXPECT_EQ(MP4GetVideoDecoderSpecificInfo(d, out, &target), kErrInvalidMovie);
    EXPECT_EQ(VYCopyMovieErrors(&target), (std::vector<VYStatus>{-1, -6}));
    // Emptied again so that the last check, that a missing extension records nothing, is not
    // looking at the two entries from before.
    VYClearMovieErrors(&target);
    // Without a target the status is the same; there is just nowhere to record the errors.
    EXPECT_EQ(MP4GetVideoDecoderSpecificInfo(d, out, nullptr), kErrInvalidMovie);
    ImageDescriptionHandle none = NewMP4VDescription();
    EXPECT_EQ(MP4GetVideoDecoderSpecificInfo(none, out, &target), kErrAtomNotFound);
    EXPECT_TRUE(VYCopyMovieErrors(&target).empty());
    DisposeHandle(none);
    DisposeHandle(out);
    DisposeHandle(ext);
    DisposeHandle(d);
}

TEST(MP4VProfileLevel, Rows) {
    // The search begins at the row of the level asked for and returns the first row that holds the
    // picture size, the macroblock rate and the bit rate, or 0 when none does. A 176x144 picture
    // has 11 x 9 = 99 macroblocks, so 15 frames make 1485 per second and fit level 0x08, while 30
    // frames make 2970 and do not.
    const struct {
        UInt8 level;
        SInt32 w, h;
        double fps;
        SInt32 rate;
        UInt32 excluded;
        UInt8 expected;
    } cases[] = {
        {0xF3, 720, 576, 25, 3000, 0, 0xF5},    // 1620 macroblocks pass row 7
        {0xF3, 352, 288, 30, 700, 0, 0xF3},     // fits its own row
        {0x08, 176, 144, 15, 64, 0, 0x08},
        {0x08, 176, 144, 30, 64, 0, 0xF0},      // 2970 per second: the next rows
        {0x08, 176, 144, 30, 64, 0xF0, 0x02},   // advanced simple rows excluded
        {0x01, 1920, 1088, 30, 100, 0, 0},      // nothing holds 8160 macroblocks
        {0, 176, 144, 15, 64, 0, 0x08},         // no level asked: the first that fits
        {0, 720, 576, 25, 9000, 0, 0},          // past every bit rate
        {0x77, 352, 288, 25, 100, 0, 0x03},     // an unknown level starts at row 0
    };
    // The frame rate goes in as 16.16 fixed point: 25 becomes 1638400.
    for (const auto& c : cases)
        EXPECT_EQ(MP4VCheckImageSizeForProfileLevel(c.level, c.w, c.h, Fixed(c.fps * 65536), c.rate, c.excluded),
                  c.expected)
            << int(c.level) << " " << c.w << "x" << c.h << " " << c.fps << " " << c.rate;
}

// ---- ffmpeg's descriptors ----

TEST(ESDescriptorFiles, DecoderInfoIsFfprobesExtradataAndRewritesReadBack) {
    for (const char* name : {"aac_mono.mp4", "aac_stereo.mp4", "aac_51.mp4", "mp4v_simple.mp4", "mp4v_asp.mp4"}) {
        const Bytes entry = FirstSampleEntry(ReadBinaryFile(TestDataPath("/mpeg4/", name)));
        ASSERT_FALSE(entry.empty()) << name;
        // Child atoms start behind the fixed part, whose length depends on the kind of entry: the
        // image description's for 'mp4v', 36 bytes for the audio entries.
        const size_t atoms = LoadBE32(entry.data() + 4) == FourCC("mp4v") ? kImageDescriptionFixedSize : 36;
        const Bytes esds = FindChildAtom(entry, atoms, entry.size(), kEsdsAtomType);
        // Must hold before the next step, which takes 12 bytes of atom header, version and flags
        // off the front and off the length.
        ASSERT_GT(esds.size(), kEsdsHeaderSize) << name;
        Record rec;
        ASSERT_EQ(rReadES_Descriptor(esds.data() + 12, esds.size() - 12, &rec.r), kErrNone) << name;
        EXPECT_EQ(InfoBytes(rec.r), FfprobeExtradata(TestDataPath("/mpeg4/", name, ".json"))) << name;
        const Bytes again = Write(rec.r);
        Record back;
        ASSERT_EQ(rReadES_Descriptor(again.data(), again.size(), &back.r), kErrNone) << name;
        EXPECT_EQ(back.r.esID, rec.r.esID);
        // Equality holds only if the file's descriptor has none of the three optional field flags,
        // as the writer would have dropped them.
        EXPECT_EQ(back.r.flags, rec.r.flags);
        EXPECT_EQ(back.r.objectTypeIndication, rec.r.objectTypeIndication);
        EXPECT_EQ(back.r.streamType, rec.r.streamType);
        EXPECT_EQ(back.r.bufferSizeDB, rec.r.bufferSizeDB);
        EXPECT_EQ(back.r.maxBitrate, rec.r.maxBitrate);
        EXPECT_EQ(back.r.avgBitrate, rec.r.avgBitrate);
        EXPECT_EQ(back.r.slPredefined, rec.r.slPredefined);
        EXPECT_EQ(InfoBytes(back.r), InfoBytes(rec.r));
        EXPECT_LE(again.size(), esds.size() - 12);  // fewest size bytes

        if (atoms == kImageDescriptionFixedSize) {
            // A video entry has the layout of an image description, so its bytes are handed over
            // unchanged and the other reading path must find the same info.
            Handle d = HandleWithBytes(entry);
            Handle out = NewHandle(0);
            EXPECT_EQ(MP4GetVideoDecoderSpecificInfo(d, out, nullptr), kErrNone);
            EXPECT_EQ(BytesOfHandle(out), InfoBytes(rec.r));
            DisposeHandle(out);
            DisposeHandle(d);
        }
    }
}

}  // namespace
