# Include folders that show a target only the source folders it may
# include. The source root holds every layer, the stand-in's internals and
# the tests, so no target has it as an include folder: each gets a folder in
# the build tree whose entries link to the source folders it is given,
# under their own names, so `#include "support/WideString.h"` keeps its
# spelling and a folder that is not given is not found.

# wrenfield_include_root(VAR NAME FOLDER...) makes the include folder NAME
# holding FOLDER... (paths below the source root) and sets VAR to it.
function(wrenfield_include_root var name)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
  foreach(folder IN LISTS ARGN)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "wrenfield_include_root(${name}): no folder ${folder}")
    endif()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${root}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(${var} ${root} PARENT_SCOPE)
endfunction()
