// Anonymity phases: sensitive information, identity candidates, scan completeness, place names and
// project names. Each walks the items of the check's one readable-text scan and the text of the
// package's custom XML data; contact data and the user's own words are failures, candidates are
// findings for review.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/docx/part_names.h"
#include "engine/base/regex.h"
#include "engine/base/text.h"
#include "engine/check/anonymity_candidates.h"
#include "engine/check/form_context.h"
#include "engine/check/identity_numbers.h"
#include "engine/check/identity_repeats.h"
#include "engine/check/person_name_model.h"
#include "engine/check/place_names.h"
#include "engine/check/word_checker.h"
#include "engine/docx/package.h"

namespace tessaly::word_checker {

namespace {

constexpr std::string_view CATEGORY_SENSITIVE = "敏感信息";
constexpr std::string_view CATEGORY_ANONYMITY = "匿名性/残留";
constexpr std::string_view PROJECT_REVIEW_POLICY = "候选人工复核";

struct SensitiveKind {
  std::string_view kind;
  std::string_view item;
  std::string_view actual;
  std::string_view pattern;
};

// The four kinds of contact data, in the order their results are appended. Mobiles and landlines
// are the shapes of identity_numbers (grouped, bracketed, behind a country code, with an
// extension). A web address is made of the characters a URL may hold: it ends before the first
// other one (the Chinese text written right after it, a quote, a full-width mark); a scheme is one
// only before a host.
constexpr SensitiveKind SENSITIVE_KINDS[] = {
    {"phone", "手机号", "发现手机号", ""},
    {"telephone", "固定电话", "发现固定电话", ""},
    {"email", "邮箱", "发现邮箱", R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})"},
    {"url", "网址", "发现网址",
     R"((?:(?:https?://(?=[A-Za-z0-9\[])|www\.)[-A-Za-z0-9._~:/?#\[\]@!$&'()*+,;=%]+|(?<!@)\b(?:[A-Za-z0-9-]+\.)+(?:com|cn|org|net|gov\.cn)(?:/[-A-Za-z0-9._~:/?#\[\]@!$&'()*+,;=%]*)?))"},
};

constexpr std::size_t EMAIL_KIND = 2;
constexpr std::size_t URL_KIND = 3;

const std::vector<regex::Regex>& sensitive_patterns() {
  static const std::vector<regex::Regex> patterns = [] {
    std::vector<regex::Regex> compiled;
    for (const auto& kind : SENSITIVE_KINDS) compiled.emplace_back(kind.pattern);
    return compiled;
  }();
  return patterns;
}

// One match of a kind in a piece: offsets in the piece, the matched text.
struct KindMatch {
  long long start = 0;
  long long end = 0;
  std::string text;
};

std::vector<KindMatch> kind_matches(std::size_t kind, const std::string& piece) {
  std::vector<KindMatch> out;
  if (SENSITIVE_KINDS[kind].kind == "phone" || SENSITIVE_KINDS[kind].kind == "telephone") {
    const auto numbers = SENSITIVE_KINDS[kind].kind == "phone" ? identity_numbers::mobile_numbers(piece)
                                                               : identity_numbers::landline_numbers(piece);
    for (const auto& number : numbers) out.push_back({number.start, number.end, number.value});
    return out;
  }
  for (const auto& match : sensitive_patterns()[kind].finditer(piece))
    out.push_back({match.start(), match.end(), match.group()});
  return out;
}

// A template's stand-in for an address ("xxx@xxx.xxx", "www.xxx.com"): the local part, or every
// label of the host but the last, made of x alone.
bool is_placeholder(std::string_view kind, std::string_view matched) {
  auto only_x = [](std::string_view part) {
    bool any = false;
    for (char ch : part) {
      if (ch == 'x' || ch == 'X') any = true;
      else if (ch != '.' && ch != '-' && ch != '_') return false;
    }
    return any;
  };
  if (kind == "email") return only_x(matched.substr(0, matched.find('@')));
  if (kind != "url") return false;
  std::string_view host = matched;
  for (std::string_view scheme : {"https://", "http://"})
    if (host.substr(0, scheme.size()) == scheme) host.remove_prefix(scheme.size());
  if (host.substr(0, 4) == "www.") host.remove_prefix(4);
  host = host.substr(0, host.find('/'));
  const auto last_dot = host.rfind('.');
  return last_dot != std::string_view::npos && only_x(host.substr(0, last_dot));
}

// The bytes of a matched web address that belong to it: a full stop, comma, colon, semicolon,
// exclamation or question mark or quote that ends it is the sentence's, and so is a closing
// bracket without its opening one.
std::size_t url_length(std::string_view matched) {
  // A markdown link's target after its text ("[http://a.cn](http://a.cn)") is another address.
  // Markdown emphasis around it ("**http://a.cn**") is no part of it either.
  std::size_t length = std::min(matched.find("]("), matched.size());
  while (length > 0) {
    const char last = matched[length - 1];
    if (std::string_view(".,;:!?'").find(last) != std::string_view::npos) {
      --length;
      continue;
    }
    if (last == ')' || last == ']') {
      const char opening = last == ')' ? '(' : '[';
      const auto head = matched.substr(0, length);
      if (std::count(head.begin(), head.end(), opening) < std::count(head.begin(), head.end(), last)) {
        --length;
        continue;
      }
    }
    if (last == '*' || last == '`') {
      --length;
      continue;
    }
    break;
  }
  return length;
}

// The spans of the piece where a number is part of something else: e-mail addresses, web
// addresses and unified social credit codes.
std::vector<std::pair<long long, long long>> number_hosts(const std::string& piece) {
  static const regex::Regex code(R"((?<![0-9A-Za-z])[0-9A-Z]{18}(?![0-9A-Za-z]))");
  std::vector<std::pair<long long, long long>> spans;
  for (const auto& address : sensitive_patterns()[EMAIL_KIND].finditer(piece))
    spans.emplace_back(address.start(), address.end());
  for (const auto& address : sensitive_patterns()[URL_KIND].finditer(piece))
    spans.emplace_back(address.start(), address.end());
  for (const auto& match : code.finditer(piece))
    if (anonymity_candidates::is_unified_credit_code(match.group())) spans.emplace_back(match.start(), match.end());
  return spans;
}

// The spans of the numbers the identity phase reports as bank accounts, identity numbers or
// company codes, and with `personal_numbers` also as student, staff or certificate numbers and
// social accounts: none is a telephone number (a mobile may be a WeChat id or a student number,
// and stays a mobile).
std::vector<std::pair<long long, long long>> identity_number_spans(const std::string& piece, bool personal_numbers) {
  std::vector<std::pair<long long, long long>> spans;
  namespace ac = anonymity_candidates;
  for (const auto& candidate : ac::extract_identity_candidates(piece))
    if (candidate.kind() == ac::KIND_ACCOUNT || candidate.kind() == ac::KIND_RESIDENT_ID ||
        candidate.kind() == ac::KIND_CREDIT_CODE ||
        (personal_numbers && (candidate.kind() == ac::KIND_STAFF_NUMBER || candidate.kind() == ac::KIND_CERTIFICATE ||
                              candidate.kind() == ac::KIND_CHAT_ACCOUNT)))
      spans.emplace_back(candidate.start(), candidate.end());
  return spans;
}

// The spans of the piece whose digits are no landline: dates, amounts, serials, numbers behind
// their labels, pieces of codes and computed values, and the identity phase's numbers.
std::vector<std::pair<long long, long long>> non_landline_spans(const std::string& piece) {
  auto spans = identity_numbers::non_telephone_spans(piece);
  for (const auto& span : identity_number_spans(piece, true)) spans.push_back(span);
  return spans;
}

// The scan items the phases look at: those whose text holds more than white space, of the
// readable-text scan and then of the custom XML data.
std::vector<const ScanTextItem*> readable_items(const ReadableTextScan& scan, const ReadableTextScan& custom_xml) {
  std::vector<const ScanTextItem*> items;
  for (const auto* source : {&scan, &custom_xml})
    for (const auto& item : source->items)
      if (!text::is_blank(item.text())) items.push_back(&item);
  return items;
}

long long checked_count(const std::vector<const ScanTextItem*>& items) {
  return std::max<long long>(1, static_cast<long long>(items.size()));
}

// The text of a rule setting, trimmed ("" for none or null).
std::string rule_text(const json::Value& value) {
  return value.is_null() ? std::string() : text::strip(json::to_display_text(value));
}

// Drops findings whose key was seen before.
template <class Key>
class SeenKeys {
 public:
  bool first(Key key) { return seen_.insert(std::move(key)).second; }

