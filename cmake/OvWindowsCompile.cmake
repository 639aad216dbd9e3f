# The Windows build (preset windows-compile): the support library and the
# device layer compiled against the platform's own headers, as static
# libraries; no program is linked. Qt, Boost.Thread/Locale, spdlog and {fmt}
# have no Windows builds on this machine, so their targets here carry headers
# only: those of the build machine (OV_DEPENDENCY_HEADERS), shown to the
# compiler through a folder that holds nothing else.
set(OV_DEPENDENCY_HEADERS /usr/include CACHE PATH "Folder that holds boost/, spdlog/ and fmt/")

set(ov_header_dir ${CMAKE_BINARY_DIR}/dependency-headers)
file(MAKE_DIRECTORY ${ov_header_dir})
foreach(dependency boost spdlog fmt)
  if(NOT EXISTS ${OV_DEPENDENCY_HEADERS}/${dependency})
    message(FATAL_ERROR "${OV_DEPENDENCY_HEADERS}/${dependency} not found: run scripts/install-deps.sh")
  endif()
  file(CREATE_LINK ${OV_DEPENDENCY_HEADERS}/${dependency} ${ov_header_dir}/${dependency} SYMBOLIC)
endforeach()

function(ov_headers_only target)
  add_library(${target} INTERFACE IMPORTED)
  target_include_directories(${target} SYSTEM INTERFACE ${ov_header_dir})
  target_compile_definitions(${target} INTERFACE ${ARGN})
endfunction()

add_library(Threads::Threads INTERFACE IMPORTED)
ov_headers_only(Boost::headers BOOST_ALL_NO_LIB)
ov_headers_only(Boost::locale BOOST_ALL_NO_LIB)
ov_headers_only(Boost::thread BOOST_ALL_NO_LIB)
ov_headers_only(fmt::fmt)
ov_headers_only(spdlog::spdlog SPDLOG_COMPILED_LIB SPDLOG_FMT_EXTERNAL)

foreach(dir
    libs/platform/win32
    libs/ovlibs/gp
    libs/ovlibs/usb/src/globals
    libs/ovlibs/usb)
  add_subdirectory(${dir})
endforeach()
