/*
 * Answers directory operations that have no general implementation by setting
 * OperationNotSupported on the directory object, so callers learn the outcome from its error
 * state. Output arguments get empty values first, and pointer results are null. ResolveSymLinks is
 * the exception: it builds a real result from OpenDir and a copy of the identifier.
 */
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/dir.h>

namespace Errors = Corvalux::Errors;

std::uint32_t i_dir::GetFeatures() {
    constexpr std::uint32_t kDefaultFeatures = 0x89;
    return kDefaultFeatures;
}

// The three pointers must not be null: zeros are stored through them before the error is set, so
// no stale numbers are left behind.
void i_dir::GetDriveSize(std::uint64_t* total, std::uint64_t* free, std::uint64_t* available) {
    *total = *free = *available = 0;
    SetError(Errors::OperationNotSupported(Common::Here()));
}

// A size of 0 leaves the buffer untouched; from 1 up the label becomes the empty string.
void i_dir::GetVolumeLabel(char16_t* buffer, std::uint32_t size) {
    if (size != 0) {
        buffer[0] = u'\0';
    }
    SetError(Errors::OperationNotSupported(Common::Here()));
}

void i_dir::IOCTL(void* /*request*/) {
    SetError(Errors::OperationNotSupported(Common::Here()));
}

void i_dir::EnableNotification(NotificationHandler* /*handler*/) {
    SetError(Errors::OperationNotSupported(Common::Here()));
}

// Follows no link itself. A null `id` asks for the directory alone, and is not an error.
i_dir::ResolvedEntry i_dir::ResolveSymLinks(const file_identifier* id) {
    ResolvedEntry resolved{OpenDir(u"."), nullptr};
    if (HasError() || id == nullptr) {
        return resolved;
    }
    resolved.identifier = id->Clone();
    if (!resolved.identifier) {
        SetError(Errors::NotEnoughMemory(Common::Here()));
        // An empty entry replaces the half-filled one, whose null identifier would look like the
        // answer to a null `id`.
        return {};
    }
    return resolved;
}

i_dir* i_dir::DoOpenSpecialDir(SpecialDir /*id*/) {
    SetError(Errors::OperationNotSupported(Common::Here("OpenSpecialDir")));
    return nullptr;
}

void o_dir::CreateHardLink(const char16_t* /*name*/, const char16_t* /*existing*/) {
    SetError(Errors::OperationNotSupported(Common::Here()));
}

void o_dir::CreateSymLink(const char16_t* /*name*/, const char16_t* /*target*/) {
    SetError(Errors::OperationNotSupported(Common::Here()));
}

void o_dir::SetAccessRights(const char16_t* /*name*/, const AccessRights* /*attributes*/) {
    SetError(Errors::OperationNotSupported(Common::Here()));
}

void o_dir::SetDOSAttributes(const char16_t* /*name*/, std::uint32_t /*attributes*/) {
    SetError(Errors::OperationNotSupported(Common::Here()));
}

void o_dir::SetUnixPermissions(const char16_t* /*name*/, std::uint32_t /*mode*/) {
    SetError(Errors::OperationNotSupported(Common::Here()));
}

void o_dir::SetUnixOwner(const char16_t* /*name*/, std::uint32_t /*uid*/, std::uint32_t /*gid*/) {
    SetError(Errors::OperationNotSupported(Common::Here()));
}

void o_dir::CreateDeviceNode(const char16_t* /*name*/, EntryType /*type*/, std::uint32_t /*mode*/,
                             std::uint32_t /*major*/, std::uint32_t /*minor*/) {
    SetError(Errors::OperationNotSupported(Common::Here()));
}

void o_dir::IOCTL(void* /*request*/) {
    SetError(Errors::OperationNotSupported(Common::Here()));
}

rio_dir* rio_dir::DoOpenSpecialDir(SpecialDir id) {
    // Called only for the error that it sets: its `i_dir*` result would not convert to `rio_dir*`.
    i_dir::DoOpenSpecialDir(id);
    return nullptr;
}
