/*
 * Tests read_regular_file in a per-process temporary directory. A regular file within the byte cap
 * is read whole. A FIFO, a device, a directory, an oversize file and a missing path each fail with
 * their own kind and a message naming the path. byte_size_text is checked to use a binary unit
 * only for exact multiples.
 */
#include "core/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace lumivore {
namespace {

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() / ("lumivore_regular_file_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(RegularFileTest, ReadsARegularFileWithinTheCap) {
  std::ofstream(path("a.json")) << "{\"a\": 1}";
  // The cap of 8 equals the file's length, so a size equal to the cap is accepted.
  FileReadResult read = read_regular_file(path("a.json"), 8);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), "{\"a\": 1}");
}

// What would block forever or never end is refused before a byte is read, with the path in the text.
TEST_F(RegularFileTest, RefusesWhatIsNotARegularFileOfBoundedSize) {
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  std::ofstream(path("nine")) << "123456789";
  const struct {
    std::string path;
    std::size_t cap;
    FileReadError::Kind kind;
    std::string message;
  } cases[] = {
      {path("pipe"), 64, FileReadError::Kind::not_regular, "not a regular file: " + path("pipe")},
      {"/dev/zero", 64, FileReadError::Kind::not_regular, "not a regular file: /dev/zero"},
      {dir_.string(), 64, FileReadError::Kind::not_regular, "Is a directory: " + dir_.string()},
      {path("nine"), 8, FileReadError::Kind::too_large, "file larger than 8 bytes: " + path("nine")},
      {path("missing"), 64, FileReadError::Kind::open_failed, "No such file or directory: " + path("missing")},
  };
  for (const auto& c : cases) {
    FileReadResult read = read_regular_file(c.path, c.cap);
    ASSERT_TRUE(!read.ok()) << c.path;
    const FileReadError& error = read.error();
    EXPECT_EQ(error.kind, c.kind) << c.path;
    EXPECT_EQ(error.message, c.message);
    // In these cases, not_found() holds only for open failures.
    EXPECT_EQ(error.not_found(), c.kind == FileReadError::Kind::open_failed) << c.path;
  }
}

TEST(ByteSizeText, WholeUnitsOnly) {
  EXPECT_EQ(byte_size_text(std::size_t{64} << 20), "64 MiB");
  EXPECT_EQ(byte_size_text(std::size_t{32} << 20), "32 MiB");
  // 1536 is not a whole number of KiB, so it stays in bytes, while 2048 is exactly 2 KiB.
  EXPECT_EQ(byte_size_text(1536), "1536 bytes");
  EXPECT_EQ(byte_size_text(2048), "2 KiB");
}

}  // namespace
}  // namespace lumivore
