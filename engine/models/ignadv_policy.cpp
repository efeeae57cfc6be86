// The advance policy and its reports. Nothing here keeps state.
#include "engine/models/ignadv_policy.h"

namespace gearloom {

namespace {

// Decides whether a run may advance, then reports it as JSON. The Spark status is worked out
// first, the policy combines it with the session format, and the report functions take both as
// given without checking that they agree. The format is 0 or 1 throughout the logic and is raised
// by one only on its way into JSON.
Json spark_trellan_to_json(const SparkTrellanStatus& status) {
  return Json{{"current", status.current}, {"reason", status.reason}};
}

// The format as the page counts it: 1 or 2.
std::uint64_t shown_format(std::uint8_t session_format) {
  return std::uint64_t{session_format} + 1;
}

}  // namespace

SparkTrellanStatus spark_trellan_status(bool bike_picked, bool preset_picked_by_hand,
                                        const std::function<bool()>& preset_matches) {
  if (!bike_picked) {
    return {false, "no Spark Trellan result for a Garage bike (pick your bike in Garage)"};
  }
  if (preset_picked_by_hand) {
    return {false, "the Spark result uses a hand-picked stock preset, not your Garage bike"};
  }
  // The callback runs last, after both flags have passed, so it is not called for an answer
  // already settled.
  if (preset_matches()) return {true, "Spark Trellan result current for your Garage bike"};
  return {false, "no Spark Trellan result for this Garage bike"};
}

AdvancePolicy ignition_advance_policy(std::uint8_t session_format,
                                      const SparkTrellanStatus& status) {
  // The format is tested first, so when both conditions fail the reason given is the format's. A
  // value other than 1 counts as not permitted.
  if (session_format != 1) return {false, kSessionFormatReason};
  if (!status.current) return {false, status.reason};
  return {true, ""};
}

Result<std::uint8_t> switch_session_format(std::optional<bool> v2, bool pre_release_build) {
  const bool second = v2.value_or(false);
  if (second && !pre_release_build) return make_error(kSessionFormatReason);
  return std::uint8_t{second ? std::uint8_t{1} : std::uint8_t{0}};
}

Json advance_policy_to_json(const AdvancePolicy& policy, const SparkTrellanStatus& status,
                            std::uint8_t session_format) {
  return Json{{"allowed", policy.allowed},
              {"reason", policy.reason},
              {"session_format", shown_format(session_format)},
              {"spark_trellan", spark_trellan_to_json(status)}};
}

Json ignition_policy_report(const AdvancePolicy& policy, const SparkTrellanStatus& status,
                            std::uint8_t session_format) {
  // These caps are literals, not read from a run's config, so the report shows the same figures
  // whatever limits a run was given.
  const Json caps{{"ceiling", "Spark recommended timing (MBT when knock data is clean)"},
                  {"per_pass_deg", 0.5},
                  {"total_deg", 2.0}};
  return Json{{"advance_allowed", policy.allowed},
              {"caps", caps},
              {"reason", policy.reason},
              {"session_format", shown_format(session_format)},
              {"spark_trellan", spark_trellan_to_json(status)}};
}

Json session_format_report(const AdvancePolicy& policy, std::uint8_t session_format) {
  return Json{{"advance_allowed", policy.allowed},
              {"reason", policy.reason},
              {"session_format", shown_format(session_format)}};
}

}  // namespace gearloom
