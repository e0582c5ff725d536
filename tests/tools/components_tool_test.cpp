// `vistrel components` run as a program: one line per registered component, in the bundle's
// order, each naming the source folder its registration row lives in.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "tests/support/tool_run.h"

namespace {

// The source tree: tests/data is two folders below it.
std::filesystem::path SourceRoot() {
    return std::filesystem::path(VISTREL_TEST_DATA).parent_path().parent_path();
}

std::string Quoted(OSType code) {
    std::string text(1, '\'');
    text += FourCCString(code);
    text.push_back('\'');
    return text;
}

struct Listed {
    std::string type, sub, folder, line;
};

// One component line: 'type' 'sub ' 'manu' flags version folder name. Each code is quoted and may
// end in spaces ('url ', 'dv  ') or hold escaped bytes ('\x00std'): it runs from its quote to the
// next; the rest is read by fields.
Listed Parse(const std::string& line) {
    Listed l;
    l.line = line;
    size_t at = 0;
    auto code = [&]() {
        if (at >= line.size() || line[at] != '\'') return std::string();
        const size_t end = line.find('\'', at + 1);
        if (end == std::string::npos) return std::string();
        std::string text = line.substr(at, end + 1 - at);
        at = end + 2;
        return text;
    };
    l.type = code();
    l.sub = code();
    const std::string manu = code();
    if (manu.empty()) return l;
    std::istringstream fields(at < line.size() ? line.substr(at) : std::string());
    std::string flags, version;
    fields >> flags >> version >> l.folder;
    return l;
}

// The host registers its own components (the audio decoders) first; the bundle's rows
// follow in the bundle's order.
TEST(ComponentsTool, ListsEveryRegistrationInOrderWithItsFolder) {
    const ToolRun run = RunVistrel("components");
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream in(run.out);
    std::string line;
    std::getline(in, line);  // the header
    EXPECT_NE(line.find("folder"), std::string::npos) << line;
    std::vector<Listed> listed;
    while (std::getline(in, line))
        listed.push_back(Parse(line));
    ASSERT_FALSE(listed.empty());
    listed.pop_back();  // the count line
    for (const Listed& l : listed)
        EXPECT_TRUE(std::filesystem::is_directory(SourceRoot() / l.folder)) << l.line;
    const auto bundle = VistrelBundleComponents();
    ASSERT_GE(listed.size(), bundle.size());
    const size_t first = listed.size() - bundle.size();
    for (size_t i = 0; i < bundle.size(); ++i) {
        const ComponentRegistration& r = bundle[i];
        const Listed& l = listed[first + i];
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.sourceFolder, nullptr);
        EXPECT_EQ(l.type, Quoted(r.description.componentType));
        EXPECT_EQ(l.sub, Quoted(r.description.componentSubType));
        EXPECT_EQ(l.folder, r.sourceFolder);
        EXPECT_NE(l.line.find(r.name), std::string::npos);
    }
}

}  // namespace
