// ADPCM sound in movies made by ffmpeg: the sound description's stream format and cookie, the
// packets ffprobe lists, and the audio converter (through the sound decompressor) give what
// ffmpeg decodes the same movie to.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/sound/audio_converter.h"
#include "host/sound/sound_description.h"
#include "tests/support/requirements.h"
#include "tests/support/sound_records.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// The packets are cut from the file at the positions ffprobe lists, so the stream description and
// cookie are the only things taken from the movie toolbox, and a mismatch points at those or at
// the decoding.
TEST(SoundMovies, AdpcmTracksDecodeThroughTheConverterAsFfmpegDecodesThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    ScopedTempDir dir;
    struct Case {
        const char* codec;
        const char* options;
        int tolerance;  // in 16-bit steps: ffmpeg sums the IMA step another way
    };
    for (const Case c : {Case{"adpcm_ms", "-ac 2 -block_size 512", 0},
                         Case{"adpcm_ms", "-ac 1 -block_size 256", 0}, Case{"adpcm_ima_wav", "-ac 2", 32}}) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.options);
        const std::string mov = dir.Join("s.mov");
        // Two tones with a peak of at most 0.8 + 0.19 = 0.99, so the signal stays below full
        // scale. Error text is merged into the output so that a failed run can show it.
        const ToolRun made = RunCommand(
            "ffmpeg -v error -y -nostdin -threads 1 -f lavfi -i "
            "'aevalsrc=0.8*sin(2*PI*440*t)+0.19*sin(2*PI*3000*t):s=11025:d=0.4' " +
            std::string(c.options) + " -c:a " + c.codec + " " + ShellQuoted(mov) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
        // Standard output is the raw float samples here, so error text is not merged into it.
        const ToolRun ref =
            RunCommand("ffmpeg -v error -nostdin -threads 1 -i " + ShellQuoted(mov) + " -f f32le -");
        ASSERT_EQ(ref.status, 0);
        const ToolRun packets = RunCommand(
            "ffprobe -v error -select_streams a:0 -show_entries packet=pos,size -of "
            "csv=p=0 " +
            ShellQuoted(mov));
        ASSERT_EQ(packets.status, 0);
        Movie movie = nullptr;
        ASSERT_EQ(VYNewMovieFromPath(&movie, mov.c_str(), 0), kErrNone);
        Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
        Handle desc = NewHandle(0);
        GetMediaSampleDescription(media, 1, desc);
        AudioStreamBasicDescription in{};
        ASSERT_EQ(VYSoundDescriptionGetProperty(desc, kSoundDescriptionPropertyClass,
                                                kVYSoundDescDecodeStreamDescription,
                                                sizeof in, &in, nullptr),
                  kErrNone);
        // The cookie varies in length, so its size is asked first and the buffer made to fit.
        UInt32 cookieSize = 0;
        ASSERT_EQ(
            VYSoundDescriptionGetPropertyInfo(desc, kSoundDescriptionPropertyClass,
                                              kVYSoundDescCodecMagicCookie, &cookieSize, nullptr),
            kErrNone);
        std::vector<UInt8> cookie(cookieSize);
        ASSERT_EQ(VYSoundDescriptionGetProperty(desc, kSoundDescriptionPropertyClass,
                                                kVYSoundDescCodecMagicCookie, cookieSize,
                                                cookie.data(), nullptr),
                  kErrNone);
        // The stream format and cookie have been copied into locals, so neither the description
        // nor the movie is needed any more.
        DisposeHandle(desc);
        DisposeMovie(movie);
        ASSERT_GT(cookie.size(), 16u);
        // The packets, one after another, as a client reading the track hands them.
        const std::vector<UInt8> file = ReadBinaryFile(mov);
        std::vector<UInt8> data;
        size_t at = 0;
        while (at < packets.out.size()) {
            size_t size = 0, pos = 0;
            // ffprobe prints fields in its own order, size before pos, whatever order the command
            // asked for. A line that does not parse, or a packet reaching past the end of the
            // file, adds nothing.
            if (std::sscanf(packets.out.c_str() + at, "%zu,%zu", &size, &pos) == 2 &&
                pos + size <= file.size())
                data.insert(data.end(), file.begin() + pos, file.begin() + pos + size);
            at = packets.out.find('\n', at);
            if (at == std::string::npos) break;
            ++at;
        }
        // The feed below hands out whole packets, so a remainder here would never reach the
        // converter.
        ASSERT_EQ(data.size() % in.mBytesPerPacket, 0u);
        AudioStreamBasicDescription out{};
        out.mSampleRate = in.mSampleRate;
        out.mFormatID = kSonorelFormatLinearPCM;
        out.mFormatFlags = kSonorelFormatFlagsCanonical;
        out.mChannelsPerFrame = in.mChannelsPerFrame;
        out.mBitsPerChannel = 32;
        out.mFramesPerPacket = 1;
        out.mBytesPerFrame = out.mBytesPerPacket = 4 * in.mChannelsPerFrame;
        SonorelConverterRef conv = nullptr;
        ASSERT_EQ(AudioConverterNew(&in, &out, &conv), kErrNone);
        // The cookie goes in before any data is converted, since it carries the block parameters
        // the decompressor needs.
        ASSERT_EQ(AudioConverterSetProperty(conv, kSonorelConverterDecompressionMagicCookie,
                                            static_cast<UInt32>(cookie.size()), cookie.data()),
                  kErrNone);
        struct Feed {
            const std::vector<UInt8>* data;
            UInt32 packetBytes;
            size_t next = 0;
            static VYStatus Proc(SonorelConverterRef, UInt32* n, AudioBufferList* list,
                                 SonorelStreamPacketDescription** d, void* user) {
                auto* f = static_cast<Feed*>(user);
                const size_t left = (f->data->size() - f->next) / f->packetBytes;
                // Gives at least one packet even when asked for none, but no more than are left.
                // At the end this is zero, and zero packets with no error tells the converter that
                // the input is over.
                const size_t give = std::min<size_t>(std::max<UInt32>(*n, 1), left);
                // Points into the packet data without copying, so that vector must outlive the
                // conversion.
                list->mBuffers[0].mData = const_cast<UInt8*>(f->data->data()) + f->next;
                list->mBuffers[0].mDataByteSize = static_cast<UInt32>(give * f->packetBytes);
                // No packet descriptions are needed, as the packets have one constant size.
                if (d) *d = nullptr;
                *n = static_cast<UInt32>(give);
                f->next += give * f->packetBytes;
                return kErrNone;
            }
        } feed{&data, in.mBytesPerPacket};
        const size_t frames = data.size() / in.mBytesPerPacket * in.mFramesPerPacket;
        std::vector<float> got(frames * in.mChannelsPerFrame + 64);
        AudioBufferList list{
            1, {SonorelBuffer{in.mChannelsPerFrame, static_cast<UInt32>(got.size() * 4), got.data()}}};
        // Asks for 16 frames more than the packets hold, so the converter has to reach the end of
        // the input and any surplus shows in the size check. The buffer's 64 spare floats cover
        // that, as 16 stereo frames take 32.
        UInt32 n = static_cast<UInt32>(frames + 16);
        ASSERT_EQ(AudioConverterFillComplexBuffer(conv, Feed::Proc, &feed, &n, &list, nullptr), kErrNone);
        AudioConverterDispose(conv);
        // The call has replaced n with the number of frames it made.
        got.resize(static_cast<size_t>(n) * in.mChannelsPerFrame);
        ASSERT_EQ(got.size() * 4, ref.out.size());
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            float want;
            // Copied because the tool's output is a string of bytes, with no promise of float
            // alignment.
            std::memcpy(&want, ref.out.data() + 4 * i, 4);
            // The difference is rounded to whole 16-bit steps, so a tolerance of 0 still allows
            // less than half a step. A difference of 0.001 is 32.8 steps, counts as 33 and would
            // fail the IMA limit of 32.
            worst = std::max(worst, static_cast<int>(std::abs(want - got[i]) * 32768.0f + 0.5f));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

}  // namespace
