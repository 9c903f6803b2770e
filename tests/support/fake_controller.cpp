#include "fake_controller.hpp"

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
    server_ = std::make_unique<TestServer>(
        [&serve](httplib::Server& server) {
            server.Get(".*", serve);
            server.Put(".*", serve);
            server.Patch(".*", serve);
            server.Delete(".*", serve);
            server.Post(".*", serve);
        },
        Scheme::Http);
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
