/*
 * Compares the focused tree document with a second file and shows the differences in the tree. The
 * dialog collects the file, the field names to ignore and how IDocs are paired. CompareWith finds
 * that file among the tree's documents or reads it, then runs the comparison as a long command.
 * That installs a row-colour callback on the model for both documents. The shared state is the
 * marks, the two persistent document indexes, their keys and segment counts. Step and Filter work
 * from this state, and model structure signals reach FollowStructure, which ends the comparison
 * when a compared document leaves the tree or changes its segment count.
 */
#include "comparecommands.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>

#include "guiconvert.h"
#include "idoctools.h"
#include "idoctreemodel.h"
#include "longcommand.h"
#include "sapdata.h"

namespace varnel {

// ---------------------------------------------------------------- dialog

TCompareDialog::TCompareDialog(QWidget* parent, const QString& documentName, const QString& folder)
    : QDialog(parent), folder_(folder) {
  setObjectName(QStringLiteral("dlgCompare"));
  setWindowTitle(QStringLiteral("Compare with"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Compare %1 with:").arg(documentName), this));
  auto* form = new QFormLayout;
  auto* fileRow = new QHBoxLayout;
  edtFile = new QLineEdit(this);
  edtFile->setObjectName(QStringLiteral("edtCompareFile"));
  edtFile->setMinimumWidth(360);
  auto* browse = new QPushButton(QStringLiteral("..."), this);
  browse->setObjectName(QStringLiteral("btnCompareBrowse"));
  fileRow->addWidget(edtFile);
  fileRow->addWidget(browse);
  form->addRow(QStringLiteral("&File:"), fileRow);
  edtIgnore = new QLineEdit(this);
  edtIgnore->setObjectName(QStringLiteral("edtCompareIgnore"));
  edtIgnore->setPlaceholderText(QStringLiteral("e.g. DOCNUM, CREDAT, CRETIM"));
  form->addRow(QStringLiteral("&Ignore fields:"), edtIgnore);
  chkByDocnum = new QCheckBox(QStringLiteral("Pair IDocs by &DOCNUM (else in order)"), this);
  chkByDocnum->setObjectName(QStringLiteral("chkCompareByDocnum"));
  form->addRow(QString(), chkByDocnum);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  // Ok closes the dialog only when the trimmed text names an existing regular file. Otherwise the
  // failure is told and the dialog stays open, so an accepted dialog always held a file name that
  // existed at that moment.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (QFileInfo(edtFile->text().trimmed()).isFile()) {
      accept();
      return;
    }
    TellToolFailure(this, QStringLiteral("Nothing was compared."),
                    QStringLiteral("File not found: %1").arg(edtFile->text().trimmed()));
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, [this] {
    // The browser starts in `folder_`, which CompareWith sets to the focused document's folder; a
    // chosen file is shown with native separators.
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("Compare with"), folder_,
                                     QStringLiteral("IDoc files (*.idoc *.txt *.dat *.xml);;All files (*)"));
    if (!file.isEmpty()) edtFile->setText(QDir::toNativeSeparators(file));
  });
}

TDiffOptions TCompareDialog::Options() const {
  TDiffOptions options;
  options.ByDocnum = chkByDocnum->isChecked();
  // Splits on any run of commas, semicolons or blanks and drops empty pieces, so "docnum,
  // credat;;cretim" gives DOCNUM, CREDAT and CRETIM once upper-cased below.
  const QStringList names = edtIgnore->text().split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
  for (const QString& name : names) options.Ignore.push_back(name.toUpper().toStdString());
  return options;
}

// ---------------------------------------------------------------- tool

namespace {

// The document node of `model` whose file is `fileName`, other than `except`; invalid when none.
QModelIndex DocumentOfFile(const TIDocTreeModel& model, const QString& fileName, int64_t except) {
  // QFileInfo equality compares where the files lie rather than the raw text, so a differently
  // written path to the same file still matches.
  const QFileInfo wanted(fileName);
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex document = model.index(row, ColumnNames);
    // The document with key `except` is never returned, so the focused document cannot be picked
    // as its own partner.
    if (model.DocumentKey(document) == except) continue;
    if (QFileInfo(model.DocumentNodes(document).FileName()) == wanted) return document;
  }
  return {};
}

