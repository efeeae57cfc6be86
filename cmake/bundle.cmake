# gearloom_bundle(<target> <function_name> <dir> [<dir>...]): a static library
# <target> defining `const gearloom::AssetBundle& <function_name>()` from
# every file under the given folders (CMakeLists.txt and dot files excluded),
# generated at build time by gearloom-bundle. The folders make one tree: each
# file's bundle path is relative to its own folder, and the same path under
# two folders stops the build. The bundle is made again when a file is added,
# removed or changed, or when the generator changes; an unchanged result
# recompiles nothing.
function(gearloom_bundle target function_name dir)
  set(roots "")
  set(inputs "")
  foreach(root "${dir}" ${ARGN})
    get_filename_component(abs "${root}" ABSOLUTE)
    list(APPEND roots "${abs}")
    file(GLOB_RECURSE found CONFIGURE_DEPENDS LIST_DIRECTORIES false "${abs}/*")
    foreach(file ${found})
      file(RELATIVE_PATH relative "${abs}" "${file}")
      get_filename_component(name "${relative}" NAME)
      if(name STREQUAL "CMakeLists.txt" OR "/${relative}" MATCHES "/\\.")
        continue()
      endif()
      list(APPEND inputs "${file}")
    endforeach()
  endforeach()
  list(SORT inputs)

  # The list of inputs as a file, rewritten only when it changes, so that a
  # removed file also makes the bundle again.
  set(manifest "${CMAKE_CURRENT_BINARY_DIR}/${function_name}.inputs")
  string(REPLACE ";" "\n" manifest_text "${inputs}")
  file(CONFIGURE OUTPUT "${manifest}" CONTENT "${manifest_text}\n" @ONLY)

  # The generator replaces the source only when its text changes: Ninja then
  # skips the compile, and a Makefile build at worst runs the generator again.
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${function_name}.cpp")
  set(shown "${dir}" ${ARGN})
  list(JOIN shown " and " shown)
  add_custom_command(
    OUTPUT "${out}"
    COMMAND gearloom-bundle ${function_name} "${out}" ${roots}
    DEPENDS gearloom-bundle "${manifest}" ${inputs}
    COMMENT "Bundling ${shown} as ${function_name}()"
    VERBATIM)
  add_library(${target} STATIC "${out}")
  target_link_libraries(${target} PUBLIC gearloom_shell_core)
endfunction()
