# 32-bit Linux build on an x86-64 host (Debian's g++-multilib).
#
# The host system stays Linux, so this is not a cross build for CMake: the
# programs run here directly. GoogleTest is compiled from its sources
# (MDACOUT_GTEST_FROM_SOURCE, set by the linux32 preset) because Debian's
# GoogleTest and Benchmark packages are 64-bit only.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# Only 32-bit libraries may be found.
set_property(GLOBAL PROPERTY FIND_LIBRARY_USE_LIB64_PATHS OFF)
set_property(GLOBAL PROPERTY FIND_LIBRARY_USE_LIB32_PATHS ON)
# pkg-config answers for the i386 libraries (Debian's multiarch folders),
# never for the build machine's own x86-64 ones.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
