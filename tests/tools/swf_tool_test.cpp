// `vistrel swf`: an ffmpeg-made movie's header and tags against what ffprobe reports of the same
// file (frame size, rate, the video and audio packets as DefineBitsJPEG2 and SoundStreamBlock
// tags), the frame count ffmpeg leaves 0 and its patched copy, the JSON form, a DefineSound decoded
// to a WAVE file read back by ffmpeg against mpg123's decode, the refusals in words, and the frames
// played (frames loaded after each push and the DoAction blocks of each frame as movies.txt has them
// from yaswfp's tags), and the display's objects of each frame and the dictionary as placements.txt
// and dictionary.txt have them from yaswfp's tags.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tests/flash/swf/movie_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Returns a bare path; callers put it through ShellQuoted before it enters a command line. It
// takes a C string, so a path built as std::string is passed with c_str().
std::string Data(const char* rel) { return std::string(VISTREL_TEST_DATA "/flash/") + rel; }

// The search resumes one character after each match, so overlapping matches count: "aa" in "aaa"
// gives 2. Callers put spaces around a tag name so that it matches only as a whole word of the
// listing, " DefineBitsJPEG2 " and not a longer name.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every expected number after the header check comes from ffprobe at run time, so the tool's tag
// listing is held against a second reader of the same file and not against constants.
TEST(SwfTool, HeaderAndTagsAgreeWithFfprobe) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    const std::string av = Data("swf/av.swf");
    const ToolRun run = RunVistrel("swf " + ShellQuoted(av) + " --tags");
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("signature FWS\nversion 4\n"), std::string::npos) << run.out;
    // The frame rectangle is in twips, 20 to a pixel: 3200 by 2400 is 160 by 120 pixels. That is
    // why ffprobe's width and height are multiplied by 20 below.
    EXPECT_NE(run.out.find("frame 0 3200 0 2400\nrate 12.0000\nframes 0\n"), std::string::npos) << run.out;
    // The compact writer with p=0 and nk=1 leaves bare values parted by "|", which is the layout
    // the sscanf below reads. nb_read_packets is filled only because -count_packets makes ffprobe
    // read the whole stream.
    const ToolRun video = RunCommand("ffprobe -v error -select_streams v -count_packets -show_entries "
                                     "stream=width,height,r_frame_rate,nb_read_packets -of compact=p=0:nk=1 " +
                                     ShellQuoted(av));
    ASSERT_EQ(video.status, 0);
    int w = 0, h = 0, num = 0, den = 0, packets = 0;
    // All five fields must convert before the test goes on: a short read would leave den at 0, and
    // the rate check divides by it.
    ASSERT_EQ(5, std::sscanf(video.out.c_str(), "%d|%d|%d/%d|%d", &w, &h, &num, &den, &packets)) << video.out;
    EXPECT_EQ(3200, w * 20);
    EXPECT_EQ(2400, h * 20);
    EXPECT_EQ(12, num / den);
    // Each video packet became one JPEG tag and one displayed frame, so both counts must equal the
    // packet count.
    EXPECT_EQ(static_cast<size_t>(packets), Count(run.out, " DefineBitsJPEG2 "));
    EXPECT_EQ(static_cast<size_t>(packets), Count(run.out, " ShowFrame "));
    const ToolRun audio = RunCommand("ffprobe -v error -select_streams a -count_packets -show_entries "
                                     "stream=sample_rate,nb_read_packets -of compact=p=0:nk=1 " + ShellQuoted(av));
    int rate = 0, blocks = 0;
    ASSERT_EQ(2, std::sscanf(audio.out.c_str(), "%d|%d", &rate, &blocks)) << audio.out;
    EXPECT_NE(run.out.find("\"coding\":\"mp3\",\"rate\":" + std::to_string(rate)), std::string::npos);
    // Blocks and audio packets need not pair up, since one SoundStreamBlock can carry several MP3
    // frames. The packet count is therefore only an upper bound, with at least one block required.
    EXPECT_GE(Count(run.out, " SoundStreamBlock "), 1u);
    EXPECT_LE(Count(run.out, " SoundStreamBlock "), static_cast<size_t>(blocks));
    EXPECT_EQ(1u, Count(run.out, " End 0"));

    // In the patched copy the header's frame count is filled in, so it must equal the video
    // packets counted above. The comma at the end of the expected text stops a longer number with
    // the same first digits from matching.
    const ToolRun patched = RunVistrel("swf " + ShellQuoted(Data("swf/av-frames.swf")) + " --json");
    ASSERT_EQ(patched.status, 0);
    EXPECT_NE(patched.out.find("\"frameCount\":" + std::to_string(packets) + ","), std::string::npos) << patched.out;
    // Offset 20 is where the first tag starts: 8 bytes of signature, version and length, 8 of
    // frame rectangle, 2 of rate and 2 of frame count.
    EXPECT_NE(patched.out.find("{\"offset\":20,\"code\":2,\"name\":\"DefineShape\",\"length\":33,\"long\":false,\"id\":1,"
                               "\"bounds\":[0,160,0,120]}"),
              std::string::npos);
}

