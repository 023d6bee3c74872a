#pragma once
// Reading a tools request from parsed JSON: the operation list and the output options.
// Reading only shapes data: it fills in defaults and checks JSON kinds, integer ranges,
// enumeration names and colour syntax, and clamps nothing. One bad value fails the whole
// value with the JSON reader's wording ("missing field `kind`", "invalid type: ...").

#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "engine/tools/tool_types.h"

namespace cedar {

// A colour field: a JSON text in the colour syntax.
Result<Color> parse_color(const Json& value);

Result<OutputFormat> parse_output_format(const Json& value);

// One operation, as an object tagged by `kind` or as an array whose first element is the
// kind's name and whose others are its fields in declared order.
Result<Op> parse_op(const Json& value);

// The `ops` argument: an array of operations, kept in order; the first element that fails
// fails the whole list.
Result<std::vector<Op>> parse_ops(const Json& value);

Result<VectorOpts> parse_vector_opts(const Json& value);
Result<OutputSpec> parse_output_spec(const Json& value);

}  // namespace cedar
