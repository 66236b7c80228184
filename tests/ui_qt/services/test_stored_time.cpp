#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ui_qt/services/stored_time.h"

using tessaly::stored_time::display_time;

TEST(StoredTime, UtcStampsInLocalTimeOtherTextAsWritten) {
  // Local time for this test: UTC+8, no daylight saving.
  setenv("TZ", "CST-8", 1);
  tzset();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2026-03-01T08:15:30Z", "2026-03-01 16:15"},
      {"2026-03-01T20:59:59.987Z", "2026-03-02 04:59"},  // crosses midnight; cut, not rounded
      {"2025-12-31T16:00:00Z", "2026-01-01 00:00"},
      {"2026-03-01T08:15:30", "2026-03-01 08:15"},  // no zone: shown as written
      {"2026-03-01 08:15:30+08:00", "2026-03-01 08:15"},
      {"2026-13-01T08:15:30Z", "2026-13-01 08:15"},  // unreadable: the text rule
      {"昨天", "昨天"},
      {"", ""},
      {"二〇二六年三月一日星期日上午八点十五分三十秒Z", "二〇二六年三月一日星期日上午八点"},  // 16 code points
  };
  for (const auto& [stored, shown] : cases) {
    EXPECT_EQ(display_time(stored).toStdString(), shown) << stored;
  }
}
