#include "engine/reading/word_utils_scan.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <map>
#include <set>

#include "engine/base/json.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/base/xml.h"
#include "engine/docx/package.h"
#include "engine/docx/part_names.h"

namespace tessaly::word_utils {

namespace {

constexpr std::size_t PAGE_FIELD_EXCERPT_LIMIT = 30;

const regex::Regex& numpages_word_re() {
  static const regex::Regex re(R"(\bNUMPAGES\b)", regex::IGNORECASE);
  return re;
}

const regex::Regex& page_word_re() {
  static const regex::Regex re(R"(\bPAGE\b)", regex::IGNORECASE);
  return re;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// UTF-8 with every byte that does not belong to a well-formed sequence dropped (overlong forms,
// surrogates and values above U+10FFFF count as malformed).
std::string utf8_dropping_invalid(std::string bytes) {
  auto sequence_length = [&](std::size_t i) -> std::size_t {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return 0;
    }
    if (i + len > bytes.size()) return 0;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < lo || second > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if (b < 0x80 || b > 0xBF) return 0;
    }
    return len;
  };
  std::size_t i = 0;
  while (i < bytes.size()) {  // most parts are valid: find the first bad byte before copying
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
    } else if (std::size_t len = sequence_length(i)) {
      i += len;
    } else {
      break;
    }
  }
  if (i == bytes.size()) return bytes;
  std::string out(bytes, 0, i);
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i++];
    } else if (std::size_t len = sequence_length(i)) {
      out.append(bytes, i, len);
      i += len;
    } else {
      ++i;
    }
  }
  return out;
}

// The element's local name is `name`, whatever its namespace.
bool local_is(const xml::Node& node, const char* name) {
  const xmlNode* raw = node.raw();
  return raw && raw->type == XML_ELEMENT_NODE && raw->name &&
         std::strcmp(reinterpret_cast<const char*>(raw->name), name) == 0;
}

// Visits `root` and then every element below it, in document order, while `visit` returns true.
// Returns false when a visit stopped the walk.
template <class F>
bool walk_elements(const xml::Node& root, F&& visit) {
  if (!visit(root)) return false;
  xml::Node node = root.first_element_child();
  while (node) {
    if (!visit(node)) return false;
    if (xml::Node child = node.first_element_child()) {
      node = child;
      continue;
    }
    while (true) {
      if (xml::Node next = node.next_element_sibling()) {
        node = next;
        break;
      }
      node = node.parent();
      if (!node || node == root) return true;
    }
  }
  return true;
}

// The element's own text: the text before its first child element, comment or instruction.
std::string leading_text(const xml::Node& element) {
  std::string out;
  for (xml::Node child = element.first_child(); child && child.is_text(); child = child.next_sibling())
    out += child.text();
  return out;
}

// The value of the element's first attribute with this local name, whatever its namespace.
std::optional<std::string> attribute_by_local_name(const xml::Node& element, std::string_view name) {
  for (const auto& attribute : element.attributes())
    if (attribute.local_name == name) return attribute.value;
  return std::nullopt;
}

// ---- page-number fields ----------------------------------------------------------------------

// "NUMPAGES", "PAGE" or "NUMPAGES/PAGE" for a field instruction, by the words it holds.
std::string page_field_label(std::string_view instruction) {
  const bool numpages = numpages_word_re().contains_match(instruction);
  const bool page = page_word_re().contains_match(instruction);
  if (numpages && page) return "NUMPAGES/PAGE";
  return numpages ? "NUMPAGES" : "PAGE";
}

// How a page-field text names the part it stands in.
std::string page_field_part_label(std::string_view part_name) {
  if (part_name == docx::parts::DOCUMENT) return "正文";
  if (part_name == docx::parts::FOOTNOTES) return "脚注";
  if (part_name == docx::parts::ENDNOTES) return "尾注";
  if (part_name == docx::parts::COMMENTS) return "批注";
  if (starts_with(part_name, docx::parts::HEADER_PREFIX)) return "页眉";
  if (starts_with(part_name, docx::parts::FOOTER_PREFIX)) return "页脚";
  auto slash = part_name.rfind('/');
  return std::string(slash == std::string_view::npos ? part_name : part_name.substr(slash + 1));
}

bool is_page_field_part(const std::string& name) {
  static const regex::Regex header_footer(R"(word/(header|footer)\d+\.xml)");
  return name == docx::parts::DOCUMENT || name == docx::parts::COMMENTS || name == docx::parts::ENDNOTES ||
         name == docx::parts::FOOTNOTES || header_footer.fullmatch(name).has_value();
}

