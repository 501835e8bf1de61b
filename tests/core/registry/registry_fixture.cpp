#include "registry_fixture.h"

#include <stdexcept>

#include <corvalux/base/text.h>

#include "core/registry/create_registry.h"

namespace Testing {
namespace {

void Check(const Common::Error& error) {
    if (error) {
        throw std::runtime_error(Common::Describe(error));
    }
}

template <typename Iterator>
Names Walk(Iterator entry) {
    Names names;
    for (; entry->IsValid(); entry->Next()) {
        if (const auto object = entry->Get()) {
            names.push_back(NameOf(*object));
        }
    }
    return names;
}

}  // namespace

KeyPtr CreateKey(Common::RegKey& parent, const std::u16string& path) {
    KeyPtr key;
    Check(parent.CreateSubkey(path.c_str(), key));
    return key;
}

KeyPtr OpenKey(Common::RegKey& parent, const std::u16string& path) {
    KeyPtr key;
    Check(parent.OpenSubkey(path.c_str(), key));
    return key;
}

void Set(Common::RegKey& key, const std::u16string& name, const Data& data) {
    ValuePtr value;
    Check(key.CreateValue(name.c_str(), value));
    Check(value->SetValue(data));
}

Data Get(Common::RegKey& key, const std::u16string& name) {
    Data data;
    Check(Registry::ReadKeyValue(key, name.c_str(), data, 0));
    return data;
}

Names ValueNames(Common::RegKey& key) {
    return Walk(key.GetValueIterator());
}

Names SubkeyNames(Common::RegKey& key) {
    return Walk(key.GetSubkeyIterator());
}

Common::Error RegistryFixture::OpenRoot(std::uint32_t root, KeyPtr& key) const {
    auto tree = Registry::BuildStandardTree(u"/etc/Quendry");
    tree->Add(Registry::kCurrentUserName, {u"/home//user/.Quendry/", u".hkcu_", u".config"});
    const auto top = OpenCurrentDirectory()->OpenDir(Common::Utf8ToUtf16(top_.Path()).c_str());
    return Registry::DoCreateRegistry(key, root, top.get(), std::move(tree));
}

KeyPtr RegistryFixture::Root(std::uint32_t root) const {
    KeyPtr key;
    Check(OpenRoot(root, key));
    return key;
}

void RegistryFixture::WriteApp(const std::string& entries) const {
    std::filesystem::create_directories(folder_);
    WriteFile(file_, "<registry name=\"App\">" + entries + "</registry>");
}

std::set<std::string> RegistryFixture::Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        names.insert(entry.path().filename());
    }
    return names;
}

}  // namespace Testing
