// The spec record codecs of: Layer, Route, Secret, Template.

#include "spec/objects/layer.h"
#include "spec/objects/route.h"
#include "spec/objects/secret.h"
#include "spec/objects/template.h"
#include "spec/objects/spec_record_codec_impl.h"

namespace mvd::spec {

MVD_SPEC_RECORD_CODEC(Layer)
MVD_SPEC_RECORD_CODEC(Route)
MVD_SPEC_RECORD_CODEC(Secret)
MVD_SPEC_RECORD_CODEC(Template)

}  // namespace mvd::spec
