#include <cstdio>
#include <string>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/movie_report.h"
#include "tools/tool_output.h"

namespace {
const ToolSyntax kSyntax{
    "import",
    {"IN OUT"},
    "write what a movie importer makes of a file as a movie file",
    {},
    "IN is opened as every command opens a movie: a movie file as it stands, any other file through the "
    "movie importer its name chooses (SMIL presentations and M3U playlists, MIDI and karaoke files, MP3, QCP). "
    "The movie is flattened into OUT: its movie atom first, then every sample's bytes in the file's own media "
    "data, whether the importer kept them in memory or referenced them in place, so OUT stands alone (a "
    "presentation's child movies are still named by their references). OUT is written to a temporary file and "
    "renamed when the run succeeds; it may not be IN.\n"};

int runImport(ToolArgs& args) {
    if (args.Operands().size() != 2) return ToolUsageError(kSyntax, "takes IN and OUT");
    const std::string& in = args.Operands()[0];
    const std::string& outPath = args.Operands()[1];
    ToolOutput out;
    std::string why;
    const ToolOutput::Refusal refusal = out.Open(outPath, {in}, &why);
    if (refusal != ToolOutput::Refusal::kNone) {
        std::fprintf(stderr, "vistrel import: %s: %s\n", outPath.c_str(), why.c_str());
        return refusal == ToolOutput::Refusal::kIsAnInput ? 2 : 1;
    }
    if (out.IsStandardOutput() || out.WritePath() == out.Path()) {
        std::fprintf(stderr, "vistrel import: %s: a movie is written to a file\n", outPath.c_str());
        return 1;
    }
    out.CloseStream();
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel import: registering the bundle failed: %s\n", StatusText(err).c_str());
        return 1;
    }
    Movie movie = ToolOpenMovie("import", in);
    if (!movie) return 1;
    Handle ref = nullptr;
    VYStatus err = VYNewFileURLDataRef(out.WritePath().c_str(), &ref);
    if (!err) {
        Movie flat = FlattenMovieDataToDataRef(movie, kFlattenAddMovieToDataFork | kFlattenForceMovieResourceBeforeMovieData,
                                               ref, FourCC("url "), 0, -1,
                                               kCreateMovieStorageDeleteCurrent | kCreateMovieStorageNoResourceFork);
        err = flat ? kErrNone : GetMoviesError();
        DisposeMovie(flat);
    }
    DisposeHandle(ref);
    DisposeMovie(movie);
    if (err != kErrNone) {
        std::fprintf(stderr, "vistrel import: %s: the movie cannot be written: %s\n", outPath.c_str(),
                     StatusText(err).c_str());
        return 1;
    }
    if (!out.Commit(&why)) {
        std::fprintf(stderr, "vistrel import: %s: %s\n", outPath.c_str(), why.c_str());
        return 1;
    }
    return 0;
}
const ToolCommandRegistrar reg({&kSyntax, runImport});
}  // namespace
