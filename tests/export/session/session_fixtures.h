// The export session tests' shared pieces: a file data handler of our own reference type that
// passes everything to the real one ('url ') but answers its volume flags and exchange ability as a
// test sets them and can fail its Nth write or rename; a movie exporter of a test subtype whose
// export writes a few chunks, reports progress, can fail or cancel, answers 'macf', and can lack
// the export to a reference; and the small helpers around them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"

namespace session_test {

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

// A file that can't be opened reads as an empty string, so compare against known bytes to tell a
// missing file from an empty one.
inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates what was there. The stream is closed on return, so the bytes can be read back at once.
inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The terminating NUL is part of the handle: "abc" makes 4 bytes. The caller disposes of it.
inline Handle HandleOfString(const std::string& s) {
    Handle h = NewHandle(static_cast<Size>(s.size() + 1));
    std::memcpy(*h, s.c_str(), s.size() + 1);
    return h;
}

// ---- The test file data handler ('dhlr'/'tSfe') --------------------------------------------------

inline constexpr OSType kTestFileDataRefType = FourCC("tSfe");

// Settings and counters are shared by all instances of the handler and outlive a test, so a test
// that depends on them has to assign a fresh TestFileHandlerKnobs first.
struct TestFileHandlerKnobs {
    SInt32 volumeFlags = 0x13;  // rename and delete, no exchange
    bool canExchange = false;
    bool canRename = true;
    int failWriteAt = 0;   // from 1: that write and every later one fail with kErrIO
    int failRenameAt = 0;  // from 1: that rename fails with kErrIO
    // Writes are counted only while failWriteAt is set; renames and exchanges are counted whenever
    // the ability is on, including those that then fail.
    int writes = 0, renames = 0, exchanges = 0;
};
inline TestFileHandlerKnobs gFileKnobs;

// The instance's storage is the real handler's instance, opened along with it. Selectors without a
// case go to that instance unchanged, so a test sees real file behaviour except where a knob steps
// in.
inline VYStatus TestFileHandlerDispatch(ComponentParameters* p, void* storage) {
    auto inner = static_cast<ComponentInstance>(storage);
    TestFileHandlerKnobs& k = gFileKnobs;
    switch (p->what) {
        case kComponentOpenSelect: {
            // This asks for the 'url ' subtype while the test handler registers as
            // kTestFileDataRefType, so the search can't come back to this handler and recurse.
            const ComponentDescription file{FourCC("dhlr"), kURLDataRefType, 0, 0, 0};
            ComponentInstance opened = nullptr;
            if (VYStatus err = OpenAComponent(FindNextComponent(nullptr, &file), &opened)) return err;
            // Set only once the inner open has succeeded; until then there is no instance to
            // delegate to.
            SetComponentInstanceStorage(Arg<ComponentInstance>(p, 0), opened);
            return kErrNone;
        }
        case kComponentCloseSelect:
            CloseComponent(inner);
            return kErrNone;
        case kComponentCanDoSelect: {
            const SInt16 selector = Arg<SInt16>(p, 0);
            // The two abilities are answered from the knobs, in step with the refusals in the
            // rename and exchange cases below, so asking first and just calling give the same
            // answer.
            if (selector == kDataHExchangeFilesSelect) return k.canExchange ? 1 : 0;
            if (selector == kDataHRenameFileSelect) return k.canRename ? 1 : 0;
            return DelegateComponentCall(p, inner);
        }
        case kComponentGetComponentPropertySelect:
            if (Arg<OSType>(p, 0) == FourCC("dhlr") && Arg<OSType>(p, 1) == FourCC("volf")) {
                // Checked before the copy, which writes 4 bytes into the caller's buffer.
                if (Arg<ByteCount>(p, 2) < 4) return kErrPropertySizeMismatch;
                std::memcpy(Arg<void*>(p, 3), &k.volumeFlags, 4);
                return kErrNone;
            }
            return DelegateComponentCall(p, inner);
        case kDataHWriteSelect:
        case kDataHWrite64Select:
            // With failWriteAt = 3, writes 1 and 2 pass through and 3, 4 and so on fail before
            // reaching the file. At 0 the test stops at the first operand, so nothing is counted.
            if (k.failWriteAt && ++k.writes >= k.failWriteAt) return kErrIO;
            return DelegateComponentCall(p, inner);
        case kDataHRenameFileSelect:
            if (!k.canRename) return kErrBadComponentSelector;
            // Equality, unlike the writes: with failRenameAt = 1 the first rename fails and a
            // second one goes through, so a retry or a rename back can succeed. 0 never matches,
            // as the count is at least 1 here.
            if (++k.renames == k.failRenameAt) return kErrIO;
            return DelegateComponentCall(p, inner);
        case kDataHExchangeFilesSelect:
            if (!k.canExchange) return kErrBadComponentSelector;
            ++k.exchanges;
            return DelegateComponentCall(p, inner);
        default:
            return DelegateComponentCall(p, inner);
    }
}

inline void RegisterTestFileHandler() {
    // The static registers the component once per process, however many tests call this.
    static Component c = RegisterComponentWithEntry(
        {{FourCC("dhlr"), kTestFileDataRefType, FourCC("test"), 0, 0}, TestFileHandlerDispatch, "Test file", nullptr,
         0x00010000});
    // A fatal assertion returns from this function only; the calling test goes on unless it checks
    // for the failure.
    ASSERT_TRUE(c);
}

// ---- The test movie exporter ('spit'/'tExp') ------------------------------------------------------

inline constexpr OSType kTestExporterSubType = FourCC("tExp");

struct TestExporterKnobs {
    bool toDataRef = true;   // false: only the export to a file
    int chunks = 4;          // each written and reported as one update
    int failAtChunk = 0;     // from 1: that chunk's write fails with kErrIO instead
    int cancelAtChunk = 0;   // from 1: the update after that chunk is answered with -128 by the client
    OSType fileType = 0;     // answered as 'macf' when not 0
    // Replaced when settings are set on any instance, so a test can read here what reached the
    // exporter.
    std::string settings = "settings";  // the bytes of its settings container
    int toFileCalls = 0, toDataRefCalls = 0;
    // One entry per update sent, kErrNone when no procedure is set; the answers to open and close
    // are not recorded.
    std::vector<SInt16> progressMessages;  // what its progress procedure answered
};
inline TestExporterKnobs gExporterKnobs;

// Unlike the knobs, this belongs to one instance: made at open, deleted at close.
struct TestExporterGlobals {
    MovieProgressProcPtr proc = nullptr;
    RefConType refCon = 0;
};

// Depends on the number alone, so a test can rebuild the expected file by joining chunks 1 to
// `chunks`.
inline std::string ChunkBytes(int i) {
    return "chunk " + std::to_string(i) + " of the test export\n";
}

// Writes through `dh` when it is given and ignores `path`; with a null `dh` it writes the file at
// `path` itself. The first error, from a write or from the progress procedure, ends the loop and
// is the result.
inline VYStatus TestExport(TestExporterGlobals* g, DataHandler dh, const std::string& path) {
    TestExporterKnobs& k = gExporterKnobs;
    auto progress = [&](SInt16 message, Fixed fraction) -> VYStatus {
        return g->proc ? g->proc(nullptr, message, kProgressOpExportMovie, fraction, g->refCon) : kErrNone;
    };
    progress(kProgressOpen, 0);
    VYStatus err = kErrNone;
    std::FILE* f = dh ? nullptr : std::fopen(path.c_str(), "wb");
    SInt64 at = 0;
    for (int i = 1; i <= k.chunks && !err; ++i) {
        const std::string bytes = ChunkBytes(i);
        if (i == k.failAtChunk) {
            err = kErrIO;
        } else if (dh) {
            // The 64-bit offset split into a signed high and an unsigned low half. Chunks 1 to 9
            // are 27 bytes each, so the first offsets are 0, 27 and 54, with a high half of 0.
            const wide offset{static_cast<int32_t>(at >> 32), static_cast<uint32_t>(at)};
            err = DataHWrite64(dh, const_cast<char*>(bytes.data()), &offset, static_cast<SInt32>(bytes.size()),
                               nullptr, 0);
        } else {
            // A file that could not be opened ends up here as kErrIO on the first chunk, as does a
            // short write.
            err = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() ? kErrNone : kErrIO;
        }
        at += static_cast<SInt64>(bytes.size());
        if (!err) {
            // Fractions are 16.16: 4 chunks report 0x4000, 0x8000, 0xC000 and 0x10000. A non-zero
            // answer stops the export after this chunk is already written, so a cancelled export
            // leaves partial output.
            err = progress(kProgressUpdatePercent, static_cast<Fixed>((i << 16) / k.chunks));
            k.progressMessages.push_back(static_cast<SInt16>(err));
        }
    }
    if (f) std::fclose(f);
    // Sent after a failure or cancel too, so each open is paired with a close. Its answer is
    // dropped to keep the loop's error.
    progress(kProgressClose, 0x10000);
    return err;
}

inline VYStatus TestExporterDispatch(ComponentParameters* p, void* storage) {
    auto* g = static_cast<TestExporterGlobals*>(storage);
    TestExporterKnobs& k = gExporterKnobs;
    switch (p->what) {
        case kComponentOpenSelect:
            SetComponentInstanceStorage(Arg<ComponentInstance>(p, 0), new TestExporterGlobals);
            return kErrNone;
        case kComponentCloseSelect:
            delete g;
            return kErrNone;
        case kComponentVersionSelect:
            return 0x00010000;
        case kMovieExportSetProgressProcSelect:
            g->proc = Arg<MovieProgressProcPtr>(p, 0);
            g->refCon = Arg<RefConType>(p, 1);
            return kErrNone;
        case kMovieExportGetSettingsAsAtomContainerSelect: {
            // A new handle for each call; the exporter keeps no reference to it, so it is left to
            // the caller.
            Handle h = NewHandle(static_cast<Size>(k.settings.size()));
            std::memcpy(*h, k.settings.data(), k.settings.size());
            *Arg<VYAtomContainer*>(p, 0) = h;
            return kErrNone;
        }
        case kMovieExportSetSettingsFromAtomContainerSelect: {
            Handle h = Arg<VYAtomContainer>(p, 0);
            // The length comes from the handle, so the bytes may hold NULs or be empty.
            k.settings.assign(*h, static_cast<size_t>(GetHandleSize(h)));
            return kErrNone;
        }
        case kComponentGetComponentPropertySelect:
            if (Arg<OSType>(p, 0) == kMovieExportType && Arg<OSType>(p, 1) == FourCC("macf") && k.fileType) {
                std::memcpy(Arg<void*>(p, 3), &k.fileType, 4);
                return kErrNone;
            }
            return kErrPropertyNotSupported;
        case kComponentSetComponentPropertySelect:
            return kErrPropertyNotSupported;
        case kMovieExportToDataRefSelect: {
            // Refused before counting, so toDataRefCalls holds only the calls that were accepted.
            if (!k.toDataRef) return kErrBadComponentSelector;
            ++k.toDataRefCalls;
            Handle ref = Arg<Handle>(p, 0);
            const OSType type = Arg<OSType>(p, 1);
            DataHandler dh = nullptr;
            // The handler is looked up by the reference's type, so a kTestFileDataRefType target
            // brings the write knobs above into play.
            if (VYStatus err = OpenAComponent(GetDataHandler(ref, type, kDataHCanWrite), &dh)) return err;
            VYStatus err = DataHSetDataRef(dh, ref);
            if (err == kErrCouldNotResolveDataRef) err = kErrNone;  // a file still to be made
            if (!err) err = DataHCreateFile(dh, FourCC("ZVRP"), false);
            // A file that already exists is accepted and opened for writing. From here each step
            // runs only if the ones before it succeeded.
            if (err == kErrDuplicateName) err = kErrNone;
            if (!err) err = DataHOpenForWrite(dh);
            if (!err) err = TestExport(g, dh, "");
            // Both closes run whatever happened above, and their results don't replace `err`.
            DataHCloseForWrite(dh);
            CloseComponent(dh);
            return err;
        }
        case kMovieExportToFileSelect: {
            ++k.toFileCalls;
            const FSSpec* spec = Arg<const FSSpec*>(p, 0);
            // The name is a Pascal string: byte 0 is the length and the characters start at byte
            // 1, so "a.mov" is stored as 5 followed by its five characters.
            const std::string name(reinterpret_cast<const char*>(spec->name) + 1, spec->name[0]);
            return TestExport(g, nullptr, std::string(spec->parentPath) + "/" + name);
        }
        default:
            return kErrBadComponentSelector;
    }
}

inline void RegisterTestExporter() {
    static Component c = RegisterComponentWithEntry({{kMovieExportType, kTestExporterSubType, FourCC("test"), 0, 0},
                                                     TestExporterDispatch, "Test exporter", nullptr, 0x00010000});
    ASSERT_TRUE(c);
}

}  // namespace session_test
