// Filtering the history page's records runs on every change of the search text, over every record
// read at the last refresh.
#include <benchmark/benchmark.h>

#include <QDate>
#include <string>
#include <vector>

#include "engine/base/text.h"
#include "ui_qt/pages/history_page.h"

namespace {

using tessaly::history_page::HistoryDisplayRecord;

// `count` records over the last 60 days, of the three types, with mixed Chinese and Latin names.
std::vector<HistoryDisplayRecord> make_records(int count, const QDate& today) {
  // Record index picks a type by index % 3, so the second type, the only text here that contains
  // "整理", falls on a third of the records.
  static const char* types[] = {"规则检查", "文档整理", "相似性检查"};
  std::vector<HistoryDisplayRecord> records;
  records.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) {
    HistoryDisplayRecord record;
    // Ids count down while numbers count up: with 5000 records the first has id 5000 and number 1,
    // the last id 1 and number 5000.
    record.history_id = count - index;
    record.number = QString::number(index + 1);
    // Dates wrap every 60 records, so the list as a whole is not in date order: index 59 lies 59
    // days back, index 60 is today again.
    record.time = today.addDays(-(index % 60)).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 09:30");
    const std::string name = "2026年第" + std::to_string(index) + "号项目投标文件技术部分（暗标）Tender-" +
                             std::to_string(index * 7) + ".docx";
    const std::string rule = index % 5 == 0 ? "默认规则" : "Customer Rule Set " + std::to_string(index % 17);
    const char* type = types[index % 3];
    record.file_name = QString::fromStdString(name);
    record.rule_name = QString::fromStdString(rule);
    record.type = QString::fromUtf8(type);
    // The folded copies must come from the same strings as the shown fields, or a search would
    // match text the record does not show.
    record.folded_file_name = tessaly::text::casefold(name);
    record.folded_rule_name = tessaly::text::casefold(rule);
    record.folded_type = tessaly::text::casefold(type);
    records.push_back(std::move(record));
  }
  return records;
}

// A search with few hits: of 5000 names, 18 contain "tender-35" after folding, at index 5 (35), 50
// (350), 51 (357) and 500 to 514 (3500 to 3598).
void BM_FilterSearch(benchmark::State& state) {
  // A fixed date shared by the records and the filter keeps the date window's contents the same on
  // whatever day the benchmark runs.
  const QDate today(2026, 12, 15);
  const auto records = make_records(static_cast<int>(state.range(0)), today);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tessaly::history_page::filter_records(records, "  TENDER-35 ", std::nullopt, today));
  }
}
BENCHMARK(BM_FilterSearch)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_FilterSearchAndDate(benchmark::State& state) {
  const QDate today(2026, 12, 15);
  const auto records = make_records(static_cast<int>(state.range(0)), today);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tessaly::history_page::filter_records(records, "整理", 7, today));
  }
}
BENCHMARK(BM_FilterSearchAndDate)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
