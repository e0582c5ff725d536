// QCP files laid out as a test asks (RIFF or RIFX, with or without 'vrat', chunks in any order,
// odd field values), over packets the speech codec core made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/purevoice_stream.h"

struct QcpLayout {
    bool rifx = false;         // big-endian values
    bool vrat = true;          // write a 'vrat' chunk
    uint32_t vratFlag = 1;     // its variable-rate flag
    int64_t vratPackets = -1;  // its size in packets (-1: the packet count)
    uint32_t fmtSize = 150;    // the 'fmt ' chunk's size (its data cut or zero-padded)
    uint16_t packetSize = 35;
    uint16_t blockSize = 160;
    uint16_t sampleRate = 8000;
    uint16_t sampleSize = 16;
    std::string name = "Qcelp 13K";
    // Chunk order: "fmt ", "vrat", "data" and any other four-char code (an odd-sized chunk
    // of that type, which readers skip unpadded).
    std::vector<std::string> order = {"fmt ", "vrat", "data"};
    int64_t dataSizeDelta = 0;  // added to the 'data' chunk's declared size
    std::string form = "QLCM";
};

std::string BuildQcp(const std::vector<pvtest::Packet>& packets, const QcpLayout& layout = {});
// The packets of speech.s16 at a rate setting (0 variable, 4 lowest), or locked full rate.
std::vector<pvtest::Packet> SpeechPackets(int frames, int setting = 0, bool lockedFull = false);
