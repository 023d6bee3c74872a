# The library that starts just before OpenMP's and asks its idle threads to sleep; see
# platform/quiet_openmp.h. cedar_quiet_openmp(<program>) links a program with it, for the
# programs whose main file holds CEDAR_QUIET_OPENMP_FOR_THIS_PROCESS.
add_library(quiet_openmp SHARED "${CMAKE_SOURCE_DIR}/platform/quiet_openmp_policy.c")
install(TARGETS quiet_openmp LIBRARY DESTINATION lib)

# Of two libraries that need neither each other, the one named later on the link line is
# started first: OpenMP's is named just before ours. A test starts quillory and checks
# that its OpenMP took the setting.
function(cedar_quiet_openmp target)
  target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" gomp quiet_openmp "-Wl,--pop-state")
endfunction()
