/*
 * Turns one RuleSettings value into the two forms the workers use. applyTo publishes the live
 * switches and patterns into the shared RuleMirror, and snapshot() builds the RuleSnapshot that
 * stays fixed for a run.
 */
#include "rules/rule_settings.h"

namespace brevolt {

void RuleSettings::applyTo(RuleMirror& mirror) const {
  mirror.sizeRuleOn = sizeRuleOn;
  mirror.attributeRuleOn = attributeRuleOn;
  mirror.containmentMode = containmentMode;
  mirror.tickedAttributes = attributeMask;
  mirror.timeRuleOn = timeRuleOn;
  mirror.timeKind = timeKind;
  mirror.invert = invert;
  mirror.pathRuleOn = pathRuleOn;
  mirror.wholeBinary = wholeBinary;
  mirror.setFilePattern(filePattern);
  mirror.setPathPattern(pathPattern);
  mirror.setContentText(contentText);
  // Stored after the content text is published, so a worker that sees this switch turn on already
  // reads the new needle.
  mirror.contentRuleOn = contentRuleOn;
}

RuleSnapshot RuleSettings::snapshot() const {
  RuleSnapshot s;
  s.minSize = minSize;
  s.maxSize = maxSize;
  s.attrMask = attributeMask;
  s.dateFrom = dateOnly(dateFrom);
  s.dateTo = dateOnly(dateTo);
  // Needs dateFrom and dateTo set first, since it turns those two days into instants.
  setDayInstants(s);
  return s;
}

}  // namespace brevolt