 private:
  std::set<Key> seen_;
};

models::FindingDetail text_finding(const ScanTextItem& item, std::string_view actual, long long start, long long end,
                                   std::string excerpt, std::string_view sensitive_kind = "") {
  return models::FindingDetail({
      .actual = std::string(actual),
      .anchor = scan_item_anchor(item, start, end),
      .excerpt = std::move(excerpt),
      .sensitive_kind = std::string(sensitive_kind),
  });
}

// An entry of a list of references: a number in brackets before it ("[3] 作者. 题名"), or the
// kind of a cited work behind its title ("题名[J]. 期刊", "[M]. 北京: 出版社").
bool is_reference_entry(std::string_view piece) {
  static const regex::Regex entry(R"(^\s*[\[［【]\d{1,3}[\]］】]|\[(?:J|M|D|C|N|R|S|P|Z|EB/OL|DB/OL|J/OL)\])");
  return entry.search(piece).has_value();
}

// A column or label that names the client of a past project ("客户名称", "用户单位", "业主"): a
// party that is no bidder's own.
bool names_a_client(std::string_view label) {
  return label.find("客户") != std::string_view::npos || label.find("用户") != std::string_view::npos ||
         label.find("业主") != std::string_view::npos;
}

// The document-level pass of the identity phase: every person and unit found with high confidence
// is searched in every item, in the forms the document may use for it (identity_repeats.h), and
// each occurrence that no finding of its item covers yet is one more, of confidence "中", that
// names the found name it repeats.
void repeat_found_names(const std::vector<const ScanTextItem*>& items, const std::vector<std::string>& persons,
                        const std::vector<std::string>& units,
                        std::vector<std::vector<std::pair<long long, long long>>>& covered,
                        std::vector<std::vector<std::pair<long long, long long>>>& person_spans,
                        SeenKeys<std::tuple<std::string, std::string, std::string>>& seen,
                        std::vector<models::FindingDetail>& findings) {
  namespace ir = identity_repeats;
  std::vector<ir::SearchForm> forms;
  for (const auto& unit : units)
    for (auto& form : ir::unit_forms(unit)) forms.push_back(std::move(form));
  for (const auto& person : persons)
    for (auto& form : ir::person_forms(person)) forms.push_back(std::move(form));
  for (auto& form : ir::titled_forms(persons)) forms.push_back(std::move(form));
  if (forms.empty()) return;
  const ir::FormIndex index(forms);
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (const auto& piece : paragraph_pieces(*items[i]))
      for (const auto& repeat : index.find(piece.text)) {
        const long long start = piece.offset + repeat.start;
        const long long end = piece.offset + repeat.end;
        if (std::any_of(covered[i].begin(), covered[i].end(),
                        [&](const auto& span) { return start < span.second && span.first < end; }))
          continue;
        const std::string kind(repeat.form->kind == ir::NameKind::person ? anonymity_candidates::KIND_PERSON
                                                                         : anonymity_candidates::KIND_UNIT);
        covered[i].emplace_back(start, end);
        if (repeat.form->kind == ir::NameKind::person) person_spans[i].emplace_back(start, end);
        if (!seen.first({items[i]->location(), kind, repeat.value})) continue;
        findings.push_back(text_finding(*items[i], "疑似" + kind + "信息（中，重复已发现的“" + repeat.form->repeats + "”）",
                                        start, end, repeat.value));
      }
  }
}

