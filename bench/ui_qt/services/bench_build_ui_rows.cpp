// Result rows of a large check: build_ui_rows runs on every streamed result with the whole list so
// far, so one call must stay linear in the number of findings.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/base/text.h"
#include "engine/results/models.h"
#include "ui_qt/services/check_service.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using tessaly::models::CheckResult;
using tessaly::models::FindingDetail;
using tessaly::models::SourceAnchor;

// `findings` findings spread over results of 20 findings each, with a mix of kinds, pages,
// excerpts, sensitive kinds and a few review findings; every tenth result passes.
std::vector<CheckResult> make_results(long long findings) {
  static const char* kinds[] = {"body", "table", "header", "footnote", "shape", "body", "textbox", "comment"};
  // Read with the same index as kinds, so the pairs are fixed: phone goes with header, email with
  // footnote and url with the second body entry; the other five of eight are empty.
  static const char* sensitive[] = {"", "", "phone", "email", "", "url", "", ""};
  std::vector<CheckResult> results;
  long long made = 0;
  // Only `made` ends the loop. A passing result adds none, so 500 findings give 27 results: 25
  // with 20 findings each, and the empty ones at r = 9 and r = 19.
  for (int r = 0; made < findings; ++r) {
    std::vector<FindingDetail> details;
    if (r % 10 != 9) {
      // The second condition cuts the last result short when the total is no multiple of 20, so
      // exactly `findings` findings are made.
      for (int i = 0; i < 20 && made < findings; ++i, ++made) {
        const int k = static_cast<int>(made % 8);
        std::string excerpt = "第" + std::to_string(made) + "段正文内容，联系人 13812345678 或 zs@abc.com 网址 www.x.cn";
        // The moduli differ so that the traits mix. Finding 0 has the long text, no page, a review
        // flag and excerpt limit 10; finding 39 has the short text, page 2 and limit 49, and
        // finding 40 starts again at limit 10 without a page.
        details.push_back(FindingDetail({.actual = made % 7 == 0 ? "字体实际为仿宋，应为宋体的较长说明文字" : "仿宋",
                                         .anchor = SourceAnchor({.kind = kinds[k],
                                                                 .part_name = "word/document.xml",
                                                                 .paragraph_index = made + 1,
                                                                 .common = k == 2 && made % 2 == 0}),
                                         .excerpt = tessaly::text::left(excerpt, 10 + static_cast<std::size_t>(made % 40)),
                                         .page = made % 5 == 0 ? std::nullopt : std::optional<long long>(made / 30 + 1),
                                         .sensitive_kind = sensitive[k],
                                         .review_required = made % 13 == 0}));
      }
    }
    // Rule keys repeat after 40 results and item names after 25, so a large list holds several
    // results under one key: r = 0 and r = 40 share "rule_0_enabled".
    results.push_back(CheckResult::for_rule({.rule_key = "rule_" + std::to_string(r % 40) + "_enabled",
                                             .category = r % 2 == 0 ? "正文格式" : "敏感信息",
                                             .item = "检查项" + std::to_string(r % 25),
                                             .requirement = "要求：字体应为宋体，字号应为四号",
                                             .checked_count = 20,
                                             .structured_details = std::move(details)}));
  }
  return results;
}

void BM_BuildUiRows(benchmark::State& state) {
  // The input is built once, outside the timed loop, and every iteration reads the same list.
  const std::vector<CheckResult> results = make_results(state.range(0));
  std::size_t rows = 0;
  for (auto _ : state) {
    auto built = tessaly::check_service::build_ui_rows(results);
    rows = built.size();
    benchmark::DoNotOptimize(built);
  }
  state.counters["result_rows"] = static_cast<double>(rows);
  // N is the number of findings, not of results or rows, so the fitted curve describes growth per
  // finding.
  state.SetComplexityN(state.range(0));
}
// Complexity() without an argument lets the library pick the best-fitting curve over the four
// sizes; a fit steeper than linear shows that the rule above is broken.
BENCHMARK(BM_BuildUiRows)->Arg(500)->Arg(1000)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
