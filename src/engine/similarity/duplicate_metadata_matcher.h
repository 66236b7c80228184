#pragma once
// Document properties and author lists with the same value in two documents.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/similarity/duplicate_models.h"

namespace tessaly::duplicate_metadata_matcher {

// The Chinese label of each compared field; a custom property ("custom:{name}") is labelled with
// its name.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 13> FIELD_LABELS = {{
    {"title", "标题"},
    {"subject", "主题"},
    {"author", "作者"},
    {"keywords", "关键词"},
    {"last_modified_by", "最后修改者"},
    {"company", "公司"},
    {"manager", "经理"},
    {"template", "模板"},
    {"created", "创建时间"},
    {"modified", "修改时间"},
    {"comment_authors", "批注作者"},
    {"revision_authors", "修订作者"},
    {"external_links", "外部链接目标"},
}};

// The label of a field key: FIELD_LABELS, the name of a custom property, else the key itself.
std::string field_label(std::string_view key);

// Every field, in code-point order of its key, whose normalised value is not empty and equal in
// both documents: the metadata entries and the two author lists (normalised, distinct, sorted,
// joined with "、"). A template that is only the word processor's default ("Normal.dotm" and the
// like) is no shared property.
std::vector<duplicate_models::MetadataMatch> match_metadata(const duplicate_models::ExtractedDocument& a,
                                                            const duplicate_models::ExtractedDocument& b);

}  // namespace tessaly::duplicate_metadata_matcher
