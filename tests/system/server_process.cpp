#include "system/server_process.h"

#include <csignal>
#include <stdexcept>

#include <gtest/gtest.h>

#include <corvalux/base/user_account.h>

namespace Testing {

ServerProcess::ServerProcess(std::vector<std::string> environment) : environment_(std::move(environment)) {
    environment_.push_back(std::string("CORVALUX_EXAMPLE_PASSWORD=") + kPassword);
    environment_.push_back(std::string("CORVALUX_EXAMPLE_JWT_KEY=") + kJwtKey);
    Start();
}

ServerProcess::~ServerProcess() {
    // A sanitizer's finding in the server shows as its exit code.
    if (process_) {
        EXPECT_EQ(Stop(SIGTERM), 0);
    }
}

void ServerProcess::Start() {
    const std::vector<std::string> command = {EXAMPLE_SERVER,
                                              "--port",
                                              std::to_string(Port()),
                                              "--tls-port",
                                              std::to_string(TlsPort()),
                                              "--pipe",
                                              Pipe(),
                                              "--state",
                                              StateFolder(),
                                              "--user",
                                              User()};
    if (process_.emplace(command, environment_).ReadLine() != "listening") {
        throw std::runtime_error("the server did not start");
    }
}

int ServerProcess::Stop(int signal) {
    process_->Signal(signal);
    const int exitCode = process_->Wait();
    process_.reset();
    return exitCode;
}

std::string ServerProcess::User() {
    Common::UserAccountInfo account;
    Common::GetPasswdEntry(geteuid(), account);
    return account.name;
}

}  // namespace Testing