// A text box's text stands in its own item and again in the text of the body paragraph that holds
// it: a finding of the paragraph that a finding of the text box repeats is dropped.
void drop_host_copies(std::vector<models::FindingDetail>& findings) {
  std::set<std::tuple<long long, std::string, std::string>> boxed;
  for (const auto& finding : findings)
    if (finding.anchor().kind() == "textbox" && finding.anchor().paragraph_index())
      boxed.emplace(*finding.anchor().paragraph_index(), finding.actual(), finding.excerpt());
  if (boxed.empty()) return;
  std::erase_if(findings, [&](const models::FindingDetail& finding) {
    return finding.anchor().kind() == "body" && finding.anchor().paragraph_index() &&
           boxed.count({*finding.anchor().paragraph_index(), finding.actual(), finding.excerpt()});
  });
}

// The anchor of a scan warning, by its part: a header or footer part, else the document.
models::SourceAnchor warning_anchor(const ScanWarning& warning) {
  static const regex::Regex header_part(R"(word/header[0-9]+\.xml)");
  static const regex::Regex footer_part(R"(word/footer[0-9]+\.xml)");
  const std::string part = warning.part_name().value_or("");
  if (header_part.fullmatch(part)) return models::SourceAnchor({.kind = "header", .part_name = part, .common = true});
  if (footer_part.fullmatch(part)) return models::SourceAnchor({.kind = "footer", .part_name = part, .common = true});
  return models::SourceAnchor({.kind = "global", .part_name = part});
}

// Whether `next` can hold the value of a label that ends the paragraph `item`: the next paragraph
// of the same part (the paragraphs between them are empty). Table cells are read as forms.
bool follows_as_value(const ScanTextItem& item, const ScanTextItem& next) {
  if (item.part_name() != next.part_name() || item.source_type() != next.source_type()) return false;
  return item.source_type() != "textbox" && item.source_type() != "table";
}

