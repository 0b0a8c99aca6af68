/*
 * Draws one record on two lines in a fixed font: a ruler, with a mark at every fifth position and
 * a digit at every tenth, above the record's characters. The focused field's span is filled in the
 * highlight colour. Positions count from 1 and each character, a surrogate pair included, takes
 * one; a field gives its first position (Offset) and its Length. SetRecord splits the text into
 * characters, checks the focus, sizes the horizontal scroll bar and scrolls the focused field into
 * sight, while a left click maps its pixel back to a position and a field, focuses that field and
 * emits FieldClicked.
 */
#include "recordview.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace varnel {

namespace {

constexpr int kMargin = 4;

// What a control character is drawn as; the text keeps the character itself.
QString Visible(const QString& character) {
  // Characters below 0x20 are drawn as a middle dot.
  if (character.size() == 1 && character[0].unicode() < 0x20) return QStringLiteral("\u00B7");
  return character;
}

}  // namespace

TRecordView::TRecordView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  viewport()->setCursor(Qt::IBeamCursor);
  setToolTip(QStringLiteral("The focused record; click a position to go to its field"));
}

void TRecordView::SetRecord(const QString& text, std::vector<TRecordField> fields, int focused) {
  chars_.clear();
  chars_.reserve(static_cast<size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A surrogate pair is one character and takes one position.
    const qsizetype width = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    chars_.push_back(text.mid(i, width));
    i += width - 1;
  }
  fields_ = std::move(fields);
  // A focus out of range becomes -1, meaning no field is focused.
  focused_ = focused >= 0 && focused < static_cast<int>(fields_.size()) ? focused : -1;
  UpdateScrollBar();
  ScrollToFocused();
  viewport()->update();
}

void TRecordView::SetFocusedField(int focused) {
  focused_ = focused >= 0 && focused < static_cast<int>(fields_.size()) ? focused : -1;
  ScrollToFocused();
  viewport()->update();
}

void TRecordView::Clear() { SetRecord(QString(), {}, -1); }

QString TRecordView::Text() const {
  QString text;
  for (const QString& c : chars_) text += c;
  return text;
}

std::pair<int, int> TRecordView::Highlight() const {
  // {0, 0} highlights nothing: no position is below 0 + 0.
  if (focused_ < 0) return {0, 0};
  const TRecordField& field = fields_[static_cast<size_t>(focused_)];
  return {field.Offset, field.Length};
}

int TRecordView::FieldAt(int position) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    // When fields overlap, the first in the vector wins; position 0, which PositionAt returns for
    // a miss, lies in no field with a positive Offset.
    if (position >= fields_[i].Offset && position < fields_[i].Offset + fields_[i].Length) return static_cast<int>(i);
  }
  return -1;
}

QString TRecordView::Ruler(int length) {
  QString ruler(std::max(0, length), QLatin1Char('.'));
  for (int position = 5; position <= length; position += 5) {
    // For length 12 the ruler is "....+....1..": position 5 gets '+' and position 10 gets the
    // digit 1; 20 gives 2 and 100 gives 0.
    ruler[position - 1] = position % 10 == 0 ? QChar(u'0' + (position / 10) % 10) : QLatin1Char('+');
  }
  return ruler;
}

int TRecordView::RulerLength() const {
  // The ruler reaches the end of the text and of the last field.
  int length = Length();
  // A field with Offset 3 and Length 4 ends at position 6, so the ruler reaches 6 even when the
  // text is shorter.
  for (const TRecordField& field : fields_) length = std::max(length, field.Offset + field.Length - 1);
  return length;
}

// Each cell takes the width of 'M'; at least 1 keeps the divisions by it from dividing by zero.
int TRecordView::CharWidth() const { return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('M'))); }

int TRecordView::LineHeight() const { return fontMetrics().height(); }

QRect TRecordView::PositionRect(int position) const {
  // With CharWidth 8 and no scroll, position 3 starts at x 4 + 16 = 20; the record's line lies one
  // line below the ruler's.
  const int x = kMargin + (position - 1) * CharWidth() - horizontalScrollBar()->value();
  return {x, kMargin + LineHeight(), CharWidth(), LineHeight()};
}

