#pragma once
// File > Save (Ctrl+S) and Save As: the save dialog, then the document that
// the tree's nodes stand for, made the way a save makes it, written flat or as
// IDoc-XML; and that document for the window's other whole-document commands
// (check, renumbering, the segment commands).
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "idoctreemodel.h"
#include "sapsaveidoc_records.h"

class QModelIndex;
class QString;

namespace varnel {

class TIDoc;
class TIDocTreeModel;
class TfrmMain;
class TLongCommand;

// The save commands; made by the window, whose save members hand over to it.
class TSaveTool : public QObject {
  Q_OBJECT
 public:
  explicit TSaveTool(TfrmMain& window);
  // Saves the document of `node` (at any level) to `target` (its own file when
  // empty) after the save dialog, which offers IDoc-XML when `asXml` says so
  // (by default when the document was read from it). False when nothing was
  // saved (cancelled, refused or failed; failures are told).
  bool Save(const QModelIndex& node, const QString& target, std::optional<bool> asXml = std::nullopt);
  // Saves the document of `documentNode` as IDoc-XML to `fileName`, without a dialog.
  bool SaveAsXml(const QModelIndex& documentNode, const QString& fileName);

 private:
  bool WriteXml(TLongCommand& command, const QModelIndex& documentNode, const QString& fileName);
  TfrmMain& window_;
  bool saving_ = false;  // the progress lets keys in while the file is written
};

// The document that the nodes of `node`'s document stand for, as a save with
// the document's own delimiter writes it: every record as read with the edits
// of its cells (and of fields without nodes) applied. A field that cannot take
// its cell's text goes to `onFieldError` and keeps its value; a segment without
// definition throws ESaveRecordError. Null when `node` is none of the model's nodes.
// With `count` >= 0, only segments [first, first + count) of the document
// (one IDoc, for a segment command that need not pay for the whole file).
// `onProgress` hears of the segments as their records are made; what it throws
// ends the build.
[[nodiscard]] std::unique_ptr<TIDoc> BuildTreeDocument(const TIDocTreeModel& model, const QModelIndex& node,
                                                       TIDoc& definitions,
                                                       const std::function<void(const TFieldError&)>& onFieldError = {},
                                                       int first = 0, int count = -1,
                                                       const TIDocProgressEvent& onProgress = {});

// Saves the document of `documentNode`, read from IDoc-XML, as IDoc-XML to
// `fileName` by copying the file it was read from with only the changed
// values put into their elements (escaped). False with `why`, nothing
// written, when the bytes cannot be kept that way (segments inserted or
// removed, a value without element, the file changed since it was read):
// the caller then writes the document anew. Throws EVarnelError when the
// target cannot be written.
bool SaveXmlKeepingBytes(TIDocTreeModel& model, const QModelIndex& documentNode, const QString& fileName,
                         std::string& why);

}  // namespace varnel
