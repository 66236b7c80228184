#pragma once
// Names of the cases a long corpus test is split into (testing::corpus_shard): "Shard3".
#include <gtest/gtest.h>

#include <string>

namespace tessaly::testing {

inline std::string shard_name(const ::testing::TestParamInfo<int>& info) {
  return "Shard" + std::to_string(info.param);
}

}  // namespace tessaly::testing
