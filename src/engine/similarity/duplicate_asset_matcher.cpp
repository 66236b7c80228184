/*
 * Compares two documents' tables and pictures through match_items, and their header and footer
 * paragraphs through match_regions. Both settle exact matches first and mark the items in used
 * flags; assign_free_pairs then reads and extends the same flags, so an item matched exactly
 * cannot turn up again as similar. match_items folds a whole group of identical items into one
 * match with position lists, while match_regions pairs identical paragraphs one to one. The
 * results are sorted by id text at the end, so the order of acceptance does not show.
 */
#include "engine/similarity/duplicate_asset_matcher.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "engine/base/numbers.h"
#include "engine/base/regex.h"
#include "engine/base/sequence_matcher.h"
#include "engine/base/text.h"
#include "engine/similarity/duplicate_normalizer.h"

namespace tessaly::duplicate_asset_matcher {

using duplicate_models::AssetMatch;
using duplicate_models::DocumentPosition;
using duplicate_models::ExtractedDocument;
using duplicate_models::ImageData;
using duplicate_models::TableData;
using duplicate_models::TextBlock;

namespace {

// Stands between cells in the compared text, so cell borders count: "ab","c" and "a","bc" give
// different strings although their letters agree.
constexpr const char* COMPARE_JOINER = "\xE2\x90\x9F";  // U+241F

// Compiled on first use and shared by later calls.
const regex::Regex& number_re() {
  static const regex::Regex re{std::string(NUMBER_PATTERN)};
  return re;
}

double ratio(std::string_view a, std::string_view b) {
  return sequence_matcher::SequenceMatcher::from_utf8(a, b).ratio();
}

// Takes a share, not a percentage: 0.873 gives "87.3%".
std::string percent(double share) { return numbers::format_fixed(share * 100, 1) + "%"; }

// The cells are joined with a blank so that digits of neighbours do not run together: "12" and "5"
// stay two numbers instead of becoming 125. Repeated numbers are kept, and the list is sorted
// because table_comparison passes it to std::set_intersection, which needs sorted input.
std::vector<std::string> numbers_in(const TableData& table) {
  std::vector<std::string> found = number_re().findall(text::join(table.normalized_cells(), " "));
  std::sort(found.begin(), found.end());
  return found;
}

// Ids compare as text, so "table:10" comes before "table:2".
bool ordered_by_ids(const AssetMatch& x, const AssetMatch& y) {
  return std::tie(x.a_id(), x.b_id(), x.match_type()) < std::tie(y.a_id(), y.b_id(), y.match_type());
}

// A scored pair; i and j are indexes into the lists of a and b, not ids.
struct Assigned {
  double similarity;
  std::size_t i, j;
};

// Scores every pair of free items (a in order, then b in order), keeps those reaching the
// threshold, and accepts them best first (ties by a's id, then b's, as text) while neither item
// is used, marking both used. The accepted pairs in acceptance order.
template <class Score, class IdA, class IdB>
std::vector<Assigned> assign_free_pairs(std::size_t count_a, std::size_t count_b, std::vector<bool>& used_a,
                                        std::vector<bool>& used_b, Score score, double threshold, IdA id_a, IdB id_b) {
  std::vector<Assigned> candidates;
  for (std::size_t i = 0; i < count_a; ++i) {
    if (used_a[i]) continue;
    for (std::size_t j = 0; j < count_b; ++j) {
      if (used_b[j]) continue;
      // The score is computed for every free pair, so the cost grows with the product of the two
      // counts.
      const double s = score(i, j);
      if (s >= threshold) candidates.push_back({s, i, j});
    }
  }
  // std::tie binds only to lvalues, so id_a and id_b must return references to stored strings, not
  // temporaries; the callers' lambdas spell out that return type for this reason.
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Assigned& x, const Assigned& y) {
    if (x.similarity != y.similarity) return x.similarity > y.similarity;
    return std::tie(id_a(x.i), id_b(x.j)) < std::tie(id_a(y.i), id_b(y.j));
  });
  std::vector<Assigned> accepted;
  // Greedy choice: with a1-b1 at 0.95, a2-b1 at 0.92 and a1-b2 at 0.90, the first is accepted and
  // the other two fall away because each shares an item with it. a2 and b2 end up together only if
  // their own score reached the threshold.
  for (const auto& c : candidates) {
    if (used_a[c.i] || used_b[c.j]) continue;
    used_a[c.i] = used_b[c.j] = true;
    accepted.push_back(c);
  }
  return accepted;
}

