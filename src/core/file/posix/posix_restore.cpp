#include "core/file/posix/posix_restore.h"

#include <linux/limits.h>
#include <sys/xattr.h>

#include <map>
#include <string>

#include <corvalux/core/file/name_codec.h>

#include "core/file/backup/restore_processor.h"
#include "core/file/backup/restore_streams.h"
#include "core/file/posix/posix_error.h"
#include "core/file/posix/posix_file.h"
#include "core/file/posix/posix_restore_place.h"

namespace Errors = Corvalux::Errors;

namespace {

/// Setting the owner wipes the capabilities. An access list changes the mode, which would open the file to others
/// before it has its owner.
bool MustFollowOwner(const std::string& name) {
    return name == "security.capability" || name == "system.posix_acl_access";
}

/// The attributes that a file can do without where the file system has no place for them.
bool IsDispensable(const std::string& name) {
    return name == "security.selinux" || name == "trusted.pfcache";
}

Common::Error ReadXattr(i_file& reader, const XattrRecordHeader& header, std::string& name, std::string& value) {
    // The stream chose this length: check it before allocating.
    if (header.valueSize > XATTR_SIZE_MAX) {
        return Errors::FileCorrupted(Common::Here("ProcessChunk"));
    }
    name.resize(header.nameSize);
    value.resize(header.valueSize);
    reader.Read(name.data(), name.size());
    reader.Read(value.data(), value.size());
    name = name.substr(0, name.find('\0'));
    return reader.TakeError();
}

class PosixRestoreChunkProcessor final : public RestoreHelpers::CommonRestoreChunkProcessor {
public:
    using CommonRestoreChunkProcessor::CommonRestoreChunkProcessor;

    Common::Error ProcessChunk(ChunkType type, i_file& reader, const RestoreOptions& options) override {
        if (type == ChunkType::ExtendedAttributes && File() != nullptr) {
            return RestoreXattrs(reader);
        }
        return CommonRestoreChunkProcessor::ProcessChunk(type, reader, options);
    }

private:
    Common::Error FinishEntry() override {
        for (const auto& [name, value] : postponed_) {
            if (Common::Error error = SetXattr(name, value)) {
                return error;
            }
        }
        return Common::Success;
    }

    const posix_file* File() { return dynamic_cast<const posix_file*>(Target().File()); }

    Common::Error RestoreXattrs(i_file& reader) {
        const auto restoreRecord = [&](const XattrRecordHeader& header) {
            std::string name;
            std::string value;
            if (Common::Error error = ReadXattr(reader, header, name, value)) {
                return error;
            }
            if (MustFollowOwner(name)) {
                postponed_[name] = std::move(value);
                return Common::Error();
            }
            return SetXattr(name, value);
        };
        return RestoreHelpers::ForEachRecord<XattrRecordHeader>(reader, Common::Here("ProcessChunk"), restoreRecord);
    }

    Common::Error SetXattr(const std::string& name, const std::string& value) {
        const std::string path = UnicodeToNative(Target().FullPath().c_str());
        if (fsetxattr(File()->Descriptor(), name.c_str(), value.data(), value.size(), 0) == 0) {
            return Common::Success;
        }
        const Common::Error error =
            ReportPosixError(Errors::FileWriteFailed, Common::Here(), path.c_str(), name.c_str());
        return error.Code() == Errors::OperationNotSupported.code && IsDispensable(name) ? Common::Success : error;
    }

    std::map<std::string, std::string> postponed_;
};

}  // namespace

Common::Error PosixRestoreFile(posix_dir& directory, const char16_t* name, const RestoreOptions& options) {
    auto place = std::make_unique<PosixRestorePlace>(directory.FolderDescriptor(), directory.NativePath(),
                                                     name != nullptr ? name : u"");
    Common::Error error = PosixRestoreChunkProcessor(directory, name, std::move(place)).DoRestore(options);
    if (!error || error.Code() == Errors::RestoreFailed.code) {
        return error;
    }
    return Errors::RestoreFailed(Common::Here()).WithCause(error);
}
