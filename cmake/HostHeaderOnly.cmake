# Header-only libraries of the build machine for the cross build: their
# headers alone, never the rest of the host's include folder (whose C library
# headers would shadow the target's).
function(pelmora_host_header_package package header_dir target)
  find_path(PELMORA_HOST_${package}_INCLUDE ${header_dir} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT PELMORA_HOST_${package}_INCLUDE)
    return()
  endif()
  set(staged ${CMAKE_BINARY_DIR}/host-headers/${package})
  if(NOT EXISTS ${staged}/${header_dir})
    file(MAKE_DIRECTORY ${staged})
    file(CREATE_LINK ${PELMORA_HOST_${package}_INCLUDE}/${header_dir} ${staged}/${header_dir} SYMBOLIC)
  endif()
  set(config_dir ${CMAKE_BINARY_DIR}/host-headers/cmake/${package})
  file(WRITE ${config_dir}/${package}Config.cmake
    "if(NOT TARGET ${target})\n"
    "  add_library(${target} INTERFACE IMPORTED)\n"
    "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${staged}\")\n"
    "endif()\n")
  file(WRITE ${config_dir}/${package}ConfigVersion.cmake
    "set(PACKAGE_VERSION_COMPATIBLE TRUE)\nset(PACKAGE_VERSION_EXACT FALSE)\n")
  set(${package}_DIR ${config_dir} CACHE PATH "" FORCE)
endfunction()
