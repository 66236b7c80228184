/*
 * Pins down how the XML layer parses, finds, edits and writes parts, on small in-memory documents
 * and on the corpus packages. Documents come from Document::parse or Document::create; the checks
 * then walk Node handles, run XPath, change the tree, or serialise it and parse the result again.
 * Lookups go by namespace and local name, so several fixtures bind other prefixes than the usual
 * ones. Refusals are checked by exception type, by message and by what reaches standard error. The
 * tests share constants only and build their own documents.
 */
#include "engine/base/xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <string>
#include <vector>

#include "engine/base/zip_archive.h"
#include "support/docx_builder.h"

namespace tessaly {
namespace {

using namespace xml;

// The URIs that the fixed prefixes w and r stand for in lookups. Fixtures splice them in under
// prefixes of their own, such as ns0 and rel below.
const std::string W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const std::string R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

TEST(XmlDocument, ReadsNamesAttributesAndTextWithTheFixedPrefixes) {
  // The part binds the main namespace to "ns0" and "w" to nothing: lookups use the fixed table.
  Document doc = Document::parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<ns0:document xmlns:ns0=\"" + W_NS + "\" xmlns:rel=\"" + R_NS + "\">"
      "<ns0:body><ns0:p><ns0:r><ns0:t xml:space=\"preserve\"> 第一段 </ns0:t></ns0:r></ns0:p>\n"
      "  <ns0:p ns0:rsidR=\"00A1\"><ns0:hyperlink rel:id=\"rId5\" Anchor=\"x\"/></ns0:p></ns0:body></ns0:document>");
  Node root = doc.root();
  // One element answers to three spellings: fixed prefix, URI in braces, and URI with local name.
  // A bare name means "no namespace" and an unknown prefix matches nothing, so both give false and
  // not an error.
  EXPECT_TRUE(root.is("w:document"));
  EXPECT_TRUE(root.is("{" + W_NS + "}document"));
  EXPECT_TRUE(root.is(W_NS, "document"));
  EXPECT_FALSE(root.is("document"));
  EXPECT_FALSE(root.is("zz:document"));
  // The name as written keeps the part's own prefix, so it is no way to recognise an element: it
  // reads ns0:document where is() accepts w:document.
  EXPECT_EQ(root.qualified_name(), "ns0:document");
  EXPECT_EQ(root.local_name(), "document");
  EXPECT_EQ(root.namespace_uri(), W_NS);

