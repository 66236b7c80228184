#pragma once
// What the start-up tests share: a private runtime folder (and per-user folders) for every test,
// so that no real instance and no other test is ever reached, and a way to run a blocking client
// while this thread's event loop serves.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <utility>
#include <vector>

#include "support/docx_builder.h"

namespace tessaly::testing {

template <typename Result>
Result while_serving(std::function<Result()> client) {
  std::future<Result> answer = std::async(std::launch::async, std::move(client));
  while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return answer.get();
}

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::permissions(temp_.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "VLM_DOCUMENTS_DIR"}) {
      qputenv(name, QByteArray::fromStdString((temp_ / name).string()));
    }
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
      saved_.emplace_back(name, qgetenv(name));
      qputenv(name, QByteArray::fromStdString(temp_.path().string()));
    }
  }
  // The temporary folder goes with the test: the variables that point into it go back first.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value.isEmpty()) {
        qunsetenv(name);
      } else {
        qputenv(name, value);
      }
    }
  }

  TempDir temp_;

 private:
  std::vector<std::pair<const char*, QByteArray>> saved_;
};

}  // namespace tessaly::testing