// The other names of a list in running text that a found name stands in ("其中甲、乙、丙负责…").
void list_mates_of_found_names(const std::vector<const ScanTextItem*>& items,
                               std::vector<std::vector<std::pair<long long, long long>>>& covered,
                               const std::vector<std::vector<std::pair<long long, long long>>>& person_spans,
                               SeenKeys<std::tuple<std::string, std::string, std::string>>& seen,
                               std::vector<models::FindingDetail>& findings) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (person_spans[i].empty()) continue;
    for (const auto& piece : paragraph_pieces(*items[i])) {
      const long long length = static_cast<long long>(text::length(piece.text));
      std::vector<std::pair<long long, long long>> found;
      for (const auto& [start, end] : person_spans[i])
        if (start >= piece.offset && end <= piece.offset + length) found.emplace_back(start - piece.offset, end - piece.offset);
      if (found.empty()) continue;
      const std::u32string wide = text::to_u32(piece.text);
      for (const auto& [start, end] : identity_repeats::list_mates(piece.text, found)) {
        const long long from = piece.offset + start, to = piece.offset + end;
        if (std::any_of(covered[i].begin(), covered[i].end(),
                        [&](const auto& span) { return from < span.second && span.first < to; }))
          continue;
        covered[i].emplace_back(from, to);
        const std::string value = text::from_u32(wide.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        if (!seen.first({items[i]->location(), std::string(anonymity_candidates::KIND_PERSON), value})) continue;
        findings.push_back(text_finding(*items[i], "疑似人员信息", from, to, value));
      }
    }
  }
}

// A list written one name a paragraph, each name alone or with its number ("王志成2021011173",
// "张奕彤 2021011191"): once most of its names are found or known to the model, the others of the
// same shape with a known surname are names too, and the numbers beside them student or staff
// numbers. Lines follow each other within an item or in the next paragraph of the same part.
void paragraph_lists(const std::vector<const ScanTextItem*>& items,
                     std::vector<std::vector<std::pair<long long, long long>>>& covered,
                     SeenKeys<std::tuple<std::string, std::string, std::string>>& seen,
                     std::vector<models::FindingDetail>& findings) {
  static const regex::Regex line(R"(^\s*([\u4e00-\u9fff]{2,4})(?:[ \t\u3000]*([A-Za-z]?\d{6,14}))?\s*$)");
  struct Line {
    std::size_t item;
    long long name_start, name_end, number_start, number_end;
    std::string name, number;
  };
  const auto& model = person_name_model::installed_model();
  auto is_covered = [&](std::size_t item, long long start, long long end) {
    return std::any_of(covered[item].begin(), covered[item].end(),
                       [&](const auto& span) { return start < span.second && span.first < end; });
  };
  auto add = [&](const Line& l, std::string_view kind, long long start, long long end, const std::string& value) {
    covered[l.item].emplace_back(start, end);
    if (!seen.first({items[l.item]->location(), std::string(kind), value})) return;
    findings.push_back(text_finding(*items[l.item], "疑似" + std::string(kind) + "信息", start, end, value));
  };
  // Names read alone in a list of ordinary words ("账务", "库管", "年报"): words too.
  using Place = std::tuple<std::string, long long, std::string, std::string>;
  auto place_of = [](const models::SourceAnchor& anchor, const std::string& excerpt) {
    return Place{anchor.part_name(), anchor.paragraph_index().value_or(-1), anchor.xml_path(), excerpt};
  };
  std::set<Place> among_words;
  auto close_run = [&](std::vector<Line>& run) {
    if (run.size() >= 3) {
      std::size_t named = 0, words = 0;
      bool labels = false;  // a form written one field a paragraph ("联系人", "王一杰", "职务")
      for (const auto& l : run) {
        const auto verdict = model.judge(std::string_view(l.name));
        if (verdict == person_name_model::NameVerdict::word) ++words;
        if (form_context::label_kind(l.name) != form_context::FieldKind::none) labels = true;
        if (is_covered(l.item, l.name_start, l.name_end) || verdict >= person_name_model::NameVerdict::likely)
          ++named;
      }
      if (!labels && words * 3 >= run.size() * 2)
        for (const auto& l : run)
          if (l.number.empty())
            among_words.insert(place_of(scan_item_anchor(*items[l.item], l.name_start, l.name_end), l.name));
      if (named >= 2 && named * 3 >= run.size() * 2)
        for (const auto& l : run) {
          const std::u32string wide = text::to_u32(l.name);
          const bool name = is_covered(l.item, l.name_start, l.name_end) ||
                            (model.surname_length(wide) > 0 && model.judge(std::u32string_view(wide)) != person_name_model::NameVerdict::word &&
                             form_context::label_kind(l.name) == form_context::FieldKind::none);
          if (!name) continue;
          if (!is_covered(l.item, l.name_start, l.name_end))
            add(l, anonymity_candidates::KIND_PERSON, l.name_start, l.name_end, l.name);
          if (!l.number.empty() && !is_covered(l.item, l.number_start, l.number_end))
            add(l, anonymity_candidates::KIND_STAFF_NUMBER, l.number_start, l.number_end, l.number);
        }
    }
    run.clear();
  };
  std::vector<Line> run;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!run.empty() && run.back().item != i && !(run.back().item + 1 == i && follows_as_value(*items[i - 1], *items[i])))
      close_run(run);
    for (const auto& piece : paragraph_pieces(*items[i])) {
      // A name and a number of fourteen characters at most, with blanks: no longer line is one.
      const auto match = piece.text.size() <= 80 ? line.search(piece.text) : std::nullopt;
      if (!match) {
        close_run(run);
        continue;
      }
      Line l{i, piece.offset + match->start(1), piece.offset + match->end(1), -1, -1, match->group(1), ""};
      if (!match->group(2).empty()) {
        l.number = match->group(2);
        l.number_start = piece.offset + match->start(2);
        l.number_end = piece.offset + match->end(2);
      }
      run.push_back(std::move(l));
    }
  }
  close_run(run);
  if (!among_words.empty())
    std::erase_if(findings, [&](const models::FindingDetail& finding) {
      return finding.actual() == "疑似人员信息" && among_words.count(place_of(finding.anchor(), finding.excerpt()));
    });
}

