if(QUILLET_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# The fuzz build instruments every library for libFuzzer's coverage; only the fuzz targets
# themselves link libFuzzer's main (fuzz/CMakeLists.txt).
if(QUILLET_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLET_FUZZ needs clang (libFuzzer); scripts/fuzz configures it")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
