// A tiny HTTP/1.0 file server on 127.0.0.1 for tests: serves the files below one directory to GET
// requests, answers 404 for anything else. It listens on an ephemeral port, handles one connection at
// a time, closes every connection after its response, and stops when destroyed or after
// kMaxRequests requests or kIdleSeconds without a request, whichever comes first.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class LoopbackFileServer {
 public:
  static constexpr int kMaxRequests = 2000;
  static constexpr int kIdleSeconds = 120;

  explicit LoopbackFileServer(std::string root);
  ~LoopbackFileServer();
  LoopbackFileServer(const LoopbackFileServer&) = delete;
  LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;

 private:
  void serve();

  std::string root_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
