/*
 * Writes a large IDoc flat file from a seeded Mersenne Twister, so the same options and structure
 * file give the same bytes. The constructor builds a definition set: either the built-in control
 * record and segments, or those parsed from a structure file together with its first IDoc type.
 * Run then loops IDoc by IDoc, writing a control record followed either by the type's item tree,
 * walked recursively by Items, or by 20 to 40 random built-in segments. Every line goes through
 * Put, which pads or trims it as the options ask and counts the bytes written.
 */
#include "idocgen.h"

#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "builtins.h"
#include "idoctype.h"
#include "sapdef.h"
#include "sapparse.h"

namespace varnel::bench {

namespace {

// Plain ASCII words for text values; kAccented holds UTF-8 multi-byte names and is used only when
// Utf8Accents is set.
const char* const kWords[] = {"PALLET", "STEEL",  "BOLT",   "HAMBURG", "ROTTERDAM", "CARTON", "EXPRESS", "NORTH",
                              "WIDGET", "ORDER",  "SUPPLY", "FRAME",   "COVER",     "PUMP",   "VALVE",   "SEAL",
                              "LYON",   "MILANO", "BRNO",   "GDANSK",  "PORTO",     "BLUE",   "GREEN",   "SPARE"};
const char* const kAccented[] = {"M\xC3\xBCNCHEN",   "K\xC3\x96LN",     "M\xC3\x89XICO",
                                 "S\xC3\x83O PAULO", "G\xC3\x96TEBORG", "ZA\xC5\x81\xC3\x93\xC5\xBB"};

class Generator {
 public:
  // Without a structure file type_ stays null, so Run writes random segments. With one, the
  // built-in control record is added only if the file lacks it, a file without a type throws, and
  // the first type's basic type and extension feed IDOCTYP and CIMTYP.
  explicit Generator(const TGenOptions& o) : o_(o), rng_(o.Seed) {
    set_ = TIDoc::CreateDefinitionSet();
    if (o.StructureFile.empty()) {
      AddBuiltInControlRecord(*set_);
      AddBuiltInSegments(*set_);
      return;
    }
    TSapParse().ParseFile(o.StructureFile, *set_);
    if (set_->IndexOfName(ControlRecordName) < 0) AddBuiltInControlRecord(*set_);
    if (types_.ParseFile(o.StructureFile) == 0) throw std::runtime_error(o.StructureFile + " holds no IDoc type");
    type_ = &types_.Types(0);
    idoctyp_ = type_->BasicType;
    cimtyp_ = type_->Extension;
  }

  int64_t Run(const std::string& fileName) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(fileName.c_str(), "wb"), &std::fclose);
    if (!f) throw std::runtime_error("cannot create " + fileName);
    std::vector<char> buf(1 << 20);
    std::setvbuf(f.get(), buf.data(), _IOFBF, buf.size());
    int64_t written = 0;
    // Incremented before each IDoc, so the first DOCNUM is 4711000000000001, sixteen digits that
    // exactly fill the 16-character DOCNUM field.
    uint64_t docnum = 4711000000000000ULL;
    // The size is checked only between IDocs, so the file ends with the IDoc that crosses o_.Bytes
    // rather than being cut mid-IDoc.
    while (written < o_.Bytes) {
      ++docnum;
      std::string line = Control(docnum);
      written += Put(f.get(), line, false);
      if (type_ != nullptr) {
        segnum_ = 0;
        written += Items(f.get(), type_->Top, 0, docnum, 0);
        continue;
      }
      // Next(21) yields 0 to 20, giving 20 to 40 segments.
      const int segments = 20 + static_cast<int>(Next(21));
      for (int s = 1; s <= segments; ++s) {
        // Delivery header first, then a mix of the other segments.
        const int32_t def = s == 1 ? 1 : 1 + static_cast<int32_t>(Next(static_cast<uint32_t>(set_->Count() - 1)));
        std::string data = Data(set_->Records(def), docnum, s);
        written += Put(f.get(), data, true);
      }
    }
    // The fwrite results are not checked, so a failed write is reported only here, when the
    // buffered data is flushed.
    if (std::fflush(f.get()) != 0) throw std::runtime_error("cannot write " + fileName);
    return written;
  }

