// Golden-frame tests: a codec family's decoder is run over committed fixtures and every
// decoded frame's MD5 is compared with the reference tool's.
//
// Each family has a case table, tests/ref/FAMILY/cases.txt, one case per line:
//     NAME  FIXTURE  PIXEL-FORMAT  OPTIONS
// FIXTURE is a path under tests/data; PIXEL-FORMAT is the layout the frames are compared
// in, as ffmpeg names it (uyvy422, rgb24, yuv420p, ...); OPTIONS are decode options for
// the family's decoder, "key=value" joined by commas, or "-". '#' starts a comment line.
// Each case has its reference file tests/ref/FAMILY/NAME.md5: one line per frame,
// "INDEX MD5", made by scripts/regen_refs.sh FAMILY from ffmpeg's framemd5.
//
// The family gives a decoder callback that decodes a case's fixture and hands over each
// frame in output order, in the case's pixel format with its rows packed (no padding),
// as ffmpeg's rawvideo frames are.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/core/types.h"

struct GoldenCase {
    std::string family;
    std::string name;
    std::string fixture;      // under tests/data
    std::string pixelFormat;  // ffmpeg's name
    std::map<std::string, std::string> options;
    std::string referenceDir;  // the folder of the case table, which holds NAME.md5

    std::string FixturePath() const;
    std::string ReferencePath() const;
    // The option's value, or the default when the case does not set it.
    std::string Option(const std::string& key, const std::string& otherwise = "") const;
};

// The folder of the reference files: tests/ref in the source tree.
std::string GoldenRefRoot();

// Reads a case table; false with a message naming the line when it is malformed. The
// cases' reference files are looked for beside the table.
bool ReadGoldenCaseTable(const std::string& path, const std::string& family, std::vector<GoldenCase>* cases,
                         std::string* error);
// Reads "INDEX MD5" lines; the indexes must run 0, 1, 2, ...
bool ReadFrameChecksums(const std::string& path, std::vector<std::string>* md5s, std::string* error);

// Takes one decoded frame; returning false stops the decoder.
using FrameSink = std::function<bool(const uint8_t* data, size_t size)>;
// Decodes the case's fixture frame by frame into the sink; kErrNone, or the status the
// decoding failed with.
using GoldenDecoder = std::function<VYStatus(const GoldenCase& c, const FrameSink& frame)>;

// Decodes the case and compares its frames, in order and in number, with the reference
// file. The failure names the frames that differ.
::testing::AssertionResult MatchesGoldenFrames(const GoldenCase& c, const GoldenDecoder& decoder);

// Every case of the family's table (tests/ref/FAMILY/cases.txt), one failure per case.
void CheckGoldenFamily(const std::string& family, const GoldenDecoder& decoder);
