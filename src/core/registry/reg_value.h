#pragma once

#include <corvalux/core/registry/value.h>

#include "core/registry/node.h"

namespace Common::Registry {

class RegValueImpl final : public RegValue {
public:
    explicit RegValueImpl(NodePtr node) : node_(std::move(node)) {}

    Error GetValue(Data& data, std::uint8_t flags) override;
    Error SetValue(const Data& data) override;
    Error GetName(std::u16string& name) override;

private:
    const NodeRef node_;
};

}  // namespace Common::Registry
