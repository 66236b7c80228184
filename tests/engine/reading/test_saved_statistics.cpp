// The statistics a package saves and when its page count is evidence: what counts as the text's
// characters (a drawing's fallback copy once, no white space), and the packages that give none.
#include "engine/reading/saved_statistics.h"

#include <gtest/gtest.h>

#include <string>

#include "support/docx_builder.h"

namespace tessaly::saved_statistics {
namespace {

using testing::DocxBuilder;
using testing::TempDir;

std::string app_xml(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties "
         "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">" +
         inner + "</Properties>";
}

TEST(SavedStatistics, TextCharactersCountATextBoxOnceAndNoWhiteSpace) {
  TempDir dir;
  // "正文 内容" (an ideographic space and a no-break space between), a text box of 3 characters
  // with its VML fallback copy, and deleted text (not counted).
  const std::string box = "<w:txbxContent><w:p><w:r><w:t>框中字</w:t></w:r></w:p></w:txbxContent>";
  const std::string body =
      "<w:p><w:r><w:t xml:space=\"preserve\">正文\u3000内\u00a0容 </w:t></w:r></w:p>"
      "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:txbx>" +
      box + "</wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox>" + box +
      "</v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>"
      "<w:p><w:del w:id=\"1\" w:author=\"甲\"><w:r><w:delText>删去</w:delText></w:r></w:del></w:p>";
  const auto path = DocxBuilder().body(body).write(dir / "text.docx");
  EXPECT_EQ(text_characters(path), 7);
}

TEST(SavedStatistics, ReadsTheExtendedPropertiesOrNothing) {
  TempDir dir;
  const auto saved =
      DocxBuilder()
          .body(testing::paragraph("正文"))
          .part("docProps/app.xml", app_xml("<Pages> 12 </Pages><Characters>2</Characters><Application>WPS "
                                            "Office_11.1.0.10700</Application><AppVersion>11.0</AppVersion>"))
          .write(dir / "saved.docx");
  const SavedStatistics read = read_saved_statistics(saved);
  EXPECT_EQ(read.pages, 12);
  EXPECT_EQ(read.characters, 2);
  EXPECT_EQ(read.application, "WPS Office_11.1.0.10700");
  EXPECT_EQ(read.app_version, "11.0");
  EXPECT_TRUE(saved_by_word_processor(read));
  EXPECT_EQ(trusted_saved_pages(read, text_characters(saved)), 12);

  const auto none = DocxBuilder().body(testing::paragraph("正文")).write(dir / "none.docx");
  EXPECT_FALSE(read_saved_statistics(none).pages);
  const auto broken =
      DocxBuilder().body(testing::paragraph("正文")).raw("docProps/app.xml", "<Properties><Pages>3").write(dir / "b.docx");
  EXPECT_FALSE(read_saved_statistics(broken).pages);
  EXPECT_FALSE(read_saved_statistics(dir / "missing.docx").pages);
}

// A package that names its main document and its properties otherwise is read through its
// relationships.
TEST(SavedStatistics, ReadsThePartsTheRelationshipsName) {
  TempDir dir;
  const auto path =
      testing::odd_names_package(testing::paragraph("正文内容"), "", "", "<Pages>4</Pages><Characters>4</Characters>")
          .write(dir / "odd.docx");
  EXPECT_EQ(text_characters(path), 4);
  const SavedStatistics read = read_saved_statistics(path);
  EXPECT_EQ(read.pages, 4);
  EXPECT_EQ(read.characters, 4);
}

TEST(SavedStatistics, CharactersAgreeWithinTheirTolerance) {
  struct Case {
    long long saved, text;
    bool agree;
  };
  const Case cases[] = {{1150, 1000, true}, {1151, 1000, false}, {850, 1000, true},  {849, 1000, false},
                        {0, 1000, false},   {0, 0, true},         {12, 2, true},      {13, 2, false}};
  for (const auto& c : cases) {
    SavedStatistics saved{"Microsoft Office Word", "16.0000", 3, c.saved};
    EXPECT_EQ(characters_agree(saved, c.text), c.agree) << c.saved << " against " << c.text;
  }
  EXPECT_FALSE(characters_agree(SavedStatistics{"Microsoft Office Word", "", 3, std::nullopt}, 10));
}

}  // namespace
}  // namespace tessaly::saved_statistics
