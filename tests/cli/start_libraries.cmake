# Run by CTest: the libraries the vexmar executable loads before main hold
# none of FFmpeg's, libass or libbluray (with them every command, `vexmar
# probe` too, started tens of milliseconds later); the modules load those.
cmake_minimum_required(VERSION 3.22)

file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${VEXMAR}
    RESOLVED_DEPENDENCIES_VAR loaded UNRESOLVED_DEPENDENCIES_VAR unresolved)
if(unresolved)
    message(FATAL_ERROR "vexmar needs libraries that cannot be found: ${unresolved}")
endif()
foreach(library ${loaded})
    get_filename_component(name ${library} NAME)
    if(name MATCHES "^lib(av(codec|format|util|filter|device)|sw(scale|resample)|postproc|ass|bluray)[.]")
        message(FATAL_ERROR "vexmar loads ${library} at its start; "
            "code that needs it belongs in a module (cli/modules.h)")
    endif()
endforeach()
