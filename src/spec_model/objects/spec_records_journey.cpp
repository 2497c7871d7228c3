// The spec record codecs of: Journey, Usage.

#include "spec/journey.h"
#include "spec/usage.h"
#include "spec/objects/spec_record_codec_impl.h"

namespace mvd::spec {

MVD_SPEC_RECORD_CODEC(Journey)
MVD_SPEC_RECORD_CODEC(Usage)

}  // namespace mvd::spec
