/*
 * Reads one compound file into memory and does one of five jobs with it: writes out a stream,
 * writes a FlashPix resolution's pixels, describes the FlashPix image, dumps a property set, or
 * lists the entries. runStorage refuses bad option mixes first, then opens the file and tries the
 * jobs in a fixed order, each with its own return, so the listing is what remains when no job was
 * asked for. Names are escaped on the way out by ShowName or Json and unescaped on the way in by
 * ParseName. Failures after the option checks mostly leave through Fail.
 */
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/compound_files.h"
#include "host/core/status.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/movie_report.h"
#include "tools/tool_output.h"

namespace {
// The option names here are the keys runStorage asks args for, so renaming one means changing both
// places. A null second field goes with the options that take no value.
const ToolSyntax kSyntax{
    "storage",
    {"FILE [--json]", "FILE --stream PATH --out OUT", "FILE --properties PATH [--json]", "FILE.fpx --image [--json]",
     "FILE.fpx --resolution N --out OUT"},
    "list a compound file's storages and streams, or write one stream's bytes",
    {
        {"json", nullptr, "the listing as one JSON array instead of lines"},
        {"stream", "PATH", "the stream to write: names from the root joined by '/' (\\x05 for the character 5)"},
        {"out", "OUT", "where --stream's bytes go (through a temporary file; never over the input; - for standard output)"},
        {"properties", "PATH", "the property set in the stream at PATH: its format identifier, then each property's ID, type, size and value"},
        {"image", nullptr, "describe the FlashPix image object: size, colour, display size, each resolution's size, colour and tile counts by compression, the image-info set"},
        {"resolution", "N", "with --out: resolution N's pixels as the tile reader leaves them (32-bit, alpha first; one byte for grey), row after row"},
    },
    "Each line of the listing is one entry: its path from the root (/ for the root itself), its type (root, "
    "storage, stream), its size in bytes, its class identifier (- when none), and its creation and modification "
    "times in UTC (- when not given). A name's character 5 is shown as \\x05, other control characters as \\xNN. "
    "With --properties each property is one line: its ID (hexadecimal), its type, the size the reader gave its value, "
    "and the value: numbers, strings as quoted text, BLOBs and clipboard data as their size and first 16 bytes in "
    "hexadecimal, class identifiers, vectors as [elements], each variant element as (type) value. A file the reader "
    "refuses prints one line with the status and exits 1.\n"};

// Doubles each backslash so that ParseName can tell a real one from an escape: byte 5 followed by
// "ab" shows as \x05ab, while a name holding those same characters literally shows as \\x05ab.
// Bytes from 0x80 up pass through unchanged.
std::string ShowName(const std::string& name) {
    std::string out;
    // The loop variable must be unsigned: with a signed char, bytes from 0x80 up would be negative
    // and fall into the control character branch.
    for (unsigned char c : name) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Takes both letter cases, although ShowName writes capitals; -1 lets ParseName test a digit
// before using it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "\xNN" and "\\" in a path typed on the command line, as ShowName writes them.
std::string ParseName(const std::string& typed) {
    std::string out;
    for (size_t i = 0; i < typed.size(); ++i) {
        // The doubled backslash is tested first, so \\x05 yields a backslash and the text x05, not
        // byte 5. An escape that is cut short or has bad digits is copied as typed.
        if (typed[i] == '\\' && i + 1 < typed.size() && typed[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (typed[i] == '\\' && i + 3 < typed.size() && typed[i + 1] == 'x' && HexDigit(typed[i + 2]) >= 0 &&
                   HexDigit(typed[i + 3]) >= 0) {
            // For \x1F this gives 1 * 16 + 15 = 31. Adding 3 here and 1 in the loop header steps
            // over all four characters.
            out += static_cast<char>(HexDigit(typed[i + 2]) * 16 + HexDigit(typed[i + 3]));
            i += 3;
        } else {
            out += typed[i];
        }
    }
    return out;
}

// A time stamp as UTC with its microseconds ("-" for 0).
std::string ShowTime(uint64_t filetime) {
    if (filetime == 0) return "-";
    // The input counts 100-nanosecond ticks from 1601, ten to a microsecond. 116444736000000000
    // gives 11644473600 whole seconds, and taking off the 1601 to 1970 gap leaves 0, shown as
    // 1970-01-01T00:00:00.000000Z.
    const uint64_t micro = filetime / 10;
    // The cast to a signed type comes before the subtraction, so a date before 1970 becomes
    // negative instead of wrapping round.
    const int64_t seconds = static_cast<int64_t>(micro / 1000000) - 11644473600LL;
    const unsigned us = static_cast<unsigned>(micro % 1000000);
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06uZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, us);
    return text;
}

const char* TypeName(int type) {
    switch (type) {
        case 1: return "storage";
        case 2: return "stream";
        case 5: return "root";
        default: return "unknown";
    }
}

std::string Json(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Returns the exit code as well as printing, so that callers can leave with a single return
// statement.
int Fail(const std::string& path, const std::string& why, VYStatus err) {
    std::fprintf(stderr, "vistrel storage: %s: %s: %d (%s)\n", path.c_str(), why.c_str(), err,
                 VistrelCompoundStatusName(err));
    return 1;
}

int runStorage(ToolArgs& args) {
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "takes one compound file");
    const bool wantStream = args.Has("stream");
    const bool wantResolution = args.Has("resolution");
    if (wantStream && wantResolution) return ToolUsageError(kSyntax, "--stream and --resolution do not go together");
    // Comparing the two flags with != refuses both halves of the mistake: --out without a job that
    // writes, and such a job without --out.
    if ((wantStream || wantResolution) != args.Has("out"))
        return ToolUsageError(kSyntax, "--out goes with --stream or --resolution");
    if (args.Has("image") && (wantStream || wantResolution || args.Has("properties")))
        return ToolUsageError(kSyntax, "--image goes only with --json");
    if (wantStream && args.Has("json")) return ToolUsageError(kSyntax, "--json lists; it does not go with --stream");
    if (args.Has("properties") && wantStream) return ToolUsageError(kSyntax, "--properties does not go with --stream");
    const std::string& path = args.Operands()[0];
    if (ToolRefuseUnreadableInput("storage", path)) return 1;
    ToolFileBytes bytes;
    std::string why;
    // Open gives only a reason in words, so a fixed status is paired with it.
    if (!bytes.Open(path, &why)) return Fail(path, why, kErrBadName);
    if (wantResolution) {
        const std::string& n = args.Value("resolution");
        char* end = nullptr;
        // The tests that follow refuse an empty value, trailing text such as "12x", and anything
        // over 255. "-1" is refused too, because strtoul wraps it to the largest value.
        const unsigned long index = std::strtoul(n.c_str(), &end, 10);
        if (n.empty() || *end != 0 || index > 255) return ToolUsageError(kSyntax, "--resolution takes 0 to 255");
        if (VYStatus err = VistrelInitialize()) return Fail(path, "cannot start the host", err);
        std::vector<uint8_t> data;
        uint32_t w = 0, h = 0;
        if (VYStatus err = VistrelReadFlashPixResolution(bytes.data(), bytes.size(), static_cast<uint32_t>(index), &data,
                                                         &w, &h, &why))
            return Fail(path, why, err);
        // The input's path is registered before the output is written; --stream keeps the same
        // order.
        ToolSetInputs({path});
        return ToolWriteOutputFile("storage", args.Value("out"), data.data(), data.size());
    }
    if (args.Has("image")) {
        std::string text;
        if (VYStatus err = VistrelDescribeFlashPixImage(bytes.data(), bytes.size(), args.Has("json"), &text, &why))
            return Fail(path, why, err);
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (wantStream) {
        std::vector<uint8_t> data;
        const std::string streamPath = ParseName(args.Value("stream"));
        if (VYStatus err = VistrelReadCompoundStream(bytes.data(), bytes.size(), streamPath, &data, &why))
            return Fail(path, why, err);
        ToolSetInputs({path});
        return ToolWriteOutputFile("storage", args.Value("out"), data.data(), data.size());
    }
    if (args.Has("properties")) {
        std::string dump;
        if (VYStatus err = VistrelDumpPropertySet(bytes.data(), bytes.size(), ParseName(args.Value("properties")),
                                                  args.Has("json"), &dump, &why))
            return Fail(path, why, err);
        std::fputs(dump.c_str(), stdout);
        return 0;
    }
    std::vector<VistrelStorageItem> items;
    if (VYStatus err = VistrelListCompoundFile(bytes.data(), bytes.size(), &items, &why))
        return Fail(path, why, err);
    const bool json = args.Has("json");
    if (json) std::printf("[\n");
    for (size_t i = 0; i < items.size(); ++i) {
        const VistrelStorageItem& it = items[i];
        const std::string clsid = VistrelFormatCLSID(it.clsid);
        if (json) {
            // The temporaries behind these c_str() pointers live until the whole printf call ends.
            // A time of 0 becomes null, and the comma is left off after the last entry, so the
            // array stays valid even when it is empty.
            std::printf("  {\"path\": %s, \"type\": \"%s\", \"size\": %u, \"clsid\": %s, \"ctime\": %s, "
                        "\"mtime\": %s}%s\n",
                        Json("/" + it.path).c_str(), TypeName(it.type), it.size, Json(clsid).c_str(),
                        it.ctime ? Json(ShowTime(it.ctime)).c_str() : "null",
                        it.mtime ? Json(ShowTime(it.mtime)).c_str() : "null", i + 1 < items.size() ? "," : "");
        } else {
            // An absent class identifier prints as "-" so that each line keeps its six columns.
            std::printf("/%s  %s  %u  %s  %s  %s\n", ShowName(it.path).c_str(), TypeName(it.type), it.size,
                        clsid.empty() ? "-" : clsid.c_str(), ShowTime(it.ctime).c_str(), ShowTime(it.mtime).c_str());
        }
    }
    if (json) std::printf("]\n");
    return 0;
}
const ToolCommandRegistrar reg({&kSyntax, runStorage});
}  // namespace
