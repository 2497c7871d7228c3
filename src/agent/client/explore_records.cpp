#include "agent/client/explore_records.h"

namespace mvd::agent {

base::Result<ExplorePoll> decode_explore_poll(std::string_view body) { return base::from_json_text<ExplorePoll>(body); }

}  // namespace mvd::agent
