// Whether an ignition-advance run may advance at all: only under the second
// session format and with a Spark result current for the rider's Garage bike.
// Otherwise every run is retard-only and says why. Also the session-format
// switch and the JSON answers that report the policy.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

struct SparkTrellanStatus {
  bool current = false;
  std::string reason;
};

struct AdvancePolicy {
  bool allowed = false;
  std::string reason;  // empty when allowed
};

// The reason live builds stay retard-only, also the refusal of format 2.
inline constexpr const char* kSessionFormatReason =
    "live builds stay retard-only until Ravolt's prod Worker accepts session format /2 "
    "(staging does)";

// Whether the Spark result stands for the picked Garage bike. The preset match
// is asked only when a bike is picked and no preset was picked by hand.
SparkTrellanStatus spark_trellan_status(bool bike_picked, bool preset_picked_by_hand,
                                        const std::function<bool()>& preset_matches);

// session_format 0 or 1 (the second format).
AdvancePolicy ignition_advance_policy(std::uint8_t session_format,
                                      const SparkTrellanStatus& status);

// The session format after a request for "v2" (none counts as false):
// refused with kSessionFormatReason when format 2 is asked for and the build
// does not permit it.
Result<std::uint8_t> switch_session_format(std::optional<bool> v2, bool pre_release_build);

// The "advance_policy" of a run: {allowed, reason, session_format,
// spark_trellan}.
Json advance_policy_to_json(const AdvancePolicy& policy, const SparkTrellanStatus& status,
                            std::uint8_t session_format);

// The policy report: {advance_allowed, caps, reason, session_format,
// spark_trellan}.
Json ignition_policy_report(const AdvancePolicy& policy, const SparkTrellanStatus& status,
                            std::uint8_t session_format);

// The answer of a session-format switch: {advance_allowed, reason,
// session_format}.
Json session_format_report(const AdvancePolicy& policy, std::uint8_t session_format);

}  // namespace gearloom
