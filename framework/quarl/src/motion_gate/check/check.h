// The check driver: every rule over a finished recording, findings in one fixed order.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "motion_gate/check/recording.h"
#include "motion_gate/check/rules.h"
#include "motion_gate/check/terms.h"

namespace quarl::motion_gate::check {

std::vector<Finding> check(const Recording& recording);

// The driver's steps between the rules.
namespace driver {

using check::Candidate;

// Drops a candidate whose rule an ancestor's candidate reports within two frames of it, for the
// rules whose motion a parent carries to its children; the rest keep their order.
std::vector<Finding> dedupe(const Recording& recording, const std::vector<Candidate>& candidates);
// Drops the instant-change findings at a load frame or the two after it.
void excuse_loads(const Recording& recording, std::vector<Finding>& findings);
// By frame, then rule name by bytes; equal ones keep their order.
void order(std::vector<Finding>& findings);

}  // namespace driver

}  // namespace quarl::motion_gate::check
