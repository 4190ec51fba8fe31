// Starting another program as a child of this process and ending it again: the seam, and its
// Linux form.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace korvane::platform {

// A program that this process runs for a while beside itself and ends when it no longer needs it.
class ChildProcess {
  public:
    virtual ~ChildProcess() = default;

    // Starts `program` (a path) with `arguments`. Its standard input is empty, its standard output
    // is kept for readLine, its standard error is this process's. False, with lastError(), when it
    // could not be run (a running child is kept, and false given).
    virtual bool start(const std::string& program, const std::vector<std::string>& arguments) = 0;

    // The next line of its standard output (without the line feed), waiting up to `timeoutMs`.
    // False at the timeout or once the output has ended; lastError() says which.
    virtual bool readLine(std::string& line, int timeoutMs) = 0;

    // Whether it still runs. Once it has ended, howItEnded() says how.
    virtual bool running() = 0;

    // Waits up to `timeoutMs` for it to end by itself; true once it has ended.
    virtual bool waitForEnd(int timeoutMs) = 0;

    // Asks it to end, gives it up to `graceMs`, then kills it; returns when it has ended. Nothing
    // when it has ended already or never started.
    virtual void stop(int graceMs) = 0;

    // "exit status N" or "signal N" once it has ended; empty before.
    virtual const std::string& howItEnded() const = 0;

    virtual const std::string& lastError() const = 0;
};

// The Linux child: fork and exec. The child runs in a process group of its own, so that a signal
// from the terminal (Ctrl+C) reaches only this process, which then ends the child in its own
// time; should this process die without doing so, the kernel sends the child SIGTERM. stop()
// sends SIGTERM first and SIGKILL after the grace.
class SpawnedProcess final : public ChildProcess {
  public:
    SpawnedProcess() = default;
    ~SpawnedProcess() override;  // stops a child still running, with a short grace
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    bool start(const std::string& program, const std::vector<std::string>& arguments) override;
    bool readLine(std::string& line, int timeoutMs) override;
    bool running() override;
    bool waitForEnd(int timeoutMs) override;
    void stop(int graceMs) override;
    const std::string& howItEnded() const override { return ended_; }
    const std::string& lastError() const override { return error_; }

    // The child's process id while it runs or until it has been waited for; 0 otherwise.
    pid_t pid() const { return pid_; }

  private:
    // Takes the child's status when it has ended (waiting for it when `block`).
    bool reap(bool block);
    void closeOutput();

    pid_t pid_ = 0;
    int output_ = -1;
    std::string pending_;
    std::string ended_;
    std::string error_;
};

}  // namespace korvane::platform
