/*
 * Holds the fixed catalogue of clean-up capabilities and turns a user's selection into action ids.
 * Titles, groups and risk notes are written out here, while the action ids come from the action
 * table, matched by the capability each action is offered under. The list is built once, on first
 * use, and lookups hand out references into it. Expansion goes through the lookup, so an unknown
 * id throws there as well.
 */
#include "engine/cleanup/cleanup_catalog.h"

#include <algorithm>

#include "engine/base/errors.h"
#include "engine/cleanup/cleanup_action_table.h"

namespace tessaly::cleanup_catalog {

namespace {

// The actions the action table gives a capability, in their places.
std::vector<std::string> offered_actions(std::string_view capability_id) {
  std::vector<const cleanup_actions::ActionDescriptor*> offered;
  for (const auto& action : cleanup_actions::CLEANUP_ACTIONS)
    if (action.offer.capability == capability_id) offered.push_back(&action);
  // Place alone decides the order. std::sort does not keep ties in table order, so two actions of
  // one capability need different places for their order to be settled.
  std::sort(offered.begin(), offered.end(), [](const auto* a, const auto* b) { return a->offer.place < b->offer.place; });
  std::vector<std::string> ids;
  for (const auto* action : offered) ids.emplace_back(action->id);
  return ids;
}

std::vector<CleanupCapability> with_their_actions(std::vector<CleanupCapability> capabilities) {
  // The literals below leave action_ids out, so offering an action under a capability takes a
  // change to the action table and none here.
  for (CleanupCapability& capability : capabilities) capability.action_ids = offered_actions(capability.capability_id);
  return capabilities;
}

}  // namespace

const std::vector<CleanupCapability>& cleanup_capabilities() {
  // A function-local static is initialised once, even with concurrent first calls, and lives until
  // the program ends, so references to it or its entries can be kept.
  static const std::vector<CleanupCapability> CAPABILITIES = with_their_actions({
      {.capability_id = "comments_revisions",
       .title = "批注与修订",
       .description = "删除批注并接受现有修订，不保留修订历史",
       .group = "default"},
      {.capability_id = "hidden_properties",
       .title = "隐藏文字与属性",
       .description = "删除明确标记的隐藏文字并清理文档属性",
       .group = "default"},
      {.capability_id = "headers_footers_pages",
       .title = "页眉页脚与页码",
       .description = "删除页眉、页脚和PAGE/NUMPAGES页码域",
       .group = "default",
       .risk_level = "high",
       .risk_note = "执行删除，不会自动修正或重新排版"},
      {.capability_id = "blank_paragraphs",
       .title = "空白段落",
       .description = "折叠连续安全空段并删除剩余安全空段",
       .group = "default"},
      {.capability_id = "image_privacy",
       .title = "图片隐私信息",
       .description = "清理文档缩略图和JPEG/PNG可识别元数据",
       .group = "default"},
      {.capability_id = "page_text_format",
       .title = "页面与文字格式",
       .description = "按当前明确规则设置页边距、正文、标题和表格文字格式",
       .group = "default",
       .risk_level = "high",
       .risk_note = "只执行可机械确定的格式，不改写正文内容和手工编号"},
      {.capability_id = "notes_links",
       .title = "附注与外部链接",
       .description = "删除脚注、尾注并移除外部超链接，保留可见文字",
       .group = "advanced",
       .risk_level = "high",
       .risk_note = "脚注和尾注内容将被删除"},
      {.capability_id = "delete_standard_images",
       .title = "删除标准图片",
       .description = "删除DOCX中能够确定识别的标准图片",
       .group = "advanced",
       .risk_level = "high",
       .risk_note = "正文图片将被删除"},
      {.capability_id = "toc_numbering",
       .title = "目录与自动编号",
       .description = "更新已有目录；仅刷新Word原生自动编号，手工编号文字保持不变",
       .group = "advanced",
       .requires_word = true},
  });
  return CAPABILITIES;
}

const CleanupCapability& capability_by_id(std::string_view capability_id) {
  for (const auto& capability : cleanup_capabilities())
    if (capability.capability_id == capability_id) return capability;
  throw errors::KeyError("未知整理能力：" + std::string(capability_id));
}

std::vector<std::string> expand_capability_ids(const std::vector<std::string>& capability_ids) {
  std::vector<std::string> seen_capabilities;
  std::vector<std::string> actions;
  for (const std::string& id : capability_ids) {
    // With ids x, y, x the second x is skipped before its lookup. An unknown id throws from
    // capability_by_id and the whole call fails, with no partial list returned; an empty selection
    // gives an empty list.
    if (std::find(seen_capabilities.begin(), seen_capabilities.end(), id) != seen_capabilities.end()) continue;
    seen_capabilities.push_back(id);
    for (const std::string& action : capability_by_id(id).action_ids)
      if (std::find(actions.begin(), actions.end(), action) == actions.end()) actions.push_back(action);
  }
  return actions;
}

}  // namespace tessaly::cleanup_catalog
