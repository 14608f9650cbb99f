# The Win32 builds' import check (tests/imports) covers every program made
# with wrenfield_add_program: each is linked with a map and its cross
# reference, which name the objects linked in and who refers to what, and
# a program with the plain heap is listed in the global property
# WRENFIELD_IMPORT_CHECKED so the check finds it (and its release copy).
function(wrenfield_import_checked_program name)
  if(NOT WIN32)
    return()
  endif()
  target_link_options(${name} PRIVATE "LINKER:-Map=$<TARGET_FILE:${name}>.map" "LINKER:--cref")
  get_target_property(links ${name} LINK_LIBRARIES)
  if("release_heap" IN_LIST links)
    set_property(GLOBAL APPEND PROPERTY WRENFIELD_IMPORT_CHECKED ${name})
  endif()
endfunction()