// A text of the package that no reader sees but that names files and their folders, with where
// it stands.
struct PathText {
  std::string text;
  std::string part;
  std::string xml_path;  // the element that holds it, empty for a relationship
};

// The descriptions and titles of the pictures of every word part, the targets of every external
// relationship of a word part (links, an attached template, linked pictures), and the account of
// each person that word/people.xml names by a sign-in provider ("Windows Live", "AD").
std::vector<PathText> package_path_texts(const docx::Package& package, std::vector<PathText>& people) {
  std::vector<PathText> texts;
  for (const auto& part : package.part_names()) {
    if (!part.starts_with("word/") || !part.ends_with(".xml")) continue;
    for (const auto& relationship : package.relationships(part).all())
      if (relationship.external && !relationship.target.empty()) texts.push_back({relationship.target, part, ""});
    const xml::Document* tree = package.try_xml(part);
    if (!tree) continue;
    for (const auto& element : tree->root().descendant_elements()) {
      const std::string name = element.local_name();
      std::vector<std::string_view> attributes;
      if (name == "docPr" || name == "cNvPr") attributes = {"descr", "title"};
      else if (name == "imagedata") attributes = {"title"};
      else if (name == "shape") attributes = {"alt"};
      else if (name == "presenceInfo") {
        const std::string provider = xml_attr_by_local_name(element, "providerId");
        std::string user = xml_attr_by_local_name(element, "userId");
        // An AD account reads "S::name@domain::id".
        if (provider == "AD" && user.starts_with("S::")) user = user.substr(3, user.find("::", 3) - 3);
        if ((provider == "Windows Live" || provider == "AD") && !text::is_blank(user))
          people.push_back({text::strip(user), part, xml_node_path(element)});
        continue;
      }
      for (auto attribute : attributes) {
        std::string value = xml_attr_by_local_name(element, attribute);
        if (!text::is_blank(value)) texts.push_back({std::move(value), part, xml_node_path(element)});
      }
    }
  }
  return texts;
}

}  // namespace

// The rules of the anonymity phases share the scan items they walk; a result whose findings are
// all for review reads "全部满足" without findings.
struct DuroZozWordChecker::AnonymityRules : RuleContext {
  AnonymityRules(DuroZozWordChecker& engine, std::string_view category) : RuleContext(engine, category) {}

  std::optional<std::vector<const ScanTextItem*>> readable;

  const std::vector<const ScanTextItem*>& items() {
    if (!readable) readable = readable_items(engine.get_readable_text_scan(), engine.custom_xml_scan());
    return *readable;
  }

  void report_review(std::string rule_key, std::string item, std::string requirement, long long checked,
                     std::vector<models::FindingDetail> findings, std::string own_category = {}) {
    const bool review = !findings.empty();
    report({.rule_key = std::move(rule_key), .item = std::move(item), .requirement = std::move(requirement),
            .checked = checked, .findings = std::move(findings), .review_required = review,
            .category = std::move(own_category)});
  }

