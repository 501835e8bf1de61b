#pragma once

#include <string>
#include <string_view>

#include <corvalux/base/non_copyable.h>

namespace Testing {

/// A new, empty folder, removed with all that is in it when the object goes.
class TempDir : Common::NonCopyable {
public:
    TempDir();
    ~TempDir();

    /// Absolute, without a final slash.
    const std::string& Path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + '/' + std::string(name); }

private:
    std::string path_;
};

/// Both throw when they fail.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view contents);

}  // namespace Testing
