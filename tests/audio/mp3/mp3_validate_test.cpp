// The importer's validation of files and handles: MP3 streams with and without leading tags
// are valid; Layer II, program streams after a tag, one frame and garbage, and empty data are
// not; the importer's offset and limit bound what is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/mp3/mp3_validate.h"
#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/mp3_fixture.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the importer's validators over fixture files, byte vectors written to a scratch file, and
// handles, all against one globals record. Tests change that record (vbrCapable, offset, limit)
// and the helpers pass it on, so a setting holds for the later calls of the same test. GoogleTest
// builds a new fixture object for each test, so no setting carries over to the next one.
class Mp3ValidateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        globals_.vbrCapable = true;
    }

    // Returns kErrParam with *valid untouched when no alias can be made. Otherwise it returns the
    // validator's own status, kept in err so that the alias is freed on success and failure alike.
    VYStatus ValidateFile(const std::string& path, UInt8* valid) {
        AliasHandle alias = TestAliasFor(path);
        if (!alias) return kErrParam;
        const VYStatus err =
            __mp3ImportValidateDataRef(&globals_, reinterpret_cast<Handle>(alias), FourCC("alis"), valid);
        DisposeHandle(reinterpret_cast<Handle>(alias));
        return err;
    }

    UInt8 ValidateBytes(const std::vector<uint8_t>& bytes) {
        const std::string path = dir_.Join("file.mp3");
        EXPECT_TRUE(WriteByteFile(path, bytes));
        // 0xEE is neither 0 nor 128, the two answers the tests expect, so a validator that leaves
        // its answer unwritten fails the test.
        UInt8 valid = 0xEE;
        EXPECT_EQ(kErrNone, ValidateFile(path, &valid));
        return valid;
    }

    MovieImportGlobalsRecord globals_;
    ScopedTempDir dir_;
};

TEST_F(Mp3ValidateTest, Files) {
    const struct {
        const char* name;
        UInt8 valid;
    } cases[] = {
        {"cbr128_44k.mp3", 128}, {"mpeg25_8k_mono.mp3", 128},  {"vbr_xing.mp3", 128},
        {"id3v23.mp3", 128},     {"two_id3v2.mp3", 128},       {"id3v24_ext_footer.mp3", 128},
        {"layer2.mp2", 0},       {"program_after_tag.mpg", 0}, {"lyrics3v2.mp3", 128},
    };
    for (const auto& c : cases) {
        UInt8 valid = 0xEE;
        EXPECT_EQ(kErrNone, ValidateFile(Mp3FixturePath(c.name), &valid)) << c.name;
        EXPECT_EQ(c.valid, valid) << c.name;
    }
}

TEST_F(Mp3ValidateTest, OneFrameGarbageAndEmptyData) {
    const std::vector<uint8_t> cbr = LoadMp3Fixture("cbr128_44k.mp3").bytes;
    // At 128 kbit/s and 44.1 kHz a frame is 144 * 128000 / 44100 = 417.96 bytes, so 417 without
    // padding. This keeps the first frame, and noise follows where the second header would be.
    std::vector<uint8_t> oneFrame(cbr.begin(), cbr.begin() + 417);
    const std::vector<uint8_t> noise = RandomBytes(20000, 9);
    oneFrame.insert(oneFrame.end(), noise.begin(), noise.end());
    EXPECT_EQ(0, ValidateBytes(oneFrame));
    EXPECT_EQ(0, ValidateBytes(noise));
    EXPECT_EQ(0, ValidateBytes({}));
    // A tag that takes all the data leaves nothing to scan.
    std::vector<uint8_t> tagOnly = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    // The size bytes say 20 and do not count the 10-byte header, so the tag is 30 bytes long.
    tagOnly.resize(30, 0);
    EXPECT_EQ(0, ValidateBytes(tagOnly));
    // A tag claiming more than the file holds.
    std::vector<uint8_t> longTag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x7F, 0x7F};
    // Tag sizes hold seven bits a byte: 0x7F 0x7F is 127 * 128 + 127 = 16383 bytes after the
    // header.
    longTag.insert(longTag.end(), cbr.begin(), cbr.end());
    EXPECT_EQ(0, ValidateBytes(longTag));
    // Frames found after the tags, past leading junk.
    std::vector<uint8_t> junk(700, 0x55);
    junk.insert(junk.end(), cbr.begin(), cbr.end());
    EXPECT_EQ(128, ValidateBytes(junk));
}

