#pragma once
// Child processes bound to the client: a started child ends when the client
// ends, however the client ends, and a job ends what it holds when released.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common.hpp"

namespace quorvel::platform {

using ProcessId = std::uint32_t;

// The client's own process id.
ProcessId current_process_id();

class ChildProcess;

// A group that ends every process in it when its last handle is released.
// Errors are system error texts (os_error.hpp).
class ProcessJob {
public:
    static Result<ProcessJob> create();
    // Makes releasing the job end its processes.
    Status kill_on_close();
    Status assign(const ChildProcess& child);

    ProcessJob(ProcessJob&&) noexcept;
    ProcessJob& operator=(ProcessJob&&) noexcept;
    ~ProcessJob();

    struct Impl;

private:
    explicit ProcessJob(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class ChildProcess {
public:
    // Starts `executable` with `arguments`: standard input, output and error
    // on the null device, no console window, the client's working folder and
    // environment, no descriptor or handle of the client inherited. Runs at
    // once. Error: the system error text of the failed start.
    static Result<ChildProcess> start(const std::string& executable,
                                      const std::vector<std::string>& arguments);

    // True only while the process has not ended and the query works. Leaves
    // an ended process unreaped, so its id stays its own until wait().
    bool running() const;
    // Working-set (resident) size in bytes; empty when the query fails.
    std::optional<std::uint64_t> working_set() const;
    // Ends the process (exit code 1 where codes are chosen); an ended
    // process counts as ended; errors are ignored.
    void terminate();
    // Waits without limit until the process has ended.
    void wait();
    ProcessId id() const;

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    // Releases the handles. A process never waited for is terminated and
    // waited for first, so nothing outlives its handle.
    ~ChildProcess();

    struct Impl;

private:
    friend class ProcessJob;
    explicit ChildProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::platform
