#pragma once
// The pure pieces of the desktop surface: the step error a desktop worker error becomes,
// the worker query a selector becomes, and the description of a found desktop element.

#include "base/json.h"
#include "base/time.h"
#include "desktop/desktop_error.h"
#include "desktop/records.h"
#include "desktop/request.h"
#include "journey/model/selector.h"
#include "journey/model/step_error.h"

namespace mvd::journey {

// The worker's verdict keeps its kind and message; a client-side error is Error
// "desktop: {}" around its text.
StepError desktop_step_error(const desktop::DesktopError& error);

// { role, name }, { text } and desktop selectors become a worker query; browser
// selectors are refused.
StepOutcome<desktop::Query> to_desktop_query(const Selector& selector);

// The time a recognition in the worker may take: from `now` to `deadline` in whole
// milliseconds, rounded up so that the worker never gives up before its caller does.
desktop::TimeLimitMs time_left_ms(base::MonoTime deadline, base::MonoTime now);

// The ten-key description of a found element (keys in byte order).
base::Json describe_desktop_element(const desktop::Element& element, const Selector& selector);

}  // namespace mvd::journey
