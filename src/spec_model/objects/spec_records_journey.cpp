// The spec record codecs of: Journey, Usage.

#include "spec_model/journey.h"
#include "spec_model/objects/spec_record_codec_impl.h"
#include "spec_model/usage.h"

namespace mvd::spec {

MVD_SPEC_RECORD_CODEC(Journey)
MVD_SPEC_RECORD_CODEC(Usage)

}  // namespace mvd::spec
