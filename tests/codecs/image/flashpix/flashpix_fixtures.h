// What the FlashPix reader's tests share: the committed compound files and olefile's report of them
// (tests/data/flashpix/make_fixtures.py), and the root storage of a file opened over a memory spooler.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/image/flashpix/compound_file.h"
#include "tests/support/test_data.h"

namespace flashpix_test {

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::ifstream in(TestDataPath("/flashpix/", name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The large DIFAT fixture is kept gzipped.
inline std::vector<uint8_t> ReadGzipFixture(const std::string& name) {
    const std::vector<uint8_t> packed = ReadFixture(name);
    std::vector<uint8_t> out;
    z_stream z{};
    if (packed.empty() || inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return out;
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    std::vector<uint8_t> piece(1 << 20);
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        r = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
    }
    inflateEnd(&z);
    if (r != Z_STREAM_END) out.clear();
    return out;
}

// One entry olefile listed: path (names joined by '/', control characters as \xNN), type, size ("-" for a
// storage), class identifier, creation and modification times as Python's isoformat ("-" when none), MD5.
struct OleEntry {
    std::string path;
    int type = 0;
    std::string size, clsid, ctime, mtime, md5;
};
struct OleReport {
    std::string rootClsid;
    std::vector<OleEntry> entries;
    std::map<std::string, uint64_t> structures;
};

inline std::map<std::string, OleReport> ReadOleReport() {
    std::map<std::string, OleReport> out;
    std::ifstream in(TestDataPath("/flashpix/olefile_report.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) f.push_back(field);
        if (f.size() < 3) continue;
        OleReport& r = out[f[1]];
        if (f[0] == "root") {
            r.rootClsid = f[2];
        } else if (f[0] == "entry" && f.size() == 9) {
            r.entries.push_back({f[2], std::stoi(f[3]), f[4], f[5], f[6], f[7], f[8]});
        } else if (f[0] == "structure" && f.size() == 4) {
            r.structures[f[2]] = std::stoull(f[3]);
        }
    }
    return out;
}

// A name as the report writes it.
inline std::string ShowName(const std::string& name) {
    std::string out;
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

// A time stamp as Python's datetime.isoformat writes it (microseconds only when not 0); "-" for 0.
inline std::string IsoTime(uint64_t filetime) {
    if (filetime == 0) return "-";
    const uint64_t micro = filetime / 10;
    const std::time_t t = static_cast<std::time_t>(static_cast<int64_t>(micro / 1000000) - 11644473600LL);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string s = text;
    if (micro % 1000000) {
        std::snprintf(text, sizeof text, ".%06u", static_cast<unsigned>(micro % 1000000));
        s += text;
    }
    return s;
}

// A compound file held in memory and its root storage, opened over the memory spooler.
struct OpenedFile {
    std::vector<uint8_t> bytes;
    TMS_OLEStorage* root = nullptr;
    VYStatus status = 0;

    explicit OpenedFile(std::vector<uint8_t> b, UInt32 cacheSize = 10240) : bytes(std::move(b)) {
        TBasicSpooler* spooler =
            new TImdcSpooler(reinterpret_cast<Ptr>(bytes.data()), static_cast<UInt32>(bytes.size()), cacheSize,
                             ICMDataProcRecord{nullptr, 0});
        status = OpenRootOLEStorageBySpooler(&spooler, &root);
    }
    ~OpenedFile() { delete root; }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
};

struct StorageDeleter {
    void operator()(TMS_OLEStorage* s) const { delete s; }
};
struct StreamDeleter {
    void operator()(TMS_OLEStream* s) const { delete s; }
};
using StoragePtr = std::unique_ptr<TMS_OLEStorage, StorageDeleter>;
using StreamPtr = std::unique_ptr<TMS_OLEStream, StreamDeleter>;

// Opens the stream at path (names joined by '/') below root; null with *status on failure.
inline StreamPtr OpenPath(TMS_OLEStorage* root, const std::string& path, VYStatus* status) {
    std::vector<std::string> parts;
    std::stringstream ss(path);
    std::string part;
    while (std::getline(ss, part, '/')) parts.push_back(part);
    std::vector<StoragePtr> held;
    TMS_OLEStorage* at = root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        TMS_OLEStorage* sub = nullptr;
        *status = at->OpenStorage(parts[i].c_str(), nullptr, at->GetMode(), nullptr, 0, &sub);
        if (*status) return nullptr;
        held.emplace_back(sub);
        at = sub;
    }
    TMS_OLEStream* s = nullptr;
    *status = at->OpenStream(parts.back().c_str(), nullptr, 0, 0, &s);
    return StreamPtr(s);  // the storages may go: the stream keeps the file open
}

}  // namespace flashpix_test
