# The Designer files are compiled with uic at build time: each becomes a
# builder function, and a generated table names them by layout name (the
# file's base name), so the program loads no .ui file at run time.
#
# tw_compile_layouts(TARGET SET DIR): adds to TARGET the layouts DIR/*.ui and
# a function `const tkq::layout_set_t& <SET>_layouts()` listing them.
find_program(TW_UIC uic HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBEXECS} /usr/lib/qt6/libexec
  ${QT_HOST_PATH}/lib/qt6/libexec)
if(TARGET Qt6::uic)
  set(TW_UIC $<TARGET_FILE:Qt6::uic>)
endif()

function(tw_compile_layouts target set dir)
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*.ui)
  list(SORT files)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/layouts_${set})
  file(MAKE_DIRECTORY ${out})
  set(sources)
  set(decls "")
  set(rows "")
  foreach(f IN LISTS files)
    get_filename_component(name ${f} NAME_WE)
    # The top widget's class and name give the generated class and the kind
    # the builder makes; reading them again needs a new configure when a file
    # changes.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
    file(READ ${f} text)
    string(REGEX MATCH "<widget class=\"([A-Za-z_:]+)\" name=\"([A-Za-z_0-9]+)\"" top "${text}")
    if(NOT top)
      message(FATAL_ERROR "${f}: no top widget with a plain name")
    endif()
    set(top_class ${CMAKE_MATCH_1})
    set(top_name ${CMAKE_MATCH_2})
    set(id ${set}_${name})
    add_custom_command(OUTPUT ${out}/ui_${name}.h
      COMMAND ${TW_UIC} -a --tr tw_layout_source --postfix _${id} -o ${out}/ui_${name}.h ${f}
      DEPENDS ${f}
      COMMENT "uic ${name}.ui"
      VERBATIM)
    file(CONFIGURE OUTPUT ${out}/layout_${name}.cpp CONTENT
"// Generated from ${f}: do not edit.
#include \"toolkit/ui_kinds_gui.h\"
#include \"ui_${name}.h\"

QWidget* tw_build_${id}(QWidget* parent) {
  return tkq::build_layout<${top_class}, Ui_${top_name}_${id}>(parent, \"${top_name}\");
}
")
    list(APPEND sources ${out}/ui_${name}.h ${out}/layout_${name}.cpp)
    string(APPEND decls "QWidget* tw_build_${id}(QWidget* parent);\n")
    string(APPEND rows "    {\"${name}\", &tw_build_${id}},\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out}/layouts_${set}.cpp CONTENT
"// Generated from the layouts in ${dir}: do not edit.
#include \"toolkit/ui_layouts_gui.h\"

${decls}
namespace tkq {
const layout_set_t& ${set}_layouts() {
  static const layout_t table[] = {
${rows}  };
  static const layout_set_t set{table, sizeof table / sizeof table[0]};
  return set;
}
}  // namespace tkq
")
  list(APPEND sources ${out}/layouts_${set}.cpp)
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PRIVATE ${out})
  set_source_files_properties(${sources} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
endfunction()
