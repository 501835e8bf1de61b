#include <cctype>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/errors.h"
#include "support/raw_peer.h"
#include "support/temp_dir.h"
#include "system/server_process.h"

namespace {

std::string WithoutSpaces(std::string text) {
    std::erase_if(text, [](unsigned char c) { return std::isspace(c) != 0; });
    return text;
}

std::string ReadFolder(const std::string& folder) {
    std::string contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        contents += entry.is_regular_file() ? Testing::ReadFile(entry.path()) : "";
    }
    return contents;
}

TEST(Documents, ShowOnlyCodeThatStandsInTheExamples) {
    constexpr std::string_view kOpening = "```cpp\n";
    const std::string examples = WithoutSpaces(ReadFolder(PROJECT_ROOT "/examples"));
    const std::string documents = Testing::ReadFile(PROJECT_ROOT "/README.md") + ReadFolder(PROJECT_ROOT "/docs");

    std::size_t start = documents.find(kOpening);
    ASSERT_NE(start, std::string::npos);
    for (; start != std::string::npos; start = documents.find(kOpening, start)) {
        start += kOpening.size();
        const std::string code = documents.substr(start, documents.find("```", start) - start);
        EXPECT_NE(examples.find(WithoutSpaces(code)), std::string::npos) << code;
    }
}

/// A packet of the exchange that the protocol shows byte for byte.
struct ShownPacket {
    bool fromClient = false;
    std::string route;
    Common::Bytes bytes;
};

std::vector<ShownPacket> ShownExchange() {
    constexpr std::size_t kHexStart = 4;
    constexpr std::size_t kHexWidth = 47;
    const std::string protocol = Testing::ReadFile(PROJECT_ROOT "/docs/protocol.md");
    std::istringstream lines(protocol.substr(protocol.find("## One exchange, byte for byte")));
    std::vector<ShownPacket> packets;
    for (std::string line; std::getline(lines, line) && !(line.starts_with("## ") && !packets.empty());) {
        for (const char* side : {"client: ", "server: "}) {
            if (line.starts_with(side)) {
                packets.push_back({.fromClient = side[0] == 'c', .route = line.substr(8)});
            }
        }
        if (packets.empty() || !line.starts_with("    ")) {
            continue;
        }
        std::istringstream hex(line.substr(kHexStart, kHexWidth));
        for (unsigned byte = 0; hex >> std::hex >> byte;) {
            packets.back().bytes.push_back(static_cast<std::uint8_t>(byte));
        }
        // A GUID's text beside its bytes shows how one maps to the other.
        const std::string note = line.size() > kHexStart + kHexWidth ? line.substr(kHexStart + kHexWidth + 2) : "";
        if (const std::size_t at = note.find(" GUID "); at != std::string::npos && note.size() >= at + 42) {
            Common::Guid guid;
            EXPECT_TRUE(Common::ParseGuid(note.substr(at + 6, 36), guid)) << line;
            const Common::Bytes last(packets.back().bytes.end() - 16, packets.back().bytes.end());
            EXPECT_EQ(std::memcmp(&guid, last.data(), sizeof guid), 0) << line;
        }
    }
    return packets;
}

/// The error that a "/sys/status" packet carries.
Common::Error ErrorOfStatus(Common::ByteView packet) {
    constexpr std::size_t kPrefix = 16;
    constexpr std::size_t kGuidAndLength = 20;
    std::uint32_t headerLength = 0;
    std::memcpy(&headerLength, packet.data() + 4, sizeof headerLength);
    return Common::Error::Deserialize(packet.subspan(kPrefix + headerLength + kGuidAndLength));
}

// The client's bytes are replayed to the example's server, which must answer as shown.
TEST(Documents, ExchangeThatTheProtocolShowsIsWhatTheServerSays) {
    const std::vector<ShownPacket> shown = ShownExchange();
    ASSERT_EQ(shown.size(), 18U);
    SKIP_UNLESS_ROOT("to log in with the password as root, whom the exchange names");
    Testing::ServerProcess process;
    Testing::RawPeer peer(process.Port());
    for (const ShownPacket& packet : shown) {
        SCOPED_TRACE(packet.route);
        if (packet.fromClient) {
            peer.Write(packet.bytes);
            continue;
        }
        const Corvalux::Imp::Message said = peer.Receive();
        const Common::Bytes bytes = Testing::PacketOf(said);
        ASSERT_EQ(said.Route(), packet.route);
        // Where the error was raised is named by the build, and so its length may differ.
        if (said.Route() == "/sys/status" && packet.bytes.size() > 80) {
            const Common::Error error = ErrorOfStatus(bytes);
            EXPECT_EQ(error.Code(), 0x0E0A0004U) << Common::Describe(error);
            EXPECT_EQ(error.Cause().Code(), 0xFFF1U);
            EXPECT_EQ(Common::Describe(ErrorOfStatus(packet.bytes)), Common::Describe(error));
            continue;
        }
        ASSERT_EQ(bytes.size(), packet.bytes.size());
        if (said.Route() != "/sys/connected") {
            // Only the message GUID is new; the rest is the same, byte for byte.
            constexpr std::size_t kPrefix = 16;
            constexpr std::size_t kGuid = 16;
            EXPECT_TRUE(
                std::equal(bytes.begin() + kPrefix + kGuid, bytes.end(), packet.bytes.begin() + kPrefix + kGuid));
        }
    }
}

}  // namespace
