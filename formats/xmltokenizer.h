#pragma once
// A streaming XML tokenizer, enough for IDoc-XML and no more: bytes go in as
// they are read, in pieces of any size, and start tags, end tags and text come
// out to a handler as soon as they are complete; only the markup being read
// and the names of the open elements are held. Internal to formats/.
//
// It checks what makes a document well-formed: one root element, matching
// end tags, quoted and unique attributes, names, valid characters in the
// declared encoding, nothing but white space, comments and processing
// instructions outside the root. It knows no DTD: a DOCTYPE is refused, so
// nothing is ever expanded beyond the five predefined entities and character
// references. Encodings: UTF-8 (the default, with or without byte-order mark),
// US-ASCII and ISO-8859-1; every other one is refused. The handler always gets
// UTF-8, line ends as LF.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel::formats_detail {

struct TXmlAttribute {
  std::string_view Name;
  std::string_view Value;  // references replaced, white space made blanks
};

// Receives the document's parts. Views stay valid only during the call. What
// a call throws leaves the tokenizer through Feed or Finish as it is.
class TXmlHandler {
 public:
  virtual void StartElement(std::string_view name, std::span<const TXmlAttribute> attributes) = 0;
  virtual void EndElement(std::string_view name) = 0;
  // Character data inside the root element (CDATA sections included); one run
  // of text may come in several pieces, cut anywhere, even inside a character.
  virtual void Text(std::string_view text) = 0;

 protected:
  ~TXmlHandler() = default;
};

class TXmlTokenizer {
 public:
  // `sourceName` starts every error message.
  TXmlTokenizer(TXmlHandler& handler, std::string sourceName);

  // The next bytes of the document. A fault throws EVarnelError
  // "<source>, line L, column C: not well-formed XML: <what>" (or a refusal
  // that says why, such as for a DOCTYPE or an encoding not read).
  void Feed(std::string_view bytes);
  // The end of the document: throws as Feed does when it is incomplete.
  void Finish();

  // Where the part being handed to the handler starts (1-based; columns count
  // characters). Meant for the handler's own messages.
  [[nodiscard]] int64_t Line();
  [[nodiscard]] int64_t Column();

 private:
  enum class TEncoding { Utf8, Ascii, Latin1 };

  void DecideEncoding(bool last);
  // Takes the encoding from the declaration's text; what is wrong with it.
  std::string TakeDeclaration(std::string_view text, size_t bom);
  void TakeEncoding(std::string_view encoding, size_t bom);
  void Decode(std::string_view bytes);
  void Run();
  bool Markup();
  bool StartTag();
  bool EndTag();
  bool Comment();
  bool ProcessingInstruction();
  bool TextRun();
  bool CData();
  size_t ParseName(size_t at, bool& needMore);
  size_t SkipSpace(size_t at) const;
  size_t SafeCut(size_t from, size_t end) const;
  void Deliver(size_t from, size_t to, bool references);
  void AppendReference(std::string& out, std::string_view reference, size_t at);
  bool Compact();
  void CountLinesTo(size_t pos);
  [[noreturn]] void Fail(size_t at, const std::string& what);
  [[noreturn]] void Refuse(size_t at, const std::string& what);
  [[nodiscard]] std::string Where(size_t at);
  [[nodiscard]] size_t End() const { return badAt_ < buf_.size() ? badAt_ : buf_.size(); }
  [[nodiscard]] std::string_view OpenName(size_t i) const;

  TXmlHandler& handler_;
  std::string name_;
  bool decided_ = false;
  bool last_ = false;
  TEncoding encoding_ = TEncoding::Utf8;
  std::string encodingName_ = "UTF-8";
  std::string head_;   // the first bytes, until the encoding is known
  std::string carry_;  // a UTF-8 sequence cut by the end of a piece

  // The bytes not yet consumed, as valid UTF-8 up to badAt_ (where a byte
  // that is not a character of the encoding stands, with badWhat_ saying so).
  std::string buf_;
  size_t pos_ = 0;
  size_t tokenStart_ = 0;
  size_t badAt_ = std::string::npos;
  std::string badWhat_;
  size_t scanFrom_ = 0;  // how far a search for the end of a comment or PI got

  // Position: lines are counted up to linePos_ in buf_; columnCarry_ is the
  // number of characters of the line of buf_[0] before buf_ began.
  int64_t line_ = 1;
  size_t linePos_ = 0;
  int64_t columnCarry_ = 0;

  std::string openNames_;         // the names of the open elements, one after another
  std::vector<size_t> openEnds_;  // where each ends in openNames_
  bool rootSeen_ = false;
  bool rootClosed_ = false;
  bool inCData_ = false;
  std::pair<int64_t, int64_t> cdataAt_;  // line and column where the open CDATA section starts

  struct TRawAttribute {
    size_t name, nameLength;
    bool stored;  // value in values_ (decoded) or in buf_
    size_t value, valueLength;
  };
  void NormalizeValue(std::string_view value, size_t valueStart, TRawAttribute& a);
  void DeliverStartTag(std::string_view name, bool empty);
  std::vector<TRawAttribute> raw_;
  std::vector<TXmlAttribute> attributes_;
  std::string values_;
  std::string text_;
};

}  // namespace varnel::formats_detail
