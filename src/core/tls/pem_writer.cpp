#include "core/tls/pem_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <openssl/err.h>
#include <openssl/pem.h>

#include <corvalux/base/random.h>
#include <corvalux/base/unique_fd.h>
#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/network/error_codes.h>

#include "base/scope_exit.h"
#include "core/tls/encoding.h"

namespace Network {
namespace {

namespace Errors = Corvalux::Errors;

constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kAsUmaskAllows = 0666;

// In the same folder, since a rename does not cross file systems.
std::string DraftPathFor(const std::string& path) {
    std::uint8_t random[8];
    Common::GetRandomBytes(random, sizeof random);
    return path.substr(0, path.rfind('/') + 1) + '.' + BytesToHex(random) + ".tmp";
}

[[noreturn]] void ThrowCannotCreate() {
    const int cause = errno;
    throw Common::Error(kBadLocation, Common::Here("InstallCertificate")).WithErrno(cause);
}

void WriteContents(int file, const X509& certificate, const EVP_PKEY* key) {
    const Common::ScopeExit forgetDetails(ERR_clear_error);
    const UniqueBio bio(BIO_new_fd(file, BIO_NOCLOSE));
    if (key && (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)) {
        throw Errors::WritePrivateKeyFailed(Common::Here("InstallCertificate"));
    }
    if (!bio || PEM_write_bio_X509(bio.get(), &certificate) != 1 || fsync(file) != 0) {
        throw Errors::WriteCertificateFailed(Common::Here("InstallCertificate"));
    }
}

}  // namespace

void WritePemFile(const std::string& path, const X509& certificate, const EVP_PKEY* key) {
    const std::string draftPath = DraftPathFor(path);
    const Common::UniqueFd draft(
        open(draftPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, key ? kOwnerOnly : kAsUmaskAllows));
    if (!draft) {
        ThrowCannotCreate();
    }
    Common::ScopeExit discard([&] { unlink(draftPath.c_str()); });
    WriteContents(draft.Get(), certificate, key);
    if (std::rename(draftPath.c_str(), path.c_str()) != 0) {
        ThrowCannotCreate();
    }
    discard.Dismiss();
}

}  // namespace Network
