// The AVI exporter tests' shared pieces: settings made with the standard compression components,
// an export of a committed movie through the component, the file's own chunks and index read back,
// and ffprobe's and ffmpeg's reports of the result.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/avi/avi_exporter.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace avi_test {

// The video half of MakeSettings' input. Tests fill it by position, as in {codec, depth,
// frameRate}, so the order of the fields is part of its interface and a new field belongs at the
// end.
struct VideoChoice {
    OSType codec = FourCC("raw ");
    SInt16 depth = 32;
    // 16.16 fixed point: 15 << 16 is 15 frames a second, and 0 names no rate.
    Fixed frameRate = 0;
    CodecQ quality = 0x300;
    bool temporalAndRate = true;  // false: the settings never hold 'tprl' or 'drat'
};
struct SoundChoice {
    OSType format = FourCC("sowt");
    // 16.16 in an unsigned type: 48000u << 16 is 3145728000, past the largest signed 32-bit value.
    UnsignedFixed rate = 0;  // 0: the source's
    SInt16 size = 16;
    SInt16 channels = 0;
};

// The assertions return from Append alone: a failure marks the test as failed, but MakeSettings
// carries on and still returns its container.
inline void Append(VYAtomContainer to, ComponentInstance sc) {
    OwnedAtomContainer c;
    ASSERT_EQ(kErrNone, SCGetSettingsAsAtomContainer(sc, c.out()));
    ASSERT_EQ(kErrNone, VYInsertChildren(to, kParentAtomIsContainer, c.get()));
}

// The exporter's settings container: the two compression components' own children, and the
// enable atoms of the streams asked for.
inline VYAtomContainer MakeSettings(const VideoChoice* video, const SoundChoice* sound, bool videoOn = true,
                                    bool soundOn = true) {
    // The caller owns the returned container; the tests hold it in an OwnedAtomContainer.
    VYAtomContainer out = nullptr;
    EXPECT_EQ(kErrNone, VYNewAtomContainer(&out));
    if (video) {
        OwnedComponentInstance sc;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(FourCC("scdi"), FourCC("imag"), sc.out()));
        UInt32 pref = 0x24;
        SCSetInfo(sc.get(), FourCC("pref"), &pref);
        SCSpatialSettings spatial{video->codec, nullptr, video->depth, video->quality};
        SCTemporalSettings temporal{0, video->frameRate, 0};
        SCDataRateSettings rate{};
        EXPECT_EQ(kErrNone, SCSetInfo(sc.get(), kSCSpatialSettingsType, &spatial));
        // Skipping both calls differs from setting zeros: the component then holds no such items,
        // which is the case SettingsWithoutRates exports with.
        if (video->temporalAndRate) {
            EXPECT_EQ(kErrNone, SCSetInfo(sc.get(), kSCTemporalSettingsType, &temporal));
            EXPECT_EQ(kErrNone, SCSetInfo(sc.get(), kSCDataRateSettingsType, &rate));
        }
        Append(out, sc.get());
    }
    if (sound) {
        OwnedComponentInstance sc;
        EXPECT_EQ(kErrNone, OpenADefaultComponent(FourCC("scdi"), FourCC("soun"), sc.out()));
        OSType format = sound->format;
        UnsignedFixed rate = sound->rate;
        SInt16 size = sound->size, channels = sound->channels;
        EXPECT_EQ(kErrNone, SCSetInfo(sc.get(), FourCC("ssct"), &format));
        SCSetInfo(sc.get(), FourCC("ssrt"), &rate);
        SCSetInfo(sc.get(), FourCC("ssss"), &size);
        SCSetInfo(sc.get(), FourCC("sscc"), &channels);
        Append(out, sc.get());
    }
    const UInt8 one = 1;
    // The settings and the enable atom are independent: with videoOn false the container still
    // carries the 'vide' settings, but the exporter takes the video as off.
    if (video && videoOn) VYInsertChild(out, kParentAtomIsContainer, FourCC("envi"), 1, 0, 1, &one, nullptr);
    if (sound && soundOn) VYInsertChild(out, kParentAtomIsContainer, FourCC("enso"), 1, 0, 1, &one, nullptr);
    return out;
}

inline Handle FileRef(const std::string& path) {
    Handle ref = nullptr;
    EXPECT_EQ(kErrNone, VYNewFileURLDataRef(path.c_str(), &ref));
    return ref;
}

// Exports the committed movie (tests/data/export/avi/NAME) with the settings; the status.
inline VYStatus ExportMovie(ComponentInstance exporter, const std::string& name, VYAtomContainer settings,
                            const std::string& out) {
    Movie movie = nullptr;
    EXPECT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/export/avi/", name.c_str()).c_str(), kNewMovieActive));
    // The failed expectation above does not stop the function, so this keeps a null movie from
    // reaching the export.
    if (!movie) return kErrParam;
    // Null settings leave the exporter as it stands, so a second export can reuse what the first
    // one set.
    if (settings) {
        EXPECT_EQ(kErrNone, MovieExportSetSettingsFromAtomContainer(exporter, settings));
    }
    Handle ref = FileRef(out);
    // The status is kept rather than asserted, so that the reference and the movie are disposed
    // after a failed export too, and the test can expect a particular error.
    const VYStatus err = MovieExportToDataRef(exporter, ref, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie));
    DisposeHandle(ref);
    DisposeMovie(movie);
    return err;
}