  // The four kinds of contact data, one result each.
  void contact_data() {
    if (!enabled("sensitive_enabled")) return;
    const auto& patterns = sensitive_patterns();
    for (std::size_t k = 0; k < std::size(SENSITIVE_KINDS); ++k) {
      const SensitiveKind& kind = SENSITIVE_KINDS[k];
      std::vector<models::FindingDetail> findings;
      // One finding per thing and place: an address repeated in one item (a field's instruction
      // nested in itself, a text box's copy in its host paragraph) is reported once.
      SeenKeys<std::pair<std::string, std::string>> seen;
      for (const auto* item : items()) {
        check_cancelled();
        for (const auto& piece : paragraph_pieces(*item)) {
          const auto matches = kind_matches(k, piece.text);
          // The domain of an e-mail address is no web address of its own, and the digits of an
          // e-mail or web address or a credit code no telephone number.
          std::vector<std::pair<long long, long long>> hosts;
          if (kind.kind == "url")
            for (const auto& address : patterns[EMAIL_KIND].finditer(piece.text))
              hosts.emplace_back(address.start(), address.end());
          if ((kind.kind == "phone" || kind.kind == "telephone") && !matches.empty()) hosts = number_hosts(piece.text);
          if (kind.kind == "telephone" && !matches.empty())
            for (const auto& span : non_landline_spans(piece.text)) hosts.push_back(span);
          if (kind.kind == "phone" && !matches.empty())
            for (const auto& span : identity_number_spans(piece.text, false)) hosts.push_back(span);
          const std::u32string wide = kind.kind == "url" ? text::to_u32(piece.text) : std::u32string();
          for (const auto& match : matches) {
            const auto start = piece.offset + match.start;
            const auto end = piece.offset + match.end;
            if (std::any_of(hosts.begin(), hosts.end(), [&](const auto& host) {
                  return host.first <= match.start && match.end <= host.second;
                }))
              continue;
            std::string matched = match.text;
            long long trimmed_end = end;
            if (kind.kind == "url") {
              const std::size_t kept = url_length(matched);
              trimmed_end = start + static_cast<long long>(text::length(std::string_view(matched).substr(0, kept)));
              matched.resize(kept);
            }
            if (is_placeholder(kind.kind, matched)) continue;
            // A host-like piece of a path (a DOI's "10.1016/j.cn...") is no web address.
            if (kind.kind == "url" && match.start > 0 && wide[static_cast<std::size_t>(match.start - 1)] == U'/')
              continue;
            if (!seen.first({item->location(), matched})) continue;
            findings.push_back(text_finding(*item, kind.actual, start, trimmed_end, std::move(matched), kind.kind));
          }
        }
      }
      drop_host_copies(findings);
      report({.rule_key = "sensitive_enabled:" + std::string(kind.kind), .item = std::string(kind.item),
              .requirement = "不允许", .checked = checked_count(items()), .findings = std::move(findings)});
    }
  }

  // The user's own sensitive words.
  void custom_words() {
    if (!enabled("sensitive_enabled")) return;
    std::vector<std::string> words = place_names::split_user_terms(rule_text(rule("custom_sensitive_terms")));
    if (words.empty()) words = place_names::split_user_terms(rule_text(rule("sensitive_words")));
    std::vector<models::FindingDetail> findings;
    SeenKeys<std::tuple<std::string, std::string, long long>> seen;
    for (const auto* item : items()) {
      for (const auto& piece : paragraph_pieces(*item)) {
        const std::u32string text = text::to_u32(piece.text);
        for (const auto& word : words) {
          const std::u32string wide = text::to_u32(word);
          for (auto at = text.find(wide); at != std::u32string::npos; at = text.find(wide, at + wide.size())) {
            const auto start = piece.offset + static_cast<long long>(at);
            if (!seen.first({item->location(), word, start})) continue;
            findings.push_back(text_finding(*item, "发现自定义敏感词", start,
                                            start + static_cast<long long>(wide.size()), word, "sensitive"));
          }
        }
      }
    }
    report({.rule_key = "sensitive_enabled:custom", .item = "自定义敏感词", .requirement = "不允许",
            .checked = checked_count(items()), .findings = std::move(findings)});
  }

