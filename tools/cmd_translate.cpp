// vistrel translate IN OUT --to mp4|mov: rewrites a file's movie atom through the MPEG-4 atom
// translators. OUT is IN with its 'moov' made 'free' and the translated 'moov' appended, so every
// chunk offset still points at the same media data. With --flatten (to mp4) the movie is flattened
// into a new MPEG-4 file instead: the file-type box of --brand, the 'moov', one 'mdat'.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "bundle/bundle.h"
#include "bundle/mpeg4_facts.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_errors.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/file_kind.h"
#include "tools/tool_output.h"

namespace {

const ToolSyntax kSyntax{
    "translate",
    {"IN OUT --to mp4|mov", "IN OUT --to mp4 --flatten [--brand BRAND]"},
    "rewrite a file's movie atom as an MPEG-4 'moov' or an MPEG-4 'moov' as a movie atom",
    {{"to", "mp4|mov", "mp4: movie atom to MPEG-4 (with an initial object descriptor); mov: the reverse"},
     {"flatten", nullptr, "write a new MPEG-4 file: file-type box, 'moov' first, one 'mdat' (with --to mp4)"},
     {"brand", "BRAND", "the file's brand with --flatten: mp42 (default), avc1, M4V, M4VH, M4VP or M4A"}},
    "OUT is a copy of IN whose 'moov' is made a 'free' atom, with the translated 'moov' appended; the "
    "media data is not touched. With --flatten, OUT is a new file holding IN's media data with its "
    "chunk offsets moved. OUT may not be IN."};

// The brand mode a --brand word names ("M4A" for 'M4A '); 0 for none.
OSType BrandMode(const std::string& word) {
    for (const char* mode : {"mp42", "avc1", "M4V ", "M4VH", "M4VP", "M4A "}) {
        std::string trimmed(mode);
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        if (word == mode || word == trimmed)
            return static_cast<OSType>(static_cast<UInt8>(mode[0])) << 24 | static_cast<OSType>(static_cast<UInt8>(mode[1])) << 16 |
                   static_cast<OSType>(static_cast<UInt8>(mode[2])) << 8 | static_cast<UInt8>(mode[3]);
    }
    return 0;
}

// The first top-level 'moov' of a file: its offset and size. False when there is none or the top
// level is malformed before it.
bool FindMovieAtom(const uint8_t* p, size_t n, size_t* at, size_t* size) {
    size_t pos = 0;
    while (n - pos >= 8) {
        uint64_t s = LoadBE32(p + pos);
        size_t header = 8;
        if (s == 1) {
            if (n - pos < 16) return false;
            s = LoadBE64(p + pos + 8);
            header = 16;
        } else if (s == 0) {
            s = n - pos;
        }
        if (s < header || s > n - pos) return false;
        if (LoadBE32(p + pos + 4) == FourCC("moov")) {
            if (header != 8) return false;
            *at = pos;
            *size = static_cast<size_t>(s);
            return true;
        }
        pos += static_cast<size_t>(s);
    }
    return false;
}

int runTranslate(ToolArgs& args) {
    if (args.Operands().size() != 2) return ToolUsageError(kSyntax, "needs IN and OUT");
    std::string to;
    if (!args.Choice("to", {"mp4", "mov"}, nullptr, &to)) return ToolUsageError(kSyntax, args.Error());
    if (to.empty()) return ToolUsageError(kSyntax, "--to mp4 or --to mov is required");
    const std::string& in = args.Operands()[0];
    const std::string& out = args.Operands()[1];
    if (in == out || ToolSameFile(in, out)) return ToolUsageError(kSyntax, out + " is also the input: it would be overwritten");
    const bool flatten = args.Has("flatten");
    const std::string brandWord = args.Value("brand", "mp42");
    const OSType brand = BrandMode(brandWord);
    if (args.Has("brand") && !flatten) return ToolUsageError(kSyntax, "--brand is the brand of a --flatten");
    if (flatten && to != "mp4") return ToolUsageError(kSyntax, "--flatten writes MPEG-4: use it with --to mp4");
    if (flatten && !brand)
        return ToolUsageError(kSyntax, "--brand is mp42, avc1, M4V, M4VH, M4VP or M4A, not '" + brandWord + "'");
    if (VYStatus err = VistrelInitialize()) {
        std::fprintf(stderr, "vistrel translate: cannot start the host: %d (%s)\n", err, StatusName(err));
        return 1;
    }
    if (flatten) {
        if (VYStatus err = VistrelFlattenToMP4(in.c_str(), out.c_str(), brand)) {
            std::fprintf(stderr, "vistrel translate: %s: cannot flatten to %s: %d (%s)\n", in.c_str(), out.c_str(),
                         err, StatusName(err));
            return 1;
        }
        return 0;
    }
    // A file that is no movie is named by what it is, in the words of every command that reads movies.
    const ToolFileKind kind = ToolIdentifyFile(in);
    if (kind.cls != ToolFileClass::kMovie && kind.cls != ToolFileClass::kUnknown) {
        std::fprintf(stderr, "vistrel translate: %s: %s\n", in.c_str(), ToolNotAMovieText(kind).c_str());
        return 1;
    }
    ToolFileBytes bytes;
    std::string why;
    if (!bytes.Open(in, &why)) {
        std::fprintf(stderr, "vistrel translate: %s: %s\n", in.c_str(), why.c_str());
        return 1;
    }
    size_t at = 0, size = 0;
    if (!FindMovieAtom(bytes.data(), bytes.size(), &at, &size)) {
        std::fprintf(stderr, "vistrel translate: %s: no movie atom at the top level: %d (%s)\n", in.c_str(),
                     kErrNoMovieFound, StatusName(kErrNoMovieFound));
        return 1;
    }
    Handle atom = nullptr;
    if (size > 0x7FFFFFFF || PtrToHand(bytes.data() + at, &atom, static_cast<Size>(size)) != kErrNone) {
        std::fprintf(stderr, "vistrel translate: %s: the movie atom does not fit in memory\n", in.c_str());
        return 1;
    }
    const int errorTarget = 0;
    VYStatus err = VistrelTranslateMovieAtom(&atom, to == "mp4", &errorTarget);
    for (VYStatus report : VYCopyMovieErrors(&errorTarget))
        std::fprintf(stderr, "vistrel translate: %s: reported %d\n", in.c_str(), report);
    VYClearMovieErrors(&errorTarget);
    if (err) {
        std::fprintf(stderr, "vistrel translate: %s: cannot translate the movie atom: %d (%s)\n", in.c_str(), err,
                     StatusName(err));
        DisposeHandle(atom);
        return 1;
    }
    // Written to a temporary file beside OUT and renamed over it once whole, as every output is.
    ToolOutput output;
    std::string refusal;
    if (output.Open(out, {in}, &refusal) != ToolOutput::Refusal::kNone) {
        std::fprintf(stderr, "vistrel translate: %s: %s\n", out.c_str(), refusal.c_str());
        DisposeHandle(atom);
        return 1;
    }
    std::FILE* f = output.Stream();
    uint8_t freeType[4];
    StoreBE32(freeType, FourCC("free"));
    const size_t atomSize = static_cast<size_t>(GetHandleSize(atom));
    const bool ok = std::fwrite(bytes.data(), 1, at + 4, f) == at + 4 && std::fwrite(freeType, 1, 4, f) == 4 &&
                    std::fwrite(bytes.data() + at + 8, 1, bytes.size() - at - 8, f) == bytes.size() - at - 8 &&
                    std::fwrite(*atom, 1, atomSize, f) == atomSize;
    DisposeHandle(atom);
    if (!ok) why = std::strerror(errno);
    if (!ok || !output.Commit(&why)) {
        std::fprintf(stderr, "vistrel translate: %s: cannot write: %s: %d (%s)\n", out.c_str(), why.c_str(), kErrIO,
                     StatusName(kErrIO));
        output.Discard();
        return 1;
    }
    return 0;
}

const ToolCommandRegistrar reg({&kSyntax, runTranslate});
}  // namespace