// The kit's movie of buttons, clip actions and actions: every tag where the kit wrote it, the
// sound-info record decoded, and the JSON well formed (python3's json module reads it).
TEST(SwfTool, KitMovieTagsAndJson) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    const std::string kit = Data("swf/kit-actions.swf");
    const ToolRun run = RunVistrel("swf " + ShellQuoted(kit) + " --tags");
    ASSERT_EQ(run.status, 0);
    // A line reads offset, code, name, body length, then decoded fields. The offsets chain: 21 + 2
    // bytes of header + 35 of body = 58, the next tag. PlaceObject2's 64 bytes do not fit the
    // short header's 6-bit length, so its header takes 6 bytes and 127 + 6 + 64 = 197. Matrix
    // scales are 16.16 fixed point, so 131072 is a scale of 2.
    for (const char* line : {"21 2 DefineShape 35 id=1 bounds=[0,200,0,200]\n", "58 7 DefineButton 11 id=2\n",
                             "71 34 DefineButton2 54 id=3\n",
                             "127 26 PlaceObject2 64 long flags=166 depth=1 id=3 matrix=[131072,0,0,131072,0,0] name=\"btn\"\n",
                             "197 39 DefineSprite 16 id=4 frames=1\n",
                             "578 15 StartSound 26 id=9 info={\"sync\":0,\"in\":100,\"loops\":2,\"envelope\":[[0,32768,0],[44100,0,32768]]}\n",
                             "606 57 ImportAssets 14 url=\"lib.swf\" assets=[[5,\"x\"]]\n", "624 0 End 0\n"}) {
        // The newline that ends each expected line is part of the match, so an extra field printed
        // after the known ones fails too.
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
    // The definitions movie: every bitmap in the long header form, the text tags' matrices.
    const ToolRun defs = RunVistrel("swf " + ShellQuoted(Data("swf/kit-definitions.swf")) + " --tags");
    ASSERT_EQ(defs.status, 0);
    // "long" reports the header form found in the file, not one worked out from the length: the
    // 29-byte DefineBitsLossless would fit a short header but has the long one, and 1761 + 6 + 29
    // = 1796 is where the next tag starts.
    for (const char* line : {"29 6 DefineBits 481 long id=1\n", "1003 35 DefineBitsJPEG3 752 long id=3\n",
                             "1761 20 DefineBitsLossless 29 long id=4\n", "1796 36 DefineBitsLossless2 31 long id=5\n",
                             "1922 33 DefineText2 28 id=9 bounds=[0,1000,0,400] matrix=[65536,0,0,65536,5,5]\n",
                             "1952 37 DefineEditText 38 id=10 bounds=[0,2000,0,400]\n", "2031 0 End 0\n"}) {
        EXPECT_NE(defs.out.find(line), std::string::npos) << line << defs.out;
    }
    const ToolRun shapes = RunVistrel("swf " + ShellQuoted(Data("swf/kit-shapes.swf")) + " --tags");
    ASSERT_EQ(shapes.status, 0);
    // The same chain holds for the three shape versions: 21 + 2 + 52 = 75 and 75 + 2 + 57 = 134.
    for (const char* line : {"21 2 DefineShape 52 id=1 bounds=[0,200,0,200]\n",
                             "75 22 DefineShape2 57 id=2 bounds=[-400,400,-400,400]\n",
                             "134 32 DefineShape3 59 id=3 bounds=[0,400,0,400]\n", "197 0 End 0\n"}) {
        EXPECT_NE(shapes.out.find(line), std::string::npos) << line << shapes.out;
    }
    // json.load raises on malformed input and then nothing is printed, so the one comparison below
    // covers both syntax and content. The script prints the number of tags, 11, and the position
    // of the second envelope point of tag 7, the StartSound listed above with 44100.
    const ToolRun json = RunCommand(VistrelToolPath() + " swf " + ShellQuoted(kit) +
                                    " --json | python3 -c 'import json, sys; d = json.load(sys.stdin); "
                                    "print(len(d[\"tags\"]), d[\"tags\"][7][\"info\"][\"envelope\"][1][0])'");
    EXPECT_EQ("11 44100\n", json.out);
}

