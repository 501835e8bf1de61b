#include "core/tls/pem_reader.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <corvalux/core/file/memory_file.h>
#include <corvalux/core/network/error_codes.h>

#include "core/tls/encoding.h"
#include "core/tls/file_bio.h"

namespace Network {
namespace {

// Reading is no reason to keep out a writer, or to fail because of one.
constexpr bool kCallerLocks = true;

void FreeEntries(STACK_OF(X509_INFO) * entries) {
    sk_X509_INFO_pop_free(entries, X509_INFO_free);
}

// OpenSSL would ask for the password on the terminal.
int NoPassword(char*, int, int, void*) {
    return -1;
}

bool IsSelected(const X509& certificate, const Uri& source) {
    return source.Fragment().empty() || source.Fragment().starts_with(ThumbprintOf(certificate));
}

/// A folder's entries are read whole: nothing that holds certificates comes near this.
constexpr std::size_t kMostPemBytes = 1 << 20;

// Opening a FIFO or reading a device could block for ever. The file layer opens neither, not even through a link.
bool MayHoldPem(EntryType type) {
    return type == EntryType::File || type == EntryType::SymLink;
}

/// What the file holds, read once and no further than the bound, so that a file that somebody keeps growing or makes
/// huge costs no more than that.
std::unique_ptr<Common::MemoryFile> ReadBounded(ri_file& file) {
    auto contents = Common::MemoryFile::Create();
    char block[16 * 1024];
    std::size_t done = 0;
    do {
        file.Read(block, sizeof block, &done);
        contents->Write(block, done);
    } while (done == sizeof block && !file.HasError() && contents->GetSize() <= kMostPemBytes);
    if (file.HasError() || contents->HasError() || contents->GetSize() > kMostPemBytes) {
        throw Common::Error(kUnreadablePem, Common::Here("LoadEntry"));
    }
    contents->Reset();
    return contents;
}

// `source` is what the entry's certificates report as their origin, if it is a file.
void LoadEntry(i_dir& folder, i_dir::iterator& entry, const Uri& source, CertificateList& certificates) {
    if (entry.GetType() == EntryType::Directory) {
        if (const std::unique_ptr<i_dir> subFolder = folder.OpenDir(&entry)) {
            LoadCertificatesFromDir(*subFolder, certificates);
        }
    } else if (MayHoldPem(entry.GetType())) {
        if (const std::unique_ptr<ri_file> file = folder.OpenRead(&entry, kCallerLocks)) {
            LoadCertificatesFromFile(*ReadBounded(*file), source, certificates);
        }
    }
}

}  // namespace

void LoadCertificatesFromFile(ri_file& file, const Uri& source, CertificateList& certificates) {
    const FileBio bio(&file);
    if (bio.Get() == nullptr) {
        throw Common::Error(kNoFileBio, Common::Here());
    }
    const Common::CHandle<STACK_OF(X509_INFO), FreeEntries> entries(
        PEM_X509_INFO_read_bio(bio.Get(), nullptr, NoPassword, nullptr));
    if (!entries) {
        // Left in the queue, this failure would be blamed on the thread's next TLS operation.
        ERR_clear_error();
        throw Common::Error(kUnreadablePem, Common::Here());
    }

    for (int i = 0; i < sk_X509_INFO_num(entries.get()); ++i) {
        const X509_INFO* entry = sk_X509_INFO_value(entries.get(), i);
        if (!entry->x509 || !IsSelected(*entry->x509, source)) {
            continue;
        }
        UniqueX509 certificate = Share(entry->x509);
        if (!certificate) {
            throw Common::Error(kCannotCopyCertificate, Common::Here());
        }
        UniqueKey key = Share(entry->x_pkey ? entry->x_pkey->dec_pkey : nullptr);
        certificates.push_back(std::make_unique<CertificateObjectImpl>(std::move(certificate), std::move(key), source));
    }
}

void LoadCertificatesFromDir(i_dir& folder, CertificateList& certificates) {
    const char16_t* folderPath = folder.GetFullPath();
    if (!folderPath) {
        throw Common::Error(kBadLocation, Common::Here());
    }
    const std::u16string path = folderPath;
    for (auto entry = folder.GetIterator(); entry && !entry->HasError(); entry->Next()) {
        try {
            LoadEntry(folder, *entry, Uri::FromPath(path + entry->GetName()), certificates);
        } catch (const Common::Error&) {
            // One damaged file must not hide the others.
        }
        folder.ClearError();
        entry->ClearError();
    }
}

CertificateList LoadCertificates(const Uri& uri) {
    const char16_t* name = uri.Path().c_str();
    const std::unique_ptr<rio_dir> folder =
        uri.Scheme() == Uri::kFileScheme ? OpenCurrentDirectory()->OpenParentDir(name) : nullptr;
    if (!folder) {
        throw Common::Error(kBadLocation, Common::Here("EnumCertificatesForFileScheme"));
    }

    CertificateList certificates;
    if (*name == u'\0') {
        LoadCertificatesFromDir(*folder, certificates);
    } else if (const auto entry = folder->GetIterator(name); entry && !entry->HasError()) {
        LoadEntry(*folder, *entry, uri, certificates);
    }
    return certificates;
}

}  // namespace Network
