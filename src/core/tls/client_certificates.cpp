#include "core/tls/client_certificates.h"

#include <algorithm>

#include <corvalux/core/catalog/errors.h>
#include <corvalux/core/catalog/resources.h>
#include <corvalux/core/registry/registry.h>
#include <corvalux/core/tls/certificate_folder.h>

#include "base/as_process.h"
#include "base/immortal.h"

namespace EncryptionClient {
namespace {

namespace Resources = Corvalux::Resources;

/// Any other component uses the base folder itself.
constexpr std::pair<std::uint32_t, Resources::TextId> kComponentFolders[] = {
    {33, Resources::kComponentZep},
    {34, Resources::kComponentZor},
    {35, Resources::kComponentKvt},
};

std::u16string GetComponentFolder(std::u16string folder, std::uint32_t componentCode) {
    for (const auto& [code, name] : kComponentFolders) {
        if (code == componentCode) {
            folder += Resources::GetString(name);
        }
    }
    return folder + u'/';
}

bool IsMeantFor(const Network::CertificateObject& certificate, std::uint32_t peer) {
    const std::vector<Network::CertificateExtension> extensions = certificate.GetExtensionNames();
    const Network::CertificateExtension wanted{"nsComment", std::to_string(peer)};
    return std::find(extensions.begin(), extensions.end(), wanted) != extensions.end();
}

}  // namespace

CertificatePtr CertificateCache::GetCertificate(std::uint32_t peer, std::uint32_t componentCode) {
    CertificatePtr certificate = FindCachedCertificate(peer, componentCode);
    if (!certificate) {
        certificate = LoadCertificate(peer, componentCode);
        CacheCertificate(peer, componentCode, certificate);
    }
    return certificate;
}

CertificatePtr CertificateCache::FindCachedCertificate(std::uint32_t peer, std::uint32_t componentCode) {
    const Common::MutexLock lock(mutex_);
    return certificates_[componentCode][peer];
}

void CertificateCache::CacheCertificate(std::uint32_t peer, std::uint32_t componentCode, CertificatePtr certificate) {
    const Common::MutexLock lock(mutex_);
    certificates_[componentCode][peer] = std::move(certificate);
}

CertificatePtr CertificateCache::LoadCertificate(std::uint32_t peer, std::uint32_t componentCode) const {
    // The settings and the certificates are the process's, and what is found here is kept for every later caller.
    CertificatePtr found;
    if (!Common::AsProcess([&] { found = FindCertificate(peer, componentCode); })) {
        throw Corvalux::Errors::SwitchContextFailed(Common::Here());
    }
    return found;
}

CertificatePtr CertificateCache::FindCertificate(std::uint32_t peer, std::uint32_t componentCode) const {
    const std::u16string baseFolder = readBaseFolder_();
    if (baseFolder.empty()) {
        return nullptr;
    }
    const Network::Uri uri = Network::Uri::Parse(GetComponentFolder(baseFolder, componentCode));
    for (auto entry = Network::OpenCertificateFolder(uri, true)->EnumCertificates(); entry->IsValid(); entry->Next()) {
        if (IsMeantFor(*entry->Current(), peer)) {
            return entry->Current()->Clone();
        }
    }
    return nullptr;
}

std::u16string ReadCertificatesPath() {
    // Most machines have no such setting, which is no failure.
    std::u16string path;
    RegistryReadValue(Registry::kLocalMachine, u"Software\\Quendry\\Encryption\\Client", u"Certificates", path, 0);
    return path;
}

CertificatePtr GetCertificate(std::uint32_t peer, std::uint32_t componentCode) {
    static Common::Immortal<CertificateCache> cache(ReadCertificatesPath);
    return cache->GetCertificate(peer, componentCode);
}

}  // namespace EncryptionClient
