#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <corvalux/base/error.h>
#include <corvalux/base/non_copyable.h>
#include <corvalux/core/registry/value.h>

namespace Common {

/// One key of the settings registry, which holds values and further keys.
///
/// A path is a series of key names with a backslash between them. Letter case never matters in a name. An operation
/// replaces its out pointer on success only. What it hands out stays usable when this object is gone.
///
/// Each opening of a root has its own copy of a key file, read when the first key in that file is reached. Changes are
/// made to the copy, and **written back when the last key, value or iterator in that file is released**, with the
/// rights of the thread that releases it. They are merged with what other openings and processes have written
/// meanwhile: of two changes to one value the later wins, and a deletion wins over any change. A process may be killed
/// at any moment without harm to the file. A write-back has no caller to fail to; if it cannot be done, that is logged
/// and the file stays as it was. To be sure of a change, release everything and read it again.
///
/// Any number of threads may use the objects of one opening, even the same object. Their operations take turns.
class RegKey : NonCopyable {
public:
    /// Entries may be deleted while an iterator is open, the one on which it stands included.
    class Iterator : NonCopyable {
    public:
        virtual ~Iterator() = default;

        virtual void Next() = 0;

        /// False at the end, and once the key has been deleted.
        virtual bool IsValid() = 0;
    };

    class KeyIterator : public Iterator {
    public:
        /// Null if the subkey has been deleted or cannot be opened.
        virtual std::unique_ptr<RegKey> Get() = 0;
    };

    class ValueIterator : public Iterator {
    public:
        /// Null if the value has been deleted.
        virtual std::unique_ptr<RegValue> Get() = 0;
    };

    virtual ~RegKey() = default;

    /// The name as it is stored. Never fails.
    virtual Error GetName(std::u16string& name) = 0;

    /// Each starts on the first entry. Null if the key has been deleted or cannot be listed.
    virtual std::unique_ptr<ValueIterator> GetValueIterator() = 0;
    virtual std::unique_ptr<KeyIterator> GetSubkeyIterator() = 0;

    /// Opens a value, which starts as an empty string if it is new. Only a key in a key file can hold one; for any
    /// other this is Errors::RegistryNotSupported. Errors::RegistryItemDeleted if this key has been deleted.
    virtual Error CreateValue(const char16_t* name, std::unique_ptr<RegValue>& value) = 0;

    /// A missing value is Errors::RegistryValueNotFound, with the name in the field "Value".
    virtual Error OpenValue(const char16_t* name, std::unique_ptr<RegValue>& value) = 0;
    virtual Error DeleteValue(const char16_t* name) = 0;

    /// Opens a key, creating what is missing on the way; fails as CreateValue does. A key directly below one that
    /// stands for a directory is a file. Its name must suit a file, and it is found and listed only once written back.
    virtual Error CreateSubkey(const char16_t* path, std::unique_ptr<RegKey>& key) = 0;

    /// A missing key is Errors::RegistrySubkeyNotFound, with the path in the field "Key".
    virtual Error OpenSubkey(const char16_t* path, std::unique_ptr<RegKey>& key) = 0;

    /// Deletes a key with all that it holds. The objects of this opening at and below it count as deleted from then
    /// on, even if the key itself could not be removed. The flags have no effect.
    virtual Error DeleteSubkey(const char16_t* path) = 0;
    virtual Error DeleteSubkey(const char16_t* path, std::uint8_t flags) = 0;
};

}  // namespace Common
