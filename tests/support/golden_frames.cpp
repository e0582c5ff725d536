/*
 * Checks a decoder by the MD5 of each frame it delivers. CheckGoldenFamily reads a family's case
 * table, and for each case MatchesGoldenFrames loads the stored digests, runs the decoder callback
 * and compares the two lists. Both readers clear their output first and stop at the first
 * malformed line. A table or digest file with no entries is an error, so a case cannot pass by
 * comparing nothing.
 */
#include "tests/support/golden_frames.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "host/core/md5.h"
#include "host/core/status.h"

std::string GoldenCase::FixturePath() const {
    return VISTREL_TEST_DATA "/" + fixture;
}

std::string GoldenCase::ReferencePath() const {
    return referenceDir + "/" + name + ".md5";
}

std::string GoldenCase::Option(const std::string& key, const std::string& otherwise) const {
    const auto it = options.find(key);
    return it == options.end() ? otherwise : it->second;
}

std::string GoldenRefRoot() {
    return std::string(VISTREL_TEST_DATA "/../ref");
}

namespace {

bool Fail(std::string* error, const std::string& path, int line, const std::string& why) {
    if (error) *error = path + ":" + std::to_string(line) + ": " + why;
    return false;
}

// Lower case only, since digests are later compared as plain strings.
bool IsHexDigest(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

bool ReadGoldenCaseTable(const std::string& path, const std::string& family, std::vector<GoldenCase>* cases,
                         std::string* error) {
    cases->clear();
    std::ifstream in(path);
    if (!in) return Fail(error, path, 0, "cannot be read");
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        GoldenCase c;
        c.family = family;
        c.referenceDir = dir;
        std::string options, extra;
        // A blank line yields no name and is skipped like a comment; the loop still counts it, so
        // messages keep the file's own line numbers.
        if (!(words >> c.name) || c.name[0] == '#') continue;
        if (!(words >> c.fixture >> c.pixelFormat >> options) || (words >> extra))
            return Fail(error, path, number, "a case is: name fixture pixel-format options");
        if (options != "-") {
            std::istringstream list(options);
            for (std::string item; std::getline(list, item, ',');) {
                // The first '=' splits the item: "a=b=c" gives key "a" and value "b=c", and "a="
                // an empty value. "=b", "a" and an empty item between two commas are errors. A
                // repeated key keeps its last value.
                const size_t eq = item.find('=');
                if (eq == 0 || eq == std::string::npos)
                    return Fail(error, path, number, "option '" + item + "'");
                c.options[item.substr(0, eq)] = item.substr(eq + 1);
            }
        }
        // Names must be unique because ReferencePath is built from them; two equal names would
        // share one digest file.
        for (const GoldenCase& other : *cases) {
            if (other.name == c.name) return Fail(error, path, number, "case '" + c.name + "' twice");
        }
        cases->push_back(std::move(c));
    }
    if (cases->empty()) return Fail(error, path, 0, "no cases");
    return true;
}

bool ReadFrameChecksums(const std::string& path, std::vector<std::string>* md5s, std::string* error) {
    md5s->clear();
    std::ifstream in(path);
    if (!in) return Fail(error, path, 0, "cannot be read");
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string index, md5, extra;
        // The index is compared as text with the number of digests read so far, so a gap, a repeat
        // or "00" is refused, and so is a blank line.
        if (!(words >> index >> md5) || (words >> extra) || index != std::to_string(md5s->size()) ||
            !IsHexDigest(md5))
            return Fail(error, path, number, "expected \"" + std::to_string(md5s->size()) + " MD5\"");
        md5s->push_back(md5);
    }
    if (md5s->empty()) return Fail(error, path, 0, "no frames");
    return true;
}

::testing::AssertionResult MatchesGoldenFrames(const GoldenCase& c, const GoldenDecoder& decoder) {
    const std::string title = c.family + "/" + c.name;
    std::vector<std::string> expected;
    std::string error;
    if (!ReadFrameChecksums(c.ReferencePath(), &expected, &error))
        return ::testing::AssertionFailure() << title << ": " << error;
    std::vector<std::string> actual;
    // Each frame is hashed during the call, so no pointer to the decoder's buffer is kept. The
    // sink never asks to stop, which lets surplus frames show up in the count.
    const VYStatus status = decoder(c, [&actual](const uint8_t* data, size_t size) {
        actual.push_back(MD5::Hex(data, size));
        return true;
    });
    std::ostringstream problems;
    int shown = 0;
    // Only the frames both lists have are compared here; a difference in length is reported
    // separately below.
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        if (expected[i] == actual[i]) continue;
        // The counter goes up for every mismatch but only five are printed: with 7, five lines
        // appear, then "7 frames differ".
        if (shown++ < 5) problems << "\n  frame " << i << ": " << actual[i] << ", reference " << expected[i];
    }
    if (shown > 5) problems << "\n  ... " << shown << " frames differ";
    if (status != kErrNone)
        problems << "\n  the decoder failed with status " << status << " after " << actual.size()
                 << " frames";
    if (actual.size() != expected.size())
        problems << "\n  " << actual.size() << " frames decoded, the reference has " << expected.size();
    if (problems.tellp() == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << title << " (" << c.fixture << " as " << c.pixelFormat << ")" << problems.str();
}

void CheckGoldenFamily(const std::string& family, const GoldenDecoder& decoder) {
    std::vector<GoldenCase> cases;
    std::string error;
    // An unreadable table ends the function here, whereas a failing case below does not keep the
    // remaining ones from running.
    ASSERT_TRUE(ReadGoldenCaseTable(GoldenRefRoot() + "/" + family + "/cases.txt", family, &cases, &error))
        << error;
    for (const GoldenCase& c : cases)
        EXPECT_TRUE(MatchesGoldenFrames(c, decoder));
}
