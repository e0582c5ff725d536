// The video engine tests' shared pieces: ffprobe's and ffmpeg's reports of a movie, scripted settings,
// the real track data procedure as a source, and one export into a movie file driven as the export
// driver does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "export/engine/output_track.h"
#include "export/sources/source_video.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_storage.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace engine_test {

// Times are in the stream's own time base units, as ffprobe's pts and duration fields give them,
// so compare them only between tracks of the same time scale. pos is the packet's byte offset in
// the file.
struct Packet {
    SInt64 pts = 0, duration = 0, pos = 0, size = 0;
    bool key = false;
    std::string md5;
};

inline std::vector<Packet> Packets(const std::string& path) {
    // ffprobe prints fields in its own fixed order, not the order requested here: size comes
    // before pos in each line, which is why the indices below differ from this list.
    const ToolRun run = RunCommand(
        "ffprobe -v error -select_streams v -show_entries "
        "packet=pts,duration,pos,size,flags,data_hash -show_data_hash md5 -of csv=p=0 " +
        ShellQuoted(path));
    std::vector<Packet> packets;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string x;
        while (std::getline(fields, x, ','))
            f.push_back(x);
        // Blank or short lines are dropped rather than indexed past their end. A field of "N/A" is
        // not: std::stoll throws on it, which fails the test.
        if (f.size() < 6) continue;
        Packet p;
        p.pts = std::stoll(f[0]);
        p.duration = std::stoll(f[1]);
        p.size = std::stoll(f[2]);
        p.pos = std::stoll(f[3]);
        p.key = f[4][0] == 'K';
        // Keeps what follows the colon: "MD5:9e10" gives "9e10". Without a colon, find gives npos,
        // npos + 1 wraps to 0 and the whole field is kept.
        p.md5 = f[5].substr(f[5].find(':') + 1);
        packets.push_back(p);
    }
    return packets;
}

inline std::vector<std::string> FrameMd5(const std::string& path) {
    // Decoding to one pixel format lets movies stored in different formats be compared by hash.
    return FrameMd5Hashes(RunCommand("ffmpeg -hide_banner -loglevel error -i " + ShellQuoted(path) +
                                     " -f framemd5 -pix_fmt argb -")
                              .out);
}

inline double Psnr(const std::string& a, const std::string& b) {
    // The psnr filter logs its summary to stderr at info level, hence the redirection and no
    // lowered log level.
    const ToolRun run = RunCommand("ffmpeg -hide_banner -i " + ShellQuoted(a) + " -i " + ShellQuoted(b) +
                                   " -lavfi '[0][1]psnr' -f null - 2>&1");
    const size_t at = run.out.find("average:");
    // With no summary, as when an input cannot be read, 0 makes a check for a minimum quality
    // fail.
    if (at == std::string::npos) return 0;
    // Skips the 8 characters of "average:"; stod stops at the next space, so "average:41.5 min:39"
    // gives 41.5. Identical pictures report "inf", which stod reads as infinity.
    return std::stod(run.out.substr(at + 8));
}

// Settings answered to the engine: the codec and whether samples may be copied.
struct Settings {
    OSType codecType = 0;
    SInt16 depth = 0;
    bool transcode = false;
    Fixed frameRate = 0;
    NuMultiPassSettings multiPass{};
    TimeRecord duration{};             // 'dura' when its scale is set
    VYAtomContainer effect = nullptr;  // 'iflt': a copy is handed out
};

// The refCon shared by SettingsProc and TrackData, which both cast it back without a check. It
// must outlive the export; record is borrowed and used only by TrackData.
struct Source {
    Settings settings;
    SMGetDataRef* record = nullptr;
};

