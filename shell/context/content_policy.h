// The page's content-security policy and the additions the shell makes when
// it serves an HTML page.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace gearloom {

// Adds `script_sources` to script-src and `style_sources` to style-src. A
// directive that receives additions is created (at the end) when the policy
// lacks it and gets 'self' first when it does not hold it. Directives keep
// their order and are joined by "; ". No additions: the policy unchanged.
std::string add_policy_sources(std::string_view policy,
                               std::span<const std::string_view> script_sources,
                               std::span<const std::string_view> style_sources);

}  // namespace gearloom
