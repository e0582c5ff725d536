// vistrel samples FILE [--track ID] [--hash md5]: one tab-separated line per sample of each
// track's media, as the media's sample-table handler answers for it; with --hash, a last
// column holds the MD5 of the sample's bytes as the handler reads them.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/component_kit.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/media_samples.h"
#include "tools/movie_report.h"

namespace {

const char kUsage[] = "usage: vistrel samples FILE [--track ID] [--hash md5]\n";

struct SampleLine {
    SInt32 track;
    ComponentInstance mediaHandler;  // the sample-table handler answering for the track's media
    const MediaSampleInfo& info;
};

// One column of the listing: its header and how a sample's value is appended. Columns that
// need more than the walk hands out (the sample's bytes, say) reach them through the sample's
// data handler and report their failures as a status.
struct SampleColumn {
    const char* name;
    std::function<OSErr(const SampleLine&, std::string*)> append;
};

void appendInt(std::string* out, int64_t v) {
    char buf[24];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    out->append(buf, r.ptr);
}

std::vector<SampleColumn> standardColumns() {
    auto column = [](const char* name, int64_t (*value)(const SampleLine&)) {
        return SampleColumn{name, [value](const SampleLine& l, std::string* out) {
                                appendInt(out, value(l));
                                return noErr;
                            }};
    };
    return {
        column("track", [](const SampleLine& l) -> int64_t { return l.track; }),
        column("sample", [](const SampleLine& l) -> int64_t { return l.info.sample; }),
        column("decode_time", [](const SampleLine& l) -> int64_t { return l.info.decodeTime; }),
        column("display_time", [](const SampleLine& l) -> int64_t { return l.info.displayTime; }),
        column("duration", [](const SampleLine& l) -> int64_t { return l.info.duration; }),
        column("size", [](const SampleLine& l) -> int64_t { return l.info.size; }),
        column("offset", [](const SampleLine& l) -> int64_t { return l.info.offset; }),
        column("sync", [](const SampleLine& l) -> int64_t { return l.info.sync ? 1 : 0; }),
        column("description", [](const SampleLine& l) -> int64_t { return l.info.description; }),
    };
}

// The MD5 of a sample's bytes, read with the handler's own sample retrieval (one sample at its
// decode time into a buffer of its size), so the digest covers what every reader gets.
SampleColumn md5Column() {
    return SampleColumn{"md5", [buffer = std::string()](const SampleLine& l, std::string* out) mutable {
                            const SInt64 size = l.info.size;
                            buffer.resize(static_cast<size_t>(size));
                            SInt64 read = 0;
                            SInt32 count = 0;
                            TimeValue64 at = l.info.decodeTime, first = -1;
                            if (size > 0) {
                                if (OSErr err = StatusOf(MediaGetSampleB(
                                        l.mediaHandler, &at, &first, nullptr, nullptr, buffer.data(), size,
                                        &read, 1, &count, nullptr, nullptr, nullptr)))
                                    return err;
                                // Another sample, or other bytes, than the listing's: the table is not sound.
                                if (count != 1 || read != size || first != l.info.decodeTime)
                                    return kErrBadPublicMovieAtom;
                            }
                            *out += MD5::Hex(buffer.data(), static_cast<size_t>(size));
                            return noErr;
                        }};
}

struct Options {
    const char* path = nullptr;
    SInt32 track = 0;  // 0: every track
    std::vector<SampleColumn> columns = standardColumns();
};

bool parseTrackID(const std::string& s, SInt32* id) {
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v < 1 || v > INT32_MAX) return false;
    *id = static_cast<SInt32>(v);
    return true;
}

bool parseOptions(const std::vector<std::string>& args, Options* o) {
    bool hashed = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--track") {
            if (o->track || ++i == args.size() || !parseTrackID(args[i], &o->track)) return false;
        } else if (a == "--hash") {
            if (hashed || ++i == args.size() || args[i] != "md5") return false;
            hashed = true;
            o->columns.push_back(md5Column());
        } else if (!o->path && !a.empty() && a[0] != '-') {
            o->path = a.c_str();
        } else {
            return false;
        }
    }
    return o->path != nullptr;
}

