# The installed form of libvexmar: the shared library, its public header, a
# CMake package (find_package(vexmar) gives vexmar::vexmar) and a pkg-config
# file. Both description files are relocatable: they find the installed
# files relative to where they lie, so any --prefix or DESTDIR works.
include(CMakePackageConfigHelpers)

set(VEXMAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vexmar)

install(TARGETS vexmar EXPORT vexmarTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/vexmar/vexmar.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vexmar)
install(EXPORT vexmarTargets NAMESPACE vexmar:: DESTINATION ${VEXMAR_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vexmarConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/vexmarConfig.cmake
    INSTALL_DESTINATION ${VEXMAR_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vexmarConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexmarConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/vexmarConfigVersion.cmake
    DESTINATION ${VEXMAR_CMAKE_DIR})

# ${pcfiledir} is <prefix>/<libdir>/pkgconfig; the prefix lies that many
# folders up.
file(RELATIVE_PATH VEXMAR_PC_TO_PREFIX
    /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vexmar.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vexmar.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexmar.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
