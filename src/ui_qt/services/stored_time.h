#pragma once
// How pages show a stored time stamp (the rule library's and the check history's, UTC text
// ending in "Z"): in local time, to the minute.
#include <QString>
#include <string_view>

namespace tessaly::stored_time {

// "YYYY-MM-DD HH:MM" in local time for a UTC stamp ("2026-03-01T08:15:30Z", fractions allowed).
// Text that is not such a stamp is shown as written: "T" becomes a blank, "Z" goes, and the first
// 16 characters remain.
QString display_time(std::string_view stored);

}  // namespace tessaly::stored_time
