# Link-time optimisation of the Release program (without it, it is two and a half times the size).
# With GCC, when the tests or benchmarks are built, the libraries carry machine code beside their
# intermediate code ("fat" objects): the program (and the start-up benchmark's baseline, linked as it
# is) is optimised at its link, on every core, while the tests and the other benchmarks link the
# machine code as it is, which spares each of them a whole-program optimisation of JUCE. Other
# compilers take JUCE's own flags (which leave MinGW out).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT MINGW)
    set(plumedaGccLto "$<CONFIG:Release>")
    set(plumedaLtoFlags -flto=auto)
    if(PLUMEDA_BUILD_TESTS OR PLUMEDA_BUILD_BENCH)
        list(APPEND plumedaLtoFlags -ffat-lto-objects)
    endif()
else()
    set(plumedaGccLto 0)
endif()

# For the libraries the programs are linked from.
function(plumeda_compile_for_lto target)
    if(plumedaGccLto)
        target_compile_options(${target} PRIVATE "$<${plumedaGccLto}:${plumedaLtoFlags}>")
    else()
        target_link_libraries(${target} PUBLIC juce::juce_recommended_lto_flags)
    endif()
endfunction()

# For the programs optimised at their link, and for the targets that link the fat objects' machine
# code instead (GCC's linker plugin would otherwise optimise their intermediate code all the same).
function(plumeda_link_with_lto target)
    target_compile_options(${target} PRIVATE $<${plumedaGccLto}:-flto=auto>)
    target_link_options(${target} PRIVATE $<${plumedaGccLto}:-flto=auto>)
endfunction()
function(plumeda_link_without_lto target)
    target_link_options(${target} PRIVATE $<${plumedaGccLto}:-fno-lto>)
endfunction()