// The place of `node` among its document's records for stepping: (segment
// row, field number), field -1 for the segment itself; (-1, -1) before all.
std::pair<int64_t, int32_t> PlaceOf(const TIDocTreeModel& model, const QModelIndex& node) {
  // Example: a field node whose FIELDNUM cell reads "5" under segment row 12 gives (12, 5). A
  // missing or non-numeric FIELDNUM text gives field 0 through value_or and toInt.
  switch (model.NodeKind(node)) {
    case TNodeKind::Segment:
      return {model.SegmentRow(node), -1};
    case TNodeKind::Field:
      return {model.SegmentRow(node.parent()),
              model.CellText(node.siblingAtColumn(ColumnFieldnum), ColumnFieldnum).value_or(QString()).toInt()};
    case TNodeKind::IDoc: {
      // Before the IDoc's first segment.
      const QModelIndex first = model.index(0, ColumnNames, node);
      const int row = model.SegmentRow(first);
      // Field -2 is one below the segment's own -1, so the place falls before that first segment
      // itself. An IDoc whose first child has no segment row (negative) counts as before all.
      return row >= 0 ? std::pair<int64_t, int32_t>{row, -2} : std::pair<int64_t, int32_t>{-1, -1};
    }
    default:
      return {-1, -1};
  }
}

}  // namespace

// The tool is a child of the window. It re-checks the comparison on every row insertion, removal
// and layout change of the tree model.
TCompareTool::TCompareTool(TfrmMain& window) : QObject(&window), window_(window) {
  setObjectName(QStringLiteral("CompareTool"));
  TIDocTreeModel* model = window_.Model();
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { FollowStructure(); });
  connect(model, &QAbstractItemModel::rowsInserted, this, [this] { FollowStructure(); });
  connect(model, &QAbstractItemModel::layoutChanged, this, [this] { FollowStructure(); });
  // The tree made again (by IDoc or flat): rows hidden before are shown again.
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    // A reset rebuilds the rows, so "Differences only" must hide them again after FollowStructure
    // has confirmed the comparison still holds.
    FollowStructure();
    if (Active() && differencesOnly_) Filter(true);
  });
}

TCompareTool::~TCompareTool() = default;

void TCompareTool::CompareWith() {
  const QModelIndex a = window_.CurrentDocument();
  if (!a.isValid()) {
    window_.NoticeLabel()->setText(QStringLiteral("Compare: focus the document to compare first"));
    return;
  }
  const QString nameA = window_.Model()->DocumentNodes(a).FileName();
  // The dialog names the focused document by its file name only and browses from its folder.
  TCompareDialog dialog(&window_, QFileInfo(nameA).fileName(), QFileInfo(nameA).path());
  if (dialog.exec() != QDialog::Accepted) return;
  const QString fileB = dialog.edtFile->text().trimmed();
  // A persistent index is kept because reading the second file adds rows to the model, which can
  // leave a plain index stale.
  const QPersistentModelIndex documentA(a);
  const int64_t keyA = window_.Model()->DocumentKey(a);
  // Choosing the focused document's own file is refused before anything is read.
  if (QFileInfo(fileB) == QFileInfo(nameA)) {
    TellToolFailure(&window_, QStringLiteral("Nothing was compared."),
                    QStringLiteral("%1 is the focused document itself; choose another file.").arg(fileB));
    return;
  }
  QModelIndex b = DocumentOfFile(*window_.Model(), fileB, keyA);
  if (!b.isValid()) {
    // The second file joins the tree as a document of its own, read as any other.
    const QString typed = window_.FileNameBox()->text();
    window_.FileNameBox()->setText(fileB);
    window_.btnReadClick();
    window_.FileNameBox()->setText(typed);
    b = DocumentOfFile(*window_.Model(), fileB, keyA);
    if (!b.isValid()) return;  // the read told why
  }
  // The read may have removed or replaced A's rows; then nothing is compared.
  if (!documentA.isValid()) return;
  if (!Compare(documentA, b, dialog.Options())) return;
  // Focusing A's document node first makes the forward step start from that node, so it lands on
  // A's first stop after it.
  window_.Tree()->setCurrentIndex(documentA);
  Step(true);
}

