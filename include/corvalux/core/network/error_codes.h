#pragma once

#include <cstdint>

/// The codes of the errors that URIs, pipes and certificates throw without a text from the catalog.
namespace Network {

inline constexpr std::uint32_t kGeneralFailure = 0x30002;
inline constexpr std::uint32_t kUnreadablePem = 0x303E9;
inline constexpr std::uint32_t kNoFileBio = 0x303EB;
inline constexpr std::uint32_t kNotACertificate = 0x303EC;
inline constexpr std::uint32_t kNoPrivateKey = 0x303F0;
inline constexpr std::uint32_t kCannotGenerateCertificate = 0x303F4;
inline constexpr std::uint32_t kCannotExportCertificate = 0x303F5;
inline constexpr std::uint32_t kCannotCopyCertificate = 0x303F6;
inline constexpr std::uint32_t kUnknownStoreScheme = 0x303F8;
inline constexpr std::uint32_t kCannotListStore = 0x303F9;
inline constexpr std::uint32_t kCannotCreateStore = 0x303FA;
inline constexpr std::uint32_t kUnknownKeyType = 0x303FC;
inline constexpr std::uint32_t kCannotEncodeKey = 0x303FD;
inline constexpr std::uint32_t kBadLocation = 0x30406;
inline constexpr std::uint32_t kOpenSslFailure = 0x30411;
inline constexpr std::uint32_t kCannotCreateStopper = 0x3042E;
inline constexpr std::uint32_t kPollFailed = 0x3042F;

}  // namespace Network