// The shared procedure of tables and pictures: identical groups by key (every key on both sides,
// ascending; each group ordered by id as text, its first item shown), then the free pairs that
// reach the threshold, best first (ties by a's id, then b's), each item used at most once; the
// matches ordered by a's id, b's id and match type.
template <class Item, class Key, class Id, class Score, class Exact, class Similar>
std::vector<AssetMatch> match_items(const std::vector<Item>& a, const std::vector<Item>& b, Key key, Id id,
                                    Score score, double threshold, Exact exact, Similar similar) {
  std::vector<AssetMatch> out;
  // Maps from key to item indexes; the sorted map makes the groups come out in ascending key
  // order.
  std::map<std::string, std::vector<std::size_t>> groups_a, groups_b;
  for (std::size_t i = 0; i < a.size(); ++i) groups_a[key(a[i])].push_back(i);
  for (std::size_t j = 0; j < b.size(); ++j) groups_b[key(b[j])].push_back(j);
  std::vector<bool> used_a(a.size()), used_b(b.size());
  // Builds a comparator of indexes that looks the ids up in the given list. It holds references to
  // the list and to id, so it must not outlive this call.
  auto by_id = [&](const std::vector<Item>& items) {
    return [&items, &id](std::size_t x, std::size_t y) { return id(items[x]) < id(items[y]); };
  };
  // A key found on one side only is skipped and its items stay free for the similarity pass.
  for (auto& [signature, group_a] : groups_a) {
    auto found = groups_b.find(signature);
    if (found == groups_b.end()) continue;
    std::vector<std::size_t> group_b = found->second;
    std::stable_sort(group_a.begin(), group_a.end(), by_id(a));
    std::stable_sort(group_b.begin(), group_b.end(), by_id(b));
    std::vector<DocumentPosition> positions_a, positions_b;
    // The whole group is marked used, not just the item shown. Three copies in a and one in b give
    // one match with three positions for a and one for b.
    for (std::size_t i : group_a) {
      used_a[i] = true;
      positions_a.push_back(a[i].position());
    }
    for (std::size_t j : group_b) {
      used_b[j] = true;
      positions_b.push_back(b[j].position());
    }
    out.push_back(exact(a[group_a.front()], b[group_b.front()], std::move(positions_a), std::move(positions_b)));
  }

  // The scores refer to items by index; the lambdas translate the indexes into items and ids.
  for (const auto& c : assign_free_pairs(
           a.size(), b.size(), used_a, used_b, [&](std::size_t i, std::size_t j) { return score(a[i], b[j]); },
           threshold, [&](std::size_t i) -> const std::string& { return id(a[i]); },
           [&](std::size_t j) -> const std::string& { return id(b[j]); }))
    out.push_back(similar(a[c.i], b[c.j], c.similarity));
  std::stable_sort(out.begin(), out.end(), ordered_by_ids);
  return out;
}

// The key is the hash the extractor takes over the shape and the normalised cells, so the two
// previews of an exact match, built from the raw cells, may still differ in what normalising
// removes.
std::vector<AssetMatch> match_tables(const ExtractedDocument& a, const ExtractedDocument& b, double threshold) {
  auto preview = [](const TableData& t) { return text::join(t.cells(), CELL_DISPLAY_JOINER); };
  return match_items(
      a.tables(), b.tables(), [](const TableData& t) { return t.sha256(); },
      [](const TableData& t) -> const std::string& { return t.table_id(); },
      [](const TableData& l, const TableData& r) { return table_comparison(l, r).similarity; }, threshold,
      [&](const TableData& l, const TableData& r, std::vector<DocumentPosition> pa, std::vector<DocumentPosition> pb) {
        return AssetMatch({.asset_type = "table",
                           .match_type = "exact",
                           .grade = "A",
                           .a_id = l.table_id(),
                           .b_id = r.table_id(),
                           .a_position = l.position(),
                           .b_position = r.position(),
                           .similarity = 1.0,
                           .summary = "表格内容与结构完全相同（" + std::to_string(l.rows()) + "行×" +
                                      std::to_string(l.columns()) + "列）",
                           .a_preview = preview(l),
                           .b_preview = preview(r),
                           .a_positions = std::move(pa),
                           .b_positions = std::move(pb)});
      },
      [&](const TableData& l, const TableData& r, double similarity) {
        // Compared a second time because the assignment keeps only the total similarity, while the
        // summary also needs the content, structure and number figures.
        const TableComparison c = table_comparison(l, r);
        const std::string structure = c.structure == 1.0 ? std::string("一致") : percent(c.structure);
        return AssetMatch({.asset_type = "table",
                           .match_type = "similar",
                           .grade = "B",
                           .a_id = l.table_id(),
                           .b_id = r.table_id(),
                           .a_position = l.position(),
                           .b_position = r.position(),
                           .similarity = similarity,
                           .summary = "表格近似内容：文字" + percent(c.content) + "，数字" +
                                      std::to_string(c.common_numbers) + "/" + std::to_string(c.total_numbers) +
                                      "，结构" + structure + "（" + std::to_string(l.rows()) + "×" +
                                      std::to_string(l.columns()) + " 对 " + std::to_string(r.rows()) + "×" +
                                      std::to_string(r.columns()) + "）",
                           .a_preview = preview(l),
                           .b_preview = preview(r)});
      });
}

