// The QCP header reader over files laid out every way the format allows (and some it does
// not): the fields it returns, the files it refuses, and, for RIFF files, agreement with what
// ffprobe reads of the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "audio/purevoice/packet_layer.h"
#include "audio/purevoice/qcp_reader.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/files/file_manager.h"
#include "tests/support/qcp_files.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// Builds QCP files from speech packets and a layout, and checks what ParseQCPHeader makes of them.
// Parse writes the bytes to a temporary directory; ParseFile opens the file through the file
// manager, calls the reader on junk-filled outputs and gathers the results in one Parsed value.
// The tests compare that value with the layout the bytes were built from, with cleared outputs for
// a refused file, or with ffprobe's account of the same file.
struct Parsed {
    // Starts at a value other than kErrNone, so that a file that could not be written or opened
    // never passes for one that parsed.
    VYStatus err = 1;
    SoundComponentData header{};
    UInt32 packets = 0, offset = 0, size = 0;
    CompressionInfo info{};
    std::string name;
};

Parsed ParseFile(const std::string& path) {
    Parsed p;
    FSRef ref{};
    FSSpec spec{};
    // FSpOpenDF takes an FSSpec, so the path goes through an FSRef first. A failure here or in the
    // open returns p untouched, with err still 1.
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != kErrNone ||
        FSMakeFSSpecFromRef(&ref, &spec) != kErrNone)
        return p;
    SInt16 file = 0;
    if (FSpOpenDF(&spec, fsRdPerm, &file) != kErrNone) return p;
    // Outputs start dirty, so that a failure shows whether they were cleared.
    std::memset(&p.header, 0xAB, sizeof p.header);
    p.packets = p.offset = p.size = 0xABABABAB;
    Str255 name;
    // A Str255 keeps its length in byte 0. If the reader left this byte alone, the name would come
    // back 77 characters long, and the checks for an empty name would fail.
    name[0] = 77;
    p.err = ParseQCPHeader(file, &p.header, &p.packets, &p.offset, &p.size, &p.info, name);
    p.name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    FSClose(file);
    return p;
}

Parsed Parse(const std::string& bytes) {
    ScopedTempDir dir;
    const std::string path = dir.Join("f.qcp");
    // A failed write returns a default Parsed, whose err of 1 stops the calling test at its status
    // check.
    if (!WriteFileBytes(path, bytes)) return {};
    return ParseFile(path);
}

// The sum of the packet sizes, which is the number of data bytes the reader should report whatever
// the packet count says.
size_t Bytes(const std::vector<pvtest::Packet>& packets) {
    size_t n = 0;
    for (const auto& p : packets)
        n += p.size();
    return n;
}

