/*
 * Parses RIFF WAVE files and runs encoded data through a decompressor component to collect its
 * output. ReadWavFile yields the format chunk and the data, WaveAtomsForFmt wraps the former for
 * the codec, and PullThroughDecompressor joins codec and source before pulling records. The source
 * gets its data from FeedData, whose position is kept in a Feed on the puller's stack and whose
 * records point straight into the caller's buffer, so that buffer must stay unchanged until the
 * call returns.
 */
#include "tests/support/sound_chain.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/sound/sound_source.h"

std::string AdpcmFixturePath(const std::string& name) {
    return VISTREL_TEST_DATA "/sound/adpcm/" + name;
}

WavFile ReadWavFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<UInt8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Chunk ids are compared as big-endian codes, while the sizes and fields of RIFF are
    // little-endian.
    if (b.size() < 12 || LoadBE32(b.data()) != FourCC("RIFF") || LoadBE32(b.data() + 8) != FourCC("WAVE"))
        throw std::runtime_error("no WAVE file: " + path);
    WavFile w;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const OSType id = LoadBE32(b.data() + at);
        const size_t size = LoadLE32(b.data() + at + 4);
        // The loop condition guarantees the eight header bytes, so this subtraction cannot wrap.
        if (size > b.size() - at - 8) throw std::runtime_error("truncated chunk in " + path);
        const UInt8* p = b.data() + at + 8;
        if (id == FourCC("fmt ")) {
            if (size < 16) throw std::runtime_error("short fmt chunk");
            w.fmt.assign(p, p + size);
            w.formatTag = LoadLE16(p);
            w.channels = LoadLE16(p + 2);
            w.sampleRate = LoadLE32(p + 4);
            w.blockAlign = LoadLE16(p + 12);
            w.bitsPerSample = LoadLE16(p + 14);
        } else if (id == FourCC("data")) {
            w.data.assign(p, p + size);
        }
        // Chunks are padded to an even length: a 5-byte chunk advances by 14, as the padding is
        // not part of its stated size.
        at += 8 + size + (size & 1);
    }
    // A missing data chunk is accepted and leaves `data` empty.
    if (w.fmt.empty()) throw std::runtime_error("no fmt chunk in " + path);
    return w;
}

std::vector<UInt8> WaveAtomsForFmt(const std::vector<UInt8>& fmt, OSType format) {
    // A 20-byte chunk gives 48 bytes: 12, then 28, then the terminator at offset 40, whose type
    // stays zero from this fill.
    std::vector<UInt8> out(12 + 8 + fmt.size() + 8, 0);
    StoreBE32(out.data(), 12);
    StoreBE32(out.data() + 4, FourCC("frma"));
    StoreBE32(out.data() + 8, format);
    StoreBE32(out.data() + 12, static_cast<UInt32>(8 + fmt.size()));
    StoreBE32(out.data() + 16, format);
    std::copy(fmt.begin(), fmt.end(), out.begin() + 20);
    StoreBE32(out.data() + 20 + fmt.size(), 8);
    return out;
}

namespace {

struct Feed {
    const ChainInput* in;
    size_t offset = 0;
};

VYStatus FeedData(void* refCon, ExtendedSoundComponentData* r) {
    auto* f = static_cast<Feed*>(refCon);
    const ChainInput& in = *f->in;
    r->desc.format = in.format;
    r->desc.numChannels = in.channels;
    r->desc.sampleSize = 16;
    // The rate is 16.16 fixed point (8000 becomes 0x1F400000), so it has to stay below 65536.
    r->desc.sampleRate = in.sampleRate << 16;
    r->desc.flags |= in.extraFlags;
    const size_t left = in.data->size() - f->offset;
    // Only whole packets are handed out. With 1000 bytes left, 256-byte packets and two per
    // record, successive calls give 2, 1 and then 0 packets; the last 232 bytes stay behind.
    // `packetBytes` must not be zero.
    size_t packets = left / in.packetBytes;
    if (in.packetsPerRecord) packets = std::min(packets, in.packetsPerRecord);
    const size_t bytes = packets * in.packetBytes;
    r->desc.buffer = const_cast<UInt8*>(in.data->data()) + f->offset;
    r->desc.sampleCount = static_cast<SInt32>(packets) * in.packetFrames;
    r->bufferSize = static_cast<SInt32>(bytes);
    f->offset += bytes;
    return kErrNone;
}

}  // namespace

ChainResult PullThroughDecompressor(OSType subtype, const std::vector<UInt8>& wave, const ChainInput& input,
                                    size_t outputBytesPerFrame, size_t maxPulls) {
    ChainResult result;
    VistrelInitialize();
    ComponentInstance codec = nullptr;
    result.err = OpenADefaultComponent(FourCC("sdec"), subtype, &codec);
    if (result.err) return result;
    Feed feed{&input};
    VYSoundSourceProcs procs;
    procs.getData = FeedData;
    procs.refCon = &feed;
    ComponentInstance source = nullptr;
    if ((result.err = VYNewSoundSource(procs, &source))) {
        CloseComponent(codec);
        return result;
    }
    if (!wave.empty()) {
        // The call takes a non-const pointer, hence a copy, which lives only to the end of this
        // block.
        std::vector<UInt8> copy = wave;
        result.err = static_cast<VYStatus>(SoundComponentSetInfo(codec, nullptr, FourCC("wave"), copy.data()));
    }
    if (!result.err) result.err = static_cast<VYStatus>(SoundComponentSetSource(codec, nullptr, source));
    for (size_t i = 0; !result.err && i < maxPulls; ++i) {
        SoundComponentData* out = nullptr;
        result.err = static_cast<VYStatus>(SoundComponentGetSourceData(codec, &out));
        if (result.err) break;
        // Stored before the end test, so a run that ended normally has 0 as its last count, unlike
        // one stopped by `maxPulls`.
        result.recordCounts.push_back(out->sampleCount);
        result.formats.push_back(out->format);
        if (out->sampleCount == 0) break;
        const size_t bytes = static_cast<size_t>(out->sampleCount) * outputBytesPerFrame;
        result.bytes.insert(result.bytes.end(), out->buffer, out->buffer + bytes);
    }
    CloseComponent(codec);  // closes the source too
    return result;
}