// The texts of the t elements within `element`, each stripped, the non-empty ones joined with one
// space, the whole collapsed.
std::string xml_text_excerpt(const xml::Node& element) {
  std::vector<std::string> pieces;
  walk_elements(element, [&](const xml::Node& node) {
    if (node != element && local_is(node, "t")) {
      std::string piece = text::strip(leading_text(node));
      if (!piece.empty()) pieces.push_back(std::move(piece));
    }
    return true;
  });
  return text::collapse_whitespace(text::join(pieces, " "));
}

// The page-field labels of one paragraph and everything within it, each once, in the order met.
std::vector<std::string> paragraph_page_field_labels(const xml::Node& paragraph) {
  std::vector<std::string> labels;
  auto add = [&](std::string_view instruction) {
    if (!PAGE_FIELD_RE.contains_match(instruction)) return;
    std::string label = page_field_label(instruction);
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(std::move(label));
  };
  walk_elements(paragraph, [&](const xml::Node& node) {
    if (local_is(node, "instrText")) {
      add(leading_text(node));
    } else if (local_is(node, "fldSimple")) {
      if (auto instruction = attribute_by_local_name(node, "instr")) add(*instruction);
    }
    return true;
  });
  return labels;
}

// A parsed part: one text per paragraph holding page fields, paragraphs numbered over the whole
// part (body, table cells and text boxes, nested ones included).
void collect_page_field_issues(const xml::Document& doc, const std::string& label, std::size_t limit,
                               std::vector<std::string>& texts) {
  std::size_t paragraph_idx = 0;
  walk_elements(doc.root(), [&](const xml::Node& node) {
    if (!local_is(node, "p")) return true;
    ++paragraph_idx;
    auto labels = paragraph_page_field_labels(node);
    if (labels.empty()) return true;
    std::string issue = label + "第" + std::to_string(paragraph_idx) + "段 页码字段：" + text::join(labels, "/");
    std::string excerpt = text::left(xml_text_excerpt(node), PAGE_FIELD_EXCERPT_LIMIT);
    if (!excerpt.empty()) issue += " | 摘录：" + excerpt;
    texts.push_back(std::move(issue));
    return texts.size() < limit;
  });
}

