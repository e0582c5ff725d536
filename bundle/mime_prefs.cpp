/*
 * Turns stored MIME preference data into plain structs: records from an atom container and entries
 * from a mapping table. The misc functions do the parsing, and the code here copies their results
 * into vectors. Neither reader returns a status, so a null container simply gives an empty list.
 */
#include "bundle/mime_prefs.h"

#include "host/core/endian.h"
#include "misc/mimeupdater/ic_updater.h"
#include "misc/pluginhelper/mime_store.h"

namespace {

VistrelMIMERecordInfo Info(const misc::VYMIMERecord& r) {
    return {r.groupID, r.flags, r.importer.componentType, r.importer.componentSubType, r.Description(), r.Extensions(),
            r.mimeTypes, r.synonyms};
}

}  // namespace

std::vector<VistrelMIMERecordInfo> VistrelMIMERecords(VYAtomContainer container, bool atRoot) {
    std::vector<VistrelMIMERecordInfo> out;
    if (!container) return out;
    if (!atRoot) {
        for (const misc::VYMIMERecord& r : misc::VYMIMEListRecords(container)) out.push_back(Info(r));
        return out;
    }
    // Indexes start at 1 and the first one without an atom ends the walk; a record that fails to
    // read is skipped without ending it.
    for (SInt16 i = 1;; ++i) {
        const VYAtom atom = VYFindChildByIndex(container, kParentAtomIsContainer, misc::kVYMIMERecordAtom, i, nullptr);
        if (!atom) break;
        misc::VYMIMERecord r;
        if (misc::VYReadMIMERecordAtom(container, atom, &r)) out.push_back(Info(r));
    }
    return out;
}

std::vector<VistrelMIMEMapping> VistrelMIMEMappings(const void* bytes, size_t size) {
    std::vector<VistrelMIMEMapping> out;
    for (const misc::VYICMapping& m : misc::VYReadICMappings(bytes, size)) {
        VistrelMIMEMapping e{m.Extension(), m.MIMEType(), m.strings[4]};
        for (const auto& block : m.blocks) {
            // The kind is read from bytes 10 and 11, so a block under 12 bytes is passed over. The
            // first match wins.
            if (block.size() < 12 || LoadBE32(block.data()) != misc::kVYHandlerBlockType) continue;
            e.handlerKind = LoadBE16(block.data() + 10);
            break;
        }
        out.push_back(std::move(e));
    }
    return out;
}
