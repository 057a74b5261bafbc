// A limit for tests whose input would make a naive algorithm run for hours (exponential
// backtracking, re-scanning per step): while a HangGuard is in scope, a watchdog thread waits for the
// scope to end and, should it still run after kHangGuard, names the test and aborts the program. A
// blow-up fails at once instead of at CTest's time-out, also when the program runs outside CTest. The
// limit lies far above any normal run (2 cores under the sanitizers included); it asserts nothing
// about speed, which bench/ measures.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace lumivore::testing {

inline constexpr std::chrono::seconds kHangGuard{120};

class HangGuard {
 public:
  HangGuard() : watchdog_([this, name = current_test_name()] { watch(name); }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    watchdog_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  static std::string current_test_name() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : "(no test)";
  }

  void watch(const std::string& name) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ended_.wait_for(lock, kHangGuard, [this] { return done_; })) return;
    std::fprintf(stderr, "%s: still running after the hang guard's %lld s\n", name.c_str(),
                 static_cast<long long>(kHangGuard.count()));
    std::abort();
  }

  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watchdog_;  // last: starts once the members it uses exist
};

}  // namespace lumivore::testing