TEST(SwfTool, SoundToWaveEqualsMpg123) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // The process id in the name keeps test processes that run at the same time from writing over
    // each other's file.
    const std::string wav = "/tmp/swf_tool_" + std::to_string(getpid()) + ".wav";
    const ToolRun run = RunVistrel("swf " + ShellQuoted(Data("sound/mp3-mono.swf")) + " --sound 1 --wav " + ShellQuoted(wav));
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("rate 22050\nchannels 1\nbits 16\n"), std::string::npos) << run.out;
    // Raw s16le output has no header, so the bytes are samples alone and can be compared directly.
    // The WAVE file is deleted before the status is checked, so a failed decode does not leave it
    // behind.
    const ToolRun back = RunCommand("ffmpeg -v error -i " + ShellQuoted(wav) + " -f s16le -");
    unlink(wav.c_str());
    ASSERT_EQ(back.status, 0);
    const ToolRun ref = RunCommand("cat " + ShellQuoted(Data("sound/mp3-mono.s16")));
    // The sound's seek count (1105 frames) is skipped.
    ASSERT_GE(ref.out.size(), 1105u * 2 + back.out.size());
    // One frame of 16-bit mono is 2 bytes, so the comparison starts 2210 bytes into the reference
    // and runs for the length of the WAVE's samples; the size check above keeps substr within
    // range. EXPECT_TRUE on the comparison keeps a mismatch from printing the raw samples.
    EXPECT_TRUE(back.out == ref.out.substr(1105 * 2, back.out.size()));
}

// The movie's sound mixed by the engine into a virtual device: av.swf's MP3 stream, read back by
// ffmpeg, equals the model over mpg123's decode of its blocks (tests/data/flash/make_sound_tables.py),
// in 16-bit and float samples, whole or for a duration.
TEST(SwfTool, MovieSoundToWaveEqualsTheModelOverMpg123) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const ToolRun ref = RunCommand("cat " + ShellQuoted(Data("sound/mix-av-stream.s16")));
    ASSERT_FALSE(ref.out.empty());
    const std::string wav = "/tmp/swf_tool_mix_" + std::to_string(getpid()) + ".wav";
    struct Case {
        const char* options;
        const char* readBack;
        size_t frames;  // 0: until the movie and its sound end
    };
    // The float file is also read back as s16le: ffmpeg converts its samples to 16 bits, so one
    // reference serves all three cases. Half a second at 44100 Hz is the 22050 frames of the last
    // case.
    for (const Case& c : {Case{"", "-f s16le", 0}, Case{" --float", "-f s16le", 0}, Case{" --duration 0.5", "-f s16le", 22050}}) {
        SCOPED_TRACE(c.options);
        const ToolRun run = RunVistrel("swf " + ShellQuoted(Data("swf/av.swf")) + " --wav " + ShellQuoted(wav) + c.options);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("rate 44100\nchannels 2\n"), std::string::npos) << run.out;
        const ToolRun back = RunCommand("ffmpeg -v error -i " + ShellQuoted(wav) + " " + c.readBack + " -");
        // The cases share one path, so the file goes after each read; otherwise a run that wrote
        // nothing could pass on the WAVE of the case before.
        unlink(wav.c_str());
        ASSERT_EQ(back.status, 0);
        if (c.frames) {
            // A frame is two 16-bit channels, 4 bytes, so a run with a duration must give exactly
            // 22050 * 4 = 88200 bytes.
            EXPECT_EQ(c.frames * 4, back.out.size());
        }
        // The stream's 21888 frames at 22.05 kHz, doubled: all of them are heard.
        ASSERT_GE(back.out.size(), c.frames ? c.frames * 4 : 21888u * 2 * 4);
        // A run without a duration may go on past the stream's 175104 bytes, but not past the
        // reference: beyond its end there would be nothing to compare with.
        ASSERT_LE(back.out.size(), ref.out.size());
        EXPECT_TRUE(back.out == ref.out.substr(0, back.out.size()));
    }
}

