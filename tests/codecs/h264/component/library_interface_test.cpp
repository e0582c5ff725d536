// The decoder library as the decompressor drives it: instances made from a stream's parameter sets,
// samples pushed and pictures pulled by frame number or in output order into '2vuy' and 'y420', samples
// of two field pictures split and pushed as two pictures, classification without decoding, and the
// playback hint's quality settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/nalu_locate.h"
#include "codecs/h264/component/field_pair.h"
#include "codecs/h264/component/inband_tag.h"
#include "codecs/h264/component/library_interface.h"
#include "codecs/h264/decode/picture_deco.h"
#include "codecs/h264/decode/picture_output.h"
#include "host/core/endian.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "tests/support/golden_frames.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace h264;

std::vector<uint8_t> Fixture(const std::string& name) {
    return ReadBinaryFile(VISTREL_TEST_DATA "/codecs/h264/" + name);
}

// An instance over the first SPS and PPS of a start-code stream.
struct Library {
    // Owned by this object: JVTLibDecoNew fills it in and the destructor disposes of it, so
    // pointers taken from it, such as a Frame, are good only while the Library lives.
    InstanceDecoStruct* instance = nullptr;
    explicit Library(const std::vector<uint8_t>& stream, uint32_t options = 0, uint32_t threads = 1) {
        std::vector<uint8_t> sps, pps;
        uint32_t spsLength = 0, ppsLength = 0;
        // Each unit is copied because the emulation bytes are stripped in place; n is the length
        // left afterwards, and only that many bytes are kept. The low five bits of the first byte
        // give the unit type, 7 for an SPS and 8 for a PPS. Later sets of either type are passed
        // over, so the instance knows just the first of each.
        for (std::vector<uint8_t> u : SampleUnits(stream)) {
            const unsigned type = u[0] & 31u;
            const uint32_t n = StripPreventionEmulationBytes(u.data(), static_cast<uint32_t>(u.size()));
            if (type == 7 && sps.empty()) sps.assign(u.begin(), u.begin() + n), spsLength = n;
            if (type == 8 && pps.empty()) pps.assign(u.begin(), u.begin() + n), ppsLength = n;
        }
        ThreadingOptions threading{};
        threading.words[0] = threads;
        threading.words[8] = 1;
        threading.words[9] = 2;
        // A constructor can't return the result, so it is kept in status; tests assert that it is
        // 0 before they use the instance.
        status = JVTLibDecoNew(&instance, sps.data(), &spsLength, 1, pps.data(), &ppsLength, 1, 0, &threading,
                               options, 0);
    }
    ~Library() { JVTLibDecoDispose(instance); }
    // A copy would hold the same instance pointer and dispose of it a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    int status = 0;
};

// A 'y420' destination of the visible picture.
struct Planes {
    Planes(int w, int h) : width(w), height(h) {
        // Chroma sizes round up so that an odd width or height keeps its last column or row. For
        // 176x144 the planes take 25344 + 2 * 88 * 72 = 38016 bytes after the header. The 0xEE
        // fill makes a sample the decoder failed to write show up in the checksum.
        const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        bytes.assign(kY420HeaderBytes + size_t(w) * h + 2 * size_t(cw) * ch, 0xEE);
        // Offset and row bytes for luma, then for each chroma plane. Rows are packed without
        // padding, so the offsets follow directly from the plane sizes.
        const uint32_t header[6] = {kY420HeaderBytes,
                                    uint32_t(w),
                                    uint32_t(kY420HeaderBytes + w * h),
                                    cw,
                                    uint32_t(kY420HeaderBytes + w * h + cw * ch),
                                    cw};
        // The header words are big-endian whatever the host's byte order, four bytes apiece from
        // the start of the buffer.
        for (int k = 0; k < 6; ++k)
            StoreBE32(bytes.data() + 4 * k, header[k]);
    }
    // The descriptor points into bytes rather than owning memory, so the Planes object must
    // outlive every call that is given it.
    PixelData Descriptor() {
        PixelData pd{};
        pd.destination = bytes.data();
        pd.pixelFormat = kPixelFormatY420;
        return pd;
    }
    // Hashes the planes alone. The header is left out because the reference checksums cover
    // picture samples, and the absence of padding lets one run over the buffer cover the whole
    // frame.
    std::string Md5() const {
        return MD5::Hex(bytes.data() + kY420HeaderBytes, bytes.size() - kY420HeaderBytes);
    }
    int width, height;
    std::vector<uint8_t> bytes;
};

