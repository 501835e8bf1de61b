/*
 * Keeps TLS identities as files in one folder: a server's own certificate under a fixed name, and
 * for a client one small binary file per server with the hash that it must show. Looking up a pin
 * has three outcomes: no file leaves the hash untouched, a file of the right size fills it, and
 * anything else throws. A new pin is written to a draft and then renamed.
 */
#include "host/certificate_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <corvalux/base/guid.h>
#include <corvalux/base/text.h>
#include <corvalux/base/unique_fd.h>
#include <corvalux/core/file/name_codec.h>
#include <corvalux/core/tls/certificate_folder.h>

namespace Example {
namespace {

// A SHA-1 digest.
constexpr std::size_t kPinSize = 20;

Network::Uri ToUri(const std::string& path) {
    return Network::Uri::FromPath(NativeToUnicode(path.c_str()));
}

void MakeFolder(const std::string& folder) {
    // create_directories returns true only when it made the folder, so an existing one keeps the
    // permissions it has.
    if (std::filesystem::create_directories(folder)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
}

// A pin that cannot be read must not count as "none yet": whatever the server shows next would be trusted silently.
[[noreturn]] void RefusePin(const std::string& path, const std::string& fault) {
    throw std::runtime_error("The pin file " + path + " " + fault +
                             ". Delete it to trust the certificate that the server shows next, or write the 20 bytes "
                             "of the SHA-1 digest of the one you expect into it.");
}

}  // namespace

// Made absolute once, so a later change of the working directory does not move the store.
CertificateStore::CertificateStore(const std::string& folder) : folder_(std::filesystem::absolute(folder)) {
    MakeFolder(folder_);
}

// The name is ignored: one certificate answers for every host name.
std::shared_ptr<Network::CertificateObject> CertificateStore::FindCertificate(const std::u16string& /*hostName*/) {
    return Network::OpenCertificate(ToUri(folder_ + "/server.pem"));
}

void CertificateStore::AddCertificate(const std::u16string& /*hostName*/, Network::CertificateObject* certificate) {
    Network::OpenCertificateFolder(ToUri(folder_ + "/"), /*create=*/false)
        ->InstallCertificate(certificate->GetCertificate(Network::CertificateFormat::Der),
                             certificate->GetPrivateKey().get(), u"server.pem");
}

// What these two throw fails the TLS handshake, and its text becomes the cause of the connect's error.

void CertificateStore::FindKnownHash(const Network::CheckCertificateInfo& info, Common::Bytes& hash) {
    const std::string path = PinPath(info.peerName);
    // O_NOFOLLOW refuses a symbolic link in the pin's place, and O_NONBLOCK keeps the opening of a
    // named pipe from hanging.
    const Common::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file && errno == ENOENT) {
        return;
    }
    if (!file) {
        RefusePin(path, std::string("cannot be opened: ") + std::strerror(errno));
    }
    // One byte more than a pin, so that a longer file shows: a digest saved as 40 hex digits reads
    // as 21 bytes and is refused, where a 20-byte buffer would have taken its first half.
    Common::Bytes pin(kPinSize + 1);
    const ssize_t size = read(file.Get(), pin.data(), pin.size());
    if (size < 0) {
        RefusePin(path, std::string("cannot be read: ") + std::strerror(errno));
    }
    if (size == 0) {
        RefusePin(path, "is empty");
    }
    if (static_cast<std::size_t>(size) != kPinSize) {
        RefusePin(path, "does not hold the 20 bytes of a pin");
    }
    pin.resize(kPinSize);
    hash = std::move(pin);
}

void CertificateStore::AddKnownHash(const Network::CheckCertificateInfo& info, const Common::Bytes& hash) {
    const std::string path = PinPath(info.peerName);
    const auto refuse = [&](const char* step, int fault) {
        throw std::runtime_error("The pin " + path + " cannot be " + step + ": " + std::strerror(fault) + ".");
    };
    // Somebody may have deleted the folder to forget every pin.
    MakeFolder(folder_);
    // Renamed into place, so that nobody reads half a pin.
    const std::string draft = folder_ + "/" + Common::Guid::New().ToString();
    // O_EXCL insists on a new file. The draft lies in the pin's own folder because a rename cannot
    // cross file systems.
    const Common::UniqueFd file(open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file) {
        refuse("written", errno);
    }
    if (write(file.Get(), hash.data(), hash.size()) != static_cast<ssize_t>(hash.size())) {
        // Saved first, as unlink may overwrite errno.
        const int fault = errno;
        unlink(draft.c_str());
        refuse("written", fault);
    }
    if (rename(draft.c_str(), path.c_str()) != 0) {
        const int fault = errno;
        unlink(draft.c_str());
        refuse("put in place", fault);
    }
}

std::string CertificateStore::PinPath(const std::u16string& serverName) const {
    // A slash could lead the path out of the folder. The suffix below keeps the pin of a host
    // called "server" apart from server.pem.
    if (serverName.find(u'/') != std::u16string::npos) {
        throw std::invalid_argument("not a host name");
    }
    return folder_ + "/" + Common::Utf16ToUtf8(serverName) + ".pin";
}

}  // namespace Example
