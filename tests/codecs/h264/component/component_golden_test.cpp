// The H.264 decompressor played through the image compression manager over every movie of the component's
// golden family (tests/ref/codecs/h264_component: ffmpeg's libx264 movies, no loop filter): each sample
// decompressed in decode order, each frame taken from the destination and the frames put in display order.
// Into 'y420' the frames are byte for byte ffmpeg's yuv420p frames; into '2vuy' they are the documented
// conversion of those planes (each chroma row serves both of its luma rows; in a frame of field pictures,
// case option fields=1, the two rows of its field), through a sequence and through a session into pixel
// buffers alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/support/golden_frames.h"
#include "tests/support/h264_component.h"

namespace {

using vistrel::test::DecodedMovie;

GoldenDecoder Y420Decoder(bool session) {
    return [session](const GoldenCase& c, const FrameSink& sink) -> VYStatus {
        DecodedMovie movie;
        const VYStatus err =
            session ? vistrel::test::DecodeMovieThroughSession(c.FixturePath(), FourCC("y420"), &movie)
                    : vistrel::test::DecodeMovieThroughSequence(c.FixturePath(), FourCC("y420"), &movie);
        if (err != kErrNone) return err;
        for (const std::vector<uint8_t>& f : movie.frames)
            if (!sink(f.data(), f.size())) break;
        return kErrNone;
    };
}

TEST(H264ComponentGolden, SequenceIntoY420MatchesFfmpeg) {
    CheckGoldenFamily("codecs/h264_component", Y420Decoder(false));
}

TEST(H264ComponentGolden, SessionIntoY420PixelBuffersMatchesFfmpeg) {
    CheckGoldenFamily("codecs/h264_component", Y420Decoder(true));
}

// '2vuy' is checked against the 'y420' frames, which the tests above hold to ffmpeg's.
TEST(H264ComponentGolden, TwoVuyIsTheDocumentedConversionOfThePlanes) {
    std::vector<GoldenCase> cases;
    std::string error;
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/codecs/h264_component/cases.txt",
                                    "codecs/h264_component", &cases, &error))
        << error;
    ASSERT_FALSE(cases.empty());
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedMovie planes, sequence, session;
        ASSERT_EQ(vistrel::test::DecodeMovieThroughSequence(c.FixturePath(), FourCC("y420"), &planes), kErrNone);
        ASSERT_EQ(vistrel::test::DecodeMovieThroughSequence(c.FixturePath(), FourCC("2vuy"), &sequence),
                  kErrNone);
        ASSERT_EQ(vistrel::test::DecodeMovieThroughSession(c.FixturePath(), FourCC("2vuy"), &session), kErrNone);
        ASSERT_EQ(sequence.frames.size(), planes.frames.size());
        ASSERT_EQ(session.frames.size(), planes.frames.size());
        EXPECT_EQ(sequence.displayTimes, planes.displayTimes);
        for (size_t i = 0; i < planes.frames.size(); ++i) {
            const std::vector<uint8_t> expected = vistrel::test::PlanesTo2vuy(
                planes.frames[i], planes.width, planes.height, c.Option("fields") == "1");
            EXPECT_TRUE(sequence.frames[i] == expected) << "sequence frame " << i;
            EXPECT_TRUE(session.frames[i] == expected) << "session frame " << i;
        }
    }
}

}  // namespace