// value is untyped, so the caller must provide room for the type that belongs to the property.
inline VYStatus SettingsProc(void* refCon, SInt32, OSType property, void* value) {
    const Settings& s = static_cast<Source*>(refCon)->settings;
    switch (property) {
        case FourCC("sptl"): {
            SCSpatialSettings sp{};
            sp.codecType = s.codecType;
            sp.depth = s.depth;
            sp.spatialQuality = kCodecMaxQuality;
            std::memcpy(value, &sp, sizeof sp);
            return kErrNone;
        }
        case FourCC("tprl"): {
            SCTemporalSettings tp{};
            tp.frameRate = s.frameRate;
            std::memcpy(value, &tp, sizeof tp);
            return kErrNone;
        }
        case FourCC("dura"):
            if (s.duration.scale == 0) return kErrParam;
            std::memcpy(value, &s.duration, sizeof s.duration);
            return kErrNone;
        case FourCC("iflt"): {
            if (s.effect == nullptr) return kErrParam;
            VYAtomContainer copy = nullptr;
            // The caller receives its own container, so disposing of it leaves the effect in
            // Settings usable for the next request.
            if (VYStatus err = VYCopyAtom(s.effect, kParentAtomIsContainer, &copy)) return err;
            std::memcpy(value, &copy, sizeof copy);
            return kErrNone;
        }
        case FourCC("mpes"):
            std::memcpy(value, &s.multiPass, sizeof s.multiPass);
            return kErrNone;
        case FourCC("trnc"):
            *static_cast<UInt8*>(value) = s.transcode ? 1 : 0;
            return kErrNone;
        default:
            return kErrParam;
    }
}

inline VYStatus TrackData(void* refCon, SourceDataRequest* request) {
    return videoTrackGetData(static_cast<Source*>(refCon)->record, request);
}

// An export of one video source into a movie file, driven as the export driver does.
struct Export {
    // Declared first, so destroyed last: the destructor's body closes the storage before the
    // directory goes.
    ScopedTempDir dir;
    std::string path;
    Movie movie = nullptr;
    // Null once Run has closed it, so Run works once per Export.
    DataHandler storage = nullptr;
    NuOutputTrack track{};
    wide position{};

    // Failures here are recorded with EXPECT, since ASSERT cannot be used in a constructor; the
    // test goes on after them.
    explicit Export(SourceDataProc data, void* refCon, SourcePropertyProc properties, VYTimeScale scale) {
        path = dir.Join("out.mov");
        Handle ref = nullptr;
        EXPECT_EQ(VYNewFileURLDataRef(path.c_str(), &ref), kErrNone);
        EXPECT_EQ(
            CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie),
            kErrNone);
        DisposeHandle(ref);
        // Output starts at the current end of the new file; the same position is then passed by
        // address to each frame call and to NuStopVideo.
        EXPECT_EQ(rGetFileSize64(storage, &position), kErrNone);
        std::memset(&track, 0, sizeof track);
        track.trackType = FourCC("vide");
        track.trackID = 1;
        track.isVideo = 1;
        track.outputMovie = movie;
        track.getDataProc = data;
        track.getPropertyProc = properties;
        track.refCon = refCon;
        track.sourceTimeScale = scale;
    }
    ~Export() {
        // The track goes first, while the movie and storage it was used with still exist.
        NuEmptyOutputTrack(&track);
        if (storage) CloseMovieStorage(storage);
        if (movie) DisposeMovie(movie);
    }
    // Start, one pass of frames to the end, stop, and the movie stored. The frame calls' count.
    int Run(VYStatus* frameStatus = nullptr) {
        EXPECT_EQ(NuStartVideo(&track, nullptr, nullptr), kErrNone);
        EXPECT_EQ(NuStartVideoPass(&track, true), kErrNone);
        int frames = 0;
        VYStatus err = kErrNone;
        // The call that ends the loop is not counted: ten calls answering kErrNone, then kErrEOF,
        // give 10. The limit stops a source that never ends, leaving err at kErrNone.
        while ((err = NuOutputVideo(&track, 0, storage, &position)) == kErrNone && frames < 10000)
            ++frames;
        // A complete export reports kErrEOF here, not kErrNone.
        if (frameStatus) *frameStatus = err;
        EXPECT_EQ(NuStopVideoPass(&track, true), kErrNone);
        // Only a source read to its end gets its track finished and its movie stored; after
        // another status the pass is still stopped, but the file is left without the movie.
        // Storing must come before the storage is closed.
        if (err == kErrEOF) {
            EXPECT_EQ(NuStopVideo(&track, -1, storage, &position), kErrNone);
            EXPECT_EQ(AddMovieToStorage(movie, storage), kErrNone);
        }
        CloseMovieStorage(storage);
        // Keeps the destructor from closing the storage a second time.
        storage = nullptr;
        return frames;
    }
};

}  // namespace engine_test
