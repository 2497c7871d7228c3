/*
 * Reads and writes a Usage spec table through the record description that Usage::record() gives.
 */
#include "spec_model/usage.h"

namespace mvd::spec {

base::Result<Usage> Usage::from_value(const base::Json& value) { return base::from_json<Usage>(value); }

base::Json Usage::serialize() const { return base::to_json(*this); }

}  // namespace mvd::spec
