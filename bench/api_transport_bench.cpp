// Relaying an 8 MiB body through the API transport against a direct libcurl
// request of the same body to the same loopback echo server. Prints the
// ratio of the two (the budget is 1.1).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api_transport.hpp"
#include "private_files.hpp"

namespace {

constexpr std::size_t kBodySize = 8 * 1024 * 1024;

// A keep-alive HTTP/1.1 echo server on 127.0.0.1: each request's body comes
// back as the answer's body. Enough of HTTP for the two clients measured.
class EchoServer {
public:
    EchoServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~EchoServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        for (auto& t : connections_) t.join();
    }
    std::uint16_t port() const { return port_; }

private:
    void accept_loop() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            connections_.emplace_back([fd] { serve(fd); });
        }
    }
    static void serve(int fd) {
        std::string buffer;
        std::vector<char> chunk(1 << 16);
        for (;;) {
            std::size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
                if (n <= 0) return ::close(fd), void();
                buffer.append(chunk.data(), static_cast<std::size_t>(n));
            }
            std::size_t length = 0;
            const std::string head = buffer.substr(0, end);
            for (const char* name : {"Content-Length: ", "content-length: "}) {
                if (auto at = head.find(name); at != std::string::npos) length = std::stoul(head.substr(at + 16));
            }
            buffer.erase(0, end + 4);
            while (buffer.size() < length) {
                const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
                if (n <= 0) return ::close(fd), void();
                buffer.append(chunk.data(), static_cast<std::size_t>(n));
            }
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                       std::to_string(length) + "\r\n\r\n";
            if (!send_all(fd, answer.data(), answer.size()) || !send_all(fd, buffer.data(), length)) {
                return ::close(fd), void();
            }
            buffer.erase(0, length);
        }
    }
    static bool send_all(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

EchoServer& server() {
    static EchoServer instance;
    return instance;
}

const std::string& body() {
    static const std::string text = [] {
        std::string out(kBodySize, '\0');
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(i * 131 + 7);
        return out;
    }();
    return text;
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The reference: one reused easy handle, no proxy, the same body out and back.
void BM_DirectLibcurl(benchmark::State& state) {
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(server().port()) + "/echo";
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (auto _ : state) {
        std::string answer;
        answer.reserve(kBodySize);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body().size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body().data());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        if (curl_easy_perform(curl) != CURLE_OK || answer.size() != kBodySize) state.SkipWithError("direct request failed");
        benchmark::DoNotOptimize(answer);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize * 2));
}

void BM_ApiTransportRelay(benchmark::State& state) {
    char folder_template[] = "/tmp/quorvel-bench-XXXXXX";
    const std::string folder = ::mkdtemp(folder_template);
    quorvel::SharedTransport transport("/nonexistent/core", folder + "/api-transport");
    const std::string origin = "http://127.0.0.1:" + std::to_string(server().port());
    (*transport.lock())->configure(origin, "token");
    const std::map<std::string, std::string> headers = {{"content-type", "application/octet-stream"}};
    for (auto _ : state) {
        auto route = (*transport.lock())->choose_route("/echo");
        auto answer = quorvel::ApiTransport::relay(*route, "POST", headers, body());
        if (!answer || answer->body.size() != kBodySize) state.SkipWithError("relay failed");
        benchmark::DoNotOptimize(answer);
    }
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize * 2));
}

BENCHMARK(BM_DirectLibcurl)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ApiTransportRelay)->Unit(benchmark::kMillisecond)->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto direct = times_.find("BM_DirectLibcurl/min_time:1.000");
        const auto relay = times_.find("BM_ApiTransportRelay/min_time:1.000");
        if (direct != times_.end() && relay != times_.end() && direct->second > 0) {
            std::printf("relay / direct libcurl: %.3f (budget 1.1)\n", relay->second / direct->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
