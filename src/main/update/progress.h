#pragma once
// The payload of the event "fomel://update-progress", sent after every appended piece.

#include <cstdint>
#include <string>

namespace fomel::update {

inline constexpr const char* kProgressEvent = "fomel://update-progress";

// received / total × 100 in double precision, halves rounded away from zero, capped at 100;
// -1 when no total was announced.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);

// {"received":R,"total":T,"percent":P}, compact, keys in this order.
std::string progress_payload(std::uint64_t received, std::uint64_t total);

}  // namespace fomel::update
