// The window's save commands: they ask the save dialog, have the core make
// the document from the records the tree's document keeps (recordsave.h:
// every record keeps the bytes it was read with, and the values given to
// fields replace only their own positions) and write it.
#include "savecommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QMessageBox>
#include <QPersistentModelIndex>

#include <algorithm>
#include <optional>
#include <string>

#include "cellformats.h"
#include "errorbox.h"
#include "guiconvert.h"
#include "idocformats.h"
#include "idoctreemodel.h"
#include "longcommand.h"
#include "recordsave.h"
#include "sapdata.h"
#include "sapdef.h"
#include "sapsaveidoc.h"

namespace varnel {

namespace {

// A failure told in the error box's form: what failed, and below it why or where.
void TellFailure(QWidget* owner, const QString& text, const QString& detail) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Varnel"), text, QMessageBox::Ok, owner);
  box.setInformativeText(detail);
  box.exec();
}

// A file that exists without any write permission is read-only, and a save
// must not replace it (the writer's rename would, even as its owner).
bool IsReadOnlyFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0;
}

// The rest of a file that could not be read to its end would be lost by
// saving what was read over it.
bool MaySaveOver(QWidget* owner, const TIDocTreeModel::TDocumentNodes& nodes, const QString& fileName) {
  if (nodes.Complete() || QFileInfo(fileName) != QFileInfo(nodes.FileName())) return true;
  TellFailure(owner,
              QStringLiteral("%1 could not be read to its end, so it is not saved over itself.").arg(nodes.FileName()),
              QStringLiteral("Use Save As (Ctrl+Shift+S) to save what was read to another file."));
  return false;
}

// A document read from IDoc-XML whose type no structure file describes has no
// flat form.
bool HasFlatForm(QWidget* owner, const TIDocTreeModel::TDocumentNodes& nodes) {
  if (nodes.WhyNotFlat().isEmpty()) return true;
  TellFailure(owner, QStringLiteral("%1 cannot be saved as a flat file.").arg(nodes.FileName()), nodes.WhyNotFlat());
  return false;
}

// The document to write, each field error told as it is met; null when the
// save must stop (told).
std::unique_ptr<TIDoc> RebuildForSave(TfrmMain& window, const TIDocTreeModel::TDocumentNodes& nodes,
                                      const TSaveChoices& choices, const QString& fileName,
                                      const TIDocProgressEvent& onProgress) {
  try {
    const auto onFieldError = [&window, &fileName](const TFieldError& error) {
      TellFailure(&window, ExceptionText(EVarnelError(error.Message)),
                  QStringLiteral("File %1, record %2 (%3), field %4")
                      .arg(fileName)
                      .arg(error.Record)
                      .arg(QString::fromStdString(error.Segment), QString::fromStdString(error.Field)));
    };
    return BuildStoreDocument(nodes.Store(), *window.DefinitionSet(), choices, onFieldError, 0, -1, onProgress);
  } catch (const ESaveRecordError& error) {
    TellFailure(&window, ExceptionText(error),
                QStringLiteral("File %1, record %2: the file was not written.").arg(fileName).arg(error.Record()));
    return nullptr;
  }
}

// Writes `doc` reporting to `onProgress`; a failure is told. A cancel thrown
// by `onProgress` leaves the file as it was: the writer writes a file of its
// own beside it, which replaces the file only once it is complete.
bool WriteWithProgress(TfrmMain& window, TIDoc& doc, const QString& fileName, const TIDocProgressEvent& onProgress) {
  doc.SetOnWriteProgress(onProgress);
  const std::string path = ToLocalPath(fileName);
  const bool written = !IsReadOnlyFile(path) && doc.WriteIDocFile(path);
  if (!written) {
    TellFailure(&window, QStringLiteral("The IDoc could not be saved to %1.").arg(fileName),
                QStringLiteral("The file or its folder cannot be written (read only, missing, or the disk is full). "
                               "An existing file was left as it was."));
  }
  return written;
}

// Saved: the document now stands for the file written, in the format written.
void MarkSaved(TfrmMain& window, const QModelIndex& documentNode, const QString& fileName, bool xml,
               const QString& whyNotFlat) {
  TIDocTreeModel& model = *window.Model();
  if (fileName != model.DocumentNodes(documentNode).FileName()) model.SetFileName(documentNode, fileName);
  model.SetSourceFormat(documentNode, xml, whyNotFlat);
  if (!xml) model.SetXmlSource(documentNode, nullptr);
  window.MarkDocumentSaved(documentNode);
  window.SetNotice(documentNode, QStringLiteral("Saved %1").arg(fileName));
}

}  // namespace

std::unique_ptr<TIDoc> BuildTreeDocument(const TIDocTreeModel& model, const QModelIndex& node, TIDoc& definitions,
                                         const std::function<void(const TFieldError&)>& onFieldError, int first,
                                         int count, const TIDocProgressEvent& onProgress) {
  const TIDocTreeModel::TDocumentNodes nodes = model.DocumentNodes(node);
  if (!nodes.IsValid()) return nullptr;
  return BuildStoreDocument(nodes.Store(), definitions, TSaveChoices{nodes.Delimiter(), true}, onFieldError, first,
                            count, onProgress);
}

