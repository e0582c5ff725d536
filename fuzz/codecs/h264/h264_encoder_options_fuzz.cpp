// The encoder's option parser over hostile token lists: the input is split at white space
// into tokens (keys, numbers, words, values missing at the end), parsed into a record of
// defaults, then the profile and level are determined and the options validated as the
// encoder does before it is created, and the mode decision's candidates are built from the
// record and freed. Each step answers a status; none may read past a token
// or the record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/h264/encoder/mb/mode_decision.h"
#include "codecs/h264/encoder/options.h"
#include "codecs/h264/encoder/profile_level.h"

using namespace h264;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // At most 4096 tokens: the parser's work grows with their count.
    std::vector<std::string> tokens;
    std::string current;
    for (size_t i = 0; i < size && tokens.size() < 4096; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\0') {
            if (!current.empty()) tokens.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty() && tokens.size() < 4096) tokens.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& t : tokens) argv.push_back(t.c_str());

    JVTLibCompParams params;
    std::memset(&params, 0, sizeof params);
    JVTLibCompParametersDefault(&params);
    JVTLibCompFlags flags;
    const int status =
        JVTLibCompParseArgs(0, 0, 0, static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data(), &params, &flags);
    if (status != 0 && status != -50) __builtin_trap();
    if (status == 0) {
        if (JVTLibCompDetermineProfileAndLevel(&params, &params.profileLevel) == 0) {
            uint8_t changed = 0;
            ValidateEncOptionsBasedOnProfileAndLevel(&params.profileLevel, &params, &changed);
        }
        // The candidate records the options make; their counts must stay within the block.
        static ModeDecision md;
        if (InitModeDecision(&md, 22, 18, &params) == 0) {
            if (md.rdCandidateCount > kRdCandidateSlots || md.intraCount > kIntraModeSlots ||
                md.recordCount != kIntraModeSlots + md.pCount + md.bCount)
                __builtin_trap();
            DestroyModeDecision(&md);
        }
    }
    return 0;
}