  Node body = root.child("w:body");
  ASSERT_TRUE(body);
  auto paragraphs = body.children("w:p");
  ASSERT_EQ(paragraphs.size(), 2u);
  // White space between elements is a node of its own.
  EXPECT_EQ(paragraphs[0].next_sibling().kind(), NodeKind::Text);
  EXPECT_EQ(paragraphs[0].next_sibling().text(), "\n  ");
  // next_sibling() stops at the white space between the paragraphs; stepping from element to
  // element needs this call.
  EXPECT_EQ(paragraphs[0].next_element_sibling(), paragraphs[1]);
  Node t = paragraphs[0].descendants("w:t").at(0);
  EXPECT_EQ(t.text_content(), " 第一段 ");
  EXPECT_EQ(t.attribute("xml:space"), "preserve");
  EXPECT_EQ(paragraphs[1].attribute("w:rsidR"), "00A1");
  EXPECT_FALSE(paragraphs[1].attribute("rsidR").has_value());  // no namespace is another name
  Node link = paragraphs[1].first_element_child();
  EXPECT_EQ(link.attribute("r:id"), "rId5");
  EXPECT_EQ(link.attribute("Anchor"), "x");
  EXPECT_EQ(link.attribute_or("w:missing", "默认"), "默认");
  EXPECT_EQ(link.ancestor("w:body"), body);
  // The list follows document order and keeps the written prefix: entry 0 is rel:id, entry 1 the
  // unprefixed Anchor.
  ASSERT_EQ(link.attributes().size(), 2u);
  EXPECT_EQ(link.attributes()[0].namespace_uri, R_NS);
  EXPECT_EQ(link.attributes()[0].prefix, "rel");
  EXPECT_EQ(link.attributes()[1].local_name, "Anchor");
  // body, two p, r, t and hyperlink make six: the starting element is not counted, nor are text
  // nodes.
  EXPECT_EQ(root.descendant_elements().size(), 6u);
}

TEST(XmlDocument, ElementPathsAsLibxml2WritesThem) {
  std::string body;
  // Each paragraph holds one pPr and three runs, so w:r[3] of the twelfth is the run with the text
  // 12. Runs and paragraphs have like-named siblings and need an index; pPr and tbl stand alone
  // and get none.
  for (int i = 1; i <= 12; ++i) body += "<w:p><w:pPr/><w:r><w:t>a</w:t></w:r><w:r/><w:r><w:t>" + std::to_string(i) + "</w:t></w:r></w:p>";
  body += "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl><w:sectPr/>";
  Document doc = Document::parse(testing::wrap_document(body));
  // xpath picks the node, path is what element_path() must write for it. In //w:p[1]/w:pPr the [1]
  // counts per parent, so the paragraph in the table cell qualifies too, but it has no pPr and one
  // node remains.
  struct Case {
    const char* xpath;
    const char* path;
  } cases[] = {
      {"/w:document/w:body/w:p[12]/w:r[3]", "/w:document/w:body/w:p[12]/w:r[3]"},
      {"//w:p[1]/w:pPr", "/w:document/w:body/w:p[1]/w:pPr"},
      {"//w:tbl", "/w:document/w:body/w:tbl"},
      {"//w:tc/w:p", "/w:document/w:body/w:tbl/w:tr/w:tc/w:p"},
      {"/w:document", "/w:document"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xpath);
    Node node = doc.select_one(c.xpath);
    ASSERT_TRUE(node);
    EXPECT_EQ(node.element_path(), c.path);
    // A path reads back to the same node.
    EXPECT_EQ(doc.select_one(node.element_path()), node);
  }
}

// Kept positions give the very paths libxml2 writes, whatever order the nodes are asked in: like-
// named siblings among others, a lone element, one name in another namespace or under a second
// prefix of the same namespace, elements without a namespace and in a default namespace (written
// "*", counted among all their element siblings), text and comments between them.
TEST(XmlDocument, KeptElementPathsAreLibxml2s) {
  const std::string xml =
      "<?xml version=\"1.0\"?><w:document xmlns:w=\"" + std::string(ns::W) +
      "\" xmlns:v=\"" + std::string(ns::W) + "\" xmlns:x=\"urn:other\"><w:body>"
      "<w:p><w:pPr/><w:r/>text<w:r/><!-- note --><w:bookmarkStart/><w:r/><v:r/><x:r/><w:r/></w:p>"
      "<w:p><w:r/></w:p><plain/><plain/><w:p/>"
      "<d xmlns=\"urn:default\"><e/><f/><e/>tail<g/></d><d2 xmlns=\"urn:default\"><only/></d2>"
      "<x:r/><w:sectPr/></w:body></w:document>";
  Document doc = Document::parse(xml);
  std::vector<Node> all{doc.root()};
  for (const Node& n : doc.root().descendant_elements()) all.push_back(n);
  // The fixture has 25 elements with the root. The floor keeps a walk that finds too little from
  // leaving the loops below with hardly anything to compare.
  ASSERT_GT(all.size(), 20u);
  struct Order {
    const char* name;
    std::vector<std::size_t> indexes;
  };
  std::vector<std::size_t> forward(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) forward[i] = i;
  std::vector<std::size_t> backward(forward.rbegin(), forward.rend());
  std::vector<std::size_t> strided;
  // With 25 elements the passes take 24, 21 down to 0, then 23 down to 2, then 22 down to 1, so
  // each index comes up once. The inner loop ends by unsigned wrap-around: 0 - 3 becomes a huge
  // value and fails i < all.size().
  for (std::size_t start = 0; start < 3; ++start)
    for (std::size_t i = all.size() - 1 - start; i < all.size(); i -= 3) strided.push_back(i);
  for (const Order& order : {Order{"forward", forward}, Order{"backward", backward}, Order{"strided", strided}}) {
    SCOPED_TRACE(order.name);
    // A new object for each order, so that paths kept during one order cannot answer for the next.
    ElementPaths paths;
    for (std::size_t i : order.indexes) {
      EXPECT_EQ(paths.path(all[i]), all[i].element_path());
      EXPECT_EQ(paths.path(all[i]), all[i].element_path());  // asked again, from what is kept
    }
  }
  ElementPaths paths;
  // A null node has an empty path and raises no error.
  EXPECT_EQ(paths.path(Node()), "");
  // The first paragraph's children begin with w:pPr, w:r and then "text", so two steps from the
  // first child reach the text node.
  Node text = doc.root().child("w:body").first_element_child().first_child().next_sibling().next_sibling();
  ASSERT_TRUE(text.is_text());
  EXPECT_EQ(paths.path(text), text.element_path());
}

// The lazy walk visits what descendant_elements() collects, in its order, below any element
// (text, comments and elements of other namespaces between them), and ends at its root's end.
// Names are matched by namespace and local name whatever the part's prefixes.
TEST(XmlDocument, LazyWalkAndNameTestsAgreeWithTheCollectedForms) {
  // q is a second prefix for the namespace of w, so q:r must answer to "w:r" while x:r must not.
  // The w:t inside x:r and inside plain show whether the walk goes down through elements of other
  // namespaces.
  const std::string xml =
      "<?xml version=\"1.0\"?><w:document xmlns:w=\"" + std::string(ns::W) + "\" xmlns:q=\"" + std::string(ns::W) +
      "\" xmlns:x=\"urn:other\"><w:body>"
      "<w:p><w:pPr/><w:r/>text<w:r><w:t>a</w:t></w:r><!-- note --><x:r><w:t/></x:r><q:r/></w:p>"
      "<w:p/><plain><w:t/></plain><d xmlns=\"urn:default\"><e/>tail<f/></d><w:sectPr/></w:body></w:document>";
  Document doc = Document::parse(xml);
  std::vector<Node> starts{doc.root()};
  for (const Node& n : doc.root().descendant_elements()) starts.push_back(n);
  // Each element takes its turn as the walk's root. A leaf such as w:sectPr must give an empty
  // list both ways; the first w:p has later siblings that the walk must not run on into.
  for (const Node& root : starts) {
    SCOPED_TRACE(root.element_path());
    std::vector<Node> walked;
    for (Node n = root.next_element_within(root); n; n = n.next_element_within(root)) walked.push_back(n);
    EXPECT_EQ(walked, root.descendant_elements());
  }
  EXPECT_FALSE(Node().next_element_within(doc.root()));
  for (const Node& n : starts) {
    for (const char* name : {"w:r", "r", "w:t", "x:r", "w:p", "plain", "e", "unknown:r", "{urn:other}r"}) {
      SCOPED_TRACE(std::string(name) + " on " + n.element_path());
      // For "w:r" this gives "r"; without a colon or brace, npos + 1 wraps to 0 and the whole name
      // stays. For "{urn:other}r" it cuts at the colon inside the URI, which is why that name is
      // compared with a literal "r" below.
      const std::string local = std::string(name).substr(std::string(name).find_first_of(":}") + 1);
      // Stays false for "unknown:r" and also for "x:r": the part declares x, but names are
      // resolved by the fixed table and not by the part's declarations.
      bool expected = false;
      if (std::string(name) == "{urn:other}r") expected = n.local_name() == "r" && n.namespace_uri() == "urn:other";
      else if (std::string(name).find(':') == std::string::npos) expected = n.local_name() == name && n.namespace_uri().empty();
      else if (std::string(name).rfind("w:", 0) == 0) expected = n.local_name() == local && n.namespace_uri() == ns::W;
      EXPECT_EQ(n.is(name), expected);
    }
  }
}

TEST(XmlDocument, XPathWithTheOoxmlPrefixes) {
  Document doc = Document::parse(testing::wrap_document(
      "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"宋体\"/></w:rPr><w:t>甲</w:t></w:r>"
      "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>"
      "<w:p><w:r><w:t>乙</w:t></w:r></w:p>"));
  EXPECT_EQ(doc.select("//w:p").size(), 2u);
  EXPECT_EQ(doc.select("//pic:pic").size(), 1u);
  EXPECT_EQ(doc.eval_number("count(//w:t)"), 2.0);
  // XPath positions start at 1, the vector from select() at 0: w:p[2] here and select("//w:p")[1]
  // below are the same paragraph.
  EXPECT_EQ(doc.eval_string("string(//w:p[2])"), "乙");
  EXPECT_TRUE(doc.eval_bool("boolean(//wp:inline)"));
  // Context node queries and attribute results.
  Node second = doc.select("//w:p")[1];
  // The leading dot ties the search to the context node. A plain //w:t would start at the document
  // root and find both texts.
  EXPECT_EQ(second.select(".//w:t").size(), 1u);
  EXPECT_EQ(second.select("preceding-sibling::w:p").size(), 1u);
  auto fonts = doc.select("//w:rFonts/@w:ascii");
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].kind(), NodeKind::Attribute);
  EXPECT_EQ(fonts[0].text(), "宋体");
  // Non-node results give no nodes.
  EXPECT_TRUE(doc.select("count(//w:p)").empty());
  // An open predicate, an unknown prefix, an incomplete path and no expression at all. An unknown
  // prefix is an error in XPath, whereas is() just answers false.
  for (const char* bad : {"//w:p[", "//nope:p", "///", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(doc.select(bad), XPathError);
  }
}

