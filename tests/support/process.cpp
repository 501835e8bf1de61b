/*
 * Starts a child by fork, either to run a function or to execute a command, and reads its standard
 * output through a pipe. ReadMore collects the output in unread_, from which ReadLine and ReadAll
 * take their results. Wait collects the exit code; a child that nobody waited for is killed by the
 * destructor.
 */
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <system_error>

#include "support/inbox.h"

namespace Testing {
namespace {

constexpr int kCannotRun = 127;
// Added to the signal's number, as shells do: a child ended by SIGKILL (9) gives 137.
constexpr int kSignalled = 128;

void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::system_error(errno, std::generic_category(), what);
    }
}

void AppendPointers(std::vector<char*>& pointers, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
}

/// Prepares everything before the fork: with other threads about, the child may not allocate.
std::function<int()> Executor(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    std::vector<char*> arguments;
    AppendPointers(arguments, command);
    arguments.push_back(nullptr);

    // The given variables come before the inherited ones, because getenv returns the first match.
    std::vector<char*> variables;
    AppendPointers(variables, environment);
    for (char** inherited = environ; *inherited != nullptr; ++inherited) {
        variables.push_back(*inherited);
    }
    variables.push_back(nullptr);

    // Copies the lists of pointers but not the texts, so the caller's strings must live until the
    // fork.
    return [arguments, variables] {
        execvpe(arguments[0], arguments.data(), variables.data());
        _exit(kCannotRun);
        return kCannotRun;
    };
}

/// An exception must not return into the child's copy of the test.
[[noreturn]] void RunChild(const std::function<int()>& body) noexcept {
    const int exitCode = body();
    // _exit does not flush stdio, so buffered output would be lost without this.
    std::fflush(nullptr);
    _exit(exitCode);
}

}  // namespace

Process::Process(const std::vector<std::string>& command, const std::vector<std::string>& environment)
    : Process(Executor(command, environment)) {}

Process::Process(const std::function<int()>& body) {
    int ends[2];
    Check(pipe2(ends, O_CLOEXEC) == 0, "pipe");
    output_.Reset(ends[0]);
    // The parent's copy closes when the constructor ends; while it stayed open, reading would
    // never reach the end.
    const Common::UniqueFd childOutput(ends[1]);

    // Text still buffered here would be copied by the fork and written twice.
    std::fflush(nullptr);
    pid_ = fork();
    Check(pid_ >= 0, "fork");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The copy made by dup2 does not inherit O_CLOEXEC, so it survives the exec while both
        // pipe ends close.
        dup2(childOutput.Get(), STDOUT_FILENO);
        RunChild(body);
    }
}

Process::~Process() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Process::ReadMore() {
    pollfd readable{output_.Get(), POLLIN, 0};
    if (TEMP_FAILURE_RETRY(poll(&readable, 1, std::chrono::milliseconds(kPatience).count())) != 1) {
        throw std::runtime_error("the child process says nothing");
    }
    char buffer[4096];
    const ssize_t count = TEMP_FAILURE_RETRY(read(output_.Get(), buffer, sizeof buffer));
    Check(count >= 0, "read");
    unread_.append(buffer, static_cast<std::size_t>(count));
    return count > 0;
}

std::optional<std::string> Process::ReadLine() {
    std::size_t end = 0;
    // An unfinished last line is not returned but stays for ReadAll: "a\nb" gives "a", then
    // nullopt, and ReadAll gives "b".
    while ((end = unread_.find('\n')) == std::string::npos) {
        if (!ReadMore()) {
            return std::nullopt;
        }
    }
    std::string line = unread_.substr(0, end);
    unread_.erase(0, end + 1);
    return line;
}

std::string Process::ReadAll() {
    while (ReadMore()) {
    }
    return std::exchange(unread_, {});
}

void Process::Signal(int signal) const {
    Check(pid_ > 0 && kill(pid_, signal) == 0, "kill");
}

int Process::Wait() {
    int status = 0;
    Check(pid_ > 0 && TEMP_FAILURE_RETRY(waitpid(pid_, &status, 0)) == pid_, "waitpid");
    // Keeps the destructor from killing another process that has since been given this number.
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : kSignalled + WTERMSIG(status);
}

Outcome Run(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    Process process(command, environment);
    // Reads before waiting, since a child that fills the pipe would block and never exit.
    std::string output = process.ReadAll();
    return {process.Wait(), std::move(output)};
}

void BecomeNobody() {
    // The user changes last, because changing the groups needs the rights that setuid gives up.
    Check(setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0, "setuid");
}

}  // namespace Testing
