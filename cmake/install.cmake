# What `cmake --install` lays out below the prefix, and the packages CPack builds from it (./dev package):
#   bin/quenfold, bin/qfd-ipc, bin/qfd-bridge     the programs
#   lib/quenfold/                                  the modules they load (and, in a build with QF_SHARED,
#                                                  the subsystem libraries)
#   share/quenfold/packs/<id>/                     the feature packs shipped with the program
#   share/applications/com.quenfold.app.desktop    the desktop entry (menus, folder opener)
#   share/metainfo/com.quenfold.app.metainfo.xml   the AppStream description (software centres)
#   share/icons/hicolor/*/apps/com.quenfold.app.*  the icon at the theme's sizes
# The programs find their modules relative to themselves, so an unpacked archive runs where it lies.

set(QF_RELEASE_DATE "2026-12-18" CACHE STRING "Date of this version's release in the AppStream metainfo")
set(QF_PACKAGE_MAINTAINER "Quenfold developers <developers@quenfold.invalid>" CACHE STRING
    "The maintainer named in the Debian package")
set(QF_MODULE_INSTALL_DIR lib/quenfold)
set(QF_ICON_SIZES 16 22 24 32 48 64 128 256 512)

install(TARGETS quenfold qfd-ipc qfd-bridge RUNTIME DESTINATION bin)
get_property(QF_MODULES GLOBAL PROPERTY QF_PROGRAM_MODULES)
install(TARGETS ${QF_MODULES} LIBRARY DESTINATION ${QF_MODULE_INSTALL_DIR})
if(QF_SHARED)
    get_property(QF_SUBSYSTEM_LIBRARIES GLOBAL PROPERTY QF_SUBSYSTEMS)
    install(TARGETS ${QF_SUBSYSTEM_LIBRARIES} LIBRARY DESTINATION ${QF_MODULE_INSTALL_DIR})
endif()
install(DIRECTORY ${QF_PACKS_DIR}/zolt.tool-runtime DESTINATION share/quenfold/packs USE_SOURCE_PERMISSIONS)

set(QF_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
install(FILES ${QF_DATA_DIR}/com.quenfold.app.desktop DESTINATION share/applications)
configure_file(${QF_DATA_DIR}/com.quenfold.app.metainfo.xml.in ${CMAKE_BINARY_DIR}/data/com.quenfold.app.metainfo.xml
    @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/com.quenfold.app.metainfo.xml DESTINATION share/metainfo)

set(QF_ICON_DIR ${CMAKE_BINARY_DIR}/data/hicolor)
set(QF_ICON_FILES)
foreach(size IN LISTS QF_ICON_SIZES)
    list(APPEND QF_ICON_FILES ${QF_ICON_DIR}/${size}x${size}/apps/com.quenfold.app.png)
endforeach()
# The tool runs under the test build's sanitizers: GLib's type system keeps its tables until the end.
add_custom_command(OUTPUT ${QF_ICON_FILES}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:qf-render-icon>
        ${QF_DATA_DIR}/com.quenfold.app.svg ${QF_ICON_DIR} ${QF_ICON_SIZES}
    DEPENDS qf-render-icon ${QF_DATA_DIR}/com.quenfold.app.svg
    COMMENT "Rendering the application icon"
    VERBATIM)
add_custom_target(qf_icons ALL DEPENDS ${QF_ICON_FILES})
install(DIRECTORY ${QF_ICON_DIR} DESTINATION share/icons)
install(FILES ${QF_DATA_DIR}/com.quenfold.app.svg DESTINATION share/icons/hicolor/scalable/apps)

# The packages. Their file names are those the update check's "linux-x86_64" target takes (a ".deb" or a
# ".tar.gz"); the tests hold the update code to them.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(QF_DEB_ARCH arm64)
    set(QF_UPDATE_TARGET linux-aarch64)
else()
    set(QF_DEB_ARCH amd64)
    set(QF_UPDATE_TARGET linux-x86_64)
endif()
set(QF_DEB_FILE_NAME "quenfold_${PROJECT_VERSION}_${QF_DEB_ARCH}.deb")
set(QF_TGZ_FILE_NAME "quenfold-${PROJECT_VERSION}-${QF_UPDATE_TARGET}.tar.gz")
set(CPACK_PACKAGE_NAME quenfold)
set(CPACK_PACKAGE_VENDOR "Quenfold")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "File manager with tabs, work groups and project workspaces")
string(CONCAT CPACK_PACKAGE_DESCRIPTION "Quenfold browses and manages files in tabs and two panes: copy and "
    "move with progress and conflict handling, the desktop's trash, previews, per-folder views, favorites, "
    "work groups of tabs, project workspaces and remote storage through rclone.")
set(CPACK_PACKAGE_CONTACT ${QF_PACKAGE_MAINTAINER})
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_FILE_NAME "quenfold-${PROJECT_VERSION}-${QF_UPDATE_TARGET}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME ${QF_DEB_FILE_NAME})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QF_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QF_DEB_ARCH})
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries' packages come from the programs' and modules' own dependencies (dpkg-shlibdeps); the rest
# is what the program finds at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "shared-mime-info, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "adwaita-icon-theme, librsvg2-common, xdg-utils, nodejs, rclone, plocate, trash-cli, libasound2-plugins")
include(CPack)
