#pragma once
// The window's commands on documents and IDocs as a whole: compare with a
// file, replace in fields, save one IDoc, export as CSV. Each works on the
// document the tree's nodes stand for (edits included) through the core, and
// tells failures in a message box that names the file and where.
#include <QModelIndex>
#include <QString>

#include <memory>

#include "sapdef.h"

class QWidget;

namespace varnel {

class TIDoc;
class TfrmMain;

// Adds the commands to the window's menus: File > Compare with..., File >
// Export > CSV..., Edit > Replace in fields..., Segment > Save IDoc as...,
// and View > Next difference (F8), Previous difference (Shift+F8),
// Differences only.
void InstallIDocTools(TfrmMain& window);

// The document of `node`'s nodes with their edits; null (told, with
// `command` as the failure's title) when a segment has no definition. A long
// command hands its progress on: a cancel passes out as ECancelled.
[[nodiscard]] std::unique_ptr<TIDoc> CommandDocument(TfrmMain& window, const QModelIndex& node, const QString& command,
                                                     const TIDocProgressEvent& onProgress = {});
// A failure in the error box's form: what failed, and below it why or where.
void TellToolFailure(QWidget* owner, const QString& text, const QString& detail);

// Edit > Replace in fields...: the dialog, then the change as one step.
void ReplaceInFields(TfrmMain& window);
// Segment > Save IDoc as...: the IDoc that holds the focused node, alone.
void SaveFocusedIDocAs(TfrmMain& window);
// File > Export > CSV...: the focused document as a table.
void ExportCsv(TfrmMain& window);

}  // namespace varnel
