#include "bindings/python/borrow_word.h"

#include <mutex>
#include <vector>

namespace lumivore::bindings {
namespace {

// Records of finished threads, for reuse. Records are never freed: another thread's cycle check may
// still read one after its thread ended.
struct RecordPool {
  std::mutex mutex;
  std::vector<BorrowThread*> free;
  std::size_t made = 0;  // records ever made; `free` has room for all of them
};

RecordPool& pool() {
  static RecordPool* instance = new RecordPool();  // never destroyed: threads may end after static exit
  return *instance;
}

// The calling thread's record, returned to the pool when the thread ends.
struct ThreadRecord {
  BorrowThread* record;
  ThreadRecord() {
    RecordPool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.free.empty()) {
      // Room for the record's return is made now: the return runs in a thread's exit, where a failed
      // allocation would end the process.
      p.free.reserve(p.made + 1);
      record = new BorrowThread();
      ++p.made;
    } else {
      record = p.free.back();
      p.free.pop_back();
    }
  }
  ~ThreadRecord() {
    record->top = nullptr;
    record->waiting_for.store(nullptr);
    RecordPool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.free.push_back(record);
  }
};

}  // namespace

BorrowThread& BorrowThread::current() {
  thread_local ThreadRecord record;
  return *record.record;
}

}  // namespace lumivore::bindings
