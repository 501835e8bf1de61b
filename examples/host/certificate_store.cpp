#include "host/certificate_store.h"

#include <filesystem>
#include <fstream>

#include <corvalux/base/guid.h>
#include <corvalux/base/text.h>
#include <corvalux/core/file/name_codec.h>
#include <corvalux/core/tls/certificate_folder.h>

namespace Example {
namespace {

Network::Uri ToUri(const std::string& path) {
    return Network::Uri::FromPath(NativeToUnicode(path.c_str()));
}

}  // namespace

CertificateStore::CertificateStore(const std::string& folder) : folder_(std::filesystem::absolute(folder)) {
    if (std::filesystem::create_directories(folder_)) {
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    }
}

std::shared_ptr<Network::CertificateObject> CertificateStore::FindCertificate(const std::u16string& /*hostName*/) {
    return Network::OpenCertificate(ToUri(folder_ + "/server.pem"));
}

void CertificateStore::AddCertificate(const std::u16string& /*hostName*/, Network::CertificateObject* certificate) {
    Network::OpenCertificateFolder(ToUri(folder_ + "/"), /*create=*/false)
        ->InstallCertificate(certificate->GetCertificate(Network::CertificateFormat::Der),
                             certificate->GetPrivateKey().get(), u"server.pem");
}

// What these two throw fails the TLS handshake. A pin that cannot be read or kept must not count as "none yet".

void CertificateStore::FindKnownHash(const Network::CheckCertificateInfo& info, Common::Bytes& hash) {
    const std::string path = PinPath(info.peerName);
    if (std::filesystem::exists(path)) {
        hash.resize(std::filesystem::file_size(path));
        std::ifstream file(path, std::ios::binary);
        file.exceptions(std::ios::failbit);
        file.read(reinterpret_cast<char*>(hash.data()), static_cast<std::streamsize>(hash.size()));
    }
}

void CertificateStore::AddKnownHash(const Network::CheckCertificateInfo& info, const Common::Bytes& hash) {
    // Renamed into place, so that nobody reads half a pin.
    const std::string draft = folder_ + "/" + Common::Guid::New().ToString();
    std::ofstream file(draft, std::ios::binary);
    file.exceptions(std::ios::failbit | std::ios::badbit);
    file << Common::AsText(hash) << std::flush;
    std::filesystem::rename(draft, PinPath(info.peerName));
}

std::string CertificateStore::PinPath(const std::u16string& serverName) const {
    if (serverName.find(u'/') != std::u16string::npos) {
        throw std::invalid_argument("not a host name");
    }
    return folder_ + "/" + Common::Utf16ToUtf8(serverName) + ".pin";
}

}  // namespace Example