// The file's own structure: its 'idx1' entries and a few header fields.
struct IndexEntry {
    std::string id;
    // The offset counts from the start of the file to the chunk's own header, so the chunk's size
    // field is at offset + 4 and its data at offset + 8. The size leaves out the pad byte.
    UInt32 flags = 0, offset = 0, size = 0;
};
// The header fields can be filled while ok is still false; ok means that an 'idx1' chunk was found
// and lies wholly inside the file.
struct AVIFile {
    std::vector<UInt8> bytes;
    std::vector<IndexEntry> index;
    UInt32 riffSize = 0;
    UInt32 microsecondsPerFrame = 0, totalFrames = 0, streams = 0;
    bool ok = false;
};

inline std::string Code(const UInt8* p) {
    return std::string(reinterpret_cast<const char*>(p), 4);
}

inline AVIFile ReadAVIBytes(std::vector<UInt8> bytes) {
    AVIFile f;
    f.bytes = std::move(bytes);
    // The parameter has been moved from by now, so all reading goes through the copy that the
    // result owns.
    const std::vector<UInt8>& b = f.bytes;
    // The size test comes first because the reads after it are unchecked. It asks for 76 bytes,
    // and the last fixed field read below, the stream count, ends at byte 60.
    if (b.size() < 12 + 8 + 56 || Code(&b[0]) != "RIFF" || Code(&b[8]) != "AVI ") return f;
    f.riffSize = LoadLE32(&b[4]);
    // 'LIST' 'hdrl' at 12, 'avih' first inside it.
    if (Code(&b[12]) != "LIST" || Code(&b[20]) != "hdrl" || Code(&b[24]) != "avih") return f;
    // The 'avih' data starts at 32: 12 bytes of RIFF header, 12 of LIST header and 8 of chunk
    // header.
    f.microsecondsPerFrame = LoadLE32(&b[32]);
    f.totalFrames = LoadLE32(&b[32 + 16]);
    f.streams = LoadLE32(&b[32 + 24]);
    // The index: the last chunk.
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string id = Code(&b[at]);
        const UInt32 size = LoadLE32(&b[at + 4]);
        if (id == "idx1") {
            if (at + 8 + size > b.size()) return f;
            // A remainder shorter than one 16-byte entry is ignored: a size of 40 gives two
            // entries.
            for (size_t e = at + 8; e + 16 <= at + 8 + size; e += 16)
                f.index.push_back({Code(&b[e]), LoadLE32(&b[e + 4]), LoadLE32(&b[e + 8]), LoadLE32(&b[e + 12])});
            f.ok = true;
            return f;
        }
        // Chunks start on even offsets, and the pad byte is not in the size: 1837 bytes of data
        // advance by 8 + 1837 + 1 = 1846. A LIST is stepped over whole.
        at += 8 + size + (size & 1);
    }
    return f;
}

inline AVIFile ReadAVI(const std::string& path) {
    return ReadAVIBytes(ReadBinaryFile(path));
}

struct Packet {
    SInt64 pos = 0, size = 0;
    bool key = false;
};
inline std::vector<Packet> Packets(const std::string& path, const char* stream) {
    const ToolRun run = RunCommand(std::string("ffprobe -v error -select_streams ") + stream +
                                   " -show_entries packet=pos,size,flags -of csv=p=0 " + ShellQuoted(path));
    std::vector<Packet> out;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        Packet p;
        char flags[8] = {};
        long long size = 0, pos = 0;
        // ffprobe prints the fields in its own order, size before pos, whatever order the command
        // names. A line without two numbers and flags, such as one with N/A for the position, is
        // dropped.
        if (std::sscanf(line.c_str(), "%lld,%lld,%7s", &size, &pos, flags) != 3) continue;
        p.size = size;
        p.pos = pos;
        p.key = flags[0] == 'K';
        out.push_back(p);
    }
    return out;
}

// ffprobe's value of one entry of the first stream of the kind ("v" or "a").
inline std::string StreamField(const std::string& path, const char* stream, const char* entry) {
    const ToolRun run = RunCommand(std::string("ffprobe -v error -select_streams ") + stream + " -show_entries stream=" +
                                   entry + " -of default=nw=1:nk=1 " + ShellQuoted(path));
    std::string v = run.out;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

// Hashes the decoded samples as 16-bit PCM, so files that store the same sound differently can be
// compared. The result keeps the line's newline.
inline std::string SoundMd5(const std::string& path) {
    return RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(path) +
                      " -map 0:a -f s16le - | md5sum | cut -d' ' -f1")
        .out;
}

// Converting to rgb24 first lets files with different pixel formats be compared frame by frame.
inline std::vector<std::string> FrameMd5(const std::string& path) {
    return FrameMd5Hashes(RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(path) +
                                     " -map 0:v -f framemd5 -pix_fmt rgb24 -")
                              .out);
}

// The filter's report is an informational message on stderr, hence the 2>&1 and no lowered log
// level here.
inline double Psnr(const std::string& a, const std::string& b) {
    const ToolRun run = RunCommand("ffmpeg -hide_banner -i " + ShellQuoted(a) + " -i " + ShellQuoted(b) +
                                   " -lavfi '[0:v][1:v]psnr' -f null - 2>&1");
    const size_t at = run.out.find("average:");
    // Without a report the result is 0, so a test for a minimum fails.
    if (at == std::string::npos) return 0;
    // Skips the 8 characters of "average:"; stod stops at the space after the number and reads the
    // "inf" of identical pictures as infinity.
    return std::stod(run.out.substr(at + 8));
}

class AVIExport : public testing::Test {
  protected:
    // A fatal failure here keeps the test body from running. A derived fixture with its own SetUp
    // must call this one first to have an open exporter.
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone, OpenADefaultComponent(FourCC("spit"), FourCC("VfW "), exporter.out()));
    }
    OwnedComponentInstance exporter;
    ScopedTempDir dir;
};

}  // namespace avi_test
