#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "support/process.h"

namespace Testing {

/// Another process that holds a read lock on the first byte of a file, as anybody who may read the file can, until it
/// is released or goes.
class ReadLockHolder {
public:
    explicit ReadLockHolder(const std::string& path)
        : process_([path] {
              const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
              struct flock range = {};
              range.l_type = F_RDLCK;
              range.l_whence = SEEK_SET;
              range.l_len = 1;
              if (descriptor < 0 || fcntl(descriptor, F_SETLK, &range) != 0 || write(STDOUT_FILENO, "held\n", 5) != 5) {
                  return 1;
              }
              pause();
              return 0;
          }) {
        EXPECT_EQ(process_.ReadLine(), "held");
    }

    void Release() {
        process_.Signal(SIGKILL);
        process_.Wait();
    }

private:
    Process process_;
};

}  // namespace Testing
