#pragma once

#include <functional>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/backup.h>

#include "core/file/backup/chunk_formats.h"

// Reading the payloads of chunks. Errors are taken out of the reader and the file, and returned.

namespace RestoreHelpers {

template <typename Value>
Common::Error ReadValue(i_file& reader, Value& value) {
    reader.Read(&value, sizeof value);
    return reader.TakeError();
}

/// Reads record headers until the payload ends. `handle` gets each, reads the rest of its record and returns an Error.
template <typename Header, typename Handler>
Common::Error ForEachRecord(i_file& reader, const Common::ErrorLocation& location, Handler handle) {
    for (;;) {
        Header header;
        std::size_t size = 0;
        reader.Read(&header, sizeof header, &size);
        if (reader.HasError() || size == 0) {
            return reader.TakeError();
        }
        if (size != sizeof header) {
            return Corvalux::Errors::EndOfFile(location);
        }
        if (Common::Error error = handle(header)) {
            return error;
        }
    }
}

/// Copies all that the reader holds into the file. The callback may be null.
Common::Error RestorePlainStream(i_file& reader, ro_file& file, BackupRestoreCallback* callback);

/// Gets the first go at a record. It reads the record's name and data, or reads nothing and answers "not supported".
using WindowsRecordHandler = std::function<Common::Error(const WindowsStreamHeader& header)>;

/// Writes the data and the sparse regions of a ChunkType::WindowsStream payload, and skips its other records.
/// What lies between the regions becomes holes.
Common::Error RestoreWindowsStream(const WindowsRecordHandler& offer, i_file& reader, ro_file& file,
                                   BackupRestoreCallback* callback);

}  // namespace RestoreHelpers
