// The memory sources, the memory target and the message collectors the kit works through.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/jpeg2000/jp2_memory.h"

namespace {

// Each byte holds its own offset, so a value read back tells where the read took place.
TEST(JP2Memory, CodeStreamSourceClampsSeeksAndReads) {
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    jp2c_mem_source s(data.data(), 100);
    EXPECT_EQ(s.get_capabilities(), 3);
    uint8_t buffer[16] = {};
    EXPECT_TRUE(s.seek(150));
    // A seek past the end succeeds but stops on the last byte, 100 - 1 = 99, so the next read
    // still delivers one byte before the source runs dry.
    EXPECT_EQ(s.position(), 99);
    EXPECT_EQ(s.read(buffer, 10), 1);
    EXPECT_EQ(buffer[0], 99);
    EXPECT_EQ(s.read(buffer, 10), 0);
    EXPECT_TRUE(s.seek(40));
    EXPECT_EQ(s.read(buffer, 4), 4);
    EXPECT_EQ(buffer[3], 43);
    EXPECT_TRUE(s.close());
}

TEST(JP2Memory, SimpleSourceReadsToTheEnd) {
    std::vector<uint8_t> data(16, 7);
    kdm_simple_mem_source s(data.data(), 16);
    uint8_t buffer[10];
    EXPECT_EQ(s.read(buffer, 10), 10);
    EXPECT_EQ(s.read(buffer, 10), 6);
    EXPECT_EQ(s.read(buffer, 10), 0);
    EXPECT_EQ(s.consumed(), 16);
    EXPECT_TRUE(s.seek(4));
    // Skipping reports the distance really moved: from 4 only 16 - 4 = 12 bytes remain.
    EXPECT_EQ(s.skip(100), 12);
    // Unlike the code-stream source, this one refuses a seek beyond its end instead of clamping
    // it.
    EXPECT_FALSE(s.seek(17));
}

TEST(JP2Memory, TargetIsBoundedByItsBuffer) {
    std::vector<uint8_t> out(12, 0);
    // The target is told of 10 bytes in a buffer of 12, so the last two show a write past the
    // limit.
    kdm_simple_mem_target t(out.data(), 10);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(t.write(bytes, 8));
    EXPECT_FALSE(t.write(bytes, 3));  // 11 bytes would not fit
    EXPECT_TRUE(t.overflowed());
    EXPECT_EQ(out[8], 0);  // nothing of it written
    // The refused write left the position at 8, so two more bytes fill the target exactly.
    EXPECT_TRUE(t.write(bytes, 2));
    EXPECT_EQ(t.bytes_written(), 10);
    EXPECT_TRUE(t.seek(0));  // back to a box's length
    EXPECT_TRUE(t.write(bytes + 4, 4));
    // The count is the furthest extent written, so rewriting the first four bytes leaves it at 10.
    EXPECT_EQ(t.bytes_written(), 10);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[11], 0);
    EXPECT_FALSE(t.seek(11));
}

TEST(JP2Memory, CollectorsGrowAndEmptyAtTheEndOfAMessage) {
    kd_message_collector c;
    EXPECT_EQ(c.capacity(), 10u);
    EXPECT_STREQ(c.text(), "");
    EXPECT_TRUE(c.put_text("abcdefghijkl"));
    EXPECT_EQ(c.capacity(), 24u);
    EXPECT_STREQ(c.text(), "abcdefghijkl");
    c.flush(false);
    EXPECT_STREQ(c.text(), "abcdefghijkl");
    EXPECT_TRUE(c.put_text("mn"));
    // Fourteen characters and their terminator still fit in 24, so no further growth is needed.
    EXPECT_EQ(c.capacity(), 24u);
    c.flush(true);
    EXPECT_STREQ(c.text(), "");
    EXPECT_EQ(c.length(), 0u);

    kd_core_message_collector core;
    core.put_text("first");
    core.flush(true);
    core.put_text("the second one");
    core.flush(true);
    // The length stays that of the first message, although the second has 14 characters.
    EXPECT_EQ(core.first_message_length(), 5u);
    EXPECT_EQ(core.messages(), 2u);
}

}  // namespace
