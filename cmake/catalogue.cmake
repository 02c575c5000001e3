# The English catalogue: po/en.po compiled by GNU gettext's msgfmt into
# res/locale/en/LC_MESSAGES/tarnwick.mo, where the programs (tarnwick-cli.exe
# too) find it from bin/ as ../res/locale. The build machine's msgfmt also in
# the cross build: the .mo file is the same on every platform.
find_program(TW_MSGFMT msgfmt)
set(TW_MO_DIR ${PROJECT_SOURCE_DIR}/res/locale/en/LC_MESSAGES)
set(TW_MO_FILE ${TW_MO_DIR}/tarnwick.mo)
if(TW_MSGFMT)
  # Compiled in the build folder, then copied: several build folders share res/.
  add_custom_command(OUTPUT ${TW_MO_FILE}
    COMMAND ${TW_MSGFMT} --check -o ${PROJECT_BINARY_DIR}/tarnwick-en.mo ${PROJECT_SOURCE_DIR}/po/en.po
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TW_MO_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_BINARY_DIR}/tarnwick-en.mo ${TW_MO_FILE}
    DEPENDS ${PROJECT_SOURCE_DIR}/po/en.po
    COMMENT "Compiling the English catalogue"
    VERBATIM)
  add_custom_target(catalogue ALL DEPENDS ${TW_MO_FILE})
else()
  message(WARNING "msgfmt (Debian gettext) not found: no English catalogue, --lang en shows the Chinese texts")
  add_custom_target(catalogue)
endif()
