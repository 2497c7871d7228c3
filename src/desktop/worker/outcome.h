#pragma once
// What a worker operation gives: its value, or the Failure the request is answered with.

#include <utility>
#include <variant>

#include "base/result.h"
#include "desktop/records.h"

namespace mvd::desktop::worker {

template <class T = void>
using Outcome = base::Result<T, Failure>;

}  // namespace mvd::desktop::worker