std::vector<std::string> Reference(const std::string& family, const std::string& name) {
    std::vector<std::string> md5s;
    std::string error;
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value. After a failed read the caller still goes on to compare whatever was collected.
    EXPECT_TRUE(ReadFrameChecksums(GoldenRefRoot() + "/" + family + "/" + name + ".md5", &md5s, &error))
        << error;
    return md5s;
}

// Pushes every sample with frame numbers from 1, then pulls the frames in output order.
std::vector<std::string> DecodeInOutputOrder(Library& lib, const std::vector<H264Sample>& samples, int w,
                                             int h, bool dvd) {
    // The whole stream is pushed before the first pull, so the order of the result comes from the
    // decoder's output ordering and not from how pushes and pulls interleave.
    for (size_t i = 0; i < samples.size(); ++i) {
        // The entry points are handed a writable pointer, so they get a copy and the caller's
        // samples stay as they were.
        std::vector<uint8_t> s = samples[i];
        const int status =
            dvd ? JVTLibCallDecodeAndDrawPictureDVD(int32_t(i + 1), 0, int32_t(s.size()), nullptr, s.data(),
                                                    lib.instance, 0)
                : JVTLibDecoPushCompressedPicture(int32_t(i + 1), 0, int32_t(s.size()), nullptr, s.data(),
                                                  lib.instance, 0, nullptr, 0, 0, 0);
        EXPECT_EQ(status, 0) << "sample " << i;
    }
    std::vector<std::string> out;
    for (;;) {
        // A new buffer for each pull restores the 0xEE fill, so a frame that was only partly
        // written can't match by way of the previous frame's samples.
        Planes p(w, h);
        PixelData pd = p.Descriptor();
        int32_t got = 0;
        EXPECT_EQ(JVTLibDecoPullDecodedFrame(lib.instance, 0, 0, &pd, &got, 0, nullptr, 0, 1), 0);
        if (!got) break;
        out.push_back(p.Md5());
        // Bounds the loop if the decoder keeps reporting pictures. With 3 samples it stops after
        // the 7th frame, and the surplus then fails the caller's comparison.
        if (out.size() > samples.size() * 2) break;
    }
    return out;
}

TEST(H264LibraryInterface, FramesPulledInOutputOrderAreFfmpegs) {
    const std::vector<uint8_t> stream = Fixture("pipeline/slices8_cabac.264");
    ASSERT_FALSE(stream.empty());
    Library lib(stream, 0, 2);
    ASSERT_EQ(lib.status, 0);
    // The vectors are compared whole, so a missing, extra or reordered frame fails as well as a
    // wrong sample. The 176x144 given here has to be the fixture's visible size.
    EXPECT_EQ(DecodeInOutputOrder(lib, SplitAnnexBIntoPictures(stream), 176, 144, false),
              Reference("codecs/h264_pipeline", "slices8_cabac"));
}

