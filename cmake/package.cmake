# Installed like a Linux program (cmake --install, cpack -G DEB): the two
# programs in bin/, what they read at run time in share/tarnwick/, the desktop
# entry and the icon where desktop environments look. The programs know they
# are installed from this layout (src/app/program_paths.h): keep the folder
# names fixed.
install(TARGETS tarnwick-cli RUNTIME DESTINATION bin)
if(TARGET tarnwick)
  install(TARGETS tarnwick RUNTIME DESTINATION bin)
endif()
# res/ but its layouts, which are compiled in: style sheets, images, the
# catalogues.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/res/ DESTINATION share/tarnwick
  PATTERN ui EXCLUDE
  PATTERN "*.py" EXCLUDE)
install(FILES ${TW_BPS_FILES} DESTINATION share/tarnwick/bps_data_list)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tarnwick.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tarnwick.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/tarnwick)

# Manual pages and the changelog go compressed, as Debian keeps them;
# gzip -n leaves the time out, so a rebuild gives the same bytes.
# tw_install_gzipped(SOURCE DESTINATION NAME): SOURCE as DESTINATION/NAME.gz.
find_program(TW_GZIP gzip REQUIRED)
add_custom_target(tw_gzipped ALL)
function(tw_install_gzipped source destination name)
  set(out ${PROJECT_BINARY_DIR}/gzipped/${destination}/${name}.gz)
  get_filename_component(dir ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND sh -c "'${TW_GZIP}' -9 -n -c '${source}' > '${out}'"
    DEPENDS ${source}
    VERBATIM)
  string(MAKE_C_IDENTIFIER "tw_gz_${destination}_${name}" target)
  add_custom_target(${target} DEPENDS ${out})
  add_dependencies(tw_gzipped ${target})
  install(FILES ${out} DESTINATION ${destination})
endfunction()
tw_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/tarnwick.1 share/man/man1 tarnwick.1)
# tarnwick-cli's bash completion and manual page.
install(FILES ${PROJECT_SOURCE_DIR}/src/cli/tarnwick-cli.bash-completion
        DESTINATION share/bash-completion/completions RENAME tarnwick-cli)
tw_install_gzipped(${TW_CLI_MAN_PAGE} share/man/man1 tarnwick-cli.1)
# The changelog of a native package names the package's version.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
tw_install_gzipped(${PROJECT_BINARY_DIR}/packaging/changelog share/doc/tarnwick changelog)

# cpack -G DEB (in the build folder): tarnwick_VERSION_amd64.deb, its
# library dependencies found by dpkg-shlibdeps.
# cpack packs what was built and builds nothing itself (nor does `make
# install`): a package made while tests run the build's programs (the Debian
# root test) never relinks them under those tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnwick maintainers")
set(CPACK_PACKAGE_CONTACT "Tarnwick maintainers <maintainers@users.noreply.c-seed-3e95681f.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for serial-to-CAN converter modules")
set(CPACK_PACKAGE_DESCRIPTION
"Tarnwick configures the QRN260F, QRN290F, QRN291F, QRN120E, QRN151E and
QRN150E serial-to-CAN converter modules over their serial port: it reads a
module's configuration into pages, writes it back, shows it as the module's
own command bytes, computes CAN FD bit timings, and sends and records CAN and
CAN FD frames with the module in transfer mode. tarnwick is the window (Qt 6,
Chinese texts), tarnwick-cli the same operations from the shell.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no library link shows: a font for the Chinese texts (the window picks
# the first of these it finds).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-droid-fallback")
# Qt's own dialogs (the file dialog) in Chinese; without it they stay in
# English and the log says so.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-can")
include(CPack)