TEST_F(Mp3ValidateTest, VariableBitRatesNeedAVariablePacketCapableSoundManager) {
    globals_.vbrCapable = false;
    UInt8 valid = 0xEE;
    // The refusal is an answer of 0 with kErrNone, not an error status.
    EXPECT_EQ(kErrNone, ValidateFile(Mp3FixturePath("vbr_xing.mp3"), &valid));
    EXPECT_EQ(0, valid);
    EXPECT_EQ(kErrNone, ValidateFile(Mp3FixturePath("cbr128_44k.mp3"), &valid));
    EXPECT_EQ(128, valid);
}

TEST_F(Mp3ValidateTest, OffsetAndLimitBoundTheData) {
    const std::string path = Mp3FixturePath("program_after_tag.mpg");
    const std::vector<uint8_t> cbr = LoadMp3Fixture("cbr128_44k.mp3").bytes;
    std::vector<uint8_t> bytes(5000, 0);
    bytes[0] = 0;
    bytes[1] = 0;
    bytes[2] = 1;
    bytes[3] = 0xBA;  // a program stream's pack header
    bytes.insert(bytes.end(), cbr.begin(), cbr.end());
    EXPECT_EQ(0, ValidateBytes(bytes));
    // Starting at 5000 skips the pack header and the zeros after it, so the first bytes in range
    // are a frame.
    globals_.offset = 5000;
    EXPECT_EQ(128, ValidateBytes(bytes));
    // The limit is a position in the file, not a length counted from the offset.
    globals_.limit = 5000;  // nothing left between the offset and the limit
    EXPECT_EQ(0, ValidateBytes(bytes));
    globals_.limit = 5000 + 417;  // one frame only
    EXPECT_EQ(0, ValidateBytes(bytes));
    // 417 + 418 + 418 = 1253 bytes: three whole frames, two of them with a padding byte.
    globals_.limit = 5000 + 417 + 418 + 418;
    EXPECT_EQ(128, ValidateBytes(bytes));
}

TEST_F(Mp3ValidateTest, HandlesAndMissingFiles) {
    const std::vector<uint8_t> cbr = LoadMp3Fixture("cbr128_44k.mp3").bytes;
    Handle h = NewHandle(static_cast<Size>(cbr.size()));
    std::memcpy(*h, cbr.data(), cbr.size());
    Boolean valid = false;
    EXPECT_EQ(kErrNone, __mp3ImportValidate(&globals_, nullptr, h, &valid));
    EXPECT_TRUE(valid);
    const std::vector<uint8_t> layer2 = LoadMp3Fixture("layer2.mp2").bytes;
    SetHandleSize(h, static_cast<Size>(layer2.size()));
    // The resize may move the block, so *h is read again here, not kept from the first copy.
    std::memcpy(*h, layer2.data(), layer2.size());
    valid = true;
    EXPECT_EQ(kErrNone, __mp3ImportValidate(&globals_, nullptr, h, &valid));
    EXPECT_FALSE(valid);
    DisposeHandle(h);
    EXPECT_EQ(kErrParam, __mp3ImportValidate(&globals_, nullptr, nullptr, &valid));

    for (const auto& [name, expected] : {std::pair{"id3v23.mp3", true}, std::pair{"layer2.mp2", false}}) {
        const std::string path = Mp3FixturePath(name);
        FSRef ref;
        FSSpec spec;
        ASSERT_EQ(kErrNone, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
        ASSERT_EQ(kErrNone, FSMakeFSSpecFromRef(&ref, &spec));
        // Start from the wrong answer, so the check passes only if the validator writes the right
        // one.
        valid = !expected;
        EXPECT_EQ(kErrNone, __mp3ImportValidate(&globals_, &spec, nullptr, &valid)) << name;
        EXPECT_EQ(expected, valid != 0) << name;
    }

    UInt8 answer = 0xEE;
    EXPECT_NE(kErrNone, ValidateFile(dir_.Join("missing.mp3"), &answer));
    EXPECT_EQ(0, answer);
}

}  // namespace
