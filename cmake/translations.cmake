# The window's catalogues (Qt Linguist): i18n/tarnwick_<lang>.ts, compiled
# by lrelease at build time and embedded into the program, so the program,
# the install and the Windows folder carry them without a file of their own.
# `cmake --build build --target lupdate` refreshes the .ts files from the
# layouts and the window's sources (the translations already there stay).
find_program(TW_LRELEASE lrelease HINTS /usr/lib/qt6/bin ${QT_HOST_PATH}/lib/qt6/bin NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(TW_LUPDATE lupdate HINTS /usr/lib/qt6/bin ${QT_HOST_PATH}/lib/qt6/bin NO_CMAKE_FIND_ROOT_PATH)

# The files lupdate reads: the layouts and the files that may show a text.
function(tw_translation_sources out)
  file(GLOB_RECURSE code CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*_gui.cpp ${PROJECT_SOURCE_DIR}/src/*_pages.cpp ${PROJECT_SOURCE_DIR}/src/*_page.cpp
    ${PROJECT_SOURCE_DIR}/src/*_dialog.cpp ${PROJECT_SOURCE_DIR}/src/*_window.cpp ${PROJECT_SOURCE_DIR}/src/*_gui.h)
  file(GLOB layouts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/res/ui/*.ui)
  list(SORT code)
  list(SORT layouts)
  set(${out} ${layouts} ${code} PARENT_SCOPE)
endfunction()

# tw_embed_translations(TARGET LANG...): adds the compiled catalogues to
# TARGET as `tw_qm_tarnwick_<lang>[]` and `tw_qm_tarnwick_<lang>_size`.
function(tw_embed_translations target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/i18n)
  file(MAKE_DIRECTORY ${dir})
  foreach(lang IN LISTS ARGN)
    set(ts ${PROJECT_SOURCE_DIR}/i18n/tarnwick_${lang}.ts)
    set(qm ${dir}/tarnwick_${lang}.qm)
    set(cpp ${dir}/tarnwick_${lang}_qm.cpp)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${TW_LRELEASE} -silent ${ts} -qm ${qm}
      DEPENDS ${ts}
      COMMENT "lrelease tarnwick_${lang}.ts"
      VERBATIM)
    add_custom_command(OUTPUT ${cpp}
      COMMAND ${CMAKE_COMMAND} -DIN=${qm} -DOUT=${cpp} -DNAME=tw_qm_tarnwick_${lang}
              -P ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
      DEPENDS ${qm} ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
      VERBATIM)
    target_sources(${target} PRIVATE ${cpp})
    set_source_files_properties(${cpp} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
  endforeach()
  if(TW_LUPDATE AND NOT TARGET lupdate)
    tw_translation_sources(sources)
    set(ts_files)
    foreach(lang IN LISTS ARGN)
      list(APPEND ts_files ${PROJECT_SOURCE_DIR}/i18n/tarnwick_${lang}.ts)
    endforeach()
    add_custom_target(lupdate
      COMMAND ${TW_LUPDATE} -silent -locations none -no-obsolete ${sources} -ts ${ts_files}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      COMMENT "lupdate: refreshing ${ts_files}"
      VERBATIM)
  endif()
endfunction()