  void identity() {
    const json::Value& identity = rule("identity_risk_enabled");
    if (!to_bool(identity.is_null() ? rule("sensitive_enabled") : identity)) return;
    const auto& items = this->items();
    std::vector<models::FindingDetail> findings;
    SeenKeys<std::tuple<std::string, std::string, std::string>> seen;
    // What each item's findings cover, and the names found with high confidence, for the
    // document-level pass below.
    std::vector<std::vector<std::pair<long long, long long>>> covered(items.size()), person_spans(items.size());
    std::vector<std::string> sure_persons, sure_units;
    std::set<std::string> third_parties;
    // `third_party` names whose a name is when it is no bidder's own (the author of a cited work,
    // a client of a past project): such a finding is "中" and says so, and is searched nowhere else.
    auto add = [&](std::size_t index, const anonymity_candidates::Candidate& candidate, long long offset,
                   std::string_view third_party = {}) {
      const ScanTextItem& item = *items[index];
      covered[index].emplace_back(offset + candidate.start(), offset + candidate.end());
      if (candidate.kind() == anonymity_candidates::KIND_PERSON)
        person_spans[index].emplace_back(offset + candidate.start(), offset + candidate.end());
      if (!third_party.empty()) {
        third_parties.insert(candidate.value());
        if (!seen.first({item.location(), candidate.kind(), candidate.value()})) return;
        findings.push_back(text_finding(item, "疑似" + candidate.kind() + "信息（中，第三方：" + std::string(third_party) + "）",
                                        offset + candidate.start(), offset + candidate.end(), candidate.value()));
        return;
      }
      if (candidate.confidence() == anonymity_candidates::CONFIDENCE_HIGH) {
        auto& sure = candidate.kind() == anonymity_candidates::KIND_PERSON ? sure_persons : sure_units;
        if ((candidate.kind() == anonymity_candidates::KIND_PERSON || candidate.kind() == anonymity_candidates::KIND_UNIT) &&
            std::find(sure.begin(), sure.end(), candidate.value()) == sure.end())
          sure.push_back(candidate.value());
      }
      if (!seen.first({item.location(), candidate.kind(), candidate.value()})) return;
      findings.push_back(text_finding(item, "疑似" + candidate.kind() + "信息", offset + candidate.start(),
                                      offset + candidate.end(), candidate.value()));
    };
    // The cells that a table's labels hold (under a header cell, or beside a label cell), by cell.
    std::multimap<std::size_t, form_context::FormValue> form_values;
    for (const auto& value : form_context::table_form_values(items)) form_values.emplace(value.value_item, value);
    // Cells that head a row or a column: a name the text readers see there alone is a label's word.
    const std::vector<std::size_t> heads = form_context::heading_cells(items);
    for (std::size_t i = 0; i < items.size(); ++i) {
      check_cancelled();
      const auto pieces = paragraph_pieces(*items[i]);
      const auto [first_value, last_value] = form_values.equal_range(i);
      for (auto value = first_value; value != last_value; ++value)
        for (const auto& piece : pieces) {
          const std::string& label = items[value->second.label_item]->text();
          for (const auto& candidate : anonymity_candidates::extract_form_value_candidates(
                   value->second.kind, label, piece.text, value->second.beside_persons))
            add(i, candidate, piece.offset, names_a_client(label) ? "客户" : "");
        }
      for (std::size_t p = 0; p < pieces.size(); ++p) {
        const bool reference = is_reference_entry(pieces[p].text);
        for (const auto& candidate : anonymity_candidates::extract_identity_candidates(pieces[p].text)) {
          if (candidate.kind() == anonymity_candidates::KIND_PERSON &&
              candidate.confidence() != anonymity_candidates::CONFIDENCE_HIGH &&
              std::binary_search(heads.begin(), heads.end(), i))
            continue;
          const bool named = candidate.kind() == anonymity_candidates::KIND_PERSON ||
                             candidate.kind() == anonymity_candidates::KIND_UNIT;
          add(i, candidate, pieces[p].offset, reference && named ? "引用文献" : "");
        }
        // A label paragraph of a cell or text box and the name in its next paragraph.
        if (p + 1 < pieces.size())
          for (const auto& candidate :
               anonymity_candidates::extract_candidates_after_label(pieces[p].text, pieces[p + 1].text))
            add(i, candidate, pieces[p + 1].offset);
      }
      // A label whose value stands in the next paragraph.
      if (i + 1 < items.size() && follows_as_value(*items[i], *items[i + 1])) {
        const auto next_pieces = paragraph_pieces(*items[i + 1]);
        for (const auto& candidate :
             anonymity_candidates::extract_candidates_after_label(pieces.back().text, next_pieces.front().text))
          add(i + 1, candidate, next_pieces.front().offset);
      }
    }
    for (auto* sure : {&sure_persons, &sure_units})
      std::erase_if(*sure, [&](const std::string& name) { return third_parties.count(name) > 0; });
    paragraph_lists(items, covered, seen, findings);
    repeat_found_names(items, sure_persons, sure_units, covered, person_spans, seen, findings);
    list_mates_of_found_names(items, covered, person_spans, seen, findings);
    // Accounts named by the package's paths and sign-ins, which stand in no readable text.
    std::vector<PathText> people;
    const auto path_texts = package_path_texts(document.package(), people);
    auto account_finding = [&](const PathText& where, const std::string& kind, const std::string& value) {
      if (!seen.first({where.part, kind, value})) return;
      const bool content = where.part == docx::parts::DOCUMENT || part_anchor_kind(where.part) != "body";
      findings.push_back(models::FindingDetail({
          .actual = "疑似" + kind + "信息",
          .anchor = models::SourceAnchor({.kind = content && !where.xml_path.empty() ? part_anchor_kind(where.part)
                                                                                      : std::string("property"),
                                          .part_name = where.part,
                                          .xml_path = where.xml_path}),
          .excerpt = value,
      }));
    };
    for (const auto& where : path_texts)
      for (const auto& account : identity_numbers::path_accounts(where.text))
        account_finding(where, account.kind, account.value);
    for (const auto& where : people)
      account_finding(where, std::string(anonymity_candidates::KIND_LOGIN_ACCOUNT), where.text);
    drop_host_copies(findings);
    report_review("identity_risk_enabled", "单位/人员信息", "不允许投标人身份信息", checked_count(items),
                  std::move(findings));
  }