// Two exit codes are told apart here: 1 when the command was understood but the movie or the sound
// is refused, 2 when the options themselves do not go together.
TEST(SwfTool, RefusalsInWords) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const ToolRun notSwf = RunVistrel("swf " + ShellQuoted(Data("xml/expat_tokens.txt")), true);
    EXPECT_EQ(1, notSwf.status);
    EXPECT_NE(notSwf.out.find("not a SWF movie: -8969"), std::string::npos) << notSwf.out;
    const ToolRun noSound = RunVistrel("swf " + ShellQuoted(Data("swf/records.swf")) + " --sound 7 --wav /dev/null", true);
    EXPECT_EQ(1, noSound.status);
    EXPECT_NE(noSound.out.find("no DefineSound with id 7: -50"), std::string::npos) << noSound.out;
    // A DefineSound whose count claims 2^27 frames over 10 bytes is refused, not given a 256 MB buffer.
    const std::string hostile = "/tmp/swf_tool_hostile_" + std::to_string(getpid()) + ".swf";
    {
        // The pieces contain zero bytes, so each literal is given with its length; without it
        // std::string would stop at the first zero.
        std::string tail;
        tail += std::string("\x00\x00\x0c\x01\x00", 5);          // rectangle of 0 bits, rate 12, 1 frame
        // The first two bytes are the little-endian word 0x03BF: tag code 14 in the upper ten
        // bits, and 63 in the lower six, which says that a 4-byte length follows. That length, 17,
        // is the 7 bytes of fields and 10 of samples appended next.
        tail += std::string("\xbf\x03\x11\x00\x00\x00", 6);      // DefineSound, 17 bytes
        // The last four bytes are the count, low byte first: 0x08000000 = 134217728 frames. At 2
        // bytes each they would need 268435456 bytes, while the 10 present hold 5.
        tail += std::string("\x01\x00\x0e\x00\x00\x00\x08", 7); // id 1, 16-bit mono PCM, 2^27 frames
        tail += std::string(10, '\x55');
        tail += std::string("\x00\x00", 2);
        std::string b("FWS\x06", 4);
        // The header's length field covers the whole file with its own 8 bytes: 8 + 30 = 38,
        // written low byte first by the loop below. With a correct length the sample count is the
        // part of the movie that is wrong, so the refusal checked below is about the count.
        const uint32_t length = static_cast<uint32_t>(8 + tail.size());
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(length >> (8 * i)));
        b += tail;
        FILE* f = std::fopen(hostile.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    const ToolRun huge = RunVistrel("swf " + ShellQuoted(hostile) + " --sound 1 --wav /dev/null", true);
    unlink(hostile.c_str());
    EXPECT_EQ(1, huge.status);
    EXPECT_NE(huge.out.find("claims 134217728 frames, more than its 10 bytes hold: -8969"), std::string::npos) << huge.out;
    // --sound without --wav is a usage error, even though the movie can be read.
    const ToolRun usage = RunVistrel("swf " + ShellQuoted(Data("swf/records.swf")) + " --sound 1");
    EXPECT_EQ(2, usage.status);
}

// No frames are asked for, so the values are those present once the movie has started up. The
// single quotes keep the shell from expanding $version. The slash and _level0 forms must reach the
// same variable, and a name that is not found gets its own line without failing the run.
TEST(SwfTool, VariablesAfterStartUp) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const ToolRun run = RunVistrel("swf " + ShellQuoted(Data("swf/records.swf")) +
                                   " --get '_level0:$version' --get '/:$version' --get missing --get / --get _level1 "
                                   "--get Infinity");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out,
              "_level0:$version string ORV 5,0,30,0\n/:$version string ORV 5,0,30,0\nmissing not found\n"
              "/ movieclip _level0\n_level1 not found\nInfinity number Infinity\n");
    const ToolRun mixed = RunVistrel("swf " + ShellQuoted(Data("swf/records.swf")) + " --get x --tags");
    EXPECT_EQ(mixed.status, 2);
    const ToolRun notSwf = RunVistrel("swf " + ShellQuoted(Data("xml/expat_tokens.txt")) + " --get x", true);
    EXPECT_EQ(notSwf.status, 1);
    EXPECT_NE(notSwf.out.find("not a SWF movie: -8969"), std::string::npos) << notSwf.out;
}

// A movie over the class library (xml/xml_movie.swf, made by the kit): XML and String at work
// under --frames; --json's player block lists the library's members with their flags.
TEST(SwfTool, MoviesRunOverTheClassLibrary) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const ToolRun run = RunVistrel("swf " + ShellQuoted(Data("xml/xml_movie.swf")) +
                                   " --frames --get r --get s --get n --get c");
    ASSERT_EQ(run.status, 0) << run.out;
    // The newline in front ties "r" to the start of a line, after what --frames printed. The four
    // variables must follow one another in the order of their --get options.
    EXPECT_NE(run.out.find("\nr string b\ns string <a k=\"v\">b</a>\nn string v\nc number 4\n"), std::string::npos)
        << run.out;
    const ToolRun json = RunVistrel("swf " + ShellQuoted(Data("xml/xml_movie.swf")) + " --json");
    ASSERT_EQ(json.status, 0) << json.out;
    // In the short entries the number after the type is the member's flags, not its value: "PI
    // number 7" says nothing of pi itself.
    for (const char* member :
         {"{\"name\":\"XML\",\"type\":\"function\",\"flags\":0,", "\"prototype.parseXML function 3\"",
          "{\"name\":\"Math\",\"type\":\"object\",\"flags\":0,", "\"PI number 7\"", "\"prototype.sort function 3\"",
          "\"DELETEKEY number 7\""}) {
        EXPECT_NE(json.out.find(member), std::string::npos) << member;
    }
}

