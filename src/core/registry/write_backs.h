#pragma once

#include <functional>
#include <string>

// A key file's write-back can wait on a lock that another process holds. It falls due while the tree of its opening is
// locked, so it is put off until the thread lets go of that lock, and no other key of the opening waits on it. Until
// it is done, whoever loads the same key file waits for it, so as not to miss its changes.

namespace Common::Registry::WriteBacks {

/// While one lives on a thread, write-backs that fall due there are put off; they run, in order, when the outermost
/// one ends. Make it before taking the tree's lock.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

/// Puts off the write-back of the key file at `path` to the end of the thread's scope. False, and nothing done, if the
/// thread has no scope: the caller then writes back at once.
bool Defer(const std::u16string& path, std::function<void()> writeBack);

/// Returns once no write-back of the key file at `path` is put off or under way. One that this thread put off runs
/// now.
void WaitFor(const std::u16string& path);

}  // namespace Common::Registry::WriteBacks
