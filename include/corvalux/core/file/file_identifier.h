#pragma once

#include <memory>

/// Names a directory entry beyond the life of the iterator that found it. Clones may live on different threads.
class file_identifier {
public:
    virtual ~file_identifier() = default;

    /// Null when memory is exhausted.
    virtual std::unique_ptr<file_identifier> Clone() const = 0;
};
