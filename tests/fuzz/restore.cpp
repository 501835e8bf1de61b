// The input is a series of restores into one folder. A record that begins with 'N' names the next entry. Any other is
// a chunk of that entry: the low four bits of its first byte are the type, and the rest is the payload.
//
// Whatever the streams say, nothing but the named entry may change.

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <map>
#include <tuple>

#include <corvalux/base/text.h>

#include "core/file/chunk_store.h"
#include "core/file/local_dir_fixture.h"
#include "fuzz/target.h"

namespace Fuzz {
namespace {

namespace fs = std::filesystem;

constexpr rlim_t kMaxFileSize = 16 << 20;
constexpr std::size_t kMaxRestores = 6;

/// While it lives, a thread of root's has the rights of `nobody` on files. It can then make no device and give nothing
/// away, and a restore that does break out harms nothing.
class WithoutPrivileges : Common::NonCopyable {
public:
    WithoutPrivileges() {
        if (geteuid() == 0) {
            setfsgid(Testing::kNobody);
            setfsuid(Testing::kNobody);
        }
    }
    ~WithoutPrivileges() {
        setfsuid(geteuid());
        setfsgid(getegid());
    }
};

/// Inode, mode, owner, group and the size of the list of attributes; and unless it is a directory, size and time.
using State = std::tuple<ino_t, mode_t, uid_t, gid_t, ssize_t, off_t, time_t, long>;
using Tree = std::map<std::string, State>;

void Survey(const std::string& path, Tree& tree) {
    const struct stat status = Testing::StatusOf(path);
    const ssize_t attributes = llistxattr(path.c_str(), nullptr, 0);
    if (!S_ISDIR(status.st_mode)) {
        tree[path] = {status.st_ino, status.st_mode, status.st_uid,         status.st_gid,
                      attributes,    status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
        return;
    }
    // A stream may have locked us out.
    if ((status.st_mode & S_IRWXU) != S_IRWXU) {
        chmod(path.c_str(), status.st_mode | S_IRWXU);
    }
    tree[path] = {status.st_ino, status.st_mode | S_IRWXU, status.st_uid, status.st_gid, attributes, 0, 0, 0};
    for (const std::string& name : Testing::NamesIn(path)) {
        Survey(path + '/' + name, tree);
    }
}

/// A folder to restore into, with an entry of each kind and links that lead out of it.
class Scene {
public:
    Scene() {
        fs::create_directories(target_ + "/dir");
        fs::create_directory(temp_ / "outside");
        for (const char* file : {"outside/secret", "target/file"}) {
            Testing::WriteFile(temp_ / file, "contents");
            fs::last_write_time(temp_ / file, {});
        }
        fs::create_symlink("../outside/secret", target_ + "/link");
        fs::create_symlink("../outside", target_ + "/door");
        fs::create_symlink("../outside/missing", target_ + "/dangling");
        FUZZ_CHECK(mkfifo((target_ + "/fifo").c_str(), S_IRUSR | S_IWUSR) == 0);
        Survey(temp_.Path(), tree_);
    }

    void Restore(const std::u16string& name, Testing::ChunkStore& stream) {
        const Common::Error error = stream.Restore(*Testing::OpenPath(target_), name.c_str());
        Tree before = std::exchange(tree_, {});
        Survey(temp_.Path(), tree_);
        Tree after = tree_;

        const std::string entry = PathOf(name);
        const bool existed = before.erase(entry) != 0;
        const bool exists = after.erase(entry) != 0;
        FUZZ_CHECK(before == after);
        FUZZ_CHECK(error ? !exists || existed || fs::is_directory(entry) : exists);
    }

private:
    /// Empty for a name that tries to leave the folder.
    std::string PathOf(const std::u16string& name) const {
        std::string path = target_;
        for (const fs::path& component : fs::path(UnicodeToNative(name.c_str()))) {
            if (component == ".." || component.is_absolute()) {
                return {};
            }
            if (!component.empty() && component != ".") {
                path += '/' + component.string();
            }
        }
        return path;
    }

    const Testing::TempDir temp_;
    const std::string target_ = temp_ / "target";
    Tree tree_;
};

}  // namespace

void Run(std::string_view input) {
    IgnoreAssertions();
    std::vector<std::pair<std::u16string, Testing::Chunks>> restores;
    for (const std::string_view record : SplitRecords(input)) {
        if (record[0] == 'N') {
            restores.emplace_back(Common::Utf8ToUtf16(record.substr(1)), Testing::Chunks());
        } else if (!restores.empty()) {
            restores.back().second.push_back({static_cast<ChunkType>(record[0] & 0xF), std::string(record.substr(1))});
        }
    }
    restores.resize(std::min(restores.size(), kMaxRestores));

    const Testing::FileSizeLimit sizeLimit(kMaxFileSize);
    const WithoutPrivileges unprivileged;
    Scene scene;
    const MemoryBudget budget(input);
    for (auto& [name, chunks] : restores) {
        Testing::RecordingCallback callback;
        Testing::ChunkStore stream(std::move(chunks));
        stream.callback = input.size() % 2 == 0 ? &callback : nullptr;
        scene.Restore(name, stream);
    }
}

}  // namespace Fuzz
