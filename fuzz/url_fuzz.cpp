// The URL parser against its own serialisation: the text of a parsed URL parses to the same URL,
// and every getter of either works.

#include "fuzz_support.h"
#include "shell/url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto first = shell::url::parse(fuzz::text(data, size));
  if (!first) return 0;
  const std::string href = first->href();
  const auto second = shell::url::parse(href);
  FUZZ_CHECK(second.ok());
  FUZZ_CHECK(second->href() == href);
  FUZZ_CHECK(second->origin() == first->origin());
  FUZZ_CHECK(second->protocol() == first->protocol());
  FUZZ_CHECK(second->host_and_port() == first->host_and_port());
  FUZZ_CHECK(second->pathname() == first->pathname());
  FUZZ_CHECK(second->search() == first->search() && second->hash() == first->hash());
  return 0;
}
