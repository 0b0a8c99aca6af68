// Segment > Save IDoc as... and File > Export > CSV...: one IDoc of the
// focused document written alone, byte for byte as split writes it, and the
// document as a table, both through the core's writers and never as a
// half-written file.
#include "exportcommands.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "csvexport.h"
#include "fieldselect.h"
#include "guiconvert.h"
#include "idocsplit.h"
#include "idoctools.h"
#include "idoctreemodel.h"
#include "longcommand.h"
#include "sapdata.h"

namespace varnel {

// ---------------------------------------------------------------- dialog

TCsvExportDialog::TCsvExportDialog(QWidget* parent, const QString& fileName, const QStringList& segmentTypes)
    : QDialog(parent) {
  setObjectName(QStringLiteral("dlgExportCsv"));
  setWindowTitle(QStringLiteral("Export CSV"));
  auto* layout = new QVBoxLayout(this);
  rbLong = new QRadioButton(QStringLiteral("One row per &field of every record (long)"), this);
  rbLong->setObjectName(QStringLiteral("rbCsvLong"));
  rbLong->setChecked(true);
  layout->addWidget(rbLong);
  auto* segmentRow = new QHBoxLayout;
  rbSegment = new QRadioButton(QStringLiteral("One row per &segment of type:"), this);
  rbSegment->setObjectName(QStringLiteral("rbCsvSegment"));
  cbxSegment = new QComboBox(this);
  cbxSegment->setObjectName(QStringLiteral("cbxCsvSegment"));
  // Editable so that a type the document does not hold can still be typed.
  cbxSegment->setEditable(true);
  cbxSegment->addItems(segmentTypes);
  // Disabled until the segment layout is picked; the toggled connection below keeps the two in
  // step.
  cbxSegment->setEnabled(false);
  segmentRow->addWidget(rbSegment);
  segmentRow->addWidget(cbxSegment, 1);
  layout->addLayout(segmentRow);
  connect(rbSegment, &QRadioButton::toggled, cbxSegment, &QWidget::setEnabled);
  auto* fileRow = new QHBoxLayout;
  edtFile = new QLineEdit(fileName, this);
  edtFile->setObjectName(QStringLiteral("edtCsvFile"));
  edtFile->setMinimumWidth(360);
  auto* browse = new QPushButton(QStringLiteral("..."), this);
  browse->setObjectName(QStringLiteral("btnCsvBrowse"));
  fileRow->addWidget(edtFile);
  fileRow->addWidget(browse);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&To file:"), fileRow);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Export"));
  layout->addWidget(buttons);
  // The dialog closes only when the input is usable; otherwise the failure is told and the dialog
  // stays open with what was typed.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (edtFile->text().trimmed().isEmpty()) {
      TellToolFailure(this, QStringLiteral("Nothing was exported."), QStringLiteral("Name the CSV file to write."));
    } else if (rbSegment->isChecked() && SegmentType().isEmpty()) {
      TellToolFailure(this, QStringLiteral("Nothing was exported."),
                      QStringLiteral("Name the segment type whose rows are wanted (E1EDP01)."));
    } else {
      accept();
    }
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), edtFile->text(),
                                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
    // A picked name is shown with the platform's separators, like the proposed one.
    if (!file.isEmpty()) edtFile->setText(QDir::toNativeSeparators(file));
  });
}

QString TCsvExportDialog::SegmentType() const {
  // Trimmed and upper-cased, so " e1edp01 " becomes "E1EDP01"; ExportCsv picks the long layout
  // when this is empty.
  return rbSegment->isChecked() ? cbxSegment->currentText().trimmed().toUpper() : QString();
}

// ---------------------------------------------------------------- commands

