#pragma once

#include <utility>

#include <corvalux/base/error.h>

/// The root of every file, directory and iterator: it keeps the object's last error.
///
/// Operations return no errors. They record a failure here and return a neutral value (0, null, nothing). The error
/// stays until something replaces it, and most file operations do nothing meanwhile, so a caller can run a series of
/// them and check once at the end.
///
/// Nothing in the file layer is synchronised: one thread uses an object at a time.
class file_object {
public:
    file_object(const file_object&) = delete;
    file_object& operator=(const file_object&) = delete;
    virtual ~file_object() = default;

    /// Carries out one of the records of control_requests.h; the outcome is the last error.
    /// The default records "not supported", unless an error is held.
    virtual void IOCTL(void* request);

    bool HasError() const { return static_cast<bool>(error_); }
    Common::Error GetError() const { return error_; }
    void SetError(const Common::Error& error) { error_ = error; }
    void ClearError() { error_ = Common::Error(); }

    /// Returns the last error and leaves the object without one, ready for the next operation.
    Common::Error TakeError() { return std::exchange(error_, Common::Error()); }

protected:
    file_object() = default;

private:
    Common::Error error_;
};