// --json's player block, read by python3's json module: a new player's timelines (level 0 on the
// display, the library on layer 15999 outside the layer list) and its construction values.
TEST(SwfTool, JsonPlayerBlockTimelinesAndConstructionValues) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    // A pipeline's status is that of its last command, so the check below sees python3's; should
    // the tool print no JSON, json.load raises and the status is not 0. The library timeline has
    // an empty version, hence the two colons together in the expected line. The object count is
    // only tested to be above 0, so it may change freely.
    const ToolRun run = RunCommand(
        VistrelToolPath() + " swf " + ShellQuoted(Data("xml/xml_movie.swf")) +
        " --json | python3 -c 'import json, sys; p = json.load(sys.stdin)[\"player\"]; "
        "print(\" \".join(\"%s:%d:%s:%s\" % (t[\"kind\"], t[\"layer\"], t[\"version\"], t[\"onDisplay\"]) "
        "for t in p[\"timelines\"])); print(p[\"assetMovies\"], len(p[\"library\"]) > 0); v = p[\"values\"]; "
        "print(\" \".join(\"%s=%g\" % (k, v[k]) for k in (\"quality\", \"autoQuality\", "
        "\"framesSinceQualityChange\", \"bestQuality\", \"scaleMode\", \"zoomRectEmpty\", \"loaded\", "
        "\"running\", \"soundBufferTime\", \"mouseState\", \"scriptStack\"))); print(v[\"objects\"] > 0)'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out,
              "level:0:ORV 5,0,30,0:True library:15999::False\n"
              "0 True\n"
              "quality=2 autoQuality=0 framesSinceQualityChange=1000 bestQuality=0 scaleMode=0 zoomRectEmpty=1 "
              "loaded=0 running=0 soundBufferTime=5 mouseState=-1 scriptStack=0\n"
              "True\n");
}

// --urls (xml/urls_movie.swf, made by the kit): each frame's requests as the host gets them, with
// their flags and targets, a refused one left out, then the root's stop as host actions 1025, 1027.
TEST(SwfTool, UrlRequestsAndRootNotificationsPerFrame) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const ToolRun run = RunVistrel("swf " + ShellQuoted(Data("xml/urls_movie.swf")) + " --frames --urls");
    ASSERT_EQ(run.status, 0) << run.out;
    std::string got;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests for a prefix. Only frame headings, requests and host actions
        // are kept, so the other lines that --frames prints do not matter here.
        if (line.rfind("frame ", 0) == 0 || line.rfind("  url ", 0) == 0 || line.rfind("  host ", 0) == 0) got += line + "\n";
    }
    // The kept lines are compared whole, so a request too many, such as the refused one, fails
    // just as a missing one does. The order within a frame counts too: requests first, then the
    // host actions.
    EXPECT_EQ("frame 0\n"
              "  url http://127.0.0.1/a window _blank post - flags 0x0 target -\n"
              "frame 1\n"
              "  url data.xml window - post - flags 0xc0 target object\n"
              "  url http://127.0.0.1/form?x=1&v=a+b&xml= window w post - flags 0x1 target -\n"
              "  host 1025 0 performed\n"
              "  host 1027 100 performed\n",
              got);
    // --urls is accepted only together with --frames.
    EXPECT_EQ(RunVistrel("swf " + ShellQuoted(Data("xml/urls_movie.swf")) + " --urls", true).status, 2);
}

