#include "engine/cleanup/cleanup_service.h"

#include "engine/base/errors.h"

namespace tessaly::cleanup_service {

// ---- Records ----------------------------------------------------------------------------------

CleanupProgressEvent::CleanupProgressEvent(Fields fields) : f_(std::move(fields)) {
  if (f_.percent < 0 || f_.percent > 100) throw errors::ValueError("整理进度必须在0到100之间");
  if (f_.completed_count < 0 || f_.pending_count < 0 || f_.failed_count < 0 || f_.processed_count < 0)
    throw errors::ValueError("整理进度计数不能为负数");
}

CleanupActionResult::CleanupActionResult(Fields fields) : f_(std::move(fields)) {
  long long sum = 0;
  for (const auto& d : f_.details) sum += d.quantity();
  if (f_.changed && f_.processed_count != sum) throw errors::ValueError("整理结果数量必须等于逐条明细数量");
  if (!f_.changed && (f_.processed_count != 0 || !f_.details.empty()))
    throw errors::ValueError("未修改项目不能包含处理数量或明细");
}

CleanupActionResult CleanupActionResult::with_details(std::vector<cleanup_actions::CleanupChangeDetail> details) const {
  Fields copy = f_;
  copy.details = std::move(details);
  return CleanupActionResult(std::move(copy));
}

namespace {
long long count_status(const std::vector<CleanupActionResult>& results, std::string_view status) {
  long long n = 0;
  for (const auto& r : results) n += r.status() == status ? 1 : 0;
  return n;
}
}  // namespace

long long CleanupOutcome::succeeded_count() const { return count_status(action_results, STATUS_DONE); }
long long CleanupOutcome::failed_count() const { return count_status(action_results, STATUS_FAILED); }
long long CleanupOutcome::skipped_count() const { return count_status(action_results, STATUS_SKIPPED); }

long long CleanupOutcome::changed_action_count() const {
  long long n = 0;
  for (const auto& r : action_results) n += r.changed() ? 1 : 0;
  return n;
}

long long CleanupOutcome::fixed_problem_count() const {
  long long n = 0;
  for (const auto& r : action_results)
    if (r.status() == STATUS_DONE) n += r.processed_count();
  return n;
}

std::vector<ComparisonRow> CleanupOutcome::comparison_rows() const {
  std::vector<ComparisonRow> rows;
  for (const auto& r : action_results) {
    if (!r.changed() || r.details().empty()) continue;
    const auto& f = r.fields();
    rows.push_back({f.name, f.before.empty() ? "—" : f.before, f.after.empty() ? "—" : f.after,
                    f.status == STATUS_DONE ? "已处理" : f.status});
  }
  return rows;
}

}  // namespace tessaly::cleanup_service
