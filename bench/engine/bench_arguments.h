#pragma once
// Command-line helpers the benchmark programs share.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace tessaly::bench {

// "1000,2000,4000" -> {1000, 2000, 4000}; items that are no positive number are left out.
inline std::vector<long> parse_sizes(const std::string& text) {
  std::vector<long> sizes;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (long n = std::atol(item.c_str()); n > 0) sizes.push_back(n);
  return sizes;
}

// The .docx files named on the command line: a file as it is, a folder as its .docx files (below
// it too when `recursive`) in path order.
inline std::vector<std::filesystem::path> documents_of(const std::vector<std::filesystem::path>& given,
                                                       bool recursive) {
  namespace fs = std::filesystem;
  std::vector<fs::path> documents;
  for (const auto& path : given) {
    if (!fs::is_directory(path)) {
      documents.push_back(path);
      continue;
    }
    std::vector<fs::path> found;
    auto take = [&](const fs::directory_entry& entry) {
      if (entry.is_regular_file() && entry.path().extension() == ".docx") found.push_back(entry.path());
    };
    if (recursive) {
      for (const auto& entry : fs::recursive_directory_iterator(path)) take(entry);
    } else {
      for (const auto& entry : fs::directory_iterator(path)) take(entry);
    }
    std::sort(found.begin(), found.end());
    documents.insert(documents.end(), found.begin(), found.end());
  }
  return documents;
}

}  // namespace tessaly::bench