// A part that does not parse: its field instructions found by a text search, without paragraph
// numbers.
void collect_page_field_issues_fallback(const std::string& bytes, const std::string& label, std::size_t limit,
                                        std::vector<std::string>& texts) {
  static const regex::Regex instr_text(R"(<w:instrText\b[^>]*(?<!/)>(.*?)</w:instrText>)",
                                       regex::IGNORECASE | regex::DOTALL);
  static const regex::Regex fld_simple(R"re(<w:fldSimple\b[^>]*?\sw:instr\s*=\s*"([^"]*)")re",
                                       regex::IGNORECASE | regex::DOTALL);
  static const regex::Regex markup(R"(<[^>]*>)");
  const std::string content = utf8_dropping_invalid(bytes);
  for (const regex::Regex* pattern : {&instr_text, &fld_simple}) {
    for (const auto& found : pattern->finditer(content)) {
      const std::string instruction = markup.sub("", found.group(1));
      if (!PAGE_FIELD_RE.contains_match(instruction)) continue;
      texts.push_back(label + " 页码字段：" + page_field_label(instruction));
      if (texts.size() >= limit) return;
    }
  }
}

// ---- custom document properties --------------------------------------------------------------

// The bytes of a base64 text (the standard or the URL alphabet, padding optional), or nothing
// when the text is not one.
std::optional<std::string> decode_base64(std::string_view encoded) {
  auto digit = [](char ch) -> int {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '+' || ch == '-') return 62;
    if (ch == '/' || ch == '_') return 63;
    return -1;
  };
  while (!encoded.empty() && encoded.back() == '=') encoded.remove_suffix(1);
  if (encoded.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(encoded.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (char ch : encoded) {
    const int value = digit(ch);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// Whether a key of a decoded property names a person or an account: user ids and names, authors,
// owners, e-mail addresses and telephone numbers.
bool is_identifying_key(std::string_view key) {
  std::string folded;
  for (char ch : key)
    if (ch != '_' && ch != '-' && ch != ' ') folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  static const std::set<std::string, std::less<>> exact = {
      "uid",     "user",   "userid", "username", "nickname", "nick",   "name",   "realname",  "author",
      "creator", "owner",  "ownerid", "email",   "mail",     "phone",  "mobile", "tel",       "account",
      "accountid", "wpsid", "openid", "unionid", "loginname", "lastmodifiedby"};
  if (exact.count(folded)) return true;
  for (std::string_view tail : {"userid", "username", "email", "accountid", "nickname"})
    if (ends_with(folded, tail)) return true;
  return false;
}

// The identifying entries of a JSON value, at any depth, as "key=value".
void identifying_entries(const json::Value& value, std::vector<std::string>& out) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const json::Value& item = it.value();
      if ((item.is_string() || item.is_number_integer() || item.is_number_unsigned()) && is_identifying_key(it.key())) {
        const std::string shown = text::collapse_whitespace(json::to_display_text(item));
        if (!shown.empty() && shown != "0") out.push_back(it.key() + "=" + shown);
      } else if (item.is_structured()) {
        identifying_entries(item, out);
      }
    }
  } else if (value.is_array()) {
    for (const auto& item : value) identifying_entries(item, out);
  }
}

// The identifying entries of a property value that is base64 of a JSON object or list (as a
// template service's save record is), joined by "，"; empty for any other value.
std::string decoded_identity(const std::string& value) {
  static const regex::Regex base64_text(R"([A-Za-z0-9+/_-]{8,}={0,2})");
  if (!base64_text.fullmatch(value)) return {};
  const auto bytes = decode_base64(value);
  if (!bytes) return {};
  const std::string decoded = text::strip(*bytes);
  if (decoded.empty() || (decoded.front() != '{' && decoded.front() != '[')) return {};
  std::vector<std::string> entries;
  try {
    identifying_entries(json::loads(decoded), entries);
  } catch (const std::exception&) {
    return {};
  }
  return text::join(entries, "，");
}


bool is_meaningful_property_value(const std::string& raw_value) {
  static const regex::Regex decimal_number(R"(\d+(?:\.\d+)?)");
  static const regex::Regex identifier_like(R"([0-9A-Fa-f_/-]{12,})");
  static const regex::Regex encoded_blob(R"([A-Za-z0-9+/=_-]{81,})");
  const std::string value = text::collapse_whitespace(raw_value);
  if (value.empty()) return false;
  if (value.front() == '{' && value.back() == '}') return false;
  if (decimal_number.fullmatch(value)) return false;
  const std::string lowered = text::lower(value);
  for (const char* word : {"default paragraph font", "true", "false", "normal"})
    if (lowered == word) return false;
  if (identifier_like.fullmatch(value)) return false;
  if (encoded_blob.fullmatch(value)) return false;
  return true;
}

bool contains_property_keyword(const std::string& s) {
  return std::any_of(PROPERTY_NAME_KEYWORDS.begin(), PROPERTY_NAME_KEYWORDS.end(),
                     [&](std::string_view word) { return s.find(word) != std::string::npos; });
}

// "自定义属性={name}：{value}" for each property of docProps/custom.xml that names a keyword and
// carries a meaningful value, and "自定义属性={name}：{entries}" for each whose value is base64
// of JSON holding a user id, a name or an address. Throws when the part does not parse.
void xml_custom_property_details(const std::string& bytes, const std::optional<std::size_t>& limit,
                                 std::vector<std::string>& texts) {
  const auto doc = xml::Document::parse(bytes, docx::parts::CUSTOM_PROPERTIES);
  walk_elements(doc.root(), [&](const xml::Node& property) {
    if (!local_is(property, "property")) return true;
    const std::string name = text::strip(attribute_by_local_name(property, "name").value_or(""));
    std::string value;
    walk_elements(property, [&](const xml::Node& node) {
      if (node == property) return true;
      std::string own = leading_text(node);
      if (text::is_blank(own)) return true;
      value = text::collapse_whitespace(own);
      return false;
    });
    if (name.empty() || value.empty()) return true;
    if (std::string identity = decoded_identity(value); !identity.empty()) {
      texts.push_back("自定义属性=" + name + "：" + identity);
      return !(limit && texts.size() >= *limit);
    }
    if (!contains_property_keyword(name) && !contains_property_keyword(value)) return true;
    if (!is_meaningful_property_value(value)) return true;
    texts.push_back("自定义属性=" + name + "：" + value);
    return !(limit && texts.size() >= *limit);
  });
}

// ---- relationships -----------------------------------------------------------------------------

// A relationship target made a part name: relative targets are joined to the source's folder,
// targets beginning with "/" are package-absolute; "." and ".." segments are resolved.
std::string resolve_part_target(std::string_view source_part, std::string_view target) {
  std::string joined;
  if (starts_with(target, "/")) {
    joined = std::string(target);
  } else {
    auto slash = source_part.rfind('/');
    joined = slash == std::string_view::npos ? std::string(target)
                                             : std::string(source_part.substr(0, slash + 1)) + std::string(target);
  }
  std::vector<std::string> segments;
  for (auto& segment : text::split(joined, "/")) {
    if (segment.empty() || segment == ".") continue;
    if (segment == ".." && !segments.empty() && segments.back() != "..") {
      segments.pop_back();
    } else {
      segments.push_back(std::move(segment));
    }
  }
  return text::join(segments, "/");
}

std::string relationships_entry_name(std::string_view part_name) {
  auto slash = part_name.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part_name) + ".rels";
  return std::string(part_name.substr(0, slash + 1)) + "_rels/" + std::string(part_name.substr(slash + 1)) +
         ".rels";
}