// Samples of two field pictures each (the picture pipeline's field fixture, its fields paired into one
// sample): split at the second field's first unit and pushed as two pictures.
TEST(H264LibraryInterface, SamplesOfTwoFieldsDecodeAsTheirFrames) {
    const std::vector<uint8_t> stream = Fixture("pipeline/paff.264");
    ASSERT_FALSE(stream.empty());
    Library lib(stream);
    ASSERT_EQ(lib.status, 0);
    ASSERT_EQ(JVTLibDecoIsFrameOnlyPic(lib.instance), 0);
    // Pair the field samples: a field followed by the other field of its frame.
    const std::vector<H264Sample> pictures = SplitAnnexBIntoPictures(stream);
    std::vector<H264Sample> samples;
    size_t pairs = 0;
    // Pairing relies on the two fields of a frame being neighbours in the stream. Two fields
    // followed by a frame give two samples: the joined fields, then the frame by itself.
    for (size_t i = 0; i < pictures.size(); ++i) {
        FrameOrFieldPair probe;
        // A result of 1 from AddPicture marks a field. The probe is new for every picture so that
        // it judges this one alone, with nothing carried over from the one before.
        const bool field =
            probe.AddPicture(pictures[i].data(), int32_t(pictures[i].size()), lib.instance) == 1;
        if (field && i + 1 < pictures.size()) {
            H264Sample both = pictures[i];
            both.insert(both.end(), pictures[i + 1].begin(), pictures[i + 1].end());
            samples.push_back(both);
            // Steps over the second field, which would otherwise be taken as the first of another
            // pair.
            ++i;
            ++pairs;
        } else {
            samples.push_back(pictures[i]);
        }
    }
    // Without a pair, the split checks below would pass without having tested anything.
    ASSERT_GT(pairs, 0u);
    // The split of the first pair: part 1 starts at the second field's 3-byte start code.
    for (const H264Sample& s : samples) {
        FrameOrFieldPair pair;
        std::vector<uint8_t> copy = s;
        // partData[0] and partSize[0] describe the whole sample on the way in. The split shortens
        // partSize[0] to the first field and sets part 1 to the remainder.
        pair.partData[0] = copy.data();
        pair.partSize[0] = int32_t(copy.size());
        pair.nalLayout = 0;
        ASSERT_EQ(SetFrameOrFieldPairDataAndSizes(&pair, lib.instance), 0);
        if (!pair.isField) {
            // A sample that isn't a field pair stays whole in part 0; the search goes on to the
            // next sample.
            EXPECT_EQ(pair.partSize[1], 0);
            continue;
        }
        ASSERT_GT(pair.partSize[1], 3);
        // The parts together account for every byte of the sample. If the second field began with
        // a 4-byte start code, its leading zero would therefore belong to part 0.
        EXPECT_EQ(pair.partSize[0] + pair.partSize[1], int32_t(s.size()));
        const uint8_t* second = pair.partData[1];
        EXPECT_EQ(second[0], 0);
        EXPECT_EQ(second[1], 0);
        EXPECT_EQ(second[2], 1);
        break;
    }
    // Decoding gets an instance of its own because the first one has already served the probes and
    // the split. The picture size is read from the instance rather than written into the test.
    Library fresh(stream);
    PixelData size{};
    FillPixelDataGeometry(fresh.instance, &size);
    EXPECT_EQ(DecodeInOutputOrder(fresh, samples, size.visibleWidth, size.visibleHeight, true),
              Reference("codecs/h264_pipeline", "paff"));
}

// The same split over 4-byte length prefixes: part 1 starts at the second field's prefix.
TEST(H264LibraryInterface, LengthPrefixedFieldPairSplitsAtThePrefix) {
    const std::vector<uint8_t> stream = Fixture("pipeline/paff.264");
    Library lib(stream);
    ASSERT_EQ(lib.status, 0);
    const std::vector<H264Sample> pictures = SplitAnnexBIntoPictures(stream);
    for (size_t i = 0; i + 1 < pictures.size(); ++i) {
        FrameOrFieldPair probe;
        if (probe.AddPicture(pictures[i].data(), int32_t(pictures[i].size()), lib.instance) != 1) continue;
        std::vector<uint8_t> sample;
        size_t secondAt = 0;
        for (size_t k = i; k <= i + 1; ++k) {
            // Records where the second field begins, before any of its units are added. While the
            // sample is still this long, no slice of that field has been stored.
            if (k == i + 1) secondAt = sample.size();
            for (const std::vector<uint8_t>& u : SampleUnits(pictures[k])) {
                const unsigned type = u[0] & 31u;
                // Drops units ahead of the second field's first slice (type 1 or 5), so that
                // secondAt is the position of that slice's prefix. Units of types 9, 1, 1 would
                // lose the 9 and keep both slices; after the first slice nothing more is dropped.
                if (k == i + 1 && secondAt == sample.size() && type != 1 && type != 5) continue;
                uint8_t prefix[4];
                // The prefix counts the unit's bytes but not its own four, so a 5-byte unit takes
                // up 9 bytes of the sample.
                StoreBE32(prefix, uint32_t(u.size()));
                sample.insert(sample.end(), prefix, prefix + 4);
                sample.insert(sample.end(), u.begin(), u.end());
            }
        }
        FrameOrFieldPair pair;
        pair.partData[0] = sample.data();
        pair.partSize[0] = int32_t(sample.size());
        pair.nalLayout = kNALULayoutLength4;
        ASSERT_EQ(SetFrameOrFieldPairDataAndSizes(&pair, lib.instance), 0);
        ASSERT_EQ(pair.isField, 1);
        // Comparing addresses shows that part 1 points into the caller's sample instead of a copy,
        // so the sample has to outlive the pair.
        EXPECT_EQ(pair.partData[1], sample.data() + secondAt);
        EXPECT_EQ(pair.partSize[0], int32_t(secondAt));
        return;
    }
    FAIL() << "no field pair in the fixture";
}

