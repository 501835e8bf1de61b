/*
 * Builds the simpler file calls on the primitive ones: the two-argument Read and Write turn a
 * short transfer into an error, while Reset and GetSize are made of position moves. Unsupported
 * operations go through ReportUnsupported.
 */
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/file.h>

namespace Errors = Corvalux::Errors;

namespace {

/// An earlier error tells the caller more than this one would.
void ReportUnsupported(file_object& file, const Common::ErrorLocation& location) {
    if (!file.HasError()) {
        file.SetError(Errors::OperationNotSupported(location));
    }
}

}  // namespace

void file_object::IOCTL(void* /*request*/) {
    ReportUnsupported(*this, Common::Here());
}

void i_file::Read(void* buffer, std::size_t count) {
    std::size_t done = 0;
    Read(buffer, count, &done);
    // A short count without an error means that the data ran out: 4 bytes done of 10 gives
    // EndOfFile. An error already set is kept.
    if (!HasError() && done != count) {
        SetError(Errors::EndOfFile(Common::Here()));
    }
}

void o_file::Write(const void* buffer, std::size_t count) {
    std::size_t done = 0;
    Write(buffer, count, &done);
    if (!HasError() && done != count) {
        SetError(Errors::DiskFull(Common::Here()));
    }
}

void raccess_file::Reset() {
    SetPosition(0);
}

std::uint64_t raccess_file::GetSize() {
    // A move by 0 asks for the position, which must be had before SeekEnd changes it, so that it
    // can be restored.
    const std::int64_t position = Move(0);
    const std::int64_t size = SeekEnd(0);
    SetPosition(position);
    return static_cast<std::uint64_t>(size);
}

void raccess_file::Unlock(std::uint64_t /*offset*/, std::uint64_t /*length*/) {
    ReportUnsupported(*this, Common::Here());
}

void ri_file::LockShared(std::uint64_t /*offset*/, std::uint64_t /*length*/, bool /*wait*/) {
    ReportUnsupported(*this, Common::Here());
}

void ro_file::LockExclusive(std::uint64_t /*offset*/, std::uint64_t /*length*/, bool /*wait*/) {
    ReportUnsupported(*this, Common::Here());
}
