// A loopback HTTP server for client tests, answering each request as the test's script says: a raw
// response after an optional delay, or silence (the connection is accepted and never answered, as a
// host that stalls would). Every connection has its own thread, so a silent one holds up no other;
// the server counts connections and requests by target, and stops (joining every thread) when
// destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumivore::testing {

class ScriptedHttpServer {
 public:
  struct Answer {
    std::string response;  // the bytes sent back: status line, headers and body
    std::chrono::milliseconds delay{0};
    bool silent = false;
  };
  using Script = std::function<Answer(const std::string& target)>;

  // An HTTP/1.0 response closing its connection.
  static std::string response(int status, std::string_view body = {}, std::string_view extra_headers = {}) {
    return "HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + std::string(extra_headers) + "\r\n" + std::string(body);
  }
  static Answer silence() { return Answer{{}, {}, true}; }

  explicit ScriptedHttpServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
      return;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~ScriptedHttpServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    if (listener_ >= 0) ::close(listener_);
  }
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  bool listening() const { return port_ != 0; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return accepted_.load(); }
  // The count once the acceptor has taken `expected` connections, and one poll of it later for any
  // beyond them: a connection the kernel completed waits in the backlog until the acceptor runs,
  // which a loaded machine can delay well past the client's return. Waits at most a few seconds.
  int connections_once_accepted(int expected) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (accepted_.load() < expected && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return accepted_.load();
  }
  int requests(const std::string& target) const {
    std::lock_guard lock(mutex_);
    auto found = requests_.find(target);
    return found == requests_.end() ? 0 : found->second;
  }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      ++accepted_;
      connections_.emplace_back([this, client] { serve(client); });
    }
  }

  // Waits `duration`, or less when the server stops; false when it stopped.
  bool wait(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      if (stop_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !stop_;
  }

  void serve(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && !stop_) {
      pollfd readable{client, POLLIN, 0};
      if (::poll(&readable, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t space = request.find(' ');
    const std::string target = space == std::string::npos
                                   ? std::string()
                                   : request.substr(space + 1, request.find(' ', space + 1) - space - 1);
    {
      std::lock_guard lock(mutex_);
      ++requests_[target];
    }
    const Answer answer = script_(target);
    if (answer.silent) {
      while (wait(std::chrono::milliseconds(50))) {}
    } else if (wait(answer.delay)) {
      std::size_t sent = 0;
      while (sent < answer.response.size()) {
        const ssize_t n = ::send(client, answer.response.data() + sent, answer.response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
    ::close(client);
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // touched by the acceptor only, then by the destructor
  mutable std::mutex mutex_;
  std::map<std::string, int> requests_;
};

}  // namespace lumivore::testing