// Relationship id -> media entry name for the internal image relationships of `source_part`.
// Empty when the relationships entry is missing or does not parse; a read failure throws.
std::map<std::string, std::string> image_relationship_targets(const docx::Package& package,
                                                              const std::string& source_part) {
  std::map<std::string, std::string> targets;
  const std::string rels_name = relationships_entry_name(source_part);
  auto bytes = package.read_if_present(rels_name);
  if (!bytes) return targets;
  xml::Document doc;
  try {
    doc = xml::Document::parse(*bytes, rels_name);
  } catch (const xml::XmlError&) {
    return targets;
  }
  for (const auto& rel : doc.root().element_children()) {
    if (!local_is(rel, "Relationship")) continue;
    const std::string id = rel.attribute_or("Id");
    const std::string target = rel.attribute_or("Target");
    if (id.empty() || target.empty()) continue;
    if (rel.attribute_or("TargetMode") == "External") continue;
    if (!ends_with(rel.attribute_or("Type"), "/image")) continue;
    std::string resolved = resolve_part_target(source_part, target);
    if (starts_with(resolved, docx::parts::MEDIA_FOLDER)) targets.emplace(id, std::move(resolved));
  }
  return targets;
}

}  // namespace

bool docx_zip_contains(const std::filesystem::path& path, std::string_view filename_part) {
  try {
    const auto package = docx::Package::open(path);
    const std::vector<std::string> names = package->part_names();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return name.find(filename_part) != std::string::npos; });
  } catch (const std::exception&) {
    return false;
  }
}

