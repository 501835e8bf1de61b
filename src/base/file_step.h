#pragma once

#include <functional>

namespace Common {

/// The system calls through which the file layer reaches an entry by its name beneath a folder that it holds.
enum class FileStep { Walk, Look, Open, Create, Change, Rename, Remove };

/// Called before each of those calls, with the folder's descriptor and the entry's name in it. It is the file layer's
/// one seam: a test acts here between two calls, as another account could.
void BeforeFileStep(FileStep step, int folder, const char* name);

namespace Testing {

using FileStepHook = std::function<void(FileStep step, int folder, const char* name)>;

/// Set or clear the hook only while no other thread reaches a file.
void SetFileStepHook(FileStepHook hook);

}  // namespace Testing
}  // namespace Common