  void scan_warnings() {
    std::vector<ScanWarning> warnings = engine.get_readable_text_scan().warnings;
    for (const auto& warning : engine.custom_xml_scan().warnings) warnings.push_back(warning);
    if (warnings.empty()) return;
    std::vector<models::FindingDetail> findings;
    for (const auto& warning : warnings) {
      findings.emplace_back(models::FindingDetail::Fields{
          .actual = warning.message().empty() ? std::string("读取失败") : warning.message(),
          .anchor = warning_anchor(warning),
          .object_label = warning.location().empty() ? std::string("文档内容") : warning.location(),
      });
    }
    report_review("readable_text_scan", "可读取文字扫描完整性", "扫描完整", static_cast<long long>(warnings.size()),
                  std::move(findings), "基础扫描");
  }

  void locations() {
    if (!enabled("location_enabled")) return;
    std::string region = rule_text(rule("current_project_region"));
    if (region.empty()) region = rule_text(rule("allowed_locations"));
    const std::set<std::string> allowed_set = place_names::build_allowed_places("", region);
    const std::vector<std::string> allowed(allowed_set.begin(), allowed_set.end());

    std::vector<models::FindingDetail> findings;
    SeenKeys<std::pair<std::string, std::string>> seen;
    for (const auto* item : items()) {
      check_cancelled();
      for (const auto& piece : paragraph_pieces(*item))
        for (const auto& mention : place_names::find_place_mentions(piece.text, allowed)) {
          if (!seen.first({item->location(), mention.name()})) continue;
          findings.push_back(text_finding(*item, "发现非项目地区地名", piece.offset + mention.start(),
                                          piece.offset + mention.end(), mention.name()));
        }
    }
    report_review("location_enabled", "地名残留", "仅允许项目地区", checked_count(items()), std::move(findings));
  }

  void project_residuals() {
    const json::Value& policy = rule("project_residual_policy");
    const bool by_policy = policy.is_string() && policy.get<std::string>() == PROJECT_REVIEW_POLICY;
    if (!enabled("project_residual_enabled") && !by_policy) return;

    const std::string project = rule_text(rule("current_project_name"));
    if (project.empty()) {
      report_review("project_residual_enabled", "其他工程名称残留", "仅允许本工程名称", 1,
                    {global_finding("未设置本工程名称")});
      return;
    }
    const std::string section = rule_text(rule("current_section_name"));
    std::vector<models::FindingDetail> findings;
    SeenKeys<std::pair<std::string, std::string>> seen;
    for (const auto* item : items()) {
      check_cancelled();
      for (const auto& piece : paragraph_pieces(*item))
        for (const auto& candidate : anonymity_candidates::extract_project_candidates(piece.text)) {
          if (anonymity_candidates::is_same_project_candidate(candidate.value(), project, section)) continue;
          if (!seen.first({item->location(), candidate.value()})) continue;
          findings.push_back(text_finding(*item, "疑似其他工程/标段", piece.offset + candidate.start(),
                                          piece.offset + candidate.end(), candidate.value()));
        }
    }
    report_review("project_residual_enabled", "其他工程名称残留", "仅允许本工程或本标段", checked_count(items()),
                  std::move(findings));
  }
};

void DuroZozWordChecker::check_sensitive_words() {
  AnonymityRules context(*this, CATEGORY_SENSITIVE);
  run_rules(context, {
      {&AnonymityRules::contact_data, "sensitive_enabled"},
      {&AnonymityRules::custom_words, "sensitive_enabled"},
  });
}

void DuroZozWordChecker::check_identity_candidates() {
  AnonymityRules context(*this, CATEGORY_ANONYMITY);
  run_rules(context, {
      {&AnonymityRules::identity, "identity_risk_enabled"},
  });
}

void DuroZozWordChecker::check_readable_text_scan_warnings() {
  AnonymityRules context(*this, CATEGORY_ANONYMITY);
  run_rules(context, {
      {&AnonymityRules::scan_warnings, ""},  // the scan's own warnings, whatever the rule set says
  });
}

void DuroZozWordChecker::check_locations() {
  AnonymityRules context(*this, CATEGORY_ANONYMITY);
  run_rules(context, {
      {&AnonymityRules::locations, "location_enabled"},
  });
}

void DuroZozWordChecker::check_project_residuals() {
  AnonymityRules context(*this, CATEGORY_ANONYMITY);
  run_rules(context, {
      {&AnonymityRules::project_residuals, "project_residual_enabled"},  // and project_residual_policy
  });
}

}  // namespace tessaly::word_checker
