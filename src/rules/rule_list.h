#pragma once
/**
 * @file rule_list.h
 * Every rule, in the order the judge asks them. The first rejection ends the judgement,
 * so the cheap ones come first and a rule that reads more than the facts comes last.
 * A new rule is one file and one line here.
 */

#include "rules/attribute_rule.h"
#include "rules/content_rule.h"
#include "rules/path_rule.h"
#include "rules/size_rule.h"
#include "rules/time_rule.h"

namespace brevolt {

inline constexpr Rule kRules[] = {kSizeRule, kAttributeRule, kTimeRule, kPathRule, kContentRule};

}  // namespace brevolt