TEST(QcpReader, LayoutsItReads) {
    const std::vector<pvtest::Packet> variable = SpeechPackets(40);
    // The packets for the fixed-rate cases. With no packet count in the file, the reader has to
    // divide the data size by 35 and arrive at 30.
    const std::vector<pvtest::Packet> full = SpeechPackets(30, 0, true);
    // One case reads these variable packets as fixed rate. The expected count is then this sum
    // divided by 35, rounded down, and not the 40 packets really there.
    const size_t vbytes = Bytes(variable);
    struct Case {
        const char* what;
        const std::vector<pvtest::Packet>* packets;
        QcpLayout layout;
        OSType format;
        UInt32 packetCount;
    };
    // Applies one change to a default layout and returns it, so that each case spells out just
    // what sets it apart.
    auto layout = [](auto f) {
        QcpLayout l;
        f(l);
        return l;
    };
    const Case cases[] = {
        {"RIFF variable", &variable, {}, kPVFormatQclp, 40},
        {"RIFX variable", &variable, layout([](QcpLayout& l) { l.rifx = true; }), kPVFormatQclp, 40},
        {"data first", &variable, layout([](QcpLayout& l) {
             // The data comes before the chunks that say how to count it, so the reader must
             // remember where it was and work out format and count after the last chunk.
             l.order = {"data", "vrat", "fmt "};
         }),
         kPVFormatQclp, 40},
        {"odd chunk between, unpadded", &variable, layout([](QcpLayout& l) {
             // The chunks follow each other without a pad byte. A reader that rounded an odd size
             // up to even would look for the next chunk one byte late.
             l.order = {"fmt ", "labl", "vrat", "offs", "data"};
         }),
         kPVFormatQclp, 40},
        {"RIFX odd chunk", &variable, layout([](QcpLayout& l) {
             l.rifx = true;
             l.order = {"labl", "data", "fmt ", "vrat"};
         }),
         kPVFormatQclp, 40},
        {"no vrat: fixed rate", &full, layout([](QcpLayout& l) { l.vrat = false; }), kPVFormatQclf, 30},
        {"vrat flag 0: fixed rate", &full, layout([](QcpLayout& l) {
             // With the flag at 0 the count in the same chunk must not be used: 999 is there to
             // show up if it is, while the right answer, 30, comes from the data size.
             l.vratFlag = 0;
             l.vratPackets = 999;
         }),
         kPVFormatQclf, 30},
        {"fixed rate of variable packets counts by packet size", &variable,
         layout([](QcpLayout& l) { l.vrat = false; }), kPVFormatQclf, static_cast<UInt32>(vbytes / 35)},
        {"vrat count taken as it stands", &variable, layout([](QcpLayout& l) { l.vratPackets = 12; }),
         kPVFormatQclp, 12},
        {"fmt longer than 150 bytes", &variable, layout([](QcpLayout& l) { l.fmtSize = 171; }), kPVFormatQclp,
         40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = Parse(BuildQcp(*c.packets, c.layout));
        // A fatal check leaves the whole test, so the cases after a failing one do not run.
        ASSERT_EQ(p.err, kErrNone);
        EXPECT_EQ(p.header.format, c.format);
        EXPECT_EQ(p.header.numChannels, 1);
        EXPECT_EQ(p.header.sampleSize, 16);
        // The rate is 16.16 fixed point: 8000 Hz is 8000 x 65536 = 524288000.
        EXPECT_EQ(p.header.sampleRate, 8000u << 16);
        EXPECT_EQ(p.packets, c.packetCount);
        // Each packet decodes to 160 samples, so 40 packets give 6400. The case with a stated
        // count of 12 gives 1920, though its data holds 40 packets.
        EXPECT_EQ(p.header.sampleCount, static_cast<SInt32>(c.packetCount * 160));
        EXPECT_EQ(p.size, Bytes(*c.packets));
        EXPECT_EQ(p.name, "Qcelp 13K");
        EXPECT_EQ(p.info.recordSize, 20);
        EXPECT_EQ(p.info.format, c.format);
        EXPECT_EQ(p.info.compressionID, -1);
        EXPECT_EQ(p.info.samplesPerPacket, 160);
        EXPECT_EQ(p.info.bytesPerPacket, 35);
        EXPECT_EQ(p.info.bytesPerFrame, 35);
        EXPECT_EQ(p.info.bytesPerSample, 2);
        // The offset is where the packets are.
        const std::string bytes = BuildQcp(*c.packets, c.layout);
        // Fatal, because the next check indexes the file's bytes at this offset.
        ASSERT_LE(p.offset + p.size, bytes.size());
        EXPECT_EQ(static_cast<UInt8>(bytes[p.offset]), (*c.packets)[0][0]);
    }
}

TEST(QcpReader, FilesItRefuses) {
    const std::vector<pvtest::Packet> packets = SpeechPackets(10);
    auto layout = [](auto f) {
        QcpLayout l;
        f(l);
        return l;
    };
    struct Case {
        const char* what;
        std::string bytes;
        VYStatus err;
    };
    std::string notRiff = BuildQcp(packets);
    // Turns the leading RIFF into RIFZ, leaving the rest of the file well formed.
    notRiff[3] = 'Z';
    const Case cases[] = {
        {"149-byte fmt", BuildQcp(packets, layout([](QcpLayout& l) { l.fmtSize = 149; })),
         kErrBadSampleDescription},
        {"no fmt", BuildQcp(packets, layout([](QcpLayout& l) {
                                l.order = {"vrat", "data"};
                            })),
         kErrBadSampleDescription},
        {"no data", BuildQcp(packets, layout([](QcpLayout& l) {
                                 l.order = {"fmt ", "vrat"};
                             })),
         kErrBadSampleDescription},
        {"form not QLCM", BuildQcp(packets, layout([](QcpLayout& l) { l.form = "WAVE"; })),
         kErrBadSampleDescription},
        {"not RIFF", notRiff, kErrBadSampleDescription},
        {"packet size 0", BuildQcp(packets, layout([](QcpLayout& l) { l.packetSize = 0; })),
         kErrBadSampleDescription},
        {"block size 0", BuildQcp(packets, layout([](QcpLayout& l) { l.blockSize = 0; })),
         kErrBadSampleDescription},
        {"rate 0", BuildQcp(packets, layout([](QcpLayout& l) { l.sampleRate = 0; })),
         kErrBadSampleDescription},
        {"count x block size past 32 bits", BuildQcp(packets, layout([](QcpLayout& l) {
                                                         // 0x02000000 x 160 is 5368709120, past the 32-bit
                                                         // limit of 4294967295. Wrapped, it would be
                                                         // 1073741824 and look like a usable number, so the
                                                         // reader has to catch the overflow itself.
                                                         l.vratPackets = 0x02000000;
                                                         l.blockSize = 160;
                                                     })),
         kErrBadSampleDescription},
        {"short header", "RIFF\\0\\0", kErrEOF},
        {"fmt cut short by the file", BuildQcp(packets).substr(0, 100), kErrEOF},
    };
    // Two kinds of refusal are told apart: a file that is whole but wrong gives
    // kErrBadSampleDescription, and one that ends inside a structure gives kErrEOF. The 100-byte
    // file is of the second kind, since the format chunk alone needs at least 150 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = Parse(c.bytes);
        EXPECT_EQ(p.err, c.err);
        // Outputs keep their cleared values.
        EXPECT_EQ(p.header.format, 0u);
        EXPECT_EQ(p.header.sampleCount, 0);
        EXPECT_EQ(p.packets, 0u);
        EXPECT_EQ(p.offset, 0u);
        EXPECT_EQ(p.size, 0u);
        EXPECT_EQ(p.name.size(), 0u);
        // The record size is filled in even on failure, unlike the other fields, which are zero.
        EXPECT_EQ(p.info.recordSize, 20);
        EXPECT_EQ(p.info.format, 0u);
    }
}

