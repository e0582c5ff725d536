// The bytes the sample-table handler reads for every sample of the committed movies made by
// ffmpeg have the MD5 that ffprobe reports for the packet (packets.json: -ignore_editlist 1
// -show_packets -show_data_hash md5, so times are the media's own decode times).
//
// Each track's 'stbl' is read into a handler instance whose one data reference is an alias to
// the movie file, so every read goes through the bundle's file data handler, as a movie's
// self-referencing references do.
//
// ffprobe may put several samples into one packet: ffmpeg groups constant-size sound samples
// (PCM) into packets of many samples. So a packet is compared with the bytes of all samples
// whose decode times fall in [dts, dts + duration), read in as many calls as it takes and
// concatenated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atoms.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_datarefs.h"
#include "media/stmedia/st_sample_refs.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/json_lite.h"
#include "tests/support/stbl_bytes.h"

namespace {

const std::string kMovies = std::string(VISTREL_TEST_DATA "/movies/");

// A base handler holding one track's sample table, reading from the movie file.
class TrackHandler {
  public:
    TrackHandler(const std::string& path, const StblLocation& at, VYTimeScale scale) {
        if (OpenADefaultComponent(kMediaHandlerComponentType, kBaseMediaHandlerSubType, &ci_) != kErrNone)
            return;
        Handle alias = reinterpret_cast<Handle>(TestAliasFor(path));
        if (!alias) return;
        const VYStatus init = static_cast<VYStatus>(MediaHandlerInit(ci_, nullptr, alias, kAliasDataRefType));
        DisposeHandle(alias);
        if (init != kErrNone) return;
        MediaMediaTimeScaleChanged(ci_, scale);
        FileAtomSource file;
        if (file.Open(path.c_str()) != kErrNone) return;
        AtomReader reader(file, at.offset, at.offset + at.size);
        reader.position = at.offset;
        ok_ = MediaSTGetSampleTableAtom(ci_, &reader) == kErrNone && MediaEnable(ci_, true) == kErrNone;
    }
    ~TrackHandler() {
        if (ci_) CloseComponent(ci_);
    }
    bool ok() const { return ok_; }
    ComponentInstance ci() const { return ci_; }

