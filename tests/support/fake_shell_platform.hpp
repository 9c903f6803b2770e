#pragma once
// The windowing seam as a model, for the shell's logic: posted tasks wait in
// a queue until the test runs them, as the main loop would; what the shell
// asks of windows, pages and the tray is recorded.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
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
        hidden.emplace_back(label);
        return {};
    }
    Status show_window(std::string_view label) override {
        shown.emplace_back(label);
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

    bool island = false;
    std::vector<std::string> hidden, shown, scripts, opened;
    std::vector<int> exit_codes;
    std::optional<TrayView> tray;
    TrayEvents tray_events;
    int menu_redraws = 0;
    int tooltip_redraws = 0;

private:
    std::filesystem::path data_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace quorvel::test
