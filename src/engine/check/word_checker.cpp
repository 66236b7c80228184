// The frame of the check engine: construction, the run with its fixed phase order and progress
// milestones, containment of failed phases, result streaming and the style caches.
#include "engine/check/word_checker.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/check/custom_xml_text.h"
#include "engine/check/place_names.h"
#include "engine/docx/package.h"
#include "engine/layout/libreoffice_backend.h"
#include "engine/pages/page_layout_inspector.h"
#include "engine/pages/page_locator.h"
#include "engine/reading/word_utils.h"

namespace tessaly::word_checker {

namespace {

// A document beyond the check's bounds: the user's text, and the figures behind it for the log.
class WorkloadRefused : public errors::ValueError {
 public:
  WorkloadRefused(const std::string& message, std::string detail) : ValueError(message) { set_detail(std::move(detail)); }
};

}  // namespace

void ObservableResults::append(models::CheckResult result) {
  items_.push_back(std::move(result));
  if (callback_) callback_(items_.back());
}

void ObservableResults::move_tail_to(std::size_t first, std::size_t position) {
  if (first > items_.size() || position > first) return;
  std::rotate(items_.begin() + static_cast<std::ptrdiff_t>(position), items_.begin() + static_cast<std::ptrdiff_t>(first),
              items_.end());
}

std::vector<DuroZozWordChecker::CheckStep> DuroZozWordChecker::check_steps() {
  using C = DuroZozWordChecker;
  // A progress line reports before the phases that follow it; 18 has no phase of its own. The
  // phases that read only the package share 10 to 52; the wait for the layout has its own share
  // after them (LAYOUT_STAGE), and the two phases that read the layout run at its end.
  return {
      {10, "正在检查页面设置...", "页面设置", &C::check_page_setup},
      {0, "", "最终版面", &C::check_page_layout, true},
      {14, "正在检查页眉、页脚和页码...", "页眉、页脚和页码", &C::check_headers_footers_page_numbers},
      {18, "正在检查正文结构...", "", {}},
      {24, "正在检查正文格式...", "正文格式", &C::check_body_format},
      {0, "", "全文常规外观", &C::check_full_document_normal_appearance},
      {30, "正在检查标题编号和大纲级别...", "标题格式", &C::check_headings},
      {0, "", "编号连续性", &C::check_numbering_continuity},
      {36, "正在检查表格和图表格式...", "表格格式", &C::check_tables},
      {0, "", "全文文字颜色", &C::check_full_document_color},
      {41, "正在检查文档属性...", "文档属性", &C::check_doc_properties},
      {46, "正在检查匿名信息和残留...", "敏感词", &C::check_sensitive_words},
      {0, "", "身份信息", &C::check_identity_candidates},
      {0, "", "文字扫描完整性", &C::check_readable_text_scan_warnings},
      {0, "", "地名残留", &C::check_locations},
      {0, "", "工程名称残留", &C::check_project_residuals},
      {52, "正在检查特殊符号和隐藏对象...", "特殊符号", &C::check_special_symbols},
      {0, "", "超链接", &C::check_hyperlinks},
      {0, "", "隐藏内容", &C::check_hidden_content},
      {0, "", "图形对象", &C::check_forbidden_objects},
      {0, "", "图片残留", &C::check_picture_residual},
      {0, "", "图片人工复核", &C::check_picture_review},
      {0, "", "图片格式", &C::check_picture_format},
      {0, "", "图表允许范围", &C::check_graphic_region, true},
      {0, "", "原生对象格式", &C::check_native_shape_format},
  };
}

DuroZozWordChecker::DuroZozWordChecker(std::string docx_path, const json::Value& rules_in, CheckerOptions options)
    : path(std::move(docx_path)),
      rules(normalize_empty_value_rules(rules_in)),
      progress_callback(std::move(options.progress_callback)),
      result_callback(std::move(options.result_callback)),
      cancel_callback(std::move(options.cancel_callback)),
      use_page_locator(options.use_page_locator),
      page_map_builder(std::move(options.page_map_builder)),
      page_layout_inspector(std::move(options.page_layout_inspector)),
      steps_(check_steps()) {
  // The default page map builder and page-layout inspector share one layout run of the document.
  // Its probe copy of the document stays only for page location's maps; the inspector reads the
  // engine's object model.
  const bool default_map = !page_map_builder;
  const bool default_inspector = !page_layout_inspector;
  if (default_map || default_inspector) {
    // The layout counts lines only for the lines-per-page check, and places no paragraph when no
    // page map will be asked for.
    page_locator::LocatorOptions layout_options;
    layout_options.count_lines = default_inspector && to_bool(rule("page_line_count_enabled"));
    layout_options.statistics_only = !(default_map && use_page_locator);
    auto shared = std::make_shared<page_locator::SharedPageLayout>(path, layout_options,
                                                                   default_map && use_page_locator);
    // A use that waits for the run stops waiting when the check is cancelled.
    shared->set_poll([this] { check_cancelled(); });
    shared_layout_ = shared;
    if (!page_map_builder)
      page_map_builder = [shared](const std::string& p, const PageLocationTargets* t) {
        return p == shared->path() ? shared->page_map(t) : page_locator::build_word_page_map(p, t);
      };
    if (!page_layout_inspector)
      page_layout_inspector = [this, shared](const std::string& p) {
        if (p != shared->path()) return page_layout_inspector::inspect_word_page_layout(p);
        return doc ? page_layout_inspector::inspect_word_page_layout(*shared, *doc)
                   : page_layout_inspector::inspect_word_page_layout(*shared);
      };
  }

  // The place-name tables load once per process; a missing or damaged data file fails the engine.
  place_names::ensure_place_names_loaded();

  auto issues = word_utils::validate_docx_file(path);
  if (!issues.empty()) throw errors::ValueError("DOCX文件校验失败：" + text::join(issues, "；"));
  // A document beyond the check's bounds is refused before the office is started; the user is
  // told why, the log keeps the figures.
  const std::optional<docx::BodyWorkload> workload = docx::read_body_workload(std::filesystem::path(path));
  if (workload) {
    if (auto refusal = word_utils::check_workload_refusal(*workload))
      throw WorkloadRefused("DOCX文件校验失败：" + refusal->message, std::move(refusal->detail));
    layout_expected_ = layout::expected_layout_time(*workload);
  }

  // The layout run starts now when the run will want it, and lays the document out while the
  // phases that read only the package run.
  const bool page_rules = to_bool(rule("page_count_enabled")) || to_bool(rule("page_line_count_enabled"));
  if ((default_map && use_page_locator) || (default_inspector && page_rules)) {
    layout_started_ = std::chrono::steady_clock::now();
    shared_layout_->start();
  }
  // The visible-text worker's office reads the shapes beside the phases as well.
  start_visible_runs();

  progress(8, "正在读取 Word 文档...");
  doc = docx::Document::open(path);

  auto_number_info_ = auto_number_info_by_paragraph(path, *doc);
  for (const auto& [index, record] : auto_number_info_) auto_number_labels_[index] = record.label;

  results = ObservableResults(result_callback);
  element_paths_ = std::make_unique<ElementPathScope>(doc->xml());
}

DuroZozWordChecker::~DuroZozWordChecker() = default;

const json::Value& DuroZozWordChecker::rule(std::string_view key) const {
  static const json::Value absent;
  if (!rules.is_object()) return absent;
  auto found = rules.find(std::string(key));
  return found == rules.end() ? absent : *found;
}

void DuroZozWordChecker::progress(int percent, const std::string& message) {
  if (progress_callback) progress_callback(percent, message);
}

void DuroZozWordChecker::check_cancelled() {
  if (cancel_callback) cancel_callback();
}

void DuroZozWordChecker::run_check_phase(const std::string& label, const std::function<void()>& phase) {
  check_cancelled();
  try {
    phase();
  } catch (const CheckCancelled&) {
    throw;
  } catch (const std::exception& failure) {
    // The failure stays with this phase: results it appended before it failed are kept (they
    // have been streamed), and the run goes on.
    phase_failures_.push_back({label, errors::technical_text(failure)});
  } catch (...) {
    phase_failures_.push_back({label, "unknown failure"});
  }
}

void DuroZozWordChecker::append_phase_failure_result() {
  if (phase_failures_.empty()) return;
  models::FindingDetail finding({
      .actual = "检查未完成",
      .anchor = models::SourceAnchor({.kind = "global"}),
      .review_required = true,
  });
  results.append(rule_result("基础扫描", {.rule_key = "readable_text_scan",
                                          .item = "可读取文字扫描完整性",
                                          .requirement = "检查完整",
                                          .checked = 1,
                                          .findings = {std::move(finding)}}));
}

const ReadableTextScan& DuroZozWordChecker::get_readable_text_scan() {
  if (!readable_text_scan_) {
    check_cancelled();
    readable_text_scan_ = collect_readable_texts(path, doc.get());
  }
  return *readable_text_scan_;
}

const ReadableTextScan& DuroZozWordChecker::custom_xml_scan() {
  if (!custom_xml_scan_) {
    check_cancelled();
    try {
      custom_xml_scan_ = custom_xml_text::custom_xml_texts(*docx::Package::open(path));
    } catch (const std::exception&) {
      custom_xml_scan_ = ReadableTextScan{};  // a file that cannot be opened is the main scan's warning
    }
  }
  return *custom_xml_scan_;
}

const std::vector<models::FindingDetail>& DuroZozWordChecker::page_field_scan() {
  if (!page_field_scan_) page_field_scan_ = page_field_findings(doc->package());
  return *page_field_scan_;
}

const FindingScan& DuroZozWordChecker::picture_scan() {
  if (!picture_scan_) picture_scan_ = picture_findings(doc->package());
  return *picture_scan_;
}

const FindingScan& DuroZozWordChecker::forbidden_object_scan(bool allow_textbox) {
  auto& scan = forbidden_object_scan_[allow_textbox ? 1 : 0];
  if (!scan) scan = forbidden_object_findings(doc->package(), allow_textbox);
  return *scan;
}

namespace {

// Whether page location may ask for pages: some result is not a plain pass (page location itself
// decides which results have something to locate).
bool may_need_pages(const std::vector<models::CheckResult>& results) {
  for (const auto& result : results) {
    const bool low_risk = result.risk_level.empty() || result.risk_level == models::RISK_LOW;
    if (result.checked_count == 0 && result.fail_count == 0 && low_risk) continue;
    if (result.status != models::STATUS_ALL_PASS || result.fail_count > 0 || !low_risk) return true;
  }
  return false;
}

}  // namespace

namespace {

// "12秒", "3分05秒".
std::string seconds_text(long long seconds) {
  if (seconds < 60) return std::to_string(seconds) + "秒";
  const long long rest = seconds % 60;
  return std::to_string(seconds / 60) + "分" + (rest < 10 ? "0" : "") + std::to_string(rest) + "秒";
}

}  // namespace

int layout_stage_percent(std::chrono::milliseconds taken, std::chrono::milliseconds expected) {
  constexpr int SHARE = LAYOUT_STAGE_END - LAYOUT_STAGE_START - 1;
  if (expected.count() <= 0 || taken.count() <= 0) return LAYOUT_STAGE_START;
  const double share = std::min(1.0, static_cast<double>(taken.count()) / static_cast<double>(expected.count()));
  return LAYOUT_STAGE_START + static_cast<int>(SHARE * share);
}

std::string layout_stage_message(std::chrono::milliseconds taken, std::chrono::milliseconds expected) {
  const long long taken_seconds = std::max<long long>(0, taken.count() / 1000);
  // The time expected in whole seconds, at least one.
  const long long expected_seconds = std::max<long long>(1, (expected.count() + 500) / 1000);
  return std::string(LAYOUT_STAGE_MESSAGE) + "：已用" + seconds_text(taken_seconds) +
         (taken_seconds > expected_seconds ? "，超过预计" : "，预计约") + seconds_text(expected_seconds);
}

void DuroZozWordChecker::wait_for_layout() {
  if (!shared_layout_ || !shared_layout_->started()) return;
  // The layout's own progress is not known: the bar moves with the time the layout has taken
  // since it started against the time it is expected to take, and reaches the stage's end only
  // when the layout is made. A report goes out when the bar moves or the time taken has grown by
  // a second.
  using std::chrono::milliseconds;
  auto taken = [this] {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - layout_started_);
  };
  int reported = layout_stage_percent(taken(), layout_expected_);
  long long reported_second = taken().count() / 1000;
  progress(reported, layout_stage_message(taken(), layout_expected_));
  shared_layout_->wait([&] {
    check_cancelled();
    const milliseconds now = taken();
    const int percent = layout_stage_percent(now, layout_expected_);
    if (percent > reported || now.count() / 1000 > reported_second) {
      reported = std::max(reported, percent);
      reported_second = now.count() / 1000;
      progress(reported, layout_stage_message(now, layout_expected_));
    }
  });
}