 private:
  // Guards against modulo by zero; the result lies in 0 to n - 1.
  uint32_t Next(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng_() % n); }

  // Data lines are padded to DataRecordLength when PadRecords is set or there is no delimiter;
  // control lines only when fixed-length. With a delimiter and PadRecords off, trailing blanks,
  // including those Field added, are stripped. The return value counts the delimiter too.
  int64_t Put(FILE* f, std::string& line, bool data) {
    if (data && (o_.PadRecords || o_.Delimiter.empty())) Fill(line, DataRecordLength);
    if (!data && o_.Delimiter.empty()) Fill(line, ControlRecordLength);
    if (!o_.Delimiter.empty()) {
      size_t n = line.size();
      while (n > 0 && line[n - 1] == ' ' && !o_.PadRecords) --n;
      line.resize(n);
    }
    line += o_.Delimiter;
    std::fwrite(line.data(), 1, line.size(), f);
    return static_cast<int64_t>(line.size());
  }

  // Pads to `width` characters (UTF-8 continuation bytes take no room).
  static void Fill(std::string& line, size_t width) {
    // Counts characters by skipping continuation bytes of the form 10xxxxxx.
    size_t chars = 0;
    for (char c : line) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (chars < width) line.append(width - chars, ' ');
  }

  // Copies at most `length` characters, stopping at the lead byte of the next character so no
  // multi-byte character is split, then blank-fills: "ABCDE" with length 3 gives "ABC", "AB" with
  // length 4 gives "AB  ".
  static void Field(std::string& line, const std::string& value, int32_t length) {
    size_t chars = 0;
    size_t bytes = 0;
    for (; bytes < value.size(); ++bytes) {
      if ((static_cast<unsigned char>(value[bytes]) & 0xC0) != 0x80) {
        if (chars == static_cast<size_t>(length)) break;
        ++chars;
      }
    }
    line.append(value, 0, bytes);
    if (chars < static_cast<size_t>(length)) line.append(static_cast<size_t>(length) - chars, ' ');
  }

  std::string Digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + Next(10));
    return s;
  }

  std::string Date() {
    char b[16];
    // Years 2020 to 2026, and days only up to 28, so every month yields a valid date.
    std::snprintf(b, sizeof b, "%04u%02u%02u", 2020 + Next(7), 1 + Next(12), 1 + Next(28));
    return b;
  }
  std::string Time() {
    char b[16];
    std::snprintf(b, sizeof b, "%02u%02u%02u", Next(24), Next(60), Next(60));
    return b;
  }

  std::string Value(const TIDocRecord& def, int32_t i) {
    const int32_t len = def.FieldLength(i);
    switch (def.FieldKind(i)) {
      case fkDate:
        return Date();
      case fkTime:
        return Time();
      case fkDecimal: {
        char b[64];
        const int dec = def.FieldDecimals(i);
        // Next(10000000) / 100.0 spans 0.00 to 99999.99; the width `len` zero-pads on the left,
        // e.g. len 8 with 2 decimals turns 12.5 into "00012.50".
        std::snprintf(b, sizeof b, "%0*.*f", len, dec, (Next(10000000) / 100.0));
        return b;
      }
      default:
        break;
    }
    // About a third of the fields of a segment are empty, as in real files.
    if (Next(3) == 0) return {};
    // Short fields are filled to their full length with digits.
    if (len <= 4) return Digits(len);
    if (Next(4) == 0) return Digits(std::min<int32_t>(len, 10));
    if (o_.Utf8Accents && Next(8) == 0) return kAccented[Next(std::size(kAccented))];
    std::string s = kWords[Next(std::size(kWords))];
    if (len > 20 && Next(2) == 0) s = s + " " + kWords[Next(std::size(kWords))];
    return s;
  }

  // How often an item occurs: mandatory ones at least LOOPMIN times, optional
  // ones in about half the places; repeatable groups several times, fewer the
  // deeper they sit, so that an IDoc holds tens to a few hundred segments.
  int64_t Occurrences(const TTypeItem& item, int depth) {
    // Example: a mandatory group item at depth 1 with LoopMin 1 and LoopMax 9999 gives least 1,
    // cap 12, most 12 and fewest 1, so it occurs 1 to 12 times. At depth 0 every item is capped at
    // 1.
    const int64_t least = item.Mandatory ? std::max<int64_t>(item.LoopMin, 1) : 0;
    if (!item.Mandatory && Next(2) == 0) return 0;
    const int64_t cap = depth == 0 ? 1 : item.Group != 0 ? (depth == 1 ? 12 : 3) : 2;
    const int64_t most = std::max(least, std::min(item.LoopMax, cap));
    const int64_t fewest = std::max<int64_t>(least, 1);
    // This is reached when least is 0 and LoopMax (or the cap) is 0 or less, so the item is
    // skipped.
    if (most < fewest) return 0;
    return fewest + static_cast<int64_t>(Next(static_cast<uint32_t>(most - fewest + 1)));
  }

  // Depth-first: after each occurrence of a group segment, its children are written with that
  // segment's number as their PSGNUM. segnum_ counts across the whole IDoc and was reset by Run.
  int64_t Items(FILE* f, const std::vector<int32_t>& items, int parentSegnum, uint64_t docnum, int depth) {
    int64_t written = 0;
    for (int32_t index : items) {
      const TTypeItem& item = type_->Items[static_cast<size_t>(index)];
      const TTypeSegment& segment = type_->Segments[static_cast<size_t>(item.Segment)];
      const TIDocRecord& def = set_->FindDefinition(segment.Definition);
      const int64_t n = Occurrences(item, depth);
      for (int64_t k = 0; k < n; ++k) {
        const int segnum = ++segnum_;
        std::string data = Data(def, docnum, segnum, parentSegnum, segment.Level);
        written += Put(f, data, true);
        if (item.Group != 0) written += Items(f, item.Children, segnum, docnum, depth + 1);
      }
    }
    return written;
  }

  // In random mode the first segment has no parent and sits at level 1; every later segment hangs
  // under segment 1 at level 2.
  std::string Data(const TIDocRecord& def, uint64_t docnum, int segnum) {
    return Data(def, docnum, segnum, segnum > 1 ? 1 : 0, segnum > 1 ? 2 : 1);
  }

  std::string Data(const TIDocRecord& def, uint64_t docnum, int segnum, int psgnum, int hlevel) {
    std::string line;
    line.reserve(1100);
    char b[32];
    // The six header fields are written here with widths 30, 3, 16, 6, 6 and 2, so the loop below
    // starts at field index 6.
    Field(line, def.Name(), 30);
    Field(line, "800", 3);
    Field(line, std::to_string(docnum), 16);
    std::snprintf(b, sizeof b, "%06d", segnum);
    Field(line, b, 6);
    std::snprintf(b, sizeof b, "%06d", psgnum);
    Field(line, b, 6);
    std::snprintf(b, sizeof b, "%02d", hlevel);
    Field(line, b, 2);
    for (int32_t i = 6; i < def.Count(); ++i) Field(line, Value(def, i), def.FieldLength(i));
    return line;
  }

  // Fields are filled by name; any name not listed gets an empty value, blank-filled to its
  // length.
  std::string Control(uint64_t docnum) {
    const TIDocRecord& def = set_->Records(0);
    std::string line;
    for (int32_t i = 0; i < def.Count(); ++i) {
      const std::string& n = def.FieldName(i);
      std::string v;
      if (n == "TABNAM")
        v = ControlRecordName;
      else if (n == "MANDT")
        v = "800";
      else if (n == "DOCNUM")
        v = std::to_string(docnum);
      else if (n == "DOCREL")
        v = "740";
      else if (n == "STATUS")
        v = "30";
      else if (n == "DIRECT")
        v = "1";
      else if (n == "OUTMOD")
        v = "2";
      else if (n == "IDOCTYP")
        v = idoctyp_;
      else if (n == "CIMTYP")
        v = cimtyp_;
      else if (n == "MESTYP")
        v = "DESADV";
      else if (n == "SNDPOR")
        v = "SAPP01";
      else if (n == "SNDPRT" || n == "RCVPRT")
        v = "LS";
      else if (n == "SNDPRN")
        v = "P01CLNT800";
      else if (n == "RCVPOR")
        v = "A000000042";
      else if (n == "RCVPRN")
        v = "WMS_" + Digits(4);
      else if (n == "CREDAT")
        v = Date();
      else if (n == "CRETIM")
        v = Time();
      else if (n == "SERIAL")
        v = Date() + Time();
      Field(line, v, def.FieldLength(i));
    }
    return line;
  }

  TGenOptions o_;
  std::mt19937 rng_;
  std::unique_ptr<TIDoc> set_;
  TIDocTypes types_;
  const TIDocType* type_ = nullptr;
  std::string idoctyp_ = "DELVRY03";
  std::string cimtyp_;
  int segnum_ = 0;
};

}  // namespace

// Each call builds a new Generator, so the random sequence restarts from Seed.
int64_t GenerateIDocFile(const std::string& fileName, const TGenOptions& options) {
  return Generator(options).Run(fileName);
}

}  // namespace varnel::bench