int TRecordView::PositionAt(const QPoint& point) const {
  const int x = point.x() + horizontalScrollBar()->value() - kMargin;
  if (x < 0) return 0;
  // Inverts PositionRect: x 20 gives 20 - 4 = 16, then 16 / 8 + 1 = 3; a point past the ruler
  // gives 0.
  const int position = x / CharWidth() + 1;
  return position <= RulerLength() ? position : 0;
}

QSize TRecordView::sizeHint() const {
  const int scrollBar = horizontalScrollBar()->sizeHint().height();
  return {400, 2 * LineHeight() + 2 * kMargin + scrollBar + 2 * frameWidth()};
}

QSize TRecordView::minimumSizeHint() const { return {40, sizeHint().height()}; }

void TRecordView::UpdateScrollBar() {
  const int width = 2 * kMargin + RulerLength() * CharWidth();
  // A ruler of 100 positions at CharWidth 8 needs 808 pixels; in a 600-pixel viewport the range is
  // 0 to 208, and 0 when all of it fits.
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(CharWidth());
}

void TRecordView::ScrollToFocused() {
  if (focused_ < 0) return;
  const TRecordField& field = fields_[static_cast<size_t>(focused_)];
  const int left = kMargin + (field.Offset - 1) * CharWidth();
  const int right = left + field.Length * CharWidth();
  QScrollBar* bar = horizontalScrollBar();
  const int width = viewport()->width();
  if (left < bar->value() + kMargin) {
    // A field cut off on the left is brought to the left margin; one cut off on the right is
    // brought to the right margin.
    bar->setValue(left - kMargin);
  } else if (right > bar->value() + width - kMargin) {
    // A field wider than the view shows its start.
    bar->setValue(std::min(left - kMargin, right - width + kMargin));
  }
}

void TRecordView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().base());
  const int cw = CharWidth();
  const int lh = LineHeight();
  const int scroll = horizontalScrollBar()->value();
  const int length = RulerLength();
  // Only the positions in sight are drawn.
  const int first = std::max(1, scroll / cw);
  // With scroll 80, CharWidth 8 and a viewport 600 wide, positions 10 to 85 are drawn; the +1
  // takes in a cell that shows only in part.
  const int last = std::min(length, (scroll + viewport()->width()) / cw + 1);
  const QString ruler = Ruler(length);
  const int ascent = fontMetrics().ascent();

  if (focused_ >= 0) {
    const TRecordField& field = fields_[static_cast<size_t>(focused_)];
    const QRect start = PositionRect(field.Offset);
    // The fill covers both lines, so the field's ruler marks are highlighted too.
    painter.fillRect(QRect(start.left(), kMargin, field.Length * cw, 2 * lh), palette().highlight());
  }
  const auto [hiFirst, hiLength] = Highlight();
  for (int position = first; position <= last; ++position) {
    const QRect cell = PositionRect(position);
    const bool highlighted = position >= hiFirst && position < hiFirst + hiLength;
    const QPalette::ColorRole rulerRole = highlighted ? QPalette::HighlightedText : QPalette::PlaceholderText;
    painter.setPen(palette().color(rulerRole));
    painter.drawText(cell.left(), kMargin + ascent, QString(ruler[position - 1]));
    // Past the text only the ruler is drawn, since it may reach further for a field that goes
    // beyond the text.
    if (position > Length()) continue;
    painter.setPen(highlighted ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
    painter.drawText(cell.left(), cell.top() + ascent, Visible(chars_[static_cast<size_t>(position - 1)]));
  }
}

void TRecordView::mousePressEvent(QMouseEvent* event) {
  QAbstractScrollArea::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const int field = FieldAt(PositionAt(event->position().toPoint()));
  if (field < 0) return;
  SetFocusedField(field);
  emit FieldClicked(field);
}

void TRecordView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The scroll range depends on the viewport width.
  UpdateScrollBar();
}

void TRecordView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // A new font changes the cell width and line height, and so the scroll range and the size
    // hint.
    UpdateScrollBar();
    updateGeometry();
  }
}

}  // namespace varnel
