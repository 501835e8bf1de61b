#include <iterator>
#include <set>

#include <openssl/err.h>
#include <openssl/sha.h>

#include <corvalux/base/safe_assert.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/file/name_codec.h>
#include <corvalux/core/network/error_codes.h>
#include <corvalux/core/tls/certificate_folder.h>

#include "base/scope_exit.h"
#include "core/tls/encoding.h"
#include "core/tls/key_blob.h"
#include "core/tls/list_iterator.h"
#include "core/tls/pem_reader.h"
#include "core/tls/pem_writer.h"

namespace Network {
namespace {

// A name may lead into a sub-folder, but never up.
bool StaysInFolder(const std::u16string& name) {
    const std::string nativeName = UnicodeToNative(name.c_str());
    return !nativeName.empty() && !nativeName.starts_with('/') &&
           ('/' + nativeName + '/').find("/../") == std::string::npos;
}

std::u16string FolderPart(const std::u16string& path) {
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(0, slash + 1);
}

// Empty if the path has no native form. The file layer keeps its own current directory, which reading goes by.
std::string ToNativePath(const std::u16string& path) {
    return UnicodeToNative((path.starts_with(u'/') ? path : OpenCurrentDirectory()->GetFullPath() + path).c_str());
}

// A file that cannot be removed leaves its failure in the directory object, as the file layer does, and the others
// are removed all the same.
void RemoveFiles(const std::set<std::u16string>& paths) {
    const std::unique_ptr<rio_dir> current = OpenCurrentDirectory();
    for (const std::u16string& path : paths) {
        current->Remove(path.c_str());
    }
}

class CertificateFileStore final : public CertificateFolder {
public:
    CertificateFileStore(Uri uri, bool create) : uri_(std::move(uri)), create_(create) {
        const std::unique_ptr<rio_dir> folder = OpenFolder();
        if (folder->GetIterator()) {
            return;
        }
        if (!create) {
            throw Common::Error(kCannotListStore, Common::Here()).WithCause(folder->GetError());
        }
        if (const Common::Error error = CreateDirectories(*folder)) {
            throw Common::Error(kCannotCreateStore, Common::Here()).WithCause(error);
        }
    }

    std::unique_ptr<CertificateFolder> Clone() const override {
        return std::make_unique<CertificateFileStore>(uri_, create_);
    }

    std::u16string GetUri() const override { return uri_.ToString(); }
    const Uri& GetUriObject() const override { return uri_; }

    std::unique_ptr<CertIterator<CertificateFolder>> EnumSubFolders() const override {
        const std::unique_ptr<rio_dir> folder = OpenFolder();
        const std::u16string path = folder->GetFullPath();
        std::vector<std::unique_ptr<CertificateFolder>> subFolders;
        for (auto entry = folder->GetIterator(); entry && !entry->HasError(); entry->Next()) {
            try {
                if (entry->GetType() == EntryType::Directory) {
                    subFolders.push_back(OpenCertificateFolder(Uri::FromPath(path + entry->GetName() + u'/'), false));
                }
            } catch (const Common::Error&) {
                // One folder that cannot be listed must not hide the others.
            }
        }
        return Iterate(std::move(subFolders));
    }

    std::unique_ptr<CertIterator<CertificateObject>> EnumCertificates() const override {
        // Opening the folder again tells a folder that has gone from one that is empty.
        return EnumCertificatesForFileScheme(Clone()->GetUriObject());
    }

    std::unique_ptr<CertificateObject> InstallCertificate(const Common::Bytes& der, const KeyData* keyData,
                                                          const char16_t* name) override {
        const Common::ScopeExit forgetDetails(ERR_clear_error);
        UniqueX509 certificate = DerToX509(der);
        if (!certificate) {
            throw Common::Error(kNotACertificate, Common::Here());
        }
        UniqueKey key = keyData ? ToPKey(*keyData) : nullptr;
        if (keyData && !key) {
            throw Corvalux::Errors::WritePrivateKeyFailed(Common::Here());
        }

        const std::u16string fileName = name ? name : ThumbprintOf(*certificate) + u".pem";
        const std::u16string path = FolderPart(uri_.Path()) + fileName;
        const std::string nativePath = ToNativePath(path);
        // A store's path that has no '/' runs on into the name, and "." with "./x" makes "../x".
        const std::u16string entry = path.substr(uri_.Path().rfind(u'/') + 1);
        if (nativePath.empty() || !StaysInFolder(fileName) || !StaysInFolder(entry)) {
            throw Common::Error(kBadLocation, Common::Here());
        }
        WritePemFile(nativePath, *certificate, key.get());
        return std::make_unique<CertificateObjectImpl>(std::move(certificate), std::move(key), Uri::FromPath(path));
    }

    void RemoveCertificate(const Common::Bytes& certHash) override {
        if (certHash.empty()) {
            return;
        }
        constexpr std::size_t hashSize = SHA_DIGEST_LENGTH;
        SAFE_ASSERT(certHash.size() == hashSize);
        std::set<std::u16string> paths;
        for (const auto& certificate : LoadCertificates(uri_)) {
            if (certificate->GetHash() == certHash) {
                paths.insert(certificate->Source()->Path());
            }
        }
        RemoveFiles(paths);
    }

private:
    std::unique_ptr<rio_dir> OpenFolder() const {
        const char16_t* path = uri_.Path().c_str();
        std::unique_ptr<rio_dir> folder = OpenCurrentDirectory()->OpenParentDir(path);
        if (!folder) {
            throw Common::Error(kBadLocation, Common::Here());
        }
        return folder;
    }

    const Uri uri_;
    const bool create_;
};

}  // namespace

std::unique_ptr<CertificateFolder> OpenCertificateFolder(const Uri& uri, bool create) {
    if (uri.Scheme() != Uri::kFileScheme) {
        throw Common::Error(kUnknownStoreScheme, Common::Here());
    }
    return std::make_unique<CertificateFileStore>(uri, create);
}

std::unique_ptr<CertIterator<CertificateObject>> EnumCertificatesForFileScheme(const Uri& uri) {
    CertificateList found = LoadCertificates(uri);
    return Iterate<CertificateObject>({std::make_move_iterator(found.begin()), std::make_move_iterator(found.end())});
}

std::unique_ptr<CertificateObject> OpenCertificate(const Uri& uri) {
    CertificateList found = LoadCertificates(uri);
    return found.empty() ? nullptr : std::move(found.front());
}

}  // namespace Network