bool TCompareTool::Compare(const QModelIndex& a, const QModelIndex& b, const TDiffOptions& options) {
  const QPersistentModelIndex documentA(a);
  const QPersistentModelIndex documentB(b);
  TLongCommand command(*window_.LongCommandRunner(), TLongCommandKind::Compare, QStringLiteral("Compare"));
  bool compared = false;
  // `compared` stays false unless the inner Compare ran to its end inside the command's Run.
  command.Run([&] { compared = Compare(command, documentA, documentB, options); });
  return compared;
}

bool TCompareTool::Compare(TLongCommand& command, const QPersistentModelIndex& documentA,
                           const QPersistentModelIndex& documentB, const TDiffOptions& options) {
  // Both documents are made and compared before anything of the window
  // changes: a cancel until then keeps the marks of an earlier comparison.
  const TIDocProgressEvent progress = command.Progress();
  const std::unique_ptr<TIDoc> docA =
      CommandDocument(window_, documentA, QStringLiteral("Nothing was compared."), progress);
  // B is only made when A could be made, so a failure is told once and B's work is skipped.
  const std::unique_ptr<TIDoc> docB =
      docA ? CommandDocument(window_, documentB, QStringLiteral("Nothing was compared."), progress) : nullptr;
  std::vector<TDifference> found;
  if (docB) {
    DiffDocuments(
        *docA, *docB, window_.LoadedTypes(), options, [&found](const TDifference& d) { found.push_back(d); }, progress);
  }
  command.Commit();
  // Any earlier comparison is cleared here, after Commit. This happens even when a document could
  // not be made, before that case returns.
  Clear();
  if (!docB) return false;  // told why
  const size_t count = found.size();
  // The count is taken before `found` is moved into the marks.
  marks_ = std::make_shared<const TDiffMarks>(*docA, *docB, std::move(found));
  TIDocTreeModel& model = *window_.Model();
  docA_ = documentA;
  docB_ = documentB;
  // The keys and segment counts are what FollowStructure later checks against. A's code page is
  // used for the texts of both sides in DifferenceText.
  keyA_ = model.DocumentKey(documentA);
  keyB_ = model.DocumentKey(documentB);
  segmentsA_ = model.DocumentNodes(documentA).SegmentCount();
  segmentsB_ = model.DocumentNodes(documentB).SegmentCount();
  codePage_ = model.DocumentNodes(documentA).CodePage();
  // The callback copies the shared marks and the keys instead of capturing `this`, so it stays
  // usable when the tool is gone.
  const std::shared_ptr<const TDiffMarks> marks = marks_;
  const int64_t keyA = keyA_;
  const int64_t keyB = keyB_;
  // Rows of any other document get no colour. A segment row (fieldNum below 0) takes its mark's
  // colour. A field row takes it only when that field differs. Example: a segment only B has is
  // Added and is green in B's rows.
  model.SetRowBackground([marks, keyA, keyB](int64_t key, int segRow, int fieldNum) -> std::optional<QColor> {
    if (key != keyA && key != keyB) return std::nullopt;
    const TDiffSide side = key == keyA ? TDiffSide::A : TDiffSide::B;
    const TRecordMark* mark = marks->Mark(side, segRow);
    if (!mark) return std::nullopt;
    if (fieldNum >= 0 && !marks->FieldDiffers(side, segRow, fieldNum)) return std::nullopt;
    switch (mark->Kind) {
      case TDiffKind::Removed:
        return RemovedColor;
      case TDiffKind::Added:
        return AddedColor;
      default:
        return ChangedColor;
    }
  });
  // With "Differences only" on, the new marks decide at once which rows are hidden.
  if (differencesOnly_) Filter(true);
  const QString nameB = QFileInfo(model.DocumentNodes(documentB).FileName()).fileName();
  // The difference count and the per-side stop counts can differ. The stops are the places F8
  // visits in each document.
  window_.NoticeLabel()->setText(
      count == 0 ? QStringLiteral("Compare: no difference with %1").arg(nameB)
                 : QStringLiteral("Compare: %1 difference(s) with %2 (%3 place(s) here, %4 there); F8 / Shift+F8 step "
                                  "through them")
                       .arg(count)
                       .arg(nameB)
                       .arg(marks_->Stops(TDiffSide::A).size())
                       .arg(marks_->Stops(TDiffSide::B).size()));
  return true;
}

