# Shared part of the MinGW-w64 toolchain files; QRV_TRIPLE is set by the caller.
# The posix-thread compilers are needed by GoogleTest (std::mutex).
set(CMAKE_C_COMPILER ${QRV_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QRV_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QRV_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QRV_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
