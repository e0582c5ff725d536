// Fixtures of the MIDI export tests: mido's reading of a written file (the outside truth), midicsv's
// verdict, tune words, atomic instruments, and the importer's conversion of the bytes back to tunes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/file_manager.h"
#include "host/interfaces/music_types.h"
#include "host/memory/memory.h"
#include "music/midifile/import/smf_import.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace smf_export_test {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

inline const char* kMido = "/usr/bin/python3";

inline bool MidoHere() {
    return RunCommand(std::string(kMido) + " -c 'import mido' 2>/dev/null").status == 0;
}

inline Bytes HandleBytes(Handle h) {
    if (!h || !*h) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    return Bytes(p, p + GetHandleSize(h));
}

inline Handle BytesHandle(const Bytes& b) {
    Handle h = NewHandle(static_cast<Size>(b.size()));
    if (!b.empty()) std::memcpy(*h, b.data(), b.size());
    return h;
}

// mido's lines for the file (read_smf_mido.py); the header line first.
inline Lines MidoLines(const std::string& path) {
    const ToolRun r = RunCommand(std::string(kMido) + " " + ShellQuoted(std::string(VISTREL_TEST_DATA) +
                                                                      "/music/read_smf_mido.py") +
                                 " " + ShellQuoted(path) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    Lines out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

inline Lines MidoLines(const Bytes& file) {
    static int counter = 0;
    const std::string path = ProcessTempDir().Join("export" + std::to_string(++counter) + ".mid");
    EXPECT_TRUE(WriteBinaryFile(path, file));
    return MidoLines(path);
}

// midicsv reads the file without a complaint on its standard error.
inline void ExpectMidicsvReads(const Bytes& file) {
    static int counter = 0;
    const std::string path = ProcessTempDir().Join("csv" + std::to_string(++counter) + ".mid");
    ASSERT_TRUE(WriteBinaryFile(path, file));
    const ToolRun r = RunCommand("midicsv " + ShellQuoted(path) + " 2>&1 >/dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "") << "midicsv complained";
}

// Lines of track 0 from the tick and kind given, without the track number: "TICK rest".
inline Lines Events(const Lines& mido) {
    Lines out;
    for (size_t i = 1; i < mido.size(); ++i)
        if (mido[i].rfind("0 ", 0) == 0) out.push_back(mido[i].substr(2));
    return out;
}

// Lines whose message text (after the tick) starts with `prefix`.
inline Lines Matching(const Lines& events, const std::string& prefix) {
    Lines out;
    for (const std::string& e : events) {
        const size_t space = e.find(' ');
        if (space != std::string::npos && e.compare(space + 1, prefix.size(), prefix) == 0) out.push_back(e);
    }
    return out;
}

// The FSSpec of an existing file.
inline FSSpec SpecOf(const std::string& path) {
    FSRef ref{};
    FSSpec spec{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), kErrNone) << path;
    EXPECT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
    return spec;
}

// ---- Tune pieces ----

inline NoteRequest Request(int32_t instrument, int32_t gm = 0, uint8_t assignment = 0, const char* name = "") {
    NoteRequest r{};
    r.bytes[kNRIMidiChannel] = assignment;
    StoreBE16(r.bytes + kNRIPolyphony, 2);
    uint8_t* tone = r.bytes + kNRTone;
    StoreBE32(tone + kTDSynthesizerType, FourCC("ss  "));
    tone[kTDInstrumentName] = static_cast<uint8_t>(std::strlen(name));
    std::memcpy(tone + kTDInstrumentName + 1, name, std::strlen(name));
    SetToneInstrumentNumber(tone, instrument);
    SetToneGMNumber(tone, gm);
    return r;
}

// An atomic instrument: a 'tone' atom, an 'ntrq' atom with the assignment byte, and a payload atom of
// `payload` bytes (so the container's size can be made not a multiple of seven).
inline Handle AtomicInstrument(int32_t instrument, uint8_t assignment, size_t payload) {
    VYAtomContainer c = nullptr;
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    const NoteRequest r = Request(instrument, 0, assignment);
    EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("tone"), 1, 0, kToneDescriptionSize, r.bytes + kNRTone,
                            nullptr),
              kErrNone);
    EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("ntrq"), 1, 0, kNoteRequestInfoSize, r.bytes, nullptr),
              kErrNone);
    Bytes data(payload);
    for (size_t i = 0; i < payload; ++i) data[i] = static_cast<uint8_t>(0x80 + i * 37);
    EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("data"), 1, 0, static_cast<int32_t>(payload),
                            data.data(), nullptr),
              kErrNone);
    return c;
}

// ---- The importer's view ----

struct Imported {
    VYStatus status = 0;
    Handle data = nullptr, description = nullptr;
    int16_t parts = 0;
    uint32_t duration = 0;
    ~Imported() {
        DisposeHandle(data);
        DisposeHandle(description);
    }
};

inline std::unique_ptr<Imported> Import(const Bytes& file, uint32_t scale = 600) {
    auto r = std::make_unique<Imported>();
    Handle h = BytesHandle(file);
    uint32_t maxSample = 0;
    uint8_t name[256] = {}, copyright[256] = {};
    HLock(h);
    r->status = smf::ConvertStandardMIDIHandleToVistrel(h, &r->data, &r->description, &r->parts, scale, &r->duration,
                                                        &maxSample, nullptr, 0, nullptr, name, copyright, 0);
    DisposeHandle(h);
    return r;
}

}  // namespace smf_export_test
