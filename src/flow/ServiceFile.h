#pragma once

#include <string>

#include "client/ServiceConfig.h"

namespace flow {

// The service as the settings file at path describes it; problems name the key and the value.
client::ServiceConfig loadServiceConfig(const std::string& path);

}  // namespace flow
