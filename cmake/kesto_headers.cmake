# kesto_headers(TARGET SCOPE PATH...): the headers of each PATH (a folder of
# the source tree, for its *.h; or one header) become includable as
# "PATH/name.h" by TARGET and, with PUBLIC or INTERFACE, by whatever links
# TARGET; by nothing else. Each target's headers are linked into a folder of
# their own in the build tree, so that no target sees the whole source tree:
# an include of a part that a target does not link fails to compile. One call
# per target.
function(kesto_headers target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(path IN LISTS ARGN)
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${path})
      file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
           ${PROJECT_SOURCE_DIR}/${path}/*.h)
    elseif(EXISTS ${PROJECT_SOURCE_DIR}/${path})
      set(headers ${path})
    else()
      message(FATAL_ERROR "kesto_headers(${target}): no ${path}")
    endif()
    foreach(header IN LISTS headers)
      get_filename_component(dir ${root}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
