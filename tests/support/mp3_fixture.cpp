/*
 * Loads an MP3 fixture by name from the test data directory, together with the probe report beside
 * it, and answers packet and tag questions from that parsed report. Decoded samples come from
 * running ffmpeg and reading its standard output.
 */
#include "tests/support/mp3_fixture.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/tool_run.h"

std::string Mp3FixturePath(const std::string& name) {
    std::string path = VISTREL_TEST_DATA;
    path += "/mp3/";
    path += name;
    return path;
}

Mp3Fixture LoadMp3Fixture(const std::string& name) {
    Mp3Fixture f;
    f.name = name;
    f.path = Mp3FixturePath(name);
    std::ifstream in(f.path, std::ios::binary);
    if (!in) throw std::runtime_error("no fixture " + f.path);
    f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only the last extension is replaced, so a.mp3 looks for a.probe.json.
    const std::string report = f.path.substr(0, f.path.rfind('.')) + ".probe.json";
    if (std::ifstream(report)) f.probe = ReadJsonFile(report);
    return f;
}

std::vector<Mp3Fixture::Packet> Mp3Fixture::Packets() const {
    std::vector<Packet> out;
    const JsonValue& packets = probe["packets"];
    for (size_t i = 0; i < packets.size(); ++i)
        out.push_back(
            {static_cast<uint64_t>(packets[i][0].asInt()), static_cast<uint32_t>(packets[i][1].asInt())});
    return out;
}

bool Mp3Fixture::HasTag(const std::string& key) const {
    return probe["tags"].has(key);
}

std::string Mp3Fixture::Tag(const std::string& key) const {
    return probe["tags"][key].asString();
}

bool FfmpegDecodeS16(const std::string& path, std::vector<int16_t>* samples) {
    const ToolRun run =
        RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -i " + ShellQuoted(path) + " -f s16le -");
    // On failure the caller's samples stay as they were.
    if (run.status != 0) return false;
    // A trailing odd byte is dropped: 7 bytes of output give 3 samples.
    samples->resize(run.out.size() / 2);
    const auto* b = reinterpret_cast<const uint8_t*>(run.out.data());
    // Joining the low byte first gives the same samples on a host of either byte order: 0x34 0x12
    // becomes 0x1234.
    for (size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));  // s16le
    return true;
}
