/*
 * Builds QCP files whose header fields, byte order and chunk order follow a layout, and makes
 * speech packets to put in them. The 'fmt ' and 'data' contents are prepared first, then the
 * chunks are appended in the order asked for, so a chunk can be left out or repeated. Declared
 * sizes may be made to disagree with the bytes written.
 */
#include "tests/support/qcp_files.h"

#include <algorithm>

namespace {

void Put16(std::string& s, uint32_t v, bool big) {
    if (big) {
        s += static_cast<char>((v >> 8) & 0xFF);
        s += static_cast<char>(v & 0xFF);
    } else {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    }
}
// Swaps the halves as well as the bytes within them: 0x5E7F6D41 is written 5E 7F 6D 41 when big
// and 41 6D 7F 5E when not.
void Put32(std::string& s, uint32_t v, bool big) {
    if (big) {
        Put16(s, v >> 16, true);
        Put16(s, v & 0xFFFF, true);
    } else {
        Put16(s, v & 0xFFFF, false);
        Put16(s, v >> 16, false);
    }
}

}  // namespace

std::string BuildQcp(const std::vector<pvtest::Packet>& packets, const QcpLayout& l) {
    const bool big = l.rifx;
    std::string fmt;
    fmt += static_cast<char>(1);
    fmt += static_cast<char>(0);
    Put32(fmt, 0x5E7F6D41, big);
    Put16(fmt, 0xB115, big);
    Put16(fmt, 0x11D0, big);
    for (uint8_t b : {0xBA, 0x91, 0x00, 0x80, 0x5F, 0xB4, 0xB9, 0x7E})
        fmt += static_cast<char>(b);
    Put16(fmt, 2, big);
    std::string name = l.name;
    name.resize(80, '\0');
    fmt += name;
    Put16(fmt, 14000, big);
    Put16(fmt, l.packetSize, big);
    Put16(fmt, l.blockSize, big);
    Put16(fmt, l.sampleRate, big);
    Put16(fmt, l.sampleSize, big);
    Put32(fmt, 5, big);
    const uint8_t map[8][2] = {{34, 4}, {16, 3}, {7, 2}, {3, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    for (const auto& m : map) {
        fmt += static_cast<char>(m[0]);
        fmt += static_cast<char>(m[1]);
    }
    fmt.append(20, '\0');
    // The fields above fill 150 bytes; a smaller fmtSize cuts from the end, a larger one adds
    // zeros.
    fmt.resize(l.fmtSize, '\0');
    std::string data;
    for (const pvtest::Packet& p : packets)
        data.append(reinterpret_cast<const char*>(p.data()), p.size());
    std::string body = l.form;
    for (const std::string& c : l.order) {
        if (c == "fmt ") {
            body += "fmt ";
            Put32(body, static_cast<uint32_t>(fmt.size()), big);
            body += fmt;
        } else if (c == "vrat") {
            if (!l.vrat) continue;
            body += "vrat";
            Put32(body, 8, big);
            Put32(body, l.vratFlag, big);
            Put32(body, static_cast<uint32_t>(l.vratPackets < 0 ? packets.size() : l.vratPackets), big);
        } else if (c == "data") {
            body += "data";
            // Only the declared size moves: 35 bytes with a delta of -5 are declared as 30, yet
            // all 35 are written. The outer size still counts the real bytes.
            Put32(body, static_cast<uint32_t>(static_cast<int64_t>(data.size()) + l.dataSizeDelta), big);
            body += data;
        } else {
            body += c;
            Put32(body, 5, big);
            body += "odd..";
        }
    }
    std::string file = l.rifx ? "RIFX" : "RIFF";
    Put32(file, static_cast<uint32_t>(body.size()), big);
    return file + body;
}

std::vector<pvtest::Packet> SpeechPackets(int frames, int setting, bool lockedFull) {
    purevoice::CODEC_CONTROL c = purevoice::DefaultControl();
    c.rate_reduction = setting;
    if (setting == 3) c.target_rate = 9.0f;
    if (setting == 4) {
        c.target_rate = 7.2f;
        c.snr_target = 7.0f;
    }
    if (lockedFull) c.min_mode = c.max_mode = purevoice::kModeFull;
    std::vector<int16_t> pcm = pvtest::ReadPcm16(pvtest::FixturePath("speech.s16"));
    const size_t want = static_cast<size_t>(frames) * purevoice::kFrameSize;
    // Leaves room for the 60 look-ahead samples, so that Encode yields the frames asked for: 10
    // frames need 1540 samples. A shorter recording gives fewer packets.
    pcm.resize(std::min(pcm.size(), want > 60 ? want - 60 : 0));
    std::vector<pvtest::Packet> packets = pvtest::Encode(pcm, c).packets;
    // Encode makes one packet even from no samples, so a request for 0 frames relies on this cut.
    packets.resize(std::min<size_t>(packets.size(), static_cast<size_t>(frames)));
    return packets;
}