TEST(SwfTool, FramesPlayedAsTheTagsSay) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    const auto truths = flash::testing::ReadMovieTruths();
    for (const char* name : {"frames.swf", "av.swf"}) {
        const flash::testing::MovieTruth& t = flash::testing::TruthOf(truths, name);
        // The same frames must come out however the file is cut up. Pushes of 37 bytes end in the
        // middle of tags, so the player has to wait for the rest of a tag before it uses it.
        for (int feed : {2048, 37}) {
            const ToolRun run = RunVistrel("swf " + ShellQuoted(Data((std::string("swf/") + name).c_str())) +
                                           " --frames --feed " + std::to_string(feed) + " --get '_level0:$version'");
            ASSERT_EQ(run.status, 0) << run.out;
            std::string want;
            // Builds one line for each push, the last one cut to the file's length: 100 bytes fed
            // by 37 would give 37, 74 and 100. When the length is a multiple of the feed, the loop
            // stops at that push and expects no empty one after it.
            for (long at = feed;; at += feed) {
                const long present = at < static_cast<long>(t.length) ? at : static_cast<long>(t.length);
                want += "push " + std::to_string(present) + " loaded " + std::to_string(t.FramesLoadedAt(present)) + "\n";
                if (present == static_cast<long>(t.length)) break;
            }
            // There is one heading for each ShowFrame, with the frame's label if it has one, then
            // the byte range of each of its action blocks.
            for (size_t f = 0; f < t.showFrameEnds.size(); ++f) {
                want += "frame " + std::to_string(f);
                const auto label = t.labels.find(static_cast<int>(f));
                if (label != t.labels.end()) want += " label " + label->second;
                want += "\n";
                for (const auto& b : t.BlocksOf(static_cast<int>(f)))
                    want += "  action " + std::to_string(b.start) + " " + std::to_string(b.end) + "\n";
            }
            want += "_level0:$version string ORV 5,0,30,0\n";
            // The calls are between the frames' own lines.
            std::string got;
            // Copies the output line by line, newline included, and leaves out the display calls,
            // which the truths file does not list. Two of those calls are checked by themselves
            // further down.
            size_t at = 0;
            while (at < run.out.size()) {
                const size_t nl = run.out.find('\n', at);
                const std::string line = run.out.substr(at, nl - at + 1);
                if (line.rfind("  call ", 0) != 0) got += line;
                at = nl + 1;
            }
            EXPECT_EQ(got, want) << name << " feed " << feed;
        }
    }
    const ToolRun frames = RunVistrel("swf " + ShellQuoted(Data("swf/frames.swf")) + " --frames");
    EXPECT_NE(frames.out.find("  call SetBackgroundColor FF0080 alpha 255 priority 1\n"), std::string::npos) << frames.out;
    EXPECT_NE(frames.out.find("  call StartTimer\n  call DoActions(0) [52,66]\n"), std::string::npos) << frames.out;
    const ToolRun bad = RunVistrel("swf " + ShellQuoted(Data("xml/expat_tokens.txt")) + " --frames", true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("error state -1): -8969 (codec bad data)"), std::string::npos) << bad.out;
    // --feed has no meaning without --frames and is refused as a usage error, as is
    // --trace-actions further down.
    EXPECT_EQ(RunVistrel("swf " + ShellQuoted(Data("swf/frames.swf")) + " --feed 10", true).status, 2);
    // Each action the scripts run: timeline, offset, code and name, operands, stack depth after it.
    const ToolRun traced = RunVistrel("swf " + ShellQuoted(Data("swf/kit-actions.swf")) + " --frames --trace-actions", true);
    ASSERT_EQ(traced.status, 0) << traced.out;
    // Operands are the raw bytes in hex: 006100 is type 0, a string, "a" with its closing zero;
    // 0701000000 is type 7, the integer 1, low byte first. The offsets follow from the sizes: 221
    // + 3 bytes of code and length + 3 of operands = 227.
    EXPECT_NE(traced.out.find("_level0 221 96 Push 006100 depth 1\n_level0 227 96 Push 0701000000 depth 2\n"),
              std::string::npos) << traced.out;
    // By now "a", 1, 2 and 3 have been pushed, a depth of 4. Multiply takes two values and leaves
    // one, so the depth printed after it is 3. It has no operands, which the listing shows as "-".
    EXPECT_NE(traced.out.find("_level0 251 0C Multiply - depth 3\n"), std::string::npos) << traced.out;
    EXPECT_EQ(RunVistrel("swf " + ShellQuoted(Data("swf/frames.swf")) + " --trace-actions", true).status, 2);
    // The frame scripts ran: a = 1 + 2 * 3.
    const ToolRun got = RunVistrel("swf " + ShellQuoted(Data("swf/kit-actions.swf")) + " --frames --get a");
    EXPECT_NE(got.out.find("\na number 7\n"), std::string::npos) << got.out;
    // A push size of 0 is refused: pushes of no bytes would never reach the end of the file.
    EXPECT_EQ(RunVistrel("swf " + ShellQuoted(Data("swf/frames.swf")) + " --frames --feed 0", true).status, 2);
    EXPECT_EQ(RunVistrel("swf " + ShellQuoted(Data("swf/frames.swf")) + " --frames --tags", true).status, 2);
}

