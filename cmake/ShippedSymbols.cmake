# What ships (the layers' libraries and the programs) defines no test
# control: every build lists their symbols and stops when one does
# (ExpectNoTestControls.cmake). Test controls live in test_controls and the
# test heap, which only test code links.
function(wrenfield_check_shipped_symbols)
  set(files "")
  set(targets "")
  foreach(target platform platform_entry support framework device_facts wrenfield wrenfield-ticker
                 wrenfield-reg)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
      list(APPEND files $<TARGET_FILE:${target}>)
      list(APPEND targets ${target})
    endif()
  endforeach()
  list(JOIN files "|" joined)
  set(stamp ${CMAKE_BINARY_DIR}/shipped-symbols.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DCONTROLS_DIR=${PROJECT_SOURCE_DIR}/platform/testing/include
            "-DFILES=${joined}" -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/ExpectNoTestControls.cmake
    DEPENDS ${targets} ${PROJECT_SOURCE_DIR}/cmake/ExpectNoTestControls.cmake
    COMMENT "Checking that what ships defines no test control"
    VERBATIM)
  add_custom_target(shipped_symbols ALL DEPENDS ${stamp})
endfunction()