std::string docx_xml_text(const std::filesystem::path& path) {
  try {
    const auto package = docx::Package::open(path);
    std::string out;
    bool first = true;
    for (const std::string& name : package->part_names()) {
      if (!starts_with(name, "word/") || !ends_with(name, ".xml")) continue;
      std::string bytes;
      try {
        bytes = package->read(name);
      } catch (const std::exception&) {
        continue;  // an unreadable entry is left out
      }
      if (!first) out += '\n';
      first = false;
      out += utf8_dropping_invalid(std::move(bytes));
    }
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

bool has_revisions(const std::filesystem::path& path) {
  // The same entries and decoding as docx_xml_text, one entry at a time: the tag cannot span the
  // line break that would join two entries, so the answer is the same as for the joined text.
  static const regex::Regex revision_tag(R"(<w:(?:ins|del|moveFrom|moveTo)\b)");
  try {
    const auto package = docx::Package::open(path);
    for (const std::string& name : package->part_names()) {
      if (!starts_with(name, "word/") || !ends_with(name, ".xml")) continue;
      std::string content;
      try {
        content = utf8_dropping_invalid(package->read(name));
      } catch (const std::exception&) {
        continue;
      }
      if (revision_tag.contains_match(content)) return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

namespace {

// The page-field scan over the archive's parts in entry order. `tree_of` gives a part's tree when
// one is at hand (else null): such a part is not read or parsed again.
template <class TreeOf>
PageFieldIssues page_field_issues(const docx::Package& package, std::size_t limit, TreeOf&& tree_of) {
  if (limit == 0) return {};
  std::vector<std::string> texts;
  try {
    for (const std::string& name : package.part_names()) {
      if (!is_page_field_part(name)) continue;
      const std::string label = page_field_part_label(name);
      if (const xml::Document* tree = tree_of(name)) {
        collect_page_field_issues(*tree, label, limit, texts);
      } else {
        const std::string bytes = package.read(name);
        std::optional<xml::Document> doc;
        try {
          doc = xml::Document::parse(bytes, name);
        } catch (const xml::XmlError&) {
          doc.reset();
        }
        if (doc) {
          collect_page_field_issues(*doc, label, limit, texts);
        } else {
          collect_page_field_issues_fallback(bytes, label, limit, texts);
        }
      }
      if (texts.size() >= limit) break;
    }
  } catch (const std::exception&) {
    return {};
  }
  return {texts.size(), std::move(texts)};
}

}  // namespace

PageFieldIssues find_page_field_issues(const std::filesystem::path& path, std::size_t limit) {
  if (limit == 0) return {};
  try {
    const auto package = docx::Package::open(path);
    return page_field_issues(*package, limit, [](const std::string&) -> const xml::Document* { return nullptr; });
  } catch (const std::exception&) {
    return {};
  }
}

PageFieldIssues find_page_field_issues(const docx::Package& package, std::size_t limit) {
  return page_field_issues(package, limit,
                           [&package](const std::string& name) { return package.try_xml(name); });
}

std::vector<std::string> find_doc_property_issues(const std::filesystem::path& path,
                                                  std::optional<std::size_t> limit) {
  std::vector<std::string> texts;
  try {
    const auto package = docx::Package::open(path);
    const std::vector<std::string> names = package->part_names();
    if (std::any_of(names.begin(), names.end(),
                    [](const std::string& name) { return starts_with(name, "docProps/thumbnail"); })) {
      texts.emplace_back("存在文档缩略图");
    }
    // Read even when the thumbnail alone fills the limit: a part that does not parse still turns
    // the whole result into the failure text.
    const std::string custom = package->part_for(docx::Package::Role::custom_properties);
    if (!custom.empty()) xml_custom_property_details(package->read(custom), limit, texts);
  } catch (const std::exception&) {
    return {std::string(DOC_PROPERTY_SCAN_FAILURE)};
  }
  if (limit && texts.size() > *limit) texts.resize(*limit);
  return texts;
}

std::vector<std::string> find_external_relationship_targets(const std::filesystem::path& path,
                                                            std::size_t limit) {
  static const regex::Regex target_attribute(R"re(\bTarget\s*=\s*(?:"([^"]*)"|'([^']*)'))re");
  if (limit == 0) return {};
  std::vector<std::string> texts;
  try {
    const auto package = docx::Package::open(path);
    for (const std::string& name : package->part_names()) {
      if (!starts_with(name, "word/_rels/") || !ends_with(name, ".rels")) continue;
      const std::string bytes = package->read(name);
      auto add = [&](const std::string& target) {
        texts.push_back(name + " 外部链接目标：" + target);
        return texts.size() >= limit;
      };
      std::optional<xml::Document> doc;
      try {
        doc = xml::Document::parse(bytes, name);
      } catch (const xml::XmlError&) {
        doc.reset();
      }
      if (!doc) {
        // Unreadable relationships: every target is listed, whatever its mode.
        for (const auto& found : target_attribute.finditer(utf8_dropping_invalid(bytes)))
          if (add(found.matched(1) ? found.group(1) : found.group(2))) return texts;
        continue;
      }
      for (const auto& rel : doc->root().element_children()) {
        const std::string target = rel.attribute_or("Target");
        if (target.empty()) continue;
        const bool hyperlink = text::contains(text::lower(rel.attribute_or("Type")), "hyperlink");
        const bool external = text::lower(rel.attribute_or("TargetMode")) == "external";
        if ((hyperlink || external) && add(target)) return texts;
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  return texts;
}

std::vector<ImageEvidence> find_picture_evidence(const std::filesystem::path& path, std::size_t limit) {
  if (limit == 0) return {};
  std::vector<ImageEvidence> records;
  try {
    const auto package = docx::Package::open(path);
    std::vector<std::string> sources;
    for (const std::string& name : package->part_names())
      if (starts_with(name, "word/") && ends_with(name, ".xml")) sources.push_back(name);
    std::sort(sources.begin(), sources.end());
    std::set<std::string> listed;
    for (const auto& source : sources) {
      const auto targets = image_relationship_targets(*package, source);
      if (targets.empty()) continue;
      const std::string bytes = package->read(source);
      xml::Document doc;
      try {
        doc = xml::Document::parse(bytes, source);
      } catch (const xml::XmlError&) {
        continue;
      }
      const bool complete = walk_elements(doc.root(), [&](const xml::Node& node) {
        if (!local_is(node, "blip") && !local_is(node, "imagedata")) return true;
        for (const auto& attribute : node.attributes()) {
          auto it = targets.find(attribute.value);
          if (it == targets.end() || !package->has_part(it->second) || !listed.insert(it->second).second) continue;
          records.push_back({it->second, source});
          if (records.size() >= limit) return false;
        }
        return true;
      });
      if (!complete) break;
    }
  } catch (const std::exception&) {
    return {};
  }
  return records;
}

}  // namespace tessaly::word_utils
