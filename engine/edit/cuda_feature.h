#pragma once
// Whether this program may ask ONNX Runtime for the CUDA provider. `engine_edit` says
// yes; a program that also links `engine_edit_without_cuda` (the MCP server) gets the
// definition that says no, and its CUDA sessions are refused.

namespace cedar {

bool cuda_feature_built();

}  // namespace cedar
