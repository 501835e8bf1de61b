// Prints the home folder that the file layer finds, or "none". Run set-user-id by the test of that.

#include <cstdio>

#include <corvalux/core/file/dir.h>
#include <corvalux/core/file/name_codec.h>

int main() {
    const std::unique_ptr<rio_dir> home = OpenCurrentDirectory()->OpenSpecialDir(SpecialDir::UserHome);
    std::puts(home ? UnicodeToNative(home->GetFullPath()).c_str() : "none");
    return 0;
}
