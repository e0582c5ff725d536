// The SWF reader over a kit-made file (tests/data/flash/make_fixtures.py) against an outside
// reader: records.txt holds what python3-yaswfp decodes from records.swf (rectangles, matrices with
// and without their optional parts and at extreme widths, colour transforms with alpha, colours,
// strings, short and long tag headers) and where each record ends. Every value and every position
// after a record must agree.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flash/swf/sparser.h"

namespace {

// Turns a hex field back into bytes, two digits at a time, so "6162" gives "ab". A lone "-" stands
// for the empty string, because a field read with >> cannot be empty. An odd last digit is
// dropped.
std::string FromHex(const std::string& hex) {
    std::string out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Takes records.txt line by line and moves one parser through the file with it. Order matters: a
// "tag" line sets the tag end that bounds the records listed after it.
TEST(SwfRecordsTest, EveryRecordEqualsYaswfpsDecode) {
    std::ifstream f(VISTREL_TEST_DATA "/flash/swf/records.swf", std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), {});
    std::ifstream in(VISTREL_TEST_DATA "/flash/swf/records.txt");
    ASSERT_TRUE(in.good());
    ASSERT_GT(file.size(), 21u);
    const long size = static_cast<long>(file.size());
    flash::SParser p;
    // Position 8 is just past the signature, version and length. The tag end stays 0 until the
    // first GetTag, so a read before that needs a limit of its own.
    p.Attach(file.data(), 8, 0);
    int tagCode = -1;
    int records = 0;
    int tags = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        SCOPED_TRACE(line);
        if (kind == "header") {
            int version;
            long length;
            s >> version >> length;
            EXPECT_EQ(version, file[3]);
            // The length is little-endian: bytes 10 02 00 00 give 0x10 + 0x200 = 528.
            EXPECT_EQ(length, file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24);
            EXPECT_EQ(length, size);
        } else if (kind == "tag") {
            int32_t off;
            int code, len, isLong;
            s >> off >> code >> len >> isLong;
            p.position = off;
            // Fatal on a mismatch, since the records that follow would be read against the wrong
            // tag end.
            ASSERT_EQ(code, p.GetTag(size));
            EXPECT_EQ(off, p.tagStart);
            // A long header is the 2-byte code word plus a 4-byte length. The form is taken from
            // records.txt rather than worked out from len, because a short length may also be
            // stored in the long form.
            EXPECT_EQ(off + (isLong ? 6 : 2), p.position);
            EXPECT_EQ(p.position + len, p.tagEnd);
            tagCode = code;
            ++tags;
        } else if (kind == "rect") {
            int32_t start, want[4], end;
            s >> start >> want[0] >> want[1] >> want[2] >> want[3] >> end;
            p.position = start;
            flash::SRECT r;
            // The movie's frame is read before any tag, bounded by the file.
            p.GetRect(&r, tagCode < 0 ? size : -1);
            EXPECT_EQ(want[0], r.xmin);
            EXPECT_EQ(want[1], r.xmax);
            EXPECT_EQ(want[2], r.ymin);
            EXPECT_EQ(want[3], r.ymax);
            EXPECT_EQ(end, p.position);
            ++records;
        } else if (kind == "rgb") {
            uint32_t red, green, blue;
            int32_t end;
            s >> red >> green >> blue >> end;
            // Colour and string lines give no start offset, so they are read from where the
            // previous record or tag header left the position. In tag 2 two bytes lie between that
            // point and the colour.
            if (tagCode == 2) {
                p.GetByte();  // the fill style count and type of the shape's first style
                p.GetByte();
            }
            // GetColor(0) reads three bytes and fills in full alpha, hence the 255 on the expected
            // side.
            EXPECT_EQ(flash::MakeSRGB(red, green, blue, 255).all, p.GetColor(0).all);
            EXPECT_EQ(end, p.position);
            ++records;
        } else if (kind == "string") {
            std::string hex;
            int32_t end;
            s >> hex >> end;
            EXPECT_EQ(FromHex(hex), std::string(p.GetStringP()));
            // The end lies past the terminator, so this also checks that the zero byte was
            // consumed.
            EXPECT_EQ(end, p.position);
            ++records;
        } else if (kind == "matrix") {
            int32_t start, a, b, c, d, tx, ty, end;
            s >> start >> a >> b >> c >> d >> tx >> ty >> end;
            p.position = start;
            flash::MATRIX m;
            p.GetMatrix(&m);
            EXPECT_EQ(a, m.a);
            EXPECT_EQ(b, m.b);
            EXPECT_EQ(c, m.c);
            EXPECT_EQ(d, m.d);
            EXPECT_EQ(tx, m.tx);
            EXPECT_EQ(ty, m.ty);
            EXPECT_EQ(end, p.position);
            ++records;
        } else if (kind == "cxa") {
            int32_t start, end;
            uint32_t flags;
            int mul[4], add[4];
            s >> start >> flags >> mul[0] >> mul[1] >> mul[2] >> mul[3] >> add[0] >> add[1] >> add[2] >> add[3] >> end;
            p.position = start;
            flash::ColorTransform cx;
            p.GetColorTransform(&cx, 1);
            // records.txt lists red, green, blue, alpha, first the multipliers and then the
            // additions, so alpha is at index 3 of both arrays.
            EXPECT_EQ(flags, cx.flags);
            EXPECT_EQ(mul[0], cx.redMul);
            EXPECT_EQ(mul[1], cx.greenMul);
            EXPECT_EQ(mul[2], cx.blueMul);
            EXPECT_EQ(mul[3], cx.alphaMul);
            EXPECT_EQ(add[0], cx.redAdd);
            EXPECT_EQ(add[1], cx.greenAdd);
            EXPECT_EQ(add[2], cx.blueAdd);
            EXPECT_EQ(add[3], cx.alphaAdd);
            EXPECT_EQ(end, p.position);
            ++records;
        } else {
            ADD_FAILURE() << "unknown line";
        }
    }
    // Without these minimums an empty or shortened records.txt would pass with nothing compared.
    // Header lines count towards neither number.
    EXPECT_GE(tags, 50);
    EXPECT_GE(records, 80);
}

}  // namespace
