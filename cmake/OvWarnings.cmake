# Warnings are errors for our own code; third-party headers come in as system
# includes and stay out of it. Shadowing is checked between locals with GCC's
# -Wshadow=local; clang has no such option (its -Wshadow also flags parameters
# named after a member of the enclosing class, as OSImpl::open(path) is on
# purpose), so a clang build leaves that check to GCC.
function(ov_target_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Werror
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
endfunction()
