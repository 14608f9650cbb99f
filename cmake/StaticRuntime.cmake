# On the Linux stand-in every executable links the C++ runtime (libstdc++)
# and libgcc statically. The program uses a handful of their functions, and
# loading and relocating the shared libraries costs each process more CPU
# than the program's own work; the programs the tests start pay it on
# every run. The sanitizer builds keep the shared runtime: their
# interceptors of the C++ runtime (exception throws among them) reach only
# calls that go through the shared library.
#
# The runtime's exit hook, __gnu_cxx::__freeres, is exported so that a
# memory checker finds it, as it does in the shared library, and frees the
# runtime's emergency exception pool at exit: valgrind reports that block
# as still reachable otherwise.
set(WRENFIELD_STATIC_RUNTIME OFF)
if(WRENFIELD_HOST AND NOT WRENFIELD_SANITIZE AND NOT WRENFIELD_FUZZ)
  set(WRENFIELD_STATIC_RUNTIME ON)
  add_link_options(-static-libstdc++ -static-libgcc
                   "LINKER:--export-dynamic-symbol=_ZN9__gnu_cxx9__freeresEv")
endif()
