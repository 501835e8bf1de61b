#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include <corvalux/core/xml/binary.h>
#include <corvalux/core/xml/tag.h>

#include "core/xml/tree_builder.h"

/// Builds the element tree of a binary document in the caller's root pointer.
class binary_reader final : public xml_reader_interface {
public:
    explicit binary_reader(xml_tag*& result) : result_(result) {}

    void StartDocument() override { builder_.emplace(result_); }
    void EndDocument() override { builder_.reset(); }

    void StartTag(const std::string& name) override { builder_->StartTag(Shared(name)); }
    void EndTag() override { builder_->EndTag(); }

    /// An attribute that comes twice keeps its first value.
    void Attribute(const std::string& name, const std::u16string& value) override {
        if (builder_->IsNewAttribute(name)) {
            builder_->Attribute(Shared(name), value);
        }
    }

    void Text(const std::u16string& text) override { builder_->ReplaceText(text); }

private:
    /// The reader hands out each name from one place for the whole document, so that place stands for the name, and
    /// a long name used often is neither copied nor compared at each use.
    const xml_name& Shared(const std::string& name) {
        const auto [entry, isNew] = names_.try_emplace(&name);
        if (isNew) {
            entry->second = name;
        }
        return entry->second;
    }

    xml_tag*& result_;
    std::optional<Xml::TreeBuilder> builder_;
    std::unordered_map<const std::string*, xml_name> names_;
};
