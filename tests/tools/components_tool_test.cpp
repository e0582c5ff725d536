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

std::string Quoted(OSType code) {
    std::string text(1, '\'');
    text += FourCCString(code);
    text.push_back('\'');
    return text;
}

TEST(ComponentsTool, ListsEveryRegistrationInOrderWithItsFolder) {
    const ToolRun run = RunVistrel("components");
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream in(run.out);
    std::string line;
    std::getline(in, line);  // the header
    EXPECT_NE(line.find("folder"), std::string::npos) << line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    const auto bundle = VistrelBundleComponents();
    ASSERT_EQ(lines.size(), bundle.size() + 1);  // and the count line
    for (size_t i = 0; i < bundle.size(); ++i) {
        const ComponentRegistration& r = bundle[i];
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.sourceFolder, nullptr);
        // 'type' 'sub ' 'manu' flags version folder name
        std::istringstream fields(lines[i]);
        std::string type, sub, manu, flags, version, folder;
        fields >> type >> sub;
        if (sub.back() != '\'') {  // a subtype that ends in a space, as 'url '
            std::string rest;
            fields >> rest;
            sub.push_back(' ');
            sub += rest;
        }
        fields >> manu >> flags >> version >> folder;
        EXPECT_EQ(type, Quoted(r.description.componentType));
        EXPECT_EQ(sub, Quoted(r.description.componentSubType));
        EXPECT_EQ(folder, r.sourceFolder);
        EXPECT_NE(lines[i].find(r.name), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(VISTREL_SOURCE_DIR) / folder))
            << folder;
    }
}

}  // namespace