// Exact matches compare the hash of the picture bytes, similar ones the perceptual hash. For
// hashes of 16 digits, that is 64 bits, the default threshold 0.85 admits up to 9 differing bits:
// 1 - 9/64 = 0.859, while 1 - 10/64 = 0.844 falls short. A picture without a perceptual hash
// scores 0.0 and so can be found by its bytes alone under any threshold above zero.
std::vector<AssetMatch> match_images(const ExtractedDocument& a, const ExtractedDocument& b, double threshold) {
  return match_items(
      a.images(), b.images(), [](const ImageData& i) { return i.sha256(); },
      [](const ImageData& i) -> const std::string& { return i.image_id(); },
      [](const ImageData& l, const ImageData& r) { return image_similarity(l.perceptual_hash(), r.perceptual_hash()); },
      threshold,
      [](const ImageData& l, const ImageData& r, std::vector<DocumentPosition> pa, std::vector<DocumentPosition> pb) {
        return AssetMatch({.asset_type = "image",
                           .match_type = "exact",
                           .grade = "A",
                           .a_id = l.image_id(),
                           .b_id = r.image_id(),
                           .a_position = l.position(),
                           .b_position = r.position(),
                           .similarity = 1.0,
                           .summary = "图片二进制内容完全相同",
                           .a_preview = l.package_part() + "\nSHA-256：" + l.sha256(),
                           .b_preview = r.package_part() + "\nSHA-256：" + r.sha256(),
                           .a_preview_image = l.preview_png(),
                           .b_preview_image = r.preview_png(),
                           .a_positions = std::move(pa),
                           .b_positions = std::move(pb)});
      },
      [](const ImageData& l, const ImageData& r, double similarity) {
        return AssetMatch({.asset_type = "image",
                           .match_type = "similar",
                           .grade = "B",
                           .a_id = l.image_id(),
                           .b_id = r.image_id(),
                           .a_position = l.position(),
                           .b_position = r.position(),
                           .similarity = similarity,
                           .summary = "图片或嵌入图形近似",
                           .a_preview = l.package_part() + "\n感知哈希：" + l.perceptual_hash(),
                           .b_preview = r.package_part() + "\n感知哈希：" + r.perceptual_hash(),
                           .a_preview_image = l.preview_png(),
                           .b_preview_image = r.preview_png()});
      });
}

// A header or footer paragraph with its text in the form used for matching. The block pointer
// leads into the document, so a Region must not outlive it.
struct Region {
  const TextBlock* block;
  std::string compact;
};

// Collects the blocks of one kind in document order. Blocks whose compact text is empty are left
// out; otherwise two of them would count as identical.
std::vector<Region> regions(const ExtractedDocument& document, std::string_view kind) {
  std::vector<Region> out;
  for (const auto& block : document.text_blocks()) {
    if (block.kind() != kind) continue;
    std::string compact = duplicate_normalizer::compact_for_matching(block.normalized_text());
    if (!compact.empty()) out.push_back({&block, std::move(compact)});
  }
  return out;
}

// Appends the matches of one kind to out. Since both lists hold that kind only, a header is never
// paired with a footer.
void match_regions(const ExtractedDocument& a, const ExtractedDocument& b, const std::string& kind,
                   const std::string& label, double threshold, std::vector<AssetMatch>& out) {
  const auto ra = regions(a, kind);
  const auto rb = regions(b, kind);
  std::vector<bool> used_a(ra.size()), used_b(rb.size());
  // Builds the match for both passes; the flag decides match type, grade and wording together, so
  // they cannot disagree.
  auto make = [&](const Region& l, const Region& r, bool exact, double similarity) {
    return AssetMatch({.asset_type = kind,
                       .match_type = exact ? "exact" : "similar",
                       .grade = exact ? "A" : "B",
                       .a_id = l.block->block_id(),
                       .b_id = r.block->block_id(),
                       .a_position = l.block->position(),
                       .b_position = r.block->position(),
                       .similarity = similarity,
                       .summary = label + (exact ? "文字完全相同" : "文字近似"),
                       .a_preview = l.block->original_text(),
                       .b_preview = r.block->original_text()});
  };
  // Each paragraph of a takes the first free paragraph of b with the same compact text and stops
  // there. Of three equal headers in a and one in b, the first is matched; the other two stay
  // free, but that paragraph of b is gone for them.
  for (std::size_t i = 0; i < ra.size(); ++i) {
    for (std::size_t j = 0; j < rb.size(); ++j) {
      if (used_b[j] || rb[j].compact != ra[i].compact) continue;
      used_a[i] = used_b[j] = true;
      out.push_back(make(ra[i], rb[j], true, 1.0));
      break;
    }
  }
  for (const auto& c : assign_free_pairs(
           ra.size(), rb.size(), used_a, used_b,
           [&](std::size_t i, std::size_t j) { return ratio(ra[i].compact, rb[j].compact); }, threshold,
           [&](std::size_t i) -> const std::string& { return ra[i].block->block_id(); },
           [&](std::size_t j) -> const std::string& { return rb[j].block->block_id(); }))
    out.push_back(make(ra[c.i], rb[c.j], false, c.similarity));
}

