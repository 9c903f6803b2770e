#include "fake_controller.hpp"

#include <chrono>
#include <stdexcept>

namespace quorvel::test {

FakeController::FakeController() {
    auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back({request.method, request.target, request.get_header_value("authorization"),
                                 request.get_header_value("Content-Type"), request.body});
            handler = handler_;
        }
        if (handler) {
            handler(request, response);
        } else {
            response.status = 404;
        }
    };
    server_.Get(".*", serve);
    server_.Put(".*", serve);
    server_.Patch(".*", serve);
    server_.Delete(".*", serve);
    server_.Post(".*", serve);
    int port = server_.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("fake controller cannot listen");
    port_ = static_cast<std::uint16_t>(port);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing to a server whose loop has not begun yet.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeController::~FakeController() {
    server_.stop();
    thread_.join();
}

void FakeController::on_request(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void FakeController::answer(int status, const std::string& body) {
    on_request([status, body](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        if (!body.empty()) response.set_content(body, "application/json");
    });
}

std::vector<RecordedRequest> FakeController::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

}  // namespace quorvel::test
