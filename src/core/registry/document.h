#pragma once

#include <memory>
#include <string>

#include <corvalux/core/xml/tag.h>

#include "core/registry/item.h"

// The document in a key file:
//
//     <registry name="Encryption">
//         <key name="Client">
//             <value name="Certificates" type="TString">"/srv/certificates/"</value>
//         </key>
//     </registry>

namespace Common::Registry {

inline constexpr char kNameAttribute[] = "name";

constexpr const char* ElementName(Sort sort) {
    return sort == Sort::Value ? "value" : "key";
}

/// The document of a key that holds nothing.
std::unique_ptr<xml_tag> NewRegistryDocument(const std::u16string& name);

/// Adds an empty key or value after the key's other entries.
xml_tag& AppendEntry(xml_tag& key, Sort sort, const std::u16string& name);

StoredValue GetStoredValue(const xml_tag& element);
void SetStoredValue(xml_tag& element, StoredValue value);

/// The three copies of one key or value. Null where a document does not have it.
struct MergeItem {
    const xml_tag* originalData = nullptr;  ///< As this opening loaded it.
    const xml_tag* newData = nullptr;       ///< As this opening has it now.
    const xml_tag* onDiskData = nullptr;    ///< As the file has it now.
};

/// Appends to `result` what is on disk with this opening's changes applied: first the values and then the subkeys, each
/// sorted by name. Other elements and attributes are dropped.
void MergeTags(const MergeItem& key, xml_tag& result);

}  // namespace Common::Registry
