// vistrel samples FILE [--track ID] [--hash md5]: one tab-separated line per sample of each
// track's media, as the media's sample-table handler answers for it; with --hash, a last
// column holds the MD5 of the sample's bytes as the handler reads them.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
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
#include "host/movies/media_samples.h"
#include "tools/movie_report.h"

namespace {

const ToolSyntax kSyntax{
    "samples",
    {"FILE [--track ID] [--hash md5]"},
    "list every sample of each track: times, size, offset, sync, description (and the MD5 of its bytes)",
    {{"track", "ID", "list only the track of that track ID"},
     {"hash", "md5", "add the MD5 of each sample's bytes, as every reader gets them"}}};

struct SampleLine {
    SInt32 track;
    ComponentInstance mediaHandler;  // the sample-table handler answering for the track's media
    const MediaSampleInfo& info;
};

// One column of the listing: its header and either the sample's number it shows or how its
// text is appended. Columns that need more than the walk hands out (the sample's bytes, say)
// reach them through the sample's data handler and report their failures as a status.
struct SampleColumn {
    const char* name;
    int64_t (*value)(const SampleLine&) = nullptr;
    std::function<VYStatus(const SampleLine&, std::string*)> append;
};

std::vector<SampleColumn> standardColumns() {
    auto column = [](const char* name, int64_t (*value)(const SampleLine&)) {
        return SampleColumn{name, value, {}};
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

// The MD5 of a sample's bytes, read with the handler's own sample retrieval, so the digest
// covers what every reader gets. Samples alike in size and duration come from one call: a
// read asks for as many samples of the listed sample's size as it may (starting at one, and
// doubling while every read comes back full, so media whose sizes vary read one sample a call)
// and the samples after the first are cut from it while the listing agrees with the run the
// read described (the same size, each decode time one duration on). A read that does not give
// the listed sample first with its listed size is made again for that sample alone; when that
// one also disagrees with the listing, the table is not sound.
class SampleDigests {
  public:
    VYStatus Append(const SampleLine& l, std::string* out) {
        const SInt64 size = l.info.size;
        const char* bytes = buffer_.data();
        if (size > 0) {
            if (!Holds(l)) {
                // A read of several that fails (its run larger than the listing's sizes make
                // room for, say) is left to the read of the one sample, which reports it.
                const SInt32 batch = Batch(size);
                if (VYStatus err = Read(l, batch); err && batch == 1) return err;
                if (!Holds(l)) {
                    if (VYStatus err = Read(l, 1)) return err;
                    if (!Holds(l)) return kErrBadPublicMovieAtom;
                }
            }
            bytes = buffer_.data() + (l.info.sample - first_) / l.info.count * static_cast<size_t>(size);
        }
        char hex[32];
        MD5::HexInto(bytes, static_cast<size_t>(std::max<SInt64>(size, 0)), hex);
        out->append(hex, sizeof hex);
        return kErrNone;
    }

  private:
    static constexpr SInt64 kMostBytes = 1 << 16;
    static constexpr SInt32 kMostSamples = 1 << 14;

    // Whether the last read holds the listed sample, as the listing describes it.
    bool Holds(const SampleLine& l) const {
        if (count_ == 0 || l.mediaHandler != handler_ || l.info.sample < first_ || l.info.count != unit_ ||
            (l.info.sample - first_) % unit_ != 0 || (l.info.sample - first_) / unit_ >= count_ ||
            l.info.size != per_)
            return false;
        return l.info.decodeTime ==
               firstTime_ + static_cast<SInt64>((l.info.sample - first_) / unit_) * duration_;
    }

    SInt32 Batch(SInt64 size) const {
        return static_cast<SInt32>(
            std::clamp<SInt64>(std::min<SInt64>(want_, kMostBytes / size), 1, kMostSamples));
    }

    VYStatus Read(const SampleLine& l, SInt32 samples) {
        count_ = 0;
        handler_ = l.mediaHandler;
        const SInt64 size = l.info.size;
        buffer_.resize(static_cast<size_t>(size * samples));
        SInt64 read = 0, duration = 0;
        SInt32 count = 0;
        TimeValue64 at = l.info.decodeTime, first = -1;
        // An entry of several table samples (a packet of frames) is read as those samples.
        const SInt64 unit = l.info.count > 0 ? l.info.count : 1;
        const SInt32 asked = static_cast<SInt32>(std::min<SInt64>(samples * unit, INT32_MAX));
        if (VYStatus err = StatusOf(MediaGetSampleB(l.mediaHandler, &at, &first, nullptr, nullptr,
                                                 buffer_.data(), size * samples, &read, asked, &count,
                                                 nullptr, &duration, nullptr))) {
            want_ = 1;
            return err;
        }
        // Another sample, or other bytes, than the listing's: nothing is kept.
        count = static_cast<SInt32>(count / unit);
        if (count < 1 || first != l.info.decodeTime || read != size * count) return kErrNone;
        first_ = l.info.sample;
        unit_ = static_cast<UInt32>(unit);
        count_ = static_cast<UInt32>(count);
        per_ = size;
        firstTime_ = first;
        duration_ = count > 1 ? duration * unit : 0;
        want_ = count == samples ? std::min<SInt64>(SInt64{samples} * 2, kMostSamples) : std::max(count, 1);
        return kErrNone;
    }

    std::vector<char> buffer_;
    ComponentInstance handler_ = nullptr;
    UInt32 first_ = 0;  // the sample at the start of the buffer
    UInt32 count_ = 0;  // entries held (0: none)
    UInt32 unit_ = 1;   // table samples an entry stands for
    SInt64 per_ = 0;    // bytes of each
    SInt64 firstTime_ = 0, duration_ = 0;
    SInt64 want_ = 1;  // samples the next read asks for
};

SampleColumn md5Column() {
    auto digests = std::make_shared<SampleDigests>();
    return SampleColumn{"md5", nullptr,
                        [digests](const SampleLine& l, std::string* out) { return digests->Append(l, out); }};
}

struct Options {
    const char* path = nullptr;
    SInt32 track = 0;  // 0: every track
    std::vector<SampleColumn> columns = standardColumns();
};

// The options from the table; false with the error recorded.
bool parseOptions(ToolArgs& args, Options* o) {
    if (args.Operands().size() != 1)
        return args.Fail(args.Operands().empty() ? "no FILE given" : "one FILE at a time");
    o->path = args.Operands()[0].c_str();
    long long track = 0;
    if (!args.Integer("track", 1, INT32_MAX, 0, &track)) return false;
    o->track = static_cast<SInt32>(track);
    std::string hash;
    if (!args.Choice("hash", {"md5"}, "", &hash)) return false;
    if (!hash.empty()) o->columns.push_back(md5Column());
    return true;
}

// The decimal digits of v from `at` (room for 20 characters), answering their end. A listing
// writes ten numbers a line for millions of lines, most of them below 10^9: those are written
// two digits a step in 32-bit arithmetic, their length known before the first digit.
char* Decimal(char* at, int64_t v) {
    if (v < 0 || v >= 1000000000) return std::to_chars(at, at + 20, v).ptr;
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    auto n = static_cast<uint32_t>(v);
    const int length = n < 10          ? 1
                       : n < 100       ? 2
                       : n < 1000      ? 3
                       : n < 10000     ? 4
                       : n < 100000    ? 5
                       : n < 1000000   ? 6
                       : n < 10000000  ? 7
                       : n < 100000000 ? 8
                                       : 9;
    char* p = at + length;
    while (n >= 100) {
        const uint32_t rest = n % 100;
        n /= 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * rest, 2);
    }
    if (n >= 10) {
        std::memcpy(p - 2, kPairs + 2 * n, 2);
    } else {
        p[-1] = static_cast<char>('0' + n);
    }
    return at + length;
}

// Standard output in large pieces: a listing can run to millions of lines.
class LineWriter {
  public:
    ~LineWriter() { Flush(); }
    std::string* Line() { return &buf_; }
    bool EndLine() {
        buf_ += '\n';
        return LineEnded();
    }
    // After a line written with its newline.
    bool LineEnded() { return buf_.size() < kFlushAt || Flush(); }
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

int failure(const char* path, SInt32 track, VYStatus err, const std::string& where) {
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
        if (VYStatus err = table.Open(media)) return failure(o.path, id, err, "sample table: ");
        VYStatus columnErr = kErrNone;
        const char* failedColumn = nullptr;
        MediaSampleWalkStop stop;
        VYStatus err = ForEachMediaSample(
            table.Handler(),
            [&](const MediaSampleInfo& s) -> VYStatus {
                const SampleLine line{id, table.Handler(), s};
                std::string* out = w.Line();
                // Numbers are written into a piece of the line on the stack, which is appended
                // when full and before a column that appends its own text.
                char piece[256];
                char* at = piece;
                char* const end = piece + sizeof piece;
                for (size_t c = 0; c < o.columns.size(); ++c) {
                    const SampleColumn& column = o.columns[c];
                    if (end - at < 24) {
                        out->append(piece, at);
                        at = piece;
                    }
                    if (c) *at++ = '\t';
                    if (column.value) {
                        at = Decimal(at, column.value(line));
                        continue;
                    }
                    out->append(piece, at);
                    at = piece;
                    if (VYStatus e = column.append(line, out)) {
                        failedColumn = column.name;
                        return columnErr = e;
                    }
                }
                *at++ = '\n';
                out->append(piece, at);
                return w.LineEnded() ? kErrNone : kErrIO;
            },
            &stop);
        if (w.Failed()) break;
        if (err) {
            w.Flush();
            std::fprintf(stderr, "vistrel samples: %s: track %d: %s\n", o.path, id,
                         MediaSampleWalkStopText(stop, err, columnErr ? failedColumn : nullptr).c_str());
            return 1;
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

int runSamples(ToolArgs& args) {
    Options o;
    if (!parseOptions(args, &o)) return ToolUsageError(kSyntax, args.Error());
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel samples: cannot start the host: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    Movie movie = ToolOpenMovie("samples", o.path);
    if (!movie) return 1;
    const int status = listSamples(o, movie);
    DisposeMovie(movie);
    return status;
}

const ToolCommandRegistrar reg({&kSyntax, runSamples});
}  // namespace
