#include "reports/report_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumivore::openapi {
namespace {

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
  EXPECT_EQ(write_report_file(path("r.json"), "new"), std::nullopt);
  EXPECT_EQ(get(path("r.json")), "new");
  put(path("old.md"), std::string(100000, 'x'));
  ::chmod(path("old.md").c_str(), 0640);
  EXPECT_EQ(write_report_file(path("old.md"), "short"), std::nullopt);
  EXPECT_EQ(get(path("old.md")), "short");
  struct stat st;
  ASSERT_EQ(::stat(path("old.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // a replaced file keeps its permissions
  // A symbolic link stays a link; the file it names is replaced.
  fs::create_symlink("old.md", path("link.md"));
  EXPECT_EQ(write_report_file(path("link.md"), "through"), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(path("link.md")));
  EXPECT_EQ(get(path("old.md")), "through");
  EXPECT_EQ(names(), (std::vector<std::string>{"link.md", "old.md", "r.json"}));
}

TEST_F(ReportFile, TargetsThatCannotBeCreated) {
  const std::optional<ReportFileError> missing = write_report_file(path("no/such/dir/r.json"), "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->stage, Stage::create);
  EXPECT_EQ(missing->error, ENOENT);
  fs::create_directory(path("adir"));
  const std::optional<ReportFileError> directory = write_report_file(path("adir"), "x");
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->stage, Stage::create);
  EXPECT_TRUE(fs::is_directory(path("adir")));
  EXPECT_EQ(names(), std::vector<std::string>{"adir"});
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
  const std::optional<ReportFileError> big = write_report_file(path("r.json"), std::string(20000, 'b'));
  const std::optional<ReportFileError> short_one = write_report_file(path("r.json"), std::string(5000, 's'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_TRUE(big);
  EXPECT_EQ(big->stage, Stage::write);  // 8192 bytes or more
  EXPECT_EQ(big->error, EFBIG);
  ASSERT_TRUE(short_one);
  EXPECT_EQ(short_one->stage, Stage::flush);
  EXPECT_EQ(get(path("r.json")), "previous report");
  EXPECT_EQ(names(), std::vector<std::string>{"r.json"});
}

// A directory the process may not write to (a root process may write anywhere).
TEST_F(ReportFile, AReadOnlyDirectoryLeavesThePreviousFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  put(path("r.json"), "previous report");
  ::chmod(dir_.c_str(), 0555);
  const std::optional<ReportFileError> failure = write_report_file(path("r.json"), "new");
  ::chmod(dir_.c_str(), 0755);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->stage, Stage::create);
  EXPECT_EQ(get(path("r.json")), "previous report");
}

// A device cannot be replaced by a file; it is written in place.
TEST_F(ReportFile, DevicesAreWrittenInPlace) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::optional<ReportFileError> big = write_report_file("/dev/full", std::string(9000, 'x'));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->stage, Stage::write);
  EXPECT_EQ(big->error, ENOSPC);
  const std::optional<ReportFileError> short_one = write_report_file("/dev/full", "x");
  ASSERT_TRUE(short_one);
  EXPECT_EQ(short_one->stage, Stage::flush);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

}  // namespace
}  // namespace lumivore::openapi
