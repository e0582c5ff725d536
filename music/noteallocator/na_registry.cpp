#include "music/noteallocator/na_registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "common/names/file_utils.h"
#include "host/core/endian.h"
#include "host/files/classic_files.h"
#include "host/files/find_folder.h"
#include "host/files/resources.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/music_glue.h"
#include "host/memory/memory.h"
#include "host/music/bank_names.h"
#include "music/common/music_status.h"
#include "music/noteallocator/midi_bus.h"
#include "music/noteallocator/music_config.h"
#include "music/noteallocator/na_instruments.h"
#include "music/noteallocator/note_channels.h"

namespace music {

namespace {

constexpr OSType kSoftSynthType = FourCC("ss  ");

uint32_t ConnWord(const uint8_t* c, size_t offset) { return LoadBE32(c + offset); }
void SetConnWord(uint8_t* c, size_t offset, uint32_t v) { StoreBE32(c + offset, v); }

OSType DeviceType(const MusicDevice& d) { return LoadBE32(d.description.bytes + kSDSynthesizerType); }

// Copies a short string into a 32-byte field, cut to 31 characters.
void CopyShortName(uint8_t* out, const uint8_t* in) {
    std::memset(out, 0, 32);
    const uint8_t length = std::min<uint8_t>(in ? in[0] : 0, 31);
    out[0] = length;
    if (length) std::memcpy(out + 1, in + 1, length);
}

bool SameShortString(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

void FreeDevice(MusicDevice* d) {
    if (!d) return;
    if (d->bankToken) NAReleaseBankFileToken(d->bankToken);
    NADisposeInstrumentList(&d->instrumentList);
    delete d;
}

// The bank tokens: copies of FSSpecs that connections records name by a 32-bit word.
struct BankTokens {
    std::mutex lock;
    std::map<uint32_t, FSSpec> specs;
    uint32_t next = 1;
};
BankTokens& Tokens() {
    static BankTokens* t = new BankTokens;
    return *t;
}

VYStatus OpenDeviceInstance(NAProcessStorage& ps, MusicDevice& d) {
    if (d.instance) return kErrNone;
    ps.changesSeed += kNASeedDevice;
    ComponentInstance mc = nullptr;
    if (VYStatus err = OpenAComponent(d.component, &mc)) return err;
    VYStatus err = MusicSetProperty(mc, kNAPropertySharedGraph, 0, 1, &ps.sharedGraph, 4);
    if (err == kErrNone && d.bankToken) {
        err = MusicSetProperty(mc, kNAPropertyBankFile, 0, 1, &d.bankFile, sizeof(FSSpec));
        Str255 own = {};
        if (err == kErrNone && GetNameFromSoundBankFile(&d.bankFile, own) == kErrNone && own[0] > 0) {
            static const char* const kGeneric[] = {"UserBank", "User Bank", "collection", "Unregistered"};
            const bool generic = std::any_of(std::begin(kGeneric), std::end(kGeneric), [&](const char* g) {
                return own[0] == std::strlen(g) && std::memcmp(own + 1, g, own[0]) == 0;
            });
            if (!generic) {
                CopyShortName(d.name, own);
                CopyShortName(d.description.bytes + kSDName, own);
            }
        }
    }
    const uint32_t flags = LoadBE32(d.description.bytes + kSDFlags);
    const SInt32 channel = static_cast<SInt32>(ConnWord(d.connections.bytes, kSCMIDIChannel));
    if (err == kErrNone && (flags & kNADescriptionMIDIBus)) {
        // A device whose bus cannot be connected stays registered without one.
        NARebuildBuses(ps);
        err = MusicUseDeviceConnection(mc, channel, 0);
        if (err == kErrBadComponentSelector) err = kErrNone;
        if (err == kErrNone) err = MusicSetMIDIProc(mc, NAMusicSend, reinterpret_cast<RefConType>(d.bus));
        if (err == kErrNone) err = MusicGetDescription(mc, &d.description);
    } else if (err == kErrNone && (flags & kNADescriptionDeviceConnection)) {
        SInt32 id1 = 0, id2 = 0;
        err = MusicGetDeviceConnection(mc, channel, &id1, &id2);
        if (err == kErrNone) err = MusicUseDeviceConnection(mc, id1, id2);
    }
    if (err != kErrNone) {
        CloseComponent(mc);
        return err;
    }
    d.instance = mc;
    return kErrNone;
}

Component FindMusicComponent(OSType subtype) {
    const ComponentDescription looking{FourCC("musi"), subtype, 0, 0, 0};
    return FindNextComponent(nullptr, &looking);
}

}  // namespace

uint32_t NABankFileToken(const FSSpec& spec) {
    BankTokens& t = Tokens();
    std::lock_guard<std::mutex> hold(t.lock);
    if (t.next == 0) return 0;
    const uint32_t token = t.next++;
    t.specs[token] = spec;
    return token;
}

bool NABankFileFromToken(uint32_t token, FSSpec* spec) {
    BankTokens& t = Tokens();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.specs.find(token);
    if (it == t.specs.end()) return false;
    *spec = it->second;
    return true;
}

void NAReleaseBankFileToken(uint32_t token) {
    BankTokens& t = Tokens();
    std::lock_guard<std::mutex> hold(t.lock);
    t.specs.erase(token);
}

bool NABankFilePasses(const FSSpec& spec) {
    char name[64] = {};
    const uint8_t length = std::min<uint8_t>(spec.name[0], 63);
    std::memcpy(name, spec.name + 1, length);
    OSType extension = 0;
    if (VYGetFileNameExtension(name, 0, &extension) != kErrNone) return false;
    OSType form = 0;
    if (extension == FourCC("DLS ") || extension == FourCC("DLS2")) form = FourCC("DLS ");
    else if (extension == FourCC("SF2 ")) form = FourCC("sfbk");
    else return false;
    SInt16 ref = 0;
    if (FSpOpenDF(&spec, 1, &ref) != kErrNone) return false;
    uint8_t head[12] = {};
    SInt32 count = 12;
    const VYStatus err = FSRead(ref, &count, head);
    FSClose(ref);
    return err == kErrNone && count == 12 && LoadBE32(head) == FourCC("RIFF") && LoadBE32(head + 8) == form;
}

bool NAGetString(const NAProcessStorage& storage, int number, uint8_t out[256]) {
    out[0] = 0;
    if (!storage.stringList) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(storage.stringList);
    const Size size = GetPtrSize(storage.stringList);
    if (size < 3) return false;
    const int count = LoadBE16(p);
    if (count < 1) return false;
    if (number < 1 || number > count) number = 1;
    size_t pos = 2;
    for (int i = 1; i <= number; ++i) {
        if (pos >= static_cast<size_t>(size)) return false;
        const uint8_t length = p[pos];
        if (length > static_cast<size_t>(size) - pos - 1) return false;
        if (i == number) {
            std::memcpy(out, p + pos, length + 1u);
            return true;
        }
        pos += 1u + length;
    }
    return false;
}

VYStatus NACreateProcessStorage(NAProcessStorage** out, ComponentInstance self) {
    *out = nullptr;
    auto* ps = new (std::nothrow) NAProcessStorage;
    if (!ps) return kErrMemFull;
    ps->nextUniqueID = kNAFirstUniqueID;
    const SInt16 saved = CurResFile();
    const SInt16 file = OpenComponentResFile(self);
    if (file != kResFileNotOpened) {
        if (Handle h = Get1Resource(FourCC("STR#"), kNAStringListID)) {
            const Size size = GetHandleSize(h);
            if ((ps->stringList = NewPtr(size))) std::memcpy(ps->stringList, *h, static_cast<size_t>(size));
            ReleaseResource(h);
        }
        CloseComponentResFile(file);
    }
    UseResFile(saved);
    *out = ps;
    return kErrNone;
}

void NADestroyProcessStorage(NAProcessStorage* ps) {
    if (!ps) return;
    while (ps->deviceCount > 0 && NAResolveDevice(*ps, 1) >= 0) NAUnregister(*ps, 1);
    for (int32_t i = 0; i < ps->deviceSlots; ++i) FreeDevice(ps->devices[i]);
    delete[] ps->devices;
    NAReleaseAllBuses(*ps);
    NADisposeInstrumentList(&ps->gmList);
    NADisposeInstrumentList(&ps->undefinedList);
    if (ps->portList) DisposeHandle(ps->portList);
    if (ps->stringList) DisposePtr(ps->stringList);
    NAFreeChannels(*ps);
    delete ps;
}

int32_t NAResolveDevice(const NAProcessStorage& ps, SInt32 number) {
    if (number >= 1 && number <= ps.deviceCount) {
        SInt32 rank = 0;
        for (int32_t i = 0; i < ps.deviceSlots; ++i) {
            const MusicDevice* d = ps.devices[i];
            if (d && DeviceType(*d) != 0 && ++rank == number) return i;
        }
        return -1;
    }
    for (int32_t i = 0; i < ps.deviceSlots; ++i) {
        const MusicDevice* d = ps.devices[i];
        if (d && static_cast<SInt32>(ConnWord(d->connections.bytes, kSCUniqueID)) == number) return i;
    }
    return -1;
}

int32_t NAPublicIndex(const NAProcessStorage& ps, int32_t slot) {
    if (slot < 0 || slot >= ps.deviceSlots || !ps.devices[slot] || DeviceType(*ps.devices[slot]) == 0) return 0;
    int32_t rank = 0;
    for (int32_t i = 0; i <= slot; ++i)
        if (ps.devices[i] && DeviceType(*ps.devices[i]) != 0) ++rank;
    return rank;
}

int32_t NAMainSynthesizer(const NAProcessStorage& ps) {
    for (int32_t i = 0; i < ps.deviceSlots; ++i) {
        const MusicDevice* d = ps.devices[i];
        if (d && DeviceType(*d) == kSoftSynthType &&
            (ConnWord(d->connections.bytes, kSCFlags) & kSynthConnectionMainSynth))
            return i;
    }
    return -1;
}

void NAMakePreferred(NAProcessStorage& ps, int32_t slot) {
    for (int32_t i = 0; i < ps.deviceSlots; ++i)
        if (ps.devices[i]) ps.devices[i]->preferred = 0;
    if (slot >= 0 && slot < ps.deviceSlots && ps.devices[slot]) {
        ps.devices[slot]->preferred = 1;
        ps.preferredIndex = slot;
    } else {
        ps.preferredIndex = -1;
    }
}

int32_t NAFindDeviceForTone(const NAProcessStorage& ps, const uint8_t* tone) {
    if (!ps.devices || ps.deviceCount == 0) return -1;
    const int32_t main = NAMainSynthesizer(ps);
    const OSType type = LoadBE32(tone + kTDSynthesizerType);
    const uint8_t* name = tone + kTDSynthesizerName;
    uint8_t n[32];
    CopyShortName(n, name);
    auto first = [&](auto match) -> int32_t {
        for (int32_t i = 0; i < ps.deviceSlots; ++i)
            if (ps.devices[i] && match(*ps.devices[i])) return i;
        return -1;
    };
    if (type == FourCC("gm  ")) return first([](const MusicDevice& d) { return DeviceType(d) == FourCC("gm  "); });
    const int32_t preferred =
        ps.preferredIndex >= 0 && ps.preferredIndex < ps.deviceSlots && ps.devices[ps.preferredIndex]
            ? ps.preferredIndex
            : -1;
    uint8_t s1[256], s33[256];
    const bool has1 = NAGetString(ps, 1, s1), has33 = NAGetString(ps, 33, s33);
    if (preferred >= 0 && ((has1 && SameShortString(n, s1)) || (has33 && SameShortString(n, s33))))
        return preferred;
    if (type == 0) {
        if (n[0] > 0) {
            const int32_t named = first([&](const MusicDevice& d) { return SameShortString(d.name, n); });
            if (named >= 0) return named;
        }
        return preferred >= 0 ? preferred : main;
    }
    if (type == kSoftSynthType) {
        if (n[0] == 0) return main;
        return first([&](const MusicDevice& d) { return DeviceType(d) == kSoftSynthType && SameShortString(d.name, n); });
    }
    return first([&](const MusicDevice& d) { return DeviceType(d) == type; });
}

VYStatus NARegisterDevice(NAProcessStorage* ps, OSType subtype, StringPtr name, uint8_t* connections,
                          bool preferred) {
    if (!ps) return kErrNADeviceUnavailable;
    if (!connections) return kErrParam;
    const StringPtr callerName = name;
    const uint32_t flags = ConnWord(connections, kSCFlags);
    const uint32_t fileWord = ConnWord(connections, kSCFileWord);
    FSSpec bank{};
    const bool isBank = fileWord != 0 && (flags & kSynthConnectionSoundBank);
    uint8_t bankName[32] = {};
    if (isBank) {
        if (!NABankFileFromToken(fileWord, &bank)) return kErrNADeviceUnavailable;
        CopyShortName(bankName, bank.name);
        uint8_t tone[kToneDescriptionSize] = {};
        StoreBE32(tone + kTDSynthesizerType, kSoftSynthType);
        std::memcpy(tone + kTDSynthesizerName, bankName, 32);
        if (bankName[0] > 0 && NAFindDeviceForTone(*ps, tone) >= 0) return kErrNADeviceUnavailable;
        // A bank that took its own name is no longer found by its file's name: the same file is
        // refused by its FSSpec too.
        for (int32_t i = 0; i < ps->deviceSlots; ++i)
            if (ps->devices[i] && ps->devices[i]->bankToken && FSSpecEqual(&ps->devices[i]->bankFile, &bank))
                return kErrNADeviceUnavailable;
        if (!NABankFilePasses(bank)) return kErrNADeviceUnavailable;
        subtype = kSoftSynthType;
        name = bankName;
    } else if (subtype == 0) {
        return kErrParam;
    }
    auto* d = new (std::nothrow) MusicDevice;
    if (!d) return MemErrorOr(kErrMemFull);
    SetConnWord(connections, kSCUniqueID, static_cast<uint32_t>(ps->nextUniqueID++));
    if (name && name[0] > 0) {
        CopyShortName(d->name, name);
        CopyShortName(d->description.bytes + kSDName, name);
    }
    if (subtype == kSoftSynthType && !(flags & kSynthConnectionSoundBank))
        SetConnWord(connections, kSCFlags, flags | kSynthConnectionMainSynth);
    StoreBE32(d->description.bytes + kSDSynthesizerType, subtype);
    std::memcpy(d->connections.bytes, connections, kSynthesizerConnectionsSize);
    d->preferred = preferred ? 1 : 0;
    d->component = FindMusicComponent(subtype);
    if (isBank) {
        d->bankFile = bank;
        d->bankToken = NABankFileToken(d->bankFile);
        SetConnWord(d->connections.bytes, kSCFileWord, d->bankToken);
    }
    if (!d->component) {
        FreeDevice(d);
        return kErrNone;
    }
    ComponentInstance probe = nullptr;
    VYStatus described = OpenAComponent(d->component, &probe);
    if (described == kErrNone) {
        described = MusicGetDescription(probe, &d->description);
        CloseComponent(probe);
    }
    if (described != kErrNone) {
        FreeDevice(d);
        return described;
    }
    if (d->name[0] == 0) CopyShortName(d->name, d->description.bytes + kSDName);
    if (callerName && callerName[0] == 0 && !isBank) CopyShortName(callerName, d->description.bytes + kSDName);
    int32_t slot = -1;
    for (int32_t i = 0; i < ps->deviceSlots; ++i)
        if (!ps->devices[i]) {
            slot = i;
            break;
        }
    if (slot < 0) {
        auto* grown = new (std::nothrow) MusicDevice*[static_cast<size_t>(ps->deviceSlots) + 1];
        if (!grown) {
            FreeDevice(d);
            return MemErrorOr(kErrMemFull);
        }
        std::copy(ps->devices, ps->devices + ps->deviceSlots, grown);
        delete[] ps->devices;
        ps->devices = grown;
        slot = ps->deviceSlots++;
    }
    ps->devices[slot] = d;
    ++ps->deviceCount;
    ps->changesSeed += kNASeedDevice;
    if (VYStatus err = OpenDeviceInstance(*ps, *d)) {
        ps->devices[slot] = nullptr;
        --ps->deviceCount;
        FreeDevice(d);
        return err;
    }
    if (isBank && callerName) CopyShortName(callerName, d->name);
    if (preferred) NAMakePreferred(*ps, slot);
    return kErrNone;
}

VYStatus NARegisterBankFolders(NAProcessStorage& ps) {
    VYStatus result = kErrNone;
    for (const SInt16 domain : {kVYUserFolderDomain, kVYLocalFolderDomain}) {
        FSRef folderRef{};
        FSSpec folder{};
        if (VYStatus err = VYFindFolder(domain, FourCC("bank"), false, &folderRef)) {
            // A domain without the folder is passed over; the next is still walked.
            if (result == kErrNone) result = err;
            continue;
        }
        if (FSMakeFSSpecFromRef(&folderRef, &folder) != kErrNone) continue;
        CInfoPBRec pb{};
        Str255 folderName = {};
        std::memcpy(folderName, folder.name, folder.name[0] + 1u);
        pb.ioNamePtr = folderName;
        pb.ioVRefNum = folder.vRefNum;
        pb.ioDirID = folder.parID;
        pb.ioFDirIndex = 0;
        if (PBGetCatInfoSync(&pb) != kErrNone || !(pb.ioFlAttrib & 0x10)) continue;
        const SInt32 folderID = pb.ioDirID;
        for (SInt16 index = 1; index > 0; ++index) {
            Str255 name = {};
            CInfoPBRec entry{};
            entry.ioNamePtr = name;
            entry.ioVRefNum = folder.vRefNum;
            entry.ioDirID = folderID;
            entry.ioFDirIndex = index;
            if (PBGetCatInfoSync(&entry) != kErrNone) break;
            // Folders and invisible files (names beginning with a dot) are passed over; an alias (a
            // symbolic link) is resolved by the file layer, which follows it to its target.
            if ((entry.ioFlAttrib & 0x10) || name[0] == 0 || name[1] == '.') continue;
            FSSpec file{};
            if (FSMakeFSSpec(folder.vRefNum, folderID, name, &file) != kErrNone) continue;
            uint8_t connections[kSynthesizerConnectionsSize] = {};
            SetConnWord(connections, kSCMIDIChannel, 1);
            SetConnWord(connections, kSCFlags, kSynthConnectionSoundBank | kSynthConnectionFoundBank);
            const uint32_t token = NABankFileToken(file);
            if (!token) continue;
            SetConnWord(connections, kSCFileWord, token);
            uint8_t deviceName[32];
            CopyShortName(deviceName, file.name);
            NARegisterDevice(&ps, kSoftSynthType, deviceName, connections, false);
            NAReleaseBankFileToken(token);
        }
    }
    return result;
}

VYStatus NAPublicRegister(NAProcessStorage* ps, OSType subtype, StringPtr name, uint8_t* connections) {
    if (ps) NAOpenConfiguredDevices(*ps);
    if (connections && ConnWord(connections, kSCFileWord) != 0)
        SetConnWord(connections, kSCFlags,
                    ConnWord(connections, kSCFlags) | kSynthConnectionSoundBank | kSynthConnectionClientBank);
    return NARegisterDevice(ps, subtype, name, connections, false);
}

void NAOpenConfiguredDevices(NAProcessStorage& ps) {
    if (ps.devicesOpened) return;
    ps.devicesOpened = 1;
    const std::vector<uint8_t> record = ReadMusicConfiguration();
    const std::vector<MusicConfigEntry> entries = MusicConfigurationEntries(record.data(), record.size());
    uint8_t preferredName[32] = {};
    bool anyPreferred = false;
    for (const MusicConfigEntry& e : entries) {
        if (e.preferred == 1) CopyShortName(preferredName, e.name);
        if (e.type == kSoftSynthType && !(ConnWord(e.connections.bytes, kSCFlags) & kSynthConnectionSoundBank)) {
            MusicConfigEntry copy = e;
            NARegisterDevice(&ps, copy.type, copy.name, copy.connections.bytes, e.preferred == 1);
            anyPreferred = anyPreferred || e.preferred == 1;
            break;
        }
    }
    static constexpr OSType kSkipped[] = {FourCC("tg10"), FourCC("mwm "), FourCC("mt32"), FourCC("FB01"),
                                          FourCC("c500"), FourCC("pluk"), FourCC("M100")};
    for (const MusicConfigEntry& e : entries) {
        if (std::find(std::begin(kSkipped), std::end(kSkipped), e.type) != std::end(kSkipped)) continue;
        if (e.preferred == 1) CopyShortName(preferredName, e.name);
        if (e.type == kSoftSynthType) continue;
        MusicConfigEntry copy = e;
        NARegisterDevice(&ps, copy.type, copy.name, copy.connections.bytes, e.preferred == 1);
        anyPreferred = anyPreferred || e.preferred == 1;
    }
    NARegisterBankFolders(ps);
    if (!anyPreferred && ps.deviceCount > 0) {
        int32_t chosen = -1, firstTyped = -1;
        for (int32_t i = 0; i < ps.deviceSlots && chosen < 0; ++i) {
            const MusicDevice* d = ps.devices[i];
            if (!d || DeviceType(*d) == 0) continue;
            if (firstTyped < 0) firstTyped = i;
            if (SameShortString(d->name, preferredName)) chosen = i;
        }
        if (chosen < 0) chosen = firstTyped;
        if (chosen >= 0) NAMakePreferred(ps, chosen);
    }
}

VYStatus NAUnregister(NAProcessStorage& ps, SInt32 number) {
    NAOpenConfiguredDevices(ps);
    const int32_t slot = NAResolveDevice(ps, number);
    if (slot < 0) return kErrNone;
    MusicDevice* d = ps.devices[slot];
    ps.changesSeed += kNASeedDevice;
    NAChannelsLoseDevice(ps, d);
    if (d->preferred || ps.preferredIndex == slot) NAMakePreferred(ps, -1);
    VYStatus err = kErrNone;
    const bool midiDriven = (LoadBE32(d->description.bytes + kSDFlags) & kNADescriptionMIDIBus) && d->bus;
    if (d->instance) err = CloseComponent(d->instance);
    d->instance = nullptr;
    d->component = nullptr;
    ps.devices[slot] = nullptr;
    FreeDevice(d);
    --ps.deviceCount;
    if (midiDriven) {
        const VYStatus rebuilt = NARebuildBuses(ps);
        if (err == kErrNone) err = rebuilt;
    }
    return err;
}

VYStatus NAGetRegistered(NAProcessStorage& ps, SInt32 number, OSType* type, StringPtr name,
                         SynthesizerConnections* connections, ComponentInstance* instance) {
    if (instance) *instance = nullptr;
    NAOpenConfiguredDevices(ps);
    const int32_t slot = NAResolveDevice(ps, number);
    if (slot >= 0) {
        const MusicDevice& d = *ps.devices[slot];
        if (type) *type = DeviceType(d);
        if (name) std::memcpy(name, d.name, 32);
        if (connections) *connections = d.connections;
        if (instance) *instance = d.instance;
    }
    return ps.deviceCount;
}

VYStatus NASetPreferred(NAProcessStorage& ps, SInt32 number) {
    NAOpenConfiguredDevices(ps);
    const int32_t slot = NAResolveDevice(ps, number);
    if (slot >= 0 && slot == ps.preferredIndex) return kErrNone;
    NAMakePreferred(ps, slot);
    return kErrNone;
}

VYStatus NAGetPreferred(NAProcessStorage& ps, SInt32* index, SInt32* reserved) {
    if (!index) return kErrNone;
    NAOpenConfiguredDevices(ps);
    *index = NAPublicIndex(ps, ps.preferredIndex);
    if (reserved) *reserved = 0;
    return kErrNone;
}

VYStatus NASaveConfiguration(NAProcessStorage& ps) {
    // Saving before the configured devices were opened would store a registry of none.
    NAOpenConfiguredDevices(ps);
    std::vector<uint8_t> record = ReadMusicConfiguration();
    if (record.empty()) return -1;
    std::vector<MusicConfigEntry> entries;
    for (int32_t i = 0; i < ps.deviceSlots; ++i) {
        const MusicDevice* d = ps.devices[i];
        if (!d || DeviceType(*d) == 0) continue;
        MusicConfigEntry& e = entries.emplace_back();
        e.type = DeviceType(*d);
        std::memcpy(e.name, d->name, 32);
        e.connections = d->connections;
        e.preferred = d->preferred ? 1 : 0;
    }
    try {
        FillMusicConfiguration(&record, entries, static_cast<size_t>(ps.deviceSlots));
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    StoreMusicConfiguration(record);
    return kErrNone;
}

VYStatus NATaskDevices(NAProcessStorage& ps) {
    NATaskChannels(ps);
    for (int32_t i = 0; i < ps.deviceSlots; ++i)
        if (ps.devices[i] && ps.devices[i]->instance) MusicTask(ps.devices[i]->instance);
    return kErrNone;
}

}  // namespace music
