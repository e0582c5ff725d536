/*
 * Writes the MIME preferences out as the plug-in's property list. CreateMIMETypesPreferencesPList
 * walks the records with CreateMimeTypePrefsCB, which folds them into one dictionary entry per
 * MIME type. That dictionary then replaces a single key in the list read from disk, and the result
 * is written over the file. The walk shares a Fill with its callback, and its error must be
 * checked apart from the walk's own result.
 */
#include "misc/pluginhelper/mime_plist.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/bedrock/property_list.h"
#include "host/core/status.h"
#include "host/files/find_folder.h"
#include "host/settings/settings.h"

namespace misc {

namespace {

// Refcon of the record walk. The walk returns kErrNone even when the callback stops it early, so a
// refusal has to travel in err.
struct Fill {
    BKMutableDictionaryRef types;
    VYStatus err = kErrNone;
};

BKStringRef Text(const std::string& s) { return BKStringCreateWithCString(nullptr, s.c_str(), kBKStringEncodingOrvaneRoman); }

// Splits at commas and keeps the pieces as they are: no dot is added and empty pieces stay, unlike
// in VYMIMEExtensionElements. "mov,qt" appends "mov" and "qt"; "mov,,qt" appends an empty string
// between them.
void AppendExtensions(BKMutableArrayRef array, const std::string& list) {
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        BKStringRef piece = Text(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (piece) BKArrayAppendValue(array, piece);
        BKRelease(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

BKStringRef Key(const char* s) { return BKStringCreateWithCString(nullptr, s, kBKStringEncodingASCII); }

SInt32 CreateMimeTypePrefsCB(VYAtomContainer container, UInt32, VYAtom, VYAtom, VYAtom record, SInt16, void* refcon) {
    auto* fill = static_cast<Fill*>(refcon);
    VYMIMERecord rec;
    if (!VYReadMIMERecordAtom(container, record, &rec)) return 1;
    // One record without a description or extensions stops the walk with 0, and the caller then
    // writes no property list.
    if (rec.Description().empty() || rec.Extensions().empty()) {
        fill->err = kErrParam;
        return 0;
    }
    const bool enabled = (rec.flags & kVYMIMEPluginEnabled) != 0;
    BKStringRef kExtensions = Key("WebPluginExtensions"), kDescription = Key("WebPluginTypeDescription"),
                kEnabled = Key("WebPluginTypeEnabled");
    for (const std::string& type : rec.mimeTypes) {
        BKStringRef key = Text(type);
        BKStringRef description = Text(rec.Description());
        if (!key || !description) {
            BKRelease(key);
            BKRelease(description);
            continue;
        }
        // The lookup hands back a borrowed reference, so entry is not released on this path.
        // Casting away const is valid because the entries were created mutable below.
        auto* entry = const_cast<BKMutableDictionaryRef>(
            static_cast<BKDictionaryRef>(BKDictionaryGetValue(fill->types, key)));
        if (!entry) {
            entry = BKDictionaryCreateMutable(nullptr, 0);
            BKMutableArrayRef extensions = BKArrayCreateMutable(nullptr, 0);
            AppendExtensions(extensions, rec.Extensions());
            BKDictionarySetValue(entry, kExtensions, extensions);
            BKDictionarySetValue(entry, kDescription, description);
            BKDictionarySetValue(entry, kEnabled, enabled ? kBKBooleanTrue : kBKBooleanFalse);
            BKDictionarySetValue(fill->types, key, entry);
            BKRelease(extensions);
            BKRelease(entry);
        } else {
            // Several records can list one MIME type, and an enabled record outranks a disabled
            // one. If a disabled record gives "mpg" and a later enabled one "mpeg,m1v", the entry
            // ends with mpeg and m1v only. A disabled record after an enabled one changes nothing.
            // Records of equal state add their extensions, and the first description stays.
            const bool wasEnabled =
                BKBooleanGetValue(static_cast<BKBooleanRef>(BKDictionaryGetValue(entry, kEnabled)));
            auto* extensions = const_cast<BKMutableArrayRef>(
                static_cast<BKArrayRef>(BKDictionaryGetValue(entry, kExtensions)));
            if (!wasEnabled && enabled) {
                BKArrayRemoveAllValues(extensions);
                BKDictionarySetValue(entry, kDescription, description);
                BKDictionarySetValue(entry, kEnabled, kBKBooleanTrue);
                AppendExtensions(extensions, rec.Extensions());
            } else if (!(wasEnabled && !enabled)) {
                AppendExtensions(extensions, rec.Extensions());
            }
        }
        BKRelease(key);
        BKRelease(description);
    }
    BKRelease(kExtensions);
    BKRelease(kDescription);
    BKRelease(kEnabled);
    return 1;
}

// The file's dictionary, or a new empty one when it cannot be read or is no dictionary.
BKMutableDictionaryRef ReadExisting(const std::string& path) {
    // The bytes stay empty when the path is no regular file or cannot be opened, which leads to
    // the new dictionary at the end. The caller releases the dictionary in both cases.
    std::string bytes;
    std::error_code ec;
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    BKTypeRef list = nullptr;
    if (!bytes.empty() &&
        BKPropertyListCreateFromXMLData(reinterpret_cast<const UInt8*>(bytes.data()), bytes.size(), &list) == kErrNone &&
        BKGetTypeID(list) == BKDictionaryGetTypeID())
        return const_cast<BKMutableDictionaryRef>(static_cast<BKDictionaryRef>(list));
    BKRelease(list);
    return BKDictionaryCreateMutable(nullptr, 0);
}

// Truncates and rewrites the file in place. Once an error is set the path is removed, so no
// half-written list is left for a reader to parse.
VYStatus WriteFile(const std::string& path, const UInt8* bytes, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    VYStatus err = kErrNone;
    if (fd < 0) {
        err = errno == EACCES || errno == EROFS ? kErrPermission : kErrIO;
    } else {
        size_t done = 0;
        while (done < size) {
            // write may take fewer bytes than asked, so done advances by what was accepted and the
            // rest is offered again. An interrupted call is simply repeated.
            const ssize_t n = write(fd, bytes + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                err = errno == ENOSPC ? kErrDiskFull : kErrIO;
                break;
            }
            done += static_cast<size_t>(n);
        }
        // Some file systems report a write error only at close, so its result counts too, but it
        // does not hide an earlier error.
        if (close(fd) != 0 && !err) err = kErrIO;
    }
    if (err) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return err;
}

}  // namespace

VYStatus CreateMIMETypesPreferencesPList(VYPluginHelperStore* store, VYAtomContainer container) {
    VYAtomContainer loaded = nullptr;
    if (!container) {
        // The load is told not to write the property list, since SetVYMIMEPrefs would otherwise
        // call back into this function. Only a container loaded here is disposed at the end; one
        // passed in stays the caller's.
        if (VYStatus err = GetVYMIMEMappingPrefs(store, &loaded, false, kVYMIMEFullRescan)) return err;
        container = loaded;
    }
    Fill fill{BKDictionaryCreateMutable(nullptr, 0)};
    VYStatus err = fill.types ? CallForEachMediaConfigSetting(container, CreateMimeTypePrefsCB, &fill) : kErrMemFull;
    // Picks up a record refused by the callback, which the walk itself reports as success.
    if (!err) err = fill.err;
    std::string folder;
    if (!err) err = VYFindFolderPath(0, kVYPreferencesFolderType, false, &folder);
    if (!err) {
        const std::string path = folder + "/" + kVYPluginPreferencesFileName;
        BKMutableDictionaryRef root = ReadExisting(path);
        BKStringRef typesKey = Key("WebPluginMIMETypes");
        // Replaces the whole MIME type dictionary, so types no longer in the preferences disappear
        // while other top-level keys stay.
        BKDictionarySetValue(root, typesKey, fill.types);
        BKRelease(typesKey);
        // Without the user default, a localization name already in the file is left as it is.
        if (const std::optional<std::string> localization = VYGetUserDefault(kVYLocalizationDefault)) {
            BKStringRef key = Key("WebPluginLocalizationName");
            BKStringRef value = BKStringCreateWithCString(nullptr, localization->c_str(), kBKStringEncodingUTF8);
            if (value) BKDictionarySetValue(root, key, value);
            BKRelease(key);
            BKRelease(value);
        }
        BKDataRef xml = nullptr;
        if (BKPropertyListCreateXMLData(root, &xml) != kErrNone || !xml) {
            err = kErrMemFull;
        } else {
            err = WriteFile(path, BKDataGetBytePtr(xml), static_cast<size_t>(BKDataGetLength(xml)));
        }
        BKRelease(xml);
        BKRelease(root);
        std::string plugins;
        // Moving the plug-in's time is an extra after a good write: a missing folder or bundle, or
        // a failed time change, does not alter the result.
        if (!err && VYFindFolderPath(0, kVYInternetPlugInFolderType, false, &plugins) == kErrNone) {
            const std::string plugin = plugins + "/" + kVYPluginBundleName;
            std::error_code ec;
            if (std::filesystem::exists(plugin, ec))
                std::filesystem::last_write_time(plugin, std::filesystem::file_time_type::clock::now(), ec);
        }
    }
    BKRelease(fill.types);
    VYDisposeAtomContainer(loaded);
    return err;
}

}  // namespace misc
