#include "reports/report_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace lumivore::openapi {
namespace {

using namespace reports;

namespace fs = std::filesystem;
using Stage = ReportFileError::Stage;

class ReportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("report_file_test." + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  static void put(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  static std::string get(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The names in the directory: no temporary file may stay behind.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path dir_;
};

TEST_F(ReportFile, CreatesAndReplacesWhole) {
  EXPECT_TRUE(write_report_file(path("r.json"), "new").ok());
  EXPECT_EQ(get(path("r.json")), "new");
  put(path("old.md"), std::string(100000, 'x'));
  ::chmod(path("old.md").c_str(), 0640);
  EXPECT_TRUE(write_report_file(path("old.md"), "short").ok());
  EXPECT_EQ(get(path("old.md")), "short");
  struct stat st;
  ASSERT_EQ(::stat(path("old.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // a replaced file keeps its permissions
  // A symbolic link stays a link; the file it names is replaced.
  fs::create_symlink("old.md", path("link.md"));
  EXPECT_TRUE(write_report_file(path("link.md"), "through").ok());
  EXPECT_TRUE(fs::is_symlink(path("link.md")));
  EXPECT_EQ(get(path("old.md")), "through");
  EXPECT_EQ(names(), (std::vector<std::string>{"link.md", "old.md", "r.json"}));
}

TEST_F(ReportFile, TargetsThatCannotBeCreated) {
  const ReportFileResult missing = write_report_file(path("no/such/dir/r.json"), "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().stage, Stage::create);
  EXPECT_EQ(missing.error().error, ENOENT);
  fs::create_directory(path("adir"));
  const ReportFileResult directory = write_report_file(path("adir"), "x");
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().stage, Stage::create);
  EXPECT_TRUE(fs::is_directory(path("adir")));
  EXPECT_EQ(names(), std::vector<std::string>{"adir"});
  // A file of a directory that takes no new files, and cannot be written: the error is the one a
  // plain open and write gives, not the temporary file's (ENOENT, for a file that is there).
  if (!fs::exists("/proc/version")) GTEST_SKIP() << "no /proc/version";
  const int fd = ::open("/proc/version", O_WRONLY | O_CLOEXEC);
  const int plain = fd < 0 ? errno : ::write(fd, "x", 1) < 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  const ReportFileResult proc = write_report_file("/proc/version", "x");
  ASSERT_FALSE(proc.ok());
  EXPECT_EQ(proc.error().error, plain);
  EXPECT_EQ(proc.error().stage, fd < 0 ? Stage::create : Stage::flush);
}

// A full disk, as a file size limit: the write fails part-way, and the previous report stays whole.
TEST_F(ReportFile, AFailedWriteLeavesThePreviousFile) {
  put(path("r.json"), "previous report");
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const ReportFileResult big = write_report_file(path("r.json"), std::string(20000, 'b'));
  const ReportFileResult short_one = write_report_file(path("r.json"), std::string(5000, 's'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().stage, Stage::write);  // 8192 bytes or more
  EXPECT_EQ(big.error().error, EFBIG);
  ASSERT_FALSE(short_one.ok());
  EXPECT_EQ(short_one.error().stage, Stage::flush);
  EXPECT_EQ(get(path("r.json")), "previous report");
  EXPECT_EQ(names(), std::vector<std::string>{"r.json"});
}

// A directory the process may not write to, holding a writable file: the file is written in place
// (a root process writes anywhere, so this runs for other users only; RenamesThatCannotWork covers
// the same fallback for root).
TEST_F(ReportFile, AReadOnlyDirectoryWritesTheFileInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  put(path("r.json"), "previous report");
  ::chmod(dir_.c_str(), 0555);
  const ReportFileResult failure = write_report_file(path("r.json"), "new");
  ::chmod(dir_.c_str(), 0755);
  EXPECT_TRUE(failure.ok());
  EXPECT_EQ(get(path("r.json")), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"r.json"});
}

// A file open() may not write to is refused as open() refuses it, though the directory would let a
// rename replace it; whom open() lets write it (root) gets it replaced. Root runs both: an
// unprivileged user in a child process.
TEST_F(ReportFile, ReadOnlyFilesAreTreatedAsOpenTreatsThem) {
  ::chmod(dir_.c_str(), 0777);
  std::vector<uid_t> users{::geteuid()};
  if (::geteuid() == 0) users.push_back(65534);
  for (const uid_t user : users) {
    const std::string file = path(("r" + std::to_string(user) + ".json").c_str());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (user != ::geteuid() && (::setgid(65534) != 0 || ::setuid(user) != 0)) ::_exit(90);
      put(file, "previous report");
      ::chmod(file.c_str(), 0444);
      const int opened = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
      const int expected = opened < 0 ? errno : 0;
      if (opened >= 0) ::close(opened);
      const ReportFileResult saved = write_report_file(file, "new");
      const int got = saved.ok() ? 0 : saved.error().stage == Stage::create ? saved.error().error : -1;
      if (got != expected) ::_exit(91);
      if (get(file) != (expected == 0 ? "new" : "previous report")) ::_exit(92);
      ::_exit(expected);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 90) GTEST_SKIP() << "cannot become user " << user;
    EXPECT_EQ(WEXITSTATUS(status), user == 0 ? 0 : EACCES) << "user " << user;
  }
  EXPECT_EQ(names().size(), users.size());  // no temporary file left
}

// The renames a save asked for, and the error the next one fails with (0: it works).
std::vector<std::pair<std::string, std::string>> renames;
int rename_error = 0;
int fake_rename(const char* from, const char* to) {
  renames.emplace_back(from, to);
  if (rename_error == 0) return ::rename(from, to);
  errno = rename_error;
  return -1;
}

// A file mounted over the target (EBUSY) or on another device (EXDEV) cannot be renamed over: it is
// written in place, keeping its inode. Other rename failures stay failures.
TEST_F(ReportFile, RenamesThatCannotWork) {
  for (const int error : {EBUSY, EXDEV}) {
    put(path("r.json"), "previous report");
    struct stat before;
    ASSERT_EQ(::stat(path("r.json").c_str(), &before), 0);
    rename_error = error;
    renames.clear();
    EXPECT_TRUE(write_report_file(path("r.json"), "new", &fake_rename).ok());
    EXPECT_EQ(renames.size(), 1u);
    EXPECT_EQ(get(path("r.json")), "new");
    struct stat after;
    ASSERT_EQ(::stat(path("r.json").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(names(), std::vector<std::string>{"r.json"});
  }
  rename_error = EISDIR;
  const ReportFileResult failure = write_report_file(path("r.json"), "newer", &fake_rename);
  rename_error = 0;
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(failure.error().stage, Stage::create);
  EXPECT_EQ(failure.error().error, EISDIR);
  EXPECT_EQ(get(path("r.json")), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"r.json"});
}

// A file with other hard links is written in place, so every name sees the new report.
TEST_F(ReportFile, HardLinksAreKept) {
  put(path("r.json"), "previous report");
  fs::create_hard_link(path("r.json"), path("copy.json"));
  renames.clear();
  EXPECT_TRUE(write_report_file(path("r.json"), "new", &fake_rename).ok());
  EXPECT_TRUE(renames.empty());
  EXPECT_EQ(get(path("copy.json")), "new");
  EXPECT_EQ(fs::hard_link_count(path("r.json")), 2u);
  EXPECT_EQ(names(), (std::vector<std::string>{"copy.json", "r.json"}));
}

// A chain of links into another directory: the temporary file is made beside the file at its end,
// and the links stay; a dangling link gets its file created.
TEST_F(ReportFile, SymbolicLinksKeepTheirTargets) {
  fs::create_directory(path("real"));
  put(path("real/r.json"), "previous report");
  fs::create_symlink("real/r.json", path("first"));
  fs::create_symlink(path("first"), path("second"));  // absolute
  renames.clear();
  EXPECT_TRUE(write_report_file(path("second"), "new", &fake_rename).ok());
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].second, path("real/r.json"));
  EXPECT_EQ(fs::path(renames[0].first).parent_path(), fs::path(path("real")));
  EXPECT_TRUE(fs::is_symlink(path("first")));
  EXPECT_TRUE(fs::is_symlink(path("second")));
  EXPECT_EQ(get(path("real/r.json")), "new");

  fs::create_symlink("real/missing.json", path("dangling"));
  EXPECT_TRUE(write_report_file(path("dangling"), "created").ok());
  EXPECT_TRUE(fs::is_symlink(path("dangling")));
  EXPECT_EQ(get(path("real/missing.json")), "created");
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "first", "real", "second"}));
  std::vector<std::string> real;
  for (const auto& entry : fs::directory_iterator(path("real"))) real.push_back(entry.path().filename().string());
  std::sort(real.begin(), real.end());
  EXPECT_EQ(real, (std::vector<std::string>{"missing.json", "r.json"}));
}

// A replaced file keeps its owner (root can give it away; others cannot own another's file).
TEST_F(ReportFile, ReplacedFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  put(path("r.json"), "previous report");
  ASSERT_EQ(::chown(path("r.json").c_str(), 4321, 4322), 0);
  EXPECT_TRUE(write_report_file(path("r.json"), "new").ok());
  struct stat st;
  ASSERT_EQ(::stat(path("r.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(get(path("r.json")), "new");
}

// A save killed between writing its temporary file and renaming it leaves the file behind; the next
// save of the same report removes it.
TEST_F(ReportFile, TheNextSaveRemovesATemporaryFileLeftByAKilledOne) {
  put(path("r.json"), "previous report");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)write_report_file(path("r.json"), "never renamed", [](const char*, const char*) -> int { ::_exit(0); });
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(names().size(), 2u);  // the report and the left temporary file
  EXPECT_EQ(get(path("r.json")), "previous report");
  EXPECT_TRUE(write_report_file(path("r.json"), "new").ok());
  EXPECT_EQ(get(path("r.json")), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"r.json"});
}

// Threads saving one report take turns on its temporary file: every save succeeds, the file holds
// one of them whole, and nothing is left beside it.
TEST_F(ReportFile, ConcurrentSavesOfOneReport) {
  constexpr int kThreads = 6;
  constexpr int kSaves = 15;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string content(1000 + t, static_cast<char>('a' + t));
      for (int i = 0; i < kSaves; ++i) {
        if (!write_report_file(path("r.json"), content).ok()) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  const std::string last = get(path("r.json"));
  ASSERT_GE(last.size(), 1000u);
  EXPECT_EQ(last, std::string(last.size(), static_cast<char>('a' + (last.size() - 1000))));
  EXPECT_EQ(names(), std::vector<std::string>{"r.json"});
}

// Nothing under the temporary name makes a save wait for ever: a lock another open file holds (as
// another process would) ends the wait at its bound or when the caller asks, and anything but a
// regular file there is refused without waiting on it. The report stays as it was.
TEST_F(ReportFile, NothingUnderTheTemporaryNameMakesASaveWaitForEver) {
  using Obstacle = ReportFileError::Obstacle;
  put(path("r.json"), "previous report");
  const std::string temp = path(".r.json.lumivore-tmp");
  put(temp, "");
  const int holder = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ReportFileOptions bounded;
  bounded.lock_wait = std::chrono::milliseconds(50);
  const ReportFileResult locked = write_report_file(path("r.json"), "new", bounded);
  ReportFileOptions asked;
  int questions = 0;
  asked.interrupted = [&] { return ++questions == 3; };
  const ReportFileResult interrupted = write_report_file(path("r.json"), "new", asked);
  ::close(holder);
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().obstacle, Obstacle::locked);
  EXPECT_EQ(locked.error().temporary, temp);
  ASSERT_FALSE(interrupted.ok());
  EXPECT_EQ(interrupted.error().obstacle, Obstacle::interrupted);
  EXPECT_EQ(questions, 3);

  const std::pair<const char*, std::function<void()>> others[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); }},
      {"link", [&] { fs::create_symlink("r.json", temp); }},
      {"dangling link", [&] { fs::create_symlink("missing", temp); }},
      {"directory", [&] { fs::create_directory(temp); }},
  };
  for (const auto& [name, make] : others) {
    fs::remove(temp);
    make();
    const ReportFileResult refused = write_report_file(path("r.json"), "new", bounded);
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error().obstacle, Obstacle::not_regular) << name;
    EXPECT_EQ(get(path("r.json")), "previous report") << name;
  }
  fs::remove(temp);
  EXPECT_TRUE(write_report_file(path("r.json"), "new").ok());
  EXPECT_EQ(names(), std::vector<std::string>{"r.json"});
}

// A device cannot be replaced by a file; it is written in place.
TEST_F(ReportFile, DevicesAreWrittenInPlace) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const ReportFileResult big = write_report_file("/dev/full", std::string(9000, 'x'));
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().stage, Stage::write);
  EXPECT_EQ(big.error().error, ENOSPC);
  const ReportFileResult short_one = write_report_file("/dev/full", "x");
  ASSERT_FALSE(short_one.ok());
  EXPECT_EQ(short_one.error().stage, Stage::flush);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

}  // namespace
}  // namespace lumivore::openapi
