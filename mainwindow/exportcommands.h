#pragma once
// File > Export > CSV...: the layout (one row per field, or one row per
// segment of a type with a column per field) and the file to write.
#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace varnel {

class TCsvExportDialog : public QDialog {
  Q_OBJECT
 public:
  // `segmentTypes`: the segment types of the document, offered for the segment layout.
  TCsvExportDialog(QWidget* parent, const QString& fileName, const QStringList& segmentTypes);
  QRadioButton* rbLong = nullptr;
  QRadioButton* rbSegment = nullptr;
  QComboBox* cbxSegment = nullptr;  // editable: any segment type
  QLineEdit* edtFile = nullptr;
  // The segment type of the segment layout; empty for the long layout.
  [[nodiscard]] QString SegmentType() const;
};

}  // namespace varnel
