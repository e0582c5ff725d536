// The process list: this process first, then the listed ones in order, their information, the
// front process and its hand-back when it leaves the list, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/fourcc.h"
#include "host/settings/processes.h"
#include "host/settings/settings.h"

namespace {

struct Seen {
    ProcessSerialNumber psn;
    std::string name;
    OSType signature;
};

// GetNextProcess replaces the number it is given with the one that follows it, so starting from
// kNoProcess yields the first process, and the walk ends at the first status other than kErrNone.
std::vector<Seen> Walk() {
    std::vector<Seen> out;
    ProcessSerialNumber psn{0, kNoProcess};
    while (GetNextProcess(&psn) == kErrNone) {
        Str31 name{};
        ProcessInfoRec info{};
        // The caller has to fill in the length before the call; one byte less is refused with
        // kErrParam, as the test below checks.
        info.processInfoLength = sizeof info;
        info.processName = name;
        EXPECT_EQ(GetProcessInformation(&psn, &info), kErrNone);
        EXPECT_EQ(info.processNumber, psn);
        EXPECT_EQ(info.processType, kVYProcessTypeApplication);
        // A Str31 holds its length in the first byte and the text after it, with no terminator to
        // rely on, so the string is built from name + 1 and name[0].
        out.push_back({psn, std::string(reinterpret_cast<const char*>(name + 1), name[0]), info.processSignature});
    }
    return out;
}

TEST(Processes, WalkInformationAndFront) {
    VYSetUserDefault(kVYProcessNameKey, "Host Program");
    VYSetUserDefault(kVYProcessSignatureKey, "HOST");
    // The second name has 40 characters to show that it comes back cut to the 31 a Str31 can hold.
    VYSetOtherProcesses({{"Browser", FourCC("BROW")}, {std::string(40, 'n'), FourCC("LONG")}});
    const std::vector<Seen> seen = Walk();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].psn, kVYHostProcess);
    EXPECT_EQ(seen[0].name, "Host Program");
    EXPECT_EQ(seen[0].signature, FourCC("HOST"));
    EXPECT_EQ(seen[1].name, "Browser");
    EXPECT_EQ(seen[1].signature, FourCC("BROW"));
    EXPECT_EQ(seen[2].name, std::string(31, 'n'));
    EXPECT_FALSE(seen[1].psn == seen[2].psn);

    ProcessSerialNumber front{};
    ASSERT_EQ(GetFrontProcess(&front), kErrNone);
    EXPECT_EQ(front, kVYHostProcess);
    ASSERT_EQ(VYSetFrontProcess(seen[2].psn), kErrNone);
    ASSERT_EQ(GetFrontProcess(&front), kErrNone);
    Boolean same = false;
    ASSERT_EQ(SameProcess(&front, &seen[2].psn, &same), kErrNone);
    EXPECT_TRUE(same);
    ASSERT_EQ(SameProcess(&front, &kVYHostProcess, &same), kErrNone);
    EXPECT_FALSE(same);

    // The front process leaves: this process is front again; its number is no longer known.
    VYSetOtherProcesses({{"Browser", FourCC("BROW")}});
    ASSERT_EQ(GetFrontProcess(&front), kErrNone);
    EXPECT_EQ(front, kVYHostProcess);
    EXPECT_EQ(VYSetFrontProcess(seen[2].psn), kErrParam);
    ProcessInfoRec info{};
    info.processInfoLength = sizeof info;
    EXPECT_EQ(GetProcessInformation(&seen[2].psn, &info), kErrParam);
    // GetNextProcess takes a number it may write to, and the entries of seen are const, hence the
    // copy.
    ProcessSerialNumber after = seen[2].psn;
    EXPECT_EQ(GetNextProcess(&after), kErrParam);

    // Refusals: a wrong length, null arguments, an unsigned host.
    info.processInfoLength = sizeof info - 1;
    EXPECT_EQ(GetProcessInformation(&kVYHostProcess, &info), kErrParam);
    EXPECT_EQ(GetNextProcess(nullptr), kErrParam);
    EXPECT_EQ(GetFrontProcess(nullptr), kErrParam);
    EXPECT_EQ(SameProcess(&front, nullptr, &same), kErrParam);
    VYSetOtherProcesses({});
    VYResetHostSettings();
    info.processInfoLength = sizeof info;
    ASSERT_EQ(GetProcessInformation(&kVYHostProcess, &info), kErrNone);
    EXPECT_EQ(info.processSignature, FourCC("????"));
    EXPECT_EQ(Walk().size(), 1u);
}

}  // namespace
