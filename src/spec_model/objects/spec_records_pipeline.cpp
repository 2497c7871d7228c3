// The spec record codecs of: Pipeline, Attachment, Targets.

#include "spec_model/objects/pipeline.h"
#include "spec_model/objects/spec_record_codec_impl.h"
#include "spec_model/objects/targets.h"

namespace mvd::spec {

MVD_SPEC_RECORD_CODEC(Pipeline)
MVD_SPEC_RECORD_CODEC(Attachment)
MVD_SPEC_RECORD_CODEC(Targets)

}  // namespace mvd::spec
