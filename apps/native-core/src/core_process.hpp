#pragma once
// Starting one Mihomo core: its run folder, its country database and
// configuration file, and a child process bound to the client so that the
// core never outlives it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common.hpp"
#include "platform/process.hpp"

namespace quorvel {

// One started core, owned by exactly one holder (the live connection, a probe
// run or the transport worker). Releasing it ends the core.
class CoreProcess {
public:
    CoreProcess(CoreProcess&& other) noexcept;
    CoreProcess& operator=(CoreProcess&& other) noexcept;
    // Ends the core (terminate, wait without limit), deletes the
    // configuration file, releases the process and its job.
    ~CoreProcess();

    // The full path of "core-" + UUID + ".yaml" inside the run folder.
    const std::string& config_path() const { return config_path_; }
    platform::ProcessId process_id() const { return child_.id(); }

private:
    friend Result<CoreProcess> spawn_core_process(const std::string&, const std::string&,
                                                  std::string_view);
    friend bool core_process_running(const CoreProcess&);
    friend std::optional<std::uint64_t> core_working_set(const CoreProcess&);
    CoreProcess(platform::ChildProcess child, platform::ProcessJob job, std::string config_path);
    void release();

    platform::ChildProcess child_;
    platform::ProcessJob job_;
    std::string config_path_;
};

// Creates the run folder, writes Country.mmdb when no regular file of that
// name is there (or when it is the database of earlier releases), writes `config_text` to a fresh configuration file and starts
// `executable` with "-d" run_folder "-f" config_path. Messages:
// "无法创建私密运行目录", "无法创建运行文件", "无法保存运行文件",
// "Cannot create Mihomo process job: ", "Cannot configure Mihomo process job: ",
// "Cannot start Mihomo: ", "Cannot track Mihomo process: " + system error.
Result<CoreProcess> spawn_core_process(const std::string& executable, const std::string& run_folder,
                                       std::string_view config_text);

// True only while the core has not ended and its state can be queried.
bool core_process_running(const CoreProcess& process);

// The core's working-set size in bytes, or nothing when the query fails.
std::optional<std::uint64_t> core_working_set(const CoreProcess& process);

// Deletes the configuration file once the core has read it; failures are
// ignored.
void remove_core_config(const CoreProcess& process);

// Ends the core now, as releasing the handle does.
void drop_core_process(CoreProcess&& process);

}  // namespace quorvel
