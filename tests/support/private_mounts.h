#pragma once
// Disks that refuse writing, for tests: the test program runs itself again in a mount namespace
// of its own (unshare), where the test may mount a small tmpfs (a disk that fills up) or make a
// folder read-only even for root. Nothing of it reaches the machine's own mounts.
//
//   TEST(Suite, Name) {
//     if (!testing::in_private_mounts()) return testing::expect_passes_in_private_mounts();
//     testing::mount_small_disk(folder, 256);  // ... the test itself
//   }
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tessaly::testing {

inline constexpr const char* PRIVATE_MOUNTS_VARIABLE = "TESSALY_PRIVATE_MOUNTS";

// Whether this run is the inner one, inside its own mount namespace.
inline bool in_private_mounts() {
  const char* value = std::getenv(PRIVATE_MOUNTS_VARIABLE);
  return value != nullptr && std::string(value) == "1";
}

// Runs the current test again inside a mount namespace and expects it to pass there (exit code 0:
// its checks held and no sanitizer spoke); skips where the machine gives no mount namespace.
inline void expect_passes_in_private_mounts() {
  if (std::system("unshare -rm --propagation private true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no mount namespace can be made here (unshare -rm refused)";
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path output =
      std::filesystem::temp_directory_path() / ("tessaly_private_mounts_" + std::to_string(::getpid()) + ".log");
  const std::string command = std::string(PRIVATE_MOUNTS_VARIABLE) + "=1 unshare -rm --propagation private '" +
                              program.string() + "' --gtest_filter='" + name + "' >'" + output.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  std::error_code ignored;
  std::filesystem::remove(output, ignored);
  ASSERT_TRUE(WIFEXITED(status)) << text.str();
  EXPECT_EQ(WEXITSTATUS(status), 0) << text.str();
  EXPECT_NE(text.str().find("[  PASSED  ] 1 test"), std::string::npos) << text.str();
}

// Mounts a tmpfs of `kib` KiB at `folder` (made when missing): a disk that is soon full.
inline void mount_small_disk(const std::filesystem::path& folder, int kib) {
  std::filesystem::create_directories(folder);
  const std::string options = "size=" + std::to_string(kib) + "k,mode=0700";
  ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
}

// Fills the disk of `folder` to its last byte.
inline void fill_disk(const std::filesystem::path& folder) {
  std::ofstream filler(folder / "filler.bin", std::ios::binary);
  const std::string block(4096, 'x');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
  }
  filler.close();
  // A byte-sized tail may still fit after the last whole block.
  std::ofstream tail(folder / "filler_tail.bin", std::ios::binary);
  while (tail.put('x')) tail.flush();
}

// Makes `folder` (with what it holds) read-only, for root too: a read-only bind mount over it.
inline void make_read_only(const std::filesystem::path& folder) {
  ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
}

}  // namespace tessaly::testing