// The objects of every frame as placements.txt's replay of yaswfp's placement tags lists them;
// one frame alone reached by a seek; the dictionary's ids, kinds, codes and bounds.
TEST(SwfTool, DisplayAndDictionaryAsYaswfpsTagsSay) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    std::ifstream in(Data("swf/placements.txt"));
    std::map<std::string, std::string> expected;  // movie -> the tool's --display output
    std::map<std::string, std::map<int, std::string>> byFrame;
    std::string line, movie;
    int frame = -1;
    // The truth file is read as a running state: a movie line sets the movie and a frame line the
    // frame that the depth lines after them belong to. Each line goes both into the whole movie's
    // text and into its own frame's, so the two expectations cannot differ. Depth lines get the
    // two spaces by which the tool indents objects under their frame.
    while (std::getline(in, line)) {
        if (line.rfind("movie ", 0) == 0) {
            movie = line.substr(6);
        } else if (line.rfind("frame ", 0) == 0) {
            frame = std::stoi(line.substr(6));
            expected[movie] += line + "\n";
            byFrame[movie][frame] += line + "\n";
        } else if (line.rfind("depth ", 0) == 0) {
            expected[movie] += "  " + line + "\n";
            byFrame[movie][frame] += "  " + line + "\n";
        }
    }
    // Without this check an unreadable truth file would leave the map empty, the loop below would
    // not run, and the comparison would pass without having compared anything.
    ASSERT_EQ(expected.size(), 2u);
    for (const auto& [name, text] : expected) {
        const std::string file = ShellQuoted(Data(("swf/" + name).c_str()));
        const ToolRun run = RunVistrel("swf " + file + " --display");
        ASSERT_EQ(run.status, 0) << name << run.out;
        EXPECT_EQ(run.out, text) << name;
        // Each frame is asked for in a run of its own, and must show the same objects as when all
        // the frames before it were played and printed.
        for (int f : {3, 1}) {
            const ToolRun one = RunVistrel("swf " + file + " --display --frame " + std::to_string(f));
            ASSERT_EQ(one.status, 0) << name;
            EXPECT_EQ(one.out, byFrame[name][f]) << name << " frame " << f;
        }
    }
    // The dictionary of kit-dictionary.swf: its char lines (all defined in frame 0).
    std::ifstream din(Data("swf/dictionary.txt"));
    std::string want;
    bool inMovie = false;
    while (std::getline(din, line)) {
        // The file holds the characters of several movies, so the flag is set anew at each movie
        // line and only those under kit-dictionary.swf are taken.
        if (line.rfind("movie ", 0) == 0) inMovie = line == "movie kit-dictionary.swf";
        if (!inMovie || line.rfind("char ", 0) != 0) continue;
        std::istringstream f(line);
        std::string w, b0;
        int fr, id, kind, code;
        f >> w >> fr >> id >> kind >> code >> b0;
        std::string bounds = b0;
        // Bounds are either the single word "empty" or four numbers, so the other three are read
        // only when the first is not that word. They stay text and are joined again with single
        // spaces, as the tool prints them.
        if (b0 != "empty") {
            std::string b1, b2, b3;
            f >> b1 >> b2 >> b3;
            bounds = b0 + " " + b1 + " " + b2 + " " + b3;
        }
        want += "char " + std::to_string(id) + " kind " + std::to_string(kind) + " code " + std::to_string(code) +
                " bounds " + bounds;
        // The export names are not among the fields read from the truth file, so those of
        // characters 1 and 7 are written out here.
        if (id == 1) want += " export square";
        if (id == 7) want += " export clip";
        want += "\n";
    }
    const ToolRun dict = RunVistrel("swf " + ShellQuoted(Data("swf/kit-dictionary.swf")) + " --display --frame 0 --dictionary");
    ASSERT_EQ(dict.status, 0) << dict.out;
    // The entry with id 65534 comes after the movie's own characters and is added by hand. Since
    // the whole output is compared, another entry or a changed order fails.
    EXPECT_EQ(dict.out, "frame 0\n" + want + "char 65534 kind 98 code 0 bounds empty\n");
    // Refusals: a frame past the last, and options without --display.
    const ToolRun past = RunVistrel("swf " + ShellQuoted(Data("swf/kit-placement.swf")) + " --display --frame 6", true);
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.out.find("no frame 6 (its last is 5)"), std::string::npos) << past.out;
    EXPECT_EQ(RunVistrel("swf " + ShellQuoted(Data("swf/kit-placement.swf")) + " --dictionary", true).status, 2);
    EXPECT_EQ(RunVistrel("swf " + ShellQuoted(Data("swf/kit-placement.swf")) + " --display --frames", true).status, 2);
}

