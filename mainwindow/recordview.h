#pragma once
// A record as its fixed-width line: a position ruler ("....+....1....+....2",
// columns from 1) over the record's characters in a monospaced font, with the
// focused field's positions highlighted. A click on a character reports the
// field that holds it. The view is handed everything it shows; it knows
// nothing of trees or documents.
#include <QAbstractScrollArea>
#include <QString>

#include <vector>

namespace varnel {

// One field of the record's layout: its first position (from 1) and width,
// both in characters, and its name.
struct TRecordField {
  int Offset = 1;
  int Length = 0;
  QString Name;
};

class TRecordView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TRecordView(QWidget* parent = nullptr);

  // Shows `text` (one record, a character per position) laid out by `fields`,
  // field `focused` highlighted (-1: none). The view keeps copies.
  void SetRecord(const QString& text, std::vector<TRecordField> fields, int focused);
  // Highlights another field of the record shown and scrolls it into sight.
  void SetFocusedField(int focused);
  // Shows nothing.
  void Clear();

  // The record's characters as shown (a character outside the basic plane counts once).
  [[nodiscard]] QString Text() const;
  [[nodiscard]] int Length() const { return static_cast<int>(chars_.size()); }
  [[nodiscard]] const std::vector<TRecordField>& Fields() const { return fields_; }
  [[nodiscard]] int FocusedField() const { return focused_; }
  // The ruler over the positions shown.
  [[nodiscard]] QString RulerText() const { return Ruler(RulerLength()); }
  // The positions highlighted: first (from 1) and count; {0, 0} when none.
  [[nodiscard]] std::pair<int, int> Highlight() const;
  // The field that holds position `position` (from 1); -1 when none does.
  [[nodiscard]] int FieldAt(int position) const;
  // The position (from 1) under a point of the viewport; 0 outside the text.
  [[nodiscard]] int PositionAt(const QPoint& point) const;
  // Where position `position` is drawn in the viewport.
  [[nodiscard]] QRect PositionRect(int position) const;

  // "....+....1....+" for `length` positions: a digit every ten (the tens'
  // last digit), "+" every five, "." elsewhere.
  [[nodiscard]] static QString Ruler(int length);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 signals:
  // The user clicked a position of field `field` (its place in the layout).
  void FieldClicked(int field);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  [[nodiscard]] int RulerLength() const;
  [[nodiscard]] int CharWidth() const;
  [[nodiscard]] int LineHeight() const;
  void UpdateScrollBar();
  void ScrollToFocused();

  std::vector<QString> chars_;  // one entry per position
  std::vector<TRecordField> fields_;
  int focused_ = -1;
};

}  // namespace varnel
