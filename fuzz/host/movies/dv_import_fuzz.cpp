// DV frames as the DV importer meets them in a capture file: the bytes are a file the importer
// imports from (the last byte picks an offset into it), and the importer's properties are read back;
// the frame reader alone sees the bytes as one frame.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "bundle/bundle.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/files/aliases.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/dv_import.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"

// Checks the DV code at two levels. The bytes first go straight to the frame reader, whose
// reported audio must be plausible; they are then written to a temporary file, which an importer
// reads through an alias into a new movie. After a successful import the sample cycle property is
// read back, and a result outside its limits traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone && VYRegisterDVMovieImporter() == kErrNone;
    if (!ready || size > 600000) return 0;
    VYDVFrameAudio audio{};
    if (VYReadDVFrameAudio(data, size, &audio) == kErrNone &&
        (audio.samples == 0 || audio.samples > 2000 || (audio.channels != 2 && audio.channels != 4)))
        __builtin_trap();
    // The process id keeps parallel fuzzing processes off each other's file; within one process
    // the same path is overwritten for each input.
    static const std::string path = "/tmp/vistrel-dv-import-fuzz-" + std::to_string(getpid()) + ".dv";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        // Closing flushes the buffered bytes, so the file is complete before the importer opens it
        // by path.
        std::fclose(f);
    } else {
        return 0;
    }
    AliasHandle alias = nullptr;
    if (NewAliasMinimalFromFullPath(static_cast<SInt16>(path.size()), path.c_str(), nullptr, nullptr, &alias)) return 0;
    ComponentInstance importer = nullptr;
    Movie movie = NewMovie(0);
    if (movie && OpenADefaultComponent(kMovieImportType, kVYDVImporterSubType, &importer) == kErrNone) {
        // An odd last byte sets a start offset of that value times 1000, so 5 gives 5000 and 255
        // gives 255000; an even one leaves the importer's offset alone.
        if (size > 0 && (data[size - 1] & 1)) {
            const wide offset = Int64ToWide(data[size - 1] * 1000), limit = Int64ToWide(0);
            MovieImportSetOffsetAndLimit64(importer, &offset, &limit);
        }
        if (MovieImportDataRef(importer, reinterpret_cast<Handle>(alias), FourCC("alis"), movie, nullptr, nullptr, 0,
                               nullptr, 0, nullptr) == kErrNone) {
            // The size is queried first, and must be a nonzero multiple of 4 within the cycle
            // limit before it sizes the vector.
            ByteCount bytes = 0;
            if (VYGetComponentPropertyInfo(importer, kVYDVImporterPropertyClass, kVYDVPropertySampleCycle, nullptr, &bytes,
                                           nullptr) != kErrNone ||
                bytes == 0 || bytes % 4 || bytes / 4 > kVYDVCycleLimit)
                __builtin_trap();
            std::vector<UInt32> cycle(bytes / 4);
            VYGetComponentProperty(importer, kVYDVImporterPropertyClass, kVYDVPropertySampleCycle, bytes, cycle.data(),
                                   nullptr);
        }
    }
    CloseComponent(importer);
    DisposeMovie(movie);
    DisposeHandle(reinterpret_cast<Handle>(alias));
    return 0;
}
