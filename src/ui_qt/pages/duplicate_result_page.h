#pragma once
// The result view of a similarity run: the headline values, one row per compared pair with its
// evidence strip, and an evidence viewer that steps through the selected pair's evidence, document
// A on the left and B on the right. Its second tab is the internal-duplicate view.
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/similarity/duplicate_models.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTableWidget;

namespace tessaly::duplicate_internal_page {
class DuplicateInternalPage;
}

namespace tessaly::duplicate_result_page {

// ---- column fitting ----

inline constexpr int PAIR_COLUMNS = 4;
using ColumnWidths = std::array<int, PAIR_COLUMNS>;
inline constexpr ColumnWidths MINIMUM_WIDTHS{260, 110, 230, 130};
inline constexpr ColumnWidths PREFERRED_WIDTHS{370, 130, 310, 145};
// Below the minimums' room (a narrow window) the columns narrow further, to these at least, so
// that no column is cut off (the texts and the evidence strip wrap). The strip keeps the most:
// its buttons on two rows keep the rows low enough for three of them in a low page's first view.
inline constexpr ColumnWidths LEAST_WIDTHS{100, 70, 170, 90};

// The widths for the room (viewport width minus 2) when no column was just resized by the user.
ColumnWidths fitted_widths(int room);
// The widths after the user resized column `resized`: free room goes to column 0 (column 2 when 0
// was resized); an excess is taken from the other columns in index order, then from the resized
// one, each down to its minimum (and, where that is not enough, to its least width).
ColumnWidths fitted_widths_after_resize(ColumnWidths widths, int resized, int room);

// The text of a pair's 文件组合 cell at `width` (the cell's text room): "A — B" where it fits on
// two lines; else each name on a line of its own, cut in the middle where it must be, so that
// names that differ only at their end ("…（丙）.docx", "…（丁）.docx") can still be told apart.
QString pair_name_text(const QString& a, const QString& b, const QFontMetrics& metrics, int width);

// The rich text of one side ('A' or 'B') of a match's difference spans: document text escaped,
// line breaks as <br>, unchanged parts on yellow, changed parts in bold red.
QString difference_markup(const duplicate_models::TextMatch& match, char side);

// "本组A侧2处：..." for several positions, the one display text for one.
QString position_display(const std::vector<duplicate_models::DocumentPosition>& positions,
                         const duplicate_models::DocumentPosition& position, char side);

// ---- evidence ----

// One piece of evidence of a pair: its kind ("text", "table", "image", "header", "footer",
// "metadata") and the match it shows.
struct EvidenceItem {
  std::string kind;
  std::variant<const duplicate_models::TextMatch*, const duplicate_models::AssetMatch*,
               const duplicate_models::MetadataMatch*>
      match;
};

// The group keys in order: "text", "image", "metadata", "author", "other".
const std::vector<std::string>& evidence_group_keys();
// The group an item belongs to.
std::string evidence_group(const EvidenceItem& item);
// Text, table, image, header-or-footer and metadata matches of a pair, in that order.
std::vector<EvidenceItem> evidence_list(const duplicate_models::PairComparison& pair);

class DuplicateResultPage : public QWidget {
  Q_OBJECT

 public:
  // Only the embedded form exists: its callbacks are kept and never called (the similarity page
  // has the export and re-check buttons, the internal duplicates are a tab).
  explicit DuplicateResultPage(std::function<void()> on_export = {}, std::function<void()> on_internal = {},
                               std::function<void()> on_recheck = {}, QWidget* parent = nullptr, bool embedded = true);
  ~DuplicateResultPage() override;

  // Shows a result; the current tab does not change. A stored result (rebuilt from the history)
  // has its figures but no evidence: the evidence panel says so instead of showing nothing.
  void set_result(const duplicate_models::DuplicateTaskResult& result, bool stored = false);
  bool showing_stored_result() const { return stored_; }
  // For a stored result: how many evidence items the record left out, by pair id; the evidence
  // title of such a pair says so. Cleared by the next set_result.
  void set_stored_omissions(std::map<std::string, long long> omitted_by_pair);
  // Forgets the result, shows the look before a result and goes back to the pair tab.
  void show_pending_state(bool checking = false);
  // The table's rows: pair name, similarity, "" (the strip), outcome.
  std::vector<QStringList> pair_rows() const;

  // What a click on a row, a strip button and the two step buttons do.
  void select_row(int row);
  void select_group(const std::optional<std::string>& group);
  void step(int delta);
  // How much taller the header is than one row (the figures under the tabs on a narrow page).
  int header_extra_height() const;
  // The low layout of a low page (the similarity page decides): tabs, figures, table header and
  // cells close up and the evidence strips' buttons get smaller, so that the first view holds
  // three pair rows. The layout is the full one otherwise.
  void set_low_layout(bool low);
  bool low_layout() const { return low_; }
  // Shows the tab at index 0 (the pairs) or 1 (the internal view).
  void show_tab(int index);

  // The strip buttons of a row with their group keys, in group order.
  std::vector<std::pair<QPushButton*, std::string>> strip_buttons(int row) const;
  const std::optional<std::string>& selected_group() const { return group_; }
  int evidence_index() const { return index_; }

  QPushButton* pair_tab = nullptr;
  QPushButton* internal_tab = nullptr;
  QLabel* highest_label = nullptr;
  QLabel* highest_value = nullptr;
  QLabel* important_value = nullptr;
  QStackedWidget* stack = nullptr;
  QSplitter* splitter = nullptr;
  QTableWidget* pair_table = nullptr;
  QLabel* empty_label = nullptr;
  QLabel* evidence_title = nullptr;
  QPushButton* previous_button = nullptr;
  QPushButton* next_button = nullptr;
  std::array<QLabel*, 2> position_labels{};
  std::array<QLabel*, 2> evidence_texts{};
  std::array<QLabel*, 2> evidence_images{};
  duplicate_internal_page::DuplicateInternalPage* internal_page = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct StripButton {
    QPushButton* button;
    int row;
    std::string group;
  };

  QWidget* build_evidence_card();
  void forget_selection();
  void fill_row(int row, const duplicate_models::PairComparison& pair);
  void refresh_evidence();
  void show_item(const EvidenceItem& item);
  void fit_columns(std::optional<int> resized = std::nullopt);
  void fit_columns_later();

  std::function<void()> on_export_;
  std::function<void()> on_internal_;
  std::function<void()> on_recheck_;
  bool stored_ = false;
  std::map<std::string, long long> omitted_by_pair_;
  std::shared_ptr<const duplicate_models::DuplicateTaskResult> result_;
  std::vector<const duplicate_models::PairComparison*> ordered_pairs_;
  const duplicate_models::PairComparison* active_pair_ = nullptr;
  std::vector<EvidenceItem> evidence_;
  std::vector<EvidenceItem> visible_;
  std::optional<std::string> group_;
  int index_ = 0;
  std::vector<StripButton> strip_buttons_;
  bool fitting_ = false;
  bool low_ = false;
  // The widgets whose look follows the low layout (a "lowHeight" property in the style sheet).
  std::vector<QWidget*> low_styled_;
  int item_padding() const;
  int least_row_height() const;
  // The tabs and the two figures: side by side, or the figures under the tabs when narrow.
  QGridLayout* header_grid_ = nullptr;
  QWidget* tabs_box_ = nullptr;
  QWidget* metrics_box_ = nullptr;
  void place_header();
};

}  // namespace tessaly::duplicate_result_page
