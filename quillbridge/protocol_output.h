#pragma once
// The two reply writers. Each reply is one line of compact JSON, written at once, so a client
// reading line by line sees it immediately. A failed write is ignored: the loop goes on.

#include <cstdint>
#include <string_view>

#include "common/json.h"

namespace cedar {

struct ProtocolOutput {
    int fd = 1;
};

void send_result(ProtocolOutput out, const Json& id, Json result);
void send_error(ProtocolOutput out, const Json& id, int64_t code, std::string_view message);

}  // namespace cedar
