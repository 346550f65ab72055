/*
 * Exposes the constexpr field table as a span for run-time walks.
 */
#include "store/record_layout.h"

#include <iterator>

namespace tesk {

using stored_layout::kStoredFields;

std::span<const StoredField> stored_fields() { return {std::begin(kStoredFields), std::end(kStoredFields)}; }

}  // namespace tesk
