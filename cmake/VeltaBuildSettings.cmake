# Compiler settings shared by every target of the project.

find_program(VELTA_CCACHE ccache)
if(VELTA_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${VELTA_CCACHE}")
endif()

add_compile_options(-Wall -Wextra -Wpedantic)

if(VELTA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# velta_add_library(NAME <target> EXPORT_MACRO_BASE <BASE> EXPORT_HEADER <path> SOURCES ... )
# Builds one shared library with hidden symbols, a generated export header and install rules.
function(velta_add_library target)
  cmake_parse_arguments(ARG "" "EXPORT_BASE;EXPORT_HEADER;INCLUDE_DIR" "SOURCES" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  generate_export_header(${target}
    BASE_NAME ${ARG_EXPORT_BASE}
    EXPORT_FILE_NAME "${CMAKE_BINARY_DIR}/generated/${ARG_EXPORT_HEADER}")
  target_include_directories(${target} PUBLIC
    "$<BUILD_INTERFACE:${ARG_INCLUDE_DIR}>"
    "$<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/generated>"
    "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  # Installed libraries find each other in their own folder, wherever it is.
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} EXPORT velta-implicit-targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY "${ARG_INCLUDE_DIR}/" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # For the check that every installed header compiles alone and with all the others.
  set_property(GLOBAL APPEND PROPERTY VELTA_INSTALLED_HEADER_DIRS "${ARG_INCLUDE_DIR}")
  set_property(GLOBAL APPEND PROPERTY VELTA_LIBRARY_TARGETS ${target})
  get_filename_component(header_dir "${ARG_EXPORT_HEADER}" DIRECTORY)
  install(FILES "${CMAKE_BINARY_DIR}/generated/${ARG_EXPORT_HEADER}"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${header_dir}")
endfunction()
