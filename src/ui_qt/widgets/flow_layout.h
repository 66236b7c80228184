#pragma once
// A layout that sets its items in a row and carries what does not fit onto the next row, so a
// row of controls gets lower and taller instead of being cut when its room narrows. Its least
// width is that of its widest item; its height follows its width. Spacers it is given (a
// stretch, a fixed spacing) count only for their width within a row.
#include <QLayout>
#include <QList>

class QLayoutItem;

namespace tessaly::flow_layout {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int horizontal_spacing = 8, int vertical_spacing = 6);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

  // The space between the items of a row.
  int spacing() const override { return horizontal_spacing_; }
  void setSpacing(int spacing) override {
    horizontal_spacing_ = spacing;
    invalidate();
  }

  // A row break before the next item added (the items after it start a new row).
  void add_row_break();

 private:
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  QList<int> breaks_;
  int horizontal_spacing_;
  int vertical_spacing_;
};

}  // namespace tessaly::flow_layout
