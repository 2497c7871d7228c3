// The spec record codecs of: Layer, Route, Secret, Template.

#include "spec_model/objects/layer.h"
#include "spec_model/objects/route.h"
#include "spec_model/objects/secret.h"
#include "spec_model/objects/spec_record_codec_impl.h"
#include "spec_model/objects/template.h"

namespace mvd::spec {

MVD_SPEC_RECORD_CODEC(Layer)
MVD_SPEC_RECORD_CODEC(Route)
MVD_SPEC_RECORD_CODEC(Secret)
MVD_SPEC_RECORD_CODEC(Template)

}  // namespace mvd::spec
