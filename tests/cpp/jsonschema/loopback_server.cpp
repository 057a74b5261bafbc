/*
 * Serves files from root_ over HTTP/1.0 on the loopback interface. The constructor binds port 0 so
 * the kernel picks a free port, reads that port back, and starts serve() on a background thread.
 * serve() polls in 100 ms steps so it notices stop_ set by the destructor, and it handles one
 * connection at a time. The destructor joins the thread before closing the listener, so serve()
 * never polls a closed descriptor.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

LoopbackFileServer::LoopbackFileServer(std::string root) : root_(std::move(root)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    // If socket, bind or listen fails, no thread starts and port_ stays 0, so origin() then names
    // port 0.
    return;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackFileServer::~LoopbackFileServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string LoopbackFileServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackFileServer::serve() {
  auto last = std::chrono::steady_clock::now();
  // Only accepted connections count toward kMaxRequests, and each one resets the idle timer.
  for (int served = 0; served < kMaxRequests && !stop_;) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) {
      if (std::chrono::steady_clock::now() - last > std::chrono::seconds(kIdleSeconds)) return;
      continue;
    }
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    ++served;
    last = std::chrono::steady_clock::now();
    std::string request;
    char buffer[4096];
    // Reading stops at the blank line that ends the headers, at 64 KiB, after 2 s of silence, or
    // when the peer closes. A request body is never read.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd readable{client, POLLIN, 0};
      if (::poll(&readable, 1, 2000) <= 0) break;
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    std::string status = "404 Not Found";
    std::string body;
    if (request.starts_with("GET /")) {
      // For "GET /draft/x.json HTTP/1.1", the path is "/draft/x.json". A path containing ".." gets
      // 404 and is never opened.
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      if (path.find("..") == std::string::npos) {
        std::ifstream in(root_ + path, std::ios::binary);
        if (in) {
          std::ostringstream text;
          text << in.rdbuf();
          body = text.str();
          status = "200 OK";
        }
      }
    }
    std::string response = "HTTP/1.0 " + status +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < response.size()) {
      // MSG_NOSIGNAL makes a client that has already hung up produce a send error instead of a
      // SIGPIPE that would end the test process.
      ssize_t n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(client);
  }
}
