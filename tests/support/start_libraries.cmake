# Run by CTest: fails when PROGRAM loads, before its main, a library whose
# file name matches FORBIDDEN (a regular expression on "libNAME."); WHY says
# where the code that needs such a library belongs. Each library a program
# loads at its start costs every run of it, the shortest too.
#   cmake -DPROGRAM=FILE -DFORBIDDEN=REGEX -DWHY=TEXT -P start_libraries.cmake
cmake_minimum_required(VERSION 3.22)

file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${PROGRAM}
    RESOLVED_DEPENDENCIES_VAR loaded UNRESOLVED_DEPENDENCIES_VAR unresolved)
if(unresolved)
    message(FATAL_ERROR "${PROGRAM} needs libraries that cannot be found: ${unresolved}")
endif()
foreach(library ${loaded})
    get_filename_component(name ${library} NAME)
    if(name MATCHES "${FORBIDDEN}")
        message(FATAL_ERROR "${PROGRAM} loads ${library} at its start; ${WHY}")
    endif()
endforeach()