namespace {

// The segment row of `node` in its document: a field's segment, an IDoc's
// first segment; -1 for a document node.
int SegmentRowOf(const TIDocTreeModel& model, const QModelIndex& node) {
  switch (model.NodeKind(node)) {
    case TNodeKind::Segment:
      return model.SegmentRow(node);
    case TNodeKind::Field:
      return model.SegmentRow(node.parent());
    case TNodeKind::IDoc:
      // An IDoc node's first child row is its first segment.
      return model.SegmentRow(model.index(0, ColumnNames, node));
    default:
      return -1;
  }
}

// Writes `bytes` to `fileName` whole or not at all; false, told, when it cannot.
bool WriteWhole(QWidget* owner, const QString& fileName, const std::string& bytes, const QString& what) {
  // QSaveFile writes to a temporary file and replaces the target only on commit; the && chain
  // stops at the first failing step, and an uncommitted file is discarded.
  QSaveFile file(fileName);
  if (file.open(QIODevice::WriteOnly) &&
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
      file.commit()) {
    return true;
  }
  TellToolFailure(owner, QStringLiteral("%1 could not be written to %2.").arg(what, fileName),
                  file.errorString() + QStringLiteral(" An existing file was left as it was."));
  return false;
}

}  // namespace

void SaveFocusedIDocAs(TfrmMain& window) {
  TIDocTreeModel& model = *window.Model();
  const QModelIndex focused = window.Tree()->currentIndex();
  const QModelIndex document = window.CurrentDocument();
  const int segRow = SegmentRowOf(model, focused);
  // A document node gives -1, so a segment, field or IDoc must have the focus.
  if (!document.isValid() || segRow < 0) {
    window.NoticeLabel()->setText(QStringLiteral("Save IDoc as: focus a segment of the IDoc to save"));
    return;
  }
  // Persistent, so the index follows row changes while the dialogs below are open.
  const QPersistentModelIndex documentNode(document);
  // A non-empty reason means the document cannot be written as a flat file, so nothing is asked or
  // read.
  if (const QString why = model.DocumentNodes(documentNode).WhyNotFlat(); !why.isEmpty()) {
    TellToolFailure(&window, QStringLiteral("The IDoc cannot be saved as a flat file."), why);
    return;
  }
  const std::unique_ptr<TIDoc> doc = CommandDocument(window, documentNode, QStringLiteral("The IDoc was not saved."));
  // An empty document has no IDoc to save.
  if (!doc || doc->Count() == 0) return;
  // The segment rows where each IDoc begins, in ascending order, as upper_bound needs.
  const std::vector<int32_t> starts = IDocStarts(*doc);
  // The IDoc is the last start at or before segRow. With starts {0, 40, 95} and segRow 50,
  // upper_bound points at 95, one back gives IDoc 1, and its records run from 40 up to 95.
  const auto at = std::upper_bound(starts.begin(), starts.end(), segRow);
  // A segment row before the first start is counted to the first IDoc.
  const size_t idoc = static_cast<size_t>(std::max<std::ptrdiff_t>(at - starts.begin() - 1, 0));
  const int32_t first = starts[idoc];
  // The last IDoc runs to the end of the document.
  const int32_t end = idoc + 1 < starts.size() ? starts[idoc + 1] : doc->Count();
  const QString folder = QFileInfo(model.DocumentNodes(documentNode).FileName()).path();
  // The name split would give this IDoc, proposed in the folder of the document's file.
  const QString proposed = QDir(folder).filePath(FromLocalPath(SplitFileNames(*doc, starts)[idoc]));
  const QString target = QFileDialog::getSaveFileName(&window, QStringLiteral("Save IDoc as"), proposed,
                                                      QStringLiteral("IDoc files (*.idoc *.txt *.dat);;All files (*)"));
  if (target.isEmpty()) return;
  // As split writes it: the file's own beginning goes with its first IDoc, its end with its last.
  std::string bytes;
  if (idoc == 0) bytes = doc->Leading();
  // Records are written back through the document's own code pages, so the bytes match what split
  // writes.
  TRecordBytes recordBytes(doc->CodePage().Internal, doc->CodePage().External);
  AppendRecordBytes(*doc, first, end, recordBytes, bytes);
  if (idoc + 1 == starts.size()) bytes += doc->Trailing();
  if (!WriteWhole(&window, target, bytes, QStringLiteral("The IDoc"))) return;
  // The IDoc is counted from 1 for the user.
  window.NoticeLabel()->setText(QStringLiteral("Saved IDoc %1 of %2 (%3 record(s)) to %4")
                                    .arg(idoc + 1)
                                    .arg(starts.size())
                                    .arg(end - first)
                                    .arg(target));
}

