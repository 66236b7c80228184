#pragma once
// One rule of a check phase is a unit: a named function over its phase's context, one line in the
// phase's rule list, and one result builder that every rule's result goes through.
//
// A phase file defines its context as a nested class of the engine derived from RuleContext
// (`struct DuroZozWordChecker::TableRules : RuleContext`), holding what its rules share (the
// document, the rule set and the phase's own data, such as the table inventory); each rule is a
// member function of it, and the phase (a member of the engine, one line in check_steps()) builds
// the context and runs its rules in the order of their list:
//
//   void DuroZozWordChecker::check_tables() {
//     TableRules context(*this);
//     run_rules(context, {
//         {&TableRules::table_alignment, "table_alignment_enabled"},
//         ...
//     });
//   }
//
// Each line names the setting that governs its rule; run_rules refuses a name that is no row of
// rule_settings, so the lists and the rows cannot drift apart.
//
// Being nested in the engine, a context reads the engine's caches (engine.body_run_records(...)).
// A rule reports its results with report(), in the order the user reads them.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/json.h"
#include "engine/results/models.h"

namespace tessaly::docx {
class Document;
}

namespace tessaly::word_checker {

class DuroZozWordChecker;

// What one rule found: the named arguments of its result. Counts, status, risk and suggestion
// follow from the findings (models::CheckResult::for_rule).
struct RuleOutcome {
  std::string rule_key{};
  std::string item{};
  std::string requirement{};
  long long checked = 0;
  std::vector<models::FindingDetail> findings{};
  bool review_required = false;
  std::string category{};  // empty: the phase's category
};

// The one builder of a rule's result: the outcome under `category` unless it names its own.
models::CheckResult rule_result(std::string_view category, RuleOutcome outcome);

// What the rules of one phase share.
class RuleContext {
 public:
  RuleContext(DuroZozWordChecker& engine, std::string_view category);

  DuroZozWordChecker& engine;
  const docx::Document& document;
  const json::Value& rules;  // the engine's rule set
  const std::string category;

  // One rule setting by key; null when absent.
  const json::Value& rule(std::string_view key) const;
  // The setting is a switch that is on (to_bool).
  bool enabled(std::string_view key) const;
  // The result of an outcome under this phase's category.
  models::CheckResult result(RuleOutcome outcome) const;
  // Appends (and so streams) the result of an outcome, or a result already built.
  void report(RuleOutcome outcome);
  void report(models::CheckResult result);
  // Polls cancellation (throws CheckCancelled when the check is cancelled).
  void check_cancelled() const;
};

// One line of a phase's rule list: the rule and the setting that governs it. In a heading
// level's list "{n}" stands for the level ("level{n}_font"); a rule that runs whatever the rule
// set says has no setting.
template <class Context>
struct RuleLine {
  void (Context::*rule)();
  std::string_view setting;
};

// Throws errors::KeyError when a rule line's setting is no row of rule_settings.
void require_rule_setting(std::string_view setting);

// Runs the rules of a phase in the order of the list.
template <class Context>
void run_rules(Context& context, std::initializer_list<RuleLine<Context>> rules) {
  for (const RuleLine<Context>& line : rules) {
    require_rule_setting(line.setting);
    (context.*line.rule)();
  }
}

}  // namespace tessaly::word_checker
