// What the TIFF compressor's tests share: encoding a world through the image compression manager (one
// band, or through a flush procedure) or through the compressor's own calls band by band; the directories
// of a file as read back by a small reader of our own (offsets and padding), by libtiff's tiffdump (tags,
// types, counts and values in file order) and by tiffinfo -d (the samples of every strip).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/compress_image.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/png_encode_fixture.h"
#include "tests/support/tool_run.h"

namespace tiffenc {

using Bytes = std::vector<uint8_t>;
using png_test::SettingAtom;

enum class Mode {
    kOneBand,     // the image compression manager, one band, the whole file in the buffer
    kFlush,       // the manager with a flush procedure and a small buffer
    kBands,       // the compressor's own calls, several bands, the whole file in the buffer
    kBandsFlush,  // the compressor's own calls, several bands, through a flush procedure
};
inline const char* ModeName(Mode m) {
    switch (m) {
        case Mode::kOneBand:
            return "one band";
        case Mode::kFlush:
            return "flush procedure";
        case Mode::kBands:
            return "bands";
        default:
            return "bands with flush procedure";
    }
}

struct Options {
    bool little = false;
    uint32_t compression = 32773;
    Mode mode = Mode::kOneBand;
    int bandStrips = 1;         // strips per band in the band modes
    int32_t flushBuffer = 700;  // buffer bytes with a flush procedure
    std::vector<SettingAtom> extra;
};

// Where a flush procedure writes: a file with a position the procedure's moves change.
struct Sink {
    Bytes file;
    int64_t position = 0;
    int writes = 0, moves = 0;
    int failAfter = -1;  // writes after which every call fails (-1: never)
    static VYStatus Flush(Ptr data, int32_t count, RefConType refCon) {
        auto* s = reinterpret_cast<Sink*>(refCon);
        if (s->failAfter >= 0 && s->writes >= s->failAfter) return -36;
        if (!data) {
            s->position += count;
            ++s->moves;
            return s->position < 0 ? -40 : kErrNone;
        }
        ++s->writes;
        if (s->file.size() < static_cast<size_t>(s->position + count))
            s->file.resize(static_cast<size_t>(s->position + count));
        std::memcpy(s->file.data() + s->position, data, static_cast<size_t>(count));
        s->position += count;
        return kErrNone;
    }
};

inline Handle Container(const std::vector<SettingAtom>& atoms) {
    return png_test::SettingsOf(atoms);
}

inline VYStatus ApplySettings(ComponentInstance codec, const Options& o) {
    std::vector<SettingAtom> atoms = {{FourCC("tife"), {static_cast<uint8_t>(o.little ? 1 : 0)}},
                                      {FourCC("tifc"), png_test::BE32Bytes(o.compression)}};
    atoms.insert(atoms.end(), o.extra.begin(), o.extra.end());
    Handle settings = Container(atoms);
    const VYStatus err = ImageCodecSetSettings(codec, settings);
    DisposeHandle(settings);
    return err;
}

// Compresses the world once with the manager (filling `desc`), into a buffer of the compressor's size.
inline Bytes EncodeOnce(ComponentInstance codec, GWorldPtr world, int16_t depth, ImageDescriptionHandle desc,
                        Sink* sink, int32_t flushBuffer, VYStatus* status) {
    PixMapHandle pm = GetGWorldPixMap(world);
    const Rect bounds = (*pm)->bounds;
    int32_t max = 0;
    *status = ImageCodecGetMaxCompressionSize(codec, pm, &bounds, depth, 512, &max);
    if (*status) return {};
    Bytes out(static_cast<size_t>(sink ? flushBuffer : max), 0);
    ICMFlushProcRecord flush{Sink::Flush, reinterpret_cast<RefConType>(sink)};
    CTabHandle table = depth <= 8 ? (*pm)->pmTable : nullptr;
    *status =
        FCompressImage(pm, nullptr, depth, 512, FourCC("tiff"), reinterpret_cast<CompressorComponent>(codec),
                       table, 0, static_cast<int32_t>(out.size()), sink ? &flush : nullptr, nullptr, desc,
                       reinterpret_cast<Ptr>(out.data()));
    if (*status) return {};
    ImageDescriptionFields f{};
    *status = GetImageDescriptionFields(desc, &f);
    if (sink) return sink->file;
    out.resize(static_cast<size_t>(f.dataSize));
    return out;
}

// PreCompress, then BandCompress for each band of `rows` rows (the last shorter).
inline VYStatus CompressBands(ComponentInstance codec, GWorldPtr world, ImageDescriptionHandle desc, int rows,
                           Bytes* buffer, Sink* sink, ICMProgressProcRecord* progress = nullptr,
                           int32_t bufferSize = -1) {
    PixMapHandle pm = GetGWorldPixMap(world);
    const PixMap& src = **pm;
    const int height = src.bounds.bottom - src.bounds.top;
    CodecCapabilities caps{};
    CodecCompressParams p{};
    p.imageDescription = desc;
    p.capabilities = &caps;
    p.srcPixMap = src;
    if (VYStatus err = ImageCodecPreCompress(codec, &p)) return err;
    p.data = reinterpret_cast<Ptr>(buffer->data());
    p.bufferSize = bufferSize >= 0 ? bufferSize : static_cast<int32_t>(buffer->size());
    if (sink) p.flushProcRecord = {Sink::Flush, reinterpret_cast<RefConType>(sink)};
    if (progress) p.progressProcRecord = *progress;
    const int32_t rowBytes = VYGetPixMapHandleRowBytes(pm);
    for (int top = 0; top < height; top += rows) {
        const int stop = std::min(height, top + rows);
        p.startLine = top;
        p.stopLine = stop;
        p.conditionFlags = kCodecConditionFirstFrame | (top == 0 ? kCodecConditionFirstBand : 0) |
                           (stop == height ? kCodecConditionLastBand : 0);
        p.srcPixMap = src;
        p.srcPixMap.baseAddr = src.baseAddr + static_cast<ptrdiff_t>(top) * rowBytes;
        p.srcPixMap.bounds = Rect{0, 0, static_cast<int16_t>(stop - top), src.bounds.right};
        if (VYStatus err = ImageCodecBandCompress(codec, &p)) return err;
    }
    return kErrNone;
}

// Rows per strip as the writer chooses them.
inline int RowsPerStrip(int rowBytes, int height) {
    return std::clamp(8192 / rowBytes, 1, height);
}

// The file the compressor writes of the world at `depth`.
inline Bytes Encode(GWorldPtr world, int16_t depth, const Options& o, VYStatus* status) {
    ComponentInstance codec = nullptr;
    *status = OpenADefaultComponent(FourCC("imco"), FourCC("tiff"), &codec);
    if (*status) return {};
    Bytes file;
    *status = ApplySettings(codec, o);
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
    Sink sink;
    if (*status == kErrNone) {
        if (o.mode == Mode::kOneBand || o.mode == Mode::kFlush) {
            file = EncodeOnce(codec, world, depth, desc, o.mode == Mode::kFlush ? &sink : nullptr,
                              o.flushBuffer, status);
        } else {
            // The manager's run fills the description; the bands then write the file again.
            Bytes ignored = EncodeOnce(codec, world, depth, desc, nullptr, 0, status);
            PixMapHandle pm = GetGWorldPixMap(world);
            const int width = (*pm)->bounds.right, height = (*pm)->bounds.bottom;
            int bits = (*pm)->pixelSize;
            if ((*pm)->pixelFormat == 32 && depth == 24) bits = 24;
            const int rows = RowsPerStrip((width * bits + 7) / 8, height) * o.bandStrips;
            const bool flushing = o.mode == Mode::kBandsFlush;
            Bytes buffer(flushing ? static_cast<size_t>(o.flushBuffer) : ignored.size() + 4096, 0);
            if (*status == kErrNone)
                *status = CompressBands(codec, world, desc, rows, &buffer, flushing ? &sink : nullptr);
            ImageDescriptionFields f{};
            if (*status == kErrNone) *status = GetImageDescriptionFields(desc, &f);
            if (*status == kErrNone) {
                if (flushing) {
                    file = sink.file;
                } else {
                    buffer.resize(static_cast<size_t>(f.dataSize));
                    file = buffer;
                }
            }
        }
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    CloseComponent(codec);
    return file;
}

// ---- Reading a file back ----

struct Field {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    uint32_t valueOffset = 0;  // of a value longer than 4 bytes
    Bytes value;               // the value's bytes as stored
};
struct Directory {
    uint32_t offset = 0;
    std::vector<Field> fields;
    uint32_t next = 0;
    const Field* Find(uint16_t tag) const {
        for (const Field& f : fields)
            if (f.tag == tag) return &f;
        return nullptr;
    }
};

inline uint32_t TypeSize(uint16_t type) {
    switch (type) {
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 1;
    }
}

inline bool BigEndian(const Bytes& file) {
    return file.size() >= 2 && file[0] == 'M';
}
inline uint32_t Get(const Bytes& file, size_t at, int size) {
    uint32_t v = 0;
    if (at + size > file.size()) return 0;
    for (int i = 0; i < size; ++i)
        v = BigEndian(file) ? v << 8 | file[at + i] : v | uint32_t{file[at + i]} << (8 * i);
    return v;
}
// The directory at `offset` (its fields' values within the file), or an empty one.
inline Directory ReadDirectory(const Bytes& file, uint32_t offset) {
    Directory d;
    d.offset = offset;
    if (offset + 2 > file.size()) return d;
    const uint32_t n = Get(file, offset, 2);
    if (offset + 2 + 12ull * n + 4 > file.size()) return d;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = offset + 2 + 12 * i;
        Field f;
        f.tag = static_cast<uint16_t>(Get(file, e, 2));
        f.type = static_cast<uint16_t>(Get(file, e + 2, 2));
        f.count = Get(file, e + 4, 4);
        const uint64_t size = uint64_t{f.count} * TypeSize(f.type);
        size_t at = e + 8;
        if (size > 4) at = f.valueOffset = Get(file, e + 8, 4);
        if (at + size <= file.size()) f.value.assign(file.begin() + at, file.begin() + at + size);
        d.fields.push_back(f);
    }
    d.next = Get(file, offset + 2 + 12 * n, 4);
    return d;
}
// Element i of a SHORT or LONG field.
inline uint32_t Value(const Bytes& file, const Field& f, uint32_t i = 0) {
    const uint32_t size = TypeSize(f.type);
    if ((i + 1) * size > f.value.size()) return 0xFFFFFFFF;
    uint32_t v = 0;
    for (uint32_t b = 0; b < size; ++b)
        v = BigEndian(file) ? v << 8 | f.value[i * size + b] : v | uint32_t{f.value[i * size + b]} << (8 * b);
    return v;
}
inline std::vector<Directory> ReadChain(const Bytes& file) {
    std::vector<Directory> out;
    for (uint32_t at = Get(file, 4, 4); at && out.size() < 8; at = out.back().next)
        out.push_back(ReadDirectory(file, at));
    return out;
}

// One entry as tiffdump prints it: "Name (tag) TYPE (type) count<values>".
struct DumpEntry {
    uint32_t tag = 0, type = 0, count = 0;
    std::string values;
};
// Every directory tiffdump prints, in order (the Exif and GPS directories follow their parent, as tiffdump
// walks them).
inline std::vector<std::vector<DumpEntry>> TiffDump(const std::string& path) {
    const ToolRun run = RunCommand("tiffdump " + ShellQuoted(path) + " 2>&1");
    std::vector<std::vector<DumpEntry>> dirs;
    std::istringstream in(run.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Directory ", 0) == 0) {
            dirs.emplace_back();
            continue;
        }
        const size_t open = line.find(" (");
        const size_t lt = line.find('<');
        if (dirs.empty() || open == std::string::npos || lt == std::string::npos) continue;
        DumpEntry e;
        unsigned tag = 0, type = 0, count = 0;
        char typeName[32] = {};
        // A tag libtiff has no name for is printed as its number: "33550 (0x830e) DOUBLE (12) 3<...>".
        unsigned hex = 0;
        if (std::sscanf(line.c_str() + open, " (%u) %31s (%u) %u<", &tag, typeName, &type, &count) != 4 &&
            std::sscanf(line.c_str(), "%u (0x%x) %31s (%u) %u<", &tag, &hex, typeName, &type, &count) != 5)
            continue;
        e.tag = tag;
        e.type = type;
        e.count = count;
        e.values = line.substr(lt + 1, line.rfind('>') - lt - 1);
        dirs.back().push_back(e);
    }
    return dirs;
}

// The samples of every strip of directory `index` as tiffinfo -d prints them (libtiff's decoding), each
// 16-bit sample as libtiff hands it over (in this machine's order: tiffinfo prints bytes).
inline Bytes TiffinfoSamples(const std::string& path, int index = 0) {
    const ToolRun run = RunCommand("tiffinfo -d -D " + ShellQuoted(path) + " 2>/dev/null");
    Bytes out;
    std::istringstream in(run.out);
    std::string line;
    int directory = -1;
    bool inStrip = false;
    while (std::getline(in, line)) {
        if (line.rfind("TIFF Directory at offset", 0) == 0) {
            ++directory;
            inStrip = false;
            continue;
        }
        if (line.rfind("Strip ", 0) == 0) {
            inStrip = true;
            continue;
        }
        // A row whose bytes fill their last line is followed by an empty one.
        if (!inStrip || directory != index || line.empty()) continue;
        if (line[0] != ' ') {
            inStrip = false;
            continue;
        }
        std::istringstream hex(line);
        std::string byte;
        while (hex >> byte)
            out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    }
    return out;
}

}  // namespace tiffenc
