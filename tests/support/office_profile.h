#pragma once
// LibreOffice for the tests that run the real office: each test's office works in folders of its
// own, so that no test uses the per-user profile (which the program's own office and every other
// test would share) or another test's.
#include <filesystem>

#include "engine/layout/libreoffice_backend.h"

namespace tessaly::testing {

// The project's fonts.conf, run folders in `folder`/work and the warm office's profile in
// `folder`/profile.
layout::LibreOfficeSettings office_settings_in(const std::filesystem::path& folder);

}  // namespace tessaly::testing