void ExportCsv(TfrmMain& window) {
  const QModelIndex document = window.CurrentDocument();
  if (!document.isValid()) {
    window.NoticeLabel()->setText(QStringLiteral("Export CSV: focus the document to export first"));
    return;
  }
  const QPersistentModelIndex documentNode(document);
  TIDocTreeModel& model = *window.Model();
  const QString fileName = model.DocumentNodes(documentNode).FileName();
  // The segment types of the document, in the order they first come.
  QStringList types;
  {
    const TIDocTreeModel::TDocumentNodes nodes = model.DocumentNodes(documentNode);
    std::set<std::string> seen;
    for (int s = 0; s < nodes.SegmentCount(); ++s) {
      const std::string name(nodes.SegmentName(s));
      // Nameless segments and the control record are not offered as segment types.
      if (name.empty() || name == ControlRecordName) continue;
      const std::string type = SegmentTypeName(name, false);
      if (seen.insert(type).second) types << FromCodePageText(type, nodes.CodePage());
    }
  }
  const QFileInfo info(fileName);
  // The proposed CSV sits beside the document's file with its last suffix swapped:
  // "orders.2024.idoc" gives "orders.2024.csv".
  TCsvExportDialog dialog(&window, QDir::toNativeSeparators(info.dir().filePath(info.completeBaseName() + ".csv")),
                          types);
  // The document may have gone while the dialog was open; the persistent index is then invalid and
  // nothing is exported.
  if (dialog.exec() != QDialog::Accepted || !documentNode.isValid()) return;
  const QString target = dialog.edtFile->text().trimmed();
  TLongCommand command(*window.LongCommandRunner(), TLongCommandKind::Export, QStringLiteral("Export CSV"));
  // Set only at the very end of the command, so the notice below is shown only for a table that
  // was written.
  bool exported = false;
  command.Run([&] {
    const TIDocProgressEvent progress = command.Progress();
    const std::unique_ptr<TIDoc> doc =
        CommandDocument(window, documentNode, QStringLiteral("Nothing was exported."), progress);
    if (!doc) return;
    // Rows go to the file as they are made; it replaces the target only when complete.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
      TellToolFailure(&window, QStringLiteral("The CSV table could not be written to %1.").arg(target),
                      file.errorString() + QStringLiteral(" An existing file was left as it was."));
      return;
    }
    bool written = false;
    try {
      // The writer reports a short write as false; what the exporter does with that is its own
      // affair, and Finish and commit report the end result.
      const TCsvWrite write = [&file](std::string_view part) {
        return file.write(part.data(), static_cast<qint64>(part.size())) == static_cast<qint64>(part.size());
      };
      const QString segment = dialog.SegmentType();
      const std::unique_ptr<TCsvExport> csv =
          segment.isEmpty()
              ? MakeLongCsvExport(write)
              : MakeSegmentCsvExport(write, segment.toStdString(), window.LoadedTypes(), *window.DefinitionSet());
      csv->Document(ToLocalPath(fileName), *doc, progress);
      // The table is complete: the file that holds it takes the target's place,
      // which cannot be cancelled once begun.
      command.Commit();
      // Commit runs only when Finish succeeded; on either failure the file's error text is told
      // below.
      written = csv->Finish() && file.commit();
    } catch (const ECancelled&) {
      // The rows written so far go with the unfinished file; the target stays as it was.
      file.cancelWriting();
      // The cancel is rethrown so that the long command itself ends as cancelled.
      throw;
    } catch (const EVarnelError& error) {
      // A core error drops the unfinished file and names the document's file in the message.
      file.cancelWriting();
      TellToolFailure(&window, QStringLiteral("Nothing was exported."),
                      QStringLiteral("File %1: %2").arg(fileName, QString::fromStdString(error.what())));
      return;
    }
    if (!written) {
      TellToolFailure(&window, QStringLiteral("The CSV table could not be written to %1.").arg(target),
                      file.errorString() + QStringLiteral(" An existing file was left as it was."));
      return;
    }
    exported = true;
  });
  // Nothing is noted after a failure, which was told already, or after a cancel.
  if (!exported) return;
  window.NoticeLabel()->setText(QStringLiteral("Exported %1 as CSV to %2").arg(QFileInfo(fileName).fileName(), target));
}

}  // namespace varnel
