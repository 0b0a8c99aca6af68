// CSV: RFC 4180 quoting, and the segment layout's ancestor keys, by which
// item rows join to their headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "csvexport.h"
#include "idocbuilder.h"

namespace {

using namespace varnel;
namespace fs = std::filesystem;

// VARNEL_SAPIDOC_DIR is set by the build; the segment test reads ORDERS01.par and ORDERS.idoc from
// it.
const fs::path kSapidoc = VARNEL_SAPIDOC_DIR;

TEST(Csv, FieldsAreQuotedAsRfc4180Asks) {
  struct {
    const char* value;
    const char* field;
  } const cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\n", "\"lf\n\""},
      {" lead", "\" lead\""},
      {"K\xC3\xA4se", "K\xC3\xA4se"},
  };
  // Each field is appended after "x,", so the check also proves that AppendCsvField appends to out
  // rather than replacing it; quoting is applied for a comma, a quote, CR, LF and a leading space,
  // and inner quotes are doubled.
  for (const auto& c : cases) {
    std::string out = "x,";
    AppendCsvField(out, c.value);
    EXPECT_EQ(out, std::string("x,") + c.field) << c.value;
  }
}

TEST(Csv, SegmentRowsCarryTheirAncestorsKeys) {
  test::TLoaded loaded({(kSapidoc / "ORDERS01.par").string()});
  std::string csv;
  // The sink appends each piece of text to csv and reports success; the expected rows put the
  // parent E1EDP01's SEGNUM between segnum and the E1EDP19 fields, and every row ends with CRLF.
  const auto exporter = MakeSegmentCsvExport([&](std::string_view text) { return csv.append(text), true; }, "E1EDP19",
                                             loaded.Types, *loaded.Set);
  const std::unique_ptr<TIDoc> doc = loaded.Set->ReadIDocFile((kSapidoc / "ORDERS.idoc").string());
  exporter->Document("ORDERS.idoc", *doc);
  ASSERT_TRUE(exporter->Finish());
  EXPECT_EQ(csv,
            "file,docnum,segnum,E1EDP01.SEGNUM,QUALF,IDTNR,KTEXT,MFRPN,MFRNR\r\n"
            "ORDERS.idoc,,000013,000010,002,,,,\r\n"
            "ORDERS.idoc,,000014,000010,001,,Pizza Pepperoni,,\r\n"
            "ORDERS.idoc,,000018,000015,002,,,,\r\n"
            "ORDERS.idoc,,000019,000015,001,,Lasagne al Forno,,\r\n");
  EXPECT_THROW((void)MakeSegmentCsvExport([](std::string_view) { return true; }, "E1NOSUCH", loaded.Types, *loaded.Set),
               EVarnelError);
}

}  // namespace
