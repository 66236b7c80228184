#pragma once
// The summary view of the last completed check: counts, pass rate, duration, document and rule.
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "engine/base/json.h"

class QLabel;
class QPushButton;

namespace tessaly::document_check_complete_page {

struct CheckSummary {
  int total = 0;
  int passed = 0;
  int failed = 0;
  QString rate;  // "50.0%"
};

// Counts rows by their "检查结果": "通过" passes, "不符合" fails, any other result counts only in
// the total. The rate has one decimal, 100.0% for no rows.
CheckSummary summarize_rows(const std::vector<json::Value>& rows);

class DocumentCheckCompletePage : public QWidget {
  Q_OBJECT
 public:
  DocumentCheckCompletePage(std::function<void()> on_return = {}, std::function<void()> on_view_results = {},
                            std::function<void()> on_export = {}, QWidget* parent = nullptr);

  void set_check_result(const std::vector<json::Value>& rows, const QString& file_name, const QString& rule_name,
                        double duration_seconds);

  // "检查项总数", "符合项", "不符合项", "符合率" and their shown texts.
  const std::map<QString, QString>& summary() const { return summary_; }
  QLabel* message_label() const { return message_label_; }
  QLabel* duration_label() const { return duration_label_; }
  QLabel* file_title_label() const { return file_title_; }
  QLabel* rule_title_label() const { return rule_title_; }
  QLabel* metric_label(const QString& key) const { return metric_labels_.at(key); }
  QPushButton* view_button() const { return view_button_; }
  QPushButton* export_button() const { return export_button_; }
  QPushButton* return_button() const { return return_button_; }

 private:
  std::map<QString, QString> summary_;
  std::map<QString, QLabel*> metric_labels_;
  QLabel* message_label_ = nullptr;
  QLabel* duration_label_ = nullptr;
  QLabel* file_title_ = nullptr;
  QLabel* rule_title_ = nullptr;
  QPushButton* view_button_ = nullptr;
  QPushButton* export_button_ = nullptr;
  QPushButton* return_button_ = nullptr;
};

}  // namespace tessaly::document_check_complete_page
