# Units whose statics nothing refers to would be left out of a program by the
# linker, and their start-up work with them. ov_keep_units(target unit...) makes
# every program that links target keep them, where the linker takes --undefined.
include_guard(GLOBAL)
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:--undefined=main" OV_LINKER_TAKES_UNDEFINED)

function(ov_keep_units target)
  if(NOT OV_LINKER_TAKES_UNDEFINED)
    message(WARNING "The linker takes no --undefined: programs that link ${target} may lose ${ARGN}")
    return()
  endif()
  foreach(unit IN LISTS ARGN)
    target_link_options(${target} INTERFACE "LINKER:--undefined=${unit}")
  endforeach()
endfunction()
