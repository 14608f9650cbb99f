# Fails when a layer includes a header of a layer above it. The layers run
# one way: app -> framework -> support -> platform, and the platform's
# stand-in and real mapping never include each other.
# Used as: cmake -DSOURCE_DIR=... -P CheckLayers.cmake
set(rules
  "support|app/|framework/"
  "framework|app/"
  "platform|app/|framework/|support/"
  "platform/host|platform/win32/"
  "platform/win32|platform/host/")
set(broken "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(POP_FRONT parts layer)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      foreach(above IN LISTS parts)
        if(line MATCHES "^#include \"${above}")
          file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
          list(APPEND broken "${name}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(broken)
  list(JOIN broken "\n  " text)
  message(FATAL_ERROR "includes against the layers:\n  ${text}")
endif()
message(STATUS "every layer includes only itself and the layers below it")
