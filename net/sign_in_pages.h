// The pages the loopback listener answers the rider's browser with: the
// relay page, which brings a token the provider put in the URL fragment back
// to the listener as the query, and the result page of a redirect. Our own
// markup with inline style and script only; nothing is loaded from elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace gearloom {

// A centred card with the heading, the line and the brand line; its script
// takes the query (with its code or token) out of the address bar.
std::string sign_in_result_page(std::string_view heading, std::string_view line);

// "Finishing sign-in…", then a reload of the same path with the fragment as
// the query; without a fragment it says there is nothing to finish.
const std::string& sign_in_relay_page();

}  // namespace gearloom
