// vistrel install: each entry of an installer archive through an install action (Init, PreInstall,
// Install, PostInstall), with the flag words and the installer log's lines; or an installed file
// removed with Uninstall.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/files/file_layer.h"
#include "host/files/find_folder.h"
#include "host/files/installer_host.h"
#include "host/interfaces/installaction_glue.h"
#include "tools/commands.h"
#include "tools/movie_report.h"
#include "tools/tool_options.h"

namespace {

const ToolSyntax kSyntax{
    "install",
    {"ARCHIVE --root DIR [--offset N ...] [--verified] [--component]", "--root DIR --uninstall NAME [--folder TYPE]"},
    "install the entries of an installer archive through the install actions, or remove an installed file",
    {{"root", "DIR", "the folder that stands for the system disk: the extensions, temporary-items and trash "
                     "folders lie below it (made when needed)"},
     {"offset", "N", "the offset of one entry's 'file' atom in the archive (default 0), in order", true},
     {"verified", nullptr, "treat the archive as having passed verification, so that PostInstall runs the "
                           "initialisation routines installed files name"},
     {"component", nullptr, "use the component install action, which registers the installed file's components"},
     {"uninstall", "NAME", "move the installed file NAME of the folder --folder names to the trash"},
     {"folder", "TYPE", "the folder type of --uninstall (four characters; default: the extensions folder)"}},
    "For each entry the tool prints its offset, the status of Init, PreInstall, Install and PostInstall "
    "(the later calls are not made after a failed Init), the two flag words after PostInstall (bit 0x2 "
    "marks a failed install) and the lines the action wrote to the installer log. The folders are "
    "ROOT/Library/Vistrel Extensions, ROOT/Temporary Items and ROOT/.Trash. The exit status is 1 when any "
    "call failed."};

constexpr OSType kInstallActionType = FourCC("inac");
constexpr OSType kFileActionSubType = FourCC("file");
constexpr OSType kComponentActionSubType = FourCC("vycm");
constexpr OSType kExtensionsFolder = 0x7679C420;

int fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "vistrel install: %s: %s\n", what.c_str(), why.c_str());
    return 1;
}

std::string Words(VYStatus err) { return err ? StatusText(err) : std::string("ok"); }

void PrintLog() {
    const std::string log = VYInstallerTakeLog();
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::printf("  log: %s\n", log.substr(at, end - at).c_str());
        at = end + 1;
    }
}

int runInstall(ToolArgs& args) {
    if (!args.Has("root")) return ToolUsageError(kSyntax, "--root DIR is needed: it says where the folders lie");
    char* real = realpath(args.Value("root").c_str(), nullptr);
    if (!real) return fail(args.Value("root"), "the root folder does not exist");
    const std::string root = real;
    std::free(real);
    if (VYStatus err = VistrelInitialize()) return fail("the host", "cannot start: " + StatusText(err));
    if (VYStatus err = VYSetFolderRoot(root.c_str())) return fail(root, StatusText(err));
    FSRef trash{};
    if (VYStatus err = VYFindFolder(kOnSystemDisk, kVYTrashFolderType, kCreateFolder, &trash))
        return fail(root, "cannot make the trash folder: " + StatusText(err));
    const OSType subType = args.Has("component") ? kComponentActionSubType : kFileActionSubType;

    if (args.Has("uninstall")) {
        if (!args.Operands().empty() || args.Has("offset") || args.Has("verified"))
            return ToolUsageError(kSyntax, "--uninstall takes only --root and --folder");
        const std::string name = args.Value("uninstall");
        if (name.empty() || name.size() > 63) return ToolUsageError(kSyntax, "--uninstall takes a name of 1-63 bytes");
        OSType folder = kExtensionsFolder;
        if (args.Has("folder")) {
            const std::string t = args.Value("folder");
            if (t.size() != 4) return ToolUsageError(kSyntax, "--folder takes four characters");
            folder = LoadBE32(reinterpret_cast<const UInt8*>(t.data()));
        }
        ComponentInstance action = nullptr;
        if (VYStatus err = OpenADefaultComponent(kInstallActionType, subType, &action))
            return fail("the install action", StatusText(err));
        Str63 pascal;
        pascal[0] = static_cast<UInt8>(name.size());
        std::copy(name.begin(), name.end(), pascal + 1);
        const VYStatus err = InstallActionUninstall(action, pascal, folder, 0, 0);
        CloseComponent(action);
        std::printf("uninstall %s: %s\n", name.c_str(), Words(err).c_str());
        PrintLog();
        return err ? 1 : 0;
    }
    if (args.Has("folder")) return ToolUsageError(kSyntax, "--folder goes with --uninstall");
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "one ARCHIVE is needed");
    std::vector<long long> offsets;
    for (const std::string& v : args.Values("offset")) {
        char* end = nullptr;
        const long long n = std::strtoll(v.c_str(), &end, 0);
        if (v.empty() || *end || n < 0 || n > 0x7FFFFFFF) return ToolUsageError(kSyntax, "--offset takes 0 to 2^31-1");
        offsets.push_back(n);
    }
    if (offsets.empty()) offsets.push_back(0);

    const std::string archive = args.Operands()[0];
    SInt16 file = 0;
    if (VYStatus err = KQOpenPath(archive.c_str(), fsRdPerm, &file)) return fail(archive, StatusText(err));
    VYInstallerSetArchiveVerified(file, args.Has("verified"));
    VYInstallerTakeLog();
    bool failed = false;
    for (const long long offset : offsets) {
        ComponentInstance action = nullptr;
        if (VYStatus err = OpenADefaultComponent(kInstallActionType, subType, &action)) {
            FSClose(file);
            return fail("the install action", StatusText(err));
        }
        UInt32 flags1 = 0, flags2 = 0;
        std::printf("entry at %lld\n", offset);
        const VYStatus init = InstallActionInit(action, file, static_cast<SInt32>(offset));
        std::printf("  init: %s\n", Words(init).c_str());
        failed |= init != kErrNone;
        if (init == kErrNone) {
            const VYStatus pre = InstallActionPreInstall(action);
            std::printf("  preinstall: %s\n", Words(pre).c_str());
            const VYStatus install = InstallActionInstall(action, &flags1, &flags2);
            std::printf("  install: %s\n", Words(install).c_str());
            const VYStatus post = InstallActionPostInstall(action, &flags1, &flags2);
            std::printf("  postinstall: %s\n", Words(post).c_str());
            std::printf("  flags: 0x%08X 0x%08X\n", static_cast<unsigned>(flags1), static_cast<unsigned>(flags2));
            failed |= pre != kErrNone || install != kErrNone || post != kErrNone || (flags2 & 0x2) != 0;
        }
        PrintLog();
        CloseComponent(action);
    }
    VYInstallerSetArchiveVerified(file, false);
    FSClose(file);
    return failed ? 1 : 0;
}

const ToolCommandRegistrar reg({&kSyntax, runInstall});
}  // namespace