// ---------------------------------------------------------------- commands

TSaveTool::TSaveTool(TfrmMain& window) : QObject(&window), window_(window) {}

bool TSaveTool::SaveAsXml(const QModelIndex& documentNode, const QString& fileName) {
  TLongCommand command(*window_.LongCommandRunner(), TLongCommandKind::Save, QStringLiteral("Save"));
  bool saved = false;
  command.Run([&] { saved = WriteXml(command, documentNode, fileName); });
  return saved;
}

bool TSaveTool::WriteXml(TLongCommand& command, const QModelIndex& documentNode, const QString& fileName) {
  TIDocTreeModel& model = *window_.Model();
  std::string failure;
  // A file read from IDoc-XML keeps its bytes but for the changed values;
  // otherwise it is written anew, in the layout of the file read if any.
  std::string whyNotKept;
  try {
    if (!SaveXmlKeepingBytes(model, documentNode, fileName, whyNotKept)) {
      const std::unique_ptr<TIDoc> doc =
          BuildTreeDocument(model, documentNode, *window_.DefinitionSet(), {}, 0, -1, command.Progress());
      if (!doc) return false;
      // The writer reports nothing: from here on the file is written.
      command.Commit();
      const std::shared_ptr<const TXmlSourceMap> source = model.DocumentNodes(documentNode).XmlSource();
      if (source) {
        WriteIDocXml(*doc, window_.LoadedTypes(), ToLocalPath(fileName), source->LineEnd, source->Indent);
      } else {
        WriteIDocXml(*doc, window_.LoadedTypes(), ToLocalPath(fileName));
      }
      model.SetXmlSource(documentNode, nullptr);
    }
  } catch (const ECancelled&) {
    throw;
  } catch (const EVarnelError& error) {
    failure = error.what();
    const bool readFromXml = model.DocumentNodes(documentNode).IsXml();
    if (readFromXml && !whyNotKept.empty())
      failure += "\n(The file read could not be kept as it was: " + whyNotKept + ".)";
  }
  if (!failure.empty()) {
    TellFailure(&window_, QStringLiteral("The IDoc could not be saved as IDoc-XML to %1.").arg(fileName),
                QString::fromStdString(failure));
    return false;
  }
  MarkSaved(window_, documentNode, fileName, true, model.DocumentNodes(documentNode).WhyNotFlat());
  return true;
}

bool TSaveTool::Save(const QModelIndex& node, const QString& target, std::optional<bool> asXml) {
  if (saving_ || !node.isValid()) return false;
  if (window_.ReadRunning()) {
    ShowErrorMessage(QStringLiteral("An IDoc is being read; save when the read has finished."));
    return false;
  }
  QModelIndex document = node;
  while (document.parent().isValid()) document = document.parent();
  const QPersistentModelIndex documentNode(document.siblingAtColumn(0));

  TIDocTreeModel& model = *window_.Model();
  TIDocTreeModel::TDocumentNodes nodes = model.DocumentNodes(documentNode);
  const QString fileName = target.isEmpty() ? nodes.FileName() : target;
  if (!MaySaveOver(&window_, nodes, fileName)) return false;
  TfrmSaveIDoc dialog(&window_, fileName, nodes.Delimiter(), asXml.value_or(nodes.IsXml()));
  if (dialog.exec() != QDialog::Accepted) return false;
  // The dialog let events in: the document may have changed or gone.
  nodes = model.DocumentNodes(documentNode);
  if (!nodes.IsValid() || !window_.DefinitionSet()) return false;
  if (dialog.SaveAsXml()) return SaveAsXml(documentNode, fileName);
  if (!HasFlatForm(&window_, nodes)) return false;

  saving_ = true;
  struct TCleanup {
    bool& saving;
    ~TCleanup() { saving = false; }
  } cleanup{saving_};
  TLongCommand command(*window_.LongCommandRunner(), TLongCommandKind::Save, QStringLiteral("Save"));
  bool saved = false;
  command.Run([&] {
    const TIDocProgressEvent progress = command.Progress();
    const std::unique_ptr<TIDoc> doc =
        RebuildForSave(window_, nodes, TSaveChoices::ForFile(dialog.Delimiter()), fileName, progress);
    if (!doc || !WriteWithProgress(window_, *doc, fileName, progress)) return;
    command.Commit();
    MarkSaved(window_, documentNode, fileName, false, QString());
    saved = true;
  });
  return saved;
}

// ---------------------------------------------------------------- the window's members

void TfrmMain::SaveIDoc() {
  if (TreeModel->rowCount() == 0) return;
  saveTool_->Save(CurrentDocument(), QString());
}

bool TfrmMain::SaveDocument(const QModelIndex& node, const QString& target, std::optional<bool> asXml) {
  return saveTool_->Save(node, target, asXml);
}

bool TfrmMain::SaveDocumentAsXml(const QModelIndex& documentNode, const QString& fileName) {
  return saveTool_->SaveAsXml(documentNode, fileName);
}

}  // namespace varnel
