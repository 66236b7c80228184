#pragma once
// The stand-alone progress view of a check. The check page shows a run's progress itself; this
// view keeps the look it is built with.
#include <QWidget>
#include <functional>

class QPushButton;

namespace tessaly::document_check_progress_page {

class DocumentCheckProgressPage : public QWidget {
  Q_OBJECT
 public:
  explicit DocumentCheckProgressPage(std::function<void()> on_cancel = {}, QWidget* parent = nullptr);
  QPushButton* cancel_button() const { return cancel_button_; }

 private:
  QPushButton* cancel_button_ = nullptr;
};

}  // namespace tessaly::document_check_progress_page
