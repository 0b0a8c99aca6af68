// The XML tokenizer under the IDoc-XML reader: what it hands on for
// well-formed input, and what and where it says for malformed input. Every
// case runs twice, fed whole and fed one byte at a time, so a part cut by the
// end of a piece must give the same result as an uncut one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varnelerror.h"
#include "xmltokenizer.h"

namespace varnel::formats_detail {
namespace {

// Writes what it gets as markup again, text runs joined: "<a x=[1]>text</a>".
class TRecorder final : public TXmlHandler {
 public:
  // Attribute values are logged in brackets so that blanks and quotes stay visible. Text pieces
  // are appended without a separator, so text split over several Text calls by byte-by-byte
  // feeding logs the same as text given in one call.
  std::string Log;
  void StartElement(std::string_view name, std::span<const TXmlAttribute> attributes) override {
    Log += "<" + std::string(name);
    for (const TXmlAttribute& a : attributes) Log += " " + std::string(a.Name) + "=[" + std::string(a.Value) + "]";
    Log += ">";
  }
  void EndElement(std::string_view name) override { Log += "</" + std::string(name) + ">"; }
  void Text(std::string_view text) override { Log += text; }
};

// The log, or "error: " and the message.
std::string Tokenize(const std::string& input, bool byteByByte) {
  TRecorder recorder;
  // "t.xml" is the name every error message starts with, before its line and column.
  TXmlTokenizer tokenizer(recorder, "t.xml");
  try {
    if (byteByByte) {
      // One-byte views cut every token, every reference and every multibyte UTF-8 character at
      // each possible point.
      for (const char c : input) tokenizer.Feed(std::string_view(&c, 1));
    } else {
      tokenizer.Feed(input);
    }
    // Finish is needed for errors that only the end of input shows, such as an unclosed element or
    // a file that ends inside a comment.
    tokenizer.Finish();
  } catch (const EVarnelError& e) {
    // On any error the partial log is dropped, and only the message is returned.
    return std::string("error: ") + e.what();
  }
  return recorder.Log;
}

TEST(XmlTokenizer, WellFormedInputHandedOn) {
  const struct {
    const char* what;
    std::string input;
    std::string log;
  } cases[] = {
      {"declaration, attributes in both quotes",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes'?>\n"
       "<a x = \"1\" y='\"2\"'><b/></a>",
       "<a x=[1] y=[\"2\"]><b></b></a>"},
      {"no declaration, white space around the root", "\n  <a>t</a>\n\n", "<a>t</a>"},
      {"predefined entities and character references", "<a>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x20ac;&#128512;</a>",
       "<a><>&\"'AB\u20AC\U0001F600</a>"},
      {"CDATA keeps markup and references as text", "<a><![CDATA[<x>&amp;]]]></a>", "<a><x>&amp;]</a>"},
      {"line ends in text become LF", "<a>x\r\ny\rz\n</a>", "<a>x\ny\nz\n</a>"},
      {"white space in attribute values becomes blanks, references do not", "<a v=\"a\tb\r\nc&#10;&lt;\"/>",
       "<a v=[a b c\n<]></a>"},
      {"comments and processing instructions anywhere outside text",
       "<?pi x?><!-- c --><a><!----><?p ?\?><!-- - --></a><!--after-->\n<?q?>", "<a></a>"},
      {"byte-order mark and non-ASCII names and text",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><Gr\xC3\xB6\xC3\x9F"
       "e>\xE2\x82\xAC</Gr\xC3\xB6\xC3\x9F"
       "e>",
       "<Gr\xC3\xB6\xC3\x9F"
       "e>\xE2\x82\xAC</Gr\xC3\xB6\xC3\x9F"
       "e>"},
      {"US-ASCII", "<?xml version=\"1.0\" encoding=\"us-ascii\"?><a>x&#xE9;</a>", "<a>x\xC3\xA9</a>"},
      {"ISO-8859-1 comes out as UTF-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xE9\">\xE9\xFF</a>",
       "<a b=[\xC3\xA9]>\xC3\xA9\xC3\xBF</a>"},
      {"end tag with white space, names with . - _ :", "<a:b.c-d_e>x</a:b.c-d_e >", "<a:b.c-d_e>x</a:b.c-d_e>"},
  };
  for (const auto& c : cases) {
    // Feeding whole and feeding byte by byte must give the same log.
    EXPECT_EQ(Tokenize(c.input, false), c.log) << c.what;
    EXPECT_EQ(Tokenize(c.input, true), c.log) << c.what << " (byte by byte)";
  }
}

TEST(XmlTokenizer, MalformedInputNamedWithLineAndColumn) {
  const std::string decl = "<?xml version=\"1.0\"?>\n";
  const struct {
    const char* what;
    std::string input;
    std::string says;  // the message after "t.xml, "
  } cases[] = {
      {"empty", "", "line 1, column 1: not well-formed XML: no element found"},
      {"only a declaration", decl, "line 2, column 1: not well-formed XML: no element found"},
      {"end tag of another element", "<a>\n <b></a>",
       "line 2, column 5: not well-formed XML: the end tag </a> does not match the start tag <b>"},
      {"end tag without start tag", "</a>",
       "line 1, column 1: not well-formed XML: the end tag </a> closes no element"},
      {"end tag with attributes", "<a></a x>",
       "line 1, column 8: not well-formed XML: the end tag </a> has more than its name"},
      {"unclosed element", "<a><b>",
       "line 1, column 7: not well-formed XML: the file ends inside the element b (no end tag)"},
      {"file ends in a start tag", "<a><b x=\"1",
       "line 1, column 4: not well-formed XML: the file ends inside a start tag"},
      {"file ends in a comment", "<a>\n<!-- x",
       "line 2, column 1: not well-formed XML: the file ends inside a comment"},
      {"file ends in CDATA", "<a><![CDATA[x]]",
       "line 1, column 4: not well-formed XML: the file ends inside a CDATA section"},
      {"unquoted attribute", "<a x=1/>",
       "line 1, column 6: not well-formed XML: the value of the attribute x is not quoted"},
      {"attribute without value", "<a x/>",
       "line 1, column 5: not well-formed XML: the attribute x has no '=' and value"},
      {"duplicate attribute", "<a x=\"1\" x='2'/>",
       "line 1, column 10: not well-formed XML: the attribute x appears twice in <a>"},
      {"attributes run together", "<a x=\"1\"y=\"2\"/>",
       "line 1, column 9: not well-formed XML: white space is missing before an attribute in <a>"},
      {"'<' in an attribute value", "<a x=\"a<b\"/>",
       "line 1, column 8: not well-formed XML: '<' in the value of the attribute x"},
      {"name starting with a digit", "<1a/>", "line 1, column 2: not well-formed XML: a name cannot start with '1'"},
      {"'/' inside a tag", "<a / >", "line 1, column 4: not well-formed XML: '/' in a tag that is not followed by '>'"},
      {"second root", "<a/>\n<b/>", "line 2, column 1: not well-formed XML: a second root element b"},
      {"text after the root", "<a/>x", "line 1, column 5: not well-formed XML: text after the root element"},
      {"text before the root", " x<a/>", "line 1, column 2: not well-formed XML: text before the root element"},
      {"CDATA outside the root", "<![CDATA[x]]><a/>",
       "line 1, column 1: not well-formed XML: a CDATA section outside the root element"},
      {"'<!' of nothing", "<a><!x></a>",
       "line 1, column 4: not well-formed XML: '<!' begins no comment or CDATA section"},
      {"'--' in a comment", "<a><!-- a -- b --></a>", "line 1, column 11: not well-formed XML: '--' inside a comment"},
      {"declaration not at the start", "\n" + decl + "<a/>",
       "line 2, column 1: not well-formed XML: an XML declaration stands only at the very start of the file"},
      {"declaration of version 2", "<?xml version=\"2.0\"?><a/>",
       "line 1, column 1: not well-formed XML: the XML declaration is wrong: the version 2.0 is not 1.x"},
      {"declaration without version", "<?xml encoding=\"UTF-8\"?><a/>",
       "line 1, column 1: not well-formed XML: the XML declaration is wrong: it does not start with the version"},
      {"declaration without end", "<?xml version=\"1.0\"",
       "line 1, column 1: not well-formed XML: the XML declaration has no end (?>)"},
      {"DOCTYPE", decl + "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
       "line 2, column 1: a document type declaration (DOCTYPE) is not accepted in IDoc-XML; its entities and external "
       "references are never loaded"},
      {"undefined entity", "<a>\n x&nbsp;</a>",
       "line 2, column 3: not well-formed XML: undefined entity &nbsp; (IDoc-XML knows only the five predefined "
       "entities "
       "and character references)"},
      {"bare ampersand", "<a>A & B</a>",
       "line 1, column 6: not well-formed XML: '&' that begins no reference (write &amp; for the character)"},
      {"bare ampersand in an attribute", "<a x=\"A&B\"/>",
       "line 1, column 8: not well-formed XML: '&' that begins no reference (write &amp; for the character)"},
      {"reference to NUL", "<a>&#0;</a>",
       "line 1, column 4: not well-formed XML: &#0; refers to a character XML does not allow"},
      {"reference to a surrogate", "<a>&#xD800;</a>",
       "line 1, column 4: not well-formed XML: &#xD800; refers to a character XML does not allow"},
      {"reference beyond Unicode", "<a>&#x110000;</a>",
       "line 1, column 4: not well-formed XML: &#x110000; is not a character reference"},
      {"reference without digits", "<a>&#x;</a>",
       "line 1, column 4: not well-formed XML: &#x; is not a character reference"},
      {"']]>' in text", "<a>x]]>y</a>", "line 1, column 5: not well-formed XML: ']]>' in text"},
      {"byte that is no UTF-8", "<a>\n\xC3\xA9\xFF</a>",
       "line 2, column 2: not well-formed XML: the byte 0xFF is not UTF-8"},
      {"overlong UTF-8", "<a>\xC0\xAF</a>", "line 1, column 4: not well-formed XML: the byte 0xC0 is not UTF-8"},
      {"surrogate in UTF-8", "<a>\xED\xA0\x80</a>",
       "line 1, column 4: not well-formed XML: the bytes 0xED 0xA0 are not UTF-8"},
      {"U+FFFE", "<a>\xEF\xBF\xBE</a>", "line 1, column 4: not well-formed XML: U+FFFE is not a character XML allows"},
      {"control character", "<a>x\x01</a>",
       "line 1, column 5: not well-formed XML: the control character 0x01 may not stand in XML"},
      {"file ends inside a character", "<a/>\n<!-- \xE2\x82",
       "line 2, column 6: not well-formed XML: the file ends inside a UTF-8 character"},
      {"high byte in US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<a>\xC3\xA9</a>",
       "line 2, column 4: not well-formed XML: the byte 0xC3 is not US-ASCII, the encoding the XML declaration names"},
      {"encoding not read", "<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?><a/>",
       "line 1, column 1: the encoding EBCDIC-US is not read; IDoc-XML is read in UTF-8, US-ASCII or ISO-8859-1 (save "
       "the "
       "file as UTF-8)"},
      {"UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0", 10),
       "line 1, column 1: the file is UTF-16 or UTF-32; IDoc-XML is read in UTF-8 (save the file as UTF-8)"},
      {"byte-order mark of UTF-8 with another encoding",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
       "line 1, column 1: the file starts with a UTF-8 byte-order mark but declares the encoding ISO-8859-1"},
  };
  for (const auto& c : cases) {
    // Every message is prefixed by "t.xml, ", which the recorder's file name supplies.
    const std::string expected = "error: t.xml, " + c.says;
    EXPECT_EQ(Tokenize(c.input, false), expected) << c.what;
    EXPECT_EQ(Tokenize(c.input, true), expected) << c.what << " (byte by byte)";
  }
}

// Lines and columns as the handler sees them after a megabyte of text: the
// buffer is dropped piece by piece, the count goes on.
TEST(XmlTokenizer, PositionsCountedAcrossPieces) {
  class TWhere final : public TXmlHandler {
   public:
    // The handler keeps a reference to a pointer, not the pointer itself. The tokenizer needs its
    // handler at construction, so the pointer is only set afterwards.
    explicit TWhere(TXmlTokenizer*& tokenizer) : tokenizer_(tokenizer) {}
    std::vector<std::pair<int64_t, int64_t>> Starts;
    void StartElement(std::string_view, std::span<const TXmlAttribute>) override {
      // Line and column are read from the tokenizer inside the callback, that is, where the start
      // tag is being handed on.
      Starts.emplace_back(tokenizer_->Line(), tokenizer_->Column());
    }
    void EndElement(std::string_view) override {}
    void Text(std::string_view) override {}

   private:
    TXmlTokenizer*& tokenizer_;
  };
  TXmlTokenizer* pointer = nullptr;
  TWhere where(pointer);
  TXmlTokenizer tokenizer(where, "t.xml");
  pointer = &tokenizer;
  std::string text = "<r>\n";
  // Each line is 50 bytes (3 + 40 + 2 + 5), so the text is about a megabyte, and é counts as one
  // column.
  for (int i = 0; i < 20000; ++i) text += "<v>" + std::string(40, 'x') + "\xC3\xA9</v>\n";
  text += "  \xC3\xA9<last/></r>";
  // 4093-byte pieces do not divide the 50-byte line length, so the piece boundaries fall at
  // shifting places, inside tags and inside é.
  for (size_t at = 0; at < text.size(); at += 4093) tokenizer.Feed(std::string_view(text).substr(at, 4093));
  tokenizer.Finish();
  // The root r, 20000 v elements and last give 20002 starts.
  ASSERT_EQ(where.Starts.size(), 20002u);
  // v number i starts line i + 2, so Starts[1] is at (2, 1) and Starts[20000] is at (20001, 1).
  // The last line "  é<last/>" puts last at column 4: two blanks and é count as three characters.
  EXPECT_EQ(where.Starts[1], (std::pair<int64_t, int64_t>{2, 1}));
  EXPECT_EQ(where.Starts[20000], (std::pair<int64_t, int64_t>{20001, 1}));
  EXPECT_EQ(where.Starts[20001], (std::pair<int64_t, int64_t>{20002, 4}));
}

}  // namespace
}  // namespace varnel::formats_detail
