#pragma once

#include <utility>
#include <vector>

#include <corvalux/core/xml/binary.h>
#include <corvalux/core/xml/tag.h>

/// Builds the element tree of a binary document in the caller's root pointer.
class binary_reader final : public xml_reader_interface {
public:
    explicit binary_reader(xml_tag*& result) : result_(result) {}

    void StartDocument() override { tagStack_.clear(); }

    void StartTag(const std::string& name) override {
        if (tagStack_.empty()) {
            delete std::exchange(result_, new xml_tag(name));
            tagStack_.push_back(result_);
        } else {
            tagStack_.push_back(&tagStack_.back()->AppendChild(name));
        }
    }

    void EndTag() override { tagStack_.pop_back(); }

    /// An attribute that comes twice keeps its first value.
    void Attribute(const std::string& name, const std::u16string& value) override {
        tagStack_.back()->Attributes.try_emplace(name, value);
    }

    void Text(const std::u16string& text) override { tagStack_.back()->Text.back() = text; }

private:
    xml_tag*& result_;
    std::vector<xml_tag*> tagStack_;
};