  private:
    ComponentInstance ci_ = nullptr;
    bool ok_ = false;
};

enum class ReadCall { kBuffer, kHandle, kGetSample };
const char* Name(ReadCall c) {
    switch (c) {
        case ReadCall::kBuffer:
            return "MediaGetSampleB";
        case ReadCall::kHandle:
            return "MediaGetSampleBAsHandle";
        default:
            return "MediaGetSample";
    }
}

// Reads the samples decoding in [start, end) with one of the read calls, appending their bytes.
::testing::AssertionResult ReadSpan(ComponentInstance mh, ReadCall call, SInt64 start, SInt64 end,
                                    size_t expectedSize, std::string* bytes) {
    SInt64 t = start;
    while (t < end) {
        SInt32 sample = 0;
        TimeValue64 sampleTime = 0, duration = 0;
        if (VYStatus err =
                static_cast<VYStatus>(MediaMediaDecodeTimeToSampleNum(mh, &t, &sample, &sampleTime, &duration)))
            return ::testing::AssertionFailure() << "no sample at " << t << ": " << err;
        if (duration <= 0) return ::testing::AssertionFailure() << "duration " << duration;
        const SInt32 wanted = static_cast<SInt32>((end - t + duration - 1) / duration);
        SInt64 size = 0;
        SInt32 count = 0;
        TimeValue64 first = -1;
        VYStatus err = kErrNone;
        switch (call) {
            case ReadCall::kBuffer: {
                std::string buffer(expectedSize - std::min(expectedSize, bytes->size()), '\0');
                err = static_cast<VYStatus>(MediaGetSampleB(mh, &t, &first, nullptr, nullptr, buffer.data(),
                                                         static_cast<SInt64>(buffer.size()), &size, wanted,
                                                         &count, nullptr, nullptr, nullptr));
                if (err == kErrNone) bytes->append(buffer.data(), static_cast<size_t>(size));
                break;
            }
            case ReadCall::kHandle: {
                Handle h = NewHandle(0);
                err =
                    static_cast<VYStatus>(MediaGetSampleBAsHandle(mh, &t, &first, nullptr, nullptr, h, 0, &size,
                                                               wanted, &count, nullptr, nullptr, nullptr));
                if (err == kErrNone) {
                    if (GetHandleSize(h) != size)
                        return ::testing::AssertionFailure()
                               << "handle " << GetHandleSize(h) << " for " << size;
                    bytes->append(*h, static_cast<size_t>(size));
                }
                DisposeHandle(h);
                break;
            }
            case ReadCall::kGetSample: {
                Handle h = NewHandle(0);
                SInt32 size32 = 0;
                TimeValue first32 = -1;
                err =
                    static_cast<VYStatus>(MediaGetSample(mh, h, 0, &size32, static_cast<TimeValue>(t), &first32,
                                                      nullptr, nullptr, nullptr, wanted, &count, nullptr));
                size = size32;
                first = first32;
                if (err == kErrNone) bytes->append(*h, static_cast<size_t>(size));
                DisposeHandle(h);
                break;
            }
        }
        if (err) return ::testing::AssertionFailure() << Name(call) << " at " << t << ": " << err;
        if (first != t) return ::testing::AssertionFailure() << "first sample time " << first << " for " << t;
        if (count < 1 || count > wanted || size <= 0)
            return ::testing::AssertionFailure() << count << " samples, " << size << " bytes";
        t += static_cast<SInt64>(count) * duration;
    }
    return ::testing::AssertionSuccess();
}

struct FixtureCase {
    const char* name;
};

class RetrievalFixture : public ::testing::TestWithParam<FixtureCase> {
  protected:
    void SetUp() override { ASSERT_EQ(kErrNone, VistrelInitialize()); }
};

TEST_P(RetrievalFixture, EverySampleHasFfprobesMd5) {
    const std::string name = GetParam().name;
    const std::string path = kMovies + name;
    const Bytes file = ReadMovieBytes(path);
    ASSERT_FALSE(file.empty());
    const std::vector<StblLocation> tracks = FindStblAtoms(file);
    ASSERT_FALSE(tracks.empty());
    const JsonValue packets =
        ReadJsonFile(kMovies + name.substr(0, name.rfind('.')) + ".packets.json")["packets"];
    ASSERT_GT(packets.size(), 0u);

    size_t compared = 0;
    for (size_t track = 0; track < tracks.size(); ++track) {
        SCOPED_TRACE("track " + std::to_string(track + 1));
        TrackHandler handler(path, tracks[track], 600);
        ASSERT_TRUE(handler.ok());
        UInt8 hasOffsets = 0;
        ASSERT_EQ(MediaSTGetTimeBoundaries(handler.ci(), &hasOffsets, nullptr, nullptr, nullptr), kErrNone);
        for (size_t i = 0; i < packets.size(); ++i) {
            const JsonValue& p = packets[i];
            if (static_cast<size_t>(p["stream_index"].asInt()) != track) continue;
            const SInt64 dts = p["dts"].asInt();
            const SInt64 end = dts + p["duration"].asInt();
            const size_t size = static_cast<size_t>(p["size"].asInt());
            const std::string md5 = p["data_hash"].asString().substr(4);  // "MD5:..."
            std::vector<ReadCall> calls = {ReadCall::kBuffer, ReadCall::kHandle};
            // The 32-bit call answers only media without display offsets, at 32-bit times.
            if (!hasOffsets && end <= 0x7FFFFFFF) calls.push_back(ReadCall::kGetSample);
            for (ReadCall call : calls) {
                std::string bytes;
                ASSERT_TRUE(ReadSpan(handler.ci(), call, dts, end, size, &bytes))
                    << Name(call) << ", packet " << i;
                ASSERT_EQ(bytes.size(), size) << Name(call) << ", packet " << i;
                EXPECT_EQ(MD5::Hex(bytes.data(), bytes.size()), md5) << Name(call) << ", packet " << i;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 0u);
}

INSTANTIATE_TEST_SUITE_P(Movies, RetrievalFixture,
                         ::testing::Values(FixtureCase{"avc_aac.mov"}, FixtureCase{"avc_aac_faststart.mp4"},
                                           FixtureCase{"avc_aac_noedit.mp4"},
                                           FixtureCase{"avc_aac_offset.mov"}, FixtureCase{"multidesc.mov"},
                                           FixtureCase{"pcm.mov"}, FixtureCase{"sample.mov"},
                                           FixtureCase{"v1_times.mov"}),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             std::string s = info.param.name;
                             for (char& c : s)
                                 if (c == '.') c = '_';
                             return s;
                         });

}  // namespace
