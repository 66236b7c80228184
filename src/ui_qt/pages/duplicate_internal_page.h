#pragma once
// The internal-duplicate view of a similarity result: for one document at a time, the passages
// that repeat inside it (exact, near and continuous groups).
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/similarity/duplicate_models.h"

class QComboBox;
class QLabel;
class QTableWidget;

namespace tessaly::duplicate_internal_page {

// A fraction as a percentage with one decimal: 0.8532 gives "85.3%"; none gives "—".
QString percent_text(std::optional<double> value);

// The type text of a group: "完全重复", "近似文字", "连续重复", any other type as stored.
QString duplicate_type_text(const std::string& duplicate_type);

class DuplicateInternalPage : public QWidget {
  Q_OBJECT

 public:
  // Only the embedded form exists; on_back is kept for a stand-alone form and never called.
  explicit DuplicateInternalPage(std::function<void()> on_back = {}, QWidget* parent = nullptr, bool embedded = true);
  ~DuplicateInternalPage() override;

  // Fills the file selector with the internal results' file names (no change signal), then shows
  // the first file.
  void set_result(const duplicate_models::DuplicateTaskResult& result);
  // Forgets the result and shows the look before a result.
  void show_pending_state(bool checking = false);
  // The chosen file's rows: type, similarity, positions, representative text.
  std::vector<QStringList> duplicate_rows() const;

  // Shows the file at this index of the selector.
  void show_file(int index);

  QComboBox* file_selector = nullptr;
  QLabel* summary_label = nullptr;
  QTableWidget* table = nullptr;
  QLabel* empty_label = nullptr;
  QLabel* note_label = nullptr;

 private:
  std::function<void()> on_back_;
  std::shared_ptr<const duplicate_models::DuplicateTaskResult> result_;
  std::optional<duplicate_models::InternalDuplicateResult> chosen_;
};

}  // namespace tessaly::duplicate_internal_page
