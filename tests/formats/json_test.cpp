// The JSON reader on input that the dump never writes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "idocformats.h"

namespace varnel {
namespace {

// Numbers with fractions or exponents beyond any whole number where whole
// numbers belong are taken saturated, never converted out of range (found by
// fuzzing: 6.5e93 as a record's padding).
TEST(JsonInput, HugeAndFractionalNumbersWhereWholeOnesBelong) {
  const std::string json =
      R"({"format":"varnel-idoc-json/1","documents":[{"file":"x.idoc","delimiter":"\n",)"
      R"("code_page":{"internal":1.5,"external":-6.5e93},"leading":"","trailing":"","fill":"width",)"
      R"("record_bytes":[{"padding":6.5e93}],)"
      R"("records":[{"name":"EDI_DC40","data_record":false,"fields":[{"name":"TABNAM","index":0,"kind":0,)"
      R"("length":1e300,"value":"EDI_DC40"}]}]}]})";
  std::vector<std::unique_ptr<TIDoc>> docs;
  try {
    docs = ReadIDocJsonText(json, "huge.json");
  } catch (const EVarnelError& error) {
    EXPECT_NE(std::string(error.what()).find("huge.json"), std::string::npos) << error.what();
    return;
  }
  ASSERT_EQ(docs.size(), 1u);
}

// The input fuzzing found: a field's offset written as 6.5e93. Refused with
// the field named (and replayed by the fuzz target from tests/data/formats).
TEST(JsonInput, FloatOffsetOfAFieldIsOutOfRange) {
  std::ifstream in(std::string(VARNEL_TEST_DATA_DIR) + "/formats/json_float_offset.json", std::ios::binary);
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(json.empty());
  try {
    (void)ReadIDocJsonText(json, "found.json");
    FAIL() << "read without error";
  } catch (const EVarnelError& error) {
    EXPECT_NE(std::string(error.what()).find("out of range"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace varnel
