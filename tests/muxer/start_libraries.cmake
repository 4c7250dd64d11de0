# Run by CTest: the libraries tsMuxer loads before main hold none of
# libavfilter's; it is loaded when a video is converted
# (muxer/es/avfilter_library.h). With it, and the thirty-odd libraries it
# brings, every run, a plain remux or a probe too, started about 20 ms later.
cmake_minimum_required(VERSION 3.22)

file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${TSMUXER}
    RESOLVED_DEPENDENCIES_VAR loaded UNRESOLVED_DEPENDENCIES_VAR unresolved)
if(unresolved)
    message(FATAL_ERROR "tsMuxer needs libraries that cannot be found: ${unresolved}")
endif()
foreach(library ${loaded})
    get_filename_component(name ${library} NAME)
    if(name MATCHES "^lib(avfilter|postproc)[.]")
        message(FATAL_ERROR "tsMuxer loads ${library} at its start; "
            "it is for converted video only (muxer/es/avfilter_library.h)")
    endif()
endforeach()