TEST(QcpReader, DataSizePastTheFileIsCut) {
    const std::vector<pvtest::Packet> packets = SpeechPackets(20, 0, true);
    QcpLayout l;
    // Without the vrat chunk the packet count comes from the data size, so the count shows the cut
    // as well. Uncut, 700 + 100000 bytes would give 2877 packets in place of 20.
    l.vrat = false;
    l.dataSizeDelta = 100000;
    const Parsed p = Parse(BuildQcp(packets, l));
    ASSERT_EQ(p.err, kErrNone);
    EXPECT_EQ(p.size, Bytes(packets));
    EXPECT_EQ(p.packets, 20u);
}

// ffprobe reads the same stream: rate, channels, codec, and the packets it finds (each as
// long as its rate byte says) add up to the data chunk. Its packets leave out their rate byte,
// so each is one byte shorter and starts one byte later. (Its reader takes the chunks in the
// usual order only: the other orders are this reader's own cases above.)
TEST(QcpReader, AgreesWithFfprobe) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ScopedTempDir dir;
    struct Case {
        const char* what;
        std::vector<pvtest::Packet> packets;
        QcpLayout layout;
    } cases[] = {
        {"variable", SpeechPackets(60), {}},
        {"variable, low rate", SpeechPackets(60, 4), {}},
        {"fixed", SpeechPackets(45, 0, true), QcpLayout{.vrat = false}},
        {"odd chunk after the data", SpeechPackets(30), QcpLayout{.order = {"fmt ", "vrat", "data", "labl"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Join("probe.qcp");
        ASSERT_TRUE(WriteFileBytes(path, BuildQcp(c.packets, c.layout)));
        const Parsed p = ParseFile(path);
        ASSERT_EQ(p.err, kErrNone);
        // The first run asks about the stream and prints one key=value line per field; the second,
        // below, lists the packets.
        const ToolRun stream = RunCommand(
            "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of "
            "default=noprint_wrappers=1 " +
            ShellQuoted(path));
        ASSERT_EQ(stream.status, 0);
        EXPECT_NE(stream.out.find("codec_name=qcelp"), std::string::npos) << stream.out;
        // The shift drops the fraction of the 16.16 rate, which leaves the whole number of hertz
        // that ffprobe prints.
        EXPECT_NE(stream.out.find("sample_rate=" + std::to_string(p.header.sampleRate >> 16)),
                  std::string::npos);
        EXPECT_NE(stream.out.find("channels=" + std::to_string(p.header.numChannels)), std::string::npos);
        const ToolRun packets =
            RunCommand("ffprobe -v error -select_streams a:0 -show_entries packet=pos,size -of csv=p=0 " +
                       ShellQuoted(path));
        ASSERT_EQ(packets.status, 0);
        std::istringstream lines(packets.out);
        UInt32 count = 0, total = 0;
        long first = -1;
        for (std::string line; std::getline(lines, line);) {
            long pos = 0, size = 0;
            // ffprobe prints fields in its own order, size before pos, whatever order they were
            // asked for in. Lines without two numbers are passed over.
            if (std::sscanf(line.c_str(), "%ld,%ld", &size, &pos) != 2) continue;
            if (first < 0) first = pos;
            ++count;
            // Puts back the rate byte that ffprobe leaves out: a 35-byte packet is listed as 34.
            total += static_cast<UInt32>(size) + 1;
        }
        EXPECT_EQ(count, p.packets);
        EXPECT_EQ(total, p.size);
        EXPECT_EQ(first, static_cast<long>(p.offset) + 1);
    }
}

}  // namespace
