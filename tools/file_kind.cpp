/*
 * Works out what a path names by asking the system about it, reading at most its first 512 bytes,
 * and trying signatures, then extensions, then looser tests, in a fixed order where the first
 * match wins. The answer is a ToolFileKind, which the functions at the end turn into a status or a
 * line of text without touching the file again. Status and text are derived from the same fields,
 * so a command's words and its exit status agree. A movie is the one class that yields kErrNone
 * and an empty text.
 */
#include "tools/file_kind.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "host/core/status.h"

namespace {

// An empty file has no class of its own: it is a kOther whose name equals this text, and the
// functions below compare against it to pick kErrEOF. No other kOther kind may use the same words.
constexpr const char* kEmptyFile = "an empty file";

// The dot must come after the last slash, so a dot in a folder's name does not count: "a.b/clip"
// gives an empty extension, while "dir/Clip.TGA" gives "tga".
std::string LowerExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 0x7F are where char is signed.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The length is checked before the compare, so a file too short for a signature simply does not
// match. strlen sets the length, so a signature holding a zero byte cannot be tested this way.
bool Is(const std::vector<uint8_t>& h, size_t at, const char* text) {
    const size_t n = std::strlen(text);
    return h.size() >= at + n && std::memcmp(h.data() + at, text, n) == 0;
}

// There is no bounds check here: the caller must know that at + 4 bytes were read. Each byte is
// widened before its shift so that a high first byte does not overflow a signed int. The bytes 00
// 00 00 14 give 20.
uint32_t BE32(const std::vector<uint8_t>& h, size_t at) {
    return uint32_t{h[at]} << 24 | uint32_t{h[at + 1]} << 16 | uint32_t{h[at + 2]} << 8 | h[at + 3];
}

// The four-char types a movie file starts with.
bool MovieAtom(const std::vector<uint8_t>& h) {
    // Eight bytes are an atom's size and type, and this check is what lets BE32 read offset 0
    // below.
    if (h.size() < 8) return false;
    static const char* const kTypes[] = {"ftyp", "moov", "mdat", "free", "skip",
                                         "wide", "pnot", "uuid", "junk"};
    // The type alone is not enough; the size before it must be possible too. 0 means the atom runs
    // to the end of the file, 1 that a 64-bit size follows, and any other size must cover the
    // 8-byte header. So 20 with "ftyp" passes and 4 with "ftyp" does not.
    for (const char* t : kTypes)
        if (Is(h, 4, t)) return BE32(h, 0) == 0 || BE32(h, 0) == 1 || BE32(h, 0) >= 8;
    return false;
}

// An MPEG audio frame header: the sync, a layer, a bit-rate index that is not "bad" and a rate index
// that is not reserved.
bool MpegAudioFrame(const std::vector<uint8_t>& h) {
    // The sync is eleven set bits: all of the first byte and the top three of the second. FF FB 90
    // passes with version 3, layer 1, bit-rate index 9 and rate index 0.
    if (h.size() < 4 || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
    const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
    const int bitrate = h[2] >> 4, rate = (h[2] >> 2) & 3;
    return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

// Printable text (ASCII or UTF-8) through the bytes read.
bool Text(const std::vector<uint8_t>& h) {
    if (h.empty()) return false;
    size_t i = 0;
    while (i < h.size()) {
        const uint8_t c = h[i];
        if (c == '\n' || c == '\r' || c == '\t' || c == '\f' || (c >= 0x20 && c < 0x7F)) {
            ++i;
            continue;
        }
        // A UTF-8 sequence: its continuation bytes (the read may cut the last one).
        const int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (more < 0) return false;
        // Continuation bytes beyond the data are not held against the file. With E2 at index 510
        // of 512 bytes, only index 511 is checked, i moves to 513 and the loop ends with the file
        // still taken for text.
        for (int k = 1; k <= more; ++k)
            if (i + k < h.size() && (h[i + k] & 0xC0) != 0x80) return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

// Sets the class and the still format together, so that a kStill result names its decoder; Other
// leaves still at kNone.
ToolFileKind Still(ToolStill s, const char* name) {
    ToolFileKind k;
    k.cls = ToolFileClass::kStill;
    k.still = s;
    k.name = name;
    return k;
}

ToolFileKind Other(ToolFileClass cls, const char* name) {
    ToolFileKind k;
    k.cls = cls;
    k.name = name;
    return k;
}

// A file that cannot be read, with the system's reason in the tool's own lower-case words.
ToolFileKind Missing(int error) {
    // errno is kept beside its text because ToolNotAMovieStatus chooses the status by number, not
    // by words.
    ToolFileKind k;
    k.cls = ToolFileClass::kMissing;
    k.errnoValue = error;
    k.error = std::strerror(error);
    if (!k.error.empty()) k.error[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(k.error[0])));
    return k;
}

std::string WithStatus(const std::string& text, VYStatus status) {
    return text + ": " + std::to_string(status) + " (" + StatusName(status) + ")";
}

}  // namespace

ToolFileKind ToolIdentifyFile(const std::string& path) {
    ToolFileKind k;
    struct stat st {};
    // stat comes before the open so that a folder is reported as one, since opening a directory
    // for reading may succeed. errno is taken at once, before another call can change it.
    if (stat(path.c_str(), &st) != 0) return Missing(errno);
    if (S_ISDIR(st.st_mode)) return Other(ToolFileClass::kDirectory, "a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Missing(errno);
    std::vector<uint8_t> h(512);
    in.read(reinterpret_cast<char*>(h.data()), static_cast<std::streamsize>(h.size()));
    // A file shorter than 512 bytes ends the read early, and gcount says how much arrived. Cutting
    // the vector to that keeps its zero filling out of the tests, which rely on h.size() for their
    // bounds.
    h.resize(static_cast<size_t>(in.gcount()));
    if (h.empty()) return Other(ToolFileClass::kOther, kEmptyFile);
    const std::string ext = LowerExtension(path);

    static const uint8_t kPNG[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static const uint8_t kJP2[8] = {0, 0, 0, 12, 'j', 'P', ' ', ' '};
    if (h.size() >= 8 && std::memcmp(h.data(), kPNG, 8) == 0) return Still(ToolStill::kPNG, "a PNG image");
    if (h.size() >= 8 && std::memcmp(h.data(), kJP2, 8) == 0)
        return Still(ToolStill::kJPEG2000, "a JPEG 2000 image");
    if (h.size() >= 4 && h[0] == 0xFF && h[1] == 0x4F && h[2] == 0xFF && h[3] == 0x51)
        return Still(ToolStill::kJPEG2000, "a JPEG 2000 code-stream");
    if (h.size() >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF)
        return Still(ToolStill::kJPEG, "a JPEG image");
    if (Is(h, 0, "GIF87a") || Is(h, 0, "GIF89a")) return Still(ToolStill::kGIF, "a GIF image");
    // The number 42 is stored in the byte order the first two letters announce, so it is tested
    // both ways round.
    if (h.size() >= 4 && ((h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
                          (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42)))
        return Still(ToolStill::kTIFF, "a TIFF image");
    // Two letters are a weak signature, so the 14 bytes of a BMP file header must be present as
    // well.
    if (Is(h, 0, "BM") && h.size() >= 14) return Still(ToolStill::kBMP, "a BMP image");
    if (Is(h, 0, "8BPS")) return Still(ToolStill::kPhotoshop, "a Photoshop document");
    if (h.size() >= 2 && h[0] == 0x01 && h[1] == 0xDA) return Still(ToolStill::kSGI, "an SGI image");
    // This signature sits at offset 4, after the file's size, as a little-endian 0xAF11 or 0xAF12.
    if (h.size() >= 6 && h[5] == 0xAF && (h[4] == 0x11 || h[4] == 0x12))
        return Still(ToolStill::kFLI, "an FLI or FLC animation");
    // RIFF and FORM are containers: the kind of content is at offset 8, after the tag and a
    // four-byte size. One with an unlisted type falls through to the later tests.
    if (Is(h, 0, "RIFF") && Is(h, 8, "WAVE")) return Other(ToolFileClass::kOther, "a WAVE sound file");
    if (Is(h, 0, "RIFF") && Is(h, 8, "AVI ")) return Other(ToolFileClass::kOther, "an AVI file");
    if (Is(h, 0, "FORM") && (Is(h, 8, "AIFF") || Is(h, 8, "AIFC")))
        return Other(ToolFileClass::kOther, "an AIFF sound file");
    if (Is(h, 0, "RIFF") && Is(h, 8, "QLCM"))
        return Other(ToolFileClass::kImportable, "a PureVoice sound file");
    // A frame header is a pattern of a few bits rather than a fixed tag, so it is tried after the
    // exact image signatures above.
    if (Is(h, 0, "ID3") || MpegAudioFrame(h)) return Other(ToolFileClass::kImportable, "an MP3 sound file");
    if (Is(h, 0, "fLaC")) return Other(ToolFileClass::kOther, "a FLAC sound file");
    if (Is(h, 0, "OggS")) return Other(ToolFileClass::kOther, "an Ogg file");
    if (h.size() >= 4 && BE32(h, 0) == 0x1A45DFA3)
        return Other(ToolFileClass::kOther, "a Matroska or WebM file");
    // The formats without a signature are known by their names.
    if (ext == "tga") return Still(ToolStill::kTarga, "a Targa image");
    // Names are consulted after the signatures and before the movie and text tests: a PNG called
    // x.pct is still a PNG, but a file of movie atoms called x.pct is a picture.
    if (ext == "pict" || ext == "pct") return Still(ToolStill::kPicture, "a picture file");
    if (ext == "mac" || ext == "pnt") return Still(ToolStill::kPaint, "a paint file");
    if (MovieAtom(h)) {
        k.cls = ToolFileClass::kMovie;
        return k;
    }
    // Text comes last because it asks only for printable bytes. A file that fails this too is
    // returned as kUnknown, with no name.
    if (Text(h)) return Other(ToolFileClass::kOther, "text");
    return k;
}

VYStatus ToolNotAMovieStatus(const ToolFileKind& k) {
    switch (k.cls) {
        case ToolFileClass::kMissing:
            // ENOTDIR arises when a part of the path before the last is not a folder, as in
            // "clip.mov/x". Reasons not listed become kErrIO.
            return k.errnoValue == ENOENT                               ? kErrFileNotFound
                   : k.errnoValue == EACCES || k.errnoValue == EPERM ? kErrPermission
                   : k.errnoValue == ENOTDIR                           ? kErrDirNotFound
                                                                       : kErrIO;
        case ToolFileClass::kDirectory:
            return kErrNotADirectory;
        case ToolFileClass::kImportable:
            return kErrCantFindHandler;
        case ToolFileClass::kOther:
            return k.name == kEmptyFile ? kErrEOF : kErrNoMovieFound;
        case ToolFileClass::kStill:
        case ToolFileClass::kUnknown:
            return kErrNoMovieFound;
        case ToolFileClass::kMovie:
            break;
    }
    // Reached for kMovie. A class added to the enum without a case above would also end here and
    // pass for a movie.
    return kErrNone;
}

std::string ToolNotAMovieText(const ToolFileKind& k) {
    // Handled before the switch, where the kOther case would add ", not a movie" to it.
    if (k.cls == ToolFileClass::kOther && k.name == kEmptyFile) return WithStatus(k.name, kErrEOF);
    std::string text;
    switch (k.cls) {
        case ToolFileClass::kMissing:
            text = k.error;
            break;
        case ToolFileClass::kDirectory:
            text = "is a directory";
            break;
        case ToolFileClass::kStill:
            text = k.name + ", not a movie: vistrel decode draws it";
            break;
        case ToolFileClass::kOther:
            text = k.name + ", not a movie";
            break;
        case ToolFileClass::kImportable:
            text = k.name + " that no movie importer reads (its name must end in the importer's extension)";
            break;
        case ToolFileClass::kUnknown:
            text = "not a movie: no movie atom at its start, and no other kind of file the tool reads";
            break;
        case ToolFileClass::kMovie:
            return {};
    }
    return WithStatus(text, ToolNotAMovieStatus(k));
}

// Reuses the movie wording only for the cases where there are no bytes to read. A still, a sound
// file or an unknown kind gives an empty text, since a command may expect exactly that.
std::string ToolUnreadableInputText(const ToolFileKind& k) {
    const bool empty = k.cls == ToolFileClass::kOther && k.name == kEmptyFile;
    if (k.cls == ToolFileClass::kMissing || k.cls == ToolFileClass::kDirectory || empty) return ToolNotAMovieText(k);
    return {};
}
