# Unity batches: with ORV_UNITY on, each target compiles its sources in batches of eight, one
# compiler run a batch. The templates and inline functions the sources of a folder share are
# then compiled once a batch instead of once a source: a cold build takes about a quarter less
# processor time. CI's sanitizer trees use it; a developer's tree (one source rebuilt at a
# time) does not.
#
# Sources that cannot share a batch stay on their own: those listed in unity_skip.txt (helpers
# of one name in anonymous namespaces of one folder, the camera families' specialisations,
# which must not follow the shared instantiation), and the targets below.
function(orv_apply_unity_exclusions)
  if(NOT ORV_UNITY)
    return()
  endif()
  # Only folders this configuration added (the tests' folders are left out without
  # ORV_BUILD_TESTS): CMake refuses a source property for a folder it does not know.
  set(added ${CMAKE_SOURCE_DIR})
  set(pending ${CMAKE_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND added ${subdirs})
    list(APPEND pending ${subdirs})
  endwhile()
  file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/unity_skip.txt skipped)
  foreach(source IN LISTS skipped)
    get_filename_component(folder ${CMAKE_SOURCE_DIR}/${source} DIRECTORY)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${source} AND folder IN_LIST added)
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} DIRECTORY ${folder}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  # Each brand's layer defines the same library helpers from one macro.
  if(TARGET orv_sdk_touptek)
    set_target_properties(orv_sdk_touptek PROPERTIES UNITY_BUILD OFF)
  endif()
endfunction()
