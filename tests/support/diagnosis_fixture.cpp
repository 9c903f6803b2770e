#include "diagnosis_fixture.hpp"

#include "diagnosis.hpp"

namespace quorvel::test {

namespace {

std::string host_header(const httplib::Request& request) {
    std::string host = request.get_header_value("Host");
    return host.substr(0, host.find(':'));
}

}  // namespace

std::string host_of(const std::string& url) {
    const auto start = url.find("://") + 3;
    return url.substr(start, url.find_first_of(":/", start) - start);
}

std::vector<std::string> diagnosis_hosts() {
    const auto& endpoints = diagnosis_endpoints();
    std::vector<std::string> hosts{host_of(endpoints.ip_information), host_of(endpoints.trace)};
    for (const auto& target : endpoints.targets) hosts.push_back(host_of(target.url));
    return hosts;
}

DiagnosisFixture::DiagnosisFixture()
    : certificates_(diagnosis_hosts()),
      server_(
          [this](httplib::Server& s) {
              s.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
                  FixtureHandler handler;
                  {
                      std::lock_guard lock(mutex_);
                      ++requests_;
                      auto it = handlers_.find(host_header(request));
                      if (it != handlers_.end()) handler = it->second;
                  }
                  if (handler) {
                      handler(request, response);
                  } else {
                      response.status = 204;
                  }
              });
          },
          certificates_) {}

void DiagnosisFixture::set(const std::string& host, FixtureHandler handler) {
    std::lock_guard lock(mutex_);
    handlers_[host] = std::move(handler);
}

void DiagnosisFixture::reset() {
    std::lock_guard lock(mutex_);
    handlers_.clear();
    requests_ = 0;
}

int DiagnosisFixture::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

nlohmann::json DiagnosisFixture::hosts_map() const {
    nlohmann::json hosts = nlohmann::json::object();
    for (const auto& host : diagnosis_hosts()) hosts[host + ":443"] = "127.0.0.1:" + std::to_string(port());
    return hosts;
}

FixtureHandler answer(int status, std::string body, std::string type) {
    return [=](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        if (!body.empty()) response.set_content(body, type);
    };
}

FixtureHandler json_answer(const nlohmann::json& value) { return answer(200, value.dump(), "application/json"); }

}  // namespace quorvel::test
