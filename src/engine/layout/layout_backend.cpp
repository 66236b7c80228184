/*
 * Looks up answers in a finished layout and holds the process-wide default backend, read and
 * replaced under one mutex.
 */
#include "engine/layout/layout_backend.h"

#include <mutex>

#include "engine/layout/libreoffice_backend.h"

namespace tessaly::layout {

std::optional<int> LayoutResult::bookmark_page(const std::string& name) const {
  auto it = bookmark_pages.find(name);
  if (it == bookmark_pages.end() || it->second < 1) return std::nullopt;
  return it->second;
}

std::vector<TextLine> lines_between_bands(const LaidOutPage& page, double top_band, double bottom_band) {
  std::vector<TextLine> lines;
  // Coordinates grow downwards: on a page 842 points high, a bottom band of 72 gives a limit of
  // 770.
  const double lower_limit = page.height - bottom_band;
  for (const auto& line : page.lines)
    if (line.top >= top_band && line.bottom <= lower_limit) lines.push_back(line);
  return lines;
}

namespace {
std::mutex default_mutex;
std::shared_ptr<LayoutBackend>& default_slot() {
  static std::shared_ptr<LayoutBackend> slot;
  return slot;
}
}  // namespace

std::shared_ptr<LayoutBackend> default_backend() {
  std::lock_guard lock(default_mutex);
  auto& slot = default_slot();
  // Created on first use, and again after null was set; callers holding the earlier pointer keep
  // that backend alive.
  if (!slot) slot = std::make_shared<LibreOfficeBackend>();
  return slot;
}

void set_default_backend(std::shared_ptr<LayoutBackend> backend) {
  std::lock_guard lock(default_mutex);
  default_slot() = std::move(backend);
}

}  // namespace tessaly::layout
