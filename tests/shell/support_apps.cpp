/*
 * Turns plain callbacks into an App factory for the shell tests, and reads font files into bytes
 * that feed a FontDefinitions.
 */
#include "support_apps.hpp"
#include "common/build_paths.hpp"

#include <fstream>
#include <iterator>

namespace orvane::shell::testing {

CreateApp make_app(std::function<void(Context&)> update,
                   std::function<void(CreationContext&)> setup) {
  // This lambda isn't mutable, so each call copies update into a new FunctionApp and the factory
  // can be called again.
  return [update = std::move(update), setup = std::move(setup)](CreationContext& creation) {
    if (setup) setup(creation);
    return std::unique_ptr<App>(std::make_unique<FunctionApp>(update));
  };
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::vector<uint8_t>& cjk_font_bytes() {
  // Read from disk on the first call; later calls return the same vector.
  static const std::vector<uint8_t> bytes =
      read_bytes(test_support::source_dir() / "assets/fonts/NotoSansSC-Regular.otf");
  return bytes;
}

FontDefinitions fonts_with_cjk_fallback() {
  FontDefinitions definitions = FontDefinitions::defaults();
  definitions.fonts["chinese"] = FontData{cjk_font_bytes(), 0, 1.0f, 0.0f};
  definitions.families[FontFamily::Proportional].push_back("chinese");
  return definitions;
}

}  // namespace orvane::shell::testing
