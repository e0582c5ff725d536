// libFuzzer target for the sample-table atom reader and writer, and the data-reference reader.
//
// Build and run (from the repository root):
//     make fuzz
//     mkdir -p /tmp/stbl-corpus && cp fuzz/corpus/stbl_reader/* /tmp/stbl-corpus/
//     build/asan/fuzz/stbl_reader_fuzz -max_total_time=60 -max_len=8192 /tmp/stbl-corpus
// (fuzz/corpus/stbl_reader/ holds the seeds, the 'stbl' and 'dinf' atoms of the committed movies, cut
// out by fuzz/make_stbl_corpus.py.)
//
// Every input is read as an 'stbl' atom; a table that reads is queried for every sample, written
// back and read again (which must succeed unless the table is incomplete). The same bytes are also read as a
// 'dinf' atom.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/atoms/atoms.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_atoms.h"
#include "media/stmedia/st_sample_table.h"

namespace {

void Query(Handle table) {
    STSampleTableQueries q(table);
    uint32_t samples = 0, chunks = 0;
    (void)q.GetSampleCount(&samples);
    (void)q.GetNumChunks(&chunks);
    if (samples > 4096) samples = 4096;  // enough to reach every table of a small input
    for (uint32_t s = 1; s <= samples + 1; ++s) {
        STSampleTimeInfo info{};
        int64_t shown = 0, size = 0;
        (void)q.SampleNumToDisplayTime(s, &info, &shown, nullptr);
        (void)q.GetSizeOfSamples64(s, 1, &size);
        uint32_t flags = 0;
        (void)q.GetSampleFlags(s, ~0u, &flags);
        uint32_t chunk = 0, offset = 0, chunkSize = 0;
        Handle copy = nullptr;
        (void)STSampleTableGetSampleInfo(q, s, true, STSampleInfo{&chunk, &offset, &chunkSize, &copy});
        DisposeHandle(copy);
        int64_t keyDisplay = 0, keyDecode = 0;
        (void)STFindFirstKeySampleDisplayTime(q, &shown, &keyDisplay, &keyDecode);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryAtomSource src(data, size);
    {
        AtomReader r(src);
        Handle table = nullptr;
        if (STNewSampleTable(&table)) return 0;
        if (STGetSampleTableAtom(&r, table) == kErrNone) {
            Query(table);
            Handle out = NewHandle(0);
            HandleAtomSink sink(out);
            AtomWriter w{&sink};
            if (STPutSampleTableAtom(&w, table) == kErrNone) {
                HandleAtomSource again(out);
                AtomReader r2(again);
                Handle reread = nullptr;
                if (STNewSampleTable(&reread) == kErrNone) {
                    // What the writer writes, the reader reads; only a table whose samples have
                    // no time runs, chunks or sample-to-chunk entries (the writer leaves those
                    // tables out) reads back as an invalid movie.
                    const VYStatus err = STGetSampleTableAtom(&r2, reread);
                    const STSampleTable* t = STRecord(table);
                    const bool incomplete =
                        t->sampleCount > 0 && (t->sttsCount == 0 || t->stscCount == 0 || t->chunkCount == 0);
                    if (err != kErrNone && !(err == kErrInvalidMovie && incomplete)) std::abort();
                    STDisposeSampleTable(reread);
                }
            }
            DisposeHandle(out);
        }
        STDisposeSampleTable(table);
    }
    {
        AtomReader r(src);
        STDataRefList list;
        if (STGetDataInfoAtom(&r, &list) == kErrNone) {
            Handle out = NewHandle(0);
            HandleAtomSink sink(out);
            AtomWriter w{&sink};
            (void)STPutDataInfoAtom(&w, list);
            DisposeHandle(out);
        }
    }
    return 0;
}
