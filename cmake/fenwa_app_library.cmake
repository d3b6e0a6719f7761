# fenwa_app_library(name SOURCES ... DEPENDS ... [PRIVATE_DEPENDS ...])
#
# One folder of app/, one static library: its sources, the app/ include root, its links, and its
# place in data/app.so (fenwa_app). Libraries are declared lowest layer first, so every fenwa_
# library named in DEPENDS must already exist. Each declaration is also written to
# <build>/fenwa_layers.txt ("name folder dep..."), which the layering test compares with the
# include lines of the sources.
set(FENWA_APP_DIR ${CMAKE_CURRENT_LIST_DIR}/../app)
cmake_path(NORMAL_PATH FENWA_APP_DIR)
set(FENWA_LAYERS_FILE ${CMAKE_BINARY_DIR}/fenwa_layers.txt)

function(fenwa_app_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  if(L_UNPARSED_ARGUMENTS OR NOT L_SOURCES)
    message(FATAL_ERROR "fenwa_app_library(${name}): SOURCES ... DEPENDS ... [PRIVATE_DEPENDS ...]")
  endif()
  set(layer_deps)
  foreach(dep IN LISTS L_DEPENDS L_PRIVATE_DEPENDS)
    if(dep MATCHES "^fenwa_")
      if(NOT TARGET ${dep})
        message(FATAL_ERROR "${name} depends on ${dep}, which is not declared before it: "
          "a library depends only on the ones below it")
      endif()
      list(APPEND layer_deps ${dep})
    endif()
  endforeach()

  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${FENWA_APP_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPENDS} PRIVATE ${L_PRIVATE_DEPENDS})
  target_link_libraries(fenwa_app PRIVATE ${name})

  file(RELATIVE_PATH folder ${FENWA_APP_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  list(JOIN layer_deps " " layer_deps)
  file(APPEND ${FENWA_LAYERS_FILE} "${name} ${folder} ${layer_deps}\n")
endfunction()