QString TCompareTool::DifferenceText(const TDifference& d) const {
  // The IDoc, segment and values are held in the document's code page and converted with A's code
  // page; the field name is taken as it stands.
  const QString where = QStringLiteral("IDoc %1, %2 %3")
                            .arg(FromCodePageText(d.IDoc, codePage_), FromCodePageText(d.Segment, codePage_),
                                 QString::fromStdString(d.Field));
  switch (d.Kind) {
    case TDiffKind::Added:
      return where + QStringLiteral(": only in the other file");
    case TDiffKind::Removed:
      return where + QStringLiteral(": only in this file");
    default:
      return where + QStringLiteral(": \"%1\" / \"%2\"")
                         .arg(FromCodePageText(d.A, codePage_), FromCodePageText(d.B, codePage_));
  }
}

void TCompareTool::Step(bool forward) {
  if (!Active()) {
    window_.NoticeLabel()->setText(QStringLiteral("No comparison: File > Compare with... first"));
    return;
  }
  TIDocTreeModel& model = *window_.Model();
  const QModelIndex current = window_.Tree()->currentIndex();
  const int64_t key = model.DocumentKey(current);
  // Only a node of B's document steps through B's stops. A node of any other document steps
  // through A's, starting from before all because the place is (-1, -1).
  const bool onB = key == keyB_ && key >= 0;
  const TDiffSide side = onB ? TDiffSide::B : TDiffSide::A;
  const QModelIndex document = onB ? QModelIndex(docB_) : QModelIndex(docA_);
  auto [record, field] = key == keyA_ || onB ? PlaceOf(model, current) : std::pair<int64_t, int32_t>{-1, -1};
  const TDiffStop* stop = marks_->Step(side, record, field, forward);
  if (!stop) {
    window_.NoticeLabel()->setText(forward ? QStringLiteral("Compare: no further difference")
                                           : QStringLiteral("Compare: no earlier difference"));
    return;
  }
  // A stop's field is looked up under its segment. When FieldRow finds no row (negative), the
  // segment itself is focused.
  const QModelIndex segment = model.SegmentIndex(document, static_cast<int>(stop->Record));
  QModelIndex target = segment;
  if (stop->Field >= 0) {
    const int row = model.FieldRow(segment, stop->Field);
    if (row >= 0) target = model.index(row, ColumnNames, segment);
  }
  if (!target.isValid()) return;
  // Ancestors are expanded so the focused row is visible before it is scrolled to the centre.
  for (QModelIndex p = target.parent(); p.isValid(); p = p.parent()) window_.Tree()->expand(p);
  window_.Tree()->setCurrentIndex(target);
  window_.Tree()->scrollTo(target, QAbstractItemView::PositionAtCenter);
  const std::vector<TDiffStop>& stops = marks_->Stops(side);
  // `stop` points into the side's stop vector, so its offset plus one is its 1-based position: the
  // third stop reads "Difference 3 of N".
  const auto place = static_cast<size_t>(stop - stops.data()) + 1;
  window_.NoticeLabel()->setText(QStringLiteral("Difference %1 of %2: %3")
                                     .arg(place)
                                     .arg(stops.size())
                                     .arg(DifferenceText(marks_->Differences()[stop->Difference])));
}

