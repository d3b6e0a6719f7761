#pragma once

// The JSON value of the whole application: members keep the order they were written in.

#include <nlohmann/json.hpp>

namespace fenwa {

using Json = nlohmann::ordered_json;

}  // namespace fenwa
