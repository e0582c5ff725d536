// H.264 streams for tests: the NAL units of Annex B files with their emulation-prevention
// bytes removed, ffmpeg's trace_headers reports (the committed ones that
// tests/data/codecs/h264/make_fixtures.sh writes, or a live run of ffmpeg), and what the
// library's header parsers read (through their syntax trace), in a form the two compare in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/bitstream/syntax_trace.h"
#include "tests/support/temp_dir.h"

// tests/data/codecs/h264/NAME
std::string H264FixturePath(const std::string& name);
// The names of the fixture streams (NAME.264 with NAME.trace.txt and NAME.probe.json).
std::vector<std::string> H264FixtureNames();

// The NAL units of an Annex B stream as they stand between the start codes (still
// escaped; trailing zero bytes dropped).
std::vector<std::vector<uint8_t>> SplitAnnexB(const std::vector<uint8_t>& stream);
// The RBSP: every 0x03 that follows two zero bytes taken out.
std::vector<uint8_t> RemoveEmulationPrevention(const std::vector<uint8_t>& escaped);

// One syntax element: its first bit within the NAL unit and its width (for the library's
// own reads, bit is the position after the element and width 0), name without indices,
// the indices, the value.
struct HeaderField {
    uint64_t bit = 0;
    unsigned width = 0;
    std::string name;
    std::vector<int> index;
    int64_t value = 0;
    uint64_t end() const { return bit + width; }
};
// One NAL unit of a trace ("Sequence Parameter Set", "Slice Header", ...). SEI messages
// start with a field named "+ MESSAGE" of width 0.
struct HeaderUnit {
    std::string kind;
    std::vector<HeaderField> fields;
};

// The committed form: "@ UNIT", "+ MESSAGE" and "BIT WIDTH NAME VALUE" lines.
std::vector<HeaderUnit> ParseHeaderTrace(const std::string& text);
// ffmpeg's raw trace_headers output (standard error) in the committed form: units after
// the first packet line, user-data payload bytes and alignment bits dropped.
std::string ReduceTraceHeadersOutput(const std::string& ffmpegOutput);
// Runs `ffmpeg -bsf:v trace_headers` on an Annex B file.
std::vector<HeaderUnit> TraceHeadersWithFfmpeg(const std::string& annexBPath);

// Collects what the library's parsers read while it lives (one at a time, one thread).
class SyntaxRecorder : public h264::SyntaxTraceSink {
  public:
    SyntaxRecorder();
    ~SyntaxRecorder() override;
    void Field(const char* name, int index1, int index2, uint64_t endBit, int64_t value) override;
    std::vector<HeaderField> fields;
};

// ffmpeg's fields as the library names and reads them: renamed where the two differ,
// payload type and size bytes of SEI messages folded into one value, and what the
// library skips (reserved and alignment bits, stop bits, message headers) left out.
std::vector<HeaderField> AsLibrarySyntax(const std::vector<HeaderField>& ffmpegFields);

// Same names, values and end positions, in order.
::testing::AssertionResult SameSyntax(const std::vector<HeaderField>& library,
                                      const std::vector<HeaderField>& reference);

// Each element of a unit's (library-named) fields that the record holds has its last
// value there; for a slice header, the weights a slice does not code hold the defaults.
void ExpectRecordHolds(const h264::SeqParamSet& sps, const std::vector<HeaderField>& fields);
void ExpectRecordHolds(const h264::PicParamSet& pps, const std::vector<HeaderField>& fields);
void ExpectRecordHolds(const h264::SliceHeader& sh, const std::vector<HeaderField>& fields);
void ExpectSeiStateHolds(const h264::ParameterSets& ps, const std::vector<HeaderField>& fields);

// Builds an RBSP bit by bit with the codecs' common writer (not the library's own), for
// hand-made and hostile headers.
class RbspBuilder {
  public:
    RbspBuilder& U(uint32_t value, int bits);
    RbspBuilder& UE(uint32_t value);
    RbspBuilder& SE(int32_t value);
    // A NAL header byte.
    RbspBuilder& Nal(uint32_t refIdc, uint32_t type) { return U(0, 1).U(refIdc, 2).U(type, 5); }
    // rbsp_trailing_bits: the stop bit and zeros to the byte boundary.
    RbspBuilder& Trailing();
    uint64_t bits() const { return bits_; }
    // The bytes so far, a last partial byte padded with zero bits.
    std::vector<uint8_t> bytes() const;

  private:
    std::vector<bool> data_;
    uint64_t bits_ = 0;
};
