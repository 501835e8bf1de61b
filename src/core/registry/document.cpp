#include "core/registry/document.h"

#include <map>

namespace Common::Registry {
namespace {

constexpr char kRootElement[] = "registry";
constexpr char kTypeAttribute[] = "type";

std::map<std::u16string, MergeItem> CollectNamedChildren(const MergeItem& key, Sort sort) {
    std::map<std::u16string, MergeItem> entries;
    for (const auto copy : {&MergeItem::originalData, &MergeItem::newData, &MergeItem::onDiskData}) {
        if (key.*copy == nullptr) {
            continue;
        }
        for (const xml_tag* child : (key.*copy)->Children) {
            const auto name = child->Attributes.find(kNameAttribute);
            if (child->Name == ElementName(sort) && name != child->Attributes.end()) {
                entries[std::u16string(name->second)].*copy = child;
            }
        }
    }
    return entries;
}

/// The copy that counts, or null for an entry that either side has deleted.
const xml_tag* SelectMergeData(const MergeItem& entry, Sort sort) {
    if (entry.originalData == nullptr) {
        return entry.newData != nullptr ? entry.newData : entry.onDiskData;
    }
    if (entry.newData == nullptr || entry.onDiskData == nullptr) {
        return nullptr;
    }
    const bool changedHere =
        sort == Sort::Value && GetStoredValue(*entry.newData) != GetStoredValue(*entry.originalData);
    return changedHere ? entry.newData : entry.onDiskData;
}

}  // namespace

std::unique_ptr<xml_tag> NewRegistryDocument(const std::u16string& name) {
    auto root = std::make_unique<xml_tag>(kRootElement);
    root->SetAttribute(kNameAttribute, name);
    return root;
}

xml_tag& AppendEntry(xml_tag& key, Sort sort, const std::u16string& name) {
    xml_tag& entry = key.AppendChild(ElementName(sort));
    entry.SetAttribute(kNameAttribute, name);
    return entry;
}

StoredValue GetStoredValue(const xml_tag& element) {
    return {element.GetAttribute(kTypeAttribute), std::u16string(element.Text.front())};
}

void SetStoredValue(xml_tag& element, StoredValue value) {
    element.SetAttribute(kTypeAttribute, std::move(value.type));
    element.Text.front() = std::move(value.text);
}

void MergeTags(const MergeItem& key, xml_tag& result) {
    for (const auto& [name, value] : CollectNamedChildren(key, Sort::Value)) {
        if (const xml_tag* selected = SelectMergeData(value, Sort::Value)) {
            SetStoredValue(AppendEntry(result, Sort::Value, name), GetStoredValue(*selected));
        }
    }
    for (const auto& [name, subkey] : CollectNamedChildren(key, Sort::Key)) {
        if (SelectMergeData(subkey, Sort::Key) != nullptr) {
            MergeTags(subkey, AppendEntry(result, Sort::Key, name));
        }
    }
}

}  // namespace Common::Registry
