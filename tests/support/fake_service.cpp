#include "fake_service.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <thread>

namespace quorvel::test {
namespace {

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// httplib adds these to the request's header map itself.
bool added_by_httplib(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

std::optional<std::string> ArrivedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (same_name(n, name)) return v;
    }
    return std::nullopt;
}

FakeService::FakeService(Scheme scheme) : server_([this](httplib::Server& s) { routes(s); }, scheme) {}

std::string FakeService::named_origin() const {
    return std::string("https://") + kServiceName + ":" + std::to_string(port());
}

std::string FakeService::connect_to() const {
    return std::string(kServiceName) + ":" + std::to_string(port()) + ":127.0.0.1:" + std::to_string(port());
}

void FakeService::set_policy(ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    policy_ = std::move(answer);
}

void FakeService::set_policy(int status, std::string body) { set_policy(ScriptedAnswer{status, {}, std::move(body)}); }

void FakeService::set_health(ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    health_ = std::move(answer);
}

void FakeService::set_answer(ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<ArrivedRequest> FakeService::arrived(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<ArrivedRequest> out;
    for (std::size_t i = 0; i < arrived_.size(); ++i) {
        if (arrived_paths_[i] == path) out.push_back(arrived_[i]);
    }
    return out;
}

ArrivedRequest FakeService::last(const std::string& path) const {
    auto all = arrived(path);
    if (all.empty()) throw std::runtime_error("nothing arrived at " + path);
    return all.back();
}

void FakeService::record(const httplib::Request& req) {
    ArrivedRequest r;
    r.method = req.method;
    r.target = req.target;
    for (const auto& [name, value] : req.headers) {
        if (!added_by_httplib(name)) r.headers.emplace_back(name, value);
    }
    r.body = req.body;
    std::lock_guard lock(mutex_);
    arrived_.push_back(std::move(r));
    arrived_paths_.push_back(req.path);
}

void FakeService::answer(const ScriptedAnswer& answer, httplib::Response& res) const {
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.headers.emplace(name, value);
    res.set_content(answer.body, answer.content_type);
}

void FakeService::routes(httplib::Server& server) {
    auto scripted = [this](ScriptedAnswer FakeService::*which) {
        return [this, which](const httplib::Request& req, httplib::Response& res) {
            record(req);
            ScriptedAnswer copy;
            {
                std::lock_guard lock(mutex_);
                copy = this->*which;
            }
            answer(copy, res);
        };
    };
    server.Get("/_proxy/app-transport", scripted(&FakeService::policy_));
    server.Get("/health", scripted(&FakeService::health_));
    // The echo answers with the request's body and tells the method and
    // target in headers; the recorded request shows the rest.
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.status = 200;
        res.set_header("x-echo-method", req.method);
        res.set_header("x-echo-target", req.target);
        res.set_content(req.body, "application/octet-stream");
    };
    const std::string echo_path = "/echo.*";
    server.Get(echo_path, echo);
    server.Post(echo_path, echo);
    server.Put(echo_path, echo);
    server.Patch(echo_path, echo);
    server.Delete(echo_path, echo);
    server.Options(echo_path, echo);
    const std::string answer_path = "/answer.*";
    server.Get(answer_path, scripted(&FakeService::answer_));
    server.Post(answer_path, scripted(&FakeService::answer_));
}

}  // namespace quorvel::test