TEST(H264LibraryInterface, PullingWithNothingReadyGivesNoPictureAndNoError) {
    const std::vector<uint8_t> stream = Fixture("pipeline/slices8_cavlc.264");
    Library lib(stream);
    ASSERT_EQ(lib.status, 0);
    Planes p(176, 144);
    PixelData pd = p.Descriptor();
    // Starts at 1 so that the check proves the call clears it when there is no picture.
    int32_t got = 1;
    EXPECT_EQ(JVTLibDecoPullDecodedFrame(lib.instance, 0, 0, &pd, &got, 0, nullptr, 0, 1), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(JVTLibDecoPullDecodedFrame(lib.instance, 5, 1, &pd, &got, 0, nullptr, 0, 1), 0);
    EXPECT_EQ(got, 0);
    // A picture pulled by its frame number can be shown again; one never pushed cannot.
    H264Sample first = SplitAnnexBIntoPictures(stream)[0];
    // Pushes the picture as frame 7 and draws it in one call; that number is what the reinstating
    // calls below look up.
    ASSERT_EQ(JVTLibDecodeAndDrawPicture(7, 0, int32_t(first.size()), nullptr, first.data(), lib.instance,
                                         &pd, &got, 1, 0, nullptr, 0),
              0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(JVTLibDecoReinstatePossiblyAlreadyDisplayedFrame(lib.instance, 7), 0);
    EXPECT_EQ(JVTLibDecoReinstatePossiblyAlreadyDisplayedFrame(lib.instance, 8), -1);
    EXPECT_EQ(JVTLibDecoReinstatePossiblyAlreadyDisplayedFrame(nullptr, 7), -1);
}

TEST(H264LibraryInterface, PushRefusesEmptySamplesAndUnknownLayouts) {
    const std::vector<uint8_t> stream = Fixture("pipeline/slices8_cavlc.264");
    Library lib(stream);
    ASSERT_EQ(lib.status, 0);
    std::vector<uint8_t> s = SplitAnnexBIntoPictures(stream)[0];
    // Each refused call has one thing wrong with it: here the length, next the data pointer, then
    // the layout. The -1 can thus be put down to that argument.
    EXPECT_EQ(JVTLibDecoPushCompressedPicture(1, 0, 0, nullptr, s.data(), lib.instance, 0, nullptr, 0, 0, 0),
              -1);
    EXPECT_EQ(JVTLibDecoPushCompressedPicture(1, 0, int32_t(s.size()), nullptr, nullptr, lib.instance, 0,
                                              nullptr, 0, 0, 0),
              -1);
    for (int32_t layout : {1, 6, -3})
        EXPECT_EQ(JVTLibDecoPushCompressedPicture(1, layout, int32_t(s.size()), nullptr, s.data(),
                                                  lib.instance, 0, nullptr, 0, 0, 0),
                  -1)
            << layout;
}

// Deadline below 138 without full quality raises the deblock-skip threshold by (138 - deadline) >> 2.
TEST(H264LibraryInterface, PlaybackHintSetsTheDeblockSkipThreshold) {
    const std::vector<uint8_t> stream = Fixture("pipeline/slices8_cavlc.264");
    const struct {
        int32_t deadline, fullQuality;
        uint32_t threshold;
    } cases[] = {{100, 0, 9}, {137, 0, 0}, {10, 0, 32}, {100, 1, 0}, {0x7FFFFFFF, 0, 0}};
    for (const auto& c : cases) {
        // A new instance for each case, so a threshold set by one hint can't carry over into the
        // next.
        Library lib(stream);
        ASSERT_EQ(lib.status, 0);
        std::vector<uint8_t> s = SplitAnnexBIntoPictures(stream)[0];
        PlaybackHint hint{c.deadline, c.fullQuality, 0x10000};
        ASSERT_EQ(JVTLibDecoPushCompressedPicture(1, 0, int32_t(s.size()), &hint, s.data(), lib.instance, 0,
                                                  nullptr, 0, 0, 0),
                  0);
        EXPECT_EQ(lib.instance->picture->deblockSkipQpThreshold, c.threshold) << c.deadline;
    }
}

// Classification reads only the first slice unit's header byte: IDR, reference, non-reference, auxiliary.
TEST(H264LibraryInterface, CheckFrameTypeClassifiesByTheFirstSliceUnit) {
    // An SEI unit (type 6) leads each case, so the classifier has to walk past a unit that isn't a
    // slice to find its answer.
    const uint8_t sei[] = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80};
    const struct {
        const char* name;
        std::vector<uint8_t> units;  // after an SEI unit
        // refIdc is the reference field left in place in the header byte, that is header & 0x60:
        // 0x41 gives 0x40 and 0x33 gives 0x20. In the last case 0x68 has those bits set too, but
        // it is a PPS and not a slice, so 0 is expected.
        int32_t isIdr, refIdc;
    } cases[] = {
        {"IDR", {0, 0, 1, 0x65, 0x88, 0x80}, 1, 0x60},
        {"reference P", {0, 0, 1, 0x41, 0x9a, 0x80}, 0, 0x40},
        {"non-reference B", {0, 0, 1, 0x01, 0x9e, 0x80}, 0, 0},
        {"auxiliary slice only", {0, 0, 1, 0x33, 0x9e, 0x80}, 0, 0x20},
        {"no slice", {0, 0, 1, 0x68, 0xce, 0x80}, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> s(sei, sei + sizeof sei);
        s.insert(s.end(), c.units.begin(), c.units.end());
        const std::vector<uint8_t> before = s;
        // Starting from -1 shows that the zeros expected below were really written by the call.
        int32_t isIdr = -1, refIdc = -1;
        EXPECT_EQ(JVTLibDecoCheckFrameType(11, 9, 0, int32_t(s.size()), s.data(), &isIdr, &refIdc), 0)
            << c.name;
        EXPECT_EQ(isIdr, c.isIdr) << c.name;
        EXPECT_EQ(refIdc, c.refIdc) << c.name;
        EXPECT_EQ(s, before) << c.name << ": the sample is left as it is";
    }
    int32_t isIdr = 0, refIdc = 0;
    const uint8_t one[] = {0, 0, 1, 0x65, 0x88};
    EXPECT_EQ(JVTLibDecoCheckFrameType(11, 9, 1, 5, one, &isIdr, &refIdc), -1);
    EXPECT_EQ(JVTLibDecoCheckFrameType(11, 9, 6, 5, one, &isIdr, &refIdc), -1);
    // A length prefix longer than the sample.
    const uint8_t prefixed[] = {0, 0, 0, 9, 0x65, 0x88};
    // The prefix announces 9 bytes where only 2 follow, which is an error; an empty sample, as in
    // the next call, succeeds.
    EXPECT_EQ(JVTLibDecoCheckFrameType(11, 9, 5, 6, prefixed, &isIdr, &refIdc), -1);
    EXPECT_EQ(JVTLibDecoCheckFrameType(11, 9, 5, 0, prefixed, &isIdr, &refIdc), 0);
}

TEST(H264LibraryInterface, FieldTimeComesFromTheVuiTiming) {
    const std::vector<uint8_t> stream = Fixture("pipeline/slices8_cavlc.264");
    Library lib(stream);
    ASSERT_EQ(lib.status, 0);
    int32_t us = 0;
    ASSERT_EQ(JVTLibDecoGetFieldTime(&lib.instance, &us), 0);
    const SeqParamSet& sps = lib.instance->paramSets.spsList[0];
    // The stream's timing counts only if it is present and its scale is nonzero, which also
    // protects the division. A tick of 1001 at a scale of 60000 gives 1001 * 1000000 / 60000 =
    // 16683 after truncation, the same as the default. The product is formed in 64 bits because a
    // tick count of 5000 would already overflow 32.
    if (sps.vui_parameters_present_flag && sps.vui.timing_info_present_flag && sps.vui.time_scale != 0)
        EXPECT_EQ(us, int32_t(int64_t(sps.vui.num_units_in_tick) * 1000000 / sps.vui.time_scale));
    else
        EXPECT_EQ(us, 16683);
    // The call takes the address of the instance pointer; when that pointer is null it still
    // succeeds and reports the default.
    InstanceDecoStruct* none = nullptr;
    ASSERT_EQ(JVTLibDecoGetFieldTime(&none, &us), 0);
    EXPECT_EQ(us, 16683);
}

}  // namespace

namespace {

// An in-band tag in a sample sets the picture's post-processing values; the last tagged unit wins, and an
// instance made to disable post-processing ignores tags.
TEST(H264LibraryInterface, InbandTagsSwitchPostProcessing) {
    const std::vector<uint8_t> stream = Fixture("pipeline/slices8_cavlc.264");
    const struct {
        std::vector<uint8_t> tags;
        uint32_t options;
        // Tags 1 and 2 move deblocking into post-processing, while 1 and 3 set the variant. Tag 0
        // gives the same values as no tag, and {3, 2} ends up exactly like {2} because nothing of
        // the earlier tag remains.
        uint8_t requested, deblockInPost, variant;
    } cases[] = {
        {{}, 0, 0, 0, 0},
        {{1}, 0, 1, 1, 1},
        {{2}, 0, 1, 1, 0},
        {{3}, 0, 1, 0, 1},
        {{0}, 0, 0, 0, 0},
        {{3, 2}, 0, 1, 1, 0},
        {{1}, kOptionForceDisablePostProcessing, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Library lib(stream, c.options);
        ASSERT_EQ(lib.status, 0);
        std::vector<uint8_t> sample;
        // Tag units go in front of the picture's own units, in the order listed, and are written
        // for layout 0 to match the layout given to the push.
        for (uint8_t value : c.tags) {
            uint8_t unit[kTagUnitBytes];
            ASSERT_EQ(WriteTag(unit, 0, value), kTagUnitBytes);
            sample.insert(sample.end(), unit, unit + kTagUnitBytes);
        }
        const H264Sample first = SplitAnnexBIntoPictures(stream)[0];
        sample.insert(sample.end(), first.begin(), first.end());
        ASSERT_EQ(JVTLibDecoPushCompressedPicture(1, 0, int32_t(sample.size()), nullptr, sample.data(),
                                                  lib.instance, 0, nullptr, 0, 0, 0),
                  0);
        // Looks the frame up by the number it was pushed with, 1, and reads its values directly,
        // so the check doesn't depend on a picture being pulled or drawn.
        Frame* f = BufMgtGetDecodedPicturePtr(&lib.instance->bufMgt, 1, kBySampleID, 0, 0, 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->ppRequested, c.requested) << c.tags.size();
        EXPECT_EQ(f->ppDeblockInPost, c.deblockInPost);
        EXPECT_EQ(f->ppVariant, c.variant);
    }
}

}  // namespace
