// The embedded bundle's request-path decoding and lookup, as the page's
// scheme serves a request: percent escapes, the fallbacks and the policy of
// a served page. A decoded path is always valid UTF-8; whatever is served is
// a file of the bundle with exactly the body the bundle holds for it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/text.h"
#include "shell/context/app_context.h"
#include "shell/context/assets.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gearloom;

namespace {

const AppContext& app_context() {
  static const AppContext context = build_app_context(embedded_assets());
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path = fuzz::input_text(data, size);
  fuzz::require(is_valid_utf8(decode_request_path(path)), "a decoded request path is not UTF-8");

  const AppContext& context = app_context();
  const AssetResponse response = serve_page_request(context, path);
  if (!response.found) {
    fuzz::require(!response.error.empty(), "an unserved request has no message");
    return 0;
  }
  const std::optional<std::vector<unsigned char>> body =
      lookup_asset(*context.assets, response.served_path);
  fuzz::require(body && *body == response.body, "a served body is not the bundle's file");
  fuzz::require(!response.content_type.empty(), "a served file has no content type");
  return 0;
}
