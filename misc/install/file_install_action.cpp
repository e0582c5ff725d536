// The file install action: its selector table, the parameter-atom walk, the fork writer and Install.
#include "misc/install/file_install_action.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/classic_files.h"
#include "host/files/find_folder.h"
#include "host/files/resources.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/installaction_glue.h"
#include "host/memory/memory.h"
#include "host/files/installer_host.h"

namespace misc {
namespace {

using G = FileInstallGlobals;

constexpr SInt32 kMaxDecompressedSize = 0x7FFFFFFF;

bool IsFourByteChild(OSType type) {
    static constexpr OSType kTypes[] = {FourCC("ftyp"), FourCC("fcrt"), FourCC("fmdt"), FourCC("fflg"), FourCC("comp"),
                                        FourCC("vers"), FourCC("loca"), FourCC("iprc"), FourCC("uprc"), FourCC("unap")};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

VYStatus ReadAt(SInt16 file, SInt64 offset, void* buffer, SInt32 count) {
    if (offset < 0 || offset > 0x7FFFFFFF) return kErrPosition;
    if (VYStatus err = SetFPos(file, fsFromStart, static_cast<SInt32>(offset))) return err;
    SInt32 n = count;
    if (VYStatus err = FSRead(file, &n, buffer)) return err;
    return n == count ? kErrNone : kErrEOF;
}

// Clears what one entry's atom sets, keeping the instance, its target and the failed byte.
void ResetEntry(G* g) {
    const ComponentInstance self = g->self, target = g->target;
    const UInt8 failed = g->failed;
    std::memset(g, 0, sizeof *g);
    g->self = self;
    g->target = target;
    g->failed = failed;
}

VYStatus ParseParamAtoms(G* g) {
    UInt8 header[8];
    if (VYStatus err = ReadAt(g->sourceFile, g->parameterOffset, header, 8)) return err;
    if (LoadBE32(header + 4) != FourCC("file")) return kErrAtomNotFound;
    SInt32 eof = 0;
    if (VYStatus err = GetEOF(g->sourceFile, &eof)) return err;
    const SInt64 size = LoadBE32(header);
    const SInt64 start = g->parameterOffset;
    if (size < 8 || size > eof - start) return kErrMalformedAtom;
    g->parameterSize = static_cast<SInt32>(size);
    const SInt64 end = start + size;
    SInt64 pos = start + 8;
    while (pos < end) {
        if (end - pos < 8) return kErrMalformedAtom;
        UInt8 child[8];
        if (VYStatus err = ReadAt(g->sourceFile, pos, child, 8)) return err;
        const SInt64 childSize = LoadBE32(child);
        const OSType type = LoadBE32(child + 4);
        if (childSize < 8 || childSize > end - pos) return kErrMalformedAtom;
        const SInt32 dataSize = static_cast<SInt32>(childSize - 8);
        if (IsFourByteChild(type)) {
            if (dataSize != 4) return kErrMalformedAtom;
            UInt8 value[4];
            if (VYStatus err = ReadAt(g->sourceFile, pos + 8, value, 4)) return err;
            const UInt32 v = LoadBE32(value);
            switch (type) {
                case FourCC("ftyp"): g->fileType = v; break;
                case FourCC("fcrt"): g->creator = v; break;
                case FourCC("fmdt"): g->date = v; break;
                case FourCC("fflg"): g->fileFlags = v; break;
                case FourCC("comp"): g->codecSubType = v; break;
                case FourCC("vers"): g->version = v; break;
                case FourCC("loca"): g->folderType = v; break;
                case FourCC("iprc"): g->runInit = v; break;
                case FourCC("uprc"): g->uprc = v; break;
                default: g->unap = v; break;
            }
        } else if (type == FourCC("fnam") || type == FourCC("unam")) {
            if (dataSize > 63) return kErrMalformedAtom;
            UInt8* name = type == FourCC("fnam") ? g->fileName : g->secondName;
            if (dataSize > 0)
                if (VYStatus err = ReadAt(g->sourceFile, pos + 8, name + 1, dataSize)) return err;
            name[0] = static_cast<UInt8>(dataSize);
            // The name comes from the archive: it must not lead out of its folder.
            if (type == FourCC("fnam") && dataSize > 0 &&
                !VYIsSafeName(std::string(reinterpret_cast<const char*>(name + 1), dataSize)))
                return kErrMalformedAtom;
        } else if (type == FourCC("dfrk")) {
            g->dataForkOffset = static_cast<SInt32>(pos);
        } else if (type == FourCC("rfrk")) {
            g->resourceForkOffset = static_cast<SInt32>(pos);
        }
        pos += childSize;
    }
    return kErrNone;
}

VYStatus Init(G* g, SInt16 archive, SInt32 offset) {
    ResetEntry(g);
    if (archive == 0) {
        UpdateLogFilePrintf("ParseParamAtoms: err = %d\n", kErrParam);
        return kErrParam;
    }
    g->sourceFile = archive;
    g->parameterOffset = offset;
    const VYStatus err = ParseParamAtoms(g);
    if (err == kErrMalformedAtom) {
        UpdateLogFilePrintf("ParseParamAtoms: err = invalidAtomErr\n");
        g->fileName[0] = 0;
        g->dataForkOffset = g->resourceForkOffset = 0;
    } else if (err) {
        UpdateLogFilePrintf("ParseParamAtoms: err = %d\n", err);
    }
    return err;
}

VYStatus PreInstall(G*) { return kErrNone; }

// The FSSpec of `name` in the folder at `folder` (whether or not the file exists).
VYStatus SpecInFolder(const FSRef* folder, ConstStringPtr name, FSSpec* spec) {
    std::memset(spec, 0, sizeof *spec);
    if (VYStatus err = VYFolderIDForPath(folder->path, &spec->vRefNum, &spec->parID)) return err;
    std::memcpy(spec->name, name, static_cast<size_t>(name[0]) + 1);
    const size_t length = strnlen(folder->path, sizeof folder->path);
    if (length >= sizeof spec->parentPath) return kErrBadName;
    std::memcpy(spec->parentPath, folder->path, length + 1);
    return kErrNone;
}

bool SpecExists(const FSSpec* spec) {
    FSRef ref{};
    return FSpMakeFSRef(spec, &ref) == kErrNone;
}

VYStatus FolderOf(OSType folderType, Boolean create, FSRef* folder) {
    return VYFindFolder(kOnSystemDisk, folderType ? folderType : kVYExtensionsFolderType, create, folder);
}

VYStatus MakeOutputFileSpec(G* g) {
    if (g->outputMade || g->fileName[0] == 0) return kErrNone;
    FSRef folder{};
    VYStatus err = FolderOf(g->folderType, kCreateFolder, &folder);
    if (!err) err = SpecInFolder(&folder, g->fileName, &g->output);
    if (err == kErrFileNotFound) err = kErrNone;
    if (err) {
        UpdateLogFilePrintf("MakeOutputFileSpec: err = %d\n", err);
        return err;
    }
    g->outputMade = 1;
    return kErrNone;
}

VYStatus MoveSpec(const FSSpec* spec, SInt32 newDirID) {
    CMovePBRec pb{};
    pb.ioNamePtr = spec->name;
    pb.ioVRefNum = spec->vRefNum;
    pb.ioDirID = spec->parID;
    pb.ioNewDirID = newDirID;
    return PBCatMoveSync(&pb);
}

VYStatus MoveExistingFileToTrash(const FSSpec* file) {
    FSRef trash{};
    FSSpec inTrash{};
    VYStatus err = VYFindFolder(kOnSystemDisk, kVYTrashFolderType, kDontCreateFolder, &trash);
    if (!err) err = SpecInFolder(&trash, file->name, &inTrash);
    if (!err) {
        err = FSpDelete(&inTrash);
        if (err && err != kErrFileNotFound) {
            FSpRstFLock(&inTrash);
            err = FSpDelete(&inTrash);
        }
        if (err == kErrFileNotFound) err = kErrNone;
    }
    if (!err) err = MoveSpec(file, inTrash.parID);
    if (err) UpdateLogFilePrintf("MoveExistingFileToTrash: err = %d\n", err);
    return err;
}

VYStatus RedirectOutputFile(G* g) {
    FSRef temp{};
    FSSpec moved{};
    VYStatus err = VYFindFolder(kOnSystemDisk, kVYTemporaryItemsFolderType, kCreateFolder, &temp);
    if (!err) err = SpecInFolder(&temp, g->output.name, &moved);
    if (err) {
        UpdateLogFilePrintf("RedirectOutputFile: ERROR finding temp folder (%d)\n", err);
    } else {
        err = FSpDelete(&moved);
        if (err == kErrFileNotFound) {
            // A resource fork left there without its file would join the new one.
            FSSpec fork{};
            if (VYResourceForkSpec(&moved, &fork) == kErrNone && SpecExists(&fork)) {
                FSpRstFLock(&fork);
                FSRef ref{};
                if (FSpMakeFSRef(&fork, &ref) == kErrNone) FSDeleteObject(&ref);
            }
            err = kErrNone;
        } else if (err) {
            err = MoveExistingFileToTrash(&moved);
            if (err) UpdateLogFilePrintf("RedirectOutputFile: ERROR deleting existing file (%d)\n", err);
        }
    }
    if (err) {
        UpdateLogFilePrintf("RedirectOutputFile: err = %d\n", err);
        UpdateLogFilePrintf("CreateOutputFile: err = %d\n", err);
        g->output = g->destination;
        return err;
    }
    g->output = moved;
    g->redirected = 1;
    return kErrNone;
}

VYStatus WriteAll(SInt16 fork, const void* bytes, size_t size) {
    const auto* p = static_cast<const UInt8*>(bytes);
    while (size > 0) {
        SInt32 n = static_cast<SInt32>(std::min<size_t>(size, 0x40000000));
        if (VYStatus err = FSWrite(fork, &n, p)) return err;
        if (n <= 0) return kErrIO;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return kErrNone;
}

VYStatus CopyStored(SInt16 archive, SInt32 size, SInt16 fork) {
    Ptr buffer = NewPtr(kVYInstallCopyChunk);
    if (!buffer) return kErrMemFull;
    VYStatus err = kErrNone;
    while (size > 0 && !err) {
        SInt32 n = std::min<SInt32>(size, kVYInstallCopyChunk);
        err = FSRead(archive, &n, buffer);
        if (!err) err = WriteAll(fork, buffer, static_cast<size_t>(n));
        size -= n;
    }
    DisposePtr(buffer);
    return err;
}

VYStatus DecompressWhole(ComponentInstance codec, SInt16 archive, SInt32 size, SInt16 fork) {
    if (size < 4) return kErrMalformedAtom;
    VYStatus err = kErrNone;
    Handle payload = TempNewHandle(size, &err);
    if (!payload) return err ? err : kErrMemFull;
    SInt32 n = size;
    err = FSRead(archive, &n, *payload);
    if (!err && n != size) err = kErrEOF;
    Handle out = nullptr;
    if (!err) {
        const UInt32 decompressed = LoadBE32(*payload);
        if (decompressed > static_cast<UInt32>(kMaxDecompressedSize)) err = kErrMalformedAtom;
        if (!err) out = TempNewHandle(static_cast<Size>(decompressed), &err);
        if (!err && !out) err = kErrMemFull;
        if (!err)
            err = DataCodecDecompress(codec, *payload + 4, static_cast<UInt32>(size - 4), decompressed ? *out : nullptr,
                                      decompressed);
        if (!err) err = WriteAll(fork, *out, decompressed);
    }
    if (out) DisposeHandle(out);
    DisposeHandle(payload);
    return err;
}

VYStatus DecompressInSteps(ComponentInstance codec, SInt16 archive, SInt32 size, SInt16 fork) {
    if (size < 4) return kErrMalformedAtom;
    UInt8 lead[4];
    SInt32 n = 4;
    if (VYStatus err = FSRead(archive, &n, lead)) return err;
    if (LoadBE32(lead) > static_cast<UInt32>(kMaxDecompressedSize)) return kErrMalformedAtom;
    size -= 4;
    Ptr input = NewPtr(kVYInstallCopyChunk);
    Ptr output = NewPtr(kVYInstallOutputChunk);
    VYStatus err = (input && output) ? kErrNone : kErrMemFull;
    UInt32 totalIn = 0, totalOut = 0;
    Boolean finished = false;
    while (size > 0 && !err) {
        n = std::min<SInt32>(size, kVYInstallCopyChunk);
        err = FSRead(archive, &n, input);
        if (err) break;
        size -= n;
        if (finished) continue;  // input after the end of the stream is read and ignored
        void* nextIn = input;
        UInt32 availIn = static_cast<UInt32>(n);
        bool outputFull = false;
        // Until the chunk is used up; a full output buffer may leave output inside the codec, so
        // it is asked once more even when no input is left.
        while (availIn > 0 || outputFull) {
            void* nextOut = output;
            UInt32 availOut = kVYInstallOutputChunk;
            const UInt32 inBefore = availIn;
            err = DataCodecDecompressPartial(codec, &nextIn, &availIn, &totalIn, &nextOut, &availOut, &totalOut,
                                             &finished);
            if (err && inBefore == 0) {
                err = kErrNone;  // nothing was left inside the codec
                break;
            }
            if (err) break;
            const size_t produced = kVYInstallOutputChunk - availOut;
            err = WriteAll(fork, output, produced);
            if (err || finished) break;
            outputFull = availOut == 0;
            if (inBefore > 0 && availIn == inBefore && produced == 0) {
                err = kErrMalformedAtom;  // the codec takes nothing and gives nothing
                break;
            }
        }
    }
    // A stream that ends before its end marker would leave a file cut short.
    if (!err && !finished) err = kErrMalformedAtom;
    if (input) DisposePtr(input);
    if (output) DisposePtr(output);
    return err;
}

VYStatus DecompressFromFileOffsetToFile(G* g, SInt32 atomOffset, SInt16 fork) {
    UInt8 header[8];
    VYStatus err = ReadAt(g->sourceFile, atomOffset, header, 8);
    const UInt32 atomSize = err ? 0 : LoadBE32(header);
    if (!err && (atomSize < 8 || atomSize > 0x7FFFFFFF)) err = kErrMalformedAtom;
    const SInt32 size = static_cast<SInt32>(atomSize) - 8;
    if (!err && g->codecSubType) {
        ComponentInstance codec = nullptr;
        err = OpenADefaultComponent(kDataDecompressorComponentType, g->codecSubType, &codec);
        if (!err) {
            if (CallComponentCanDo(codec, kDataCodecDecompressPartialSelect) == 1)
                err = DecompressInSteps(codec, g->sourceFile, size, fork);
            else
                err = DecompressWhole(codec, g->sourceFile, size, fork);
            CloseComponent(codec);
        }
    } else if (!err) {
        err = CopyStored(g->sourceFile, size, fork);
    }
    if (err) UpdateLogFilePrintf("DecompressFromFileOffsetToFile: err = %d\n", err);
    return err;
}

VYStatus DecompressForkInto(G* g, SInt32 atomOffset, const FSSpec* into) {
    SInt16 fork = 0;
    VYStatus err = FSpOpenDF(into, fsRdWrPerm, &fork);
    if (err) return err;
    err = DecompressFromFileOffsetToFile(g, atomOffset, fork);
    const VYStatus closeErr = FSClose(fork);
    return err ? err : closeErr;
}

// Where the resource fork goes: a companion beside a file with a data fork, else the file itself.
VYStatus ResourceForkTarget(const G* g, FSSpec* target) {
    if (!g->dataForkOffset) {
        *target = g->output;
        return kErrNone;
    }
    return VYResourceForkSpec(&g->output, target);
}

VYStatus CreateOutputFile(G* g) {
    VYStatus err = FSpCreate(&g->output, g->creator, g->fileType, 0);
    if (!err && g->resourceForkOffset && g->dataForkOffset) {
        FSSpec fork{};
        err = ResourceForkTarget(g, &fork);
        if (!err) {
            err = FSpCreate(&fork, 0, 0, 0);
            if (err == kErrDuplicateName) {
                FSpRstFLock(&fork);
                FSRef ref{};
                if (FSpMakeFSRef(&fork, &ref) == kErrNone && FSDeleteObject(&ref) == kErrNone)
                    err = FSpCreate(&fork, 0, 0, 0);
            }
        }
        if (err) FSpDelete(&g->output);
    }
    if (err) {
        UpdateLogFilePrintf("CreateOutputFile: err = %d\n", err);
        return err;
    }
    g->created = 1;
    return kErrNone;
}

VYStatus SetDatesAndFlags(G* g) {
    if (!g->date && !g->fileFlags) return kErrNone;
    FileInfo info{};
    VYStatus err = FSpGetFInfo(&g->output, &info);
    if (err) return err;
    if (g->date) {
        FSRef ref{};
        FSCatalogInfo catalog{};
        catalog.createDate = catalog.contentModDate = g->date;
        err = FSpMakeFSRef(&g->output, &ref);
        if (!err) err = FSSetCatalogInfo(&ref, kFSCatInfoCreateDate | kFSCatInfoContentMod, &catalog);
        if (err) return err;
    }
    info.fileFlags = static_cast<UInt16>(info.fileFlags | g->fileFlags);
    info.fileFlags = static_cast<UInt16>(info.fileFlags & ~kVYHasBeenInitedFlag);
    return FSpSetFInfo(&g->output, &info);
}

VYStatus SwapIntoPlace(G* g) {
    VYStatus err = kErrNone;
    if (SpecExists(&g->destination)) {
        err = FSpExchangeFiles(&g->output, &g->destination);
        if (err) {
            UpdateLogFilePrintf("FileInstallAction_Install: FSpExchangeFiles failed (%d)\n", err);
        } else if (VYStatus trashErr = MoveExistingFileToTrash(&g->output)) {
            UpdateLogFilePrintf("FileInstallAction_Install: MoveExistingFileToTrash failed (%d)\n", trashErr);
        }
    } else {
        err = MoveSpec(&g->output, g->destination.parID);
        if (err) UpdateLogFilePrintf("FileInstallAction_Install: PBCatMove failed (%d)\n", err);
    }
    g->redirected = 0;
    g->output = g->destination;
    return err;
}

VYStatus Install(G* g, UInt32* flags1, UInt32* flags2) {
    VYStatus err = MakeOutputFileSpec(g);
    if (!err && !g->outputMade) err = kErrFileNotFound;  // an entry without a file name
    if (!err) {
        g->destination = g->output;
        err = RedirectOutputFile(g);
        if (!err) err = CreateOutputFile(g);
        if (err) {
            // Nothing was written: the destination stays as it was.
            g->redirected = 0;
            g->output = g->destination;
        } else {
            if (g->dataForkOffset) err = DecompressForkInto(g, g->dataForkOffset, &g->output);
            if (!err && g->resourceForkOffset) {
                FSSpec fork{};
                err = ResourceForkTarget(g, &fork);
                if (!err) err = DecompressForkInto(g, g->resourceForkOffset, &fork);
            }
            if (err) UpdateLogFilePrintf("DecompressDataIntoOutput: err = %d\n", err);
            if (!err) err = SetDatesAndFlags(g);
            if (!err && g->redirected) {
                err = SwapIntoPlace(g);
            } else if (g->redirected) {
                // The temporary file is left where it is; the destination is untouched.
                g->redirected = 0;
                g->output = g->destination;
            }
        }
    }
    if (err) {
        g->failed = 1;
        UpdateLogFilePrintf("FileInstallAction_Install: err = %d\n", err);
    }
    if (g->failed) {
        if (flags1) *flags1 |= kVYInstallFailedBit;
        if (flags2) *flags2 |= kVYInstallFailedBit;
    }
    return err;
}

VYStatus GetInfo(G* g, OSType selector, void* data) {
    VYStatus err = kErrNone;
    if (!data) {
        err = kErrParam;
    } else if (selector == kVYInstallInfoFileSpec) {
        err = MakeOutputFileSpec(g);
        if (!err) *static_cast<FSSpec*>(data) = g->output;
    } else if (selector == kVYInstallInfoNativePath) {
        auto* result = static_cast<Handle*>(data);
        *result = nullptr;
        if (g->outputMade) {
            std::string path(g->output.parentPath);
            path += "/";
            path.append(reinterpret_cast<const char*>(g->output.name + 1), g->output.name[0]);
            if (path.size() > kFSPathMax) path.resize(kFSPathMax);
            *result = NewHandle(static_cast<Size>(path.size()));
            if (!*result) err = kErrMemFull;
            else std::memcpy(**result, path.data(), path.size());
        }
    } else {
        err = kErrBadComponentSelector;
    }
    if (err) UpdateLogFilePrintf("FileInstallAction_GetInfo: err = %d\n", err);
    return err;
}

VYStatus SetInfo(G*, OSType, void*) { return kErrBadComponentSelector; }

std::string Printable(const char* bytes, size_t size) {
    std::string out(bytes, size);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return out;
}

// Calls the routines the file's 'nini' records name, in index order; the current file is `file`.
void RunInitRoutines() {
    const SInt16 count = Count1Resources(kVYInitRecordType);
    for (SInt16 i = 1; i <= count; ++i) {
        Handle record = Get1IndResource(kVYInitRecordType, i);
        if (!record) continue;
        if (GetHandleSize(record) >= 10) {
            const auto* r = reinterpret_cast<const UInt8*>(*record);
            const UInt32 flags = LoadBE32(r);
            const OSType type = LoadBE32(r + 4);
            const SInt16 id = static_cast<SInt16>(LoadBE16(r + 8));
            if ((flags & kVYInitAtPostInstall) && type != 0) {
                Handle holder = Get1Resource(type, id);
                if (!holder) {
                    UpdateLogFilePrintf("FileInstallAction_PostInstall: no routine resource (%d)\n", ResError());
                } else {
                    std::string name(*holder, static_cast<size_t>(GetHandleSize(holder)));
                    while (!name.empty() && name.back() == '\0') name.pop_back();
                    if (VYInstallerRoutine routine = VYFindInstallerRoutine(name))
                        routine();
                    else
                        UpdateLogFilePrintf("FileInstallAction_PostInstall: unknown routine \"%s\" skipped\n",
                                            Printable(name.data(), name.size()).c_str());
                    ReleaseResource(holder);
                }
            }
        }
        ReleaseResource(record);
    }
}

VYStatus PostInstall(G* g, UInt32*, UInt32*) {
    if (g->failed || !g->runInit) return kErrNone;
    FSSpec spec{};
    if (VYStatus err = GetInfo(g, kVYInstallInfoFileSpec, &spec)) {
        UpdateLogFilePrintf("\tFileInstallAction_GetInfo FAILED (%d)\n", err);
        UpdateLogFilePrintf("FileInstallAction_Install: err = %d\n", err);
        return err;
    }
    const SInt16 file = FSpOpenResFile(&spec, fsRdPerm);
    if (file == kResFileNotOpened) return kErrNone;
    if (VYInstallerArchiveVerified(g->sourceFile)) {
        const SInt16 saved = CurResFile();
        UseResFile(file);
        RunInitRoutines();
        UseResFile(saved);
    }
    CloseResFile(file);
    return kErrNone;
}

VYStatus Uninstall(G*, ConstStringPtr fileName, OSType folderType, SInt32, SInt32) {
    if (!fileName || fileName[0] == 0) return kErrNone;
    FSRef folder{};
    FSSpec spec{};
    VYStatus err = FolderOf(folderType, kCreateFolder, &folder);
    if (!err && !VYIsSafeName(std::string(reinterpret_cast<const char*>(fileName + 1), fileName[0])))
        err = kErrBadName;
    if (!err) err = SpecInFolder(&folder, fileName, &spec);
    if (err && err != kErrFileNotFound) {
        UpdateLogFilePrintf("MakeOutputFileSpec: err = %d\n", err);
        return err;
    }
    if (!err && SpecExists(&spec)) MoveExistingFileToTrash(&spec);
    return kErrNone;
}

VYStatus Open(G*, ComponentInstance self) {
    VYStatus err = kErrNone;
    auto* g = static_cast<G*>(VYCallocWithError(1, sizeof(G), &err));
    if (!g) return err;
    SetComponentInstanceStorage(self, g);
    g->self = g->target = self;
    return kErrNone;
}

VYStatus Close(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    SetComponentInstanceStorage(self, nullptr);
    std::free(g);
    return kErrNone;
}

VYStatus Version(G*) { return static_cast<VYStatus>(kVYInstallActionVersion); }

VYStatus Target(G* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

constexpr SelectorEntry kSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(InstallActionInit, Init),
    ROW(InstallActionPreInstall, PreInstall),
    ROW(InstallActionInstall, Install),
    ROW(InstallActionPostInstall, PostInstall),
    ROW(InstallActionGetInfo, GetInfo),
    ROW(InstallActionSetInfo, SetInfo),
    ROW(InstallActionUninstall, Uninstall),
};
constexpr SelectorRange kRanges[] = {{0x07}};
constexpr SelectorTable kTable{kSelectors, 6, kRanges};

}  // namespace

constinit const ComponentRegistration kFileInstallActionRegistration{
    .description = {kVYInstallActionType, kVYFileInstallActionSubType, kVistrelManufacturer, 0, 0},
    .entry = FileInstallAction_ComponentDispatch,
    .name = "File Install Action",
    .info = "Installs one file of an installer archive through the temporary folder and the trash",
    .version = kVYInstallActionVersion,
    .sourceFolder = "misc/install",
};

VYStatus FileInstallAction_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTable>(params, storage);
}

}  // namespace misc
