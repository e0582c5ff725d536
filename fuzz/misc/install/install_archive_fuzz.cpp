// Installer archives on untrusted bytes: the input is an archive whose entry's 'file' atom sits at
// offset 16 (as the seeds made by tests/data/install/make_archives.py have it; inputs under 24 bytes
// at 0);
// it goes through Init, PreInstall, Install and PostInstall of the file install action, and of the
// component install action, into a temporary root. Every read must stay inside the archive and every
// write inside the root's folders.
#include <stdlib.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/files/file_layer.h"
#include "host/files/find_folder.h"
#include "host/files/installer_host.h"
#include "host/interfaces/installaction_glue.h"
#include "host/memory/memory.h"
#include "misc/install/file_install_action.h"

namespace {

struct Root {
    std::string home, root, archive;
    ~Root() {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    Root() {
        VistrelInitialize();
        std::string folder = std::filesystem::temp_directory_path().string() + "/vistrel-install-fuzz-XXXXXX";
        if (!mkdtemp(folder.data())) std::abort();
        home = folder;
        root = folder + "/root";
        archive = folder + "/archive.arc";
        std::filesystem::create_directories(root + "/.Trash");
        VYSetFolderRoot(root.c_str());
        // A claimed decompressed size is believed only as far as this.
        VYSetMemoryTestFailAbove(0, 64 << 20);
    }
};

void RunEntry(SInt16 file, OSType subType, SInt32 offset) {
    ComponentInstance action = nullptr;
    if (OpenADefaultComponent(misc::kVYInstallActionType, subType, &action) != kErrNone) return;
    if (InstallActionInit(action, file, offset) == kErrNone) {
        UInt32 flags1 = 0, flags2 = 0;
        InstallActionPreInstall(action);
        InstallActionInstall(action, &flags1, &flags2);
        InstallActionPostInstall(action, &flags1, &flags2);
        Handle path = nullptr;
        if (InstallActionGetInfo(action, misc::kVYInstallInfoNativePath, &path) == kErrNone && path) DisposeHandle(path);
    }
    CloseComponent(action);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Root root;
    FILE* out = std::fopen(root.archive.c_str(), "wb");
    if (!out) return 0;
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written) return 0;
    SInt16 file = 0;
    if (KQOpenPath(root.archive.c_str(), fsRdPerm, &file) != kErrNone) return 0;
    VYInstallerSetArchiveVerified(file, true);
    const SInt32 offset = size >= 24 ? 16 : 0;
    RunEntry(file, misc::kVYFileInstallActionSubType, offset);
    RunEntry(file, misc::kVYThingInstallActionSubType, offset);
    VYInstallerSetArchiveVerified(file, false);
    FSClose(file);
    VYInstallerTakeLog();
    std::error_code ec;
    std::filesystem::remove_all(root.root + "/Library", ec);
    std::filesystem::remove_all(root.root + "/Temporary Items", ec);
    for (const auto& e : std::filesystem::directory_iterator(root.root, ec))
        if (e.path().filename() != ".Trash") std::filesystem::remove_all(e.path(), ec);
    std::filesystem::remove_all(root.root + "/.Trash", ec);
    std::filesystem::create_directories(root.root + "/.Trash", ec);
    return 0;
}
