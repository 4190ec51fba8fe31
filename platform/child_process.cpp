// The Linux child process: fork and exec, its output through a pipe, SIGTERM then SIGKILL.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace korvane::platform {

namespace {

// How often stop() looks whether the child has ended.
constexpr auto kEndPoll = std::chrono::milliseconds(10);
// The grace the destructor gives a child that nobody stopped.
constexpr int kDestructorGraceMs = 2000;

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// In the child, between fork and exec: only async-signal-safe calls. Reports a failure as its
// errno through `report` and ends.
[[noreturn]] void runChild(const char* program, char* const* argv, int output, int report,
                           pid_t parent) {
    // Signals as a freshly started program has them: nothing blocked, nothing ignored.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal = 1; signal < NSIG; ++signal) {
        ::signal(signal, SIG_DFL);
    }
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
        ::_exit(127);  // the parent died before the request above was in place
    }
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0) {
        const int e = errno;
        (void)!::write(report, &e, sizeof e);
        ::_exit(127);
    }
    ::execv(program, argv);
    const int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
}

}  // namespace

SpawnedProcess::~SpawnedProcess() {
    stop(kDestructorGraceMs);
    closeOutput();
}

bool SpawnedProcess::start(const std::string& program, const std::vector<std::string>& arguments) {
    if (running()) {
        error_ = "a child process is running already";
        return false;
    }
    closeOutput();
    pending_.clear();
    ended_.clear();
    error_.clear();

    // Everything the child needs is made before the fork.
    std::vector<std::string> args;
    args.reserve(arguments.size() + 1);
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int output[2];
    int report[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error_ = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error_ = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(output[0]);
        ::close(output[1]);
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = std::string("cannot start ") + program + ": " + std::strerror(errno);
        for (int fd : {output[0], output[1], report[0], report[1]}) {
            ::close(fd);
        }
        return false;
    }
    if (pid == 0) {
        ::close(output[0]);
        ::close(report[0]);
        runChild(program.c_str(), argv.data(), output[1], report[1], parent);
    }
    ::close(output[1]);
    ::close(report[1]);
    pid_ = pid;
    // Also in the parent, so that the group exists before anyone signals it.
    ::setpgid(pid, pid);

    // The report pipe closes at a successful exec (close-on-exec) or carries the errno.
    int childErrno = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof childErrno)) {
        reap(true);
        ::close(output[0]);
        error_ = std::string("cannot run ") + program + ": " + std::strerror(childErrno);
        return false;
    }
    output_ = output[0];
    return true;
}

bool SpawnedProcess::readLine(std::string& line, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        if (output_ < 0) {
            error_ = "the output has ended";
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            error_ = "no line within " + std::to_string(timeoutMs) + " ms";
            return false;
        }
        pollfd fd{output_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            error_ = std::string("cannot read the output: ") + std::strerror(errno);
            return false;
        }
        if (ready <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            closeOutput();  // the child closed its output or ended
        }
    }
}

bool SpawnedProcess::running() {
    return pid_ > 0 && !reap(false);
}

bool SpawnedProcess::waitForEnd(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (reap(false)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kEndPoll);
    }
}

void SpawnedProcess::stop(int graceMs) {
    if (!running()) {
        return;
    }
    ::kill(pid_, SIGTERM);
    if (!waitForEnd(graceMs)) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

bool SpawnedProcess::reap(bool block) {
    if (pid_ <= 0) {
        return true;
    }
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
        return false;
    }
    if (got < 0) {
        ended_ = std::string("lost: ") + std::strerror(errno);  // someone else waited for it
    } else if (WIFEXITED(status)) {
        ended_ = "exit status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        ended_ = "signal " + std::to_string(WTERMSIG(status));
    }
    pid_ = 0;
    return true;
}

void SpawnedProcess::closeOutput() {
    closeFd(output_);
}

}  // namespace korvane::platform
