# What `cmake --install` puts under the prefix: the two libraries (versioned, with their symbolic
# links), the vistrel tool, the headers of the host and the bundle under include/vistrel, a
# pkg-config file and a CMake package (find_package(Vistrel): Vistrel::vistrel, Vistrel::vistrel_host).
include(CMakePackageConfigHelpers)

install(TARGETS vistrel vistrel_host vistrel_host_headers EXPORT VistrelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${VISTREL_INSTALL_INCLUDEDIR})
install(TARGETS vistrel_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The two files that load libraries of ours are linked with the build tree's run paths
# (vistrel_run_paths); the installed copies get theirs.
foreach(target vistrel vistrel_tool)
  get_target_property(built ${target} INSTALL_RPATH)
  get_target_property(installed ${target} VISTREL_INSTALLED_RPATH)
  string(REPLACE ";" ":" built "${built}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(folder ${CMAKE_INSTALL_BINDIR})
  else()
    set(folder ${CMAKE_INSTALL_LIBDIR})
  endif()
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "\${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  install(CODE "file(RPATH_CHANGE FILE \"\$ENV{DESTDIR}${folder}/$<TARGET_FILE_NAME:${target}>\"
                                 OLD_RPATH \"${built}\" NEW_RPATH \"${installed}\")")
endforeach()

# The interfaces a client calls: every header of the host but its internal ones, and the bundle's.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/ DESTINATION ${VISTREL_INSTALL_INCLUDEDIR}/host
        FILES_MATCHING PATTERN "*.h" PATTERN "*_internal.h" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/bundle/bundle.h ${PROJECT_SOURCE_DIR}/bundle/still_images.h
              ${PROJECT_SOURCE_DIR}/bundle/video_facts.h
        DESTINATION ${VISTREL_INSTALL_INCLUDEDIR}/bundle)

# pkg-config: the prefix is found from the file's own place, so a tree installed with
# `cmake --install --prefix DIR` anywhere works as it stands.
set(VISTREL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VISTREL_PKGCONFIG_TO_PREFIX /prefix/${VISTREL_PKGCONFIG_DIR} /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vistrel.pc.in ${PROJECT_BINARY_DIR}/vistrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vistrel.pc DESTINATION ${VISTREL_PKGCONFIG_DIR})

set(VISTREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vistrel)
install(EXPORT VistrelTargets NAMESPACE Vistrel:: DESTINATION ${VISTREL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VistrelConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/VistrelConfig.cmake INSTALL_DESTINATION ${VISTREL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VistrelConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VistrelConfig.cmake ${PROJECT_BINARY_DIR}/VistrelConfigVersion.cmake
        DESTINATION ${VISTREL_CMAKE_DIR})