// Standard output in large pieces: a listing can run to millions of lines.
class LineWriter {
  public:
    ~LineWriter() { Flush(); }
    std::string* Line() { return &buf_; }
    bool EndLine() {
        buf_ += '\n';
        return buf_.size() < kFlushAt || Flush();
    }
    bool Flush() {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size()) failed_ = true;
        buf_.clear();
        return !failed_;
    }
    bool Failed() const { return failed_; }

  private:
    static constexpr size_t kFlushAt = 1 << 16;
    std::string buf_;
    bool failed_ = false;
};

int failure(const char* path, SInt32 track, OSErr err, const std::string& where) {
    std::fprintf(stderr, "vistrel samples: %s: track %d: %s%d (%s)\n", path, track, where.c_str(), err,
                 StatusName(err));
    return 1;
}

int listSamples(const Options& o, Movie movie) {
    std::vector<Track> tracks;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        if (!o.track || GetTrackID(t) == o.track) tracks.push_back(t);
    }
    if (o.track && tracks.empty()) {
        std::fprintf(stderr, "vistrel samples: %s: no track with ID %d\n", o.path, o.track);
        return 1;
    }
    LineWriter w;
    for (size_t c = 0; c < o.columns.size(); ++c) {
        if (c) *w.Line() += '\t';
        *w.Line() += o.columns[c].name;
    }
    w.EndLine();
    for (Track t : tracks) {
        const SInt32 id = GetTrackID(t);
        Media media = GetTrackMedia(t);
        if (!media) continue;  // a track without media has no samples
        MediaSampleTable table;
        if (OSErr err = table.Open(media)) return failure(o.path, id, err, "sample table: ");
        OSErr columnErr = noErr;
        const char* failedColumn = nullptr;
        MediaSampleWalkStop stop;
        OSErr err = ForEachMediaSample(
            table.Handler(),
            [&](const MediaSampleInfo& s) -> OSErr {
                const SampleLine line{id, table.Handler(), s};
                std::string* out = w.Line();
                for (size_t c = 0; c < o.columns.size(); ++c) {
                    if (c) *out += '\t';
                    if (OSErr e = o.columns[c].append(line, out)) {
                        failedColumn = o.columns[c].name;
                        return columnErr = e;
                    }
                }
                return w.EndLine() ? noErr : kErrIO;
            },
            &stop);
        if (w.Failed()) break;
        if (err) {
            w.Flush();
            std::string where = "sample " + std::to_string(stop.sample);
            if (stop.chunk) where += " (chunk " + std::to_string(stop.chunk) + ")";
            where += ": ";
            if (stop.reason) {
                where += stop.reason;
                where += ": ";
                if (!stop.detail.empty()) {
                    where += stop.detail;
                    if (err == kErrPermission &&
                        stop.detail.find("leaves the movie's file") != std::string::npos)
                        where += " (vistrel --follow-data-references follows it)";
                    where += ": ";
                }
            } else if (columnErr && failedColumn)
                where += std::string(failedColumn) + ": ";
            return failure(o.path, id, err, where);
        }
    }
    if (!w.Flush() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vistrel samples: cannot write the listing: %s\n", std::strerror(errno));
        return 1;
    }
    // Fragments are not read: their samples are missing from the listing, which is not the
    // movie's whole.
    UInt32 fragments = 0;
    VYGetMovieFragmentInfo(movie, nullptr, &fragments);
    if (fragments) {
        std::fprintf(
            stderr,
            "vistrel samples: %s: warning: %u movie fragment%s ('moof') not read: their samples are not "
            "listed\n",
            o.path, fragments, fragments == 1 ? "" : "s");
        return 1;
    }
    return 0;
}

int runSamples(const std::vector<std::string>& args) {
    Options o;
    if (!parseOptions(args, &o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (OSErr err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel samples: cannot start the host: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    Movie movie = nullptr;
    if (OSErr err = VYNewMovieFromPath(&movie, o.path, 0)) {
        std::fprintf(stderr, "vistrel samples: %s: %s\n", o.path, MovieFailureText(err).c_str());
        return 1;
    }
    const int status = listSamples(o, movie);
    DisposeMovie(movie);
    return status;
}

const ToolCommandRegistrar reg({"samples", "samples FILE [--track ID] [--hash md5]",
                                "list every sample of each track: times, size, offset, sync, description "
                                "(and the MD5 of its bytes)",
                                runSamples});
}  // namespace