// The value 0 to 15 of a hexadecimal digit in either case, or -1 for any other character, which
// image_similarity takes as a broken hash.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TableComparison table_comparison(const TableData& left, const TableData& right) {
  // Two tables without any cells count as fully alike, whatever their row counts.
  if (left.normalized_cells().empty() && right.normalized_cells().empty()) return {1.0, 1.0, 1.0, 0, 0};
  TableComparison c;
  c.content = ratio(text::join(left.normalized_cells(), COMPARE_JOINER), text::join(right.normalized_cells(), COMPARE_JOINER));
  if (left.rows() == right.rows() && left.columns() == right.columns()) {
    c.structure = 1.0;
  } else {
    // Size is rows times columns, with at least one column assumed. 3×4 against 4×4 gives 12/16 =
    // 0.75. The extra 1 in the divisor's maximum avoids a division by zero when neither table has
    // a row.
    const long long size_l = left.rows() * std::max<long long>(left.columns(), 1);
    const long long size_r = right.rows() * std::max<long long>(right.columns(), 1);
    c.structure = static_cast<double>(std::min(size_l, size_r)) / static_cast<double>(std::max({size_l, size_r, 1LL}));
  }
  const auto numbers_l = numbers_in(left);
  const auto numbers_r = numbers_in(right);
  std::vector<std::string> common;
  // The intersection respects repeats: 5, 5, 7 and 5, 7, 7 share one 5 and one 7, so 2 numbers are
  // common out of a total of 3, the length of the longer list.
  std::set_intersection(numbers_l.begin(), numbers_l.end(), numbers_r.begin(), numbers_r.end(), std::back_inserter(common));
  c.common_numbers = static_cast<long long>(common.size());
  c.total_numbers = static_cast<long long>(std::max(numbers_l.size(), numbers_r.size()));
  // With content 0.95 and structure 0.75 this gives 0.76 + 0.15 = 0.91, which passes the default
  // table threshold of 0.85.
  c.similarity = 0.8 * c.content + 0.2 * c.structure;
  return c;
}

double image_similarity(std::string_view left, std::string_view right) {
  if (left.empty() || right.empty() || left.size() != right.size()) return 0.0;
  long long distance = 0;
  for (std::size_t k = 0; k < left.size(); ++k) {
    const int x = hex_value(left[k]);
    const int y = hex_value(right[k]);
    if (x < 0 || y < 0) return 0.0;
    // XOR leaves a one for every differing bit of the two digits: a (1010) against 6 (0110) leaves
    // 1100, a distance of 2. A digit pair adds at most 4, hence the factor 4 in the divisor below.
    distance += std::popcount(static_cast<unsigned>(x ^ y));
  }
  return std::max(0.0, 1.0 - static_cast<double>(distance) / (4.0 * static_cast<double>(left.size())));
}

AssetMatches match_assets(const ExtractedDocument& a, const ExtractedDocument& b, const AssetOptions& options) {
  AssetMatches out;
  out.tables = match_tables(a, b, options.table_threshold);
  out.images = match_images(a, b, options.image_threshold);
  // Both calls append to the same list, which is then sorted as a whole.
  match_regions(a, b, "header", "页眉", options.region_threshold, out.header_footer);
  match_regions(a, b, "footer", "页脚", options.region_threshold, out.header_footer);
  // The kind is compared as text, which puts "footer" before "header".
  std::stable_sort(out.header_footer.begin(), out.header_footer.end(), [](const AssetMatch& x, const AssetMatch& y) {
    return std::tie(x.asset_type(), x.a_id(), x.b_id()) < std::tie(y.asset_type(), y.a_id(), y.b_id());
  });
  return out;
}

}  // namespace tessaly::duplicate_asset_matcher
