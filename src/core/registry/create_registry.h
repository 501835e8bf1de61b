#pragma once

#include <cstdint>
#include <memory>

#include <corvalux/core/file/dir.h>
#include <corvalux/core/registry/key.h>

#include "core/registry/standard_tree.h"

namespace Common::Registry {

/// Opens a root of a new registry that is laid out as `tree` says, with all its paths taken from `directory`.
/// The directory is only borrowed for the call. `key` is replaced on success only.
Error DoCreateRegistry(std::unique_ptr<RegKey>& key, std::uint32_t root, rio_dir* directory,
                       std::unique_ptr<StandardTree> tree);

}  // namespace Common::Registry
