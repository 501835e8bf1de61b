#pragma once

namespace Network {

/// Walks certificates or certificate folders, on one thread at a time:
///
///     for (auto it = folder->EnumCertificates(); it->IsValid(); it->Next()) {
///         Use(*it->Current());
///     }
template <typename T>
class CertIterator {
public:
    virtual ~CertIterator() = default;

    /// Does nothing at the end.
    virtual void Next() = 0;

    virtual bool IsValid() const = 0;

    /// Null at the end. The object belongs to the iterator and may be gone after Next: clone it to keep it.
    virtual T* Current() const = 0;
};

}  // namespace Network
