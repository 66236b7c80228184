/*
 * Runs match_metadata on pairs of hand-built documents and checks which property values count as
 * shared. document() packs metadata and the two author lists into an ExtractedDocument, and
 * found() flattens the returned matches into plain Found records, so a test can compare the whole
 * ordered result in one assertion. field_label is also checked directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/similarity/duplicate_metadata_matcher.h"

namespace tessaly {
namespace {

using duplicate_metadata_matcher::field_label;
using duplicate_metadata_matcher::match_metadata;
using duplicate_models::ExtractedDocument;
using duplicate_models::Metadata;

ExtractedDocument document(Metadata metadata, std::vector<std::string> comment_authors = {},
                           std::vector<std::string> revision_authors = {}) {
  return ExtractedDocument({.file_id = "F",
                            .path = "F.docx",
                            .name = "F.docx",
                            .metadata = std::move(metadata),
                            .comment_authors = std::move(comment_authors),
                            .revision_authors = std::move(revision_authors)});
}

struct Found {
  std::string name, label, value;
  // Defaulted equality lets EXPECT_EQ compare whole vectors of Found, and the stream operator
  // below makes a mismatch readable.
  bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Found& f) { return os << f.name << "|" << f.label << "|" << f.value; }

std::vector<Found> found(const ExtractedDocument& a, const ExtractedDocument& b) {
  std::vector<Found> out;
  for (const auto& m : match_metadata(a, b)) {
    // Grade and statement are the same for these matches, so they are checked here and left out of
    // Found. EXPECT is needed because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(m.grade(), "A");
    EXPECT_EQ(m.statement(), "字段值相同");
    out.push_back({m.field_name(), m.field_label(), m.value()});
  }
  return out;
}

TEST(MetadataMatching, EqualValuesByKeyOrder) {
  // Whitespace is normalised before comparing: the ideographic space in the author equals a plain
  // one. "modified" and "created" hold the same 2024 but are different keys, and the subject is
  // empty on both sides, so neither matches.
  const auto a = document({{"title", "投标文件"}, {"author", "张　三"}, {"custom:项目", "X-1"}, {"company", "甲公司"},
                           {"modified", "2024"}, {"subject", ""}},
                          {"李四", " 王五", "李四"}, {"赵六"});
  // Author lists match regardless of order, padding, repeats and empty entries, giving "李四、王五".
  const auto b = document({{"author", "张 三"}, {"company", "乙公司"}, {"custom:项目", "X-1"}, {"title", "投标文件"},
                           {"subject", ""}, {"created", "2024"}},
                          {"王五", "李四", ""}, {"赵六"});
  EXPECT_EQ(found(a, b), (std::vector<Found>{{"author", "作者", "张 三"},
                                             {"comment_authors", "批注作者", "李四、王五"},
                                             {"custom:项目", "项目", "X-1"},
                                             {"revision_authors", "修订作者", "赵六"},
                                             {"title", "标题", "投标文件"}}));
}

TEST(MetadataMatching, AuthorListsCompareOnlyWithTheirOwnField) {
  // A comment author on one side and the same name as a revision author on the other are no match,
  // and empty lists on both sides are none either.
  EXPECT_TRUE(found(document({}, {"张三"}), document({}, {}, {"张三"})).empty());
  // Titles made of blanks alone count as empty, even though both sides have one.
  EXPECT_TRUE(found(document({{"title", " "}}), document({{"title", "　"}})).empty());
}

TEST(MetadataMatching, TheDefaultTemplateIsNoSharedProperty) {
  struct Case {
    std::string value;
    bool shared;
  };
  // The file name decides, ignoring case and any folder before it; "Normal2.dotm" shows that a
  // mere prefix is not enough.
  for (const auto& c : std::vector<Case>{{"Normal.dotm", false},
                                         {"normal.DOTM", false},
                                         {"Normal.dot", false},
                                         {"Normal", false},
                                         {"Normal.wpt", false},
                                         {"C:\\Users\\x\\AppData\\Roaming\\Microsoft\\Templates\\Normal.dotm", false},
                                         {"投标文件模板.dotx", true},
                                         {"Normal2.dotm", true}}) {
    const auto a = document({{"template", c.value}, {"company", "甲公司"}});
    const auto b = document({{"template", c.value}, {"company", "甲公司"}});
    std::vector<Found> expected;
    // The equal company proves that matching still ran when the template is dropped.
    expected.push_back({"company", "公司", "甲公司"});
    if (c.shared) expected.push_back({"template", "模板", c.value});
    EXPECT_EQ(found(a, b), expected) << c.value;
  }
}

TEST(MetadataMatching, Labels) {
  EXPECT_EQ(field_label("last_modified_by"), "最后修改者");
  EXPECT_EQ(field_label("external_links"), "外部链接目标");
  // A custom property is labelled by its own name, without the "custom:" prefix.
  EXPECT_EQ(field_label("custom:标段"), "标段");
}

}  // namespace
}  // namespace tessaly
