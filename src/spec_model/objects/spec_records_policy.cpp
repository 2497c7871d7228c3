// The spec record codecs of: RolloutPolicy, ApprovalPolicy, Placement.

#include "spec_model/objects/policy.h"
#include "spec_model/objects/spec_record_codec_impl.h"

namespace mvd::spec {

MVD_SPEC_RECORD_CODEC(RolloutPolicy)
MVD_SPEC_RECORD_CODEC(ApprovalPolicy)
MVD_SPEC_RECORD_CODEC(Placement)

}  // namespace mvd::spec
