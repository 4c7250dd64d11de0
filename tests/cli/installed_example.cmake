# Run by CTest: install the build tree into a fresh prefix, then build the C
# example host against the installed package, as an outside project would,
# and run it: once on a missing file (it must report the library's error),
# once on a real clip (it must write a disc with the installed tsMuxer).
cmake_minimum_required(VERSION 3.22)

function(run_checked)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
        ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
    endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run_checked(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file bin/vexmar bin/tsMuxer include/vexmar/vexmar.h lib/cmake/vexmar/vexmarConfig.cmake
        lib/pkgconfig/vexmar.pc share/man/man1/vexmar.1
        share/bash-completion/completions/vexmar lib/vexmar/vexmar-ffmpeg.so
        lib/vexmar/vexmar-bluray.so)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "the install lacks ${file}")
    endif()
endforeach()

# The example is built with the flags of the project's own build (the
# sanitizers, when they are on), so that it is checked as the library is.
# The example sits in the prefix's bin/, beside the installed tsMuxer, where
# the library looks for the muxer.
run_checked(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/example-build
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${prefix}/bin)
run_checked(${CMAKE_COMMAND} --build ${WORK_DIR}/example-build)
set(example ${prefix}/bin/make_disc)

# The same source through pkg-config, without CMake.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs vexmar OUTPUT_VARIABLE flags
    RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know the installed vexmar")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(build_flags UNIX_COMMAND "${C_FLAGS} ${LINKER_FLAGS}")
run_checked(${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${build_flags}
    ${SOURCE_DIR}/examples/make_disc.c ${flags} -o ${WORK_DIR}/make_disc_pc)

# A missing input: BD_AddVideo fails and the example prints the library's text.
execute_process(COMMAND ${example} ${WORK_DIR}/disc-none ${WORK_DIR}/missing.mkv
    RESULT_VARIABLE result ERROR_VARIABLE err)
if(result EQUAL 0 OR NOT err MATCHES "make_disc: BD_AddVideo failed with code [0-9]+: [^\n]+")
    message(FATAL_ERROR "a missing input was not reported with the library's error text "
        "(exit ${result}): ${err}")
endif()

# Away from tsMuxer, the example says where the library looked for it.
file(MAKE_DIRECTORY ${WORK_DIR}/alone)
file(COPY ${example} DESTINATION ${WORK_DIR}/alone)
execute_process(COMMAND ${WORK_DIR}/alone/make_disc ${WORK_DIR}/disc-alone ${MEDIA_DIR}/first.mkv
    RESULT_VARIABLE result ERROR_VARIABLE err)
if(result EQUAL 0 OR NOT err MATCHES "the muxer was looked for at ${WORK_DIR}/alone/tsMuxer")
    message(FATAL_ERROR "a missing muxer was not named with its path (exit ${result}): ${err}")
endif()

# A real clip: the installed library runs the installed tsMuxer.
execute_process(COMMAND ${example} ${WORK_DIR}/disc ${MEDIA_DIR}/first.mkv
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK_DIR}/disc/BDMV/PLAYLIST/00000.mpls)
    message(FATAL_ERROR "the example did not build a disc (exit ${result}):\n${out}\n${err}")
endif()
if(NOT out MATCHES "progress 100%")
    message(FATAL_ERROR "the example saw no progress to 100%:\n${out}")
endif()

# The installed vexmar reads it back, and builds a disc of its own: its run
# path finds the installed library, which finds the installed tsMuxer; it
# finds its modules (inspect, the estimate of --disc) in lib/vexmar.
run_checked(${prefix}/bin/vexmar inspect ${WORK_DIR}/disc)
execute_process(COMMAND ${prefix}/bin/vexmar build -o ${WORK_DIR}/disc-cli --disc bd25
    --title ${MEDIA_DIR}/second.mkv --title ${MEDIA_DIR}/third.mkv
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "estimated disc size: ")
    message(FATAL_ERROR "the installed vexmar did not estimate and build its disc "
        "(exit ${result}):\n${out}\n${err}")
endif()
run_checked(${prefix}/bin/vexmar inspect ${WORK_DIR}/disc-cli)
