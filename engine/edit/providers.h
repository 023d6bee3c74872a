#pragma once
// Attaching the execution provider a device asks for.

#include "common/error.h"
#include "engine/edit/ort_api.h"
#include "engine/edit/session.h"

namespace cedar {

// Adds the provider of `device` to the options and answers the device the session will
// really run on: cpu when ONNX Runtime could not add the provider. Refuses webgpu, and
// cuda in a program built without it.
Result<Device> add_execution_provider(OrtSessionOptions* options, Device device);

}  // namespace cedar