// --bitmap writes the bitmap reader's pixels as stored: a DefineBitsLossless2 of 32-bit pixels
// equals what ffmpeg's swf demuxer decodes of it, and a format-3 bitmap's colour table follows its
// pixels; --shape prints the shape reader's tables and records, points as yaswfp sums them.
TEST(SwfTool, BitmapPixelsAndShapeRecords) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built");
    ScopedTempDir dir;
    // Opened in binary mode so that pixel bytes come back unchanged, zeros and line ends included.
    auto slurp = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    const std::string out = dir.Join("l5a.raw");
    ToolRun run = RunVistrel("swf " + ShellQuoted(Data("swf/bitmaps/l5a.swf")) + " --bitmap 1 --out " + ShellQuoted(out));
    ASSERT_EQ(run.status, 0);
    // A row is 7 pixels of 4 bytes, 28, with no padding needed, which is why the file can be
    // compared with ffmpeg's output byte for byte.
    EXPECT_EQ(run.out, "bitmap 1\nformat 5\nsize 7 3\nrowbytes 28\ntransparent 1\ncolors 0\n");
    EXPECT_EQ(slurp(out), slurp(Data("swf/bitmaps/l5a.ffmpeg")));
    const std::string table = dir.Join("l3.raw");
    run = RunVistrel("swf " + ShellQuoted(Data("swf/bitmaps/l3-2.swf")) + " --bitmap 1 --out " + ShellQuoted(table));
    ASSERT_EQ(run.status, 0);
    // Here a pixel is one byte, an index into the colour table, and rows are padded to a multiple
    // of 4: 7 pixels take 8 bytes.
    EXPECT_NE(run.out.find("format 3\nsize 7 4\nrowbytes 8\ntransparent 0\ncolors 2\n"), std::string::npos) << run.out;
    const std::string bytes = slurp(table);
    const std::string ff = slurp(Data("swf/bitmaps/l3-2.ffmpeg"));
    // Four rows of 8 bytes, then two colours of 4. The size must hold before the loop below
    // indexes into the bytes.
    ASSERT_EQ(bytes.size(), 32u + 8u);
    // The table starts at 32 in the tool's file but at 28 in ffmpeg's, whose 4 rows of 7 are not
    // padded. For the second colour, bytes 36, 37 and 38 are compared with ffmpeg's 34, 33 and 32.
    for (int i = 0; i < 2; ++i) {  // red, green, blue against ffmpeg's B, G, R words
        EXPECT_EQ(bytes[32 + 4 * i], ff[28 + 4 * i + 2]);
        EXPECT_EQ(bytes[32 + 4 * i + 1], ff[28 + 4 * i + 1]);
        EXPECT_EQ(bytes[32 + 4 * i + 2], ff[28 + 4 * i]);
        // char may be signed, in which case the byte 0xFF would compare as -1; the cast makes it
        // 255.
        EXPECT_EQ(static_cast<uint8_t>(bytes[32 + 4 * i + 3]), 255);
    }
    // An id the movie does not define is a failure of the run, status 1, while --bitmap without
    // --out below is a usage error, status 2.
    run = RunVistrel("swf " + ShellQuoted(Data("swf/bitmaps/l3-2.swf")) + " --bitmap 9 --out " + ShellQuoted(table));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(RunVistrel("swf " + ShellQuoted(Data("swf/bitmaps/l3-2.swf")) + " --bitmap 1").status, 2);

    run = RunVistrel("swf " + ShellQuoted(Data("swf/shapes/shapes.swf")) + " --shape 2");
    ASSERT_EQ(run.status, 0);
    // Points are absolute, and each edge prints three: start, middle and end. For a straight line
    // the middle is the midpoint without its fraction: from 210 130 to 173 191 it is 191 160. For
    // a curve it is the control point. The curve starts at 173 191, where the line before it
    // ended, so a wrong running sum shows up in the edges that follow.
    for (const char* line : {"fill 1 solid 255 0 0 255\n", "fill 3 bitmap 64 98304 16384 -8192 32768 -30 40\n",
                             "fill 4 solid 255 0 0 255\n", "line 2 65535 7 8 9 255\n", "move 10 -20\n",
                             "line 210 130 191 160 173 191\n", "curve 173 191 183 201 173 391\n", "style 4 0 2\n",
                             "line -498 398 -598 248 -698 98\nend\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
}

}  // namespace
