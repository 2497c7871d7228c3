// The spec record codecs of: Pipeline, Attachment, Targets.

#include "spec/objects/pipeline.h"
#include "spec/objects/targets.h"
#include "spec/objects/spec_record_codec_impl.h"

namespace mvd::spec {

MVD_SPEC_RECORD_CODEC(Pipeline)
MVD_SPEC_RECORD_CODEC(Attachment)
MVD_SPEC_RECORD_CODEC(Targets)

}  // namespace mvd::spec