std::vector<models::CheckResult> DuroZozWordChecker::check() {
  results = ObservableResults(result_callback);
  readable_text_scan_.reset();
  custom_xml_scan_.reset();
  page_field_scan_.reset();
  picture_scan_.reset();
  for (auto& scan : forbidden_object_scan_) scan.reset();
  phase_failures_.clear();
  laid_out_page_count_.reset();

  try {
    // The phases that read the layout run last; each one's results then move to where its step
    // stands in the order (the results count when its turn came).
    std::vector<std::pair<const CheckStep*, std::size_t>> later;
    for (const auto& step : steps_) {
      if (step.percent > 0) progress(step.percent, step.message);
      if (step.label.empty() || !step.run) continue;
      if (step.reads_layout) {
        later.emplace_back(&step, results.size());
        continue;
      }
      run_check_phase(step.label, [&] { step.run(*this); });
    }
    const bool page_rules = to_bool(rule("page_count_enabled")) || to_bool(rule("page_line_count_enabled"));
    if (page_rules || (use_page_locator && may_need_pages(results.items()))) wait_for_layout();
    std::size_t moved = 0;
    for (const auto& entry : later) {
      // Named, not bound: clang before 16 cannot capture a structured binding in a lambda.
      const CheckStep* step = entry.first;
      const std::size_t position = entry.second;
      const std::size_t first = results.size();
      run_check_phase(step->label, [&] { step->run(*this); });
      results.move_tail_to(first, position + moved);
      moved += results.size() - first;
    }
    append_phase_failure_result();

    progress(96, "正在整理检查结果...");
    // The results leave the engine rather than being copied: a check of a long document holds
    // hundreds of thousands of findings.
    std::vector<models::CheckResult> finished = results.take();
    if (use_page_locator) {
      progress(98, "正在获取页码位置...");
      finished = apply_page_locations_to_results(finished, path, page_map_builder);
    }
    progress(100, "检查完成。");
    return finished;
  } catch (...) {
    // A run that ends early (cancelled, or a callback that failed) gives its layout up at once.
    if (shared_layout_) shared_layout_->cancel();
    throw;
  }
}

