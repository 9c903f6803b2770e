#include "core_process.hpp"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "country_database.hpp"
#include "platform/files.hpp"
#include "random.hpp"
#include "private_files.hpp"

namespace quorvel {

namespace {

void delete_quietly(const std::string& path) {
    if (!path.empty()) platform::remove_file(path);
}

}  // namespace

CoreProcess::CoreProcess(platform::ChildProcess child, platform::ProcessJob job,
                         std::string config_path)
    : child_(std::move(child)), job_(std::move(job)), config_path_(std::move(config_path)) {}

CoreProcess::CoreProcess(CoreProcess&& other) noexcept
    : child_(std::move(other.child_)),
      job_(std::move(other.job_)),
      config_path_(std::exchange(other.config_path_, std::string())) {}

CoreProcess& CoreProcess::operator=(CoreProcess&& other) noexcept {
    if (this != &other) {
        release();
        child_ = std::move(other.child_);
        job_ = std::move(other.job_);
        config_path_ = std::exchange(other.config_path_, std::string());
    }
    return *this;
}

CoreProcess::~CoreProcess() { release(); }

void CoreProcess::release() {
    child_.terminate();
    child_.wait();
    delete_quietly(config_path_);
    config_path_.clear();
    // The child's handles and the job close with their owners.
}

Result<CoreProcess> spawn_core_process(const std::string& executable, const std::string& run_folder,
                                       std::string_view config_text) {
    if (auto made = create_private_runtime_dir(run_folder); !made) return fail(made.error());

    const std::filesystem::path folder(run_folder);
    const std::filesystem::path database = folder / "Country.mmdb";
    std::error_code ec;
    // A regular file there is kept whatever its content, except the database
    // of earlier releases, which the core cannot read: it is replaced in one
    // rename, so a core never sees half a file.
    if (!std::filesystem::is_regular_file(database, ec)) {
        if (auto written = write_runtime_file(database.string(), embedded_country_database()); !written) {
            return fail(written.error());
        }
    } else if (is_superseded_country_database(database.string())) {
        if (auto replaced = replace_file_atomically(database.string(), "Country-" + uuid_v4() + ".tmp",
                                                    embedded_country_database(), "无法保存运行文件");
            !replaced) {
            return fail(replaced.error());
        }
    }

    auto job = platform::ProcessJob::create();
    if (!job) return fail("Cannot create Mihomo process job: " + job.error());
    if (auto configured = job->kill_on_close(); !configured) {
        return fail("Cannot configure Mihomo process job: " + configured.error());
    }

    const std::string config_path = (folder / ("core-" + uuid_v4() + ".yaml")).string();
    if (auto written = write_runtime_file(config_path, config_text); !written) {
        // A partly written configuration still holds the controller secret and
        // proxy passwords; it is never left behind.
        if (written.error() == "无法保存运行文件") delete_quietly(config_path);
        return fail(written.error());
    }

    auto child = platform::ChildProcess::start(executable, {"-d", run_folder, "-f", config_path});
    if (!child) {
        delete_quietly(config_path);
        return fail("Cannot start Mihomo: " + child.error());
    }
    if (auto assigned = job->assign(*child); !assigned) {
        child->terminate();
        child->wait();
        delete_quietly(config_path);
        return fail("Cannot track Mihomo process: " + assigned.error());
    }
    return CoreProcess(std::move(*child), std::move(*job), config_path);
}

bool core_process_running(const CoreProcess& process) { return process.child_.running(); }

std::optional<std::uint64_t> core_working_set(const CoreProcess& process) {
    return process.child_.working_set();
}

void remove_core_config(const CoreProcess& process) { delete_quietly(process.config_path()); }

void drop_core_process(CoreProcess&& process) { CoreProcess dropped(std::move(process)); }

}  // namespace quorvel
