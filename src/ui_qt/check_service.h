#pragma once
// The check-run service: the one door through which the desktop shell runs a check, and the
// result rows in which a check's results are shown, stored and counted.
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/json.h"

namespace tessaly::models {
struct CheckResult;
}  // namespace tessaly::models

namespace tessaly::result_presenter {
class PresentedRow;
}  // namespace tessaly::result_presenter

namespace tessaly::check_service {

// ---------------------------------------------------------------------------------------------
// Result rows (check_service_rows.cpp)
//
// A result row is an ordered JSON object with the text members "序号", "检查项", "规则要求",
// "检查结果", "发现位置", "不符合数量", "文字摘录", "实际情况" and "_details", the list of its
// finding rows. A finding row has "序号", "检查项", "规则要求", "检查结果", "发现位置",
// "不符合数量", "文字摘录", "_完整摘录", "实际情况" and "_image_evidence" (the result's image
// evidence, each {"package_part", "source_part"}). Row results: "通过", "不符合", "需人工确认",
// "检查未完成".
//
// build_ui_rows is a pure function of its list, linear in the number of findings: the check page
// calls it with the whole list received so far each time one more result arrives.
// ---------------------------------------------------------------------------------------------

// The result rows of a check: the presented rows of every result, grouped by check item, concise
// requirement and row result in the order each group is first met.
std::vector<json::Value> build_ui_rows(const std::vector<models::CheckResult>& results);

// The row result ("检查结果") that a presented status is shown as.
std::string row_result_from_status(std::string_view presented_status);

// "发现位置" of a finding row: "脚注"/"尾注", "第N页", "未定位" for a place that should have a page
// but has none yet, else "—".
std::string visible_location(const result_presenter::PresentedRow& row);

// "发现位置" of a result row from its finding rows: the first location that is not "—", followed
// by "等" when the group has more than one row.
std::string summary_location(const std::vector<json::Value>& finding_rows);

}  // namespace tessaly::check_service