// ---- Style caches -------------------------------------------------------------------------

void DuroZozWordChecker::ensure_paragraph_styles() {
  if (paragraph_styles_ready_) return;
  paragraph_styles_ready_ = true;
  std::optional<docx::Style> marked_default;
  for (const auto& style : doc->styles().all()) {
    if (style.type() != docx::StyleType::Paragraph) continue;
    auto id = style.style_id();
    if (!id.empty()) paragraph_styles_by_id_.insert_or_assign(id, style);
    if (style.is_default()) marked_default = style;
  }
  if (marked_default) {
    default_paragraph_style_ = marked_default;
  } else if (auto normal = paragraph_styles_by_id_.find("Normal"); normal != paragraph_styles_by_id_.end()) {
    default_paragraph_style_ = normal->second;
  }
}

std::optional<docx::Style> DuroZozWordChecker::paragraph_style_fast(const docx::Paragraph& paragraph) {
  ensure_paragraph_styles();
  auto id = paragraph.style_id();
  if (!id.empty()) {
    auto found = paragraph_styles_by_id_.find(id);
    if (found != paragraph_styles_by_id_.end()) return found->second;
  }
  return default_paragraph_style_;
}

std::vector<docx::Style> DuroZozWordChecker::style_chain_fast(const docx::Style& style) {
  ensure_paragraph_styles();
  std::vector<docx::Style> chain;
  std::set<std::string> seen;
  std::optional<docx::Style> current = style;
  while (current) {
    auto id = current->style_id();
    if (!seen.insert(id).second) break;
    chain.push_back(*current);
    auto base = current->based_on();
    if (!base) break;
    auto found = paragraph_styles_by_id_.find(*base);
    if (found == paragraph_styles_by_id_.end()) break;
    current = found->second;
  }
  return chain;
}

}  // namespace tessaly::word_checker