void TCompareTool::SetDifferencesOnly(bool on) {
  // The early return on an unchanged value also stops the loop between the action's toggled signal
  // and this setter.
  if (differencesOnly_ == on) return;
  differencesOnly_ = on;
  if (actDifferencesOnly && actDifferencesOnly->isChecked() != on) actDifferencesOnly->setChecked(on);
  if (Active()) Filter(on);
}

void TCompareTool::Filter(bool on) {
  // While `filtering_` is set, FollowStructure and Clear return at once, so view changes made here
  // cannot end the comparison.
  filtering_ = true;
  const bool hierarchy = window_.Model()->Hierarchy();
  if (docA_.isValid()) FilterRows(docA_, TDiffSide::A, on, hierarchy);
  if (docB_.isValid()) FilterRows(docB_, TDiffSide::B, on, hierarchy);
  filtering_ = false;
}

// Returns whether any row under `parent` holds a difference. A row is hidden only when `on` is set
// and it keeps nothing; with `on` false every visited row is shown again.
bool TCompareTool::FilterRows(const QModelIndex& parent, TDiffSide side, bool on, bool hierarchy) {
  TIDocTreeModel& model = *window_.Model();
  QTreeView& view = *window_.Tree();
  bool any = false;
  const int rows = model.rowCount(parent);
  for (int r = 0; r < rows; ++r) {
    const QModelIndex node = model.index(r, ColumnNames, parent);
    bool keep = false;
    switch (model.NodeKind(node)) {
      case TNodeKind::Field: {
        const int fieldNum =
            model.CellText(node.siblingAtColumn(ColumnFieldnum), ColumnFieldnum).value_or(QString()).toInt();
        keep = marks_->FieldDiffers(side, model.SegmentRow(parent), fieldNum);
        break;
      }
      case TNodeKind::Segment: {
        const bool marked = marks_->Mark(side, model.SegmentRow(node)) != nullptr;
        // Flat, a segment holds fields only; in the hierarchy its children may differ.
        const bool below = (marked || hierarchy) && FilterRows(node, side, on, hierarchy);
        keep = marked || below;
        break;
      }
      case TNodeKind::IDoc:
        keep = FilterRows(node, side, on, hierarchy);
        break;
      default:
        // Nodes of other kinds are always kept.
        keep = true;
        break;
    }
    view.setRowHidden(r, parent, on && !keep);
    any = any || keep;
  }
  return any;
}

void TCompareTool::FollowStructure() {
  if (!Active() || filtering_) return;
  TIDocTreeModel& model = *window_.Model();
  // A key that no longer matches means the persistent index now points at another document, which
  // counts as the compared one gone.
  const bool gone =
      !docA_.isValid() || !docB_.isValid() || model.DocumentKey(docA_) != keyA_ || model.DocumentKey(docB_) != keyB_;
  if (gone) {
    Clear(QStringLiteral("Compare: a compared document was closed; the marks are gone"));
    return;
  }
  // Marks are stored per segment row, so a changed segment count would leave them on the wrong
  // rows.
  if (model.DocumentNodes(docA_).SegmentCount() != segmentsA_ ||
      model.DocumentNodes(docB_).SegmentCount() != segmentsB_) {
    Clear(QStringLiteral("Compare: segments were added or removed; compare again to see the differences"));
  }
}

void TCompareTool::Clear(const QString& why) {
  if (!marks_ || filtering_) return;
  // Rows are shown again while the marks still exist, because Filter reads them.
  if (differencesOnly_) Filter(false);
  // The model tells the views of the colours gone, which must not end the comparison twice.
  filtering_ = true;
  window_.Model()->SetRowBackground({});
  filtering_ = false;
  // After this Active() is false; Step and SetDifferencesOnly then only tell that no comparison
  // runs.
  marks_.reset();
  docA_ = QPersistentModelIndex();
  docB_ = QPersistentModelIndex();
  keyA_ = keyB_ = -1;
  if (!why.isEmpty()) window_.NoticeLabel()->setText(why);
}

}  // namespace varnel
