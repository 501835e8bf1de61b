// Takes libFuzzer's place in the presets that lack it: runs the target once on each file, and on each file of each
// folder, that the command line names. libFuzzer's options are ignored.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include <corvalux/base/bytes.h>

#include "support/temp_dir.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);

    std::set<std::filesystem::path> files;
    for (const char* argument : std::span(argv, argc).subspan(1)) {
        if (std::filesystem::is_directory(argument)) {
            files.insert(std::filesystem::directory_iterator(argument), {});
        } else if (argument[0] != '-') {
            files.insert(argument);
        }
    }
    for (const std::filesystem::path& file : files) {
        std::fprintf(stderr, "%s\n", file.c_str());
        // A block of exactly this size, so that a sanitizer sees a read beyond its end.
        const std::string contents = Testing::ReadFile(file);
        const Common::Bytes input(contents.begin(), contents.end());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    return files.empty() ? 1 : 0;
}