TEST(XmlDocument, RefusesDoctypesAndBrokenXml) {
  // The DOCTYPE itself is the ground for refusal, whatever it declares: the bare one has no
  // entities and no external reference, and is refused too. <w:document/> fails only because
  // nothing binds its prefix.
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"internal entities", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><r>&b;</r>"},
      {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>"},
      {"external DTD", "<!DOCTYPE r SYSTEM \"http://example.invalid/r.dtd\"><r/>"},
      {"bare DOCTYPE", "<!DOCTYPE r><r/>"},
      {"not closed", "<w:document xmlns:w=\"x\"><w:body>"},
      {"undeclared prefix", "<w:document/>"},
      {"empty", ""},
      {"only a declaration", "<?xml version=\"1.0\"?>"},
      {"text after the root", "<r/>junk"},
      {"undefined entity", "<r>&nbsp;</r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THROW(Document::parse(c.bytes, "word/document.xml"), XmlError);
  }
  try {
    // The loop above has already required these bytes to throw, so this block only looks inside
    // the error: what() is the cause's fixed text plus the part name, and the mention of DOCTYPE
    // is expected in detail().
    Document::parse("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>", "word/document.xml");
  } catch (const XmlError& error) {
    EXPECT_EQ(error.type_name(), "XMLSyntaxError");
    EXPECT_EQ(std::string(error.what()), std::string(PART_HAS_DOCTYPE) + "word/document.xml");
    EXPECT_NE(error.detail().find("DOCTYPE"), std::string::npos) << error.detail();
  }
  // Each cause has its own text.
  struct Cause {
    const char* label;
    std::string bytes;
    std::string message;
  };
  std::string deep;
  // None of the 3000 tags is closed, so the input is malformed as well as too deep. The nesting
  // text is expected because the depth limit is met on the way, before the end of the input
  // reveals the missing tags.
  for (int i = 0; i < 3000; ++i) deep += "<a>";
  const Cause causes[] = {
      {"nesting", deep, std::string(PART_TOO_DEEP) + "p.xml"},
      {"unclosed", "<r>", std::string(PART_MALFORMED) + "p.xml（第 1 行）"},
      {"empty", "", std::string(PART_MALFORMED) + "p.xml（第 1 行）"},
  };
  for (const auto& c : causes) {
    SCOPED_TRACE(c.label);
    try {
      Document::parse(c.bytes, "p.xml");
      ADD_FAILURE() << "parsed";
    } catch (const XmlError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_FALSE(error.detail().empty());
    }
  }
}

// what() must begin with one of these, followed directly by the part name. A new cause has to be
// added here too, or the prefix check in the next test treats its message as unknown.
constexpr std::string_view CAUSES[] = {PART_HAS_DOCTYPE, PART_TOO_DEEP, PART_TOO_LARGE, PART_MALFORMED};

// A part carrying one text node or attribute past what the parser allows, or broken in the ways
// a hostile package is: every refusal is an XmlError, and nothing reaches standard error.
TEST(XmlDocument, HostilePartsAreRefusedWithoutPrinting) {
  // Document text that must not turn up in what() or on standard error. It takes 21 bytes in
  // UTF-8, three for each character.
  const std::string secret = "投标人机密文本";
  // Grows in steps of 21 bytes and stops at 12000009, the first multiple above twelve million. The
  // last check of this test parses nine million bytes, so the limit is bracketed from both sides.
  std::string long_text;
  while (long_text.size() <= 12 * 1000 * 1000) long_text += secret;
  // Leaves four elements open. A case that is to be well-formed has to close r, p, body and
  // document in that order, or it would be refused for the wrong reason.
  const std::string open = "<w:document xmlns:w=\"" + W_NS + "\"><w:body><w:p><w:r>";
  struct Case {
    const char* label;
    std::string bytes;
    bool too_large;
  };
  // too_large marks the cases that must give the size text; the others must give some other cause.
  // In the UTF-8 case \xC3 announces a two-byte character, but \x28 is an ordinary parenthesis and
  // cannot continue it.
  const std::vector<Case> cases = {
      {"a text node past the limit", open + "<w:t>" + long_text + "</w:t></w:r></w:p></w:body></w:document>", true},
      {"an attribute past the limit", open + "<w:t w:val=\"" + long_text + "\"/></w:r></w:p></w:body></w:document>",
       true},
      {"a name past the limit", "<" + std::string(60000, 'a') + "/>", true},
      {"a mismatched tag after document text", open + "<w:t>" + secret + "</w:x></w:r></w:p></w:body></w:document>",
       false},
      {"text after the root", "<r>" + secret + "</r>" + secret, false},
      {"an undefined entity", "<r>" + secret + "&nbsp;</r>", false},
      {"a DOCTYPE", "<!DOCTYPE r [<!ENTITY a \"" + secret + "\">]><r>&a;</r>", false},
      {"bad UTF-8", "<r>\xC3\x28" + secret + "</r>", false},
      {"deep nesting", [] {
         std::string nested;
         for (int i = 0; i < 3000; ++i) nested += "<a>";
         return nested;
       }(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ::testing::internal::CaptureStderr();
    std::string message;
    try {
      Document::parse(c.bytes, "word/document.xml");
    } catch (const XmlError& error) {
      message = error.what();
    }
    // Ends the capture begun above. GoogleTest allows one stderr capture at a time, so this has to
    // run before an ASSERT can leave the test and before the next case starts its own.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    // Still empty if parse() threw nothing, so this is the check that the part was refused at all.
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.find(secret), std::string::npos) << message;
    if (c.too_large) {
      // Spelled out instead of built from PART_TOO_LARGE, so a change to that constant's wording
      // shows up here.
      EXPECT_EQ(message, "文档内容过大，无法读取：word/document.xml");
    } else {
      EXPECT_EQ(message.find("文档内容过大"), std::string::npos) << message;
    }
    // One Chinese text per cause, then the part: the parser's English stays in the detail.
    const bool known = std::any_of(std::begin(CAUSES), std::end(CAUSES), [&](std::string_view cause) {
      return message.starts_with(std::string(cause) + "word/document.xml");
    });
    EXPECT_TRUE(known) << message;
  }
  // A part just within the limits still parses.
  EXPECT_NO_THROW(Document::parse(open + "<w:t>" + std::string(9 * 1000 * 1000, 'a') + "</w:t></w:r></w:p></w:body></w:document>"));
}

TEST(XmlDocument, SerialisesWithTheDeclarationAndKeepsTextExactly) {
  std::string content = "<w:document xmlns:w=\"" + W_NS +
                        "\"><w:body>\n  <w:p><w:r><w:t xml:space=\"preserve\">  中文 &amp; &lt;x&gt; </w:t></w:r></w:p>"
                        "<!-- note --><w:p/></w:body></w:document>";
  Document doc = Document::parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + content);
  // The source declaration has no standalone and ends in CRLF; the output has standalone="yes" by
  // default and bare line feeds after the declaration and the root. The content between comes back
  // byte for byte, with its escapes, comment and white space.
  EXPECT_EQ(doc.serialize(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + content + "\n");
  SerializeOptions plain;
  plain.standalone = SerializeOptions::Standalone::Omit;
  EXPECT_EQ(doc.serialize(plain), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + content + "\n");
  SerializeOptions none;
  none.declaration = false;
  // Leaving out the declaration does not leave out the final line feed.
  EXPECT_EQ(doc.serialize(none), content + "\n");
  // CDATA reads as text and is written escaped.
  Document cdata = Document::parse("<r><![CDATA[a<b]]></r>");
  EXPECT_EQ(cdata.root().text_content(), "a<b");
  EXPECT_EQ(cdata.root().to_string(), "<r>a&lt;b</r>");
  // Declared encodings other than UTF-8 are read and written back as UTF-8.
  Document latin = Document::parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>");
  // Byte E9 is é in ISO-8859-1, U+00E9, which takes the two bytes C3 A9 in UTF-8.
  EXPECT_EQ(latin.root().text_content(), "\xC3\xA9");
  EXPECT_EQ(latin.serialize(none), "<r>\xC3\xA9</r>\n");
  EXPECT_EQ(Document::parse("<r b=\"2\"  a=\"1\"><x/></r>").canonical(), "<r a=\"1\" b=\"2\"><x></x></r>");
}

TEST(XmlDocument, ChangesKeepNamespacesDeclared) {
  // w14 is declared on w:ins alone, yet used by the run inside it. Once that element is unwrapped,
  // the binding has to live somewhere else or w14:paraId loses its namespace.
  Document doc = Document::parse("<w:document xmlns:w=\"" + W_NS +
                                 "\"><w:body><w:ins xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\">"
                                 "<w:r w14:paraId=\"1\"><w:t>新</w:t></w:r></w:ins><w:p/></w:body></w:document>");
  Node body = doc.root().child("w:body");
  // Unwrapping an element keeps what its own declarations bound.
  body.child("w:ins").unwrap();
  Node run = body.child("w:r");
  ASSERT_TRUE(run);
  EXPECT_EQ(run.attribute("w14:paraId"), "1");
  // New elements and attributes take the fixed prefixes, declared where missing.
  Node p = body.child("w:p");
  // This handle is used to the very end of the test, so the edits around it and the serialising
  // must leave it valid.
  Node r = p.append_element("w:r");
  r.append_element("w:rPr").append_element("w:highlight").set_attribute("w:val", "yellow");
  r.append_element("w:t").set_text("<标注>");
  p.prepend_element("w:pPr");
  // The fixture never declares r, so the call has to add a declaration as well; without one the
  // written part would be refused for an undeclared prefix when parsed again.
  r.set_attribute("r:id", "rId9");
  r.set_attribute("plain", "1");
  EXPECT_EQ(p.first_element_child().qualified_name(), "w:pPr");
  // Moving a node and copying one from another document.
  p.insert_before(run);
  Document other = Document::parse("<v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\" id=\"s1\"><v:textbox/></v:shape>");
  // v is unknown to the receiving document, so the copy has to bring its binding along for the
  // v:shape query below to find it.
  p.append_copy(other.root());
  other = Document();  // the copy owns its own nodes
  Node gone = p.append_element("w:bookmarkStart");
  // remove() also clears the handle it is called on, which then tests false instead of pointing at
  // a node that has gone.
  gone.remove();
  EXPECT_FALSE(gone);
  // Reading with an unknown prefix only fails to match, but creating needs a URI to declare, and
  // zz has none.
  EXPECT_THROW(p.append_element("zz:unknown"), XmlError);
  // body is an ancestor of p, so the move would make a cycle in the tree.
  EXPECT_THROW(p.append_child(body), XmlError);  // not into itself

  // The written part parses again and says the same.
  Document again = Document::parse(doc.serialize());
  Node p2 = again.select_one("//w:body/w:p");
  ASSERT_TRUE(p2);
  // Counts direct children of the body only: the run that was unwrapped, not the one appended
  // under w:p.
  EXPECT_EQ(again.select("//w:body/w:r").size(), 1u);
  EXPECT_EQ(again.select_one("//w:body/w:r").attribute("w14:paraId"), "1");
  EXPECT_EQ(again.eval_string("string(//w:highlight/@w:val)"), "yellow");
  EXPECT_EQ(again.eval_string("string(//w:p/w:r/@r:id)"), "rId9");
  EXPECT_EQ(again.eval_string("string(//w:p/w:r/w:t)"), "<标注>");
  EXPECT_EQ(again.eval_string("string(//w:p/w:r/@plain)"), "1");
  EXPECT_EQ(again.eval_string("string(//w:p/v:shape/@id)"), "s1");
  EXPECT_TRUE(again.select("//w:bookmarkStart").empty());
  r.remove_attribute("plain");
  EXPECT_FALSE(r.has_attribute("plain"));
}

TEST(XmlDocument, CreatedDocumentsDeclareTheirRoot) {
  Document doc = Document::create("w:comments");
  doc.root().append_element("w:comment").set_attribute("w:id", "0");
  EXPECT_EQ(doc.serialize(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:comments xmlns:w=\"" +
                                 W_NS + "\"><w:comment w:id=\"0\"/></w:comments>\n");
  // The clone must own its tree: the comment removed from the original afterwards is still found
  // in the copy.
  Document copy = doc.clone();
  doc.root().child("w:comment").remove();
  EXPECT_EQ(copy.select("//w:comment").size(), 1u);
}

TEST(XmlDocument, ParsesEveryCorpusPartOrRefusesItCleanly) {
  // An empty corpus passes without checking anything. An exception other than the two kinds caught
  // below leaves the test body, and GoogleTest then reports a failure.
  for (const auto& path : testing::corpus_files()) {
    SCOPED_TRACE(path.string());
    try {
      zip_archive::ZipReader archive(path);
      for (const auto& entry : archive.entries()) {
        if (entry.name.size() < 4 || (entry.name.compare(entry.name.size() - 4, 4, ".xml") != 0 &&
                                      entry.name.compare(entry.name.size() - 5, 5, ".rels") != 0)) {
          continue;
        }
        try {
          Document doc = Document::parse(archive.read(entry), entry.name);
          // What is written back parses again to the same content.
          if (entry.name == "word/document.xml") {
            // Canonical forms are compared because the bytes may differ fairly, for instance in
            // the declaration or in how an empty element is written.
            EXPECT_EQ(Document::parse(doc.serialize(), entry.name).canonical(), doc.canonical());
          }
        } catch (const XmlError&) {
          // Damaged parts are refused with our error, never worse.
        }
      }
    } catch (const zip_archive::BadZipFile&) {
    }
  }
}

}  // namespace
}  // namespace tessaly
