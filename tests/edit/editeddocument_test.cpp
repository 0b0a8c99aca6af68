// The edited document against the real files: random sequences of edits,
// renumbering, inserts, duplicates and deletes, with undo and redo between
// them. Undoing everything must give back the bytes read, redoing everything
// the bytes of the same steps applied straight to a document without history,
// and a saved file read again the values of the edited document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "definitionset.h"
#include "editeddocument.h"
#include "idoctype.h"
#include "inifile.h"
#include "scratchfolder.h"

namespace varnel {
namespace {

using test::ReadBytes;
using test::TScratchFolder;

struct TRealFile {
  const char* file;
  std::vector<const char*> pars;
};

const TRealFile kFiles[] = {
    {"sapidoc/ORDERS.idoc", {"sapidoc/ORDERS01.par"}},
    {"bots-plugins/ORDERS01005.idoc", {"go-idoc2txt/orders05.par"}},
    {"rs-wwidocs/out_IDOC0000002382843157.txt", {"go-idoc2txt/delvry03.par"}},
    {"rs-wwidocs/rivian_delfor02_wf7328346.txt", {"go-idoc2txt/delfor02.par"}},
    {"odoo-edi/chocolate.txt", {"odoo-edi/matmas01.par"}},
    {"erpl-idoc/flight.idoc", {}},
    {"bots-plugins/WP_PLU003.idoc", {}},
};

std::string RealPath(const char* name) { return std::string(VARNEL_REALDATA_DIR) + "/" + name; }

// One step as the sequence made it, to be applied again without history.
struct TOp {
  enum TKind { Set, Renumber, Copy, Duplicate, Remove };
  TOp(TKind k = Set, int32_t a0 = 0, int32_t b0 = 0, int32_t c0 = 0, std::string v = {})
      : kind(k), a(a0), b(b0), c(c0), value(std::move(v)) {}
  TKind kind;
  int32_t a, b, c;
  std::string value;
};

class TFixture {
 public:
  explicit TFixture(const TRealFile& real) {
    std::vector<std::string> pars;
    for (const char* par : real.pars) pars.push_back(RealPath(par));
    const platform::TIniFile ini(scratch_.File("none.ini"));
    BuildDefinitionSet(set_, ini, pars, {});
    set_->SetAutoDefine(true);
    for (const std::string& par : pars) types_.ParseFile(par);
    path_ = RealPath(real.file);
    bytes_ = ReadBytes(path_);
  }
  [[nodiscard]] std::unique_ptr<TIDoc> Read() const {
    auto doc = set_->ReadIDocFile(path_);
    doc->CodePage() = set_->CodePage();
    return doc;
  }
  [[nodiscard]] std::string Written(TEditedDocument& doc, const std::string& name) const {
    const std::string file = scratch_.File(name);
    EXPECT_TRUE(doc.Write(file, doc.Document().SourceDelimiter()));
    return ReadBytes(file);
  }
  TScratchFolder scratch_;
  std::unique_ptr<TIDoc> set_;
  TIDocTypes types_;
  std::string path_;
  std::string bytes_;
};

// A value of the field's kind that fits it, or now and then one that does not.
std::string RandomValue(const TIDocRecord& record, int32_t field, std::mt19937& rng, bool& fits) {
  const int32_t length = std::max(record.FieldLength(field), 0);
  fits = rng() % 10 != 0;
  if (!fits) return std::string(static_cast<size_t>(length) + 1, 'X');
  switch (record.FieldKind(field)) {
    case fkInteger:
    case fkDecimal:
      return std::to_string(rng() % (length > 4 ? 1000 : 9));
    case fkDate:
      return "2024" + std::string(rng() % 2 ? "02" : "11") + std::to_string(10 + rng() % 18);
    case fkTime:
      return std::to_string(10 + rng() % 13) + "3059";
    default: {
      std::string text;
      const int32_t n = std::min<int32_t>(length, 1 + static_cast<int32_t>(rng() % 12));
      for (int32_t i = 0; i < n; ++i) text += static_cast<char>('A' + rng() % 26);
      return text;
    }
  }
}

// The steps of a history, for the message of a failure.
std::string Describe(const std::vector<TOp>& history) {
  static const char* const kNames[] = {"set", "renumber", "copy", "duplicate", "remove"};
  std::string text;
  for (const TOp& op : history) {
    text += std::string(kNames[op.kind]) + "(" + std::to_string(op.a) + "," + std::to_string(op.b) + "," +
            std::to_string(op.c) + (op.value.empty() ? "" : ",'" + op.value + "'") + ") ";
  }
  return text;
}

void Apply(TEditedDocument& doc, const TOp& op, const TIDocTypes& types) {
  switch (op.kind) {
    case TOp::Set:
      doc.SetField(op.a, op.b, op.value);
      break;
    case TOp::Renumber:
      (void)doc.Renumber(types);
      break;
    case TOp::Copy: {
      std::vector<std::unique_ptr<TIDocRecord>> records;
      records.push_back(doc.Record(op.a).Copy());
      doc.InsertRecords(op.b, std::move(records), "Insert");
      break;
    }
    case TOp::Duplicate:
      doc.DuplicateRecords(op.a, op.b, op.c, "Duplicate");
      break;
    case TOp::Remove:
      doc.RemoveRecords(op.a, op.b, "Delete");
      break;
  }
}

TEST(EditedDocument, RandomStepsUndoRedoAndSaveOverRealFiles) {
  if (!std::filesystem::exists(VARNEL_REALDATA_DIR)) GTEST_SKIP() << "no shared real files";
  // VARNEL_SEED repeats the sequences of a failure.
  const char* given = std::getenv("VARNEL_SEED");
  const unsigned seed = given ? static_cast<unsigned>(std::stoul(given)) : std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  int sequences = 0;
  for (const TRealFile& real : kFiles) {
    SCOPED_TRACE(real.file);
    TFixture fixture(real);
    for (int run = 0; run < 40; ++run, ++sequences) {
      TEditedDocument doc(fixture.Read());
      ASSERT_GT(doc.RecordCount(), 1);
      // The steps in the history, as the history stands.
      std::vector<TOp> history;
      const int length = 1 + static_cast<int>(rng() % 14);
      for (int i = 0; i < length; ++i) {
        const int32_t n = doc.RecordCount();
        const auto pick = [&rng](int32_t count) { return static_cast<int32_t>(rng() % static_cast<unsigned>(count)); };
        TOp op(TOp::Set);
        switch (rng() % 9) {
          case 0:
            doc.Undo();
            continue;
          case 1:
            doc.Redo();
            continue;
          case 2:
            op = TOp(TOp::Renumber);
            break;
          // The first record stays first: a file read again takes data
          // records before its control record by another window.
          case 3:
            op = TOp(TOp::Copy, pick(n), 1 + pick(n));
            break;
          case 4: {
            const int32_t first = pick(n);
            op = TOp(TOp::Duplicate, first, 1 + pick(std::min(n - first, 3)), 1 + pick(n));
            break;
          }
          case 5: {
            if (n < 3) continue;
            const int32_t first = 1 + pick(n - 1);
            op = TOp(TOp::Remove, first, 1 + pick(std::min(n - first, 2)));
            break;
          }
          default: {
            const int32_t r = pick(n);
            const TIDocRecord& record = doc.Record(r);
            if (record.Count() == 0) continue;
            const int32_t f = pick(record.Count());
            // The record's name: a file read again names the record by it.
            if (record.FieldName(f) == "SEGNAM" || record.FieldName(f) == "TABNAM") continue;
            bool fits = true;
            op = TOp(TOp::Set, r, f, 0, RandomValue(record, f, rng, fits));
            if (!fits) {
              // Refused, and nothing changed.
              const int steps = doc.StepCount();
              const std::string before(record.FieldValue(f));
              EXPECT_THROW(doc.SetField(r, f, op.value), EVarnelError);
              EXPECT_EQ(doc.StepCount(), steps);
              EXPECT_EQ(doc.Record(r).FieldValue(f), before);
              continue;
            }
          }
        }
        const int steps = doc.Index();
        Apply(doc, op, fixture.types_);
        if (op.kind == TOp::Copy) {
          // The copy holds the values its source holds now, edits included.
          const TIDocRecord& source = doc.Record(op.b <= op.a ? op.a + 1 : op.a);
          const TIDocRecord& copy = doc.Record(op.b);
          ASSERT_EQ(copy.Count(), source.Count());
          for (int32_t f = 0; f < copy.Count(); ++f) ASSERT_EQ(copy.FieldValue(f), source.FieldValue(f));
        }
        // A step that changed nothing (a renumber of numbered records, a
        // value set to what it was) leaves no step.
        if (doc.Index() != steps) {
          history.resize(static_cast<size_t>(steps));
          history.push_back(op);
          ASSERT_EQ(doc.Index(), static_cast<int>(history.size()));
          ASSERT_EQ(doc.StepCount(), doc.Index());
        }
      }
      history.resize(static_cast<size_t>(doc.Index()));

      // Saved, then read again: the values of the edited document.
      const std::string saved = fixture.scratch_.File("saved.idoc");
      ASSERT_TRUE(doc.Write(saved, doc.Document().SourceDelimiter()));
      const std::unique_ptr<TIDoc> again = fixture.set_->ReadIDocFile(saved);
      ASSERT_EQ(again->Count(), doc.RecordCount()) << Describe(history) << ReadBytes(saved);
      for (int32_t r = 0; r < doc.RecordCount(); ++r) {
        const TIDocRecord& a = doc.Record(r);
        const TIDocRecord& b = again->Records(r);
        ASSERT_EQ(a.Name(), b.Name()) << "record " << r + 1;
        for (int32_t f = 0; f < std::min(a.Count(), b.Count()); ++f)
          ASSERT_EQ(a.FieldValue(f), b.FieldValue(f)) << "record " << r + 1 << " field " << a.FieldName(f);
      }
      const std::string edited = ReadBytes(saved);

      // The same steps straight on a fresh document.
      TEditedDocument direct(fixture.Read());
      for (const TOp& op : history) Apply(direct, op, fixture.types_);
      EXPECT_EQ(fixture.Written(direct, "direct.idoc"), edited) << Describe(history);

      // Undo everything: the bytes read; redo everything: the bytes edited.
      const int redoable = doc.StepCount();
      while (doc.CanUndo()) doc.Undo();
      EXPECT_EQ(doc.Index(), 0);
      ASSERT_EQ(fixture.Written(doc, "undone.idoc"), fixture.bytes_) << Describe(history);
      // Steps undone before the save stay undone.
      for (size_t i = 0; i < history.size(); ++i) doc.Redo();
      ASSERT_EQ(fixture.Written(doc, "redone.idoc"), edited) << Describe(history);
      EXPECT_EQ(doc.StepCount(), redoable);
    }
  }
  EXPECT_GE(sequences, 200);
}

// The saved mark: "modified" is the history away from the step saved.
TEST(EditedDocument, ModifiedIsTheHistoryAwayFromTheSavedStep) {
  TFixture fixture({"ORDERS.idoc", {}});
  fixture.path_ = std::string(VARNEL_SAPIDOC_DIR) + "/ORDERS.idoc";
  TEditedDocument doc(fixture.Read());
  ASSERT_EQ(doc.RecordCount(), 21);
  const std::string before(doc.Record(1).FieldValue(1));
  EXPECT_FALSE(doc.IsModified());
  doc.SetField(1, 1, "ABC");
  EXPECT_TRUE(doc.IsModified());
  doc.Undo();
  EXPECT_FALSE(doc.IsModified());
  doc.Redo();
  doc.SetSaved();
  EXPECT_FALSE(doc.IsModified());
  doc.Undo();
  EXPECT_TRUE(doc.IsModified());
  // A new step in place of the saved one: the saved state cannot come back.
  doc.RemoveRecords(2, 1, "Delete");
  EXPECT_TRUE(doc.IsModified());
  doc.Undo();
  EXPECT_TRUE(doc.IsModified());
  // A group is one step; an empty group none.
  doc.BeginGroup("Both");
  doc.SetField(1, 1, "X");
  doc.RemoveRecords(2, 1, "Delete");
  doc.EndGroup();
  doc.BeginGroup("Nothing");
  doc.EndGroup();
  EXPECT_EQ(doc.StepCount(), 1);
  EXPECT_EQ(doc.StepText(0), "Both");
  doc.Undo();
  EXPECT_EQ(doc.RecordCount(), 21);
  EXPECT_EQ(doc.Record(1).FieldValue(1), before);
}

}  // namespace
}  // namespace varnel
