include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/Corvalux)
set(pkgconfig_folder ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS corvalux corvalux_core corvalux_platform EXPORT CorvaluxTargets
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/corvalux TYPE INCLUDE)

install(EXPORT CorvaluxTargets NAMESPACE Corvalux:: FILE CorvaluxInstalledTargets.cmake DESTINATION ${package_folder})
write_basic_package_version_file(CorvaluxConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/CorvaluxConfig.cmake ${PROJECT_BINARY_DIR}/CorvaluxConfigVersion.cmake
    DESTINATION ${package_folder})

# The file finds everything from its own place, so it holds for whatever prefix the install is given.
cmake_path(ABSOLUTE_PATH pkgconfig_folder BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} OUTPUT_VARIABLE full_pkgconfig_folder)
cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_INCLUDEDIR BASE_DIRECTORY ${full_pkgconfig_folder}
    OUTPUT_VARIABLE includedir_from_pkgconfig)
configure_file(cmake/corvalux.pc.in corvalux.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/corvalux.pc DESTINATION ${pkgconfig_folder})
