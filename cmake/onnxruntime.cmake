# ONNX Runtime as fetched by scripts/setup.sh into .cache/onnxruntime: the runtime
# library from its npm package and the C API headers. CMake puts the library's folder
# into the build-tree rpath, so programs run without environment variables; an
# installation carries the library in lib/ and the programs look for it there, relative
# to themselves, wherever the prefix lies.
set(ORT_ROOT "${CMAKE_SOURCE_DIR}/.cache/onnxruntime")
if(NOT EXISTS "${ORT_ROOT}/lib/libonnxruntime.so.1" OR NOT EXISTS "${ORT_ROOT}/include/onnxruntime_c_api.h")
  message(FATAL_ERROR "ONNX Runtime is missing from ${ORT_ROOT}: run scripts/setup.sh (make setup)")
endif()
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION "${ORT_ROOT}/lib/libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${ORT_ROOT}/include")
set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib")
install(FILES "${ORT_ROOT}/lib/libonnxruntime.so.1" DESTINATION lib)
