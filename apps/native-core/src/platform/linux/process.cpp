#include "platform/process.hpp"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/memory.hpp"
#include "platform/os_error.hpp"

namespace quorvel::platform {

// Linux binds the child to the client when it starts (a parent-death signal
// and a process group of its own), so the job has nothing to hold: ending
// the group on terminate() does what releasing a job does elsewhere.
struct ProcessJob::Impl {};

struct ChildProcess::Impl {
    pid_t pid = 0;
    bool reaped = false;
};

namespace {

// Moves a descriptor above the standard streams so that putting the null
// device on 0, 1 and 2 in the child can never close it by accident.
int above_standard_streams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

void close_quietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(pid_t parent, int null_fd, int report_fd, unsigned max_fd,
                             const char* executable, char* const* argv) {
    // The death signal follows the thread that forked: the launcher thread,
    // which lives as long as the client.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    for (int target = 0; target <= 2; ++target) {
        if (::dup2(null_fd, target) < 0) {
            int error = errno;
            (void)!::write(report_fd, &error, sizeof error);
            ::_exit(127);
        }
    }
    // A descriptor that some library opened without close-on-exec must not
    // reach the core either: mark every one above the standard streams.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (unsigned fd = 3; fd <= max_fd; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    ::execv(executable, argv);
    int error = errno;
    (void)!::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

Result<pid_t> spawn_now(const std::string& executable, const std::vector<std::string>& arguments) {
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(executable);
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    rlimit limit{};
    unsigned max_fd = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < 65536) {
        max_fd = static_cast<unsigned>(limit.rlim_cur);
    }

    int null_fd = above_standard_streams(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_fd < 0) return fail(last_os_error_text());
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        int error = errno;
        ::close(null_fd);
        return fail(os_error_text(error));
    }
    report[0] = above_standard_streams(report[0]);
    report[1] = above_standard_streams(report[1]);
    if (report[0] < 0 || report[1] < 0) {
        int error = errno;
        close_quietly(report[0]);
        close_quietly(report[1]);
        ::close(null_fd);
        return fail(os_error_text(error));
    }

    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) exec_child(parent, null_fd, report[1], max_fd, owned.front().c_str(), argv.data());
    int fork_error = errno;
    ::close(report[1]);
    ::close(null_fd);
    if (pid < 0) {
        ::close(report[0]);
        return fail(os_error_text(fork_error));
    }
    // Also from this side, so that the group exists before anyone signals it.
    ::setpgid(pid, pid);

    // The report pipe closes at a successful exec; an error code arrives
    // otherwise.
    int child_error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &child_error, sizeof child_error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == 0) return pid;

    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof child_error)) return fail(os_error_text(ECHILD));
    return fail(os_error_text(child_error));
}

// The one long-lived thread that forks every child. A pool thread must never
// fork: the child's death signal fires when the forking thread ends.
class Launcher {
public:
    Launcher() : thread_([this](std::stop_token stop) { run(stop); }) {}

    Result<pid_t> spawn(const std::string& executable, const std::vector<std::string>& arguments) {
        Request request{executable, arguments, {}};
        auto answer = request.done.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(&request);
        }
        wake_.notify_one();
        return answer.get();
    }

private:
    struct Request {
        const std::string& executable;
        const std::vector<std::string>& arguments;
        std::promise<Result<pid_t>> done;
    };

    void run(std::stop_token stop) {
        for (;;) {
            Request* request;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
                request = queue_.front();
                queue_.pop_front();
            }
            try {
                request->done.set_value(spawn_now(request->executable, request->arguments));
            } catch (...) {
                request->done.set_exception(std::current_exception());
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Request*> queue_;
    std::jthread thread_;
};

Launcher& launcher() {
    // Never destroyed: the thread must outlive every child it started.
    static Launcher* instance = new Launcher();
    return *instance;
}

}  // namespace

Result<ProcessJob> ProcessJob::create() { return ProcessJob(std::make_unique<Impl>()); }
Status ProcessJob::kill_on_close() { return {}; }
Status ProcessJob::assign(const ChildProcess&) { return {}; }
ProcessJob::ProcessJob(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ProcessJob::ProcessJob(ProcessJob&&) noexcept = default;
ProcessJob& ProcessJob::operator=(ProcessJob&&) noexcept = default;
ProcessJob::~ProcessJob() = default;

Result<ChildProcess> ChildProcess::start(const std::string& executable,
                                         const std::vector<std::string>& arguments) {
    auto pid = launcher().spawn(executable, arguments);
    if (!pid) return fail(pid.error());
    auto impl = std::make_unique<Impl>();
    impl->pid = *pid;
    return ChildProcess(std::move(impl));
}

bool ChildProcess::running() const {
    if (!impl_ || impl_->reaped) return false;
    siginfo_t info{};
    // WNOWAIT: look without reaping, so the id is not freed for reuse while
    // the handle may still signal it.
    if (::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return false;
    }
    return info.si_pid == 0;
}

std::optional<std::uint64_t> ChildProcess::working_set() const {
    if (!impl_ || impl_->reaped) return std::nullopt;
    return process_working_set(static_cast<ProcessId>(impl_->pid));
}

void ChildProcess::terminate() {
    if (!impl_ || impl_->reaped) return;
    // Unreaped, the id cannot belong to anyone else yet.
    ::kill(-impl_->pid, SIGKILL);
    ::kill(impl_->pid, SIGKILL);
}

void ChildProcess::wait() {
    if (!impl_ || impl_->reaped) return;
    int status;
    while (::waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    impl_->reaped = true;
}

ProcessId ChildProcess::id() const { return impl_ ? static_cast<ProcessId>(impl_->pid) : 0; }

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        terminate();
        wait();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    terminate();
    wait();
}

}  // namespace quorvel::platform
