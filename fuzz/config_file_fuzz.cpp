// libFuzzer target for module configuration files.
//   cmake --preset fuzz && cmake --build build-fuzz --target config_file_fuzz
//   build-fuzz/fuzz/config_file_fuzz -max_total_time=60
// Whatever is accepted must render and be accepted again with the same values.
#include <cstdlib>
#include <string>

#include "device/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  config_doc_t doc;
  if (!config_doc_parse(std::string(reinterpret_cast<const char*>(data), size), &doc, nullptr)) return 0;
  const config_family_t* fam = config_family(doc.family);
  if (fam == nullptr) std::abort();
  tk_object_ptr props(object_default_create());
  prop_defaults_write(props.get(), fam->defaults, fam->default_count);
  if (config_doc_apply(doc, props.get()) != RET_OK) std::abort();
  config_doc_t again;
  if (!config_doc_parse(config_doc_render(doc.model.c_str(), props.get()), &again, nullptr)) std::abort();
  config_doc_t back = std::move(again);
  // Module values are not applied, so compare the configuration only.
  back.module.reset(object_default_create());
  doc.module.reset(object_default_create());
  if (!config_doc_diff(doc, back).empty()) std::abort();
  (void)config_doc_code_text(doc, 0);
  return 0;
}
