# Every target of the project builds with these warnings, as errors.
function(quillet_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion -Wnon-virtual-dtor -Werror)
endfunction()

# A static library of one subsystem: sources from the caller, warnings on, headers found
# from src/ so includes read as "bank/AnswerBank.h".
function(quillet_library target)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  quillet_warnings(${target})
endfunction()
