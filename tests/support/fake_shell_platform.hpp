#pragma once
// The windowing seam as a model, for the shell's logic: posted tasks wait in
// a queue until the test runs them, as the main loop would; windows stand on
// monitors at physical positions; any member can be told to fail.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell_platform.hpp"

namespace quorvel::test {

class FakeShellPlatform : public ShellPlatform {
public:
    explicit FakeShellPlatform(std::filesystem::path data) : data_(std::move(data)) {}

    void post_to_main(std::function<void()> task) override {
        std::lock_guard<std::mutex> l(m_);
        posted_.push_back(std::move(task));
        cv_.notify_all();
    }
    // Runs posted tasks until `done` holds (waiting for pool workers to post).
    void run_until(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait_for(l, std::chrono::milliseconds(5), [&] { return !posted_.empty(); });
            l.unlock();
            drain();
        }
    }
    // Runs what is queued now (emits post from the calling thread).
    void drain() {
        std::unique_lock<std::mutex> l(m_);
        while (!posted_.empty()) {
            auto task = std::move(posted_.front());
            posted_.pop_front();
            l.unlock();
            task();
            l.lock();
        }
    }
    Result<std::filesystem::path> app_data_dir() override { return data_; }
    Result<std::filesystem::path> resource_dir() override { return data_ / "resources"; }
    bool has_window(std::string_view label) override { return label == "main" || (island && label == "speed-island"); }
    Status hide_window(std::string_view label) override {
        if (auto f = failure("hide")) return *f;
        hidden.emplace_back(label);
        windows[std::string(label)].visible = false;
        return {};
    }
    Status show_window(std::string_view label) override {
        shown.emplace_back(label);
        windows[std::string(label)].visible = true;
        return {};
    }
    Result<nlohmann::json> window_query(std::string_view, std::string_view query) override {
        if (query == "title") return nlohmann::json("Tarnix网络加速");
        return fail("Command plugin:window|" + std::string(query) + " not found");
    }
    void eval_in_page(std::string_view label, const std::string& script) override {
        scripts.emplace_back(std::string(label) + ": " + script);
    }
    Status open_url(const std::string& url) override {
        opened.push_back(url);
        return {};
    }
    void exit(int code) override { exit_codes.push_back(code); }
    void create_tray(TrayView view, TrayEvents events) override {
        tray = std::move(view);
        tray_events = std::move(events);
    }
    void set_tray_menu(const std::vector<TrayMenuEntry>& entries) override {
        tray->menu = entries;
        ++menu_redraws;
    }
    void set_tray_tooltip(const TrayTooltip& tooltip) override {
        tray->tooltip = tooltip;
        ++tooltip_redraws;
    }

    // ---- the speed island ----
    struct Window {
        PhysicalPosition position;
        std::uint32_t width = 0, height = 0;  // logical
        bool visible = false;
        // Which monitor it is on, by index; none when empty or out of range.
        std::optional<std::size_t> monitor = 0;
    };

    Status create_speed_island_window() override {
        if (auto f = failure("create")) return *f;
        island = true;
        windows["speed-island"] = Window{{0, 0}, 144, 44, false, 0};
        return {};
    }
    Result<std::optional<MonitorInfo>> current_monitor(std::string_view label) override {
        if (auto f = failure("current_monitor")) return fail(f->error());
        const Window& w = windows[std::string(label)];
        if (!w.monitor || *w.monitor >= monitors.size()) return std::optional<MonitorInfo>{};
        return std::optional<MonitorInfo>{monitors[*w.monitor]};
    }
    Result<std::vector<MonitorInfo>> available_monitors() override {
        if (auto f = failure("available_monitors")) return fail(f->error());
        return monitors;
    }
    Result<std::optional<MonitorInfo>> primary_monitor() override {
        if (auto f = failure("primary_monitor")) return fail(f->error());
        if (!primary || *primary >= monitors.size()) return std::optional<MonitorInfo>{};
        return std::optional<MonitorInfo>{monitors[*primary]};
    }
    Result<PhysicalPosition> outer_position(std::string_view label) override {
        if (auto f = failure("outer_position")) return fail(f->error());
        return windows[std::string(label)].position;
    }
    Status set_outer_position(std::string_view label, PhysicalPosition position) override {
        if (auto f = failure("move")) return *f;
        windows[std::string(label)].position = position;
        calls.push_back("move " + std::to_string(position.x) + "," + std::to_string(position.y));
        return {};
    }
    Result<PhysicalSize> inner_size(std::string_view label) override {
        if (auto f = failure("inner_size")) return fail(f->error());
        const Window& w = windows[std::string(label)];
        double s = scale_of(w);
        return PhysicalSize{static_cast<std::uint32_t>(w.width * s), static_cast<std::uint32_t>(w.height * s)};
    }
    Result<double> scale_factor(std::string_view label) override {
        if (auto f = failure("scale_factor")) return fail(f->error());
        return scale_of(windows[std::string(label)]);
    }
    Status set_fixed_inner_size(std::string_view label, std::uint32_t width, std::uint32_t height) override {
        if (auto f = failure("size")) return *f;
        windows[std::string(label)].width = width;
        windows[std::string(label)].height = height;
        calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
        return {};
    }
    Status show_without_focus(std::string_view label) override {
        if (auto f = failure("show")) return *f;
        windows[std::string(label)].visible = true;
        calls.emplace_back("show");
        return {};
    }
    Status start_dragging(std::string_view label) override {
        calls.push_back("drag " + std::string(label));
        return {};
    }

    bool island = false;
    std::vector<std::string> hidden, shown, scripts, opened;
    std::vector<int> exit_codes;
    std::optional<TrayView> tray;
    TrayEvents tray_events;
    int menu_redraws = 0;
    int tooltip_redraws = 0;

    std::vector<MonitorInfo> monitors{{0, 0, 1920, 1080, 1.0}};
    std::optional<std::size_t> primary = 0;
    std::map<std::string, Window, std::less<>> windows{{"main", Window{{100, 100}, 1100, 720, true, 0}}};
    // Members by name ("create", "move", "size", "show", "hide",
    // "current_monitor", ...) that fail with the text given.
    std::map<std::string, std::string, std::less<>> failing;
    // The island's window operations in order ("move x,y", "size WxH", "show").
    std::vector<std::string> calls;

private:
    std::optional<Status> failure(std::string_view member) const {
        auto it = failing.find(member);
        if (it == failing.end()) return std::nullopt;
        return Status(fail(it->second));
    }
    double scale_of(const Window& w) const {
        return w.monitor && *w.monitor < monitors.size() ? monitors[*w.monitor].scale : 1.0;
    }

    std::filesystem::path data_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace quorvel::test
