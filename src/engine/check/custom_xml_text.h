#pragma once
// The text of a package's custom XML data: the parts under customXml/ that hold data (Word binds
// content controls to them, other programs keep their own records there), read as readable-text
// scan items so the information-leak phases report what stands there as in any other part. The
// data items' own property parts (itemProps*.xml, their relationships) and schema items hold no
// data and are not read.
#include <string_view>

#include "engine/reading/docx_text_scanner.h"

namespace tessaly::docx {
class Package;
}

namespace tessaly::custom_xml_text {

// The source type of the items read here.
inline constexpr std::string_view SOURCE_TYPE = "custom_xml";

// True for a custom XML data part: a part directly in the customXml folder whose name ends with
// ".xml" (letter case ignored), which is no item property part (by name or content type).
bool is_custom_xml_data_part(const docx::Package& package, std::string_view part_name);

// One item per element of each data part (in archive order) whose own text, white space
// collapsed, is not blank, numbered from 1 in its part: location "{file name} 第{n}段", source
// type SOURCE_TYPE, the part's name, extra paragraph_index n. A part whose root is an XML schema
// or a content-type schema gives nothing. A part that cannot be read or parsed (the parser's
// limits and its refusal of a DOCTYPE hold as for every part) gives a warning at its file name
// with "内容读取失败：" or "内容解析失败：" and the error's text. Never throws for content.
docx_text_scanner::ReadableTextScan custom_xml_texts(const docx::Package& package);

}  // namespace tessaly::custom_xml_text
